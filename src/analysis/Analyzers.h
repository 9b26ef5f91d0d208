#pragma once

#include "analysis/jobs/SectionDetectJob.h"
#include "analysis/jobs/SectionLsdJob.h"
#include "music/BeatTimings.h"
#include "music/TimeSignatureInfo.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ExtraLane;
class SongDocument;

/** The analysis commands' process-wide state: whether analysis commands are enabled at all (off
    while a song's automatic analysis runs) and one running mark per kind of single analysis.
    Controls that start analyses grey themselves out from it.

    Every change asks for an asynchronous refresh of the application's command states
    (MainView::refreshCommandStatus), so menus and buttons follow at once. Message thread only: the flags are plain bools.
*/
class Analyzers
{
public:
    /** Kinds of single analysis, as isAnalysisRunning takes them. */
    enum AnalysisKind
    {
        beatsKind = 0,
        sectionsKind = 1,
        chordsKind = 2,
        keyKind = 3
    };

    /** False while the song's automatic analysis sequence runs; analysis and beat-edit commands
        are inactive then. */
    static inline bool commandsEnabled = true;
    /** A beats re-analysis is in progress. */
    static inline bool beatsRunning = false;
    /** A sections re-analysis is in progress. */
    static inline bool sectionsRunning = false;
    /** A chords re-analysis is in progress. */
    static inline bool chordsRunning = false;
    /** A key re-analysis is in progress. */
    static inline bool keyRunning = false;

    /** Stores commandsEnabled and asks for a refresh of command states, also when the value is
        unchanged. */
    static void setCommandsEnabled (bool enabled);

    /** The running mark of a kind (see AnalysisKind); false for any other kind. */
    static bool isAnalysisRunning (int kind);

    /** Sets or clears the running mark of a kind, then asks for a refresh of command states.
        Other kinds are ignored. */
    static void setAnalysisRunning (int kind, bool running);

    //==============================================================================================
    // Single analyses on demand

    /** The method of "Re-Analyze Sections": 0 the section hierarchy of cleaned segments, 1 of the
        raw segments, 2 or more the novelty segmentation (one flat list of named sections). */
    static inline int sectionMethod = 0;

    /** The beat method "Re-Analyze beats" hands to the bar detection job (its meter hint). */
    static inline int beatMethod = 0;

    /** The chord method "Re-Analyze Chords" hands to the chord job: 0 the chord models, 1 the
        models led by the bass-note models (slash chords), 2 the chord templates. */
    static inline int chordMethod = 0;

    /** The key method chosen in the analyzers panel ("Re-Analyze Key"). The key is estimated from
        the chords by one method so far (0); the choice is kept so the panel shows it again. */
    static inline int keyMethod = 0;

    /** Re-runs the section analysis of the current song with sectionMethod, on the job pool.
        Nothing while one runs or when no song is open; sets sectionsRunning until the result
        has been handled. With the sections model's newTrack flag the result goes into a new extra
        lane (AnalysisLanes::addExtraLane; the hierarchical method puts its default main level
        there) and the song's sections stay; otherwise a completed result replaces the song's
        sections. Either way with withUndo as the one undo step "Analyze Sections". A failed or
        stopped run, or one whose song was closed, changes nothing and removes its lane. Needs
        "Audio", "Bars", "TimeSignatures", "Chords" and "Sections" in the DataModelStore. Message
        thread. */
    static void computeSections (bool withUndo);

    /** Result of the hierarchical method, for the song that was open when it started (hadSong
        false: none was, and the result is for the models in use as long as none is); lane: the
        extra lane made for it, or null. */
    static void onSectionHierarchyAnalyzed (juce::WeakReference<SongDocument> song, bool hadSong, bool withUndo,
                                            std::shared_ptr<ExtraLane> lane, juce::ValueTree& hierarchy,
                                            SectionLsdDetectTask::CallbackStatus status);
    /** Result of the novelty method: markers snapped to bar lines and coloured by the section
        label scheme before they replace the main sections (or fill the lane). */
    static void onSectionsAnalyzed (juce::WeakReference<SongDocument> song, bool hadSong, bool withUndo,
                                    std::shared_ptr<ExtraLane> lane, juce::ValueTree& timings,
                                    SectionDetectTask::CallbackStatus status);

    /** Re-runs the beat detection of the current song (the "Re-Analyze beats" command) with
        beatMethod, on the job pool; sets the beats running mark until the result is in. With
        newLane the bars go into a new extra bar lane (AnalysisLanes::addExtraLane; without one, into
        the song) under the meter of the song's first time signature and the song keeps its bars.
        Otherwise, when the song that was current at the start still is and the job found at least
        two beats, bars are fitted to them and replace the song's grid: one undo step "Analyze
        Beats" with withUndo, else without undo. An aborted or failed run changes nothing and
        removes the lane made for it. Message thread. */
    static void computeBeats (int beatMethod, bool newLane, bool withUndo);

    /** Re-runs chord recognition on the current song with its beats and stored tuning (the
        "Re-Analyze Chords" command). Sets the chords running mark until the result is in.
        chordMethod and chordModel (the "ChordModel" setting) go to the job. With newLane the
        result goes into a new extra lane (AnalysisLanes::addExtraLane; without one, into the song)
        and the song keeps its chords. On success, when the song that was current at the start
        still is, its key follows the new chords, and without a lane its chords are replaced, then
        simplified ("SimplifyChords" below 3) and tidied ("AutoTidyChords"): all one undo step
        "Analyze Chords" with withUndo, else without undo. An aborted or failed recognition
        changes nothing and removes the lane made for it. */
    static void computeChords (int chordMethod, bool newLane, std::string chordModel, bool withUndo);

