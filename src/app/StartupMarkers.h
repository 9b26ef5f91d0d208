#pragma once

#include <juce_core/juce_core.h>

/** One line of JSON: {"mode": mode[, "autoLoadFile": full path]} followed by "\r\n". */
juce::String makeStartupMarkerText (const juce::String& mode, const juce::File& song);

/** What the inspections of stale start-up markers found. */
struct StartupMarkerFindings
{
    bool markerFound = false;       ///< some run died during its start-up
    bool recoveryModeFound = false; ///< ... and that run had already skipped the last song
    juce::StringArray songsNotReopened;
};

/** Reads and deletes one stale marker; does nothing when the file does not exist. A text that is
    not a JSON object is read as a bare mode word with no song. */
struct StartupMarkerInspector
{
    static void inspect (const juce::File& markerFile, StartupMarkerFindings& findings);
};

/** The eight start-up marker slots in the settings folder and this process's claim on one.

    Each slot "startup-N.txt" is owned by whichever process holds the named inter-process lock
    for that slot (named after the slot and the settings folder). A marker nobody holds the lock for was left by a run that died
    during start-up. Message thread only.
*/
class StartupMarkers
{
public:
    static constexpr int kNumSlots = 8;

    explicit StartupMarkers (juce::File settingsFolder);
    ~StartupMarkers();

    /** Inspects stale markers, claims the first free slot and writes this run's marker
        ("recovery" when a stale marker was found, else "normal"). Problems are logged, never thrown. */
    void claim();

    /** Rewrites this run's marker with mode "normal" and the song being reopened. */
    bool recordSong (const juce::File& song);

    /** Deletes this run's marker and releases its slot; keeps the slot when the file won't go. */
    void remove();

    bool holdsSlot() const { return lock != nullptr; }
    const juce::File& getMarkerFile() const { return markerFile; }
    const StartupMarkerFindings& getFindings() const { return findings; }

    /** The inter-process lock name of a marker file. */
    static juce::String lockNameFor (const juce::File& markerFile);

private:
    bool writeMarker (const juce::String& mode, const juce::File& song);
    void releaseSlot();

    juce::File folder;
    juce::File markerFile;
    std::unique_ptr<juce::InterProcessLock> lock;
    StartupMarkerFindings findings;

    JUCE_DECLARE_NON_COPYABLE (StartupMarkers)
};
