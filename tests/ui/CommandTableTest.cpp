/*
 * Checks the main component's commands against a table of expected rows, then runs some of them to
 * see their effect. The fixture builds the workspace over a command manager; loadSong and
 * startAnalysis move it on to the later situations, in that order, and stateOf reads a command's
 * flags back as one of four states. The last tests put a marker lane in front as the first target
 * and drive the stem commands shown in the audio header's menu. A new or moved command needs its
 * row at the matching place in the table.
 */
#include "support/DummyAudioDevice.h"
#include "ui/MainComponent.h"

#include "MainComponentTestSupport.h"

#include "../analysis/jobs/JobTestSupport.h"
#include "../model/BeatsTestSupport.h"
#include "analysis/AlgoController.h"
#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "support/StemMixes.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "support/TestProgramAccess.h"
#include "support/TestSignals.h"
#include "ui/AppCommands.h"
#include "ui/AudioTrackHeader.h"
#include "ui/CommandIDs.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/MarkerTrack.h"
#include "ui/tracks/NotesMarkerTrack.h"

#include <gtest/gtest.h>

#include <set>

// Every command of the workspace's table, row by row: its id, name, category, default keys and
// flags, and whether it is enabled and ticked with no song, with a song, during an analysis and
// during a count-in.
namespace
{
using KP = juce::KeyPress;
// commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so a row with ctrl holds on each
// platform.
constexpr int ctrl = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int hidden = juce::ApplicationCommandInfo::hiddenFromKeyEditor;
// Named only so that the last column of a row reads as a word instead of a bare true.
constexpr bool pending = true;

// The text character is left at 0, which KeyPress equality treats as matching whatever character
// the other key carries; only key code and modifiers have to agree.
KP key (int code, int mods = 0) { return KP (code, juce::ModifierKeys (mods), 0); }

/** Enabled (A) or not (o), and ticked (T) or not. */
enum State
{
    // The values 0 to 3 index the list in nameOf, so a change of order here must be made there as
    // well.
    o,
    oT,
    A,
    AT
};

// activeIn and tickedIn take a state apart, for checks that care about one half only: during a
// count-in commands go grey but keep their ticks, so AT has to become oT.
bool activeIn (State s) { return s == A || s == AT; }
bool tickedIn (State s) { return s == oT || s == AT; }

// Comparing these names instead of the enum values makes a failure print, say, "active" against
// "inactive+ticked" rather than two numbers.
const char* nameOf (State s)
{
    static const char* const names[] = { "inactive", "inactive+ticked", "active", "active+ticked" };
    return names[s];
}

/** One command. The situations, all with the workspace built: no song; a song (stopped, with one
    Note marker, a loop over 4..8 s and an undoable edit); the same song while its analysis runs.
    A pending row's feature is not built yet: the command stays greyed in every situation until it
    is, and its tick waits for the feature too; its columns say what it will show then. */
struct Row
{
    juce::CommandID id;
    const char* name;
    const char* category;
    // The order counts: the first key here is compared with the command's first default key press,
    // and so on. An empty list means the command must have none.
    std::vector<KP> keys;
    // The fixed flags only. The disabled and ticked bits vary with the situation and belong in the
    // three state columns.
    int flags;
    // Each column is chosen by a pointer to member in expectStates, so a further situation needs a
    // further State member here and a value in the rows.
    State noSong, song, analysis;
    // Defaults to false so that ordinary rows can leave the column out.
    bool isPending = false;
};

// clang-format off
const std::vector<Row>& table()
{
    // Built once, on the first call, and shared by reference afterwards. The rows stand in
    // registration order, which the first test compares index by index. To read a row, take Undo
    // with o, A, o: greyed without a song, active after the edit made by loadSong, greyed again
    // while the analysis runs. A row with oT, AT, AT keeps its tick even while it is greyed for
    // want of a song.
    static const std::vector<Row> rows {
        { 0x300030, "Play/Resume Audio", "Transport", { key (KP::spaceKey), key (KP::playKey) }, 0, o, A, A },
        { 0x301909, "Start Playing", "Transport", {}, 0, o, A, A },
        { 0x300034, "Pause playing", "Transport", { key (KP::stopKey) }, 0, o, A, A },
        { 0x300031, "Play from Last", "Transport", { key (',') }, 0, o, A, A },
        { 0x300036, "Set last play from", "Transport", { key ('.') }, 0, o, A, A },
        { 0x300035, "Goto the beginning of track or loop", "Transport", { key (KP::homeKey) }, 0, o, A, A },
        { 0x300042, "Goto the end of track", "Transport", { key (KP::endKey) }, 0, o, A, A },
        { 0x300041, "Goto previous Section", "Transport", { key ('q') }, 0, o, A, A },
        { 0x300040, "Goto next Section", "Transport", { key ('e') }, 0, o, A, A },
        { 0x300039, "Goto previous bar", "Transport", { key ('z'), key (KP::rewindKey) }, 0, o, A, A },
        { 0x300038, "Goto next bar", "Transport", { key ('c'), key (KP::fastForwardKey) }, 0, o, A, A },
        { 0x300045, "Goto previous Note", "Transport", {}, 0, o, A, A },
        { 0x300046, "Goto next Note", "Transport", {}, 0, o, A, A },
        { 0x300047, "Goto previous Sub-section", "Transport", {}, 0, o, A, A },
        { 0x300048, "Goto next Sub-section", "Transport", {}, 0, o, A, A },
        { 0x300043, "Goto previous Note/Sub-section", "Transport", { key ('a') }, 0, o, A, A },
        { 0x300044, "Goto next Note/Sub-section", "Transport", { key ('d') }, 0, o, A, A },
        { 0x301905, "Goto previous beat", "Transport", {}, 0, o, A, A },
        { 0x301906, "Goto next beat", "Transport", {}, 0, o, A, A },
        { 0x301907, "Nudge playhead backward", "Transport", { key ('v') }, 0, o, A, A },
        { 0x301908, "Nudge playhead forward", "Transport", { key ('b') }, 0, o, A, A },
        { 0x301914, "Reduce loop start to next section", "Looping", { key ('e', ctrl | shift) }, 0, o, A, A },
        { 0x301915, "Reduce loop end to previous section", "Looping", { key ('q', ctrl | shift) }, 0, o, A, A },
        { 0x301916, "Reduce loop start to next Note/Sub-section", "Looping", { key ('a', ctrl | shift) }, 0, o, A, A },
        { 0x301917, "Reduce loop end to previous Note/Sub-section", "Looping", { key ('d', ctrl | shift) }, 0, o, A, A },
        { 0x301924, "Reduce loop end to previous sub-section", "Looping", {}, 0, o, A, A },
        { 0x301925, "Reduce loop start to next sub-section", "Looping", {}, 0, o, A, A },
        { 0x301920, "Reduce loop start to next Note", "Looping", {}, 0, o, A, A },
        { 0x301921, "Reduce loop end to previous Note", "Looping", {}, 0, o, A, A },
        { 0x301918, "Reduce loop end to prev bar", "Looping", { key ('c', ctrl | shift) }, 0, o, A, A },
        { 0x301919, "Reduce loop start to next bar", "Looping", {}, 0, o, A, A },
        { 0x30191c, "Reduce loop end a bit backward", "Looping", { key ('b', ctrl | shift) }, 0, o, A, A },
        { 0x30191d, "Reduce loop start a bit forward", "Looping", { key ('v', ctrl | shift) }, 0, o, A, A },
        { 0x30190a, "Expand loop end to next section", "Looping", { key ('e', shift) }, 0, o, A, A },
        { 0x30190b, "Expand loop start to previous section", "Looping", { key ('q', shift) }, 0, o, A, A },
        { 0x30190c, "Expand loop start to previous note/sub-section", "Looping", { key ('a', shift) }, 0, o, A, A },
        { 0x30190d, "Expand loop end to next note/sub-section", "Looping", { key ('d', shift) }, 0, o, A, A },
        { 0x301922, "Expand loop end to next sub-section", "Looping", {}, 0, o, A, A },
        { 0x301923, "Expand loop start to previous sub-section", "Looping", {}, 0, o, A, A },
        { 0x30191e, "Expand loop start to previous Note", "Looping", {}, 0, o, A, A },
        { 0x30191f, "Expand loop end to next Note", "Looping", {}, 0, o, A, A },
        { 0x30190e, "Expand loop end to next bar", "Looping", { key ('c', shift) }, 0, o, A, A },
        { 0x30190f, "Expand loop start to previous bar", "Looping", { key ('z', shift) }, 0, o, A, A },
        { 0x301912, "Expand loop end a bit forward", "Looping", { key ('b', shift) }, 0, o, A, A },
        { 0x301913, "Expand loop start a bit backward", "Looping", { key ('v', shift) }, 0, o, A, A },
        { 0x300059, "A,S,D keys navigate Note markers", "Transport", { key ('r') }, 0, oT, AT, AT },
        { 0x300110, "Toggle grid", "Looping", {}, 0, o, A, A },
        { 0x300050, "Toggle Loop", "Looping", { key ('l') }, 0, o, AT, AT },
        { 0x301904, "Spacebar action", "Transport", {}, 0, o, A, A },
        { 0x301800, "Move loop left by 'At End' setting", "Looping", {}, 0, o, A, A },
        { 0x301801, "Move loop right by 'At End' setting", "Looping", {}, 0, o, A, A },
        { 0x301802, "Move loop one bar left", "Looping", { key ('f') }, 0, o, A, A },
        { 0x301803, "Move loop one bar right", "Looping", { key ('g') }, 0, o, A, A },
        { 0x300054, "Loop Bar", "Looping", { key ('x') }, 0, o, A, A },
        { 0x300055, "Loop Section", "Looping", { key ('w') }, 0, o, A, A },
        { 0x300056, "Loop between Notes", "Looping", {}, 0, o, A, A },
        { 0x300057, "Loop Sub-Section", "Looping", {}, 0, o, A, A },
        { 0x300058, "Loop Note or Sub-Section", "Looping", { key ('s') }, 0, o, A, A },
        { 0x300071, "Zoom in", "View", { key (KP::upKey) }, 0, o, A, A },
        { 0x300072, "Zoom out", "View", { key (KP::downKey) }, 0, o, A, A },
        { 0x300073, "Zoom reset", "View", {}, 0, o, A, A },
        { 0x300074, "Scroll left", "View", { key (KP::leftKey) }, 0, o, A, A },
        { 0x300075, "Scroll right", "View", { key (KP::rightKey) }, 0, o, A, A },
        { 0x300076, "Zoom to fit Section", "View", {}, 0, o, A, A },
        { 0x300078, "Zoom to fit Loop", "View", {}, 0, o, A, A },
        { 0x300077, "Zoom to fit Notes", "View", {}, 0, o, A, A },
        // Ticked while the side panel is docked; it starts as the sliding panel.
        { 0x200004, "Side panel", "View", { key ('p', alt) }, 0, A, A, A },
        { 0x200005, "Dock the Side Panel", "View", {}, 0, A, A, A },
        { 0x200006, "Bottom panel", "View", { key ('b', alt) }, 0, AT, AT, AT },
        { 0x301500, "Insert Note marker", "General", { key ('n') }, 0, o, A, A },
        { 0x200007, "Time Signature track", "View", { key ('t', alt) }, 0, A, A, A },
        { 0x200008, "Section track", "View", { key ('s', alt) }, 0, AT, AT, AT },
        { 0x200012, "Sub-section track", "View", { key ('a', alt) }, 0, A, A, A },
        { 0x200009, "Chord track", "View", { key ('c', alt) }, 0, AT, AT, AT },
        { 0x20000a, "Note track", "View", { key ('n', alt) }, 0, A, A, A },
        { 0x20001a, "Lyric track", "View", { key ('y', alt) }, 0, A, A, A },
        { 0x20000b, "Ext Control track", "View", {}, hidden, o, o, o },
        { 0x200014, "Show Waveform", "View", { key (KP::F1Key) }, 0, o, AT, AT },
        { 0x200015, "Show Stems", "View", { key (KP::F2Key) }, 0, o, A, A },
        { 0x200016, "Show Pitches", "View", {}, 0, o, o, o },
        { 0x20001b, "Show Song Sheet", "View", {}, 0, o, o, o },
        { 0x20001d, "Song Sheet Options...", "View", {}, 0, o, o, o },
        { 0x200017, "Show Tools Panel", "View", { key (KP::F5Key) }, 0, A, A, A },
        { 0x200018, "Show Analyzers Panel", "View", {}, 0, A, A, A },
        { 0x20001c, "Toggle Onscreen Piano", "View", { key ('p') }, 0, A, A, A },
        { 0x200021, "Main Window to front", "View", {}, 0, A, A, A },
        { 0x200100, "Song Info...", "Editing", {}, 0, o, A, A },
        { 0x200101, "Expand all sections", "View", {}, 0, o, A, A, pending },
        { 0x200102, "Collapse all sections", "View", {}, 0, o, A, A, pending },
        { 0x200103, "Auto expand when playhead enters section", "View", {}, 0, oT, AT, AT },
        { 0x200110, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200111, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200112, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200113, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200114, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200115, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200116, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200117, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200118, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x200119, "Set Song Sheet Zoom", "View", {}, 0, o, o, o },
        { 0x20001e, "Minimum view scrolling", "View", { key ('1', alt) }, 0, AT, AT, AT },
        { 0x20001f, "Continuously scroll view", "View", { key ('2', alt) }, 0, A, A, A },
        { 0x200020, "Do not scroll", "View", {}, 0, A, A, A },
        { 0x301300, "Tidy Section Markers", "Editing", {}, 0, o, A, o },
        { 0x301301, "Delete All", "Editing", {}, 0, o, A, o },
        { 0x301302, "Tidy Sub-section Markers", "Editing", {}, 0, o, A, o },
        { 0x301303, "Delete All", "Editing", {}, 0, o, A, o },
        { 0x301400, "Tidy Chord Markers", "Editing", {}, 0, o, A, A },
        { 0x301401, "Delete All", "Editing", {}, 0, o, A, A },
        { 0x301405, "Simplify ALL Chords", "Editing", {}, 0, o, A, A },
        { 0x301406, "Simplify Chords...", "Editing", {}, 0, o, A, A },
        { 0x301407, "Use Traditional Notation", "Editing", {}, 0, oT, AT, AT },
        { 0x301408, "Use Roman Notation", "Editing", {}, 0, o, A, A },
        { 0x301409, "Use Nashville Notation", "Editing", {}, 0, o, A, A },
        { 0x30140a, "Play chord when clicked", "Tools", {}, 0, oT, AT, AT },
        { 0x30140b, "Auto Play Chords", "Tools", { key ('o', alt) }, 0, o, A, A },
        { 0x30140c, "Auto Tidy Chords when Analyzed", "Tools", {}, 0, oT, AT, AT },
        { 0x301900, "Set speed = 1.0", "Tools", { key ('1'), key (KP::numberPad0) }, 0, A, A, A },
        { 0x301901, "Set speed = 0.75", "Tools", { key ('2') }, 0, A, A, A },
        { 0x301902, "Set speed = 0.5", "Tools", { key ('3'), key (KP::numberPad5) }, 0, A, A, A },
        { 0x301903, "Set speed = 0.25", "Tools", { key ('4') }, 0, A, A, A },
        { 0x301926, "Set speed = 0.9", "Tools", { key (KP::numberPad9) }, 0, A, A, A },
        { 0x301927, "Set speed = 0.8", "Tools", { key (KP::numberPad8) }, 0, A, A, A },
        { 0x301928, "Set speed = 0.7", "Tools", { key (KP::numberPad7) }, 0, A, A, A },
        { 0x301929, "Set speed = 0.6", "Tools", { key (KP::numberPad6) }, 0, A, A, A },
        { 0x30192a, "Set speed = 0.4", "Tools", { key (KP::numberPad4) }, 0, A, A, A },
        { 0x30192b, "Set speed = 0.3", "Tools", { key (KP::numberPad3) }, 0, A, A, A },
        { 0x30192c, "Set speed = 0.2", "Tools", { key (KP::numberPad2) }, 0, A, A, A },
        { 0x30192d, "Set speed = 0.1", "Tools", { key (KP::numberPad1) }, 0, A, A, A },
        { 0x302100, "Increment speed by 1 bpm", "Tools", {}, 0, A, A, A },
        { 0x302101, "Increment speed by 5 bpm", "Tools", {}, 0, A, A, A },
        { 0x302102, "Decrement speed by 1 bpm", "Tools", {}, 0, A, A, A },
        { 0x302103, "Decrement speed by 5 bpm", "Tools", {}, 0, A, A, A },
        { 0x305026, "Reset track heights", "View", {}, 0, o, o, o },
        { 0x305027, "Reset track ordering", "View", {}, 0, o, o, o },
        { 0x305029, "Show Stereo As Mono", "View", {}, 0, oT, oT, oT },
        { 0x30502a, "Show Color BG", "View", {}, 0, oT, oT, oT },
        { 0x306003, "Play from top", "Playlist", {}, 0, o, o, o },
        { 0x306000, "Play previous song", "Playlist", {}, 0, o, o, o },
        { 0x306001, "Play next song", "Playlist", {}, 0, o, o, o },
        { 0x306002, "Toggle Random Play", "Playlist", {}, 0, A, A, A },
        { 0x306005, "Toggle Auto Advance", "Playlist", {}, 0, A, A, A },
        { 0x306004, "Show playlist", "Playlist", {}, 0, A, A, A },
        { 0x100020, "Export Audio...", "Export", {}, hidden, o, A, A },
        { 0x100023, "Export Song Sheet as pdf...", "Export", {}, hidden, A, A, A, pending },
        { 0x100024, "Export Song as Text...", "Export", {}, hidden, A, A, A, pending },
        { 0x100025, "Export Song as MusicXml...", "Export", {}, hidden, o, A, A },
        { 0x100021, "Export Lyric to LRC...", "Export", {}, 0, o, A, A },
        { 0x100022, "Export Lyric to Text...", "Export", {}, 0, o, A, A },
        { 0x100030, "Import Lyric LRC...", "Import", {}, 0, o, A, A },
        { 0x100031, "Import Lyric Text...", "Import", {}, 0, o, A, A },
        { 0x100032, "Download Lyrics", "Import", {}, 0, o, A, A },
        { 0x100050, "Show Song in File Manager...", "General", {}, 0, o, A, A },
        { 0x100051, "Show audio/video in File Manager...", "General", {}, 0, o, A, A },
        { 0x100052, "Replace Audio/Video...", "General", {}, 0, o, A, A },
        { 0x1008, "Undo ", "Editing", { key ('z', ctrl) }, 0, o, A, o },
        { 0x1009, "Redo ", "Editing", { key ('z', ctrl | shift) }, 0, o, o, o },
        { 0x1003, "Cut", "Editing", { key ('x', ctrl) }, 0, o, o, o },
        { 0x1004, "Copy", "Editing", { key ('c', ctrl) }, 0, o, o, o },
        { 0x1005, "Paste", "Editing", { key ('v', ctrl) }, 0, o, o, o },
    };
    return rows;
}
// clang-format on

juce::String hex (juce::CommandID id) { return "0x" + juce::String::toHexString (id); }

/** A quiet sine as long as the song's bars (20 s): enough audio for an analysis to start on. */
std::shared_ptr<juce::AudioBuffer<float>> sineSong()
{
    // 20 * 44100 = 882000 samples at 44100 Hz are exactly 20 s, the length the constructor gives
    // to song.load.
    return std::make_shared<juce::AudioBuffer<float>> (testing_support::makeSine (2, 20 * 44100, 44100.0, 220.0, 0.3f));
}

/** The real command manager with the main component as its first target, over registered
    models; a 20-s song with bar lines every 2 s. */
class CommandTableTest : public ::testing::Test, protected MainComponentSetup
{
protected:
    // Sets up the situation with no song: the workspace exists and its commands are registered,
    // but no document is set. Tests that need more call loadSong, then startAnalysis.
    CommandTableTest()
    {
        // Documents ask the real analysis services whether their analysis runs.
        addAnalysisServices (core);
        // The services only borrow the pool, which this fixture owns; the destructor takes the
        // pointer back before the pool goes.
        core.jobPool = &pool;
        // This switch is static and so shared by every test in the process. It is set here so that
        // the outcome does not depend on what ran before.
        Analyzers::setCommandsEnabled (true);

        // The chord options as a settings file that holds them stores them: at their defaults.
        auto tree = settings->getAppSettingsTree();
        tree.setProperty ("ClickPlaysChords", true, nullptr);
        tree.setProperty ("AutoTidyChords", true, nullptr);
        tree.setProperty ("AutoPlayChords", false, nullptr);

        song.load (beats_test::evenTimes (0.0, 2.0, 11), 20.0);
        main = std::make_unique<MainComponent> (manager, nullptr, transport, song.beats, dsp, view);
        EXPECT_NE (main->getWorkArea(), nullptr) << "the states below assume the workspace";
        manager.registerAllCommandsForTarget (main.get());
        // The manager keeps a plain pointer and does not own its target, so it has to be cleared
        // before the component is destroyed.
        manager.setFirstCommandTarget (main.get());
    }

