/*
 * Runs the lyrics client, its download job and the HTTP fetcher against servers on the loopback
 * address, so that status codes, broken bodies, delays and certificates can be chosen row by row.
 * A fake server sends a Reply, and lookUp makes one blocking download and returns what the
 * callback received as an Answer. The abort tests follow the server's progress to cancel at a
 * known moment, while the TLS test starts openssl as its server. A rate limit outlives the client
 * that met it and holds for the whole process, so the fixture has to clear it between tests.
 */
#include <gtest/gtest.h>

#include "services/HttpGet.h"
#include "services/LyricDownloadJob.h"
#include "services/LyricsServiceClient.h"
#include "support/FakeHttpServer.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <locale>
#include <optional>
#include <thread>

using testing_support::FakeHttpServer;
using Reply = FakeHttpServer::Response;
using Type = LyricsServiceClient::LyricType;

namespace
{
// What one download delivered. Since calls counts the callbacks, a download that stays silent
// shows as 0 and one that answers twice as 2.
struct Answer
{
    Type type = Type::Busy;
    juce::String lyrics, error;
    int calls = 0;
};

// Cuts the pause before the second request to 30 ms, so that rows ending in 404 stay quick; tests
// about the pause itself set their own value.
LyricsServiceClient::Options optionsFor (const FakeHttpServer& server)
{
    LyricsServiceClient::Options o;
    o.serviceAddress = server.address ("");
    o.retryWaitMs = 30;
    return o;
}

Answer lookUp (LyricsServiceClient::Options options, const TrackTexts& track = { "Song", "Album", "Band" },
               float duration = 200.0f)
{
    Answer answer;
    LyricsServiceClient client (std::move (options));
    // Passing false makes startDownload deliver before it returns, so answer is complete and still
    // alive when the callback writes to it. With true the download would run on its own thread,
    // and the callback could come after this local is gone.
    client.startDownload (track, duration, false, [&answer] (Type t, const juce::String& l, const juce::String& e)
    {
        answer.type = t;
        answer.lyrics = l;
        answer.error = e;
        ++answer.calls;
    });
    return answer;
}

// Counts the length in bytes and leaves the body as given, which the invalid UTF-8 row needs: its
// bytes must reach the client unaltered.
std::string withLength (const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Cuts body into pieces, puts the size of the piece in hex before it, as chunked transfer demands,
// and ends with a chunk of size 0. A pieceSize of 777 is announced as 309. pieceSize must be above
// 0, or the loop would not advance.
std::string chunked (const std::string& body, size_t pieceSize)
{
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += pieceSize)
    {
        // substr stops at the end of the body, so the last piece may be shorter: 10 bytes in
        // pieces of 4 go out as 4, 4 and 2.
        const auto piece = body.substr (at, pieceSize);
        out += juce::String::toHexString ((int) piece.size()).toStdString() + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The tests compare these texts whole, so a change to the client's wording has to be made here as
// well.
constexpr const char* kInvalid = "The lyric service returned an invalid response. Please try again later.";
constexpr const char* kConnect = "Unable to connect to the lyric service. Please check your connection and try again.";
constexpr const char* kTooLarge = "The lyric service returned an unexpectedly large response.";
constexpr const char* kBroken = "Failed attempting to download lyric.";
constexpr const char* kCanceled = "Downloading of lyric canceled.";

/** Where in a reply an abort comes: once the server has heard the request (the client waits for
    the answer), sent the first bytes of a long body (the client is in the transfer), or ended a
    short reply (the client goes on to what follows it). */
enum class AbortPoint
{
    requestHeard,
    bodyFlowing,
    replyEnded
};

bool waitUntilReached (const FakeHttpServer& server, AbortPoint point)
{
    switch (point)
    {
        case AbortPoint::requestHeard: return server.waitForRequests (1);
        // 48 bytes are 7 bytes into the body, or six pieces of 8 at the pace of the transfer row,
        // so the client still has nearly all of the body to wait for.
        case AbortPoint::bodyFlowing: return server.waitForBytesSent (48); // the head is 41 bytes
        case AbortPoint::replyEnded: return server.waitForRepliesEnded (1);
    }
    return false;
}

/** Well under the wait or transfer an abort has to cut, and well above a loaded machine's delays. */
constexpr juce::uint32 kAbortEndsWithinMs = 10000;

class LyricsServiceClientTest : public ::testing::Test
{
protected:
    // Clearing before and after means that a test neither inherits a block nor passes one on;
    // under a block its requests would not reach the fake server at all.
    void SetUp() override { LyricsServiceClient::clearRateLimit(); }
    void TearDown() override { LyricsServiceClient::clearRateLimit(); }
};
} // namespace

TEST_F (LyricsServiceClientTest, RepliesGiveOneOutcomeWithItsText)
{
    // The cap is 2 MiB, or 2,097,152 bytes. This body passes it by 4096, while the row that only
    // announces a length passes it by a single byte.
    const std::string big (2 * 1024 * 1024 + 4096, 'x');
    // 200,037 bytes with the JSON around the lyrics, far below the cap. In pieces of 777 that
    // makes 258 chunks, which the client has to join without loss.
    const std::string lrcOf200k = R"([{"trackName":"T","syncedLyrics":")" + std::string (200000, 'a') + R"("}])";
    const struct
    {
        const char* name;
        // A fifth value in a Reply is the whole answer as it goes over the wire, head included.
        // That lets a row announce a length that differs from what it sends.
        Reply reply;
        // An entry without trackName is skipped, and if no other entry is left the result is
        // NotFound. A trackName or lyrics field of the wrong JSON type instead spoils the whole
        // reply and gives Failed with kInvalid.
        Type type;
        juce::String lyrics;
        // Filled in for the Failed rows alone; NotFound is an ordinary outcome and carries no
        // text.
        juce::String error;
    } cases[] = {
        { "plain only", { 200, R"({"trackName":"T","syncedLyrics":null,"plainLyrics":"line one\nline two"})" },
          Type::Plain, "line one\nline two", "" },
        { "second entry of an array has lyrics",
          { 200, R"([{"trackName":"A"},{"trackName":"B","syncedLyrics":"[00:01.00]la"}])" }, Type::Synced, "[00:01.00]la", "" },
        { "entries without trackName are skipped", { 200, R"([1,{"x":2},{"trackName":"B","plainLyrics":"p"}])" },
          Type::Plain, "p", "" },
        { "empty synced falls back to plain", { 200, R"({"trackName":"T","syncedLyrics":"","plainLyrics":"words"})" },
          Type::Plain, "words", "" },
        { "empty synced and plain find nothing", { 200, R"({"trackName":"T","syncedLyrics":" ","plainLyrics":""})" },
          Type::NotFound, "", "" },
        { "object without trackName", { 200, R"({"syncedLyrics":"[00:01.00]x"})" }, Type::NotFound, "", "" },
        { "404 twice", { 404, "" }, Type::NotFound, "", "" },
        { "trackName is a number", { 200, R"({"trackName":5,"plainLyrics":"p"})" }, Type::Failed, "", kInvalid },
        { "lyrics are a number", { 200, R"({"trackName":"T","syncedLyrics":7})" }, Type::Failed, "", kInvalid },
        { "bad JSON", { 200, R"({"trackName":)" }, Type::Failed, "", kInvalid },
        { "nested deeper than any reply", { 200, juce::String (std::string (100, '[') + std::string (100, ']')) },
          Type::Failed, "", kInvalid },
        { "invalid UTF-8", { 200, {}, {}, 0, withLength ("{\"trackName\":\"T\",\"plainLyrics\":\"\xC3\x28\"}") },
          Type::Failed, "", kInvalid },
        { "empty 200", { 200, "" }, Type::Failed, "", "The lyric service returned an empty response. Please try again later." },
        { "400", { 400, "" }, Type::Failed, "", "The lyric service could not process the song information." },
        { "503", { 503, "" }, Type::Failed, "", "The lyric service is temporarily unavailable. Please try again later." },
        { "418", { 418, "" }, Type::Failed, "", "Unable to download lyrics from the lyric service. Please try again later." },
        { "announced length over the cap, body never read",
          { 200, {}, {}, 0, "HTTP/1.1 200 OK\r\nContent-Length: 2097153\r\n\r\n{}" }, Type::Failed, "", kTooLarge },
        { "chunked past the cap", { 200, {}, {}, 0, chunked (big, 65536) }, Type::Failed, "", kTooLarge },
        { "chunked within the cap is read whole", { 200, {}, {}, 0, chunked (lrcOf200k, 777) }, Type::Synced,
          juce::String (std::string (200000, 'a')), "" },
        { "closed before the announced end",
          { 200, {}, {}, 0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"trackName\"" },
          Type::Failed, "", kBroken },
        { "closed without a reply", { 0, "" }, Type::Failed, "", kConnect },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same reply answers any request, so the client's second try in the 404 row meets a
        // 404 again.
        FakeHttpServer server ([&c] (const juce::String&) { return c.reply; });
        const auto answer = lookUp (optionsFor (server));
        // Holds for the 404 row too: two requests, but a single callback.
        EXPECT_EQ (answer.calls, 1);
        EXPECT_EQ (answer.type, c.type);
        EXPECT_EQ (answer.lyrics, c.lyrics);
        EXPECT_EQ (answer.error, c.error);
    }
}

TEST_F (LyricsServiceClientTest, NotFoundAsksOnceMoreAfterThreeSeconds)
{
    FakeHttpServer server ([] (const juce::String&) { return Reply { 404, "" }; });
    auto options = optionsFor (server);
    options.retryWaitMs = 3000;
    const auto started = juce::Time::getMillisecondCounter();
    const auto answer = lookUp (options);
    // Both values are unsigned 32-bit counters, so the difference stays right even if the counter
    // wraps in between.
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    EXPECT_EQ (answer.type, Type::NotFound);
    EXPECT_TRUE (answer.error.isEmpty());
    EXPECT_EQ (server.getRequestLines().size(), 2);
    // Only a lower bound is checked, as a loaded machine may take longer.
    EXPECT_GE (elapsed, 3000u);
}

TEST_F (LyricsServiceClientTest, RequestCarriesEncodedTextsHeadersAndPointDuration)
{
    // A comma-decimal locale for both C and C++ formatting must not reach the query.
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // The locale owns the facet made with new and deletes it with its last copy. This covers C++
    // streams; C formatting needs setlocale below.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimal));
    testing_support::TempFolder folder;
    const auto localeDir = folder.get().getChildFile ("locales");
    localeDir.createDirectory();
    juce::ChildProcess localedef;
    // Compiles a German locale into the temporary folder, so the test does not depend on an
    // installed one. Where localedef is missing or fails, the test goes on with the C++ locale
    // alone.
    const bool haveGerman = localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8",
                                                                 localeDir.getChildFile ("de_DE.UTF-8").getFullPathName() })
                            && localedef.waitForProcessToFinish (60000)
                            && localeDir.getChildFile ("de_DE.UTF-8").isDirectory();
    // LOCPATH has to be set first, because setlocale looks there for the compiled locale.
    if (haveGerman)
    {
        ::setenv ("LOCPATH", localeDir.getFullPathName().toRawUTF8(), 1);
        ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr);
    }

    FakeHttpServer server ([] (const juce::String&) { return Reply { 404, "" }; });
    auto options = optionsFor (server);
    options.retryWaitMs = 0;
    // The texts hold characters that would split or cut short a query if sent bare, such as &, #
    // and ?, and an emoji whose four UTF-8 bytes must be escaped one by one. The fraction in 215.5
    // would show a comma that slipped in from the locale.
    lookUp (options, { "Rock & Roll \"Live\"", "#1?", juce::String::fromUTF8 ("AC/DC \xF0\x9F\x98\x80") }, 215.5f);
    // An empty album, an empty artist and a duration of 0 must drop out of the query, not appear
    // as empty fields.
    lookUp (options, { "Only title", "", "" }, 0.0f);

    // Restored ahead of the checks, so that an ASSERT that returns early cannot leave the comma
    // locale to later tests.
    std::setlocale (LC_ALL, "C");
    ::unsetenv ("LOCPATH");
    std::locale::global (previous);

    const auto lines = server.getRequestLines();
    ASSERT_GE (lines.size(), 3);
    EXPECT_EQ (lines[0], "GET /api/get?track_name=Rock%20%26%20Roll%20%22Live%22&album_name=%231%3F"
                         "&artist_name=AC%2FDC%20%F0%9F%98%80&duration=215.5 HTTP/1.1");
    EXPECT_EQ (lines[2], "GET /api/get?track_name=Only%20title HTTP/1.1");
    const auto head = server.getRequestHeads()[0];
    EXPECT_TRUE (head.contains ("\r\nAccept: application/json\r\n")) << head;
    EXPECT_TRUE (head.contains ("\r\nUser-Agent: Lyrovant 5 v5.2.00 (")) << head;
}

