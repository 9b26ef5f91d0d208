/*
 * Looks up a web page in three stages and checks each by itself: taking the first address out of
 * an XML suggestion reply, asking a server for such a reply, and handing an address to an opener
 * program. The first test works on strings alone. The second runs a local HTTP server that answers
 * from each case's function, then reads back the request lines it kept. The third uses a shell
 * script as the opener and reads the file that the script writes.
 */
#include <gtest/gtest.h>

#include "services/WebSearch.h"
#include "support/AdoptedChildren.h"
#include "support/FakeHttpServer.h"
#include "support/TempFolder.h"

using testing_support::FakeHttpServer;
using Reply = FakeHttpServer::Response;

namespace
{
// An empty url gives a Section without an Item, the shape of a search that found nothing. The url
// goes in unescaped, so it must hold no & or <.
juce::String suggestion (const juce::String& url)
{
    return R"(<?xml version="1.0"?><SearchSuggestion version="2.0"><Query>q</Query><Section>)"
           + (url.isEmpty() ? juce::String() : "<Item><Text>T</Text><Url>" + url + "</Url></Item>") + "</Section></SearchSuggestion>";
}
} // namespace

TEST (WebSearch, FirstUrlOfASuggestionReply)
{
    // In the two-section case the first Item has no Url, so the search moves on to the next
    // Section, and the spaces around the address are trimmed. The cut-off text keeps 60 characters
    // (21 + 32 + 7) and so ends right after <Query>, with that element and the root unclosed. The
    // deeply nested reply has a good Url before the nesting, yet the expected result is empty: the
    // whole reply is refused.
    const struct { const char* name; juce::String xml; const char* url; } cases[] = {
        { "one item", suggestion ("https://example.invalid/wiki/Song"), "https://example.invalid/wiki/Song" },
        { "no item", suggestion (""), "" },
        { "another root", "<Other><Section><Item><Url>https://x.invalid/</Url></Item></Section></Other>", "" },
        { "Url outside an Item", "<SearchSuggestion><Section><Url>https://x.invalid/</Url></Section></SearchSuggestion>", "" },
        { "first of two sections",
          "<SearchSuggestion><Section><Item><Text>a</Text></Item></Section><Section><Item><Url> https://b.invalid/ </Url></Item>"
          "<Item><Url>https://c.invalid/</Url></Item></Section></SearchSuggestion>",
          "https://b.invalid/" },
        { "not XML", "{\"json\":1}", "" },
        { "cut off", suggestion ("https://example.invalid/").substring (0, 60), "" },
        { "nested deeper than any reply",
          "<SearchSuggestion><Section><Item><Url>https://x.invalid/</Url></Item></Section>"
              + juce::String::repeatedString ("<a>", 300) + juce::String::repeatedString ("</a>", 300) + "</SearchSuggestion>",
          "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WebSearch::firstResultAddress (c.xml), c.url) << c.name;
}

TEST (WebSearch, AsksWithSuffixThenWithoutAndEndsLongReplies)
{
    // The padding adds 4000 * 12 = 48000 bytes after a good Item, well past 32768, so the address
    // must not be used although it arrives early.
    const struct
    {
        const char* name;
        // Called on the server's thread, once for each request.
        std::function<Reply (const juce::String&)> respond;
        const char* result;
        int requests;
    } cases[] = {
        { "first query finds it", [] (const juce::String&) { return Reply { 200, suggestion ("https://e.invalid/a") }; },
          "https://e.invalid/a", 1 },
        { "fallback finds it",
          [] (const juce::String& line)
          { return Reply { 200, suggestion (line.contains ("song") ? "" : "https://e.invalid/b") }; },
          "https://e.invalid/b", 2 },
        { "nothing anywhere", [] (const juce::String&) { return Reply { 404, "" }; }, "", 2 },
        { "a reply past 32 KiB ends and finds nothing",
          [] (const juce::String&)
          { return Reply { 200, suggestion ("https://e.invalid/c") + juce::String::repeatedString ("<!-- pad -->", 4000) }; },
          "", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHttpServer server (c.respond);
        EXPECT_EQ (WebSearch::findPage (server.address ("/w/api.php"), "Rock & Roll Band song", "Rock & Roll"), c.result);
        const auto lines = server.getRequestLines();
        ASSERT_EQ (lines.size(), c.requests);
        EXPECT_TRUE (lines[0].startsWith ("GET /w/api.php?action=opensearch&search=Rock")) << lines[0];
        // A bare & in the band name would end the search parameter early.
        EXPECT_TRUE (lines[0].contains ("%26")) << lines[0];
        EXPECT_TRUE (lines[0].contains ("&limit=1&namespace=0&format=xml ")) << lines[0];
    }
}

TEST (WebSearch, OnlyWebPagesReachTheOpenerAsOneArgument)
{
    testing_support::TempFolder folder;
    const auto record = folder / "opened.txt";
    const auto opener = folder / "opener.sh";
    // Recording the argument count before the text shows whether the address arrived whole. There
    // is no byte order mark, as #! must be the first bytes of the script.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);

    const struct { const char* address; bool opens; } cases[] = {
        { "javascript:alert(1)", false }, { "file:///etc/passwd", false }, { "/etc/passwd", false },
        { "ftp://example.invalid/", false }, { "https://example.invalid/a b", false },
        { "https://example.invalid/wiki/A;$(id)'q'", true }, { "http://example.invalid/", true },
    };
    // The opener runs detached; adopted, it can be waited for, and a refused page started none.
    testing_support::AdoptedChildren openers;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        // Without this, a file left by an earlier case could pass for this one's.
        record.deleteFile();
        EXPECT_EQ (WebSearch::openPage (c.address, opener.getFullPathName()), c.opens);
        if (c.opens)
        {
            // The file is complete only once the script has ended.
            ASSERT_TRUE (openers.waitForOne());
            EXPECT_EQ (record.loadFileAsString(), "1|" + juce::String (c.address));
        }
        else
        {
            EXPECT_TRUE (openers.none());
            EXPECT_FALSE (record.existsAsFile());
        }
    }
}
