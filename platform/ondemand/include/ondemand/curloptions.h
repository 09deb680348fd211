// Typed ways into libcurl's two variadic calls, for code that links the
// on-demand libcurl: a forwarder cannot pass on "...", so each kind of value
// has its own function, which calls libcurl's own with that one argument.
#pragma once

#include <curl/curl.h>

namespace ondemand {

CURLcode curlSetLong(CURL* handle, CURLoption option, long value);
CURLcode curlSetText(CURL* handle, CURLoption option, const char* value);
CURLcode curlSetPointer(CURL* handle, CURLoption option, void* value);
CURLcode curlSetSize(CURL* handle, CURLoption option, curl_off_t value);
CURLcode curlSetWriter(CURL* handle, curl_write_callback writer);
CURLcode curlSetProgress(CURL* handle, curl_xferinfo_callback progress);
CURLcode curlGetLong(CURL* handle, CURLINFO info, long* value);

} // namespace ondemand
