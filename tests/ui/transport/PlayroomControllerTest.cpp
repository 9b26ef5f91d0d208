// The Tools tab's trainers on the program's real models: loop passes reported by the transport
// step the phrase trainer's tempo and the key trainer's key, finished runs stop or move the loop,
// looping off and on suspends and resumes a trainer, and the panels' fields and the pitch panel
// write what the user gives them and nothing else.

#include "TransportTestSupport.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/tracks/LoopPointsMarker.h"
#include "ui/transport/KeyTrainerDialog.h"
#include "ui/transport/ToolsPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using transport_test::pump;

namespace
{
// Google Test builds a new fixture for each test, so the models start afresh and no tempo, key or
// loop carries over. The models the tests use, such as dsp, transport and the two trainers, come
// from the shared base, and a panel made on them lives in the test body, so it is destroyed before
// they are.
class PlayroomControllerTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    PlayroomControllerTest()
    {
        // Both trainers are initialised before a panel is made on them. The loop from 4 to 8 set
        // below is the one behind the playhead positions 4.0 and 8.0 that the tests expect.
        phraseTrainer.initialise();
        keyTrainer.initialise();
        setLoop ({ 4.0f, 8.0f });
    }

    std::unique_ptr<ToolsPanel> makePanel()
    {
        // The caller owns the panel and has to keep it in a local even when the test never touches
        // it again: the controller that getController() hands out belongs to it, and loop passes
        // are meant to be reported while it exists.
        auto panel = std::make_unique<ToolsPanel> (dsp, metronome, transport, phraseTrainer, keyTrainer, chords, &commandManager);
        panel->setBounds (0, 0, 1201, 230);
        return panel;
    }

    void setLoop (juce::Range<float> r)
    {
        // The outer and the inner region get the same range, so the two never disagree about where
        // a pass begins and ends.
        transport.setLoopRegion (r, nullptr);
        transport.setLoopInnerRegion (r, nullptr);
    }

    /** Playback runs to the loop's end and wraps to its start: the transport reports one pass. */
    void playOnePass()
    {
        // The loop is read on each call, so the helper still fits after setLoop() has moved it.
        // For the loop 4 to 8 the transport is told 7.95 and then 4.01, and that jump back from
        // just before the end to just after the start is what counts as a pass.
        const auto loop = transport.getLoopRegion();
        transport.updatePlayheadFromPlayback (loop.getEnd() - 0.05, nullptr);
        transport.updatePlayheadFromPlayback (loop.getStart() + 0.01, nullptr);
    }

    void setPhrase (float start, float end, float inc, int repeats)
    {
        // With 60, 120, 30 and 1 the run plays 60, 90 and 120 BPM for one pass each. At a song
        // tempo of 120 those are the speeds 0.5, 0.75 and 1.0. Zero repeats means that passes do
        // not step the tempo.
        phraseTrainer.setBpmRange (start, end);
        phraseTrainer.setIncBpm (inc);
        phraseTrainer.setNumRepeats (repeats);
    }

    // Handed to each panel by address, so it has to outlive the panel; as a fixture member it
    // does.
    juce::ApplicationCommandManager commandManager;
};
} // namespace

