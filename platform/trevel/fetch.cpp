/*
 * Downloads one URL over HTTP or LDAP into memory, with a size limit, a time limit and a way to
 * cancel. fetch first looks for a cancellation and for a recent failure of the same request, then
 * has transfer set up a libcurl handle, run it and gather the reply in a Sink. Errors come back as
 * text in the result, and fetch recognises a cancelled request by that text, so failureText and
 * fetch must keep using the same constant. The remembered failures are shared by the whole process
 * under a mutex.
 */
#include "fetch.h"

#include <ctime>
#include <map>
#include <mutex>

#include <strings.h>

#include "ondemand/curloptions.h"
#include "revocationowners.h"

namespace trevel {
namespace {

using ondemand::curlSetLong;
using ondemand::curlSetText;

struct Sink
{
    std::string data;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
};

std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* target)
{
    Sink& sink = *static_cast<Sink*>(target);
    const std::size_t length = size * count;
    // The data held never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 10 and
    // 8 bytes held, a block of 3 is refused whole, since only 2 more fit.
    if (length > sink.maxBytes - sink.data.size()) {
        sink.tooLarge = true;
        return 0; // ends the transfer
    }
    sink.data.append(bytes, length);
    return length;
}

bool isLdap(const std::string& url)
{
    return strncasecmp(url.c_str(), "ldap://", 7) == 0 ||
           strncasecmp(url.c_str(), "ldaps://", 8) == 0;
}

// The proxy the URL's kind goes through, or none at all: the environment's
// proxies are not the ones the user chose in the program.
bool useProxy(CURL* curl, const std::string& url, const NetworkSettings& settings)
{
    const bool ldap = isLdap(url);
    const TrevelProxySetting& proxy = ldap ? settings.socks : settings.http;
    if (proxy.host.empty())
        return curlSetText(curl, CURLOPT_PROXY, "") == CURLE_OK;
    // With CURLPROXY_SOCKS5_HOSTNAME the proxy resolves the LDAP server's name, so this machine
    // need not be able to.
    bool ok = curlSetText(curl, CURLOPT_PROXY, proxy.host.c_str()) == CURLE_OK &&
              curlSetLong(curl, CURLOPT_PROXYTYPE,
                          ldap ? CURLPROXY_SOCKS5_HOSTNAME : CURLPROXY_HTTP) == CURLE_OK &&
              curlSetText(curl, CURLOPT_NOPROXY, "") == CURLE_OK;
    // A port outside 1 to 65535 is not passed on, which leaves the choice to the host text or
    // libcurl's default.
    if (proxy.port > 0 && proxy.port < 65536)
        ok = ok && curlSetLong(curl, CURLOPT_PROXYPORT, proxy.port) == CURLE_OK;
    if (!proxy.user.empty()) {
        ok = ok && curlSetText(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str()) == CURLE_OK &&
             curlSetText(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str()) == CURLE_OK;
        if (!ldap)
            ok = ok && curlSetLong(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) ==
                           CURLE_OK;
    }
    return ok;
}

constexpr char cancelledText[] = "controllo annullato";

// Called by libcurl several times a second, also while a server is silent.
int stopWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A value other than 0 makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which
    // failureText turns into cancelledText.
    return revocationCancelled() ? 1 : 0;
}

std::string failureText(CURLcode code, const Sink& sink, long httpStatus)
{
    // Tested before the code: when collect stops a transfer libcurl reports only a write error,
    // which would read as a network fault. The limit is shown in whole megabytes, so 2621440 bytes
    // give 2.
    if (sink.tooLarge)
        return "risposta troppo grande (oltre " + std::to_string(sink.maxBytes / (1024 * 1024)) +
               " MB)";
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "tempo scaduto";
    case CURLE_ABORTED_BY_CALLBACK:
        return cancelledText;
    case CURLE_COULDNT_CONNECT:
        return "server non raggiungibile";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "nome del server sconosciuto (rete assente?)";
    case CURLE_FILESIZE_EXCEEDED:
        return "risposta troppo grande";
    default:
        break;
    }
    // CURLOPT_FAILONERROR turns a status of 400 or more into an error code that the switch leaves
    // alone. 407 has to come before the general test, which would match it too.
    if (httpStatus == 407)
        return "il proxy ha rifiutato le credenziali";
    if (httpStatus >= 400)
        return "il server ha risposto " + std::to_string(httpStatus);
    return std::string("errore di rete: ") + curl_easy_strerror(code);
}

// Authorities write distinguished names into LDAP URLs as they are, blanks
// included, which libcurl refuses in a URL.
std::string withBlanksEncoded(const std::string& url)
{
    std::string encoded;
    // Only blanks change, so escapes already in the URL are not encoded twice: "CN=My CA%2C"
    // becomes "CN=My%20CA%2C".
    for (const char c : url)
        encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    return encoded;
}

// A source that has just failed is not asked again for a while: the
// signers of a file often share an authority, and each would otherwise wait
// out the same time-out.
constexpr std::time_t failureKeptSeconds = 30;
constexpr std::size_t failuresKept = 256;

struct RecentFailures
{
    std::mutex lock;
    std::map<std::string, std::pair<std::time_t, std::string>> byRequest;
};

RecentFailures& recentFailures()
{
    static RecentFailures failures;
    return failures;
}

