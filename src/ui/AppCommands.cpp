/*
 * Holds two fixed command tables and copies their rows into juce::ApplicationCommandInfo. Each
 * table is built on first use, kept until the program ends and searched row by row: fillFixedInfo
 * reaches the main component's table through find, while fillApplicationInfo scans the
 * application's own. The rows carry name, description, category, flags and default keys but no
 * current state, so a caller has to add ticks or disabling after the fill. The two builders take
 * description and category in opposite order, which the compiler cannot notice.
 */
#include "ui/AppCommands.h"

#include "ui/CommandIDs.h"

namespace AppCommands
{
namespace
{
using KP = juce::KeyPress;
// JUCE maps this to the Command key on macOS and to Ctrl elsewhere, so the rows using it follow
// the platform.
constexpr int ctrl = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
// Keeps a command out of JUCE's key mapping editor; it does not disable the command.
constexpr int hidden = juce::ApplicationCommandInfo::hiddenFromKeyEditor;

// The text character 0 matches any character, so only key code and modifiers decide. KeyPress
// compares letter codes without regard to case, so 'K' and 'k' are the same key here, and Shift
// has to be given in mods.
KP key (int code, int mods = 0) { return KP (code, juce::ModifierKeys (mods), 0); }

// Builds the main component's rows, one add call for each command apart from the song sheet zoom
// loop. When giving a row a default key, check both tables: a press listed twice would belong to
// two commands.
std::vector<Entry> buildTable()
{
    using namespace CommandIDs;
    std::vector<Entry> t;
    // Equals the count asserted at the end, so the rows are added without reallocation; change
    // both numbers together.
    t.reserve (160);

    // Takes the category before the description. Keys and flags may be left out, which gives no
    // default key and no flag.
    auto add = [&t] (juce::CommandID id, const char* name, const char* category, const char* description,
                     juce::Array<KP> keys = {}, int flags = 0)
    {
        // Entry stores the description before the category, so the two change places here. The key
        // list is moved because the lambda holds its own copy.
        t.push_back ({ id, name, description, category, flags, std::move (keys) });
    };

    // JUCE's key editor groups commands by this text. The application table writes "View" and
    // "Tools" out as literals, and a different spelling in one place would split the group in two.
    const char* T = "Transport";
    const char* L = "Looping";
    const char* V = "View";
    const char* E = "Editing";
    const char* X = "Tools";
    const char* P = "Playlist";

    // A row can list several presses, and each one triggers the command: here the space bar and a
    // keyboard's play key.
    add (playResume, "Play/Resume Audio", T, "Toggle Playing state between playing and paused", { key (KP::spaceKey), key (KP::playKey) });
    add (startPlaying, "Start Playing", T, "Start playing from the playhead");
    add (pausePlaying, "Pause playing", T, "Pause playing", { key (KP::stopKey) });
    add (playFromLast, "Play from Last", T, "Play starting from the last start position", { key (',') });
    add (setLastPlayFrom, "Set last play from", T, "Set the last play from marker", { key ('.') });
    add (gotoStart, "Goto the beginning of track or loop", T, "Goto the beginning of the track or of the loop", { key (KP::homeKey) });
    add (gotoEnd, "Goto the end of track", T, "Goto the end of the track", { key (KP::endKey) });
    // The plain letters work in pairs, the left one going back and the right one forward: q and e
    // for sections, z and c for bars, a and d for notes or sub-sections, v and b for a small
    // nudge. The loop rows reuse the same letters with modifiers, so a change here should be
    // carried over there.
    add (gotoPreviousSection, "Goto previous Section", T, "Goto the start of the previous section", { key ('q') });
    add (gotoNextSection, "Goto next Section", T, "Goto the start of the next section", { key ('e') });
    add (gotoPreviousBar, "Goto previous bar", T, "Goto the start of the previous bar", { key ('z'), key (KP::rewindKey) });
    add (gotoNextBar, "Goto next bar", T, "Goto the start of the next bar", { key ('c'), key (KP::fastForwardKey) });
    // The moves by note alone and by sub-section alone have no default key; a and d belong to the
    // combined commands below.
    add (gotoPreviousNote, "Goto previous Note", T, "Goto the previous Note marker");
    add (gotoNextNote, "Goto next Note", T, "Goto the next Note marker");
    add (gotoPreviousSubSection, "Goto previous Sub-section", T, "Goto the start of the previous sub-section");
    add (gotoNextSubSection, "Goto next Sub-section", T, "Goto the start of the next sub-section");
    add (gotoPreviousNoteOrSubSection, "Goto previous Note/Sub-section", T, "Goto the previous Note or sub-section marker", { key ('a') });
    add (gotoNextNoteOrSubSection, "Goto next Note/Sub-section", T, "Goto the next Note or sub-section marker", { key ('d') });
    add (gotoPreviousBeat, "Goto previous beat", T, "Goto the previous beat");
    add (gotoNextBeat, "Goto next beat", T, "Goto the next beat");
    add (nudgePlayheadBackward, "Nudge playhead backward", T, "Move the playhead a bit backward", { key ('v') });
    add (nudgePlayheadForward, "Nudge playhead forward", T, "Move the playhead a bit forward", { key ('b') });

    // Ctrl+Shift shrinks the loop. With q and e the letter gives the direction of the move, so e
    // takes the start forward. With a, d, c, v and b it gives the edge instead: a and v move the
    // start forward, d, c and b move the end back.
    add (reduceLoopStartNextSection, "Reduce loop start to next section", L, "Move loop start to the next section", { key ('e', ctrl | shift) });
    add (reduceLoopEndPrevSection, "Reduce loop end to previous section", L, "Move loop end to the previous section", { key ('q', ctrl | shift) });
    add (reduceLoopStartNextNoteOrSub, "Reduce loop start to next Note/Sub-section", L, "Move loop start to the next Note or sub-section", { key ('a', ctrl | shift) });
    add (reduceLoopEndPrevNoteOrSub, "Reduce loop end to previous Note/Sub-section", L, "Move loop end to the previous Note or sub-section", { key ('d', ctrl | shift) });
    add (reduceLoopEndPrevSub, "Reduce loop end to previous sub-section", L, "Move loop end to the previous sub-section");
    add (reduceLoopStartNextSub, "Reduce loop start to next sub-section", L, "Move loop start to the next sub-section");
    add (reduceLoopStartNextNote, "Reduce loop start to next Note", L, "Move loop start to the next Note");
    add (reduceLoopEndPrevNote, "Reduce loop end to previous Note", L, "Move loop end to the previous Note");
    add (reduceLoopEndPrevBar, "Reduce loop end to prev bar", L, "Move loop end to the previous bar", { key ('c', ctrl | shift) });
    // Has no default key. Ctrl+Shift+Z, which would pair with the Shift+Z that expands the start
    // by a bar, is the press for redo.
    add (reduceLoopStartNextBar, "Reduce loop start to next bar", L, "Move loop start to the next bar");
    add (reduceLoopEndBit, "Reduce loop end a bit backward", L, "Move loop end a bit backward", { key ('b', ctrl | shift) });
    add (reduceLoopStartBit, "Reduce loop start a bit forward", L, "Move loop start a bit forward", { key ('v', ctrl | shift) });
    // Shift alone widens the loop. Direction and edge agree here: q, a, z and v take the start
    // back, and e, d, c and b take the end forward.
    add (expandLoopEndNextSection, "Expand loop end to next section", L, "Move loop end to the next section", { key ('e', shift) });
    add (expandLoopStartPrevSection, "Expand loop start to previous section", L, "Move loop start to the previous section", { key ('q', shift) });
    add (expandLoopStartPrevNoteOrSub, "Expand loop start to previous note/sub-section", L, "Move loop start to the previous Note or sub-section", { key ('a', shift) });
    add (expandLoopEndNextNoteOrSub, "Expand loop end to next note/sub-section", L, "Move loop end to the next Note or sub-section", { key ('d', shift) });
    add (expandLoopEndNextSub, "Expand loop end to next sub-section", L, "Move loop end to the next sub-section");
    add (expandLoopStartPrevSub, "Expand loop start to previous sub-section", L, "Move loop start to the previous sub-section");
    add (expandLoopStartPrevNote, "Expand loop start to previous Note", L, "Move loop start to the previous Note");
    add (expandLoopEndNextNote, "Expand loop end to next Note", L, "Move loop end to the next Note");
    add (expandLoopEndNextBar, "Expand loop end to next bar", L, "Move loop end to the next bar", { key ('c', shift) });
    add (expandLoopStartPrevBar, "Expand loop start to previous bar", L, "Move loop start to the previous bar", { key ('z', shift) });
    add (expandLoopEndBit, "Expand loop end a bit forward", L, "Move loop end a bit forward", { key ('b', shift) });
    add (expandLoopStartBit, "Expand loop start a bit backward", L, "Move loop start a bit backward", { key ('v', shift) });

    // Listed among the loop commands but filed under Transport: the category is set row by row and
    // does not follow from the position in the table.
    add (keysNavigateNotes, "A,S,D keys navigate Note markers", T, "Toggle the 'Note' keys (A,S,D) between moving among Notes or Sub-Section markers", { key ('r') });
    add (toggleGrid, "Toggle grid", L, "Toggle showing the snapping grid");
    add (toggleLoop, "Toggle Loop", L, "Toggle looping audio over the selected time", { key ('l') });
    add (spacebarAction, "Spacebar action", T, "Toggle Spacebar action between play from current position and play from last position");
    add (moveLoopLeft, "Move loop left by 'At End' setting", L,
         "Move the loop to the Left according to the selected 'At end move' action (if 'stop' is selected then '% of loop' will be used)");
    add (moveLoopRight, "Move loop right by 'At End' setting", L,
         "Move the loop to the Right according to the selected 'At end move' action (if 'stop' is selected then '% of loop' will be used)");
    add (moveLoopBarLeft, "Move loop one bar left", L, "Move the loop one bar to the left", { key ('f') });
    add (moveLoopBarRight, "Move loop one bar right", L, "Move the loop one bar to the right", { key ('g') });
    // On a QWERTY keyboard the loop keys lie between the navigation keys of the same unit: x
    // between z and c for bars, w between q and e for sections, s between a and d for notes or
    // sub-sections.
    add (loopBar, "Loop Bar", L, "Loop the bar under the playhead", { key ('x') });
    add (loopSection, "Loop Section", L, "Loop the section under the playhead", { key ('w') });
    add (loopBetweenNotes, "Loop between Notes", L, "Loop between the Notes around the playhead");
    add (loopSubSection, "Loop Sub-Section", L, "Loop the sub-section under the playhead");
    add (loopNoteOrSubSection, "Loop Note or Sub-Section", L, "Loop between Notes or the sub-section under the playhead", { key ('s') });

    add (zoomIn, "Zoom in", V, "Zoom in", { key (KP::upKey) });
    add (zoomOut, "Zoom out", V, "Zoom out", { key (KP::downKey) });
    add (zoomReset, "Zoom reset", V, "Reset the zoom");
    add (scrollLeft, "Scroll left", V, "Scroll the view left", { key (KP::leftKey) });
    add (scrollRight, "Scroll right", V, "Scroll the view right", { key (KP::rightKey) });
    add (zoomToFitSection, "Zoom to fit Section", V, "Zoom to fit the current section");
    add (zoomToFitLoop, "Zoom to fit Loop", V, "Zoom to fit the loop");
    add (zoomToFitNotes, "Zoom to fit Notes", V, "Zoom to fit the current Notes");

    // Panels and tracks are switched with Alt and a letter. Several of these letters also have a
    // plain meaning, such as b for the nudge forward; the modifiers keep them apart.
    add (sidePanel, "Side panel", V, "Show or hide the side panel", { key ('p', alt) });
    add (dockSidePanel, "Dock the Side Panel", V, "Dock the side panel");
    add (bottomPanel, "Bottom panel", V, "Show or hide the bottom panel", { key ('b', alt) });
    // Plain n inserts a marker, whereas Alt+N below shows or hides the track that holds the
    // markers.
    add (insertNoteMarker, "Insert Note marker", "General", "Insert a Note marker at the playhead", { key ('n') });
    add (timeSignatureTrack, "Time Signature track", V, "Show or hide the Time Signature track", { key ('t', alt) });
    add (sectionTrack, "Section track", V, "Show or hide the Section track", { key ('s', alt) });
    // Alt+S already belongs to the section track, so this one has the letter a, which also
    // navigates sub-sections.
    add (subSectionTrack, "Sub-section track", V, "Show or hide the Sub-section track", { key ('a', alt) });
    add (chordTrack, "Chord track", V, "Show or hide the Chord track", { key ('c', alt) });
    add (noteTrack, "Note track", V, "Show or hide the Note track", { key ('n', alt) });
    add (lyricTrack, "Lyric track", V, "Show or hide the Lyric track", { key ('y', alt) });
    // The empty braces fill the place of the keys so that hidden arrives as the flags argument.
    add (extControlTrack, "Ext Control track", V, "Show or hide the external control track", {}, hidden);
    add (showWaveform, "Show Waveform", V, "Show the waveform", { key (KP::F1Key) });
    add (showStems, "Show Stems", V, "Show the stems", { key (KP::F2Key) });
    add (showPitches, "Show Pitches", V, "Show the pitches");
    add (showSongSheet, "Show Song Sheet", V, "Show the song sheet");
    add (songSheetOptions, "Song Sheet Options...", V, "Edit the song sheet options");
    add (showToolsPanel, "Show Tools Panel", V, "Show the Tools panel", { key (KP::F5Key) });
    add (showAnalyzersPanel, "Show Analyzers Panel", V, "Show the Analyzers panel");
    add (toggleOnscreenPiano, "Toggle Onscreen Piano", V, "Show or hide the onscreen piano", { key ('p') });
    add (mainWindowToFront, "Main Window to front", V, "Attempt to make Lyrovant the top window (assign to midi control)");
    add (songInfo, "Song Info...", E, "Modify Song Information (i.e. title, album, artist)");
    add (expandAllSections, "Expand all sections", V, "Expand all sections");
    add (collapseAllSections, "Collapse all sections", V, "Collapse all sections");
    add (autoExpandSections, "Auto expand when playhead enters section", V, "Expand the section when the playhead enters");
    // Both ends of the range are included. The rows share one name and description, so only the ID
    // tells the zoom steps apart. The rest of the table has 150 rows, so the assertion at the end
    // holds when this range covers ten IDs; widening it means raising the asserted count.
    for (juce::CommandID id = songSheetZoomFirst; id <= songSheetZoomLast; ++id)
        add (id, "Set Song Sheet Zoom", V, "Zoom in/out in the Song Sheet viewer");
    // Alt+1 and Alt+2 do not collide with the plain 1 and 2 that set the speed, because the
    // modifiers are part of the comparison.
    add (scrollMinimum, "Minimum view scrolling", V, "The main view will only scroll when the playhead is about to go out of view", { key ('1', alt) });
    add (scrollContinuous, "Continuously scroll view", V, "The main view will keep the playhead centered in the view", { key ('2', alt) });
    add (scrollNone, "Do not scroll", V, "The main view will not automatically scroll to show playhead");

    add (tidySections, "Tidy Section Markers", E, "Align section markers with the start of the nearest bar");
    // Three commands share the name "Delete All" and differ in ID and description: sections here,
    // sub-sections and chords below. Code that looks commands up by name could not tell them
    // apart.
    add (deleteAllSections, "Delete All", E, "Delete all section markers");
    add (tidySubSections, "Tidy Sub-section Markers", E, "Align sub-section markers with the start of the nearest bar");
    add (deleteAllSubSections, "Delete All", E, "Delete all sub-section markers");
    add (tidyChords, "Tidy Chord Markers", E, "Align chord markers with the nearest beat");
    add (deleteAllChords, "Delete All", E, "Delete all chord markers");
    add (simplifyAllChords, "Simplify ALL Chords", E, "Simplify chords using current options");
    add (simplifyChordsDialog, "Simplify Chords...", E, "Control the simplification of chord names");
    // The three notations are separate commands. The table does not record which one is in force,
    // so the tick has to be added when the command info is completed.
    add (traditionalNotation, "Use Traditional Notation", E, "Show chords with letter names");
    add (romanNotation, "Use Roman Notation", E, "Show chords as Roman numerals");
    add (nashvilleNotation, "Use Nashville Notation", E, "Show chords as Nashville numbers");
    add (clickPlaysChords, "Play chord when clicked", X, "Play a chord on the Piano bar when clicked in Chord Track");
    add (autoPlayChords, "Auto Play Chords", X, "Play chords on Piano Bar when playing song", { key ('o', alt) });
    add (autoTidyChords, "Auto Tidy Chords when Analyzed", X, "When chords are analyzed, tidy them to nearest beat");

    const char* speedText = "Change the playback speed";
    // On the main keyboard 1 to 4 go down in quarters: 1.0, 0.75, 0.5, 0.25. On the number pad the
    // digit gives the tenths, so pad 7 means 0.7, and pad 0 stands for full speed. Speed 0.5 is
    // therefore on both the plain 3 and pad 5.
    add (speed100, "Set speed = 1.0", X, speedText, { key ('1'), key (KP::numberPad0) });
    add (speed75, "Set speed = 0.75", X, speedText, { key ('2') });
    add (speed50, "Set speed = 0.5", X, speedText, { key ('3'), key (KP::numberPad5) });
    add (speed25, "Set speed = 0.25", X, speedText, { key ('4') });
    add (speed90, "Set speed = 0.9", X, speedText, { key (KP::numberPad9) });
    add (speed80, "Set speed = 0.8", X, speedText, { key (KP::numberPad8) });
    add (speed70, "Set speed = 0.7", X, speedText, { key (KP::numberPad7) });
    add (speed60, "Set speed = 0.6", X, speedText, { key (KP::numberPad6) });
    add (speed40, "Set speed = 0.4", X, speedText, { key (KP::numberPad4) });
    add (speed30, "Set speed = 0.3", X, speedText, { key (KP::numberPad3) });
    add (speed20, "Set speed = 0.2", X, speedText, { key (KP::numberPad2) });
    add (speed10, "Set speed = 0.1", X, speedText, { key (KP::numberPad1) });
    // The steps in bpm have no default key, unlike the fixed speeds above.
    add (speedPlus1Bpm, "Increment speed by 1 bpm", X, "Increase speed by 1 bpm");
    add (speedPlus5Bpm, "Increment speed by 5 bpm", X, "Increase speed by 5 bpm");
    add (speedMinus1Bpm, "Decrement speed by 1 bpm", X, "Decrease speed by 1 bpm");
    add (speedMinus5Bpm, "Decrement speed by 5 bpm", X, "Decrease speed by 5 bpm");

    add (resetTrackHeights, "Reset track heights", V, "Reset the heights of the stem tracks");
    add (resetTrackOrdering, "Reset track ordering", V, "Reset the order of the stem tracks");
    add (stereoAsMono, "Show Stereo As Mono", V, "Show stereo stems as mono");
    add (stemColourBackground, "Show Color BG", V, "Show stem tracks with a coloured background");

    // None of the playlist commands has a default key, so they answer to the keyboard only once a
    // key has been assigned.
    add (playFromTop, "Play from top", P, "Play the playlist from the top");
    add (playPreviousSong, "Play previous song", P, "Play the previous song of the playlist");
    add (playNextSong, "Play next song", P, "Play the next song of the playlist");
    add (toggleRandomPlay, "Toggle Random Play", P, "Toggle playing the playlist in random order");
    add (toggleAutoAdvance, "Toggle Auto Advance", P, "Toggle advancing to the next song at the end");
    add (showPlaylist, "Show playlist", P, "Show the playlist");

    // Hidden from the key editor: their category is never shown there.
    add (exportAudio, "Export Audio...", "Export", "Export audio with applied tempo, pitch, etc.", {}, hidden);
    add (exportSongSheetPdf, "Export Song Sheet as pdf...", "Export", "Export the current song sheet to pdf.", {}, hidden);
    add (exportSongText, "Export Song as Text...", "Export", "Export Song to text file.", {}, hidden);
    add (exportMusicXml, "Export Song as MusicXml...", "Export", "Export the current song to a MusicXml file.", {}, hidden);
    add (exportLyricLrc, "Export Lyric to LRC...", "Export", "Export Lyrics to an .LRC file");
    add (exportLyricText, "Export Lyric to Text...", "Export", "Export Lyrics to text");
    add (importLyricLrc, "Import Lyric LRC...", "Import", "Import Lyrics from an .LRC file");
    add (importLyricText, "Import Lyric Text...", "Import", "Import Lyrics from text");
    add (downloadLyrics, "Download Lyrics", "Import", "Attempt to find and download lyrics");
    // This and the next row differ in the file they reveal: the song here, the audio or source
    // video below.
    add (showSongInExplorer, "Show Song in File Manager...", "General", "Open the file manager to show the current song.");
    add (showMediaInExplorer, "Show audio/video in File Manager...", "General", "Open the file manager to show the current audio or source video file.");
    add (replaceMedia, "Replace Audio/Video...", "General", "Replace the source audio or video file.");

    // The undo and redo names get the next transaction's description when asked.
    add (undo, "Undo ", E, "Undo", { key ('z', ctrl) });
    add (redo, "Redo ", E, "Redo", { key ('z', ctrl | shift) });
    // Cut, copy and paste use the same x, c and v that loop a bar, go to the next bar and nudge
    // back when pressed without Ctrl.
    add (cut, "Cut", E, "", { key ('x', ctrl) });
    add (copy, "Copy", E, "", { key ('c', ctrl) });
    add (paste, "Paste", E, "", { key ('v', ctrl) });

    // Stops a debug build when a row was added or removed without updating the number; a release
    // build does not check it.
    jassert (t.size() == 160);
    return t;
}
// Builds the rows of the application object. The lambda takes the description before the category,
// the reverse of buildTable, so a row moved between the tables needs these two strings swapped.
// Both are plain text, so a mistake compiles and shows up only as a wrong heading in the key
// editor.
std::vector<Entry> buildApplicationTable()
{
    using namespace CommandIDs;
    std::vector<Entry> t;
    auto add = [&t] (juce::CommandID id, const char* name, const char* description, const char* category,
                     juce::Array<KP> keys = {}, int flags = 0)
    {
        // Here the parameters already have the order of Entry's fields, so nothing changes places.
        t.push_back ({ id, name, description, category, flags, std::move (keys) });
    };

    add (openAudioFile, "Open audio/video file...", "Open an audio or video file for analysis", "General");
    // None of the key presses in this table occurs in the main table, and that has to stay so when
    // keys are added.
    add (openSongFile, "Open song file...", "Open a song file", "General", { key ('o', ctrl) });
    // The capital K does not ask for Shift: the press is Alt with the K key, and the plain k below
    // toggles the count-in.
    add (karaokeWindow, "Karaoke Lyrics Window", "Toggle showing the karaoke lyrics windows", "View", { key ('K', alt) });
    add (showKeyboardHelp, "Show keyboard help", "", "General");
    add (showDocumentation, "Documentation", "", "General");
    add (videoTutorials, "Video tutorials", "", "General");
    add (checkForNewVersion, "Check for new version", "", "General");
    add (showAbout, "About Lyrovant", "", "General");
    add (audioSettings, "Change the audio device settings", "", "General");
    // Ctrl+Shift is otherwise the modifier pair of the commands that shrink the loop; s is not
    // among their letters.
    add (showSettings, "Settings...", "Show the application settings dialog", "General", { key ('s', ctrl | shift) });
    add (externalConnections, "External Connections...", "Show the external connections editor", "General", {}, hidden);
    add (clearRecentFiles, "Clear Recent Files", "Clears all recent files from the menu", "General");
    add (toggleMetronome, "Toggle Metronome", "Toggle whether the metronome plays", "Tools", { key ('m') });
    add (toggleCountIn, "Toggle Count-in", "Toggle whether a count-in timer is displayed when played", "Tools", { key ('k') });
    add (metronomeOptions, "Metronome Options...", "Edit metronome options", "Tools");
    add (metronomeOnPlay, "Enable Metronome on play", "Enable metronome when playing", "Tools");
    // The condition about the loop is only text for the user. Nothing in this table enforces it,
    // so it has to be checked where the command's state is set.
    add (togglePhraseTrainer, "Toggle Phrase Trainer",
         "Toggle whether the Phrase Trainer is enabled (Note: a Loop must be active before Trainer can be enabled)", "Tools");
    add (toggleKeyTrainer, "Toggle Key Trainer",
         "Toggle whether the Key Trainer is enabled (Note: a Loop must be active before Trainer can be enabled)", "Tools");
    add (phraseTrainerPreviousTempo, "Phrase Trainer Previous Tempo", "Phrase Trainer: Go to the previous Tempo", "Tools");
    add (phraseTrainerNextTempo, "Phrase Trainer Next Tempo", "Phrase Trainer: Go to the next Tempo", "Tools");
    add (keyTrainerPreviousKey, "Key Trainer Previous Key", "Key Trainer: Go to the previous Key", "Tools");
    add (keyTrainerNextKey, "Key Trainer Next Key", "Key Trainer: Go to the next Key", "Tools");
    // The window sizes have literal IDs instead of names from CommandIDs, so code that handles
    // them must use the same four numbers. The size appears here only inside the name.
    add (0x390000, "Set Window 1200x768", "", "View");
    add (0x390001, "Set Window 1920x1080", "", "View");
    add (0x390002, "Set Window 1366x768", "", "View");
    add (0x390003, "Set Window 1280x720", "", "View");

    // The same check as in buildTable: adding a row means raising this number.
    jassert (t.size() == 26);
    return t;
}
} // namespace

// The table is built by the first call, and C++ runs the initialisation of a local static once
// even if several threads arrive together. It is const afterwards, so references to its rows stay
// valid until the program ends.
const std::vector<Entry>& getApplicationCommands()
{
    static const std::vector<Entry> table = buildApplicationTable();
    return table;
}

// Copies the matching row into info and returns true; for an ID without a row, info stays as it
// was and the result is false, so the caller can go on to another source.
bool fillApplicationInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    for (const auto& e : getApplicationCommands())
    {
        if (e.id != id)
            continue;
        // Replaces all flags, including a disabled or ticked state set earlier. Such a state has
        // to be applied after this function returns.
        info.setInfo (e.name, e.description, e.category, e.flags);
        // setInfo leaves the key list alone, so without this an info object that is used again
        // would collect the keys of earlier fills.
        info.defaultKeypresses.clearQuick();
        for (const auto& k : e.keys)
            info.defaultKeypresses.add (k);
        return true;
    }
    return false;
}