TEST_F (PlayroomControllerTest, LoopPassesStepThePhraseTrainersTempo)
{
    auto panel = makePanel();
    // The speeds below are the trainer's tempo divided by this average, so the test stops here if
    // the song tempo is not 120.
    ASSERT_FLOAT_EQ (beats.getAverageBpm(), 120.0f);
    setPhrase (60, 120, 30, 1);
    transport.setLooping (true, nullptr);
    setPlayState (TransportModel::Playing);
    phraseTrainer.setEnabled (true);
    // Enabling applies the start tempo at once, 60 / 120 = 0.5, without waiting for a pass. From
    // then on the trainer decides the speed and the number of passes, so the tempo slider and the
    // repeat count are locked.
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.5f);
    EXPECT_FALSE (panel->getTempoSlider().isEnabled());
    EXPECT_FALSE (panel->getLoopControl().getRepeatCount().isEnabled());

    // One repeat per tempo means that this single pass moves 60 to 90 BPM, and 90 / 120 = 0.75.
    playOnePass();
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.75f);
    playOnePass();
    EXPECT_FLOAT_EQ (dsp.speed.get(), 1.0f);
    playOnePass(); // the end tempo has been played: loop mode "stop"
    EXPECT_TRUE (phraseTrainer.isFinished());
    EXPECT_NE (transport.getPlayState(), TransportModel::Playing); // stopped (no device here: "device unavailable")
    // The playhead is put back at the loop's end. The last position reported by the pass was 4.01,
    // so 8.0 shows that the stop overrides the wrap to the start.
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 8.0);
    EXPECT_TRUE (panel->getController().willRestartOnPlay());

    // The next start of playback begins the run again from the loop start.
    setPlayState (TransportModel::Playing);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.5f);
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 4.0);
    EXPECT_FALSE (phraseTrainer.isFinished());
}

TEST_F (PlayroomControllerTest, WithoutRepeatsTheTempoHoldsAndNextTempoStepsAtOnce)
{
    auto panel = makePanel();
    setPhrase (60, 120, 30, 0);
    transport.setLooping (true, nullptr);
    phraseTrainer.setEnabled (true);
    // Four passes would be enough to finish the run of three tempos if they counted, so an
    // unchanged 0.5 shows that zero repeats holds the tempo.
    for (int i = 0; i < 4; ++i)
        playOnePass();
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.5f);

    // The playhead is placed inside the loop, away from its start, so that the jump back to 4.0 on
    // the manual step can be seen.
    transport.updatePlayheadFromPlayback (6.5, nullptr);
    panel->getPhraseTrainer().getNextButton().triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before its effect can be
    // checked.
    pump (50);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.75f);
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 4.0);
    EXPECT_EQ (panel->getPhraseTrainer().getNextButton().getName(), "xOutlined");

    // Passing false steps backwards, here from 90 to 60 BPM, which is 0.5 again. Manual steps work
    // although the repeats are zero.
    panel->stepTrainer (false); // the "Phrase Trainer Previous Tempo" command
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.5f);
}

TEST_F (PlayroomControllerTest, TheLooperAloneStopsAfterItsPassesAtTheLoopEnd)
{
    auto panel = makePanel();
    // With no trainer enabled the looper's own repeat count decides when to stop. The current loop
    // counts from 1, so two passes bring it to 3 with playback still running, and the third pass
    // completes the run.
    transport.getLooperNumRepeatsValue().setValue (3, nullptr);
    transport.setLooping (true, nullptr);
    setPlayState (TransportModel::Playing);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 1);
    playOnePass();
    playOnePass();
    EXPECT_EQ (transport.getLooperCurrentLoop(), 3);
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
    playOnePass();
    EXPECT_NE (transport.getPlayState(), TransportModel::Playing); // stopped (no device here: "device unavailable")
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 8.0);

    // Starting again after a finished run resets the counter to 1 and moves the playhead from the
    // loop's end to its start.
    setPlayState (TransportModel::Playing);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 1);
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 4.0);
}

TEST_F (PlayroomControllerTest, ARunThatCannotMoveToTheNextSectionStopsAtTheLoopEnd)
{
    auto panel = makePanel();
    // One repeat makes the first pass finish the run, and the loop mode then asks for the next
    // section. As the loop cannot move there, the run is expected to end like a plain stop, with
    // the playhead at 8.0.
    transport.getLooperNumRepeatsValue().setValue (1, nullptr);
    transport.getLoopModeValue().setValue ((int) TransportModel::ToNextSection, nullptr);
    transport.setLooping (true, nullptr);
    setPlayState (TransportModel::Playing);
    playOnePass();
    EXPECT_NE (transport.getPlayState(), TransportModel::Playing); // stopped (no device here: "device unavailable")
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 8.0);
}

