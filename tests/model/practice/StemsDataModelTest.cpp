/*
 * Checks how the stems model keeps its list of tracks in step with a saved value tree and with the
 * mixer that plays them. Tests fill the model through loadState or attachMixer, change mute, solo
 * and ignore by track index, then compare the model, the mixer and the recorded listener calls. A
 * solo reaches the mixer as mutes on the other tracks, so solo and mute affect each other. Later
 * tests cover mixers built from separated stems, commands, and the stem and model files on disk.
 * Track indices count from 0, and -1 means no solo.
 */
#include "app/AppPaths.h"
#include "audio/MultiMixer.h"
#include "model/MarkerLabelSet.h"
#include "model/practice/StemsDataModel.h"
#include "app/RemoteCommandState.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

namespace
{
// Builds the tree that loadState reads, one child per name. No order is written, so a loaded song
// starts unsorted.
juce::ValueTree savedStems (std::initializer_list<juce::String> names, std::initializer_list<bool> mutes = {}, bool enabled = false)
{
    juce::ValueTree saved (IDs::Stems);
    saved.setProperty (IDs::StemsEnabled, enabled, nullptr);
    auto mute = mutes.begin();
    for (const auto& n : names)
    {
        juce::ValueTree t (IDs::StemTrack);
        t.setProperty (IDs::StemName, n, nullptr);
        // The mute list may be shorter than the names. Tracks past its end get no mute property at
        // all, which leaves the value to the model.
        if (mute != mutes.end())
            t.setProperty (IDs::StemMute, *mute++, nullptr);
        saved.appendChild (t, nullptr);
    }
    return saved;
}

// Gives each name its own short buffer of a constant level. Names go in list order, so position i
// in the list is track i in the mixer.
std::shared_ptr<MultiMixer> mixerNamed (std::initializer_list<juce::String> names)
{
    std::vector<std::shared_ptr<std::vector<float>>> stems;
    for (size_t i = 0; i < names.size(); ++i)
        stems.push_back (std::make_shared<std::vector<float>> (2000, 0.1f));
    auto m = std::make_shared<MultiMixer> (44100.0);
    m->setStemBuffers (stems);
    int i = 0;
    for (const auto& n : names)
        m->setTrackName (i++, n);
    return m;
}

/** Records the listener calls as short texts. */
struct Recorder : StemsDataModel::Listener
{
    // Kept in the order of arrival, so a test can check the sequence of notifications as well as
    // their content.
    juce::StringArray calls;
    void stemMuteChanged (int t, bool m) override { calls.add ("mute " + juce::String (t) + (m ? " on" : " off")); }
    void stemSoloChanged (int t, bool s) override { calls.add ("solo " + juce::String (t) + (s ? " on" : " off")); }
    void tracksReordered() override { calls.add ("reordered"); }
    void trackIgnoredChanged (int t, bool i) override { calls.add ("ignored " + juce::String (t) + (i ? " on" : " off")); }
};

class StemsDataModelTest : public ::testing::Test
{
protected:
    StemsDataModelTest()
    {
        // The program's stem colour scheme: vocals, drums, guitar, bass, piano, the rest.
        juce::ValueTree scheme (IDs::WaveformLabelSet);
        // The order of the labels matters: it is the order in which loaded tracks are sorted.
        for (const char* name : { "vocals*", "drums*", "guitar*", "bass*", "piano*", "the rest" })
            scheme.appendChild (juce::ValueTree ("Label").setProperty ("name", name, nullptr).setProperty ("color", "FF808080", nullptr), nullptr);
        // The lambda holds its own handle to the reference-counted tree, so the scheme outlives
        // this constructor.
        stems.setLabelSetProvider ([scheme] { return std::make_shared<MarkerLabelSet> (scheme); });
        stems.addListener (&recorder);
    }
    // The recorder is destroyed before the models, being declared after them. Unregistering here
    // keeps the model from holding a pointer to a dead listener.
    ~StemsDataModelTest() override { stems.removeListener (&recorder); }

    // Members are built in this order and destroyed in reverse: the core services exist before the
    // models and outlast them, and the reference to the stems binds to a finished object.
    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    StemsDataModel& stems = models.stems;
    Recorder recorder;
};
} // namespace