// Works like getApplicationCommands. find returns pointers into this vector, which is why it must
// never be changed after it is built.
const std::vector<Entry>& getMainComponentCommands()
{
    static const std::vector<Entry> table = buildTable();
    return table;
}

// Searches the main component's table only, so an ID of the application table gives null. The
// caller does not own the row, and with duplicate IDs the first row would win.
const Entry* find (juce::CommandID id)
{
    for (const auto& e : getMainComponentCommands())
        if (e.id == id)
            return &e;
    return nullptr;
}

// Fills in what does not depend on the program's state. Delete and Select All are answered
// directly, other IDs come from the table, and an ID found in neither place gives false with info
// untouched.
bool fillFixedInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // These two have no row in the table, so find is not asked for them. They are reported as
    // disabled, and a caller that can carry them out has to activate them afterwards.
    if (id == CommandIDs::del || id == CommandIDs::selectAll)
    {
        info.setInfo (id == CommandIDs::del ? "Delete" : "Select All", {}, "Editing", 0);
        // Has to come after setInfo, whose flags argument of 0 would otherwise clear the disabled
        // state again.
        info.setActive (false);
        return true;
    }

    const auto* e = find (id);
    if (e == nullptr)
        return false;

    // From here on the steps match fillApplicationInfo: new flags first, then the old keys out and
    // the row's defaults in. A change to how a row is copied belongs in both functions.
    info.setInfo (e->name, e->description, e->category, e->flags);
    info.defaultKeypresses.clearQuick();
    for (const auto& k : e->keys)
        info.defaultKeypresses.add (k);
    return true;
}
} // namespace AppCommands
