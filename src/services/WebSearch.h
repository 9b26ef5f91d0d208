#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The encyclopedia's open-search lookup behind the song information links: asks for the best
    page on a text and gives its address. Blocking calls for a worker thread; the reply is read
    into at most kMaxReplyBytes (a longer one ends the read and finds nothing). */
namespace WebSearch
{
inline constexpr int kMaxReplyBytes = 32768;

/** The request address: the endpoint with action=opensearch, search=<text>, limit=1,
    namespace=0, format=xml. */
juce::String requestAddress (const juce::String& endpoint, const juce::String& text);

/** The first "Url" under an "Item" under a "Section" of a "SearchSuggestion" reply, read by the
    program's XML reader; empty for anything else, and for a reply the reader refuses (longer
    than kMaxReplyBytes, or nested or sized beyond any real reply). */
juce::String firstResultAddress (const juce::String& replyXml);

/** The page for query, else for fallbackQuery; empty when neither finds one, the service does
    not answer, or shouldAbort (may be empty) says so. */
juce::String findPage (const juce::String& endpoint, const juce::String& query, const juce::String& fallbackQuery,
                       std::function<bool()> shouldAbort = {});

/** Opens an http(s) address in the desktop's browser (no shell between); anything else is
    refused with false. The opener is a parameter for tests. */
bool openPage (const juce::String& address, const juce::String& openerProgram = "xdg-open");
}
