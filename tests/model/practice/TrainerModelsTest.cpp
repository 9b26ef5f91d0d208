// The phrase and key trainers on the program's registered models: the tempo and key steps a loop
// pass makes, what loading a song's state does to the settings, and switching off.

#include "support/RegisteredModels.h"

#include "model/BeatsDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Runs both trainers on one set of models with a song tempo of 100 BPM, so a trainer tempo reads
// directly as a speed: 80 BPM gives 0.8. The trainers' effects are read from the DSP model and,
// for loops, from the transport.
class TrainerModelsTest : public ::testing::Test
{
protected:
    TrainerModelsTest()
    {
        setSongTempo (100.0f);
        phrase.initialise();
        key.initialise();
    }

    // Stores the tempo in the beats model and also reports it to the phrase trainer. A tempo of 0
    // stands for a song whose tempo is not known.
    void setSongTempo (float bpm)
    {
        models.beats.getState().setProperty (IDs::AvgBpm, bpm, nullptr);
        phrase.avgBpmChanged (bpm);
    }

    /** Start, end and increment in BPM, the repeats, and the trainer switched on and restarted. */
    void startPhrase (float start, float end, float inc, int repeats)
    {
        phrase.setBpmRange (start, end);
        phrase.setIncBpm (inc);
        phrase.setNumRepeats (repeats);
        phrase.setEnabled (true);
        // Comes after switching on, which notes the speed to restore later; the run then begins at
        // the start tempo.
        phrase.restart();
    }

    // Returns one entry more than the passes: the tempo before the first pass, then the tempo
    // after each. A step of 0 stands for a loop pass, while 1 and -1 move at once.
    std::vector<double> tempos (int passes)
    {
        std::vector<double> t { phrase.getCurrentTempo() };
        for (int i = 0; i < passes; ++i)
        {
            phrase.stepTempo (0);
            t.push_back (phrase.getCurrentTempo());
        }
        return t;
    }

    void setSongKey (const juce::String& k) { key.keyChanged (k, 0, k); }

    // Declared before the references below, which bind to its members during construction.
    testing_support::RegisteredModels models;
    PhraseTrainerDataModel& phrase = models.phraseTrainer;
    KeyTrainerDataModel& key = models.keyTrainer;
    DspDataModel& dsp = models.dsp;
    TransportModel& transport = models.transport;
};
} // namespace

// ---- phrase trainer

TEST_F (TrainerModelsTest, PhrasePassesCountRepeatsThenRaiseTheTempoUntilTheEnd)
{
    startPhrase (80, 100, 5, 2);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.8f);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 0);

    // The repeat counter starts at 1. With two repeats the first pass raises it to 2, and the
    // second raises the tempo and sets it back to 1.
    EXPECT_FALSE (phrase.stepTempo (0)); // only counts
    EXPECT_EQ (phrase.getRepeatCounter(), 2);
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 80.0);

    EXPECT_FALSE (phrase.stepTempo (0));
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 85.0);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.85f);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 1);
    EXPECT_EQ (phrase.getRepeatCounter(), 1);

    // Passes 2, 4 and 6 raise the tempo, so the loop ends with 100 just reached and its first
    // repeat still to be counted.
    for (int pass = 0; pass < 6; ++pass) // 90, 95, 100 with two passes each
        EXPECT_FALSE (phrase.stepTempo (0));
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 100.0);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 1.0f);
    EXPECT_FALSE (phrase.stepTempo (0)); // the second pass at 100
    EXPECT_FALSE (phrase.isFinished());
    // The repeats at the end tempo are used up, so the step reports the end and leaves the tempo
    // at 100.
    EXPECT_TRUE (phrase.stepTempo (0));
    EXPECT_TRUE (phrase.isFinished());
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 100.0);
}

TEST_F (TrainerModelsTest, AnIncrementThatOvershootsIsCutToTheEndTempo)
{
    startPhrase (80, 100, 7, 1);
    // The step after 94 would give 101 and is cut to 100. The short last step counts too, which
    // makes four tempi.
    EXPECT_EQ (tempos (3), (std::vector<double> { 80, 87, 94, 100 }));
    EXPECT_EQ (phrase.getNumSteps(), 4);

    phrase.setBpmRange (100, 120);
    phrase.setIncBpm (5);
    // Both ends count: 100, 105, 110, 115 and 120. An increment of 0 leaves a single step instead
    // of dividing by zero.
    EXPECT_EQ (phrase.getNumSteps(), 5);
    phrase.setIncBpm (0);
    EXPECT_EQ (phrase.getNumSteps(), 1);
}

