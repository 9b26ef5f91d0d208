/*
 * Runs one blocking GET: get checks the address, sets up a libcurl handle and lets perform drive
 * it until it ends. Meanwhile onHeader and onBody fill the caller's Response through a Transfer on
 * get's stack, which also notes why a callback or the loop stopped. Afterwards outcomeOf turns
 * those notes and libcurl's code into an Outcome. Apart from libcurl's one-time start, calls share
 * no state here.
 */
#include "services/HttpGet.h"

#include <curl/curl.h>

#include <mutex>

namespace HttpGet
{
namespace
{
// libcurl's global start must precede its other calls; call_once makes threads that arrive
// together wait until it is done.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

/** How often the caller's abort check runs while a transfer waits for the network. libcurl's own
    progress callback can fall to one call a second while nothing arrives. */
constexpr int kAbortCheckMs = 50;

// The flags keep the reason for a stop, which libcurl's own result code does not tell: a block
// refused by onBody is reported as a plain write error.
struct Transfer
{
    const Request& request;
    Response& response;
    bool overCap = false;
    bool abortedByCaller = false;
};

bool callerAborts (Transfer& t)
{
    if (t.request.shouldAbort && t.request.shouldAbort())
        t.abortedByCaller = true;
    return t.abortedByCaller;
}

// Receives one header line at a time, without a terminating zero, hence the explicit length. Only
// the first colon splits, so "X-A: b:c" stores "b:c" under "X-A"; the blank line that ends the
// head matches neither branch.
size_t onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    const auto line = juce::String::fromUTF8 (data, (int) bytes).trim();
    if (line.startsWithIgnoreCase ("HTTP/"))
        t.response.headers.clear(); // a new answer (for example after 100 Continue) starts
    else if (line.containsChar (':'))
        t.response.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                line.fromFirstOccurrenceOf (":", false, false).trim());
    return bytes;
}

// Returning fewer bytes than were offered makes libcurl end the transfer. A body of exactly
// maxBodyBytes passes; with a cap of 1000 and 900 bytes held, a block of 200 is dropped whole and
// the 900 stay.
size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    if (callerAborts (t))
        return 0;

    // An announced length above the cap never gets here (CURLOPT_MAXFILESIZE_LARGE refuses it
    // with the head); this counts a body that comes without one (chunked).
    if ((std::int64_t) t.response.body.getSize() + (std::int64_t) bytes > t.request.maxBodyBytes)
    {
        t.overCap = true;
        return 0;
    }
    t.response.body.append (data, bytes);
    return bytes;
}

/** Runs the transfer, checking the caller's abort at least every kAbortCheckMs, also while the
    connection waits for the first byte. */
CURLcode perform (CURL* handle, Transfer& t)
{
    std::unique_ptr<CURLM, decltype (&curl_multi_cleanup)> multi (curl_multi_init(), &curl_multi_cleanup);
    if (multi == nullptr || curl_multi_add_handle (multi.get(), handle) != CURLM_OK)
        return CURLE_FAILED_INIT;

    auto code = CURLE_OK;
    for (int running = 1; running > 0;)
    {
        // Checked before the first perform too, so a caller that has already given up causes no
        // connection.
        if (callerAborts (t))
        {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // The poll returns early on network activity, else after 50 ms. It is skipped once nothing
        // runs, so a finished transfer is not delayed.
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK
            || (running > 0 && curl_multi_poll (multi.get(), nullptr, 0, kAbortCheckMs, nullptr) != CURLM_OK))
        {
            code = CURLE_RECV_ERROR;
            break;
        }
    }
    int left = 0;
    // The multi calls report only their own errors; the transfer's result comes in this message.
    // After an abort in the loop there is none, and the code set above stays.
    while (const auto* message = curl_multi_info_read (multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            code = message->data.result;
    curl_multi_remove_handle (multi.get(), handle);
    return code;
}

// The flags are tested first because a stop from onBody would otherwise end as transferFailed.
Outcome outcomeOf (CURLcode code, const Transfer& t)
{
    if (t.abortedByCaller)
        return Outcome::aborted;
    if (t.overCap || code == CURLE_FILESIZE_EXCEEDED)
        return Outcome::tooLarge;
    // An HTTP error status such as 404 lands here as well, since libcurl is not told to fail on
    // it.
    if (code == CURLE_OK)
        return Outcome::completed;
    if (code == CURLE_OPERATION_TIMEDOUT)
        return Outcome::timedOut;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
        return Outcome::connectFailed;
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SSL_CACERT_BADFILE
        || code == CURLE_SSL_CERTPROBLEM)
        return Outcome::tlsRefused;
    if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT)
        return Outcome::badAddress;
    return Outcome::transferFailed;
}
} // namespace

juce::String userAgent()
{
    return juce::String ("Lyrovant 5") + " v" + "5.2.00" + " (https://lyrovant.app)";
}

bool isFetchableAddress (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    // Without "://" the scheme would be the whole text, so a bare "http" would pass but for the
    // first test.
    if (! url.contains ("://") || (scheme != "http" && scheme != "https"))
        return false;
    const auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    // A port stays in the host part: "name:80/a?b" gives "name:80".
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    return host.isNotEmpty() && ! host.containsAnyOf (" \t\r\n\\");
}

Response get (const Request& request)
{
    Response response;
    if (! isFetchableAddress (request.url))
    {
        response.outcome = Outcome::badAddress;
        response.errorText = "not an http(s) address";
        return response;
    }

    initialiseCurlOnce();
    std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> handle (curl_easy_init(), &curl_easy_cleanup);
    if (handle == nullptr)
    {
        // The outcome keeps its default, transferFailed.
        response.errorText = "libcurl could not start a transfer";
        return response;
    }

    Transfer transfer { request, response };
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_slist* headers = nullptr;
    for (const auto& line : request.headerLines)
        headers = curl_slist_append (headers, line.toRawUTF8());
    // libcurl does not copy this list, so it must live until the transfer has ended.
    std::unique_ptr<curl_slist, decltype (&curl_slist_free_all)> headerList (headers, &curl_slist_free_all);

    auto* h = handle.get();
    curl_easy_setopt (h, CURLOPT_URL, request.url.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect therefore comes back as a completed answer with its 3xx status and headers.
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.extraCaFile.isNotEmpty())
        curl_easy_setopt (h, CURLOPT_CAINFO, request.extraCaFile.toRawUTF8());
    // curl_easy_setopt is variadic, so the casts must give exactly the type libcurl reads.
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, (long) request.totalTimeoutMs);
    curl_easy_setopt (h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxBodyBytes);
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_ACCEPT_ENCODING, ""); // gzip and deflate, decoded before the cap counts
    // libcurl copies string options, so the temporary may go at once.
    curl_easy_setopt (h, CURLOPT_USERAGENT, userAgent().toRawUTF8());
    curl_easy_setopt (h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt (h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt (h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (h, CURLOPT_ERRORBUFFER, errorBuffer);

    const auto code = perform (h, transfer);
    long status = 0;
    curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status);
    response.status = (int) status;
    response.outcome = outcomeOf (code, transfer);
    if (response.outcome != Outcome::completed)
    {
        // The buffer stays empty when the loop itself stopped the transfer; the code's general
        // text then stands in.
        response.errorText = errorBuffer[0] != 0 ? juce::String (errorBuffer) : juce::String (curl_easy_strerror (code));
        // A body over the cap keeps what was read before the stop; other failures discard theirs.
        if (response.outcome != Outcome::tooLarge)
            response.body.reset();
    }
    return response;
}
} // namespace HttpGet
