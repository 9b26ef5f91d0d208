/*
 * Exercises the update check from version parsing up to real HTTP requests. The early tests feed
 * version strings and made-up replies straight to the functions, so they need no network. The last
 * one runs requestLatestRelease against a local fake server whose handler picks a reply by the
 * path in the request line. Status 0 links the two halves: the client reports it when it gets no
 * usable answer, and readReply turns it into a failure.
 */
#include <gtest/gtest.h>

#include "services/UpdateCheck.h"
#include "support/FakeHttpServer.h"

using namespace UpdateCheck;
using testing_support::FakeHttpServer;

TEST (UpdateCheck, VersionRules)
{
    // Other expectations here depend on this value: readReply is given no running version, yet
    // "5.2.0" must come out as up to date. Raising the program's version means revisiting the
    // replies and the request parameters below.
    EXPECT_EQ (getRunningVersionString(), "5.2.0");
    // Exactly three numeric parts are needed, without spaces or suffixes. Leading zeros pass, but
    // a part too large for a 32-bit int, such as 99999999999, is refused.
    const struct { const char* text; bool valid; } texts[] = {
        { "5.2.0", true }, { "05.02.00", true }, { "10.0.123", true }, { "5.2", false }, { "5.2.0-beta", false },
        { "", false }, { "5..0", false }, { "5.2.0.1", false }, { " 5.2.0", false }, { "a.b.c", false },
        { "99999999999.0.0", false },
    };
    for (const auto& t : texts)
        EXPECT_EQ (isValidVersionString (t.text), t.valid) << t.text;

    // Parts compare as numbers from left to right, so 5.10.0 beats 5.2.0 although it sorts lower
    // as text, and 4.99.99 loses on its first part. An invalid string on either side gives false,
    // never an update.
    const struct { const char* current; const char* candidate; bool newer; } pairs[] = {
        { "5.2.0", "5.10.0", true }, { "5.2.0", "5.2.0", false }, { "5.2.0", "05.02.00", false },
        { "5.2.0", "5.2.1", true }, { "5.2.0", "6.0.0", true }, { "5.2.0", "5.1.9", false },
        { "5.2.0", "4.99.99", false }, { "5.2.0", "6.0", false }, { "bad", "6.0.0", false },
    };
    for (const auto& p : pairs)
        EXPECT_EQ (isNewerVersion (p.current, p.candidate), p.newer) << p.current << " -> " << p.candidate;
}

