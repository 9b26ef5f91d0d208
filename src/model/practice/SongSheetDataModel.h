#pragma once

#include "model/AudioDataModel.h"
#include "model/SongInfoDataModel.h"
#include "model/practice/SongSheetRecords.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <vector>

/** The song as a bar-by-bar sheet: the bars with their time signature and chords, the section
    rows with their collapse flags, the lyric lines and note markers, the song's texts, key and
    average tempo, plus the sheet's view options, zoom level and export options (the "SongSheet"
    settings tree).

    The sheet is derived from the song's trees, never edited itself: every change of a bound tree,
    of the song length or of the song information schedules a rebuild 30 ms later, so a burst of
    edits costs one rebuild. Marker drags hold rebuilds back (beginUpdate / endUpdate); a bar drag
    of the beats model defers them until it ends.

    Start-up only constructs and registers the model; a sheet view calls initialise() and binds the
    current song with setSongState(). The beats ("Bars"), chords, sections, audio and song
    information models are found in the current DataModelStore.

    Message thread only.
*/
class SongSheetDataModel : private juce::ValueTree::Listener,
                           private AudioDataModel::Listener,
                           private SongInfoDataModel::Listener
{
public:
    /** Told about rebuilds and option changes; every callback has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** setSongState cleared the lists of the previous song. */
        virtual void songSheetReset (SongSheetDataModel* model) { juce::ignoreUnused (model); }
        /** A rebuild ran. */
        virtual void songSheetRebuilt (SongSheetDataModel* model) { juce::ignoreUnused (model); }
        /** A child was added to (added true) or removed from one of the bound trees, parent. */
        virtual void songTreeChildrenChanged (SongSheetDataModel* model, juce::ValueTree parent, bool added)
        {
            juce::ignoreUnused (model, parent, added);
        }
        /** The view options were loaded or set; options is the model's own record. */
        virtual void viewOptionsChanged (const SongSheetViewOptions& options) { juce::ignoreUnused (options); }
        /** A section row's collapse flag changed. */
        virtual void sectionCollapseChanged (SongSheetDataModel* model) { juce::ignoreUnused (model); }
        virtual void zoomLevelChanged (SongSheetDataModel* model) { juce::ignoreUnused (model); }
    };

    /** The zoom level's range, percent. */
    static constexpr int kMinZoomLevel = 10;
    static constexpr int kMaxZoomLevel = 200;
    /** How long a change waits for more changes before the sheet is rebuilt. */
    static constexpr int kRebuildDelayMs = 30;

    /** No song, empty lists, default options; listens to nothing. */
    SongSheetDataModel();
    /** Stops the timer and leaves the audio and song information models it listened to. */
    ~SongSheetDataModel() override;

    /** Listens to the audio and song information models, loads the view options, the zoom level
        ("ZoomLevel", limited to 10..200 and written back when that changed it) and the export
        options from the settings. Throws (as the store does) when a model is not registered. */
    void initialise();

    /** Binds a song: its root tree (names), its "Sections", "Beats", "Tonal", lyric, "TimeSigs" and
        notes trees and its length in seconds. Clears the lists, sends songSheetReset, rebuilds at
        once (unless a bar drag defers it) and then follows the six trees. */
    void setSongState (juce::ValueTree songTree, juce::ValueTree sectionsTree, juce::ValueTree beatsTree,
                       juce::ValueTree tonalTree, juce::ValueTree lyricsTree, juce::ValueTree timeSigsTree,
                       juce::ValueTree notesTree, double songLength);

    //==============================================================================
    // The song's texts

    /** "songName"; without it, the open song document's name (empty without one). */
    juce::String getSongName() const;
    /** "artistNameMeta"; when empty, the song information's artist. */
    juce::String getArtistName() const;
    /** "albumNameMeta"; when empty, the song information's album. */
    juce::String getAlbumName() const;

    //==============================================================================
    // What the last rebuild made

    const std::vector<SongSheetBar>& getBars() const noexcept { return bars; }
    const std::vector<SongSheetSection>& getSectionRows() const noexcept { return sectionRows; }
    const std::vector<SongSheetMarker>& getLyricLines() const noexcept { return lyricLines; }
    const std::vector<SongSheetMarker>& getNoteMarkers() const noexcept { return noteMarkers; }
    double getSongLength() const noexcept { return songLength; }
    float getAverageBpm() const noexcept { return averageBpm; }
    const juce::String& getKey() const noexcept { return key; }
    /** Whether the song's chord list held at least one marker at the last rebuild with bars. */
    bool songHasChords() const noexcept { return hasChords; }

    //==============================================================================
    // Bars and sections (bar indices name elements of getBars(), rows of getSectionRows())

    /** The bar that contains the time (a time within 1 ms before a bar's start counts as that bar);
        times are limited to the song length. The last bar when none starts at or after it; -1
        without bars. */
    int getBarIndexAtTime (double seconds) const;
    /** getBarIndexAtTime, or its neighbour after or before it when that bar starts within 50 ms of
        the time. */
    int getNearestBarIndex (double seconds) const;
    /** The beat slashes drawn in a bar of this time signature: the numerator for x/2 and x/4,
        else a table entry (6/8 gives 2, 12/8 gives 4, 5/16 gives 1). */
    static int getBeatSlashCount (int numerator, int denominator);

    /** The row whose bars hold the bar; the last row for the closing bar and beyond; else 0. */
    int getSectionRowForBar (int bar) const;
    int getSectionRowAtTime (double seconds) const;
    /** False only when the bar's row is collapsed; a sheet without rows shows every bar. */
    bool isBarInExpandedSection (int bar) const;
    /** The row's collapse flag; false for an index outside the rows. */
    bool isSectionCollapsed (int row) const;
    /** Sets the row's flag and writes it as "collapsed" into its section marker (no undo), then
        tells the listeners. Nothing happens for an index outside the rows or an unchanged flag. */
    void setSectionCollapsed (int row, bool collapsed);
    /** Expands every row, then sets the sections model's "RestoreCollapsed" to -1. */
    void expandAllSections();
    void collapseAllSections();

    /** The sections model's "RestoreCollapsed" and "AutoExpand". */
    int getRestoreCollapsed() const;
    void setRestoreCollapsed (int row);
    bool getAutoExpand() const;
    void setAutoExpand (bool autoExpand);

    //==============================================================================
    // Options

    const SongSheetViewOptions& getViewOptions() const noexcept { return viewOptions; }
    /** Reads the view options from the settings; a change reaches the listeners, and a change of
        the structural options (see SongSheetViewOptions) also schedules a rebuild. */
    void loadViewOptions();
    /** Takes the options (a structural change schedules a rebuild) and tells the listeners; with
        store, also writes them to the settings. Without store, equal options change nothing. */
    void setViewOptions (const SongSheetViewOptions& options, bool store);
    /** Writes the view options into the "SongSheet" settings tree. */
    void storeViewOptions();

    int getZoomLevel() const noexcept { return zoomLevel; }
    /** Limits the level to 10..200 percent; a new level is written to the settings ("ZoomLevel")
        and reaches the listeners. */
    void setZoomLevel (int percent);

    const SongSheetPdfExportOptions& getPdfExportOptions() const noexcept { return pdfExportOptions; }
    const SongSheetTextExportOptions& getTextExportOptions() const noexcept { return textExportOptions; }

    //==============================================================================
    // Rebuild control

    /** Holds rebuilds back until the matching endUpdate (calls nest). */
    void beginUpdate();
    /** Ends one beginUpdate; the last one schedules the rebuild asked for meanwhile. Without a
        matching beginUpdate nothing happens. */
    void endUpdate();
    /** Rebuilds the sheet from the bound trees now and tells the listeners; while a bar drag of
        the beats model is open it only schedules another attempt. */
    void rebuild();

    /** Whether a rebuild waits on the timer. */
    bool isRebuildScheduled() const { return rebuildTimer.isTimerRunning(); }
    /** Whether a rebuild was asked for while rebuilds were held back. */
    bool isRebuildPending() const noexcept { return rebuildPending; }
    /** Whether a beginUpdate still waits for its endUpdate. */
    bool isUpdateSuspended() const noexcept { return updateSuspendCount > 0; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    /** Runs rebuild() on its tick. */
    struct RebuildTimer : juce::Timer
    {
        explicit RebuildTimer (SongSheetDataModel& m) : model (m) {}
        void timerCallback() override { model.rebuild(); }
        SongSheetDataModel& model;
    };

    void scheduleRebuild();
    void listenToSongTrees (bool listen);
    juce::ValueTree getSectionList() const;

    // The rebuild's steps. modelTimings: the beats model's timings when their exact grid gives the
    // bar times, else null.
    void buildBars (const std::shared_ptr<const BeatTimings>& modelTimings);
    void applyTimeSignatures();
    void placeChordsInBars();
    void buildSectionsAndMarkers();

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    // AudioDataModel::Listener
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double lengthSeconds, bool isStems,
                             int reason) override;

    // SongInfoDataModel::Listener
    void songInfoChanged (SongInfoDataModel* model) override;

    SongSheetViewOptions viewOptions;
    std::vector<SongSheetMarker> lyricLines;
    std::vector<SongSheetMarker> noteMarkers;
    double songLength = 0.0;
    float averageBpm = 120.0f;
    juce::String key;
    std::vector<SongSheetBar> bars;
    std::vector<SongSheetSection> sectionRows;
    RebuildTimer rebuildTimer { *this };
    int updateSuspendCount = 0;
    bool rebuildPending = false;
    juce::ValueTree songTree;
    juce::ValueTree sectionsTree, timeSigsTree, tonalTree, notesTree, lyricsTree, beatsTree;
    juce::ListenerList<Listener> listeners;
    SongSheetPdfExportOptions pdfExportOptions;
    SongSheetTextExportOptions textExportOptions;
    int zoomLevel = 100;
    bool hasChords = false;

    // The models initialise() registered with; null before it ran.
    AudioDataModel* audioModel = nullptr;
    SongInfoDataModel* songInfoModel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongSheetDataModel)
};
