/*
 * Exercises the chord list, the key names and the transposes of the chords model. A song stores
 * the shown key; it differs from the real key by the total transpose, so a change to one has to
 * carry over to the others, to listeners and to undo. The fixture takes its models from one
 * registered set, which lets pitch set on the playback model reach the chords model, and it
 * supplies song length and settings through hooks.
 */
#include "model/ChordsDataModel.h"

#include "app/Identifiers.h"
#include "model/DspDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "music/KeyNames.h"
#include "support/RegisteredModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kSongLength = 200.0;

struct RecordingListener : ChordsDataModel::Listener
{
    std::vector<std::string> events;

    void chordsChanged (juce::ValueTree&, juce::UndoManager*) override { events.push_back ("chords"); }
    void keyChanged (const juce::String& real, int total, const juce::String& key) override
    {
        // Written as real key, total transpose, shown key, so "key C 2 D" is C shown two semitones
        // up.
        events.push_back ("key " + real.toStdString() + " " + std::to_string (total) + " " + key.toStdString());
    }
    void estimatedTuningChanged (float, float) override { events.push_back ("tuning"); }
    void transposeChanged (int pitch, int user, int octave, bool on) override
    {
        events.push_back ("transpose " + std::to_string (pitch) + " " + std::to_string (user) + " "
                          + std::to_string (octave) + (on ? " on" : " off"));
    }
    void chordNotationFormatChanged (int format) override { events.push_back ("format " + std::to_string (format)); }
};

juce::ValueTree makeChords (std::initializer_list<std::pair<double, const char*>> chords)
{
    juce::ValueTree list (IDs::Chords);
    for (const auto& [start, text] : chords)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, start, nullptr);
        marker.setProperty (IDs::endTime, start + 4.0, nullptr);
        marker.setProperty (IDs::markerText, text, nullptr);
        list.appendChild (marker, nullptr);
    }
    return list;
}

juce::ValueTree makeTonal (const juce::String& key, juce::ValueTree chords = {})
{
    juce::ValueTree tonal (IDs::Tonal);
    // Absent parts are left out instead of written empty, so the model meets a song that really
    // has no key or no chord list.
    if (key.isNotEmpty())
        tonal.setProperty (IDs::Key, key, nullptr);
    if (chords.isValid())
        tonal.appendChild (chords, nullptr);
    return tonal;
}

class ChordsDataModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initKeySpellingMap(); }

    void SetUp() override
    {
        ChordsDataModel::Hooks hooks;
        hooks.songLength = [] { return kSongLength; };
        // The lambda reads simplifySetting when the model asks, so a test can change the field
        // just before it loads a song.
        hooks.readIntSetting = [this] (const juce::Identifier& key, int def)
        {
            if (key == IDs::SimplifyChords)
                return simplifySetting;
            return def;
        };
        model.setHooks (hooks);
    }

    void load (const juce::String& key, juce::ValueTree chords = {})
    {
        // The default list has two chords; with fewer, the model would take its simplification
        // from the setting.
        model.setChordsState (makeTonal (key, chords.isValid() ? chords : makeChords ({ { 0.0, "C" }, { 4.0, "G" } })), &undo);
    }

    int simplifySetting = 2;
    juce::UndoManager undo;
    testing_support::RegisteredModels models;
    DspDataModel& dsp = models.dsp;
    ChordsDataModel& model = models.chords;
};
} // namespace

TEST_F (ChordsDataModelTest, ChordListIsStretchedFromZeroToTheSongEnd)
{
    // The first start moves from 2.5 to 0 and the last end from 14.5 to 200, while the number of
    // chords stays three.
    load ("C", makeChords ({ { 2.5, "Am" }, { 6.5, "F" }, { 10.5, "G" } }));

    const auto chords = model.getChords();
    ASSERT_EQ (chords.getNumChildren(), 3);
    EXPECT_DOUBLE_EQ ((double) chords.getChild (0).getProperty (IDs::startTime), 0.0);
    EXPECT_DOUBLE_EQ ((double) chords.getChild (2).getProperty (IDs::endTime), kSongLength);
    EXPECT_EQ (chords.getParent(), model.getState());
}

TEST_F (ChordsDataModelTest, UnknownSongLengthCountsAsOneSecond)
{
    ChordsDataModel bare;
    bare.replaceChords (makeChords ({ { 2.5, "Am" } }), nullptr);
    EXPECT_DOUBLE_EQ ((double) bare.getChords().getChild (0).getProperty (IDs::endTime), 1.0);

    bare.resetToSingleChord (nullptr);
    ASSERT_EQ (bare.getChords().getNumChildren(), 1);
    EXPECT_EQ (bare.getChords().getChild (0).getProperty (IDs::markerText).toString(), "A");
}