    ~CommandTableTest() override
    {
        // Only startAnalysis sets the blocker, so it may be null. It is released first because its
        // job holds the pool's single thread and no queued job can move until that job ends.
        if (blocker != nullptr)
            blocker->release.signal();
        // The document's own work is ended while the pool it was queued on still exists, and only
        // then is the pool stopped.
        if (document != nullptr)
            document->abortBackgroundWork();
        pool.StopAllJobs ("");
        core.jobPool = nullptr;
        // startAnalysis leaves the static switch off, so it is turned on again for the tests that
        // follow.
        Analyzers::setCommandsEnabled (true);
        // From here on the order matters: the manager lets go of the component, then the component
        // goes, then the document. The component was given the document as a raw pointer, so the
        // document has to be the last of the two to go.
        manager.setFirstCommandTarget (nullptr);
        main.reset();
        document.reset();
    }

    /** A song is current: the device runs, the transport is stopped, a document is set; one Note
        marker is inserted (an undoable edit) and a loop over 4..8 s is on. */
    void loadSong()
    {
        // An ASSERT returns from the function it stands in, which is why these helpers return
        // void.
        ASSERT_TRUE (audio.loadExtractedVideoAudio ("song.wav", sineSong(), 44100.0).wasOk());
        // The length is polled while messages are pumped, as the audio is not taken to be complete
        // when the load call returns. The limit of 19.99 leaves 10 ms of slack below the nominal
        // 20 s.
        ASSERT_TRUE (analysis_test::pumpUntil ([this] { return audio.getAudioLength() > 19.99; }, 20000));
        // The device change is announced by a direct call, in place of an audio device manager
        // that would make it.
        transport.audioDeviceStateChanged (&device);
        // The song column describes a stopped transport, so the state is set explicitly rather
        // than left to what loading did.
        transport.setPlayState (TransportModel::Stopped);
        document = std::make_unique<SongDocument> (audio, nullptr, 0);
        main->setDocument (document.get());
        // The program hands the lanes the song's undo manager when its audio arrives.
        main->getWorkArea()->getNotesTrack()->setState (notes.getState(), &document->getUndoManager());

        transport.setPlayheadTime (3.0, nullptr, false);
        // The marker is inserted through the command, with the lane already holding the document's
        // undo manager. That gives the Undo row its active state in the song column, while Redo
        // stays greyed because nothing has been undone. Passing false runs the command at once, so
        // the marker can be counted on the next line.
        ASSERT_TRUE (manager.invokeDirectly (CommandIDs::insertNoteMarker, false));
        ASSERT_EQ (notes.getState().getNumChildren(), 1);
        // The region is in place before looping is switched on, and the inner region is given the
        // same 4..8 s. With the loop on, the Toggle Loop row shows its tick as soon as a song is
        // loaded.
        transport.setLoopRegion ({ 4.0f, 8.0f }, nullptr);
        transport.setLoopInnerRegion ({ 4.0f, 8.0f }, nullptr);
        transport.setLooping (true, nullptr);
        ASSERT_TRUE (transport.isLooping());
    }