TEST_F (StemsDataModelTest, LoadingASongSortsUnorderedTracksAndRestoresASingleSolo)
{
    stems.loadState (savedStems ({ "the rest", "Bass", "Vocals", "Drums" }, { true, false, true, true }, true));
    ASSERT_EQ (stems.getTrackCount(), 4);
    // All orders were 0: re-sorted by the scheme, the children stay where they are.
    EXPECT_EQ (stems.getTrackName (0), "the rest");
    // Order is the place in the sorted list, separate from the child index. The scheme's guitar
    // and piano have no track here, and the places close up: 0, 1, 2, 3 without gaps.
    EXPECT_EQ (stems.getTrackOrder (2), 0); // Vocals
    EXPECT_EQ (stems.getTrackOrder (3), 1); // Drums
    EXPECT_EQ (stems.getTrackOrder (1), 2); // Bass
    EXPECT_EQ (stems.getTrackOrder (0), 3); // the rest
    // The solo is given as child index 1, not as Bass's sorted place 2.
    EXPECT_EQ (stems.getSoloTrack(), 1) << "the one unmuted track";
    EXPECT_TRUE (stems.isStemsEnabled());
    EXPECT_EQ (stems.getTrackDisplayName (2), "Vocals");
    EXPECT_EQ (stems.getTrackVolume (0), 1.0f);
    // An index past the last track reads as silence, while a track saved without a volume reads as
    // 1.
    EXPECT_EQ (stems.getTrackVolume (9), 0.0f);

    // A solo is restored only when one track is left unmuted. Here none is, so there is nothing to
    // solo.
    stems.loadState (savedStems ({ "Vocals", "Drums" }, { true, true }));
    EXPECT_EQ (stems.getSoloTrack(), -1) << "every track muted: no solo";
}

