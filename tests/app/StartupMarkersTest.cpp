/*
 * Tests the marker files that let a start notice that an earlier run did not end cleanly. A run
 * claims a numbered slot and writes its mode there; a clean exit removes the marker, and one left
 * behind is read by the next start, which then writes "recovery" as its own mode. The text format
 * and the inspector are tested in this process, while crashes and parallel instances use a helper
 * program. Those cases depend on the order of the probe runs, because each run finds what the
 * previous one left in the folder.
 */
#include <gtest/gtest.h>

#include "app/StartupMarkers.h"
#include "support/TempFolder.h"

namespace
{
// The helper must be built into the same folder as the test executable.
juce::File probeProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getSiblingFile ("startup_marker_probe");
}

// Runs the probe to its end and returns its JSON report. The read lasts until the probe closes its
// output, so "hold" must not be used here: that mode does not exit by itself. Output that is not
// JSON gives a void var, whose properties read as false or empty.
juce::var runProbe (const juce::String& mode, const juce::File& folder, const juce::String& song = {})
{
    juce::ChildProcess process;
    juce::StringArray args { probeProgram().getFullPathName(), mode, folder.getFullPathName() };
    if (song.isNotEmpty())
        args.add (song);
    EXPECT_TRUE (process.start (args, juce::ChildProcess::wantStdOut));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return juce::JSON::parse (output);
}
}

TEST (StartupMarkersTest, MarkerTextIsOneJsonLine)
{
    EXPECT_EQ (makeStartupMarkerText ("normal", {}), "{\"mode\": \"normal\"}\r\n");
    EXPECT_EQ (makeStartupMarkerText ("normal", juce::File ("/music/a b.lvsong")),
               "{\"mode\": \"normal\", \"autoLoadFile\": \"/music/a b.lvsong\"}\r\n");
}

TEST (StartupMarkersTest, InspectorReadsJsonOrBareModeAndDeletesTheMarker)
{
    struct Case { const char* name; const char* text; bool recovery; const char* song; };
    static const Case kCases[] = {
        { "json normal", "{\"mode\":\"normal\"}", false, "" },
        { "json with song", "{\"mode\":\"normal\",\"autoLoadFile\":\"/s/x.song\"}", false, "/s/x.song" },
        { "json recovery", "{\"mode\":\"recovery\"}", true, "" },
        { "bare recovery word", "  recovery\r\n", true, "" },
        { "mode is case-sensitive", "Recovery", false, "" },
        { "garbage still counts as a failed start", "\x01\x02{{", false, "" },
    };

    testing_support::TempFolder temp;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto file = temp / "startup-3.txt";
        ASSERT_TRUE (file.replaceWithText (c.text));
        // Fresh findings for each row, so a recovery flag or a song from an earlier row cannot
        // leak into this one.
        StartupMarkerFindings findings;
        StartupMarkerInspector::inspect (file, findings);
        EXPECT_TRUE (findings.markerFound);
        EXPECT_EQ (findings.recoveryModeFound, c.recovery);
        EXPECT_EQ (findings.songsNotReopened.joinIntoString ("|"), juce::String (c.song));
        EXPECT_FALSE (file.exists());
    }

    StartupMarkerFindings none;
    StartupMarkerInspector::inspect (temp / "absent.txt", none);
    EXPECT_FALSE (none.markerFound);
}

TEST (StartupMarkersTest, CleanRunLeavesNoMarker)
{
    testing_support::TempFolder temp;
    // The test does not create this folder; claim() has to.
    const auto settingsFolder = temp / "settings";
    {
        StartupMarkers markers (settingsFolder);
        markers.claim();
        ASSERT_TRUE (markers.holdsSlot());
        EXPECT_EQ (markers.getMarkerFile().getFileName(), "startup-0.txt");
        EXPECT_EQ (markers.getMarkerFile().loadFileAsString(), "{\"mode\": \"normal\"}\r\n");
        markers.remove();
        EXPECT_FALSE (markers.holdsSlot());
        markers.remove(); // a second call finds no slot
    }
    // Counts files of any kind, so nothing else may be left beside the marker either.
    EXPECT_EQ (settingsFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (StartupMarkersTest, UncreatableFolderLeavesNoSlot)
{
    testing_support::TempFolder temp;
    auto blocker = temp / "file";
    blocker.replaceWithText ("x");
    // The parent is a plain file, so the settings folder cannot be created below it.
    StartupMarkers markers (blocker.getChildFile ("settings"));
    markers.claim();
    EXPECT_FALSE (markers.holdsSlot());
    EXPECT_FALSE (markers.getFindings().markerFound);
}

// Two real processes: the locks are inter-process, so these cannot run in one.
TEST (StartupMarkersTest, RunThatDiedIsNoticedByTheNextStart)
{
    testing_support::TempFolder temp;
    const auto folder = temp / "settings";

    // The probe records the song and then quits without clean-up, leaving a "normal" marker that
    // names the song.
    auto first = runProbe ("die", folder, "/songs/Last Song.lvsong");
    EXPECT_FALSE (static_cast<bool> (first["markerFound"]));
    EXPECT_TRUE (folder.getChildFile ("startup-0.txt").existsAsFile());

    auto second = runProbe ("die", folder);
    EXPECT_TRUE (static_cast<bool> (second["markerFound"]));
    // The marker found was written in "normal" mode, so this is the first failed start. The second
    // run answers by writing "recovery", and as it gets no song, the third run finds none.
    EXPECT_FALSE (static_cast<bool> (second["recoveryFound"]));
    EXPECT_EQ (second["songs"].toString(), "/songs/Last Song.lvsong");
    EXPECT_EQ (second["written"].toString(), "{\"mode\": \"recovery\"}");

    // A start that died even in recovery mode: the next start sees "recovery".
    auto third = runProbe ("exit", folder);
    EXPECT_TRUE (static_cast<bool> (third["recoveryFound"]));
    EXPECT_EQ (third["songs"].toString(), "");

    // The third run exited cleanly and removed its marker, so the chain of failed starts ends
    // here.
    auto fourth = runProbe ("exit", folder);
    EXPECT_FALSE (static_cast<bool> (fourth["markerFound"]));
}

TEST (StartupMarkersTest, RunningInstanceKeepsItsSlotAndIsNotStale)
{
    testing_support::TempFolder temp;
    const auto folder = temp / "settings";

    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { probeProgram().getFullPathName(), "hold", folder.getFullPathName() },
                               juce::ChildProcess::wantStdOut));
    // The holder runs until killed, and a failed ASSERT leaves the test early, so the kill sits in
    // a destructor. Being declared last of the three, it runs before the process object and the
    // temporary folder go away.
    const struct KillOnExit { juce::ChildProcess& p; ~KillOnExit() { p.kill(); } } killOnExit { holder };
    // Its marker appears once it holds slot 0.
    const auto heldMarker = folder.getChildFile ("startup-0.txt");
    // Waits up to 500 * 20 ms = 10 s for the other process to start.
    for (int i = 0; i < 500 && ! heldMarker.existsAsFile(); ++i)
        juce::Thread::sleep (20);
    ASSERT_TRUE (heldMarker.existsAsFile());

    auto second = runProbe ("exit", folder);
    // Slot 0 is locked by a live process, so its marker is not taken for a crash and the next free
    // slot is used.
    EXPECT_EQ (second["slot"].toString(), "startup-1.txt");
    EXPECT_FALSE (static_cast<bool> (second["markerFound"]));
    EXPECT_TRUE (folder.getChildFile ("startup-0.txt").existsAsFile());
}