TEST_F (LyricsServiceClientTest, RetryAfterIsReadAndBounded)
{
    // Whole numbers from 1 to 3600 count as they are, with blanks around them ignored. Empty,
    // zero, negative, fractional and date values become 60, and larger numbers are cut to 3600,
    // even one too long for 64 bits. The row with leading zeros shows that the number of digits
    // alone must not decide: it still means 12.
    const struct { const char* header; std::int64_t seconds; } cases[] = {
        { "5", 5 }, { " 7 ", 7 }, { "", 60 }, { "0", 60 }, { "-3", 60 }, { "1.5", 60 },
        { "Wed, 21 Oct 2015 07:28:00 GMT", 60 }, { "3600", 3600 }, { "3601", 3600 },
        { "1000000000000", 3600 }, { "99999999999999999999999999", 3600 }, { "0000000000000000000000012", 12 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LyricsServiceClient::retryAfterSeconds (c.header), c.seconds) << "'" << c.header << "'";
}

TEST_F (LyricsServiceClientTest, RateLimitBlocksEveryLaterRequestWithoutTraffic)
{
    const struct { const char* header; const char* text; } cases[] = {
        { "Retry-After: 5\r\n", "Please try again in 5 seconds." },
        { "Retry-After: 1\r\n", "Please try again in 1 second." },
        { "Retry-After: \r\n", "Please try again in 60 seconds." },
        { "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", "Please try again in 60 seconds." },
        { "Retry-After: 0\r\n", "Please try again in 60 seconds." },
        { "Retry-After: 1000000000000\r\n", "Please try again in 3600 seconds." },
        { "", "Please try again in 60 seconds." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.header);
        // Lifts the limit set by the row before; otherwise the first lookup would send nothing and
        // report the older limit.
        LyricsServiceClient::clearRateLimit();
        FakeHttpServer server ([&c] (const juce::String&) { return Reply { 429, "", c.header }; });
        const auto first = lookUp (optionsFor (server));
        EXPECT_EQ (first.type, Type::Failed);
        EXPECT_TRUE (first.error.startsWith ("The lyric service is temporarily limiting requests.")) << first.error;
        EXPECT_TRUE (first.error.endsWith (c.text)) << first.error;

        // A second client in the same process sends nothing while the limit lasts.
        const auto second = lookUp (optionsFor (server));
        EXPECT_EQ (second.type, Type::Failed);
        // Some time has passed since the limit began, yet the text must still name the full
        // number: 5 seconds, not 4.
        EXPECT_TRUE (second.error.endsWith (c.text)) << second.error;
        // One request in all: a 429 is not asked again as a 404 is, and the second client stayed
        // off the network.
        EXPECT_EQ (server.getRequestLines().size(), 1);
    }
}

TEST_F (LyricsServiceClientTest, TimeOutsEndSlowAndSilentServers)
{
    const struct
    {
        const char* name;
        Reply reply;
        // Tells how far the exchange got: kConnect if time ran out before an answer, kBroken once
        // the head had arrived.
        const char* error;
    } cases[] = {
        { "no answer at all", { 0, "", "", 20000 }, kConnect },
        { "slow drip after the head", { 200, {}, {}, 0, "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + std::string (4000, ' '), 16, 100 },
          kBroken },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHttpServer server ([&c] (const juce::String&) { return c.reply; });
        auto options = optionsFor (server);
        // The limit spans the whole exchange, not the gap between two reads. In the drip row 16
        // bytes come every 100 ms, so the line is not silent for long, but the full reply would
        // take about 25 s.
        options.totalTimeoutMs = 1500;
        const auto started = juce::Time::getMillisecondCounter();
        const auto answer = lookUp (options);
        EXPECT_EQ (answer.type, Type::Failed);
        EXPECT_EQ (answer.error, c.error);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    }
}

TEST_F (LyricsServiceClientTest, AbortCutsTheTransferAndTheWait)
{
    // Uncut, the transfer would take 50 s, the answer 60 s and the wait 60 s.
    const struct
    {
        const char* name;
        Reply reply;
        AbortPoint point;
    } cases[] = {
        { "during the transfer", { 200, {}, {}, 0, "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + std::string (4000, ' '), 8, 100 },
          AbortPoint::bodyFlowing },
        { "waiting for the answer", { 0, "", "", 60000 }, AbortPoint::requestHeard },
        { "in the wait before asking again", { 404, "" }, AbortPoint::replyEnded },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHttpServer server ([&c] (const juce::String&) { return c.reply; });
        std::atomic<bool> abort { false }, reached { false };
        std::atomic<juce::uint32> abortedAt { 0 };
        auto options = optionsFor (server);
        options.retryWaitMs = 60000;
        options.shouldAbort = [&abort] { return abort.load(); };
        // lookUp blocks this thread, so the abort has to come from another one. It waits for the
        // server's progress instead of sleeping a fixed time, which keeps the abort in the phase
        // the row names even on a slow machine.
        std::thread stopper ([&]
        {
            reached = waitUntilReached (server, c.point);
            // Taken before the flag is raised. Taken after it, the client might end first, and the
            // unsigned difference ended - abortedAt would wrap to a huge number.
            abortedAt = juce::Time::getMillisecondCounter();
            abort = true;
        });
        const auto answer = lookUp (options);
        const auto ended = juce::Time::getMillisecondCounter();
        // The thread works on this row's locals by reference, so it must end before they go out of
        // scope.
        stopper.join();
        EXPECT_TRUE (reached);
        EXPECT_EQ (answer.type, Type::Failed);
        // An abort has no type of its own; only this text tells it from other failures.
        EXPECT_EQ (answer.error, kCanceled);
        EXPECT_LT (ended - abortedAt.load(), kAbortEndsWithinMs);
        EXPECT_EQ (server.getRequestLines().size(), 1); // the wait was not sat out
    }
}

TEST_F (LyricsServiceClientTest, SecondStartWhileOwnThreadRunsIsBusy)
{
    // The answer waits until the second start has been refused, so the first download is still running then.
    juce::WaitableEvent secondStarted;
    FakeHttpServer server ([&secondStarted] (const juce::String&)
    {
        // The time limit lets the server answer in the end even if the signal does not come.
        secondStarted.wait (10000);
        return Reply { 200, R"({"trackName":"T","plainLyrics":"p"})" };
    });
    LyricsServiceClient client (optionsFor (server));
    Answer first, second;
    client.startDownload ({ "a", "b", "c" }, 0.0f, true, [&first] (Type t, const juce::String& l, const juce::String&)
                          { first.type = t; first.lyrics = l; ++first.calls; });
    // The refusal must arrive before startDownload returns, because second.calls is checked below
    // without pumping messages.
    client.startDownload ({ "a", "b", "c" }, 0.0f, true, [&second] (Type t, const juce::String&, const juce::String&)
                          { second.type = t; ++second.calls; });
    secondStarted.signal();
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (second.type, Type::Busy);
    // The first answer comes from the download's own thread by way of the message loop, so
    // messages have to be pumped until it is there.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return first.calls > 0; }, 10000));
    EXPECT_EQ (first.type, Type::Plain);
    EXPECT_EQ (first.lyrics, "p");
}

TEST_F (LyricsServiceClientTest, TlsChecksRefuseUntrustedAndMismatchedCertificates)
{
    testing_support::TempFolder folder;
    const auto dir = folder.get();
    // Makes a key and a self-signed certificate for one day, with altName as the host it is valid
    // for. Being self-signed, the certificate is its own authority, so the same file can later be
    // passed as the CA to trust.
    const auto makeCertificate = [&dir] (const juce::String& name, const juce::String& altName)
    {
        juce::ChildProcess openssl;
        const juce::StringArray args { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                       "-subj", "/CN=" + altName, "-addext", "subjectAltName=" + altName,
                                       "-keyout", dir.getChildFile (name + ".key").getFullPathName(),
                                       "-out", dir.getChildFile (name + ".pem").getFullPathName() };
        return openssl.start (args) && openssl.waitForProcessToFinish (60000) && openssl.getExitCode() == 0;
    };
    ASSERT_TRUE (makeCertificate ("good", "IP:127.0.0.1"));
    ASSERT_TRUE (makeCertificate ("other", "DNS:other.invalid"));

    // The rows separate two checks: the first fails on trust although the address fits, the second
    // on the name although the certificate is trusted, and the third meets both.
    const struct
    {
        const char* name;
        const char* certificate;
        bool trustIt;
        HttpGet::Outcome outcome;
    } cases[] = {
        { "self-signed, not trusted", "good", false, HttpGet::Outcome::tlsRefused },
        { "trusted but for another host", "other", true, HttpGet::Outcome::tlsRefused },
        { "trusted and for this address", "good", true, HttpGet::Outcome::completed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StreamingSocket probe;
        // Port 0 lets the system pick a free port; the probe is closed again so that openssl can
        // listen there.
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        const auto port = probe.getBoundPort();
        probe.close();

        juce::ChildProcess server;
        const auto cert = dir.getChildFile (juce::String (c.certificate) + ".pem").getFullPathName();
        // Stream flags of 0 capture no output, so the server cannot stall on a pipe that nobody
        // reads.
        ASSERT_TRUE (server.start (juce::StringArray { "openssl", "s_server", "-quiet", "-accept", juce::String (port),
                                                       "-cert", cert,
                                                       "-key", dir.getChildFile (juce::String (c.certificate) + ".key").getFullPathName(),
                                                       "-www" },
                                   0));
        bool listening = false;
        // start returns before openssl is listening, so the port is tried up to 200 times with 25
        // ms between tries, about 5 s of sleep in all.
        for (int i = 0; i < 200 && ! listening; ++i)
        {
            juce::StreamingSocket s;
            listening = s.connect ("127.0.0.1", port, 50);
            if (! listening)
                juce::Thread::sleep (25);
        }
        ASSERT_TRUE (listening);

        HttpGet::Request request;
        request.url = "https://127.0.0.1:" + juce::String (port) + "/";
        if (c.trustIt)
            request.extraCaFile = cert;
        const auto response = HttpGet::get (request);
        server.kill();
        EXPECT_EQ ((int) response.outcome, (int) c.outcome) << response.errorText;
        if (c.outcome == HttpGet::Outcome::completed)
        {
            // With -www openssl answers a GET with a status page of its own, which is where the
            // 200 comes from.
            EXPECT_EQ (response.status, 200);
        }
    }

    // The lyrics client tells the user it could not connect.
    LyricsServiceClient::Options options;
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto port = probe.getBoundPort();
    probe.close();
    juce::ChildProcess server;
    ASSERT_TRUE (server.start (juce::StringArray { "openssl", "s_server", "-quiet", "-accept", juce::String (port), "-cert",
                                                   dir.getChildFile ("good.pem").getFullPathName(), "-key",
                                                   dir.getChildFile ("good.key").getFullPathName(), "-www" },
                               0));
    for (int i = 0; i < 200; ++i)
    {
        juce::StreamingSocket s;
        if (s.connect ("127.0.0.1", port, 50))
            break;
        juce::Thread::sleep (25);
    }
    options.serviceAddress = "https://127.0.0.1:" + juce::String (port);
    options.retryWaitMs = 0;
    const auto answer = lookUp (options);
    server.kill();
    EXPECT_EQ (answer.type, Type::Failed);
    EXPECT_EQ (answer.error, kConnect);
}

TEST_F (LyricsServiceClientTest, OnlyHttpAddressesAreFetched)
{
    const struct { const char* url; bool fetchable; } cases[] = {
        { "http://127.0.0.1:1/x", true }, { "https://example.invalid/api", true }, { "HTTPS://Example.invalid", true },
        { "file:///etc/passwd", false }, { "ftp://example.invalid/", false }, { "javascript:alert(1)", false },
        { "http://", false }, { "//example.invalid/", false }, { "", false }, { "gopher://x/", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (HttpGet::isFetchableAddress (c.url), c.fetchable) << c.url;
        // The refused addresses also go through get, which has to apply the rule by itself and not
        // rely on callers to ask first. The accepted ones are not fetched, so the test causes no
        // outside traffic.
        if (! c.fetchable)
        {
            HttpGet::Request request;
            request.url = c.url;
            EXPECT_EQ ((int) HttpGet::get (request).outcome, (int) HttpGet::Outcome::badAddress) << c.url;
        }
    }
}

TEST_F (LyricsServiceClientTest, RedirectsAreNotFollowed)
{
    FakeHttpServer server ([] (const juce::String& line)
    {
        // A client that followed the redirect would find lyrics here and end as Plain, with a
        // second request line at the server.
        if (line.contains ("/elsewhere"))
            return Reply { 200, R"({"trackName":"T","plainLyrics":"followed"})" };
        return Reply { 302, "", "Location: /elsewhere\r\n" };
    });
    const auto answer = lookUp (optionsFor (server));
    EXPECT_EQ (answer.type, Type::Failed);
    EXPECT_EQ (server.getRequestLines().size(), 1);
}

TEST_F (LyricsServiceClientTest, JobReportsAbortAsStatusOneAndCompletionAsZero)
{
    const struct
    {
        const char* name;
        Reply reply;
        // Empty for the row that runs to its end without an abort.
        std::optional<AbortPoint> abortAt;
        int status;
        Type type;
    } cases[] = {
        { "answer arrives", { 200, R"({"trackName":"T","syncedLyrics":"[00:01.00]x"})" }, std::nullopt, 0, Type::Synced },
        { "aborted while the service is silent", { 0, "", "", 60000 }, AbortPoint::requestHeard, 1, Type::Failed },
        { "aborted in the wait after not found", { 404, "" }, AbortPoint::replyEnded, 1, Type::Failed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHttpServer server ([&c] (const juce::String&) { return c.reply; });
        struct Delivered { int calls = 0; int status = -1; Type type = Type::Busy; };
        // Shared with the callback, so the result does not depend on how long the job lives.
        auto delivered = std::make_shared<Delivered>();
        auto job = std::make_unique<LyricDownloadJob> (TrackTexts { "Song", "", "Band" }, 100.0f, server.address (""), "",
                                                       [delivered] (Type t, const juce::String&, const juce::String&, int status)
                                                       {
                                                           ++delivered->calls;
                                                           delivered->status = status;
                                                           delivered->type = t;
                                                       });
        EXPECT_EQ (job->getJobName(), "Lyric");
        // The abort goes through this task: the test asks for it here while the job runs on the
        // worker thread.
        auto task = std::make_shared<ProgressMonitorTask> ("Lyric");
        job->setTaskProgressMonitor (task);
        std::thread worker ([&job] { job->runJob(); });
        if (c.abortAt)
        {
            EXPECT_TRUE (waitUntilReached (server, *c.abortAt));
            task->requestAbort();
        }
        // Started after the abort request, so the time up to the end of join is what the job
        // needed to stop. In the row without an abort it bounds the normal run.
        const auto started = juce::Time::getMillisecondCounter();
        worker.join();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, kAbortEndsWithinMs);
        EXPECT_EQ (server.getRequestLines().size(), 1);
        // The job is destroyed before any message is pumped, so the posted delivery must work
        // without it.
        job.reset();
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return delivered->calls > 0; }, 5000));
        // An aborted job still reports, and does so once, with type Failed and status 1.
        EXPECT_EQ (delivered->calls, 1);
        EXPECT_EQ (delivered->status, c.status);
        EXPECT_EQ (delivered->type, c.type);
        EXPECT_TRUE (task->isFinished());
    }
}