TEST_F (PlayroomControllerTest, LoopingOffSuspendsTheKeyTrainerAndLoopingOnResumesIt)
{
    auto panel = makePanel();
    // The trainer needs a song key to count from. Pattern 3 climbs by semitones, and with one
    // repeat per key two passes lead from C to a shift of +2.
    keyTrainer.keyChanged ("C", 0, "C");
    keyTrainer.setPredefinedPattern (3);
    keyTrainer.setRepeatKey (1);
    transport.setLooping (true, nullptr);
    keyTrainer.setEnabled (true);
    EXPECT_FALSE (panel->getPitchPanel().getSemitones().isEnabled());
    playOnePass();
    playOnePass();
    EXPECT_EQ (dsp.tuningSemitones.get(), 2);
    // The looper's counter runs along with the trainer: it starts at 1 and has seen two passes.
    EXPECT_EQ (transport.getLooperCurrentLoop(), 3);

    transport.setLooping (false, nullptr);
    EXPECT_FALSE (keyTrainer.isEnabled());
    // The controller remembers which trainer to bring back, with 1 for the phrase trainer and 2
    // for the key trainer. The pitch shift does not wait for that and is taken away as soon as
    // looping ends.
    EXPECT_EQ (panel->getController().getSuspendedTrainer(), 2);
    EXPECT_EQ (dsp.tuningSemitones.get(), 0);

    transport.setLooping (true, nullptr);
    EXPECT_TRUE (keyTrainer.isEnabled());
    // Resuming starts the sequence over from its first key instead of going on at index 2, so the
    // next pass gives +1 and not +3.
    EXPECT_EQ (keyTrainer.getKeyIndex(), 0);
    EXPECT_EQ (dsp.tuningSemitones.get(), 0);
    playOnePass();
    EXPECT_EQ (dsp.tuningSemitones.get(), 1);
}

TEST_F (PlayroomControllerTest, TheTwoTrainersAreNeverOnTogether)
{
    auto panel = makePanel();
    keyTrainer.keyChanged ("C", 0, "C");
    transport.setLooping (true, nullptr);
    // Enabling one trainer switches the other off, in both directions. The controller's number
    // follows the one enabled last, even while that one is running: 2 after the key trainer, 1
    // after the phrase trainer.
    phraseTrainer.setEnabled (true);
    keyTrainer.setEnabled (true);
    EXPECT_FALSE (phraseTrainer.isEnabled());
    EXPECT_EQ (panel->getController().getSuspendedTrainer(), 2);
    phraseTrainer.setEnabled (true);
    EXPECT_FALSE (keyTrainer.isEnabled());
    EXPECT_EQ (panel->getController().getSuspendedTrainer(), 1);
}

TEST_F (PlayroomControllerTest, MovingTheLoopRestartsTheTrainerDraggingOneEdgeDoesNot)
{
    auto panel = makePanel();
    setPhrase (60, 120, 30, 1);
    transport.setLooping (true, nullptr);
    phraseTrainer.setEnabled (true);
    playOnePass();
    ASSERT_FLOAT_EQ (dsp.speed.get(), 0.75f);
    // Only the end moves, from 8 to 9, which is what dragging one handle does, so the run keeps
    // its 90 BPM. The next call changes both ends, which counts as a new loop and takes the tempo
    // back to 60.
    setLoop ({ 4.0f, 9.0f });
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.75f);
    setLoop ({ 10.0f, 15.0f });
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.5f);
}

TEST_F (PlayroomControllerTest, StepTrainerWhileNotLoopingChangesNothing)
{
    auto panel = makePanel();
    setPhrase (60, 120, 30, 0);
    transport.setLooping (true, nullptr);
    phraseTrainer.setEnabled (true);
    transport.setLooping (false, nullptr);
    // The speed is read after looping went off, because suspending the trainer may itself change
    // it. The test is about the step alone.
    const auto speed = dsp.speed.get();
    // Position 6.0 lies between the loop's ends, so a step that wrongly jumped to the loop start
    // would show up as 4.0.
    transport.setPlayheadTime (6.0, nullptr, true);
    panel->stepTrainer (true);
    EXPECT_FLOAT_EQ (dsp.speed.get(), speed);
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 6.0);
}

