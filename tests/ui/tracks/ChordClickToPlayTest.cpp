/*
 * Checks that clicking a chord in the chord lane, or changing one in the chord editor, sounds its
 * notes through the piano bar. The fixture puts three chords on a lane and has the piano bar
 * report chord notes to a callback, so a simulated press and release leaves a list of "on" and
 * "off" entries. Expected lists come from chordSymbolToMidiNotes with the transposition added to
 * each note. The editor test removes that callback and reads the chord synth's queue instead, so
 * it must also shut the piano bar down before its own device manager is destroyed.
 */
#include "../StandaloneApplication.h"
#include "MarkerTrackFixture.h"

#include "app/AppSettings.h"
#include "audio/synth/LvSynth.h"
#include "model/ChordsDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "music/ChordVoicing.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "ui/tracks/ChordLabelEditor.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/MarkerEditControl.h"

namespace
{
using namespace marker_track_test;
using namespace lane_test;

constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;

/** A chord lane over C, F and G, each 10 s (100 px); the piano bar's chord notes are recorded. */
class ChordClickToPlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        models.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        models.viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        auto chords = models.chords.getChords();
        chords.removeAllChildren (nullptr);
        // With 10 px to the second, C covers x 0 to 100, F 100 to 200 and G 200 to 300. The clicks
        // below rely on this: 150 is the middle of F and 250 the middle of G.
        for (auto [start, label] : { std::pair { 0.0f, "C:maj" }, { 10.0f, "F:maj" }, { 20.0f, "G:7" } })
            chords.appendChild (makeMarker (start, start + 10.0f, label), nullptr);
        lane = std::make_unique<ChordMarkerTrack> (models.chords.getChords(), "Chords", &models.viewArea, &song.beats,
                                                   &models.chords, AppLookAndFeel::chordLaneGroup, "Chord", true);
        lane->finishSetup();
        lane->setBounds (0, 0, kWidth, 40);
        // Sets the same tree again, now with the undo manager. The chords were added without one,
        // so undo is still empty and a test can tell whether a click recorded an edit.
        lane->setState (lane->getState(), &undo);
        // click() follows without running the message loop, so the markers must have their places
        // before SetUp returns.
        lane->flushPendingLayout();

        models.pianoBar.setChordNoteSink ([this] (const juce::MidiMessage& m, double)
                                          { played.add ((m.isNoteOn() ? "on " : "off ") + juce::String (m.getNoteNumber())); });
        models.pianoBar.setAudioRunning (true);
    }

    void TearDown() override
    {
        // The lane goes first, while the piano bar can still take what it sends. The sink captures
        // this and writes to played, which is destroyed before models, so it must be removed as
        // well.
        lane.reset();
        models.pianoBar.setChordNoteSink ({});
        models.pianoBar.setAudioRunning (false);
    }

    /** A press and release at x; mods hold the button and the keys. */
    void click (float x, int mods)
    {
        lane->mouseDown (mouseEvent (*lane, { x, 20.0f }, mods));
        // A copy taken between press and release lets a test tell what the press alone sounded
        // from what the release added.
        downPlayed = played;
        lane->mouseUp (mouseEvent (*lane, { x, 20.0f }, mods));
    }

    // The entries the sink should record for a label, in the order the voicing gives its notes.
    // With transpose 3, a note 60 becomes "on 63". The voicing itself is taken as given here; the
    // tests compare transposition, order and on/off.
    static juce::StringArray expected (const char* label, int transpose, bool on)
    {
        std::vector<int> notes;
        chordSymbolToMidiNotes (label, notes);
        juce::StringArray out;
        for (int n : notes)
            out.add ((on ? "on " : "off ") + juce::String (n + transpose));
        return out;
    }

    // Members are built from top to bottom and destroyed in reverse: the paths are in place before
    // the settings are created, and the models outlive the song and the lane that refer to them.
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    juce::UndoManager undo;
    std::unique_ptr<ChordMarkerTrack> lane;
    juce::StringArray played, downPlayed;
};
} // namespace

TEST_F (ChordClickToPlayTest, APlainClickSoundsTheChordTransposedAndTheReleaseLetsItGo)
{
    models.chords.setUserTranspose (3, nullptr);
    // The expected notes below are shifted by 3, so the test stops here if the lane's total
    // differs from the user transposition.
    ASSERT_EQ (lane->getTotalTranspose(), 3);
    click (150.0f, kLeft); // on F
    EXPECT_EQ (downPlayed, expected ("F:maj", 3, true));
    auto both = expected ("F:maj", 3, true);
    both.addArray (expected ("F:maj", 3, false));
    EXPECT_EQ (played, both);
    EXPECT_TRUE (models.pianoBar.getHeldNotes().empty());
    EXPECT_FALSE (undo.canUndo()); // a click edits nothing
}