    /** Names the key of chord markers and stores it as the song's recorded key, with the pitch
        transposition reset, as the undo step "Analyze Key" of the current song. Chords that name
        no key leave the key as it was. */
    static void computeKey (const juce::ValueTree& chordMarkers);

    /** The "Re-Analyze Key" command: computeKey on the song's chords when there are at least two;
        nothing while a key analysis runs. */
    static void reAnalyzeKey();

    /** The "Re-run all algorithms" command: the current song runs its whole analysis sequence
        again (SongDocument::runAllAlgorithms), withUndo as the one undo step "Run All Algorithms",
        else without undo. Nothing while a sections analysis runs, while the program shuts down or
        without a current song. */
    static void reRunAllAlgorithms (bool withUndo);

    /** The "Toggle Stem activation" command: stem playback of the song on or off
        (StemsDataModel::toggleStemsEnabled). Nothing without the stems model. */
    static void toggleStems();

    //==============================================================================================
    // Reference annotations

    /** Whether a label file holds sections rather than chords: its extension contains "sec", or
        one of the folders above it (up to, not including, the root) is named with "section",
        "seglab" or "segment" in any letter case. */
    static bool isSectionLabFile (const juce::File& file);

    /** Appends one "Marker" per line of a label file ("start end label", times read as 32-bit
        floats, the label the rest of the line without outer white space). A field that a line
        does not reach keeps the value of the line before, so a blank line repeats it. With
        mergeRuns (chords) consecutive lines of one label become one marker and empty labels
        none. An empty or unreadable file appends nothing. Always true. */
    static bool readLabFile (const juce::File& file, bool mergeRuns, juce::ValueTree& markers);

    /** Shows a chord or section label file (isSectionLabFile) in a new extra lane of its own,
        its markers light beige, the list's "LabFilename" the file's path, recorded on the
        current song's undo manager. A missing or empty file gives an empty lane. Returns the
        lane, or null (logged) when the program shows no extra lanes. Message thread. */
    static std::shared_ptr<ExtraLane> loadReferenceLabFile (const juce::File& file);

    /** The beat times of a beat file (one "time [beat number]" a line, times read as 32-bit
        floats) and their beat numbers, or null numbers when the first line has none. A line
        without a number takes the one before it; a negative time is no beat. Beats listed out of
        order are taken in time order with their numbers (logged). An empty or unreadable file,
        or one that is not a regular file, gives no times. */
    static std::pair<std::shared_ptr<std::vector<double>>, std::shared_ptr<std::vector<int>>>
        readBeatsFile (const juce::File& file);

    /** The time signatures that beat numbers imply: one where a bar's length (its last beat
        number) differs from the one before, starting at the bar's first downbeat, or at 0 for a
        pick-up; the last bar adds none. */
    static std::vector<TimeSignatureInfo> timeSignaturesFromBeatNumbers (const std::vector<double>& times,
                                                                         const std::vector<int>& numbers);

    /** Bar entries for beat times under time signatures (at least one), counting beats from
        firstBeatNumber; with barsOnly only the downbeats. Bar numbers need not be consecutive
        (the beats model renumbers them). */
    static std::vector<BarBeatEntry> buildBarTimings (const std::vector<double>& times,
                                                      const std::vector<TimeSignatureInfo>& timeSignatures,
                                                      int firstBeatNumber, bool barsOnly);

    /** Shows a beat file's bars in a new extra bar lane ("bars"): meters from its beat numbers,
        or the song's own without numbers; the song's bars stay. A file without beat times adds
        nothing. Returns the lane, or null (logged). Message thread. */
    static std::shared_ptr<ExtraLane> loadReferenceBeatsFile (const juce::File& file);

    /** Fits a loaded marker list to a song of `length` seconds (0: the current song's
        "audioLength"): markers from the first that starts at or after the end are removed, an
        end past it is cut to it, and labels lose their colon ("G:maj" -> "G", "A:min" ->
        "Amin"). Returns the markers left. Message thread (the list is a model tree). */
    static int trimMarkersToLength (juce::ValueTree& markers, double length);

    Analyzers() = delete;

private:
    /** A new extra lane of a kind through AnalysisLanes::addExtraLane, named baseName and a
        number; null when the program offers none, which the log tells under commandName (the
        result then replaces the song's own markers). */
    static std::shared_ptr<ExtraLane> makeExtraLane (int kind, const juce::String& baseName, const juce::String& commandName);
    static void refreshCommandStates();
    static bool* runningFlag (int kind);
};

/** The annotation file of a song inside `folder` or any folder below it: the first regular file
    whose name without extension matches the song file's title (both cleaned up as
    cleanUpSongTitleForLabelMatch does, letter case ignored; a title is cut at "(rema") and
    whose extension (with its dot) occurs in `extensions`, or that has no extension. Empty when
    none matches or the folder cannot be walked; entries that cannot be read are skipped with a
    console line. Any thread. */
std::string findLabFileFor (const std::string& songFile, const std::string& folder, const std::string& extensions);
