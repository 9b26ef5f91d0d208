/*
 * Checks how the model keeps speed, gains, pan and tuning within their rules, and what it makes of
 * a saved song. Each test starts from a fresh model over an empty "DspData" tree, with a recorder
 * joined as listener to note which properties change. Values go in through setters, straight
 * through the properties or through loadState, and are then read back. The pitch ratio and its
 * octave, semitone and cent parts are two forms of one setting, so a write to either must show up
 * in the other.
 */
#include "app/Identifiers.h"
#include "model/DspDataModel.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder : DspDataModel::Listener
{
    std::vector<juce::String> properties;
    void dspPropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { properties.push_back (p.toString()); }
};

class DspDataModelTest : public ::testing::Test
{
protected:
    // Both members exist by the time this body runs, and the destructor body runs before either is
    // destroyed, so the model never holds a dangling listener.
    DspDataModelTest() { model.addListener (&recorder); }
    ~DspDataModelTest() override { model.removeListener (&recorder); }

    DspDataModel model { juce::ValueTree ("DspData") };
    Recorder recorder;
};
}

TEST_F (DspDataModelTest, SpeedIsClampedAndUnusableValuesNeverStored)
{
    struct Case { float in; float stored; };
    const Case kCases[] = {
        { 5.0f, 2.0f }, { 0.01f, 0.1f }, { 0.0f, 0.1f }, { 1.25f, 1.25f },
        { std::numeric_limits<float>::infinity(), 2.0f }, // 120 BPM over an average of 0 BPM
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.in);
        model.setSpeed (c.in);
        EXPECT_EQ (model.speed.get(), c.stored);
    }

    // A known value goes in first, because NaN must leave the old speed alone. NaN compares false
    // with both limits, so a clamp by comparison would let it through.
    model.setSpeed (1.5f);
    model.setSpeed (std::numeric_limits<float>::quiet_NaN()); // 0 / 0 BPM
    EXPECT_EQ (model.speed.get(), 1.5f);

    recorder.properties.clear();
    model.setSpeed (1.5f);
    EXPECT_TRUE (recorder.properties.empty()) << "the same value again sends no change";
}

TEST_F (DspDataModelTest, PitchForms)
{
    // Cents set by hand fold into semitones; the ratio follows.
    model.tuningCents = 70;
    // 70 cents is nearer to one semitone (100) than to none, so it becomes 1 semitone and -30
    // cents.
    EXPECT_EQ (model.tuningSemitones.get(), 1);
    EXPECT_EQ (model.tuningCents.get(), -30);
    EXPECT_NEAR (model.pitchScale.get(), std::pow (2.0f, 70.0f / 1200.0f), 1e-6);

    struct Case { float ratio; int octaves, semitones, cents; };
    // The fraction of a cent is dropped before folding: ratio 1.5 is 701.96 cents, taken as 701 =
    // 7 * 100 + 1, and 151.5 cents is taken as 151 = 2 * 100 - 49. An octave up counts as an
    // octave, but an octave down stays as -12 semitones.
    const Case kCases[] = { { 1.5f, 0, 7, 1 }, { 2.0f, 1, 0, 0 }, { 0.5f, 0, -12, 0 },
                            { std::pow (2.0f, 151.5f / 1200.0f), 0, 2, -49 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.ratio);
        model.pitchScale = c.ratio;
        EXPECT_EQ (model.tuningOctaves.get(), c.octaves);
        EXPECT_EQ (model.tuningSemitones.get(), c.semitones);
        EXPECT_EQ (model.tuningCents.get(), c.cents);
        EXPECT_EQ (model.pitchScale.get(), c.ratio) << "the ratio set last is kept exactly";
    }

    // 3 * 100 - 80 = 220 cents, which folds to 2 semitones and 20 cents.
    model.setTuning (0, 3, -80);
    EXPECT_EQ (model.tuningSemitones.get(), 2);
    EXPECT_EQ (model.tuningCents.get(), 20);
    EXPECT_NEAR (model.pitchScale.get(), std::pow (2.0, 220.0 / 1200.0), 1e-6);

    model.setTuningFromPitchScale (0.0f);
    EXPECT_NEAR (model.pitchScale.get(), std::pow (2.0, 220.0 / 1200.0), 1e-6) << "a zero ratio is ignored";
}

TEST_F (DspDataModelTest, LoadStateTakesSavedValuesWithDefaults)
{
    juce::ValueTree song ("DspData");
    song.setProperty (IDs::speed, 0.75, nullptr);
    song.setProperty (IDs::songMuted, true, nullptr);
    model.loadState (song);
    EXPECT_EQ (model.speed.get(), 0.75f);
    EXPECT_TRUE (model.songMuted.get());
    EXPECT_EQ (model.centreFrequencyHz.get(), 440.0);
    EXPECT_EQ (model.pitchScale.get(), 1.0f);

    // A saved speed of 0 would stall playback.
    song.setProperty (IDs::speed, 0.0, nullptr);
    // Here zero falls back to the default 1.0, whereas setSpeed (0) raises it to the minimum 0.1.
    model.loadState (song);
    EXPECT_EQ (model.speed.get(), 1.0f);
}

TEST_F (DspDataModelTest, SavedGainsAndPanOutsideTheirRangesAreClamped)
{
    struct Case
    {
        const char* name;
        const juce::Identifier& id;
        juce::var saved;
        float loaded;
    };
    // The first value is a string, the form in which properties arrive from XML, so the clamp has
    // to work on the number it converts to.
    const Case kCases[] = {
        { "huge song gain", IDs::songVolume, "1e9", DspDataModel::kMaxSongVolume },
        { "negative song gain", IDs::songVolume, -3.0, 0.0f },
        { "song gain in range", IDs::songVolume, 1.5, 1.5f },
        { "master above unity", IDs::masterVolume, 40.0, 1.0f },
        { "pan past the right", IDs::isoPan, 7.0, 1.0f },
        { "pan past the left", IDs::isoPan, -7.0, -1.0f },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree song ("DspData");
        song.setProperty (c.id, c.saved, nullptr);
        model.loadState (song);
        EXPECT_EQ ((float) model.state[c.id], c.loaded) << "the clamped value is what is saved";
    }

    model.setSongVolume (1e9f);
    EXPECT_EQ (model.songVolume.get(), DspDataModel::kMaxSongVolume);
    model.setSongVolume (-1.0f);
    EXPECT_EQ (model.songVolume.get(), 0.0f);
}