// The same URL through another proxy is another request.
std::string requestKey(const std::string& url, const NetworkSettings& settings)
{
    const TrevelProxySetting& proxy = isLdap(url) ? settings.socks : settings.http;
    // The body is not in the key: requests to one URL that differ only in what they post share a
    // failure.
    return url + '\n' + proxy.host + ':' + std::to_string(proxy.port) + '\n' + proxy.user;
}

bool failedRecently(const std::string& key, std::string& error)
{
    RecentFailures& failures = recentFailures();
    const std::lock_guard<std::mutex> guard(failures.lock);
    const auto found = failures.byRequest.find(key);
    // A failure stored at second 1000 is still reported at 1029; at 1030 the source is asked
    // again. The old entry stays until rememberOutcome replaces or erases it.
    if (found == failures.byRequest.end() ||
        std::time(nullptr) - found->second.first >= failureKeptSeconds)
        return false;
    error = found->second.second + " (poco fa)";
    return true;
}

void rememberOutcome(const std::string& key, const FetchResult& result)
{
    RecentFailures& failures = recentFailures();
    const std::lock_guard<std::mutex> guard(failures.lock);
    if (result.ok) {
        failures.byRequest.erase(key);
        return;
    }
    // A full map is emptied rather than searched for old entries; the cost is at most a repeated
    // request to a source that failed.
    if (failures.byRequest.size() >= failuresKept)
        failures.byRequest.clear();
    failures.byRequest[key] = {std::time(nullptr), result.error};
}

// Declared ahead because fetch calls it before its definition; the two unnamed namespace blocks
// are one and the same.
FetchResult transfer(const FetchRequest& request, const NetworkSettings& settings);

} // namespace

FetchResult fetch(const FetchRequest& request, const NetworkSettings& settings)
{
    const std::string key = requestKey(request.url, settings);
    FetchResult result;
    if (revocationCancelled()) {
        result.error = cancelledText;
        return result;
    }
    // Returning here skips rememberOutcome, so a remembered failure neither renews its 30 seconds
    // nor collects the suffix twice.
    if (failedRecently(key, result.error))
        return result;
    // Runs with no lock held, so a slow server does not block fetches on other threads.
    result = transfer(request, settings);
    // A cancelled request says nothing of the server.
    if (result.ok || result.error != cancelledText)
        rememberOutcome(key, result);
    return result;
}

namespace {

FetchResult transfer(const FetchRequest& request, const NetworkSettings& settings)
{
    FetchResult result;
    const CurlPtr curl(curl_easy_init());
    if (!curl) {
        result.error = "libreria di rete non disponibile";
        return result;
    }
    CURL* handle = curl.get();
    Sink sink;
    sink.maxBytes = request.maxBytes;
    const long timeoutMs = static_cast<long>(settings.timeoutSeconds) * 1000L;
    CurlListPtr headers;
    const std::string url = withBlanksEncoded(request.url);
    // The chain stops at the first option libcurl refuses, and then nothing is sent. Redirects may
    // lead only to HTTP or HTTPS, even though the first URL may be LDAP. CURLOPT_NOSIGNAL keeps
    // time-outs from using signals, which suit a threaded program badly. CURLOPT_MAXFILESIZE_LARGE
    // acts on a size the server announces, while collect counts the bytes that arrive.
    // CURLOPT_NOPROGRESS must be 0, or libcurl would not call stopWhenCancelled.
    bool ok = curlSetText(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curlSetText(handle, CURLOPT_PROTOCOLS_STR, "http,https,ldap,ldaps") == CURLE_OK &&
              curlSetText(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curlSetLong(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curlSetLong(handle, CURLOPT_MAXREDIRS, 3L) == CURLE_OK &&
              curlSetLong(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curlSetLong(handle, CURLOPT_TIMEOUT_MS, timeoutMs) == CURLE_OK &&
              curlSetLong(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK &&
              curlSetLong(handle, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
              ondemand::curlSetSize(handle, CURLOPT_MAXFILESIZE_LARGE,
                                    static_cast<curl_off_t>(request.maxBytes)) == CURLE_OK &&
              ondemand::curlSetWriter(handle, collect) == CURLE_OK &&
              ondemand::curlSetPointer(handle, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
              curlSetText(handle, CURLOPT_USERAGENT, "VaKi-Util") == CURLE_OK &&
              ondemand::curlSetProgress(handle, stopWhenCancelled) == CURLE_OK &&
              curlSetLong(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              useProxy(handle, request.url, settings);
    // A body makes the request a POST. libcurl copies neither the header list nor the body, so
    // both must live until curl_easy_perform returns; the size is given because binary data may
    // hold zero bytes.
    if (ok && !request.body.empty()) {
        headers.reset(curl_slist_append(nullptr, ("Content-Type: " + request.contentType).c_str()));
        ok = headers &&
             ondemand::curlSetPointer(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curlSetText(handle, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK &&
             ondemand::curlSetSize(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
    }
    if (!ok) {
        result.error = "richiesta di rete non preparata";
        return result;
    }
    const CURLcode code = curl_easy_perform(handle);
    long httpStatus = 0;
    // The status stays 0 when no reply came, and failureText then falls back on libcurl's own
    // message.
    ondemand::curlGetLong(handle, CURLINFO_RESPONSE_CODE, &httpStatus);
    if (code != CURLE_OK || sink.tooLarge) {
        result.error = failureText(code, sink, httpStatus);
        return result;
    }
    result.ok = true;
    result.data = std::move(sink.data);
    return result;
}

} // namespace

} // namespace trevel
