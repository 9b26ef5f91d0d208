#pragma once

#include "model/BeatTimingsReplacement.h"
#include "model/SnappingInterface.h"
#include "model/TimeSignatureDataModel.h"
#include "music/BeatSamplePositions.h"
#include "music/BeatTimings.h"
#include "music/ExactBeatGrid.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct BeatAccents;

/** The model of the song's bars, beats and tempo; registered as "Bars", state in the song's
    "Beats" tree.

    Its central value is the current BeatTimings: an immutable bar list (optionally with the exact
    beat grid) that every edit replaces whole. Readers on other threads take a copy of the shared
    pointer from getBeatTimings() and never see it change. Every edit that takes a
    juce::UndoManager* is one named undo step when one is given.

    Message thread only. Construction: `BeatsDataModel (juce::ValueTree ("Beats"))`, then
    setTimeSignatureDataModel(); each opened song calls attachSongState().
*/
class BeatsDataModel : public SnappingInterface,
                       public juce::ValueTree::Listener,
                       public TimeSignatureDataModel::Listener
{
public:
    using Iterator = BeatTimings::Iterator;

    /** Told about changes of the bar list and the tempo and snap properties. Every callback has an
        empty default; they arrive on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A new bar list is current. isPreview: an interim state of an interactive edit (skip
            expensive follow-up work). isRefresh: sent by sendBeatsChanged() only. */
        virtual void beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool isPreview, bool isRefresh)
        {
            juce::ignoreUnused (timings, isPreview, isRefresh);
        }
        virtual void bpmChanged (float bpm) { juce::ignoreUnused (bpm); }
        virtual void snappingChanged (SnappingValue value) { juce::ignoreUnused (value); }
        virtual void avgBpmChanged (float bpm) { juce::ignoreUnused (bpm); }
        virtual void showGridChanged (bool shown) { juce::ignoreUnused (shown); }
    };

    /** A run of selected bar lines for repositionSelectedBars; first == -1 means none. */
    struct BarSelection
    {
        int first = -1;
        int last = -1;
        float oldStartTime = -1.0f;
    };

    /** The nearest snap-grid step of findNearestBeat. */
    struct NearestBeat
    {
        int stepIndex = 0;  ///< index of the grid step inside the bar
        int bar = 0;
        float time = 0.0f;  ///< seconds
    };

    /** All beat times (seconds) and each beat's number in its bar (1 = downbeat). */
    struct BeatTimesAndNumbers
    {
        std::shared_ptr<std::vector<double>> times;
        std::shared_ptr<std::vector<int>> numbers;
    };

    /** Fits an exact grid to analysed beats: (beat times, chord times, section times, meter
        candidates, time signatures, song end) -> grid or empty. Installed by the beat analysis. */
    using ExactGridFitter = std::function<std::shared_ptr<const ExactBeatGrid> (
        std::shared_ptr<const ExactBeatTimes>, const std::vector<double>& chordTimes,
        const std::vector<double>& sectionTimes, const std::vector<int>& meterCandidates,
        const std::vector<TimeSignatureInfo>& timeSignatures, double songEnd)>;


    //==============================================================================
    /** Binds to a "Beats" tree, starts with an empty bar list and appends a "BeatTimings" child. */
    explicit BeatsDataModel (juce::ValueTree beatsTree);
    /** Shares the other model's "Beats" tree and time-signature model. */
    explicit BeatsDataModel (BeatsDataModel& other);
    ~BeatsDataModel() override;

    BeatsDataModel& operator= (const BeatsDataModel&) = delete;

    /** Connects the time-signature model (not owned; null detaches). */
    void setTimeSignatureDataModel (TimeSignatureDataModel* model);
    TimeSignatureDataModel* getTimeSignatureDataModel() const noexcept { return timeSignatures; }

    /** Whether "Re-Analyze beats" puts its result into a bar lane of its own (a plain flag of the
        running program, not stored in the song). */
    bool newTrack = false;

    /** Binds a song: hands the "TimeSigs" tree to the time-signature model, then setBeatsTree(). */
    void attachSongState (juce::ValueTree beatsTree, juce::ValueTree timeSigsTree, juce::UndoManager* songUndoManager);
    /** Binds the model to a song's "Beats" tree and reads its bars (exact grid text first). */
    void setBeatsTree (juce::ValueTree beatsTree, juce::UndoManager* songUndoManager);

    /** The song length in seconds ("audioLength"). */
    void setAudioLength (double seconds);
    double getAudioLength() const { return audioLength.get(); }
    /** The rate used for new sample positions. */
    void setSampleRate (float rate);
    float getSampleRate() const noexcept { return sampleRate; }

    /** Flushes the pending "BeatTimings" tree and "ExactBeatGrid" text; returns the "Beats" tree. */
    juce::ValueTree getState();
    /** The "BeatTimings" child, rewritten first when stale. */
    juce::ValueTree getBeatTimingsTree();
    /** The current bar list (never null). */
    std::shared_ptr<const BeatTimings> getBeatTimings() const { return timings; }
    /** Sample positions (44,100 Hz) of the exact grid's beats; null without a grid. */
    std::shared_ptr<const BeatSamplePositions> getBeatSamplePositions() const { return samplePositions; }
    /** All beat times, cached until the next change. */
    std::shared_ptr<std::vector<double>> getBeatTimes();
    /** Beat times and numbers, new vectors each call. */
    BeatTimesAndNumbers getBeatTimesAndNumbers();
    /** "Bpm". */
    float getBpm() const { return bpm.get(); }
    /** Index range of the current bar list (0 .. last entry). */
    juce::Range<int> getBarRange() const noexcept { return barRange; }
    /** Tempo limits of every BPM edit. */
    float getMinBpm() const noexcept { return minBpm; }
    float getMaxBpm() const noexcept { return maxBpm; }

    /** Builds a bar list from a "BeatTimings" tree (lead-in, extension to the song end,
        renumbering) and sets it. The given tree is not changed. */
    void setBeatTimingsFromTree (juce::ValueTree beatTimingsTree, bool tsFromGrid, juce::UndoManager* undoManager, bool notify);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // SnappingInterface
    SnappingValue getSnapping() const override;
    SnappingValue resolveSnapping (SnappingValue requested) const override;
    float snapTime (double time, SnappingValue requested, double toleranceSeconds) const override;
    void setSnapping (SnappingValue value, juce::UndoManager* undoManager) override;
    int getSnapDivisionsPerBar (int beatsPerBar, SnappingValue fallback) const override;
    float getGridIntervalAt (double time, SnappingValue requested) const override;
    double snapToNearBarLine (double time, double toleranceSeconds) const override;
    bool isGridShown() const override;
    void setGridShown (bool shown) override;
    float getAverageBpm() const override;

    //==============================================================================
    // Bar, beat and tempo queries. Iterators point into the current bar list and stay valid only
    // until the next change; hold getBeatTimings() while using them.

    /** Bar index, 1-based beat and tempo at a time (bpm 0 at or after the last bar line). */
    void getBarBeatAtTime (double time, int& bar, int& beat, float& bpmAtTime) const;
    /** As getBarBeatAtTime, for a readout: a time inside a beat that began before the song's start
        (the lead-in bar the grid extends before 0 s) reads as the first beat that begins in the
        song, so a song's start shows bar 1 beat 1 rather than the lead-in's last beat. A pickup
        whose beats begin in the song still reads as its own bar and beats. */
    void getBarBeatShownAtTime (double time, int& bar, int& beat, float& bpmAtTime) const;
    float getBpmAtTime (float time) const;
    TimeSignatureInfo getTimeSignatureAtTime (double time) const;
    int getBeatsPerBarAtTime (double time) const;
    /** The nearest bar line (ties go to the later); end() for an empty list. */
    Iterator findNearestBar (double time) const;
    /** The nearest grid step of `stepBeats` beats. */
    NearestBeat findNearestBeat (double time, double stepBeats) const;
    /** Beat length (seconds) of the bar an entry belongs to; 0 without a next bar line. */
    float getBeatLengthInBar (Iterator entry) const;
    float getAverageBeatLengthOfBar (int bar) const;
    /** Beat length at a time. */
    double getBeatLengthAt (double time) const;
    double getPreviousBarStart (double time) const;
    double getNextBarStart (double time) const;
    double getPreviousBeatTime (double time) const;
    double getNextBeatTime (double time) const;
    /** True when [start, end] spans a change of time signature. */
    bool rangeCrossesTimeSignature (juce::Range<double> range) const;
    /** Turns a float bar time read from the entries back into the grid's exact time (t unchanged
        when there is no grid or t is not a boundary). */
    double toExactBarTime (double time, const ExactBeatGrid* grid = nullptr) const;
    /** Snaps every marker's "startTime" (markers at 0 stay); a marker landing on the previous
        one goes minGap after it. */
    void snapMarkersToGrid (juce::ValueTree markers, SnappingValue value, double minGap, juce::UndoManager* undoManager);
    void snapSelectedMarkersToGrid (const std::vector<juce::ValueTree>& markers, SnappingValue value, double minGap,
                                    juce::UndoManager* undoManager);
    /** Number of grid steps of a snap value in the bar at a time, rounded up (0 without a step). */
    int getSnapCellCount (double time, SnappingValue value) const;
    /** The exact-grid branch of snapTime. */
    double snapTimeToGrid (double time, SnappingValue value, double toleranceSeconds) const;

    /** Bar index plus the fraction of the bar elapsed at x; first is false when unknown. */
    std::pair<bool, double> timeToBarPosition (double time) const;
    /** Where a stretch as many bars long as `source` ends when it starts at target's start,
        clamped into `target`. */
    float fitRangeByBars (juce::Range<float> source, juce::Range<float> target) const;

    //==============================================================================
    // Bar line edits

    /** Adds a bar line; returns the new bar's number, the existing bar on an exact-grid boundary,
        or -1 when refused. */
    int insertBar (float time, juce::UndoManager* undoManager, bool notify);
    void removeBar (int barIndex, juce::UndoManager* undoManager, bool notify);
    /** Moves the selected run of bar lines so that the first starts at `newStart`. May update the
        selection (it grows when the run reached the last bar line). */
    void repositionSelectedBars (BarSelection& selection, double newStart, bool preview,
                                 juce::UndoManager* undoManager, bool notify);
    /** Bar drag (exact grid only): begin, drag (previews), commit as one undo step or cancel. */
    void beginBarDrag();
    void dragBar (int barIndex, double time);
    bool moveTimeSignatureDuringBarDrag (juce::ValueTree marker, double time, bool removeAddedBar);
    void commitBarDrag (juce::UndoManager* undoManager);
    void cancelBarDrag();
    bool isBarDragOpen() const noexcept { return dragTimings != nullptr; }
    float getDragPreviewBpm() const noexcept { return dragPreviewBpm; }
    void showDragPreview (std::shared_ptr<const BeatTimings> previewTimings, const TimeSignatureSnapshot& snapshot);
    /** Moves the bar assignment by whole beats ("Shift Beats Left" -1 / "Shift Beats Right" +1). */
    void shiftBeats (int beats, juce::UndoManager* undoManager);
    bool canShiftBeats (int beats) const;
    /** Installs a grid ("Change beat timings"); false when it gives no bar list. */
    bool setExactGrid (std::shared_ptr<const ExactBeatGrid> grid, juce::UndoManager* undoManager);
    /** Fits a grid to the song and installs it ("Change bar timings"). */
    void applyExactGrid (std::shared_ptr<const ExactBeatGrid> grid, juce::UndoManager* undoManager, bool notify);
    /** Rebuilds the exact grid from bar-line times with the time signatures' meters. */
    void setBarTimes (const std::vector<double>& barTimes, juce::UndoManager* undoManager, bool notify,
                      double rangeStart, double rangeEnd, float bpmInRange);
    /** Moves one bar line (kept 0.1 s inside its neighbours); bar 0 shifts the whole list. */
    void setBarTime (int barIndex, double time, juce::UndoManager* undoManager);
    /** A grid over the current analysed beats with these bar starts and meters. */
    bool setBarStarts (std::vector<uint32_t> barStartBeats, std::vector<BarMeter> meters, juce::UndoManager* undoManager);

    //==============================================================================
    // Time signatures inside the grid
    void timeSignaturesChanged (juce::ValueTree& timeSigsTree, void* source) override;
    /** Makes sure a bar line lies at range.getStart(). */
    void ensureBarLineAt (juce::Range<double> range, juce::UndoManager* undoManager, bool notify);
    bool moveTimeSignature (juce::ValueTree marker, double newTime, bool removeAddedBar, juce::UndoManager* undoManager);
    bool deleteTimeSignature (juce::ValueTree marker, juce::UndoManager* undoManager);
    bool moveOrDeleteTimeSignature (juce::ValueTree marker, double newTime, bool isDelete, bool removeAddedBar,
                                    juce::UndoManager* undoManager, bool inDrag);

    //==============================================================================
    // Installing bar lists

    /** Installs timings in full mode, or through a "Change beat timings" undo step. */
    void setBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid,
                         juce::UndoManager* undoManager, bool notify);
    /** Normalises a copy (lead-in, song end, numbering, sample positions) and sets it. */
    void applyBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid,
                           juce::UndoManager* undoManager, bool notify);
    /** Restores a time-signature snapshot and installs timings with it (used by undo). */
    void applyBeatTimingsAndTimeSignatures (std::shared_ptr<const BeatTimings> newTimings,
                                            const TimeSignatureSnapshot& snapshot, bool notify);
    /** The one installation routine. */
    void installBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid, bool full, bool notify,
                             bool isPreview, juce::ValueTree timeSigsTree, juce::UndoManager* tsUndoManager,
                             bool snapTsToBars);
    /** Makes timings current without tree, tempo or listener work. */
    void setCurrentBeatTimings (std::shared_ptr<const BeatTimings> newTimings);
    /** Appends bars of the last bar's length until one lies past the song end, or trims to one past
        it; true when bars were appended. Refuses bar lengths below 10 ms. */
    bool extendBarsToSongEnd (BeatTimings& timings) const;
    float computeAverageBpm (const BeatTimings& timings);
    /** Every listener gets beatTimingsChanged (current, false, true). */
    void sendBeatsChanged();

    //==============================================================================
    // Tempo and range re-laying
    void setBpm (float newBpm, juce::UndoManager* undoManager, bool ask);
    void setBpmForBarRange (float newBpm, juce::UndoManager* undoManager, int firstBar, int lastBar, bool ask);
    void setBpmInRange (juce::Range<double> range, float newBpm, bool keepEnd, juce::UndoManager* undoManager, bool notify);
    void setBarCountInRange (juce::Range<double> range, int barCount, juce::UndoManager* undoManager, bool notify);
    void setBeatsPerBarInRange (juce::Range<double> range, int oldBeatsPerBar, int newBeatsPerBar,
                                juce::UndoManager* undoManager, bool notify);
    void replaceBeatsInRange (juce::Range<double> range, const std::vector<float>& barTimes, bool keepEnd,
                              juce::UndoManager* undoManager, bool notify);
    void replaceBarTimesInRange (juce::Range<double> range, const std::vector<double>& barTimes,
                                 juce::UndoManager* undoManager, bool notify, bool useRange, double bpmInRange);
    void halveBpm (juce::UndoManager* undoManager);
    void doubleBpm (juce::UndoManager* undoManager);
    /** Fits a grid to analysed beats (through CoreServices::exactGridFitter) and sets it; false when none.
        accents (optional): the analysed beats' accents, for bars that follow the song beat by beat. */
    bool applyDetectedBars (std::shared_ptr<const ExactBeatTimes> beatTimes, const std::vector<int>& meterCandidates,
                            const std::vector<double>& chordTimes, const std::vector<double>& sectionTimes,
                            juce::UndoManager* undoManager, const BeatAccents* accents = nullptr);
    /** 240 / (median beat interval x denominator at the first beat); 0 for fewer than two times. */
    float computeBpmFromBeatTimes (const std::vector<double>& beatTimes) const;


    //==============================================================================
    // Utilities on bar lists and trees
    static std::vector<BarBeatEntry> readBeatTimingsTree (const juce::ValueTree& beatTimingsTree);
    void writeBeatTimingsTree();
    /** Inserts a lead-in "BarBeat" (bar 0) before a first bar whose number is not 0 and time above 0. */
    static void addLeadInBarsToTree (juce::ValueTree& beatTimingsTree, bool repeat = false);
    /** Drops non-rising trailing children, then appends bars up to the song end. */
    void extendTreeBarsToSongEnd (juce::ValueTree& beatTimingsTree) const;
    static void updateSamplePositions (BeatTimings& timings, float rate);
    /** Writes "Bpm" without undo. */
    void setBpmValue (float newBpm);
    static void addLeadInBars (BeatTimings& timings);
    static void writeEntriesToTree (const std::vector<BarBeatEntry>& entries, juce::ValueTree& beatTimingsTree);
    static void removeNonRisingTrailingBars (juce::ValueTree& beatTimingsTree);
    static void renumberBars (BeatTimings& timings, size_t fromIndex = 0);
    static void renumberTreeBars (juce::ValueTree& beatTimingsTree, juce::UndoManager* undoManager);

    /** The shortest bar the model ever lays out by repetition, seconds. */
    static constexpr double kMinBarLengthSeconds = 0.01;
    /** The most bars an extension to the song end may append. */
    static constexpr int kMaxExtensionBars = 100000;

    //==============================================================================
    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    /** The re-entrancy guard the undo actions set while they replay time-signature changes. */
    bool isUpdating() const noexcept { return updating; }
    void setUpdating (bool isNowUpdating) noexcept { updating = isNowUpdating; }