TEST_F (PlayroomControllerTest, TheFiveRowMembersSitThirtyApartCentred)
{
    auto panel = makePanel();
    // The x positions add up from the left margin: 23 + 290 + 30 = 343 for the loop control, then
    // 343 + 210 + 30 = 583 for the phrase trainer, and 583 + 220 + 30 = 833 for the metronome.
    EXPECT_EQ (panel->getSpeedGroup().getX(), 23);
    EXPECT_EQ (panel->getLoopControl().getX(), 23 + 290 + 30);
    EXPECT_EQ (panel->getPhraseTrainer().getBounds(), juce::Rectangle<int> (23 + 290 + 30 + 210 + 30, 0, 220, 142));
    // The key trainer shares the phrase trainer's column, 5 pixels below it (142 to 147). Both it
    // and the pitch panel, which starts at 100, end at y 220.
    EXPECT_EQ (panel->getKeyTrainer().getBounds(), juce::Rectangle<int> (panel->getPhraseTrainer().getX(), 147, 220, 73));
    EXPECT_EQ (panel->getPitchPanel().getBounds(), juce::Rectangle<int> (23, 100, 290, 120));
    EXPECT_EQ (panel->getMetronome().getX(), panel->getPhraseTrainer().getRight() + 30);
    transport_test::saveSnapshot (*panel, "tools_tab_trainers.png");
}

// ---- the phrase trainer panel

TEST_F (PlayroomControllerTest, PhraseFieldsTakePercentsAndLoopsAndTheirEdges)
{
    auto panel = makePanel();
    auto& p = panel->getPhraseTrainer();
    // The phrase panel is usable only while looping is on; the end of the test switches looping
    // off and expects it disabled.
    transport.setLooping (true, nullptr);
    EXPECT_TRUE (p.isEnabled());

    // The end is 200 here so that the new start of 108 BPM stays below it.
    setPhrase (60, 200, 5, 2);
    p.applyFieldValue (PhraseTrainerComponent::startPct, 90); // 90 % of 120
    EXPECT_FLOAT_EQ (phraseTrainer.getStartBpm(), 108.0f);
    EXPECT_EQ (p.getField (PhraseTrainerComponent::startPct).getText(), "90%");

    setPhrase (60, 120, 5, 2);
    // The number of loops includes both the first and the last tempo, so four loops make three
    // steps: (120 - 60) / (4 - 1) = 20, giving 60, 80, 100 and 120.
    p.applyFieldValue (PhraseTrainerComponent::incLoops, 4);
    EXPECT_FLOAT_EQ (phraseTrainer.getIncBpm(), 20.0f);
    EXPECT_EQ (p.getField (PhraseTrainerComponent::incLoops).getText(), "4 Lps");

    // One loop over an empty range: no increment to compute (0 / 0), nothing changes.
    setPhrase (100, 100, 5, 2);
    p.applyFieldValue (PhraseTrainerComponent::incLoops, 1);
    EXPECT_FLOAT_EQ (phraseTrainer.getIncBpm(), 5.0f);

    // Clearing sets the repeats to zero, and the next button changes its look with them, because
    // from then on it is the button and not the passes that steps the tempo.
    p.getClearButton().triggerClick();
    pump (50);
    EXPECT_EQ (phraseTrainer.getNumRepeats(), 0);
    EXPECT_EQ (p.getNextButton().getName(), "xOutlined");

    transport.setLooping (false, nullptr);
    EXPECT_FALSE (p.isEnabled());
}

