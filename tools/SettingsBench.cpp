// Measures how long one settings write takes: a change of a watched settings tree rewrites the
// nine tree keys in memory, then the file is written to disk (a temporary file renamed over the
// old one). Works on a full-size settings set (default label schemes, recent files, key-like UI
// state) in a temporary folder, never on the user's own settings. Target: below 20 ms per write.

#include "app/AppPaths.h"
#include "app/AppSettings.h"

#include <juce_events/juce_events.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisBetween (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli> (b - a).count();
}

struct Stats
{
    double median, p95, max;
};

Stats summarise (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto at = [&] (double q) { return values[(size_t) (q * (double) (values.size() - 1))]; };
    return { at (0.5), at (0.95), values.back() };
}

void print (const char* what, const Stats& s)
{
    std::printf ("%-44s median %8.3f ms   p95 %8.3f ms   max %8.3f ms\n", what, s.median, s.p95, s.max);
}

/** Keeps the settings' start-up lines out of the figures. */
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** Fills the settings the way a few months of use would. */
void populate (AppSettings& settings, const juce::File& folder)
{
    auto ui = settings.getUiStateTree();
    for (int i = 0; i < 60; ++i)
        ui.setProperty ("Tip.tip_" + juce::String (i) + ".Suppressed", i % 2 == 0, nullptr);

    auto windows = settings.getWindowPosTree();
    for (int i = 0; i < 20; ++i)
        windows.setProperty ("ToolWindow" + juce::String (i), "120 80 640 480", nullptr);

    auto connections = settings.getExternalConnectionsTree();
    for (int i = 0; i < 8; ++i)
    {
        juce::ValueTree connection ("OscConnection");
        connection.setProperty ("uid", juce::Uuid().toString(), nullptr);
        connection.setProperty ("oscConnName", "Controller " + juce::String (i), nullptr);
        connection.setProperty ("oscConnIP", "192.168.1." + juce::String (10 + i), nullptr);
        connection.setProperty ("oscConnPort", 9000 + i, nullptr);
        connections.appendChild (connection, nullptr);
    }

    for (int i = 0; i < 10; ++i)
    {
        const auto song = folder.getChildFile ("Song " + juce::String (i) + ".mp3");
        song.create();
        settings.getRecentFiles().addFile (song);
    }
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("lyrovant-settings-bench", {}, false);
    root.createDirectory();
    AppPaths::setRootForTesting (root);

    const auto options = AppSettings::makeFileOptions();
    constexpr int kRuns = 200;
    std::vector<double> construct, change, write;

    {
        auto settings = std::make_unique<AppSettings> (options);
        populate (*settings, root);
        settings->storeRecentListsAndKeyMappings();
        settings->markNeedsSaving (true);

        for (int i = 0; i < kRuns; ++i)
        {
            const auto t0 = Clock::now();
            settings->getPianoBarTree().setProperty ("PB_Volume", 0.5 + 0.001 * i, nullptr);
            const auto t1 = Clock::now();
            if (! settings->saveIfNeeded())
            {
                std::fprintf (stderr, "ERROR: the settings file could not be written\n");
                return 1;
            }
            const auto t2 = Clock::now();
            change.push_back (millisBetween (t0, t1));
            write.push_back (millisBetween (t0, t2));
        }
    }

    for (int i = 0; i < 20; ++i)
    {
        const auto t0 = Clock::now();
        auto settings = std::make_unique<AppSettings> (options);
        construct.push_back (millisBetween (t0, Clock::now()));
    }

    std::printf ("Settings file: %lld bytes\n", (long long) AppSettings::getSettingsFile (options).getSize());
    print ("change of a watched tree (in memory)", summarise (change));
    print ("settings write (change + file on disk)", summarise (write));
    print ("read settings (construct from file)", summarise (construct));

    const auto writeStats = summarise (write);
    std::printf ("settings write time: %.3f ms (target < 20 ms) %s\n", writeStats.median,
                 writeStats.p95 < 20.0 ? "OK" : "SLOW");

    AppPaths::setRootForTesting ({});
    root.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
