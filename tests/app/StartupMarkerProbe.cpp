// A separate process for the start-up marker tests: claims a slot in the folder given, reports
// what it found as one JSON line on stdout, then exits cleanly, dies, or holds its slot.
#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/StartupMarkers.h"

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    const juce::String mode (argv[1]);
    StartupMarkers markers { juce::File (juce::String (argv[2])) };
    markers.claim();

    auto* report = new juce::DynamicObject();
    report->setProperty ("slot", markers.getMarkerFile().getFileName());
    report->setProperty ("markerFound", markers.getFindings().markerFound);
    report->setProperty ("recoveryFound", markers.getFindings().recoveryModeFound);
    report->setProperty ("songs", markers.getFindings().songsNotReopened.joinIntoString ("|"));
    report->setProperty ("written", markers.getMarkerFile().loadFileAsString().trim());
    std::printf ("%s\n", juce::JSON::toString (juce::var (report), true).toRawUTF8());
    std::fflush (stdout);

    if (mode == "exit")
    {
        markers.remove();
        return 0;
    }
    if (mode == "die")
    {
        if (argc > 3)
            markers.recordSong (juce::File (juce::String (argv[3])));
        std::_Exit (3); // no clean-up: the marker stays, as after a crash
    }
    // "hold": keep the slot until killed.
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}
