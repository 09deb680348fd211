// The libcurl functions the verification library calls, from libcurl opened
// at its first request. Linked, libcurl and the dozen libraries it needs
// (LDAP, SSH, HTTP/2, IDN...) would be loaded and bound at every start of
// the program, which goes to the network only to check a revocation.
#include <curl/curl.h>

#include "ondemand.h"
#include "ondemand/curloptions.h"

namespace {

void* libcurl()
{
    // The soname of libcurl since 7.16 ("libcurl.so.4").
    static void* const handle = ondemand::open("libcurl.so.4");
    return handle;
}

using SetOption = CURLcode (*)(CURL*, CURLoption, ...);
using GetInfo = CURLcode (*)(CURL*, CURLINFO, ...);

SetOption setOption()
{
    static const SetOption real = ondemand::resolve<SetOption>(libcurl(), "curl_easy_setopt");
    return real;
}

} // namespace

ONDEMAND_FORWARD(libcurl, CURL*, curl_easy_init, (void), ())
ONDEMAND_FORWARD(libcurl, void, curl_easy_cleanup, (CURL * curl), (curl))
ONDEMAND_FORWARD(libcurl, CURLcode, curl_easy_perform, (CURL * curl), (curl))
ONDEMAND_FORWARD(libcurl, const char*, curl_easy_strerror, (CURLcode code), (code))
ONDEMAND_FORWARD(libcurl, struct curl_slist*, curl_slist_append,
                 (struct curl_slist * list, const char* data), (list, data))
ONDEMAND_FORWARD(libcurl, void, curl_slist_free_all, (struct curl_slist * list), (list))

CURLcode ondemand::curlSetLong(CURL* handle, CURLoption option, long value)
{
    return setOption()(handle, option, value);
}

CURLcode ondemand::curlSetText(CURL* handle, CURLoption option, const char* value)
{
    return setOption()(handle, option, value);
}

CURLcode ondemand::curlSetPointer(CURL* handle, CURLoption option, void* value)
{
    return setOption()(handle, option, value);
}

CURLcode ondemand::curlSetSize(CURL* handle, CURLoption option, curl_off_t value)
{
    return setOption()(handle, option, value);
}

CURLcode ondemand::curlSetWriter(CURL* handle, curl_write_callback writer)
{
    return setOption()(handle, CURLOPT_WRITEFUNCTION, writer);
}

CURLcode ondemand::curlSetProgress(CURL* handle, curl_xferinfo_callback progress)
{
    return setOption()(handle, CURLOPT_XFERINFOFUNCTION, progress);
}

CURLcode ondemand::curlGetLong(CURL* handle, CURLINFO info, long* value)
{
    static const GetInfo real = ondemand::resolve<GetInfo>(libcurl(), "curl_easy_getinfo");
    return real(handle, info, value);
}