    /** The song's analysis starts and stays busy: its first job waits behind a job that holds the
        only pool thread. */
    void startAnalysis()
    {
        // The thread has to be taken before the run starts. With a free thread the analysis could
        // progress or even end while the states are being read, and the result would depend on
        // timing.
        blocker = analysis_test::occupyPoolThread();
        document->runAllAlgorithms (false);
        // These checks make sure that the situation really exists: without a live run the analysis
        // column would be compared with the states of an idle song.
        ASSERT_NE (document->getAnalysisRun(), nullptr);
        ASSERT_TRUE (document->isAnalysisRunning());
        ASSERT_FALSE (Analyzers::commandsEnabled);
    }

    State stateOf (juce::CommandID id)
    {
        // The info starts blank and the component fills it in at this very call, so the answer
        // reflects the current situation and not the description the manager stored at
        // registration.
        juce::ApplicationCommandInfo info (id);
        main->getCommandInfo (id, info);
        // The flag says disabled, not enabled, so its absence means active.
        const bool active = (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
        const bool ticked = (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
        return active ? (ticked ? AT : A) : (ticked ? oT : o);
    }

    /** Checks every row's state in one situation (column). */
    void expectStates (State Row::*column, const char* situation)
    {
        // Here row.*column reads the member the caller picked: with &Row::song the Undo row yields
        // A, with &Row::noSong it yields o.
        for (const auto& row : table())
        {
            SCOPED_TRACE (hex (row.id) + " " + row.name + " " + situation);
            const auto state = stateOf (row.id);
            // For a pending row only the greying is checked and the column is ignored: "Expand all
            // sections" lists A with a song, yet has to be inactive. When the feature is built,
            // removing the pending mark brings the columns into force.
            if (row.isPending)
                EXPECT_FALSE (activeIn (state)) << "greyed until its feature is built";
            else
                EXPECT_STREQ (nameOf (state), nameOf (row.*column));
        }
    }

    testing_support::TestCoreServices core;
    // A single thread is what lets one blocking job hold up the whole analysis. With a second
    // thread startAnalysis could no longer keep the run waiting.
    ProgressMonitoredThreadPool pool { 1 };
    std::shared_ptr<analysis_test::BlockerJob::Control> blocker;
    // Declared before the component, so even by member order alone the manager outlives its
    // target.
    juce::ApplicationCommandManager manager;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<SongDocument> document;
};
} // namespace

TEST_F (CommandTableTest, EveryCommandIsRegisteredInTableOrderWithItsNameCategoryKeysAndFlags)
{
    juce::Array<juce::CommandID> registered;
    main->getAllCommands (registered);
    // Fatal on purpose: the loop below reads registered at the table's indices, which is
    // meaningful only when both have the same length.
    ASSERT_EQ ((size_t) registered.size(), table().size());

    for (size_t i = 0; i < table().size(); ++i)
    {
        const auto& row = table()[i];
        SCOPED_TRACE (hex (row.id) + " " + row.name);
        EXPECT_EQ (registered[(int) i], row.id) << "registration order";

        juce::ApplicationCommandInfo info (row.id);
        main->getCommandInfo (row.id, info);
        EXPECT_EQ (info.commandID, row.id);
        EXPECT_EQ (info.shortName, row.name);
        EXPECT_EQ (info.categoryName, row.category);
        // The two state bits are masked out because they follow the situation. With no song loaded
        // Play is disabled, for example, yet its row lists 0 here.
        EXPECT_EQ (info.flags & ~(juce::ApplicationCommandInfo::isDisabled | juce::ApplicationCommandInfo::isTicked),
                   row.flags);
        // The count has to match before the keys are compared one by one, or the loop would read
        // past the command's list.
        ASSERT_EQ (info.defaultKeypresses.size(), (int) row.keys.size());
        for (size_t k = 0; k < row.keys.size(); ++k)
            EXPECT_EQ (info.defaultKeypresses[(int) k], row.keys[k]) << info.defaultKeypresses[(int) k].getTextDescription();

        // The command manager hands out the same description.
        const auto* managed = manager.getCommandForID (row.id);
        // Stops here on a null pointer, since the next line reads through it.
        ASSERT_NE (managed, nullptr);
        EXPECT_EQ (managed->shortName, row.name);
    }
}

TEST_F (CommandTableTest, StatesWithNoSong)
{
    // The constructor alone produces this situation, so nothing has to be prepared.
    expectStates (&Row::noSong, "with no song");
}

TEST_F (CommandTableTest, StatesWithASong)
{
    loadSong();
    expectStates (&Row::song, "with a song");
}

TEST_F (CommandTableTest, StatesDuringAnAnalysis)
{
    // The song comes first because startAnalysis works on the document that loadSong creates.
    loadSong();
    startAnalysis();
    expectStates (&Row::analysis, "during an analysis");

    // When the run ends the song's states come back.
    document->abortBackgroundWork();
    EXPECT_FALSE (document->isAnalysisRunning());
    // The whole song column is checked again, not just the rows that were greyed. Undo has to be
    // active once more, which also shows that the edit made before the run is still on the undo
    // stack.
    expectStates (&Row::song, "after the analysis");
}

TEST_F (CommandTableTest, StatesDuringACountIn)
{
    loadSong();
    // The count-in is switched on directly in the model, without starting playback, so the
    // transport stays as loadSong left it.
    metronome.setCountInRunning (true);
    for (const auto& row : table())
    {
        SCOPED_TRACE (hex (row.id) + " " + row.name + " during a count-in");
        const auto state = stateOf (row.id);
        // This goes further than having no song: rows that are active in all three columns, such
        // as "Side panel" or the speed commands, must be greyed too.
        EXPECT_FALSE (activeIn (state)) << "every command is inactive, Play included";
        if (! row.isPending)
        {
            // Only the tick is compared with the song column, as the active half differs by
            // design: Toggle Loop is AT there and oT here.
            EXPECT_EQ (tickedIn (state), tickedIn (row.song)) << "ticks stay";
        }
    }
    metronome.setCountInRunning (false);
    expectStates (&Row::song, "after the count-in");
}

TEST_F (CommandTableTest, ChordOptionsShowTheirDefaultsWhenTheSettingsFileLacksThem)
{
    // A ValueTree is a handle to shared data, so removing properties through this copy changes the
    // settings themselves. The constructor had stored the three options, and taking them out
    // recreates a file without them.
    auto tree = settings->getAppSettingsTree();
    for (const char* key : { "ClickPlaysChords", "AutoTidyChords", "AutoPlayChords" })
        tree.removeProperty (key, nullptr);
    // There is no song yet, so the three commands are greyed and only the ticks tell the defaults
    // apart: on for clicking and tidying, off for auto play.
    EXPECT_STREQ (nameOf (stateOf (CommandIDs::clickPlaysChords)), nameOf (oT));
    EXPECT_STREQ (nameOf (stateOf (CommandIDs::autoTidyChords)), nameOf (oT));
    EXPECT_STREQ (nameOf (stateOf (CommandIDs::autoPlayChords)), nameOf (o));

    // The first invocation switches the option off, as the settings see it.
    loadSong();
    // The manager does not perform a disabled command, and this one is greyed without a song,
    // hence the loadSong just above. The option is absent and counts as on, so the first toggle
    // has to store false.
    ASSERT_TRUE (manager.invokeDirectly (CommandIDs::autoTidyChords, false));
    EXPECT_FALSE (settings->getAutoTidyChords());
}

TEST_F (CommandTableTest, DeleteAndSelectAllAnswerButAreNeverActive)
{
    loadSong();
    // These two have no row in the table because the component does not list them among its
    // commands, though it still describes them when asked. A loaded song is the situation with the
    // most to act on, and they are inactive even then.
    for (auto id : { CommandIDs::del, CommandIDs::selectAll })
    {
        SCOPED_TRACE (hex (id));
        juce::ApplicationCommandInfo info (id);
        main->getCommandInfo (id, info);
        EXPECT_EQ (info.shortName, id == CommandIDs::del ? "Delete" : "Select All");
        EXPECT_EQ (info.categoryName, "Editing");
        EXPECT_TRUE (info.defaultKeypresses.isEmpty());
        EXPECT_FALSE (activeIn (stateOf (id)));
    }
}

TEST_F (CommandTableTest, AMarkerLaneThatIsTheFirstTargetAnswersTheEditingCommands)
{
    // A marker lane registers cut, copy, paste, delete and select all with the manager when it is
    // set up, as the bar lane registers its own; while it is the first target they act on it.
    juce::ValueTree markers ("Markers");
    // Makes two markers that touch, 0..10 s and 10..20 s, as fits a lane set up as contiguous.
    for (float start : { 0.0f, 10.0f })
    {
        juce::ValueTree m (IDs::Marker);
        m.setProperty (IDs::startTime, start, nullptr);
        m.setProperty (IDs::endTime, start + 10.0f, nullptr);
        markers.appendChild (m, nullptr);
    }
    // Declared before the lane, which receives its address in setState, so that it is destroyed
    // after the lane.
    juce::UndoManager undo;
    MarkerTrack lane (markers, { .markerKindName = "test",
                                 .viewArea = &view,
                                 .beats = &song.beats,
                                 .markerFactory = [] (const juce::ValueTree& tree, MarkerTrack& owner)
                                 { return new GenericMarker (tree, &owner, nullptr); },
                                 .backgroundColourId = AppLookAndFeel::sectionLaneGroup,
                                 .markerTitle = "Test",
                                 .contiguous = true });
    // The lane is completed first, then given its markers together with the undo manager, and only
    // after that made known to the command manager.
    lane.finishSetup();
    lane.setState (markers, &undo);
    manager.registerAllCommandsForTarget (&lane);
    manager.setFirstCommandTarget (&lane);

    // Asks the lane directly, whereas stateOf always asks the main component. Both answer for the
    // same command ids, and the difference between them is the point of this test.
    auto laneState = [&lane] (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        lane.getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    };
    for (auto id : { CommandIDs::cut, CommandIDs::copy, CommandIDs::paste, CommandIDs::del, CommandIDs::selectAll })
    {
        SCOPED_TRACE (hex (id));
        ASSERT_NE (manager.getCommandForID (id), nullptr);
        juce::ApplicationCommandInfo info (id);
        // The manager looks for a target starting from the first one, so the lane has to be found
        // before the main component.
        EXPECT_EQ (manager.getTargetForCommand (id, info), &lane);
        // No marker is selected yet, so only Select All has something to act on.
        EXPECT_EQ (laneState (id), id == CommandIDs::selectAll);
    }
    EXPECT_FALSE (activeIn (stateOf (CommandIDs::del))); // the main component's own stays inactive

    // Selecting the second marker, 10..20 s, is what turns Delete active on the lane.
    lane.selectMarker (lane.getMarker (1));
    EXPECT_TRUE (laneState (CommandIDs::del));
    // The call names no target. It reaches the lane only because the lane is the first target; the
    // component's own Delete is inactive.
    ASSERT_TRUE (manager.invokeDirectly (CommandIDs::del, false));
    EXPECT_EQ (lane.getNumMarkers(), 1);
    // The description is read from the local undo manager, which shows that the deletion was
    // recorded in the one passed to setState.
    EXPECT_EQ (undo.getUndoDescription(), "Delete marker(s)");
    // The lane is a local and is gone before the fixture's destructor runs, so the manager must
    // stop pointing at it here.
    manager.setFirstCommandTarget (main.get());
}

// The audio header's menu: the stems' colour scheme, then the stem lanes' drawing and the rows'
// heights and order, as the program's commands with their states. They act while stems play.
TEST_F (CommandTableTest, TheAudioHeaderMenuHoldsTheStemLaneCommandsAndTheyAct)
{
    // Makes the program's command manager the fixture's own, so that menu items and invocations
    // meet the same registered commands and states.
    testing_support::TestProgramAccess program;
    program.commandManager = &manager;
    loadSong();
    auto* area = main->getWorkArea();
    ASSERT_NE (area, nullptr);
    auto* header = area->getStemHeader();
    ASSERT_NE (header, nullptr);
    // The stem header and the audio header are one object, so the menu can be read from it both
    // with song audio and with stems.
    ASSERT_EQ (area->getAudioHeader(), header);

    // Flattens a menu into one string per item, such as "0x305026 Reset track heights (greyed)",
    // with "-" for a separator. One list comparison then covers ids, texts, order, greying and
    // ticks together.
    auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            out.add (item.isSeparator ? juce::String ("-")
                                      : hex (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (greyed)")
                                            + (item.isTicked ? " (ticked)" : ""));
        }
        return out;
    };
    // Song audio: the stem items are there, greyed.
    EXPECT_EQ (itemsOf (header->createMenu()),
               juce::StringArray ({ "0x15 Edit Label-Color Scheme...", "-", "0x305029 Show Stereo As Mono (greyed) (ticked)",
                                    "0x30502a Show Color BG (greyed) (ticked)", "-", "0x305026 Reset track heights (greyed)",
                                    "0x305027 Reset track ordering (greyed)" }));