TEST (UpdateCheck, RepliesAndWhatTheyMean)
{
    using Kind = Outcome::Kind;
    const struct
    {
        const char* name;
        int status;
        const char* body;
        bool userStarted;
        Kind kind;
        // Holds the expected failure text when kind is failed, otherwise the expected version,
        // which is empty for a 204.
        const char* textOrVersion;
    } cases[] = {
        { "204 with no body", 204, "", false, Kind::upToDate, "" },
        { "newer by number, not text", 200, R"({"version":"5.10.0"})", false, Kind::newer, "5.10.0" },
        { "same version", 200, R"({"version":"5.2.0"})", true, Kind::upToDate, "5.2.0" },
        { "303 read like 200", 303, R"({"version":"6.0.0"})", false, Kind::newer, "6.0.0" },
        { "ignored, automatic", 200, R"({"version":"5.3.0"})", false, Kind::ignored, "5.3.0" },
        { "ignored, but the user asked", 200, R"({"version":"5.3.0"})", true, Kind::newer, "5.3.0" },
        { "no reply", 0, "", true, Kind::failed, "No response from the server." },
        { "server error", 500, "oops", true, Kind::failed, "Unexpected server response." },
        { "empty 200", 200, "", true, Kind::failed, "The server returned an empty response." },
        { "not an object", 200, "[1,2]", true, Kind::failed, "The response is not a JSON object." },
        { "number version", 200, R"({"version":6})", true, Kind::failed,
          "The response does not contain a valid version field." },
        { "no version", 200, R"({"user_message":"hi"})", true, Kind::failed,
          "The response does not contain a valid version field." },
        { "bad version", 200, R"({"version":"5.2"})", true, Kind::failed,
          "The response contains an invalid version number." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case runs with 5.3.0 as the ignored version. It changes the outcome just for the
        // automatic check that is offered 5.3.0; a check started by the user still reports that
        // release as newer.
        const auto out = readReply ({ c.status, c.body }, c.userStarted, "5.3.0");
        EXPECT_EQ (out.kind, c.kind);
        EXPECT_EQ (c.kind == Kind::failed ? out.failure : out.version, juce::String (c.textOrVersion));
    }

    const auto bad = readReply ({ 200, "{version:" }, true, {});
    EXPECT_TRUE (bad.failure.startsWith ("Invalid JSON response: ")) << bad.failure;
    // The parser's own wording follows the prefix, so the test requires that some detail is there
    // without fixing its text.
    EXPECT_GT (bad.failure.length(), (int) juce::String ("Invalid JSON response: ").length());

    // A server sending a reply nested a million levels deep: refused, not followed down.
    const auto deep = readReply ({ 200, juce::String::repeatedString ("[", 1000000) + "{\"version\":\"9.9.9\"}" }, true, {});
    EXPECT_EQ (deep.kind, Kind::failed);
    // The brackets are never closed, so this body would fail as bad JSON anyway. Checking the
    // message proves that the depth limit stopped it.
    EXPECT_TRUE (deep.failure.contains ("nests deeper")) << deep.failure;
}

TEST (UpdateCheck, OptionalMembers)
{
    auto out = readReply ({ 200, R"({"version":"6.0.0","download_file":"https://x/y.deb","user_message":"  New!  "})" }, false, {});
    EXPECT_EQ (out.downloadFile, "https://x/y.deb");
    EXPECT_EQ (out.message, "  New!  ");
    EXPECT_TRUE (out.notes.isEmpty());

    // A null user_message counts as absent and leaves no note. A download_file of the wrong type
    // is dropped silently too.
    out = readReply ({ 200, R"({"version":"6.0.0","user_message":null,"download_file":3})" }, false, {});
    EXPECT_TRUE (out.message.isEmpty());
    EXPECT_TRUE (out.downloadFile.isEmpty());
    EXPECT_TRUE (out.notes.isEmpty());

    // A user_message that is neither text nor null adds a note, but the release is still offered:
    // optional members can't turn a good reply into a failure.
    out = readReply ({ 200, R"({"version":"6.0.0","user_message":42})" }, false, {});
    EXPECT_EQ (out.kind, Outcome::Kind::newer);
    EXPECT_EQ (out.notes, juce::StringArray ("App update response contains a non-string user_message field."));
}

TEST (UpdateCheck, FailureLogLineCutsLongBodies)
{
    // With an empty body the " | body: " part is left out altogether.
    EXPECT_EQ (failureLogLine (500, "Unexpected server response.", {}),
               "App update check failed (HTTP 500): Unexpected server response.");
    juce::String body ("line one\r\nline two\n");
    while (body.length() < 600)
        body << "x";
    const auto line = failureLogLine (200, "Invalid JSON response.", body);
    // The 512-character limit covers the body alone, not the text in front of it. Each line break
    // character becomes one space, so "\r\n" leaves two spaces after "line one" and "\n" leaves
    // one after "line two".
    const auto tail = line.fromFirstOccurrenceOf (" | body: ", false, false);
    EXPECT_EQ (tail.length(), 512);
    EXPECT_TRUE (tail.startsWith ("line one  line two x"));
    EXPECT_FALSE (line.containsAnyOf ("\r\n"));
}

TEST (UpdateCheck, OnlySecureOrLocalAddressesAreAsked)
{
    const struct { const char* address; bool allowed; } cases[] = {
        { "https://updates.example.org/latest", true }, { "http://127.0.0.1:8080/latest", true },
        { "http://localhost:9/x", true }, { "http://updates.example.org/latest", false },
        { "ftp://example.org/", false }, { "file:///etc/passwd", false }, { "", false }, { "https://", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isAllowedServiceAddress (c.address), c.allowed) << c.address;
    // The client applies the same rule itself and reports a refused address as status 0, like a
    // missing reply.
    EXPECT_EQ (requestLatestRelease ("http://example.org/latest").status, 0);
}

TEST (UpdateCheck, ClientAgainstALocalServer)
{
    // Declared before the server because the handler captures it by reference, so it must outlive
    // the server. It grows to 102400 characters, well above the 65536 that the client keeps.
    juce::String bigBody;
    while (bigBody.length() < 100 * 1024)
        bigBody << "0123456789";
    FakeHttpServer server ([&] (const juce::String& line) -> FakeHttpServer::Response
    {
        if (line.contains ("/nothing"))
            return { 204, {} };
        // Nothing is expected to answer at the Location address, so a client that followed the
        // redirect would lose both the 303 and its body.
        if (line.contains ("/moved"))
            return { 303, R"({"version":"6.0.0"})", "Location: http://127.0.0.1:1/elsewhere\r\n" };
        if (line.contains ("/error"))
            return { 500, "oops" };
        if (line.contains ("/silent"))
            return { 0, {} };
        if (line.contains ("/slow"))
            return { 200, R"({"version":"6.0.0"})", {}, 4000 };
        if (line.contains ("/big"))
            return { 200, bigBody };
        return { 200, R"({"version":"5.10.0"})" };
    });

    ClientOptions options;
    // Short enough to give up on the /slow answer, which is held back for 4000 ms.
    options.timeoutMs = 1000;
    auto reply = requestLatestRelease (server.address ("/latest"), options);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, R"({"version":"5.10.0"})");
    // Index 0 is the /latest request because it is the first one sent; keep it ahead of the
    // others.
    const auto line = server.getRequestLines()[0];
    EXPECT_TRUE (line.startsWith ("GET /latest?"));
    for (const char* param : { "product=LV", "version=5.2.0", "platform=l" })
        EXPECT_TRUE (line.contains (param)) << line;

    EXPECT_EQ (requestLatestRelease (server.address ("/nothing"), options).status, 204);
    reply = requestLatestRelease (server.address ("/moved"), options);
    EXPECT_EQ (reply.status, 303) << "redirects are not followed";
    EXPECT_EQ (reply.body, R"({"version":"6.0.0"})");
    EXPECT_EQ (requestLatestRelease (server.address ("/error"), options).status, 500);
    EXPECT_EQ (requestLatestRelease (server.address ("/silent"), options).status, 0);
    reply = requestLatestRelease (server.address ("/big"), options);
    EXPECT_EQ (reply.status, 200);
    // An oversized body is cut to its first 64 KiB and the status stays 200, so the caller sees a
    // normal reply with a shortened body.
    EXPECT_EQ (reply.body.length(), 64 * 1024);
    // Last: the one-thread server is busy with the slow answer after the client gave up.
    EXPECT_EQ (requestLatestRelease (server.address ("/slow"), options).status, 0);
}