// One tempo reads alike in the trainer and the metronome: 102.5 BPM is "102.5" there and 103 in
// whole BPM (rounding half to even read 102), and a range a hair below it still reads 103.
TEST_F (PlayroomControllerTest, TheTrainersTempoReadsAsTheMetronomeShowsIt)
{
    auto panel = makePanel();
    auto& p = panel->getPhraseTrainer();
    // The song's tempo and the metronome's tempo are set separately, because each display reads
    // its own model.
    beats.getState().setProperty (IDs::AvgBpm, 102.5f, nullptr);
    metronome.getBpmValue() = 102.5f;
    EXPECT_EQ (panel->getMetronome().getBpmLabel().getText(), "102.5");
    const std::pair<float, const char*> rows[] = { { 102.5f, "103" }, { (float) (102.5 * 0.9999999776482582), "103" }, { 102.44f, "102" } };
    for (const auto& [end, shown] : rows)
    {
        setPhrase (62.5f, end, 5, 2);
        EXPECT_EQ (p.getField (PhraseTrainerComponent::endBpm).getText(), shown) << end;
        // 62.5 is another exact half with an even whole part: rounding half up gives 63, where
        // rounding half to even would give 62.
        EXPECT_EQ (p.getField (PhraseTrainerComponent::startBpm).getText(), "63");
        if (end == 102.5f)
            transport_test::saveSnapshot (*panel, "trainer_and_metronome_tempo.png");
    }
}

TEST_F (PlayroomControllerTest, WithoutASongTempoPercentsShowADashAndChangeNothing)
{
    auto panel = makePanel();
    auto& p = panel->getPhraseTrainer();
    setPhrase (60, 120, 5, 2);
    // With a song tempo of 0 a percentage has nothing to relate to. The field then shows a dash,
    // applying 50 leaves the end at 120, and the playback speed must not become infinite or NaN.
    beats.getState().setProperty (IDs::AvgBpm, 0.0f, nullptr);
    EXPECT_EQ (p.getField (PhraseTrainerComponent::startPct).getText(), "-");
    p.applyFieldValue (PhraseTrainerComponent::endPct, 50);
    EXPECT_FLOAT_EQ (phraseTrainer.getEndBpm(), 120.0f);
    EXPECT_TRUE (std::isfinite (dsp.speed.get()));
}

// ---- the pitch panel

TEST_F (PlayroomControllerTest, PitchSlidersShowStoredValuesOutsideTheirRangeWithoutWritingThem)
{
    dsp.getState().setProperty (IDs::tuning_cents, 50, nullptr);
    dsp.getState().setProperty (IDs::tuning_semitones, 12, nullptr);
    dsp.getState().setProperty (IDs::speed, 0.8803f, nullptr);
    // The copy is taken before the panel exists, so the later comparison covers both building the
    // panel and the messages handled afterwards. The sliders stop at 49 cents and 11 semitones,
    // while the stored 50 and 12 stay as they are.
    const auto before = dsp.getState().createCopy();
    auto panel = makePanel();
    pump (50);
    EXPECT_DOUBLE_EQ (panel->getPitchPanel().getCents().getValue(), 49.0);
    EXPECT_DOUBLE_EQ (panel->getPitchPanel().getSemitones().getValue(), 11.0);
    EXPECT_TRUE (dsp.getState().isEquivalentTo (before));

    // A change that comes from the slider itself is written through, unlike the clamping above.
    panel->getPitchPanel().getCents().setValue (-20, juce::sendNotificationSync); // a click
    EXPECT_EQ (dsp.tuningCents.get(), -20);
}