TEST_F (ChordClickToPlayTest, ModifiersTheSettingOrASilentPianoBarSoundNothing)
{
    struct Case { const char* what; int mods; std::function<void()> prepare; };
    // The last two rows change shared state in prepare; the rows before them vary only the button
    // or the keys.
    const Case cases[] = {
        { "Shift", kLeft | kShift, [] {} },
        { "Ctrl", kLeft | kCtrl, [] {} },
        { "right button", kRight, [] {} },
        { "setting off", kLeft, [this] { settings->setClickPlaysChords (false); } },
        { "piano bar audio not running", kLeft, [this] { models.pianoBar.setAudioRunning (false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        click (250.0f, c.mods);
        EXPECT_TRUE (played.isEmpty()) << played.joinIntoString (", ");
        // Undoes whatever prepare or the click changed. Otherwise "setting off" would still be in
        // force in the next row, which would then pass for the wrong reason.
        settings->setClickPlaysChords (true);
        models.pianoBar.setAudioRunning (true);
        lane->deselectAllMarkers();
        played.clear();
    }
}

// The chord editor sounds on the piano bar: with "Play Chord when edited" on, an edit puts the new
// chord's notes (transposed as heard) into the chord synth's queue; "Play Chord" sounds the
// selected chord while it is held and lets it go on release.
TEST_F (ChordClickToPlayTest, TheChordEditorSoundsEditsAndPreviewsThroughTheChordSynthsQueue)
{
    juce::AudioDeviceManager devices; // no device opened: the synths exist, nothing renders them
    // The notes are read from the synth's queue in this test, so the recorder from SetUp is taken
    // out.
    models.pianoBar.setChordNoteSink ({});
    models.pianoBar.setAudioDeviceManager (&devices);
    models.pianoBar.setAudioRunning (true);
    ASSERT_NE (models.pianoBar.getChordSynth(), nullptr);
    settings->setSetting (IDs::AppSettings, IDs::ChordEdAutoPlay, true);
    models.chords.setUserTranspose (2, nullptr);

    // What the chord synth's audio thread would take from its queue in the next block.
    auto queued = [this]
    {
        juce::MidiBuffer midi;
        // Collecting empties the queue, so each call returns just what was added since the
        // previous one. The block time lies 1000 ms ahead of the clock, so that messages queued a
        // moment ago are already due.
        models.pianoBar.getChordSynth()->collector.collectBlock (midi, 512, juce::Time::getMillisecondCounterHiRes() + 1000.0);
        juce::StringArray out;
        for (const auto event : midi)
            if (const auto m = event.getMessage(); m.isNoteOnOrOff())
                out.add ((m.isNoteOn() ? "on " : "off ") + juce::String (m.getNoteNumber()));
        return out.joinIntoString (", ").toStdString();
    };
    auto notes = [] (const juce::String& label, bool on) { return expected (label.toRawUTF8(), 2, on).joinIntoString (", ").toStdString(); };

    // Markers count from 0 in time order, so 1 is the chord at 10 s.
    lane->selectOnlyMarker (lane->getMarker (1)); // F:maj
    auto* control = lane->editMarkerInDialog (lane->getSelectedMarkers(), 0);
    ASSERT_NE (control, nullptr);
    auto* editor = dynamic_cast<ChordLabelEditor*> (control->getEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! control->isLoading(); }, 5000));
    EXPECT_EQ (queued(), "") << "opening the editor plays nothing";

    editor->extendedGroup.findButton ("7")->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (editor->getLabelText().toString(), "F:7");
    // Just the note-ons: the edited chord is still sounding, and its note-offs turn up in the next
    // check, ahead of the previewed chord.
    EXPECT_EQ (queued(), notes ("F:7", true));

    editor->playButton.setState (juce::Button::buttonDown);
    // Read back from the marker, so the check holds for whatever label the marker has while the
    // editor is open.
    const auto selectedLabel = lane->getSelectedMarkers().front()->getState()[IDs::markerText].toString();
    EXPECT_EQ (queued(), notes ("F:7", false) + ", " + notes (selectedLabel, true));
    editor->playButton.setState (juce::Button::buttonNormal);
    EXPECT_EQ (queued(), notes (selectedLabel, false));
    EXPECT_TRUE (models.pianoBar.getHeldNotes().empty());

    lane->closeEditWindow();
    testing_support::pumpFor (10);
    // The piano bar was given a pointer to devices, a local that is destroyed when this body ends,
    // while models lives on in the fixture.
    models.pianoBar.shutdown();
}
