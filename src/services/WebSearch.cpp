/*
 * Looks up a text with an opensearch request and reduces the XML reply to one page address.
 * findPage runs searchOnce for the query and, if that comes back empty, again for the fallback;
 * each pass builds the address, fetches it and gives the body to firstResultAddress. A step that
 * fails yields an empty string, so callers see no reason for it. openPage stands apart: it checks
 * an address and hands it to the desktop.
 */
#include "services/WebSearch.h"

#include "app/FileManagerReveal.h"
#include "app/XmlReader.h"
#include "services/HttpGet.h"

namespace WebSearch
{
juce::String requestAddress (const juce::String& endpoint, const juce::String& text)
{
    // toString (true) appends the parameters and escapes them, so a text such as "R&B" goes out as
    // R%26B and cannot start a parameter of its own.
    return juce::URL (endpoint)
        .withParameter ("action", "opensearch")
        .withParameter ("search", text)
        .withParameter ("limit", "1")
        .withParameter ("namespace", "0")
        .withParameter ("format", "xml")
        .toString (true);
}

juce::String firstResultAddress (const juce::String& replyXml)
{
    // A reply of one result holds a handful of elements; the limits only refuse what no reply is.
    const auto read = XmlReader::parse (replyXml, { kMaxReplyBytes, 4096 });
    // Points into the document that read owns, so read has to outlive the walk below.
    const auto* root = read.xml.get();
    if (root == nullptr || root->getTagName() != "SearchSuggestion")
        return {};
    for (auto* section : root->getChildWithTagNameIterator ("Section"))
        for (auto* item : section->getChildWithTagNameIterator ("Item"))
            if (auto* url = item->getChildByName ("Url"))
                return url->getAllSubText().trim();
    return {};
}

namespace
{
juce::String searchOnce (const juce::String& endpoint, const juce::String& text, const std::function<bool()>& shouldAbort)
{
    if (text.trim().isEmpty() || (shouldAbort && shouldAbort()))
        return {};
    HttpGet::Request request;
    request.url = requestAddress (endpoint, text);
    request.maxBodyBytes = kMaxReplyBytes;
    request.shouldAbort = shouldAbort;
    const auto response = HttpGet::get (request);
    if (! response.completed() || response.status != 200)
        return {};
    return firstResultAddress (juce::String::fromUTF8 (static_cast<const char*> (response.body.getData()),
                                                       (int) response.body.getSize()));
}
} // namespace

juce::String findPage (const juce::String& endpoint, const juce::String& query, const juce::String& fallbackQuery,
                       std::function<bool()> shouldAbort)
{
    auto result = searchOnce (endpoint, query, shouldAbort);
    // A cancelled first search is empty too; searchOnce asks shouldAbort again before it sends the
    // second request.
    if (result.isEmpty())
        result = searchOnce (endpoint, fallbackQuery, shouldAbort);
    return result;
}

bool openPage (const juce::String& address, const juce::String& openerProgram)
{
    if (! HttpGet::isFetchableAddress (address) || address.containsAnyOf ("\r\n\t "))
        return false;
    return openWithDesktop (address, openerProgram);
}
}