TEST_F (PlayroomControllerTest, AutoPitchTunesToA440AndNeedsAnEstimate)
{
    // The result is the shift that brings the estimate to the nearest semitone of A440 tuning. 10
    // cents sharp needs -10, while 60 cents sharp is only 40 below the next semitone and so gives
    // +40. A deviation of 3 cents gives 0.
    const struct
    {
        double hz;
        int cents;
    } cases[] = { { 440.0, 0 }, { 440.0 * std::pow (2.0, 10.0 / 1200.0), -10 }, { 440.0 * std::pow (2.0, 3.0 / 1200.0), 0 },
                  { 440.0 * std::pow (2.0, 60.0 / 1200.0), 40 } };
    for (const auto& c : cases)
        EXPECT_EQ (PitchModifyComponent::autoPitchCents (c.hz), c.cents) << c.hz;

    auto panel = makePanel();
    // Octave and semitones start away from zero to show that auto pitch replaces the whole tuning
    // and does not just add its cents to it.
    dsp.setTuning (1, 2, 0);
    chords.setEstimatedTuning (440.0f * (float) std::pow (2.0, 10.0 / 1200.0), 10.0f, nullptr);
    panel->getPitchPanel().getAutoPitchButton().triggerClick();
    pump (50);
    EXPECT_EQ (dsp.tuningOctaves.get(), 0);
    EXPECT_EQ (dsp.tuningSemitones.get(), 0);
    EXPECT_EQ (dsp.tuningCents.get(), -10);

    dsp.setTuning (0, 3, 0);
    // An estimate of 0 Hz stands for no estimate. Auto pitch must then leave the +3 semitones
    // alone, and the pitch scale stays at 2^(3/12), about 1.19.
    chords.setEstimatedTuning (0.0f, 0.0f, nullptr); // no estimate
    panel->getPitchPanel().autoPitch();
    EXPECT_EQ (dsp.tuningSemitones.get(), 3);
    EXPECT_FLOAT_EQ (dsp.pitchScale.get(), (float) std::pow (2.0, 3.0 / 12.0));
}

TEST_F (PlayroomControllerTest, ThePopupButtonOpensAPitchPanelInACallOut)
{
    juce::Component parent;
    parent.setBounds (0, 0, 400, 300);
    PopupDialogButton button (dsp);
    EXPECT_EQ (button.getName(), "popup");
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 12, 12));
    EXPECT_EQ (button.getTooltip(), "Display the pitch change dialog");
    parent.addAndMakeVisible (button);
    button.setTopLeftPosition (150, 100);

    // The call-out is added to the button's parent, so it is looked for among that component's
    // children; null means that it is not open.
    const auto findCallOut = [&parent]() -> juce::CallOutBox*
    {
        for (auto* child : parent.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                return box;
        return nullptr;
    };
    button.triggerClick();
    // The click is posted and the box appears later, so the test polls for up to 2000 ms. The
    // assertion keeps the code below from using a null box.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return findCallOut() != nullptr; }, 2000));
    auto* box = findCallOut();
    PitchModifyComponent* panel = nullptr;
    for (auto* child : box->getChildren())
        if (auto* p = dynamic_cast<PitchModifyComponent*> (child))
            panel = p;
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 220);
    EXPECT_EQ (panel->getInstrumentTranspose().getWidth(), 0); // no room beside its label at 220
    // Dismissing a call-out finishes through the message loop. Waiting for it to disappear lets it
    // go before the button and the parent, which are locals of this test, are destroyed.
    box->dismiss();
    testing_support::pumpUntil ([&] { return findCallOut() == nullptr; }, 2000);
}

// ---- the key trainer panel and its settings dialog

TEST_F (PlayroomControllerTest, KeyPanelNeedsALoopAndAKeyAndItsDialogResultIsStored)
{
    auto panel = makePanel();
    auto& k = panel->getKeyTrainer();
    transport.setLooping (true, nullptr);
    // A dash stands for no known key. Even with looping on, the panel stays disabled until a real
    // key arrives.
    keyTrainer.keyChanged ("-", 0, "-");
    EXPECT_FALSE (k.isEnabled());
    keyTrainer.keyChanged ("D", 0, "D");
    EXPECT_TRUE (k.isEnabled());

    keyTrainer.setRepeatKey (0);
    EXPECT_EQ (k.getNextButton().getName(), "xOutlined");
    EXPECT_EQ (k.getPrevButton().getName(), "xOutlined");

    // The sequence is kept for comparison, and the cancelled result carries values that differ
    // from the stored ones, so storing any of them would show.
    const auto sequence = keyTrainer.getSequence();
    k.applyDialogResult (0, 5, 5, "E F", 0); // Cancel
    EXPECT_EQ (keyTrainer.getRepeatKey(), 0);
    EXPECT_EQ (keyTrainer.getSequence(), sequence);

    // A pattern's text edited by the user becomes a sequence of its own.
    auto edited = keyTrainer.makePredefinedSequence (1).replace ("A ", "Bb ");
    // A result of 1 accepts the dialog, with 2 repeats per key and 3 per sequence. Pattern 1 is
    // still passed along, but the text no longer matches it, so the stored pattern becomes 0 and
    // the text itself is kept.
    k.applyDialogResult (1, 2, 3, edited, 1);
    EXPECT_EQ (keyTrainer.getPredefinedPattern(), 0);
    EXPECT_EQ (keyTrainer.getRepeatKey(), 2);
    EXPECT_EQ (keyTrainer.getRepeatSequence(), 3);
    EXPECT_EQ (keyTrainer.getSequence(), edited);
    EXPECT_EQ (k.getSequenceLabel().getText(), edited);
}