TEST_F (TrainerModelsTest, StepBackAtTheStartTempoKeepsItAndTheLoopCount)
{
    startPhrase (80, 100, 5, 3);
    // A count other than 0 shows that stepping back at the start neither lowers nor resets it.
    transport.getLooperCurrentLoopValue().setValue (4, nullptr);
    EXPECT_FALSE (phrase.stepTempo (-1));
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 80.0);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 4);

    // A direct step does not wait for the three repeats. Each one moves the tempo by 5 and the
    // loop count by one, so two steps give 90 and 6, and one back gives 85 and 5.
    phrase.stepTempo (1);
    phrase.stepTempo (1);
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 90.0);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 6);
    phrase.stepTempo (-1);
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 85.0);
    EXPECT_EQ (transport.getLooperCurrentLoop(), 5);
}

TEST_F (TrainerModelsTest, LoadingCutsTheTempiToTwiceTheSongTempoAndTheStartToTheEnd)
{
    juce::ValueTree saved (IDs::Trainers);
    saved.setProperty (IDs::PhraseStartBpm, 150.0f, nullptr);
    saved.setProperty (IDs::PhraseEndBpm, 120.0f, nullptr);
    phrase.loadState (saved);
    // Both values are below the limit of 2 x 100 = 200, but the start lies above the end. The
    // start comes down to 120; the end is not raised to 150.
    EXPECT_FLOAT_EQ (phrase.getStartBpm(), 120.0f);
    EXPECT_FLOAT_EQ (phrase.getEndBpm(), 120.0f);
    // The saved tree has neither increment nor repeats, so these are the model's own values.
    EXPECT_FLOAT_EQ (phrase.getIncBpm(), 5.0f);
    EXPECT_EQ (phrase.getNumRepeats(), 3);

    saved.setProperty (IDs::PhraseStartBpm, 260.0f, nullptr);
    saved.setProperty (IDs::PhraseEndBpm, 290.0f, nullptr);
    phrase.loadState (saved);
    EXPECT_FLOAT_EQ (phrase.getStartBpm(), 200.0f);
    EXPECT_FLOAT_EQ (phrase.getEndBpm(), 200.0f);
}

TEST_F (TrainerModelsTest, WithoutRepeatsPassesNeverAdvanceOnlyNextSteps)
{
    startPhrase (80, 100, 5, 2);
    // Zero repeats turns off the advance by passes; it does not mean that each pass advances.
    phrase.setNumRepeats (0);
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_FALSE (phrase.stepTempo (0));
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 80.0);
    phrase.stepTempo (1);
    EXPECT_DOUBLE_EQ (phrase.getCurrentTempo(), 85.0);
}

TEST_F (TrainerModelsTest, SwitchingOffRestoresTheSpeedFoundWhenSwitchedOn)
{
    // Set before the trainer is switched on, because that is the moment at which the speed to
    // restore is noted.
    dsp.setSpeed (0.5f);
    startPhrase (80, 100, 5, 1);
    EXPECT_FLOAT_EQ (phrase.getPreTempo(), 0.5f);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.8f);
    phrase.setEnabled (false);
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.5f);
}

TEST_F (TrainerModelsTest, WithoutASongTempoTheSpeedStays)
{
    dsp.setSpeed (0.9f);
    startPhrase (80, 100, 5, 1);
    // The run has already set the speed to 80 / 100 = 0.8. Speed is trainer tempo over song tempo,
    // so with 0 there is nothing to divide by and the step leaves the speed alone.
    setSongTempo (0.0f);
    phrase.stepTempo (1);
    phrase.applyTempo();
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.8f); // the last speed that had a tempo to go by
    EXPECT_TRUE (std::isfinite (dsp.speed.get()));
}

// ---- key trainer

