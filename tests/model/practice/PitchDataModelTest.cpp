// The pitch-view state: what loading a song's "PitchViewer" tree restores and announces, and the
// group queries.

#include "support/RegisteredModels.h"

#include "model/practice/PitchDataModel.h"

#include <gtest/gtest.h>

namespace
{
// Loads song trees into the shared pitch model and compares the state and the listener calls that
// come out. The fixture keeps one recorder registered for the length of each test; it turns every
// callback into a line of text, so that order and values can be compared as strings. Group trees
// are built separately and hung under a song tree before loadState reads it.
struct Recorder : PitchDataModel::Listener
{
    void pitchGroupsCleared() override { calls.add ("cleared"); }
    void pitchSettingChanged (int id, float value, juce::String text) override
    {
        calls.add ("setting " + juce::String (id) + " " + juce::String (value) + " '" + text + "'");
    }
    void pitchGroupLoaded (const PitchGroupInfo& g) override
    {
        calls.add ("group " + g.name + " " + g.displayName + " " + g.pitchAlgoName + " " + g.profile);
    }
    juce::StringArray calls;
};

juce::ValueTree savedGroup (const juce::String& name, const juce::String& profile = {})
{
    juce::ValueTree g (IDs::PitchGroup);
    g.setProperty (IDs::GroupName, name, nullptr);
    if (profile.isNotEmpty())
        g.setProperty (IDs::Profile, profile, nullptr);
    return g;
}

class PitchDataModelTest : public ::testing::Test
{
protected:
    // The recorder is declared last but is already built when this body runs. The destructor's
    // body in turn runs before the members go, so the model never holds a listener that no longer
    // exists.
    PitchDataModelTest() { pitch.addListener (&recorder); }
    ~PitchDataModelTest() override { pitch.removeListener (&recorder); }

    testing_support::RegisteredModels models;
    PitchDataModel& pitch = models.pitch;
    Recorder recorder;
};
} // namespace

TEST_F (PitchDataModelTest, ASongWithoutStateGetsTheDefaultsAndFiveSettingCalls)
{
    pitch.loadState (juce::ValueTree());
    const auto state = pitch.getState();
    EXPECT_TRUE ((bool) state[IDs::ShowBgKeys]);
    EXPECT_EQ (state[IDs::EditingInstrument].toString(), "");
    EXPECT_EQ ((int) state[IDs::SaveMidiRegion], 0);
    EXPECT_FALSE ((bool) state[IDs::MidiEditMode]);
    EXPECT_EQ (state[IDs::ExportMidiTrack].toString(), "");
    EXPECT_TRUE ((bool) state[IDs::ExportMidiMeta]);
    EXPECT_EQ (state[IDs::VisibleArea].toString(), "0.000000|214.000000|0.000000|578.000000");
    EXPECT_EQ (state.getNumChildren(), 0);
    // The clearing is announced first, then the five settings in rising order of id. A model that
    // announced a setting before clearing would fail here, because the whole sequence is compared
    // as one string.
    EXPECT_EQ (recorder.calls.joinIntoString ("; "),
               "cleared; setting 2 1 ''; setting 5 0 ''; setting 7 0 ''; setting 8 0 ''; setting 9 1 ''");
}

TEST_F (PitchDataModelTest, OneSavedGroupIsAlwaysRestoredTwoWithoutStemsAreDropped)
{
    juce::ValueTree song (IDs::PitchViewer);
    song.addChild (savedGroup ("mix", "all"), -1, nullptr);
    pitch.loadState (song);
    ASSERT_EQ (pitch.getNumGroups(), 1);
    EXPECT_EQ (pitch.getGroupString (0, IDs::Profile), "other");
    EXPECT_EQ (pitch.getGroupString (0, IDs::PitchAlgoName), "general");
    EXPECT_EQ (pitch.getGroupString (0, IDs::StemDisplayName), "mix");
    EXPECT_TRUE (recorder.calls.contains ("group mix mix general other"));

    // The same tree now holds two groups and neither has stems. The second load replaces the first
    // result, so even "mix", restored a moment ago, is gone.
    song.addChild (savedGroup ("vocals"), -1, nullptr);
    pitch.loadState (song);
    EXPECT_EQ (pitch.getNumGroups(), 0);
}

TEST_F (PitchDataModelTest, VisibleAreaReadsLeadingNumbersAndWritesSixDecimals)
{
    // "2x" reads as 2 up to its first letter, "junk" reads as 0, and the absent fourth part is 0
    // as well.
    EXPECT_EQ (PitchDataModel::rectangleFromText ("1.5|2x|junk"), juce::Rectangle<double> (1.5, 2.0, 0.0, 0.0));
    juce::ValueTree song (IDs::PitchViewer);
    song.setProperty (IDs::VisibleArea, "10|20|30|40", nullptr);
    pitch.loadState (song);
    EXPECT_EQ (pitch.getVisibleArea(), juce::Rectangle<double> (10, 20, 30, 40));
    EXPECT_EQ (pitch.getState()[IDs::VisibleArea].toString(), "10.000000|20.000000|30.000000|40.000000");
}

TEST_F (PitchDataModelTest, GroupQueriesDisplayKindsAndDrums)
{
    EXPECT_EQ (PitchDataModel::getDisplayKindFromName ("onset"), 3);
    EXPECT_EQ (PitchDataModel::getDisplayKindFromName ("waveform"), 2);
    EXPECT_EQ (PitchDataModel::getDisplayKindName (4), "");
    EXPECT_EQ (PitchDataModel::getDisplayKindName (0), "spec");
    EXPECT_FLOAT_EQ (PitchDataModel::getProfileFactor ("drums"), 0.5f);
    EXPECT_FLOAT_EQ (PitchDataModel::getProfileFactor ("guitar dist"), 0.3f);
    EXPECT_FLOAT_EQ (PitchDataModel::getProfileFactor ("other"), 0.6f);

    juce::ValueTree song (IDs::PitchViewer);
    auto g = savedGroup ("drums");
    song.addChild (g, -1, nullptr);
    pitch.loadState (song);
    EXPECT_TRUE (pitch.isDrumGroup (0));
    EXPECT_TRUE (pitch.isDrumGroupName ("drums"));
    EXPECT_FALSE (pitch.isDrumGroup (-1));
    EXPECT_FALSE (pitch.isDrumGroup (1));

    // A ValueTree is a handle to shared data, so changing g also changes the child already added
    // to song. Only the algorithm name now says "drums", which is enough to make "kit" a drum
    // group after the reload.
    g.setProperty (IDs::GroupName, "kit", nullptr);
    g.setProperty (IDs::PitchAlgoName, "drums", nullptr);
    pitch.loadState (song);
    EXPECT_TRUE (pitch.isDrumGroupName ("kit"));

    // An index outside the groups gives a fallback instead of failing: red for a colour, an empty
    // string and 0 for the properties of group 7.
    EXPECT_EQ (pitch.getGroupColour (-1), juce::Colour (0xffff0000));
    EXPECT_EQ (pitch.getGroupColour (0), juce::Colour (0xff7fffd4)); // no label set: aquamarine
    EXPECT_EQ (pitch.getGroupString (7, IDs::GroupName), "");
    EXPECT_FLOAT_EQ (pitch.getGroupFloat (7, IDs::MidiVol), 0.0f);
}