TEST_F (PlayroomControllerTest, KeyDialogPatternsAndValidation)
{
    keyTrainer.keyChanged ("D", 0, "D");
    KeyTrainerDialog dialog (keyTrainer, 1, 1, "D E", 0);
    // The box's item ids are the pattern numbers. Choosing id 3 replaces the text "D E" with that
    // pattern written out from the song's key, D.
    dialog.getSequenceBox().setSelectedId (3, juce::sendNotificationSync);
    pump (50);
    EXPECT_EQ (dialog.getSequenceBox().getText(), keyTrainer.makePredefinedSequence (3));
    EXPECT_TRUE (dialog.getSequenceBox().getText().startsWith ("D "));
    EXPECT_EQ (dialog.getPatternId(), 3);

    dialog.getSequenceBox().setText ("D X", juce::dontSendNotification);
    // For a bad entry validate() returns the offending key by itself, and invalidKeyMessage()
    // turns it into a sentence. For an empty list it returns the finished message.
    EXPECT_EQ (dialog.validate(), "X");
    EXPECT_TRUE (KeyTrainerDialog::invalidKeyMessage ("X").startsWith ("'X' is NOT a valid Key."));
    dialog.getSequenceBox().setText ("", juce::dontSendNotification);
    EXPECT_EQ (dialog.validate(), "Must enter at least ONE Key");
}