    // From here on stems are the audio source. The same menu items are expected in the same order,
    // but no longer greyed, and their ticks are unchanged.
    auto mix = testing_support::fourStemMix (2000);
    audio.setStemsSource (mix, true);
    header->setSize (100, 429);
    header->showStemRows (true);
    // Four stems make four rows; the checks below index rows 0 and 3 and would be invalid with
    // fewer.
    ASSERT_EQ (header->getNumStemRows(), 4);
    EXPECT_EQ (itemsOf (header->createMenu()),
               juce::StringArray ({ "0x15 Edit Label-Color Scheme...", "-", "0x305029 Show Stereo As Mono (ticked)",
                                    "0x30502a Show Color BG (ticked)", "-", "0x305026 Reset track heights",
                                    "0x305027 Reset track ordering" }));

    // This local hides the fixture's view area model of the same name, which the constructor
    // passes to the main component.
    auto& view = area->getWaveformView();
    // The menu showed this item ticked, so one invocation has to switch it off. The colour
    // background below works the same way.
    ASSERT_TRUE (manager.invokeDirectly (CommandIDs::stereoAsMono, false));
    EXPECT_FALSE (view.getStemsAsMono());
    ASSERT_TRUE (manager.invokeDirectly (CommandIDs::stemColourBackground, false));
    EXPECT_FALSE (view.getStemsColourBackground());
    // The table lists oT for this command in its three columns because none of those situations
    // has stems. With stems and the option now off it becomes active without a tick.
    EXPECT_EQ (stateOf (CommandIDs::stereoAsMono), A);