private:
    juce::ValueTree state;
    juce::ValueTree beatTimingsTree;
    juce::CachedValue<float> bpm;
    juce::CachedValue<float> avgBpm;
    juce::CachedValue<double> audioLength;
    juce::CachedValue<SnappingValue> snapping;
    juce::CachedValue<bool> showGrid;
    float minBpm = 30.0f;
    float maxBpm = 250.0f;
    TimeSignatureDataModel* timeSignatures = nullptr;
    juce::Range<int> barRange;
    float sampleRate = 0.0f;
    std::shared_ptr<const BeatTimings> timings;
    std::shared_ptr<std::vector<double>> beatTimesCache;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<const BeatSamplePositions> samplePositions;
    double medianBeatLengthCache = 0.0;
    std::vector<TimeSignatureInfo> gridTimeSignatures;
    bool updating = false;
    bool suppressTimeSignatureRebuild = false;
    std::shared_ptr<const BeatTimings> dragTimings;
    float dragPreviewBpm = 0.0f;
    bool dragPreviewShown = false;
    TimeSignatureSnapshot dragTimeSignatures;
    bool treeDirty = false;
    bool gridTextDirty = false;

    juce::UndoManager* songUndoManager = nullptr;

    void bindCachedValues (bool showGridDefault);
    std::vector<TimeSignatureInfo> getSignatures() const;
    TimeSignatureInfo signatureInForceAt (double time) const;
    Iterator nextBarLine (Iterator entry) const;
    Iterator previousBarStart (Iterator entry) const;
    void performReplaceAction (const juce::String& name, juce::UndoManager* undoManager,
                               BeatTimingsReplacement replacement);
    int lastSignatureBarNumber() const;

    // The steps of moveOrDeleteTimeSignature.
    /** Index of the marker among the live markers, or among the drag's copies; -1 when absent. */
    int indexOfTimeSignature (const juce::ValueTree& marker, bool inDrag) const;
    /** The markers as the move or delete edits them: the drag's (with a fresh copy) or the live ones. */
    TimeSignatureSnapshot timeSignaturesToEdit (bool inDrag) const;
    /** The grid's bar-line times, without the one at oldBar when removeAddedBar (never the ends). */
    static std::vector<double> barLinesKeptAfterRemoval (const ExactBeatGrid& grid, size_t oldBar, bool removeAddedBar);
    /** Puts `moved` back into edited.copy on the bar line nearest `time`, or on a new bar line
        added to `barTimes` when none lies within 0.1 s; false when another marker holds that line. */
    bool placeMovedTimeSignature (TimeSignatureSnapshot& edited, juce::ValueTree moved, const juce::ValueTree& movedLive,
                                  double time, std::vector<double>& barTimes, const ExactBeatGrid& grid) const;
    /** The grid over `barTimes` with the markers' meters (fitted to the song outside a drag);
        writes each marker's bar number and exact start. Null when it cannot be built. */
    std::shared_ptr<const ExactBeatGrid> gridForTimeSignatures (const ExactBeatGrid& grid, const std::vector<double>& barTimes,
                                                               juce::ValueTree markers, bool inDrag) const;
    /** Shows the result as the drag preview, or installs it (one undo step with an undo manager). */
    bool installMovedTimeSignatures (std::shared_ptr<const ExactBeatGrid> newGrid, const TimeSignatureSnapshot& edited,
                                     bool isDelete, juce::UndoManager* undoManager, bool inDrag);
    void rebuildAfterTreeEdit();

    JUCE_LEAK_DETECTOR (BeatsDataModel)
};
