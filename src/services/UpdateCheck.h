#pragma once

#include <juce_core/juce_core.h>

/** What the update check sends and how it reads the reply, without any window: the version
    rules, the reply reader and the web client. The checker that runs it on a thread and tells
    the user is LatestVersionCheckerAndUpdater. */
namespace UpdateCheck
{
inline constexpr const char* kAppName = "Lyrovant 5";
inline constexpr const char* kProductCode = "LV";
/** The platform code the service knows this build by. */
inline constexpr const char* kPlatformCode = "l";
inline constexpr const char* kAlertTitle = "App Update";
/** Properties-file key that overrides the built-in service address (tests point it at a local server). */
inline constexpr const char* kAddressKey = "UpdateCheckAddress";

/** "5.2.0". */
juce::String getRunningVersionString();

/** Exactly three non-empty parts of decimal digits separated by dots ("05.02.00" is valid). */
bool isValidVersionString (const juce::String& version);

/** True when both are valid and candidate is greater, comparing the parts as numbers. */
bool isNewerVersion (const juce::String& current, const juce::String& candidate);

/** The service's answer: the HTTP status (0 when no reply arrived) and the body. */
struct Reply
{
    int status = 0;
    juce::String body;
};

/** What a reply means for the user. */
struct Outcome
{
    enum class Kind { upToDate, newer, ignored, failed };
    Kind kind = Kind::failed;
    juce::String version, message, downloadFile;
    /** For a failure: the text of the failure. */
    juce::String failure;
    /** Lines to log besides the failure line (odd members of the reply). */
    juce::StringArray notes;
};

/** Reads a reply. An automatic check (not userStarted) that finds the ignored release reports
    Kind::ignored; a user's check shows it. */
Outcome readReply (const Reply& reply, bool userStarted, const juce::String& ignoredVersion);

/** "App update check failed (HTTP <status>): <failure>", then " | body: " and the body's first 512
    characters with line breaks turned into spaces, when there is a body. */
juce::String failureLogLine (int status, const juce::String& failure, const juce::String& body);

/** The built-in service address (empty in builds that configure none) unless the properties file
    names another under kAddressKey. */
juce::String serviceAddress (const juce::String& overrideFromSettings);

/** Addresses the service may be reached at: HTTPS, or plain HTTP to this machine only. */
bool isAllowedServiceAddress (const juce::String& address);

/** The release-notes and download pages (build configuration; empty when none). */
juce::String releaseNotesPage();
juce::String downloadPage();

struct ClientOptions
{
    int timeoutMs = 10000;
    int maxBodyBytes = 64 * 1024;
};

/** Asks the service for the latest release: a GET of the address with the product, version and
    platform as parameters; no redirect is followed, the body is cut at maxBodyBytes. Blocks the
    calling thread up to the time-out. An address that is not allowed sends nothing and gives
    status 0. */
Reply requestLatestRelease (const juce::String& address, const ClientOptions& options = {});
}