// The key the trainer applies transposes the shown key ("Pitch Transposes" is on), yet the trainer
// keeps its list on the song's key and steps on: loop passes and "Next Key"/"Prev Key" move
// through the circle of fifths from G, and a pitch set in the pitch panel beforehand roots nothing.
TEST_F (PlayroomControllerTest, TheKeyTrainerStepsOnAlthoughItsPitchShiftTransposesTheShownKey)
{
    auto panel = makePanel();
    juce::ValueTree tonal (IDs::Tonal);
    tonal.setProperty (IDs::Key, "G", nullptr);
    chords.setChordsState (tonal, nullptr); // joins the playback pitch, as a loaded song does
    ASSERT_EQ (keyTrainer.getSongKey(), "G");
    dsp.setTuning (0, 2, 0); // +2 in the pitch panel: the song is heard and shown in A
    // This confirms the starting point: the song key stays G while the shown key has already moved
    // two semitones up to A. Without that difference the test would prove nothing.
    ASSERT_EQ (chords.getKey(), "A");

    keyTrainer.setPredefinedPattern (1);
    keyTrainer.setRepeatKey (1);
    transport.setLooping (true, nullptr);
    keyTrainer.setEnabled (true);
    const auto text = [this] { return LoopPointsMarker::statusText (transport, &phraseTrainer, &keyTrainer); };

    // Each step runs its action and then states the whole expected result, so the rows depend on
    // their order and continue from one another.
    struct Step { const char* what; std::function<void()> act; const char* status; int semitones; };
    // Shifts count from G, not from the shown A, and take the shorter way round: D is 7 up or 5
    // down, so -5, and F# is 11 up, so -1. C# at 6 stays positive. The first row has no action
    // because it checks what enabling did, which includes replacing the panel's +2 with 0.
    const Step steps[] = {
        { "switched on", [] {}, "Key: G (1/12)    Rpt: 1    Seq: 1", 0 },
        { "pass 1", [this] { playOnePass(); }, "Key: D (2/12)    Rpt: 1    Seq: 1", -5 },
        { "pass 2", [this] { playOnePass(); }, "Key: A (3/12)    Rpt: 1    Seq: 1", 2 },
        { "pass 3", [this] { playOnePass(); }, "Key: E (4/12)    Rpt: 1    Seq: 1", -3 },
        { "Next Key", [&] { panel->stepTrainer (true); }, "Key: B (5/12)    Rpt: 1    Seq: 1", 4 },
        { "Next Key", [&] { panel->stepTrainer (true); }, "Key: F# (6/12)    Rpt: 1    Seq: 1", -1 },
        { "Next Key", [&] { panel->stepTrainer (true); }, "Key: C# (7/12)    Rpt: 1    Seq: 1", 6 },
        { "Prev Key", [&] { panel->stepTrainer (false); }, "Key: F# (6/12)    Rpt: 1    Seq: 1", -1 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        EXPECT_EQ (text(), juce::String (step.status));
        EXPECT_EQ (dsp.tuningSemitones.get(), step.semitones);
        EXPECT_EQ (keyTrainer.getSongKey(), "G");
        // The list must still begin at G after each step. If it were rebuilt from the shown key,
        // the trainer would lose its place as soon as it shifted the pitch.
        EXPECT_TRUE (keyTrainer.getSequence().startsWith ("G D A E ")) << keyTrainer.getSequence();
    }

    // Switching the trainer off restores the shift that was there before it was enabled, +2, and
    // not zero.
    keyTrainer.setEnabled (false);
    EXPECT_EQ (dsp.tuningSemitones.get(), 2) << "the pitch panel's shift comes back";
    EXPECT_EQ (keyTrainer.getSongKey(), "G");
}

// ---- the loop handles' status text

TEST_F (PlayroomControllerTest, TheLoopHandlesShowTheRunningTrainer)
{
    auto panel = makePanel();
    const auto text = [this] { return LoopPointsMarker::statusText (transport, &phraseTrainer, &keyTrainer); };
    // L shows the passes still to play, counting the current one: 3 at the start and 2 after one
    // pass.
    transport.getLooperNumRepeatsValue().setValue (3, nullptr);
    transport.setLooping (true, nullptr);
    EXPECT_EQ (text(), "L: 3");
    playOnePass();
    EXPECT_EQ (text(), "L: 2");

    setPhrase (60, 120, 30, 1);
    // The text now describes the trainer's run. 60 of 120 BPM is 50%, and the three tempos 60, 90
    // and 120 with one pass each make L: 3. After three passes the line is replaced by "Finished".
    phraseTrainer.setEnabled (true);
    EXPECT_EQ (text(), "T: 60 (50%)    Rpt: 1    L: 3");
    playOnePass();
    EXPECT_EQ (text(), "T: 90 (75%)    Rpt: 1    L: 2");
    playOnePass();
    playOnePass();
    EXPECT_EQ (text(), "Finished");

    keyTrainer.setPredefinedPattern (3);
    // Two repeats per key mean that the first pass only lowers Rpt from 2 to 1. The second pass
    // moves to key 2 of 12 and sets Rpt back to 2.
    keyTrainer.setRepeatKey (2);
    keyTrainer.setRepeatSequence (1);
    keyTrainer.setEnabled (true);
    EXPECT_EQ (text(), "Key: C (1/12)    Rpt: 2    Seq: 1");
    playOnePass();
    EXPECT_EQ (text(), "Key: C (1/12)    Rpt: 1    Seq: 1");
    playOnePass();
    EXPECT_EQ (text(), "Key: " + keyTrainer.getCurrentKeyName() + " (2/12)    Rpt: 2    Seq: 1");
    // The expected name is built by the model itself as one semitone above C, so the test does not
    // depend on how that key is spelled. trim() removes the white space around the single name.
    EXPECT_EQ (keyTrainer.getCurrentKeyName(), KeyTrainerDataModel::keySequenceText ({ 1 }, "C").trim());
}
