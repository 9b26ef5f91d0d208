/*
 * Asks the update service for the latest release and works out what its reply means.
 * requestLatestRelease checks the address and does the blocking GET; its Reply goes to readReply,
 * which does no input or output itself and returns an Outcome, using the version helpers to
 * compare the offered release with the running one. failureLogLine words a failure for the log.
 * Nothing is kept between calls, so the caller passes in the ignored version and the address
 * override.
 */
#include "services/UpdateCheck.h"

#include "app/JsonReader.h"
#include "services/WebAddresses.h"

#include <nlohmann/json.hpp>

namespace UpdateCheck
{
namespace
{
// Expects text that passed isValidVersionString. Leading zeros vanish, so "05.02.00" gives 5, 2
// and 0.
juce::Array<int> versionParts (const juce::String& version)
{
    juce::Array<int> parts;
    for (const auto& p : juce::StringArray::fromTokens (version, ".", {}))
        parts.add (p.getIntValue());
    return parts;
}
} // namespace

// Goes out with the request and is the baseline in readReply. It must stay three numeric parts, or
// isNewerVersion would be false for every candidate.
juce::String getRunningVersionString()
{
    return juce::String (5) + "." + juce::String (2) + "." + juce::String (0);
}

bool isValidVersionString (const juce::String& version)
{
    const auto parts = juce::StringArray::fromTokens (version, ".", {});
    // Empty tokens are kept: "5..2" has three parts and fails below on the empty one, while
    // "5.2.0." has four and fails here.
    if (parts.size() != 3)
        return false;
    for (const auto& p : parts)
        // Long digit runs would overflow the comparison; no real version has them.
        if (p.isEmpty() || p.length() > 9 || ! p.containsOnly ("0123456789"))
            return false;
    return true;
}

bool isNewerVersion (const juce::String& current, const juce::String& candidate)
{
    // Invalid text on either side is never reported as newer.
    if (! isValidVersionString (current) || ! isValidVersionString (candidate))
        return false;
    const auto a = versionParts (current), b = versionParts (candidate);
    // The first differing part decides. From 5.2.0 to 5.10.0 the second parts 2 and 10 differ, so
    // the candidate is newer, although as text "10" sorts before "2".
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return b[i] > a[i];
    return false;
}

Outcome readReply (const Reply& reply, bool userStarted, const juce::String& ignoredVersion)
{
    Outcome out;
    // Returns a copy of out, so fields already filled stay in a failed outcome, for example the
    // version text that was refused.
    auto fail = [&out] (const juce::String& text)
    {
        out.kind = Outcome::Kind::failed;
        out.failure = text;
        return out;
    };

    // Has to come before the body test, because a 204 reply has no body.
    if (reply.status == 204)
    {
        out.kind = Outcome::Kind::upToDate;
        return out;
    }
    if (reply.status == 0)
        return fail ("No response from the server.");
    // A 303 is read like a 200; the client follows no redirect, so that reply arrives here with
    // its own body.
    if (reply.status != 200 && reply.status != 303)
        return fail ("Unexpected server response.");
    if (reply.body.isEmpty())
        return fail ("The server returned an empty response.");

    // A reply nested deeper than any real one is refused before it is parsed into values.
    const auto body = reply.body.toStdString();
    if (const auto nesting = JsonReader::checkNesting (body); nesting.failed())
        return fail ("Invalid JSON response: " + nesting.getErrorMessage());

    nlohmann::json json;
    // Syntax errors make parse throw; they become a failed outcome, so the caller need not catch
    // them.
    try
    {
        json = nlohmann::json::parse (body);
    }
    catch (const std::exception& e)
    {
        return fail ("Invalid JSON response: " + juce::String (e.what()));
    }
    catch (...)
    {
        return fail ("Invalid JSON response.");
    }

    if (! json.is_object())
        return fail ("The response is not a JSON object.");
    const auto version = json.find ("version");
    if (version == json.end() || ! version->is_string())
        return fail ("The response does not contain a valid version field.");
    out.version = juce::String (version->get<std::string>());
    if (! isValidVersionString (out.version))
        return fail ("The response contains an invalid version number.");

    // Optional: if missing or not a string, downloadFile stays empty and the check goes on.
    if (const auto file = json.find ("download_file"); file != json.end() && file->is_string())
        out.downloadFile = juce::String (file->get<std::string>());
    // A null message counts as none. Another type is only noted for the log, since the version
    // alone decides the outcome.
    if (const auto message = json.find ("user_message"); message != json.end())
    {
        if (message->is_string())
            out.message = juce::String (message->get<std::string>());
        else if (! message->is_null())
            out.notes.add ("App update response contains a non-string user_message field.");
    }

    // Equal and older releases both end here, before the ignored version is considered.
    if (! isNewerVersion (getRunningVersionString(), out.version))
    {
        out.kind = Outcome::Kind::upToDate;
        return out;
    }
    // Compared as text, not as numbers: an ignored "5.3.0" does not match "5.03.0".
    if (! userStarted && out.version == ignoredVersion)
    {
        out.kind = Outcome::Kind::ignored;
        out.notes.add ("Ignoring app update version " + out.version);
        return out;
    }
    out.kind = Outcome::Kind::newer;
    return out;
}

juce::String failureLogLine (int status, const juce::String& failure, const juce::String& body)
{
    auto line = "App update check failed (HTTP " + juce::String (status) + "): " + failure;
    // Each line break character becomes one space, so the entry stays on one line and "\r\n"
    // leaves two spaces.
    if (body.isNotEmpty())
        line << " | body: " << body.substring (0, 512).replaceCharacters ("\r\n", "  ");
    return line;
}

juce::String serviceAddress (const juce::String& overrideFromSettings)
{
    if (overrideFromSettings.trim().isNotEmpty())
        return overrideFromSettings.trim();
    return LYROVANT_UPDATE_CHECK_URL;
}

bool isAllowedServiceAddress (const juce::String& address)
{
    const juce::URL url (address);
    const auto scheme = url.getScheme().toLowerCase();
    // Any host will do with HTTPS, as long as there is one; the scheme was lower-cased, so "HTTPS"
    // matches too.
    if (scheme == "https")
        return url.getDomain().isNotEmpty();
    if (scheme == "http")
    {
        const auto host = url.getDomain().upToFirstOccurrenceOf (":", false, false).toLowerCase();
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    }
    return false;
}

juce::String releaseNotesPage() { return LYROVANT_RELEASE_NOTES_URL; }
juce::String downloadPage()     { return LYROVANT_DOWNLOAD_PAGE_URL; }

Reply requestLatestRelease (const juce::String& address, const ClientOptions& options)
{
    Reply reply;
    // The untouched Reply has status 0, which readReply reports as no response.
    if (! isAllowedServiceAddress (address))
        return reply;

    const auto url = juce::URL (address)
                         .withParameter ("product", kProductCode)
                         .withParameter ("version", getRunningVersionString())
                         .withParameter ("platform", kPlatformCode);
    // Stays 0 if the connection fails before a status arrives.
    int status = 0;
    // The parameters go into the address, which keeps this a GET. Following redirects would lead
    // to addresses that the check above has not seen.
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (options.timeoutMs)
                                             .withNumRedirectsToFollow (0)
                                             .withStatusCode (&status));
    reply.status = status;
    if (stream == nullptr)
        return reply;

    juce::MemoryBlock body;
    char buffer[4096];
    while (! stream->isExhausted() && (int) body.getSize() < options.maxBodyBytes)
    {
        // Shrinks the last read to fit the limit: with a limit of 5000 bytes the reads ask for at
        // most 4096 and then 904.
        const int wanted = juce::jmin ((int) sizeof (buffer), options.maxBodyBytes - (int) body.getSize());
        const int got = stream->read (buffer, wanted);
        // Ends on an error as well as at the end of the stream; the bytes received so far are
        // kept.
        if (got <= 0)
            break;
        body.append (buffer, (size_t) got);
    }
    reply.body = body.toString();
    return reply;
}
} // namespace UpdateCheck