TEST_F (TrainerModelsTest, CircleOfFourthsFromDFoldsEachKeyToTheSmallerShift)
{
    setSongKey ("D");
    key.setPredefinedPattern (2);
    key.setEnabled (true);
    EXPECT_EQ (key.getSequence(), "D G C F Bb Eb Ab C# F# B E A "); // each key as it is written
    // Each fourth adds 5 semitones, taken within the octave: 0, 5, 10, 3, 8 and so on. Shifts
    // above 6 are folded down by 12, so 10 becomes -2 and 7 becomes -5, while 6 stays 6.
    EXPECT_EQ (key.getKeyList(), (std::vector<int> { 0, 5, -2, 3, -4, 1, 6, -1, 4, -3, 2, -5 }));
    key.restart();
    EXPECT_EQ (dsp.tuningSemitones.get(), 0);
    key.stepKey (0);
    EXPECT_EQ (dsp.tuningSemitones.get(), 5);
    // A shift of 5 semitones is a frequency ratio of 2^(5/12), about 1.335.
    EXPECT_NEAR (dsp.pitchScale.get(), std::pow (2.0, 5.0 / 12.0), 1.0e-5);
}

// Needs no fixture, as both functions are static and work from the pattern and the start key
// alone.
TEST (KeyTrainerSpelling, PatternsNameEachKeyAsItIsWritten)
{
    struct Row
    {
        int pattern;
        const char* start;
        const char* expected;
    };
    // The start key decides the spelling: the same pitch is Ab from G but G# from Am. A minor
    // start gives only its root, without the "m", and each name is followed by a space, the last
    // one too.
    const Row rows[] = {
        { 1, "G", "G D A E B F# C# Ab Eb Bb F C " },
        { 1, "Am", "A E B F# C# G# D# A# F C G D " },
        { 3, "F", "F Gb G Ab A Bb B C Db D Eb E " },
        { 3, "Gm", "G Ab A Bb B C C# D Eb E F F# " },
        { 2, "Eb", "Eb Ab Db Gb B E A D G C F Bb " },
    };
    for (const auto& row : rows)
        EXPECT_EQ (KeyTrainerDataModel::keySequenceText (KeyTrainerDataModel::patternOffsets (row.pattern), row.start), row.expected)
            << row.start;
}

TEST_F (TrainerModelsTest, AUserSequenceIsParsedFromTheSongKeyAndFoldedWhenSwitchedOn)
{
    setSongKey ("C");
    // Pattern 0 selects the user's own sequence instead of a computed one.
    key.setPredefinedPattern (0);
    key.setSequence ("F A");
    EXPECT_EQ (key.getKeyList(), (std::vector<int> { 5, 9 }));
    key.setEnabled (true);
    // Folding waits until the trainer is switched on: A is 9 above C before that and 9 - 12 = -3
    // after it, while F stays at 5.
    EXPECT_EQ (key.getKeyList(), (std::vector<int> { 5, -3 }));
}

TEST_F (TrainerModelsTest, KeyRepeatsThenTheNextKeyAndTheSequenceEnds)
{
    setSongKey ("C");
    key.setPredefinedPattern (0);
    key.setSequence ("C D");
    key.setRepeatKey (2);
    key.setRepeatSequence (1);
    key.setEnabled (true);
    key.restart();
    std::vector<int> played { dsp.tuningSemitones.get() }; // pass 1
    std::vector<bool> done;
    // Passes 1 and 3 only count the repeat. Pass 2 moves from C to D, and pass 4 ends the single
    // round, reports it and goes back to the first key, so the shift returns to 0.
    for (int pass = 1; pass <= 4; ++pass)
    {
        done.push_back (key.stepKey (0));
        played.push_back (dsp.tuningSemitones.get());
    }
    EXPECT_EQ (played, (std::vector<int> { 0, 0, 2, 2, 0 }));
    EXPECT_EQ (done, (std::vector<bool> { false, false, false, true }));
    EXPECT_TRUE (key.isFinished());
    EXPECT_EQ (key.getKeyIndex(), 0);
}