TEST_F (StemsDataModelTest, SoloMuteAndIgnoreFollowTheirRulesAndReachTheMixer)
{
    stems.loadState (savedStems ({ "Drums", "Bass", "the rest", "Vocals" }));
    auto m = mixerNamed ({ "Drums", "Bass", "the rest", "Vocals" });
    stems.attachMixer (m, true);
    ASSERT_EQ (stems.getTrackCount(), 4);

    // Muted before the solo starts, so that the end of the solo can show whether this earlier mute
    // comes back.
    stems.setTrackMute (3, true, nullptr, true);
    stems.setSoloTrack (1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (m->isMuted (i), i != 1) << i;
    EXPECT_TRUE (recorder.calls.contains ("solo 1 on"));

    // Ending a solo unmutes every track, also the one muted before.
    stems.setSoloTrack (-1);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (stems.isTrackMuted (i)) << i;

    // Muting during a solo ends the solo and keeps the others muted.
    stems.setSoloTrack (2);
    // Drops the calls from starting the solo, which leaves just those that the next line causes.
    recorder.calls.clear();
    // The solo on 2 has muted 0, 1 and 3. Unmuting 0 ends the solo first and then changes the one
    // track, so listeners hear "solo 2 off" before "mute 0 off" and track 1 stays muted.
    stems.setTrackMute (0, false, nullptr, true);
    EXPECT_EQ (stems.getSoloTrack(), -1);
    EXPECT_EQ (recorder.calls.joinIntoString (","), "solo 2 off,mute 0 off");
    EXPECT_TRUE (stems.isTrackMuted (1));
    EXPECT_FALSE (m->isMuted (0));

    // Ignoring takes the track's audio out of the mix; the last track in use cannot be ignored.
    stems.setTrackIgnored (0, true, nullptr, true);
    stems.setTrackIgnored (1, true, nullptr, true);
    stems.setTrackIgnored (2, true, nullptr, true);
    EXPECT_FALSE (m->hasSource (0));
    stems.setTrackIgnored (3, true, nullptr, true);
    EXPECT_FALSE (stems.isTrackIgnored (3)) << "refused: it is the last track in use";
    EXPECT_TRUE (m->hasSource (3));

    // Saved stems are read again from their file to show a track; without the file it stays hidden.
    stems.setTrackIgnored (0, false, nullptr, true);
    EXPECT_FALSE (m->hasSource (0));
    EXPECT_TRUE (stems.isTrackIgnored (0));

    // Invalid indices change nothing.
    stems.setSoloTrack (7);
    // Neither index exists: 7 is past the four tracks, and -2 lies below the -1 that means no
    // solo.
    stems.setTrackMute (-2, true, nullptr, true);
    EXPECT_EQ (stems.getSoloTrack(), -1);
}

TEST_F (StemsDataModelTest, ANewMixerKeepsTheSettingsOfTracksOfTheSameName)
{
    stems.attachMixer (mixerNamed ({ "Drums", "Bass", "Vocals" }), true);
    // Volume and display name are written straight into the track's tree, as opposed to the solo,
    // which goes through the model.
    stems.getTrackTree (2).setProperty (IDs::StemVolume, 0.4, nullptr);
    stems.getTrackTree (2).setProperty (IDs::StemDisplayName, "Voice", nullptr);
    stems.setSoloTrack (2);

    auto next = mixerNamed ({ "Vocals", "Bass" });
    // Vocals moves from index 2 to 0. Its settings are matched by name, so the solo index changes
    // from 2 to 0, the 0.4 becomes the gain of mixer track 0, and Bass is muted by the solo.
    stems.attachMixer (next, true);
    ASSERT_EQ (stems.getTrackCount(), 2);
    EXPECT_EQ (stems.getTrackName (0), "Vocals");
    EXPECT_EQ (stems.getTrackDisplayName (0), "Voice");
    EXPECT_FLOAT_EQ (stems.getTrackVolume (0), 0.4f);
    EXPECT_EQ (stems.getSoloTrack(), 0);
    EXPECT_FLOAT_EQ (next->getGain (0), 0.4f);
    EXPECT_TRUE (next->isMuted (1));

    // The same mixer again only refreshes the names.
    stems.attachMixer (next, true);
    EXPECT_EQ (stems.getTrackDisplayName (0), "Voice");
}

TEST_F (StemsDataModelTest, SeparatedStemsBecomeAMixerInTheEnginesOrder)
{
    // The levels 1, 2, 4 and 8 are used below because every sum of them is different, so a mixed
    // sample tells which stems went into it.
    auto stem = [] (float v) { return std::make_shared<std::vector<float>> (8, v); };
    // Makes new buffers on each call, so mixing in one case cannot alter the samples of the next.
    auto result = [&] { return StemSeparationRunner::Result { { "Drums", stem (1) }, { "Bass", stem (2) }, { "the rest", stem (4) }, { "Vocals", stem (8) } }; };

    struct Case { const char* name; std::vector<juce::String> requested; std::vector<juce::String> tracks; float firstTrackValue; };
    // The tracks follow the order of the separation result, not of the request. Stems that were
    // not requested are added to "the rest" if that was requested: Drums 1 + Bass 2 + the rest 4 =
    // 7. With only drums and vocals requested, they are left out and Drums stays 1.
    const Case cases[] = {
        { "vocals and the rest", { "Vocals", "the rest" }, { "the rest", "Vocals" }, 7.0f },
        { "drums and vocals", { "Vocals", "Drums" }, { "Drums", "Vocals" }, 1.0f },
        { "all four", { "Vocals", "the rest", "Bass", "Drums" }, { "Drums", "Bass", "the rest", "Vocals" }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = stems.buildMixerFromSeparatedStems (result(), 44100.0, c.requested, 4);
        ASSERT_NE (m, nullptr);
        ASSERT_EQ (m->getNumSources(), (int) c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i)
            EXPECT_EQ (m->getTrackName ((int) i), c.tracks[i]);
        juce::AudioBuffer<float> out (2, 4);
        m->prepareToPlay (4, 44100.0);
        // Silences all tracks but the first, so the sample read below is that track's level alone.
        for (int t = 1; t < m->getNumSources(); ++t)
            m->setMuted (t, true);
        m->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 4));
        EXPECT_FLOAT_EQ (out.getSample (0, 0), c.firstTrackValue);
    }
}

