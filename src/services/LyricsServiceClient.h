#pragma once

#include "app/TrackTexts.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

/** Looks a song's lyrics up in the lyrics search web service: one GET of "<address>/api/get"
    with the track name, album, artist and duration, a JSON reply with "trackName",
    "syncedLyrics" and "plainLyrics". Reports one outcome with the lyrics or, on failure, a
    sentence for the user.

    After the service answered 429 no instance of the process sends a request until the time it
    asked for has passed (bounded to an hour). Replies are capped at 2 MiB, must be UTF-8 and
    JSON. A reply with no lyrics (404, or no usable entry) is asked once more after 3 s. The
    abort check (and the thread's own stop) cuts the request and that wait.

    Runs either on its own thread (callback posted to the message thread) or in the caller's
    thread (the download job's worker).
*/
class LyricsServiceClient : private juce::Thread
{
public:
    enum LyricType
    {
        Failed = -2,   ///< the request or the reply failed; the error text says why
        Busy = -1,     ///< a download of this client is already running
        NotFound = 0,  ///< no lyrics for the query
        Synced = 1,    ///< synchronised lyrics (LRC text)
        Plain = 2      ///< only unsynchronised lyrics
    };

    using Completion = std::function<void (LyricType, const juce::String& lyrics, const juce::String& error)>;

    struct Options
    {
        /** The service's address, to which "/api/get" is appended (http or https). */
        juce::String serviceAddress;
        /** Polled during the request and the retry wait; true cancels the download. */
        std::function<bool()> shouldAbort;
        /** Wait before asking again after "not found". */
        int retryWaitMs = 3000;
        /** A CA bundle used in place of the system store (tests); empty: the system store. */
        juce::String extraCaFile;
        /** Time-outs of the request (connecting; the whole request). */
        int connectTimeoutMs = 10000;
        int totalTimeoutMs = 30000;
    };

    explicit LyricsServiceClient (Options options);
    /** Stops the own thread (cutting a wait or a request), waiting at most 10 s. */
    ~LyricsServiceClient() override;

    /** Starts a lookup. While this client's own thread runs, onComplete hears Busy at once. With
        callbackOnMessageThread the lookup runs on the client's thread and the answer is posted to
        the message thread; otherwise it runs now, in the caller's thread, and onComplete is
        called before this returns. onComplete is called exactly once per call. */
    void startDownload (const TrackTexts& track, float durationSeconds, bool callbackOnMessageThread, Completion onComplete);

    /** Status code of the last request; 0 before an answer. */
    int getStatusCode() const { return statusCode; }

    // -- rules, exposed for tests ----------------------------------------------------------------

    /** The request address: "/api/get" with track_name, album_name, artist_name (each when not
        empty) and duration (above 0; at most six significant digits, '.' whatever the locale),
        percent-encoded as UTF-8. */
    static juce::String requestAddress (const juce::String& serviceAddress, const TrackTexts& track, float durationSeconds);
    /** Seconds to wait for a "Retry-After" value: digits only give that number (below 1: 60),
        anything else 60; never more than kMaxRetryAfterSeconds. */
    static std::int64_t retryAfterSeconds (const juce::String& headerValue);
    static constexpr std::int64_t kMaxRetryAfterSeconds = 3600;
    /** Forgets a rate limit (tests that need a fresh process state). */
    static void clearRateLimit();

private:
    void run() override;
    void lookUp();
    LyricType fetchLyrics();
    bool requestLyrics (juce::String& body);
    LyricType examine (const void* jsonValue);
    bool stopRequested() const;
    void failWithRateLimit (std::int64_t remainingMs);

    Options options;
    Completion onComplete;
    TrackTexts track;
    float durationSeconds = 0.0f;
    juce::String errorMessage;
    bool callbackOnMessageThread = false;
    int statusCode = 0;
    LyricType result = NotFound;
    LyricType requestOutcome = NotFound;
    juce::String lyrics;

    static std::atomic<std::int64_t> rateLimitedUntil;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricsServiceClient)
};