TEST_F (TrainerModelsTest, EndlessSequenceCyclesAndStepBackStaysAtTheFirstKey)
{
    setSongKey ("C");
    key.setPredefinedPattern (0);
    key.setSequence ("C D E");
    key.setRepeatKey (1);
    // Zero rounds means no end. Thirty passes over three keys at one pass each are ten full
    // rounds.
    key.setRepeatSequence (0);
    key.setEnabled (true);
    key.restart();
    for (int pass = 0; pass < 30; ++pass)
        EXPECT_FALSE (key.stepKey (0));
    EXPECT_FALSE (key.isFinished());

    key.restart();
    key.setRepeatKey (3);
    key.stepKey (0);
    EXPECT_EQ (key.getKeyRepeatCounter(), 2);
    // There is no key before the first, so the index stays 0, but the count of its repeats starts
    // again at 1.
    key.stepKey (-1);
    EXPECT_EQ (key.getKeyIndex(), 0);
    EXPECT_EQ (key.getKeyRepeatCounter(), 1);
}

TEST_F (TrainerModelsTest, SequenceValidation)
{
    // Returns the first name that is not a key, a message when there is no name, or an empty text
    // when all are valid. Extra spaces and lower case are accepted, double flats are not.
    EXPECT_EQ (KeyTrainerDataModel::validateSequence ("C H D"), "H");
    EXPECT_EQ (KeyTrainerDataModel::validateSequence ("   "), "Must enter at least ONE Key");
    EXPECT_EQ (KeyTrainerDataModel::validateSequence ("Cb"), "");
    // Names wrap around the octave: Cb is one below 0 and becomes 11, and B# is 12 and becomes 0.
    EXPECT_EQ (KeyTrainerDataModel::keyNamePitchClass ("Cb"), 11);
    EXPECT_EQ (KeyTrainerDataModel::keyNamePitchClass ("B#"), 0);
    EXPECT_EQ (KeyTrainerDataModel::validateSequence ("C  Dbb"), "Dbb");
    EXPECT_EQ (KeyTrainerDataModel::validateSequence ("c  d#"), "");

    setSongKey ("C");
    key.setPredefinedPattern (0);
    key.setSequence ("F A");
    // One bad name refuses the whole text, so the earlier sequence stays and F is not taken on its
    // own.
    key.setSequence ("F X"); // refused
    EXPECT_EQ (key.getSequence(), "F A");
}

TEST_F (TrainerModelsTest, LoadingTheSameSequenceStillFillsTheKeyList)
{
    setSongKey ("C");
    juce::ValueTree saved (IDs::KeyTrainer);
    saved.setProperty (IDs::KeyTrainerPredefinedSeq, 0, nullptr);
    saved.setProperty (IDs::KeyTrainerSequence, "E G", nullptr);
    key.loadState (saved);
    EXPECT_EQ (key.getKeyList(), (std::vector<int> { 4, 7 }));
    // Writing a value that a property already has sends no change notice, so the key list must not
    // depend on one to be filled.
    key.loadState (saved);
    EXPECT_EQ (key.getKeyList(), (std::vector<int> { 4, 7 }));

    // A text that is no sequence gives the pattern's.
    saved.setProperty (IDs::KeyTrainerSequence, "0 2 -3", nullptr);
    saved.setProperty (IDs::KeyTrainerPredefinedSeq, 3, nullptr);
    saved.setProperty (IDs::KeyTrainerEnabled, true, nullptr);
    key.loadState (saved);
    EXPECT_TRUE (key.isEnabled());
    EXPECT_EQ (key.getSequence(), key.makePredefinedSequence (3));
    EXPECT_EQ (key.getKeyList().size(), 12u);
}

TEST_F (TrainerModelsTest, SwitchingOffRestoresTheSemitonesAndKeepsOctavesAndCents)
{
    setSongKey ("C");
    dsp.setTuning (1, 2, 10);
    key.setPredefinedPattern (3);
    key.setEnabled (true);
    EXPECT_EQ (key.getPreSemitones(), 2);
    key.restart();
    key.stepKey (1);
    // The trainer replaces the semitones and does not add to them: the second key of this pattern
    // gives 1, not 2 + 1 = 3. Octaves and cents stay as the user set them.
    EXPECT_EQ (dsp.tuningSemitones.get(), 1);
    key.setEnabled (false);
    EXPECT_EQ (dsp.tuningSemitones.get(), 2);
    EXPECT_EQ (dsp.tuningOctaves.get(), 1);
    EXPECT_EQ (dsp.tuningCents.get(), 10);
}