TEST_F (StemsDataModelTest, MixerCommandsSoloMuteAndSwitch)
{
    stems.loadState (savedStems ({ "Drums", "Bass", "the rest", "Vocals" }));
    // A remote invocation carries the wanted state beside it; any other flips.
    auto invoke = [&] (int id, std::optional<bool> remoteWanted = std::nullopt)
    {
        juce::ApplicationCommandTarget::InvocationInfo info (id);
        if (! remoteWanted.has_value())
            return stems.perform (info);
        // The scope object has to live until perform returns, since the wanted state is carried
        // beside the invocation and not in it.
        RemoteCommandState::Scope remote (id, *remoteWanted);
        return stems.perform (info);
    };

    juce::Array<juce::CommandID> ids;
    stems.getAllCommands (ids);
    ASSERT_EQ (ids.size(), 15);
    EXPECT_EQ (ids[0], 0x305028);
    juce::ApplicationCommandInfo info (0);
    ASSERT_TRUE (stems.getCommandInfo (0x305016, info));
    // Command names count tracks from 1, so "Track 3" acts on index 2.
    EXPECT_EQ (info.shortName, "Change Track 3 Solo");
    EXPECT_EQ (info.categoryName, "StemMixer");

    // Solo of track 3 twice: solos index 2, then ends the solo and unmutes everything.
    invoke (0x305016);
    EXPECT_EQ (stems.getSoloTrack(), 2);
    invoke (0x305016);
    EXPECT_EQ (stems.getSoloTrack(), -1);
    EXPECT_FALSE (stems.isTrackMuted (0));

    // Mute of track 6 with four tracks does nothing; a remote mute sets the carried value.
    EXPECT_TRUE (invoke (0x305022));
    // Sent twice on purpose: a flip would end unmuted, whereas setting the carried value ends
    // muted.
    invoke (0x30501D, true);
    invoke (0x30501D, true);
    EXPECT_TRUE (stems.isTrackMuted (0));
    EXPECT_FALSE (invoke (0x123456));
}

TEST_F (StemsDataModelTest, StemFilesAreFoundByExactNameAndAtMostTwentyPerFolder)
{
    testing_support::TempFolder temp;
    const auto folder = temp.get().getChildFile ("stems");
    folder.createDirectory();
    // The content is not audio, so the files are told apart by name alone.
    for (const char* n : { "Drums.wav", "bass.wav", "notes.txt" })
        folder.getChildFile (n).replaceWithText ("x");
    stems.loadState (savedStems ({ "Drums", "Bass" }));

    const auto files = stems.listStemFilesForTracks (folder);
    ASSERT_EQ (files.size(), 1u) << "\"bass\" is not \"Bass\"";
    EXPECT_EQ (files[0].getFileName(), "Drums.wav");
    EXPECT_EQ (listStemAudioFiles (folder, 20).size(), 2u);
    EXPECT_TRUE (isStemAudioFile (juce::File ("/x/song.MOGG")));

    // Twenty more files with the two audio files above make 22. Past the limit the list comes back
    // empty, not cut to the first twenty.
    for (int i = 0; i < 20; ++i)
        folder.getChildFile ("extra" + juce::String (i) + ".wav").replaceWithText ("x");
    EXPECT_TRUE (listStemAudioFiles (folder, 20).empty()) << "22 files are too many";
    EXPECT_FALSE (folderHasStems (folder));
    // Nothing of this name was created; the name with its extension is enough.
    EXPECT_TRUE (folderHasStems (temp.get().getChildFile ("Song.stems")));
}

// The program ships its model in the data folder; a model the user installs goes into the user's
// own program folder, which needs no write access to the data folder, and wins over the shipped one.
// With neither, the note says where a model goes.
TEST (StemsSeparationModel, TheUsersOwnModelWinsOverTheShippedOneAndTheNoteNamesWhereOneGoes)
{
    testing_support::ScopedAppPaths paths;
    const auto userFile = AppPaths::getAppDataFolder().getChildFile ("assets4.dat");
    const auto shipped = AppPaths::getInstalledDataFolder().getChildFile ("assets4.dat");
    // The checks below compare against this file, so the test stops here if it is absent.
    ASSERT_TRUE (shipped.existsAsFile()) << "the program ships a separation model: " << shipped.getFullPathName();
    EXPECT_EQ (StemsDataModel::getSeparationModelFile(), shipped);
    EXPECT_TRUE (StemsDataModel::getMissingModelNote().isEmpty());

    ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
    // Any content will do, because the choice between the two places depends on the file being
    // there, not on what it holds.
    ASSERT_TRUE (userFile.replaceWithText ("model bytes"));
    EXPECT_EQ (StemsDataModel::getSeparationModelFile(), userFile);
    ASSERT_TRUE (userFile.deleteFile());

    // Created only now, after the shipped model has been checked. With the user's file deleted as
    // well, neither place has a model.
    testing_support::ScopedEmptyDataFolder noShippedModel;
    // Without a model the path still names the user's place, where no file exists, so a returned
    // path is no proof of a model.
    EXPECT_EQ (StemsDataModel::getSeparationModelFile(), userFile);
    const auto note = StemsDataModel::getMissingModelNote();
    EXPECT_TRUE (note.contains ("\"assets4.dat\"")) << note;
    EXPECT_TRUE (note.endsWith (AppPaths::getAppDataFolder().getFullPathName())) << note;
}
