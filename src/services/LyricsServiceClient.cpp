/*
 * Asks the lyrics web service for one song and boils the exchange down to a result code, a lyrics
 * text and an error sentence. startDownload stores the query, then run, on the client's own thread
 * or the caller's, goes through lookUp to fetchLyrics, which uses requestLyrics for the HTTP
 * exchange and examine for the JSON. These steps pass values along in members: requestLyrics
 * leaves its verdict in requestOutcome and statusCode, and examine fills lyrics. The rate limit
 * deadline is shared by all instances and is therefore atomic.
 */
#include "services/LyricsServiceClient.h"

#include "app/JsonReader.h"
#include "app/UserFiles.h"
#include "services/HttpGet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace
{
constexpr std::int64_t kMaxReplyBytes = 2097152;
constexpr const char* kCanceled = "Downloading of lyric canceled.";
constexpr const char* kInvalidResponse = "The lyric service returned an invalid response. Please try again later.";

// Wall-clock milliseconds, the scale on which rateLimitedUntil is stored.
std::int64_t nowMs() { return juce::Time::currentTimeMillis(); }

/** Every byte of the UTF-8 text but letters, digits and "-._~" as %XX. */
juce::String percentEncode (const juce::String& text)
{
    // The parameter rules escape "&" and "=" too, so a title containing them cannot split the
    // query.
    return juce::URL::addEscapeChars (text, true, false);
}

juce::String decimalText (float value)
{
    char buffer[32];
    // to_chars ignores the locale and writes no terminating zero, hence the length taken from
    // r.ptr. For example 215.5 gives "215.5" and 200 gives "200".
    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

juce::String limitingText (std::int64_t seconds)
{
    return "The lyric service is temporarily limiting requests. Please try again in " + juce::String (seconds)
           + (seconds == 1 ? " second." : " seconds.");
}

// Carries its own copies of the callback and the values, so a posted answer does not depend on the
// client still existing. Posted messages are reference counted and freed by the message queue; run
// also uses one on the stack for a direct call.
class ResultMessage : public juce::MessageManager::MessageBase
{
public:
    ResultMessage (LyricsServiceClient::Completion c, LyricsServiceClient::LyricType t, juce::String l, juce::String e)
        : callback (std::move (c)), type (t), lyrics (std::move (l)), error (std::move (e)) {}

    void messageCallback() override
    {
        // An exception from the callback ends here, so it reaches neither the message loop nor the
        // thread that called run.
        try
        {
            if (callback)
                callback (type, lyrics, error);
        }
        catch (...)
        {
            juce::Logger::writeToLog ("Exception in lyric download callback.");
        }
    }

private:
    LyricsServiceClient::Completion callback;
    LyricsServiceClient::LyricType type;
    juce::String lyrics, error;
};
} // namespace

// Time in milliseconds before which no instance sends a request; 0 means no limit.
std::atomic<std::int64_t> LyricsServiceClient::rateLimitedUntil { 0 };

LyricsServiceClient::LyricsServiceClient (Options o)
    : juce::Thread ("LyricDownloader"), options (std::move (o))
{
}

LyricsServiceClient::~LyricsServiceClient()
{
    // Has to happen while the members that run uses still exist. The stop signal reaches the
    // request and the retry wait through stopRequested.
    stopThread (10000);
}

juce::String LyricsServiceClient::requestAddress (const juce::String& serviceAddress, const TrackTexts& t, float duration)
{
    juce::StringArray parameters;
    if (t.title.isNotEmpty())
        parameters.add ("track_name=" + percentEncode (t.title));
    if (t.album.isNotEmpty())
        parameters.add ("album_name=" + percentEncode (t.album));
    if (t.artist.isNotEmpty())
        parameters.add ("artist_name=" + percentEncode (t.artist));
    // Zero, negative and NaN durations all fail this test and are left out.
    if (duration > 0.0f)
        parameters.add ("duration=" + decimalText (duration));

    // Trailing slashes go first, so the path never starts with a double slash.
    auto address = serviceAddress.trimCharactersAtEnd ("/") + "/api/get";
    if (! parameters.isEmpty())
        address << "?" << parameters.joinIntoString ("&");
    return address;
}

std::int64_t LyricsServiceClient::retryAfterSeconds (const juce::String& headerValue)
{
    // The date form of the header, a sign or a fraction contains other characters and so gives 60.
    const auto text = headerValue.trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return 60;
    // Digits beyond the bound would overflow; anything that long is the bound anyway.
    if (text.trimCharactersAtStart ("0").length() > 6)
        return kMaxRetryAfterSeconds;
    // At most six significant digits are left here: "000120" gives 120, "0" gives 60 and "7200" is
    // cut to 3600.
    const auto seconds = text.getLargeIntValue();
    if (seconds < 1)
        return 60;
    return std::min<std::int64_t> (seconds, kMaxRetryAfterSeconds);
}

void LyricsServiceClient::clearRateLimit()
{
    rateLimitedUntil.store (0);
}

bool LyricsServiceClient::stopRequested() const
{
    // When the lookup runs in the caller's thread, nothing signals this thread object, so
    // options.shouldAbort is what cancels it.
    return threadShouldExit() || (options.shouldAbort && options.shouldAbort());
}

void LyricsServiceClient::startDownload (const TrackTexts& t, float duration, bool onMessageThread, Completion completion)
{
    // Leaves before any member is written, because the running lookup reads them without a lock.
    if (isThreadRunning())
    {
        if (completion)
            completion (Busy, {}, {});
        return;
    }

    // All of these must be set before startThread, since the new thread reads them straight away.
    track = t;
    durationSeconds = duration;
    callbackOnMessageThread = onMessageThread;
    onComplete = std::move (completion);
    if (callbackOnMessageThread)
        startThread();
    else
        run();
}

void LyricsServiceClient::run()
{
    // lookUp catches every exception, so the delivery below is reached whatever happened.
    lookUp();
    // Lyrics are handed over only if the last request was answered with 200.
    const auto delivered = statusCode == 200 ? lyrics : juce::String();
    if (callbackOnMessageThread)
    {
        (new ResultMessage (onComplete, result, delivered, errorMessage))->post();
        return;
    }
    ResultMessage (onComplete, result, delivered, errorMessage).messageCallback();
}

void LyricsServiceClient::lookUp()
{
    errorMessage.clear();
    try
    {
        result = fetchLyrics();
        // Only NotFound is asked again; a failure or found lyrics is final at once.
        if (result == NotFound)
        {
            // Sleeps in 20 ms slices so that a cancel is noticed quickly: 3000 ms make 150 slices.
            // With a wait of 0 the second request follows immediately.
            for (int waited = 0; waited < options.retryWaitMs && ! stopRequested(); waited += 20)
                juce::Thread::sleep (20);
            if (stopRequested())
            {
                // Without this a cancel during the wait would be reported as "no lyrics".
                result = Failed;
                errorMessage = kCanceled;
            }
            else
            {
                // The second answer stands, even if it is NotFound again.
                result = fetchLyrics();
            }
        }
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Exception while downloading lyrics: " + juce::String (e.what()));
        result = Failed;
        // statusCode may still be 200 here, and then run would pass on whatever lyrics holds.
        lyrics.clear();
        errorMessage = kInvalidResponse;
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Unknown exception while downloading lyrics.");
        result = Failed;
        lyrics.clear();
        errorMessage = "An unexpected lyric download error occurred. Please try again later.";
    }
}

// The untyped pointer keeps the JSON library out of the header; callers must pass a
// nlohmann::json. Stores the text in lyrics when it finds one.
LyricsServiceClient::LyricType LyricsServiceClient::examine (const void* value)
{
    const auto& entry = *static_cast<const nlohmann::json*> (value);
    if (! entry.is_object() || ! entry.contains ("trackName"))
        return NotFound;
    // A missing trackName merely skips the entry, but one of the wrong type ends the whole lookup
    // as Failed, even if later array elements would be usable.
    if (! entry["trackName"].is_string())
        throw std::runtime_error ("trackName is not a string");

    // Empty synchronised lyrics fall back to the plain ones: a download never blanks the lyrics.
    const auto textOf = [&entry] (const char* key) -> juce::String
    {
        // A null value counts as a missing one; any other non-string makes get throw, which lookUp
        // turns into Failed.
        if (! entry.contains (key) || entry[key].is_null())
            return {};
        return juce::String::fromUTF8 (entry[key].get<std::string>().c_str());
    };
    const auto synced = textOf ("syncedLyrics");
    // Trimming serves only the test for blank text; the lyrics keep their original spacing.
    if (synced.trim().isNotEmpty())
    {
        lyrics = synced;
        return Synced;
    }
    const auto plain = textOf ("plainLyrics");
    if (plain.trim().isNotEmpty())
    {
        lyrics = plain;
        return Plain;
    }
    return NotFound;
}

LyricsServiceClient::LyricType LyricsServiceClient::fetchLyrics()
{
    // Drops text left from an earlier attempt or download.
    lyrics.clear();
    juce::String body;
    // After a true return requestOutcome is NotFound, so a body that converts to an empty string
    // counts as no lyrics, not as a syntax error.
    if (! requestLyrics (body) || body.isEmpty())
        return requestOutcome;

    // A reply nested deeper than any real one is refused before it is parsed into values; a
    // syntax error throws too.
    const auto text = body.toStdString();
    if (const auto nesting = JsonReader::checkNesting (text); nesting.failed())
        throw std::runtime_error (nesting.getErrorMessage().toStdString());
    const auto json = nlohmann::json::parse (text);
    if (json.is_array())
    {
        // The first element with lyrics wins; an empty array gives NotFound.
        for (const auto& element : json)
        {
            const auto type = examine (&element);
            if (type != NotFound)
                return type;
        }
        return NotFound;
    }
    return examine (&json);
}

// Used both for a fresh 429 and for a request held back by an earlier one, so statusCode reads 429
// even when nothing was sent.
void LyricsServiceClient::failWithRateLimit (std::int64_t remainingMs)
{
    statusCode = 429;
    requestOutcome = Failed;
    // Rounds up: 1 ms reads as 1 second and 1001 ms as 2, so the user is never told to wait 0
    // seconds.
    errorMessage = limitingText ((remainingMs + 999) / 1000);
}

bool LyricsServiceClient::requestLyrics (juce::String& body)
{
    body.clear();
    // Failed is the default, so the early exits below need to set only their message.
    requestOutcome = Failed;

    const auto remaining = rateLimitedUntil.load() - nowMs();
    if (remaining > 0)
    {
        failWithRateLimit (remaining);
        return false;
    }

    HttpGet::Request request;
    request.url = requestAddress (options.serviceAddress, track, durationSeconds);
    request.headerLines = { "Accept: application/json" };
    request.maxBodyBytes = kMaxReplyBytes;
    request.shouldAbort = [this] { return stopRequested(); };
    request.extraCaFile = options.extraCaFile;
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.totalTimeoutMs = options.totalTimeoutMs;

    // Keeps the status of an earlier request from showing while this one runs.
    statusCode = 0;
    const auto response = HttpGet::get (request);
    statusCode = response.status;

    // Comes first because a cancel may arrive just after the reply is complete; that reply is then
    // dropped.
    if (response.outcome == HttpGet::Outcome::aborted || stopRequested())
    {
        errorMessage = kCanceled;
        return false;
    }
    if (response.outcome == HttpGet::Outcome::tooLarge)
    {
        errorMessage = "The lyric service returned an unexpectedly large response.";
        return false;
    }
    // Status 0 means that not even a status line arrived.
    if (! response.completed() && response.status == 0)
    {
        juce::Logger::writeToLog ("Lyric service connection failed: " + response.errorText);
        errorMessage = "Unable to connect to the lyric service. Please check your connection and try again.";
        return false;
    }
    // A broken-off 200 has an incomplete body. For other codes the status alone decides, so they
    // go on to the switch.
    if (! response.completed() && response.status == 200)
    {
        juce::Logger::writeToLog ("Lyric download broke off: " + response.errorText);
        errorMessage = "Failed attempting to download lyric.";
        return false;
    }

    switch (response.status)
    {
        case 429:
        {
            const auto seconds = retryAfterSeconds (response.header ("Retry-After"));
            const auto until = nowMs() + seconds * 1000;
            auto current = rateLimitedUntil.load();
            // Only ever moves the deadline later, so a longer limit set by another instance
            // survives. A failed exchange reloads current, and the comparison is made again.
            while (current < until && ! rateLimitedUntil.compare_exchange_weak (current, until)) {}
            failWithRateLimit (seconds * 1000);
            return false;
        }
        case 404:
            // An answer rather than a failure: no message is set, and lookUp may ask once more.
            requestOutcome = NotFound;
            return false;
        case 200:
            break;
        case 400:
            errorMessage = "The lyric service could not process the song information.";
            return false;
        // Also takes success codes other than 200, such as 204.
        default:
            errorMessage = response.status >= 500 && response.status <= 599
                               ? "The lyric service is temporarily unavailable. Please try again later."
                               : "Unable to download lyrics from the lyric service. Please try again later.";
            return false;
    }

    if (response.body.isEmpty())
    {
        errorMessage = "The lyric service returned an empty response. Please try again later.";
        return false;
    }
    const auto* bytes = static_cast<const char*> (response.body.getData());
    // Must precede fromUTF8, which expects well-formed input.
    if (! UserFiles::isValidUtf8 (bytes, response.body.getSize()))
    {
        juce::Logger::writeToLog ("Lyric service reply is not UTF-8.");
        errorMessage = kInvalidResponse;
        return false;
    }
    body = juce::String::fromUTF8 (bytes, (int) response.body.getSize());
    requestOutcome = NotFound;
    return true;
}