    // Records which track each row shows before anything is moved, as the reference for the
    // ordering reset at the end.
    std::vector<int> order;
    for (int r = 0; r < header->getNumStemRows(); ++r)
        order.push_back (header->getRow (r)->getTrackIndex());
    const auto natural = header->getRow (0)->getHeight();
    // The row is resized first and checked to differ from its natural height; otherwise the reset
    // could do nothing and still appear to work.
    header->resizeRowsAt (0, 30, false);
    ASSERT_NE (header->getRow (0)->getHeight(), natural);
    ASSERT_TRUE (manager.invokeDirectly (CommandIDs::resetTrackHeights, false));
    EXPECT_EQ (header->getRow (0)->getHeight(), natural);

    // Rows are sorted by ascending order value: 9 sends the first track towards the end and -1
    // brings the last one to the front, as the check after the rebuild confirms.
    stems.getTrackTree (order[0]).setProperty (IDs::StemOrder, 9, nullptr);
    stems.getTrackTree (order[3]).setProperty (IDs::StemOrder, -1, nullptr);
    header->rebuildRows();
    ASSERT_EQ (header->getRow (0)->getTrackIndex(), order[3]);
    // After the reset the rows must already show the recorded order, without a call to rebuildRows
    // from here.
    ASSERT_TRUE (manager.invokeDirectly (CommandIDs::resetTrackOrdering, false));
    for (int r = 0; r < header->getNumStemRows(); ++r)
        EXPECT_EQ (header->getRow (r)->getTrackIndex(), order[(size_t) r]) << r;
}