TEST_F (ChordsDataModelTest, ChangeKeyDerivesTheOtherKeyFromTheTotalTranspose)
{
    struct Case
    {
        const char* name;
        int user, pitch;
        bool pitchChanges;
        const char* key;
        bool keyIsShown;
        const char* real;
        const char* shown;
    };
    // keyIsShown tells which key is given; the other is worked out. Shown E with a total of 2 + 3
    // = 5 gives real B, five semitones down; with the pitch ignored the total is 2 and the real
    // key D. A real C# keeps its name but is shown as Db, and "-" passes through untransposed.
    static const Case kCases[] = {
        { "shown E, user 2 + pitch 3", 2, 3, true, "E", true, "B", "E" },
        { "shown E, pitch ignored", 2, 3, false, "E", true, "D", "E" },
        { "real C, user 2", 2, 0, true, "C", false, "C", "D" },
        { "real C#, no transpose, flat spelling", 0, 0, true, "C#", false, "C#", "Db" },
        { "real Am, pitch -2", 0, -2, true, "Am", false, "Am", "Gm" },
        { "no key", 1, 1, true, "-", true, "-", "-" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        load ("-");
        model.setUserTranspose (c.user, nullptr);
        model.setPitchTranspose (c.pitch, nullptr);
        model.setPitchChangesTranspose (c.pitchChanges, nullptr);

        model.changeKey (c.key, c.keyIsShown, false, nullptr);
        EXPECT_EQ (model.getRealKey(), c.real);
        EXPECT_EQ (model.getKey(), c.shown);
    }
}

TEST_F (ChordsDataModelTest, ChangeKeyViaPitchShiftSetsThePitchTranspose)
{
    struct Case
    {
        const char* name;
        const char* realKey;
        int pitchBefore;
        const char* requested;
        const char* realAfter;
        int pitchAfter;
        const char* shownAfter;
    };
    // When the mode is the same, the real key stays and the pitch moves: C to D is +2. When major
    // and minor differ, the real key first becomes its relative: Am asked for G turns into C, and
    // C to G takes the shorter way, -5 instead of +7.
    static const Case kCases[] = {
        // With the transpose already 0 the shown key must still follow the real key's new mode.
        { "C to its relative minor, zero transpose", "C", 0, "Am", "Am", 0, "Am" },
        { "C to D", "C", 0, "D", "C", 2, "D" },
        { "Am to G swaps to the relative major", "Am", 0, "G", "C", -5, "G" },
        { "back to the real key from a shift", "C", 3, "C", "C", 0, "C" },
        { "Em to Dm", "Em", 0, "Dm", "Em", -2, "Dm" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        load (c.realKey);
        model.setPitchTranspose (c.pitchBefore, nullptr);

        model.changeKey (c.requested, true, true, &undo);
        EXPECT_EQ (model.getRealKey(), c.realAfter);
        EXPECT_EQ (model.PitchTranspose.get(), c.pitchAfter);
        EXPECT_EQ (model.getKey(), c.shownAfter);
        // Rule for every row: the shown key equals the real key moved by the total transpose.
        EXPECT_EQ (model.getKey().toStdString(), transposeKeyName (model.getRealKey().toStdString(), model.getTotalTranspose()));
    }
}

TEST_F (ChordsDataModelTest, SetPitchTransposeNotifiesTwiceWithTheKeyBetween)
{
    load ("C");
    RecordingListener listener;
    model.addListener (&listener);

    model.setPitchTranspose (2, nullptr);
    // One transpose callback comes before the key callback and an identical one after it, so a
    // listener gets a last call once the key has been announced.
    const std::vector<std::string> expected { "transpose 2 0 0 on", "key C 2 D", "transpose 2 0 0 on" };
    EXPECT_EQ (listener.events, expected);

    listener.events.clear();
    model.setPitchTranspose (2, nullptr);
    EXPECT_TRUE (listener.events.empty());

    model.removeListener (&listener);
}

TEST_F (ChordsDataModelTest, LoadingNotifiesInOrderAndRederivesTheRealKey)
{
    RecordingListener listener;
    model.addListener (&listener);

    // The stored key is the shown one. With a user transpose of 2, E is shown and D is real,
    // although the tree holds no real key.
    auto tonal = makeTonal ("E", makeChords ({ { 0.0, "E" }, { 4.0, "A" } }));
    tonal.setProperty (IDs::UserTranspose, 2, nullptr);
    model.setChordsState (tonal, &undo);

    EXPECT_EQ (model.getRealKey(), "D");
    // Needed before end() - 4, which would be invalid on a shorter list. Only the last four
    // callbacks are pinned; there may be others ahead of them.
    ASSERT_GE (listener.events.size(), 4u);
    const std::vector<std::string> tail (listener.events.end() - 4, listener.events.end());
    const std::vector<std::string> expected { "chords", "key D 2 E", "tuning", "transpose 0 2 0 on" };
    EXPECT_EQ (tail, expected);
    model.removeListener (&listener);
}

TEST_F (ChordsDataModelTest, SimplificationDefaultComesFromTheSettingForSongsWithoutChords)
{
    struct Case
    {
        const char* name;
        int setting;
        int chordCount;
        int expected;
    };
    // With fewer than two chords the setting applies, limited so that 7 becomes 3. With two chords
    // the song counts as analysed and the setting of 1 is ignored.
    static const Case kCases[] = {
        { "no chords, setting 1", 1, 0, 1 },
        { "one chord, setting 0", 0, 1, 0 },
        { "no chords, setting clamped", 7, 0, 3 },
        { "analysed song keeps 3", 1, 2, 3 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        simplifySetting = c.setting;
        // An invalid tree makes makeTonal add no chord child, yet the model must still have a
        // valid list afterwards.
        auto chords = c.chordCount == 0 ? juce::ValueTree() : makeChords ({ { 0.0, "C" } });
        if (c.chordCount == 2)
            chords = makeChords ({ { 0.0, "C" }, { 4.0, "F" } });
        model.setChordsState (makeTonal ("C", chords), nullptr);
        EXPECT_EQ (model.getSimplifyTo(), c.expected);
        EXPECT_TRUE (model.getChords().isValid());
    }
}

TEST_F (ChordsDataModelTest, ChangeKeyNamesOnlyUnnamedTransactions)
{
    load ("C");

    undo.beginNewTransaction ("Transpose Song");
    // changeKey names the transaction only if it has no name, so a larger operation keeps its own
    // description.
    model.changeKey ("D", true, false, &undo);
    EXPECT_EQ (undo.getUndoDescription(), "Transpose Song");

    undo.beginNewTransaction();
    model.changeKey ("F", true, false, &undo);
    EXPECT_EQ (undo.getUndoDescription(), "Change Key");

    undo.undo();
    EXPECT_EQ (model.getKey(), "D");
    undo.redo();
    EXPECT_EQ (model.getKey(), "F");
}

TEST_F (ChordsDataModelTest, UndoingATransposeRestoresTheShownKey)
{
    load ("C");
    // Loading is given the undo manager as well, so its history is dropped before the steps below
    // are undone one by one.
    undo.clearUndoHistory();

    undo.beginNewTransaction();
    model.setUserTranspose (3, &undo);
    EXPECT_EQ (model.getKey(), "Eb");

    undo.beginNewTransaction();
    // Transposes add up: 3 + 2 = 5 semitones take C to F, and undoing the second leaves 3, which
    // is Eb. The shown key is derived and has to follow each undo.
    model.setPitchTranspose (2, &undo);
    EXPECT_EQ (model.getKey(), "F");

    undo.undo();
    EXPECT_EQ (model.PitchTranspose.get(), 0);
    EXPECT_EQ (model.getKey(), "Eb");

    undo.undo();
    EXPECT_EQ (model.getUserTranspose(), 0);
    EXPECT_EQ (model.getKey(), "C");

    undo.redo();
    EXPECT_EQ (model.getKey(), "Eb");

    undo.beginNewTransaction();
    model.setPitchTranspose (2, &undo);
    undo.beginNewTransaction();
    // With the pitch excluded the total falls from 5 to 3, so the shown key drops back to Eb.
    model.setPitchChangesTranspose (false, &undo);
    EXPECT_EQ (model.getKey(), "Eb");
    undo.undo();
    EXPECT_TRUE (model.PitchChangesTranspose.get());
    EXPECT_EQ (model.getKey(), "F");

    undo.beginNewTransaction();
    model.setOctaveTranspose (-1, &undo);
    undo.undo();
    EXPECT_EQ (model.getOctaveTranspose(), 0);
    undo.redo();
    EXPECT_EQ (model.getOctaveTranspose(), -1);
}

TEST_F (ChordsDataModelTest, UndoingAKeyChangeViaPitchShiftRestoresBothKeys)
{
    load ("C");
    undo.beginNewTransaction();
    // C and Am are relative keys, so no shift is needed and the real key itself changes; undo must
    // take both names back together.
    model.changeKey ("Am", true, true, &undo);
    ASSERT_EQ (model.getRealKey(), "Am");
    ASSERT_EQ (model.getKey(), "Am");

    undo.undo();
    EXPECT_EQ (model.getRealKey(), "C");
    EXPECT_EQ (model.getKey(), "C");

    undo.redo();
    EXPECT_EQ (model.getRealKey(), "Am");
    EXPECT_EQ (model.getKey(), "Am");
}

TEST_F (ChordsDataModelTest, UndoOfReplaceChordsFollowsTheSwappedList)
{
    load ("C");
    const auto original = model.getChords();

    undo.beginNewTransaction();
    model.replaceChords (makeChords ({ { 0.0, "D" } }), &undo);
    // Trees compare by identity: a new list node takes the old one's place, and undo must put the
    // same node back both in the model's handle and in the state.
    EXPECT_NE (model.getChords(), original);

    undo.undo();
    EXPECT_EQ (model.getChords(), original);
    EXPECT_EQ (model.getState().getChildWithName (IDs::Chords), original);

    undo.redo();
    EXPECT_EQ (model.getChords().getChild (0).getProperty (IDs::markerText).toString(), "D");
}

TEST_F (ChordsDataModelTest, PlaybackPitchReachesTheTranspose)
{
    load ("C");

    // 1 octave, 3 semitones and 40 cents: the chords follow 3 semitones.
    dsp.setTuning (1, 3, 40);
    EXPECT_EQ (model.PitchTranspose.get(), 3);
    EXPECT_EQ (model.getOctaveTranspose(), 1);
    EXPECT_EQ (model.getKey(), "Eb");

    // 60 cents round up to the next semitone.
    dsp.setTuningFromPitchScale (std::pow (2.0f, 360.0f / 1200.0f));
    // The scale is a frequency ratio: 2^(360/1200) is 360 cents, or three semitones and 60 cents,
    // hence 4. It holds no whole octave, so the octave falls from 1 to 0.
    EXPECT_EQ (model.PitchTranspose.get(), 4);
    EXPECT_EQ (model.getOctaveTranspose(), 0);
    EXPECT_EQ (model.getKey(), "E");

    // A change of the octaves alone leaves the semitones as they are.
    auto tree = dsp.getState();
    tree.setProperty (IDs::tuning_octaves, 2, nullptr);
    EXPECT_EQ (model.getOctaveTranspose(), 2);
    EXPECT_EQ (model.PitchTranspose.get(), 4);

    // The transpose is changed by hand, then pulled again from the playback model, which still
    // holds the pitch set above.
    model.setPitchTranspose (0, nullptr);
    model.updateTransposeFromDsp();
    EXPECT_EQ (model.PitchTranspose.get(), 4);

    model.setPitchChangesTranspose (false, nullptr);
    EXPECT_EQ (model.getPitchTransposeIfEnabled(), 0);
    EXPECT_EQ (model.getKey(), "C");
}

TEST_F (ChordsDataModelTest, EstimatedTuningIsStoredAndAnnounced)
{
    load ("C");
    RecordingListener listener;
    model.addListener (&listener);

    model.setEstimatedTuning (442.0f, 7.85f, nullptr);
    EXPECT_FLOAT_EQ (model.EstimatedTuning.get(), 442.0f);
    EXPECT_EQ (listener.events, std::vector<std::string> { "tuning" });
    model.removeListener (&listener);
}

TEST (ChordsDataModelStandaloneTest, WorksWithoutPlaybackParameters)
{
    testing_support::RegisteredModels models { testing_support::RegisteredModels::Options().without<DspDataModel>() };
    ChordsDataModel standalone;
    standalone.setChordsState (makeTonal ("A"), nullptr);
    standalone.updateTransposeFromDsp(); // nothing to read: the transpose stays
    EXPECT_EQ (standalone.PitchTranspose.get(), 0);
    EXPECT_EQ (standalone.getKey(), "A");
}

TEST_F (ChordsDataModelTest, NotationFormatAlwaysNotifiesAndSimplifyNever)
{
    load ("C");
    RecordingListener listener;
    model.addListener (&listener);

    model.setChordNotationFormat (1);
    // A repeated format still notifies, unlike a repeated pitch transpose, and setSimplifyTo sends
    // nothing although its value changes.
    model.setChordNotationFormat (1);
    model.setSimplifyTo (1);

    const std::vector<std::string> expected { "format 1", "format 1" };
    EXPECT_EQ (listener.events, expected);
    EXPECT_EQ (model.getSimplifyTo(), 1);
    EXPECT_EQ (model.getKeyIndex(), 0);
    model.removeListener (&listener);
}

TEST (ChordsDataModelStandaloneTest, SongLengthComesFromTheRegisteredViewArea)
{
    testing_support::RegisteredModels models;
    // No song length hook is set here, so the model takes the end of this range, 123.5, as the end
    // of its single chord. The range must be set before the reset that reads it.
    models.viewArea.totalRange.setValue ({ 0.0, 123.5 }, nullptr);

    ChordsDataModel& chords = models.chords;
    chords.resetToSingleChord (nullptr);
    EXPECT_DOUBLE_EQ ((double) chords.getChords().getChild (0).getProperty (IDs::endTime), 123.5);
}
