#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/** One HTTP(S) GET on libcurl, for the program's small web clients (lyrics service, web search).

    Only http and https addresses are fetched; redirects are never followed. TLS connections check
    the peer's certificate against the system's CA store and the host name against it. The body is
    capped while it is read, whether its length is announced or it arrives chunked; the abort
    check runs at least every 50 ms while the transfer lasts, so it cuts a connection that hangs
    too. Any thread; nothing is shared between calls.
*/
namespace HttpGet
{
struct Request
{
    juce::String url;
    /** Extra header lines without line ends, e.g. "Accept: application/json" (the User-Agent
        line is always sent: userAgent()). */
    juce::StringArray headerLines;
    /** Most body bytes accepted; a larger announced length fails before reading. */
    std::int64_t maxBodyBytes = 2 * 1024 * 1024;
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 30000;
    /** Polled during the transfer (at least every 50 ms and on every data block); true cuts it. */
    std::function<bool()> shouldAbort;
    /** A CA bundle file used in place of the system store (tests only); empty: the system store. */
    juce::String extraCaFile;
};

enum class Outcome
{
    completed,        ///< an answer arrived whole (any status)
    badAddress,       ///< not an http(s) address with a host
    connectFailed,    ///< no connection (refused, no route, name not found)
    tlsRefused,       ///< the peer's certificate or host name did not verify
    timedOut,         ///< the connect or total time-out ran out
    tooLarge,         ///< the body (announced or read) exceeded maxBodyBytes
    aborted,          ///< shouldAbort said so
    transferFailed    ///< the connection broke or the answer was malformed
};

struct Response
{
    Outcome outcome = Outcome::transferFailed;
    int status = 0;                 ///< HTTP status; 0 when no status line arrived
    juce::StringPairArray headers { false }; ///< names compared ignoring case; last value wins
    juce::MemoryBlock body;
    juce::String errorText;         ///< libcurl's description of a failure, for the log

    bool completed() const { return outcome == Outcome::completed; }
    juce::String header (const juce::String& name) const { return headers.getValue (name, {}); }
};

/** "Lyrovant 5 v5.2.00 (<maker's address>)": the User-Agent header of every request. */
juce::String userAgent();

/** True for an http or https address with a host name. */
bool isFetchableAddress (const juce::String& url);

/** Performs the request; blocks the calling thread until it ends. */
Response get (const Request& request);
} // namespace HttpGet
