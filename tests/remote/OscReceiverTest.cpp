// The OSC command receiver: value names (get, set, clamp, truncation), stem and playlist
// requests, the command rules, and numbers that are not numbers.

#include "model/SongDocument.h"
#include "remote/osc/Lyrovant_OscReceiver.h"

#include "app/Identifiers.h"
#include "model/practice/Playlist.h"
#include "remote/osc/OscCommandTable.h"
#include "remote/osc/OscDatagram.h"
#include "support/DummyAudioDevice.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "OscTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <limits>

using namespace remote_testing;

namespace
{
// Holds one receiver with the models and an invoker that records commands instead of running them.
// The invoker is declared before the receiver, which takes its address. No playlists model is
// attached, so tests on this fixture see the answers given without one.
class OscReceiverTest : public ::testing::Test
{
protected:
    OscReceiverTest()
    {
        // Replies are kept as text, "address types: values", with floats shown to three decimals,
        // so a test can compare address, types and values in one step.
        receiver.setReplySink ([this] (const juce::OSCMessage& m) { replies.add (describe (m)); });
    }

    // The replies are cleared first, so the result holds what this one message caused. This relies
    // on the receiver answering before handleMessage returns.
    juce::StringArray send (const juce::OSCMessage& m)
    {
        replies.clear();
        receiver.handleMessage (m);
        return replies;
    }

    float dsp (const juce::Identifier& id) { return (float) models.dsp.state.getProperty (id); }

    testing_support::TestCoreServices services;
    testing_support::RegisteredModels models;
    RecordingInvoker invoker;
    Lyrovant_OscReceiver receiver { &invoker };
    juce::StringArray replies;
};
} // namespace

TEST_F (OscReceiverTest, GetAndSetAddressesOfTheVolume)
{
    models.dsp.state.setProperty (IDs::masterVolume, 0.5, nullptr);
    // A question is answered under the plain address: the "/GetValue" ending does not come back in
    // the reply.
    EXPECT_EQ (send (msg ("/volume/GetValue")), juce::StringArray ("/volume f: 0.500"));
    EXPECT_EQ (send (msg ("/volume")), juce::StringArray ("/volume f: 0.500"));
    // With an argument the same address sets the value and sends no reply, so an empty result here
    // is the sign of a set, not of a dropped message; the check of the property tells the two
    // apart.
    EXPECT_TRUE (send (msg ("/volume", 0.25f)).isEmpty());
    EXPECT_FLOAT_EQ (dsp (IDs::masterVolume), 0.25f);
    EXPECT_TRUE (send (msg ("/volume/SetValue", 0.75f)).isEmpty());
    EXPECT_FLOAT_EQ (dsp (IDs::masterVolume), 0.75f);
    // Only a float32 counts: the int32 1 sets 0.
    send (msg ("/volume", 1));
    EXPECT_FLOAT_EQ (dsp (IDs::masterVolume), 0.0f);
}

// The rows show the ranges: 0 to 1 for the volumes, -1 to 1 for the pan, 0.1 to 2 for the speed.
// Truncation goes towards zero and does not round: 0.6789 is stored as 0.678, 0.8765 as 0.876 and
// -0.9999 as -0.999.
TEST_F (OscReceiverTest, EveryValueNameClampsAndTruncatesToThreeDecimals)
{
    struct Row
    {
        const char* address;
        float sent;
        const juce::Identifier* property;
        float stored;
    };
    // /pan and /songPan are two names for one property, isoPan.
    const Row rows[] = {
        { "/volume", 0.0004f, &IDs::masterVolume, 0.0f },   { "/volume", 0.12345f, &IDs::masterVolume, 0.123f },
        { "/volume", 7.0f, &IDs::masterVolume, 1.0f },      { "/volume", -3.0f, &IDs::masterVolume, 0.0f },
        { "/songVolume", 1.5f, &IDs::songVolume, 1.0f },    { "/songVolume", 0.6789f, &IDs::songVolume, 0.678f },
        { "/pan", -0.9999f, &IDs::isoPan, -0.999f },        { "/songPan", 4.0f, &IDs::isoPan, 1.0f },
        { "/speed", 0.05f, &IDs::speed, 0.1f },             { "/speed", 3.0f, &IDs::speed, 2.0f },
        { "/speed", 0.8765f, &IDs::speed, 0.876f },
    };
    for (const auto& r : rows)
    {
        send (msg (r.address, r.sent));
        EXPECT_FLOAT_EQ (dsp (*r.property), r.stored) << r.address << " " << r.sent;
    }
    // The speed also takes an int32 and a numeric string.
    send (msg ("/speed", 1));
    EXPECT_FLOAT_EQ (dsp (IDs::speed), 1.0f);
    send (msg ("/speed", juce::String ("0.5")));
    EXPECT_FLOAT_EQ (dsp (IDs::speed), 0.5f);
}

TEST_F (OscReceiverTest, RepliesOfTheValueNames)
{
    // The properties are written directly, past the limits the receiver applies when it sets them.
    // 1.7 for the song volume and -2.0 for the keyboard pan show that the replies are limited too,
    // to 1.000 and -1.000.
    models.dsp.state.setProperty (IDs::songVolume, 1.7, nullptr);
    models.dsp.state.setProperty (IDs::isoPan, -0.25, nullptr);
    models.dsp.state.setProperty (IDs::speed, 0.75, nullptr);
    models.dsp.state.setProperty (IDs::songMuted, true, nullptr);
    models.pianoBar.getState().setProperty (IDs::PB_Volume, 0.4567, nullptr);
    models.pianoBar.getState().setProperty (IDs::PB_Pan, -2.0, nullptr);
    models.pianoBar.getState().setProperty (IDs::PB_Mute, true, nullptr);
    EXPECT_EQ (send (msg ("/songVolume")), juce::StringArray ("/songVolume f: 1.000")); // never above 1
    // One question, two replies: the pan is reported under both of its names, so a client
    // listening for either one gets it.
    EXPECT_EQ (send (msg ("/pan/GetValue")), juce::StringArray ({ "/pan f: -0.250", "/songPan f: -0.250" }));
    EXPECT_EQ (send (msg ("/speed")), juce::StringArray ("/speed f: 0.750"));
    EXPECT_EQ (send (msg ("/songMuted")), juce::StringArray ("/songMuted i: 1"));
    // Replies are truncated like stored values: 0.4567 is answered as 0.456, where rounding would
    // give 0.457.
    EXPECT_EQ (send (msg ("/keybdVolume")), juce::StringArray ("/keybdVolume f: 0.456"));
    EXPECT_EQ (send (msg ("/keybdPan")), juce::StringArray ("/keybdPan f: -1.000"));
    EXPECT_EQ (send (msg ("/keybdMuted")), juce::StringArray ("/keybdMuted i: 1"));
    EXPECT_EQ (send (msg ("/timeSig")), juce::StringArray ("/timeSig i,i: 4 4")); // 4/4 without a song
    // The expected key is taken from the model, so the test does not depend on which key it starts
    // with.
    EXPECT_EQ (send (msg ("/key")), juce::StringArray ("/key s: '" + models.chords.getKey() + "'"));
    EXPECT_EQ (send (msg ("/pitch")), juce::StringArray ("/pitch i: 0"));
}

TEST_F (OscReceiverTest, KeyboardAndMetronomeLevelsAreSetClampedAndTruncated)
{
    send (msg ("/keybdVolume", 0.98765f));
    EXPECT_FLOAT_EQ ((float) models.pianoBar.getState()[IDs::PB_Volume], 0.987f);
    send (msg ("/keybdPan", -5.0f));
    EXPECT_FLOAT_EQ ((float) models.pianoBar.getState()[IDs::PB_Pan], -1.0f);
    send (msg ("/keybdMuted", 1));
    EXPECT_TRUE ((bool) models.pianoBar.getState()[IDs::PB_Mute]);
    send (msg ("/metroVolume", 0.33333f));
    EXPECT_FLOAT_EQ (models.metronome.getVolume(), 0.333f);
    send (msg ("/metroPan", 2.0f));
    EXPECT_DOUBLE_EQ (models.metronome.getPan(), 1.0);
    // Reads back the limited value: 2.0 was sent, 1.0 is kept and reported.
    EXPECT_EQ (send (msg ("/metroPan")), juce::StringArray ("/metroPan f: 1.000"));
}

TEST_F (OscReceiverTest, PitchTakesOnlyAnInt32AndClearsTheCents)
{
    // Starts at 2 semitones and 30 cents. The float sent next also says 2, so it is the 30 cents
    // still standing that shows the message was ignored: an accepted pitch sets the cents to 0.
    models.dsp.setTuning (0, 2, 30);
    send (msg ("/pitch", 2.0f));
    EXPECT_EQ (models.dsp.tuningSemitones.get(), 2);
    EXPECT_EQ (models.dsp.tuningCents.get(), 30);
    // Out of range, so it is limited to 11 semitones and not refused.
    send (msg ("/pitch", 14));
    EXPECT_EQ (models.dsp.tuningSemitones.get(), 11);
    EXPECT_EQ (models.dsp.tuningCents.get(), 0);
}

TEST_F (OscReceiverTest, BpmIsSetOnlyWhileTheMetronomeRunsAtAFixedTempo)
{
    // The tempo is not fixed yet, so the message must leave whatever value the metronome started
    // with.
    const float before = models.metronome.getBpm();
    send (msg ("/bpm", 120.0f));
    EXPECT_FLOAT_EQ (models.metronome.getBpm(), before);
    models.metronome.setFixedTempo (true);
    // With the tempo fixed, values are accepted and limited to 10 to 300: 5 becomes 10 and 1000
    // becomes 300.
    send (msg ("/bpm", 5.0f));
    EXPECT_FLOAT_EQ (models.metronome.getBpm(), 10.0f);
    send (msg ("/bpm", 1000.0f));
    EXPECT_FLOAT_EQ (models.metronome.getBpm(), 300.0f);
}

TEST_F (OscReceiverTest, NumbersThatAreNotNumbersNeverReachAModel)
{
    // Both start values lie inside their ranges and away from the limits. An infinity that was
    // clamped instead of ignored would show as 2.0 or 0.1 for the speed, or as 1.0 for the volume.
    models.dsp.state.setProperty (IDs::speed, 0.8, nullptr);
    models.dsp.state.setProperty (IDs::masterVolume, 0.5, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The texts cover the ways a parser can be misled: a number with a tail ("1.5x"), no text at
    // all, the words "nan" and "inf", and "1e999", which overflows to infinity.
    for (const auto& m : { msg ("/speed", juce::String ("fast")), msg ("/speed", juce::String ("1.5x")),
                           msg ("/speed", juce::String ("")), msg ("/speed", juce::String ("nan")),
                           msg ("/speed", juce::String ("inf")), msg ("/speed", juce::String ("1e999")),
                           msg ("/speed", nan), msg ("/speed", inf), msg ("/speed", -inf), msg ("/volume", nan),
                           msg ("/volume", inf), msg ("/playhead", nan), msg ("/playhead", juce::String ("later")) })
    {
        send (m);
        EXPECT_FLOAT_EQ (dsp (IDs::speed), 0.8f) << describe (m);
        EXPECT_FLOAT_EQ (dsp (IDs::masterVolume), 0.5f) << describe (m);
    }
    // No time of a song either.
    send (msg ("/playhead", 3.0e38f));
    // 3.0e38 still fits into a float, so it passes the test for a finite number and has to be
    // refused as a time; the playhead stays at 0.
    EXPECT_DOUBLE_EQ (models.transport.getPlayheadTime(), 0.0);
    // A huge float is a number: it clamps.
    send (msg ("/speed", 3.0e38f));
    EXPECT_FLOAT_EQ (dsp (IDs::speed), 2.0f);

    // Commands: a value that is no number or beyond the int32 range is ignored, not rounded.
    for (const auto& m : { msg ("/loopEnable", nan), msg ("/loopEnable", inf), msg ("/loopEnable", 3.0e9f),
                           msg ("/zoomIn", nan), msg ("/zoomIn", -3.0e9f), msg ("/play", nan) })
        send (m);
    // 3.0e9 and -3.0e9 are finite but lie outside the int32 range, which ends at 2147483647. Not
    // one of these messages may become a press, a release or a switch.
    EXPECT_TRUE (invoker.calls.empty());
}

TEST_F (OscReceiverTest, AddressesThatAreDropped)
{
    // (An address without the leading "/" never gets here: the framework refuses to decode it.)
    for (const auto& m : { msg ("/"), msg ("/GetValue"), msg ("/nothingLikeThis"), msg ("/playlist") })
        EXPECT_TRUE (send (m).isEmpty()) << describe (m);
    // Without the blob this address would be answered with the volume. One blob argument is enough
    // to have the whole message dropped.
    juce::OSCMessage withBlob { juce::OSCAddressPattern ("/volume") };
    withBlob.addBlob (juce::MemoryBlock ("ab", 2));
    EXPECT_TRUE (send (withBlob).isEmpty());
    EXPECT_TRUE (invoker.calls.empty());

    // While the invoker reports a modal state the receiver ignores everything sent here, not just
    // commands: the question for the volume gets no reply either.
    invoker.modal = true;
    send (msg ("/togglePlaying"));
    EXPECT_TRUE (send (msg ("/volume")).isEmpty());
    EXPECT_TRUE (invoker.calls.empty());
}

// A press, sent as 1 or without an argument, invokes /zoomIn, while its release, sent as 0, does
// nothing. /loopEnable is a value command: here 0 is no release but a call that asks for false,
// and 1 asks for true.
TEST_F (OscReceiverTest, CommandRulesForPressReleaseAndValueCommands)
{
    send (msg ("/zoomIn", 1));
    send (msg ("/zoomIn", 0));
    send (msg ("/zoomIn"));
    send (msg ("/loopEnable", 0));
    send (msg ("/loopEnable", 1));
    send (msg ("/loopEnable"));
    send (msg ("/showGridToggle"));
    send (msg ("/play", 1));
    send (msg ("/play", 0));
    send (msg ("/play"));
    // Ten messages, seven calls. The assertion ends the test on a different count, as the loop
    // below reads seven entries.
    ASSERT_EQ (invoker.calls.size(), 7u);
    // The calls appear in the order of the messages. An empty second value means that the command
    // was invoked without a wanted state, which is different from asking for false.
    const std::pair<int, std::optional<bool>> expected[] = {
        { 0x300071, std::nullopt }, { 0x300071, std::nullopt }, { 0x300050, false }, { 0x300050, true },
        { 0x300110, false },        { 0x301909, std::nullopt }, { 0x300034, std::nullopt },
    };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (invoker.calls[i].id, expected[i].first) << i;
        EXPECT_EQ (invoker.calls[i].wanted, expected[i].second) << i;
    }
}

TEST_F (OscReceiverTest, EveryCommandNameInvokesItsCommandWithItsRule)
{
    const auto& pairs = OscCommands::pairs();
    // The number is fixed on purpose: whoever adds or removes a command name has to change it here
    // as well.
    ASSERT_EQ (pairs.size(), 131u);
    ASSERT_EQ (OscCommands::table().size(), 131u); // no name twice
    int valueCommands = 0;
    for (const auto& [name, id] : pairs)
    {
        invoker.calls.clear();
        send (msg ("/" + juce::String (name), 1));
        // Must be an assertion, as the next lines read the first call.
        ASSERT_EQ (invoker.calls.size(), 1u) << name;
        EXPECT_EQ (invoker.calls[0].id, id) << name;
        const bool value = OscCommands::isValueCommand (id);
        valueCommands += value ? 1 : 0;
        // A wanted state is passed for value commands and for no others, so the command itself can
        // tell a switch from a plain press.
        EXPECT_EQ (invoker.calls[0].wanted.has_value(), value) << name;
        invoker.calls.clear();
        send (msg ("/" + juce::String (name), 0));
        // A release: a value command switches off, any other does nothing.
        EXPECT_EQ (invoker.calls.size(), value ? 1u : 0u) << name;
    }
    // Counted over the whole loop. It catches a command that changes its kind, which the checks
    // inside the loop would miss, since they follow isValueCommand themselves.
    EXPECT_EQ (valueCommands, 26);
}

TEST_F (OscReceiverTest, SongNameAndSongInfoWithoutASongAnswerEmptyValues)
{
    EXPECT_EQ (send (msg ("/songName")), juce::StringArray ("/songName s: ''"));
    // /songName answers only when asked without an argument, whereas /songInfo below gives the
    // same answer with one.
    EXPECT_TRUE (send (msg ("/songName", 1)).isEmpty());
    // The number and the types of the arguments stay the same without a song; texts are empty and
    // numbers are 0, so a client can read the reply by position.
    EXPECT_EQ (send (msg ("/songInfo")), juce::StringArray ("/songInfo s,s,s,f,s,i,i: '' '' '' 0.000 '' 0 0"));
    EXPECT_EQ (send (msg ("/songInfo", 1)), juce::StringArray ("/songInfo s,s,s,f,s,i,i: '' '' '' 0.000 '' 0 0"));
    // A list closes with its count even when it is empty, so a client knows that nothing more will
    // follow. /section has no such closing message and stays silent.
    EXPECT_EQ (send (msg ("/allSections")), juce::StringArray ("/allSectionsEnd i: 0"));
    EXPECT_TRUE (send (msg ("/section")).isEmpty());
}

TEST_F (OscReceiverTest, PlaylistRequestsWithoutAnActivePlaylist)
{
    // Always five arguments s,s,s,i,s.
    EXPECT_EQ (send (msg ("/playlistInfo")), juce::StringArray ("/playlistInfo s,s,s,i,s: '' '' '' 0 ''"));
    EXPECT_TRUE (send (msg ("/playlistSongs")).isEmpty());
    EXPECT_EQ (send (msg ("/playlistsGetAll")), juce::StringArray ("/playlistsGetAllEnd i: 0"));
    // A relative path, a missing file, an existing file without the playlist extension and an
    // empty path are all refused without a reply.
    for (const auto& path : { "relative.lvpl", "/no/such/file.lvpl", "/etc/passwd", "" })
        EXPECT_TRUE (send (msg ("/playlistOpen", juce::String (path))).isEmpty());
}

TEST (OscPlaylists, RequestsAnswerFromAndActOnTheActivePlaylistAndItsChangesAreAnnounced)
{
    testing_support::ScopedAppPaths paths;
    testing_support::TestCoreServices services;
    testing_support::DummyAudioDevice device;
    testing_support::RegisteredModels models;
    auto& playlists = models.playlists;
    // Device and play state are set by hand, as no song is really loaded in this test.
    models.transport.audioDeviceStateChanged (&device);
    models.transport.setPlayState (TransportModel::Stopped); // a song is open
    const auto songs = paths.root().getChildFile ("Songs");
    const auto lists = paths.root().getChildFile ("Playlists");
    songs.createDirectory();
    lists.createDirectory();
    playlists.setSongsFolder (songs);
    playlists.setPlaylistsFolder (lists);
    // The main window opens what the playlist asks for and shows it.
    std::unique_ptr<SongDocument> openDocument;
    // Stands in for the main window: opening builds a document for the file, and showSongs hands
    // that document out as the current one. openDocument is declared after the models, so the
    // document is destroyed before the audio model it was built on.
    services.showSongs ([&] { return openDocument.get(); });
    services.window.opening = [&] (const juce::File& f, int)
    {
        openDocument = std::make_unique<SongDocument> (models.audio, nullptr, 0);
        openDocument->setFile (f);
        return true;
    };

    // Lines starting with "#" carry the version and the fields, and each further line names a
    // song. The songs are given without a folder and lie in the songs folder, not beside the
    // playlist.
    juce::String text = "# Lyrovant Playlist v1.00\r\n# Name=Gig\r\n# Description=Friday\r\n# Duration=12:34\r\n";
    for (int i = 0; i < 3; ++i)
    {
        songs.getChildFile ("s" + juce::String (i) + ".song").replaceWithText ("x");
        text << "s" << i << ".song\r\n";
    }
    const auto gig = lists.getChildFile ("gig.lvpl");
    gig.replaceWithText (text);
    // A playlist with a name but no songs still counts as one of the folder's playlists.
    lists.getChildFile ("other.lvpl").replaceWithText ("# Lyrovant Playlist v1.00\r\n# Name=Other\r\n");
    lists.getChildFile ("notes.txt").replaceWithText ("not a playlist");
    lists.getChildFile ("folder.lvpl").createDirectory(); // a folder is no playlist file

    Lyrovant_OscReceiver receiver;
    juce::StringArray replies;
    receiver.setReplySink ([&] (const juce::OSCMessage& m) { replies.add (describe (m)); });
    // Attaching the model lets the receiver answer playlist requests and also announce changes
    // which no message asked for, as the end of this test shows.
    receiver.setPlaylistsModel (&playlists);
    const auto send = [&] (const juce::OSCMessage& m)
    {
        replies.clear();
        receiver.handleMessage (m);
        return replies;
    };
    const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };

    // The playlists folder: its ".lvpl" files, then their count.
    auto all = send (msg ("/playlistsGetAll"));
    ASSERT_EQ (all.size(), 3);
    // The closing count is 2, for gig and other; the text file and the folder are left out. The
    // pipe is created further down, so it plays no part here.
    EXPECT_EQ (all[2], "/playlistsGetAllEnd i: 2");
    // The closing message is removed before sorting. A folder may list its files in any order, and
    // sorting puts gig before other.
    all.removeRange (2, 1);
    all.sort (false);
    EXPECT_TRUE (all[0].startsWith ("/playlistFilename s,i: " + quoted (gig))) << all[0];
    EXPECT_TRUE (all[1].startsWith ("/playlistFilename s,i: " + quoted (lists.getChildFile ("other.lvpl")))) << all[1];

    // Only an existing, absolute ".lvpl" file opens; opening it is announced with its information.
    // A FIFO of that name is refused at once, never read (a read would wait for a writer for ever).
    const auto fifo = lists.getChildFile ("pipe.lvpl");
    // A FIFO needs the system call. The 0600 lets the owner read and write it, so the refusal
    // cannot come from missing permissions.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& path : { juce::String ("gig.lvpl"), lists.getChildFile ("none.lvpl").getFullPathName(),
                              lists.getChildFile ("notes.txt").getFullPathName(), lists.getChildFile ("folder.lvpl").getFullPathName(),
                              fifo.getFullPathName() })
    {
        EXPECT_TRUE (send (msg ("/playlistOpen", path)).isEmpty()) << path;
        // Checked after each path: silence alone would not show that no playlist was made active.
        EXPECT_EQ (playlists.getActivePlaylist(), nullptr);
    }
    {
        // The refusal says why, in the words the playlist reader uses.
        struct LogCapture : juce::Logger
        {
            LogCapture() { juce::Logger::setCurrentLogger (this); }
            ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
            void logMessage (const juce::String& message) override { lines.add (message); }
            juce::StringArray lines;
        } log;
        send (msg ("/playlistOpen", fifo.getFullPathName()));
        EXPECT_TRUE (log.lines.contains ("Playlist not read: " + fifo.getFullPathName() + " is a pipe (FIFO), not a file"))
            << log.lines.joinIntoString ("\n");
    }
    const auto info = "/playlistInfo s,s,s,i,s: " + quoted (gig) + " 'Gig' 'Friday' 3 '12:34'";
    // The order matters to a client: first the news that a playlist is loaded, then its
    // information, where 3 is the number of songs.
    EXPECT_EQ (send (msg ("/playlistOpen", gig.getFullPathName())), juce::StringArray (describe (msg ("/playlistLoaded")), info));
    ASSERT_NE (playlists.getActivePlaylist(), nullptr);
    EXPECT_EQ (send (msg ("/playlistInfo")), juce::StringArray (info));

    // One request with the start of each expected reply. Starts are enough, as the texts after the
    // index depend on the song. A currentAfter of -1 means that the current song is not checked.
    struct Row
    {
        const char* what;
        juce::OSCMessage request;
        juce::StringArray replyStarts;
        int currentAfter;
    };
    const auto song = [&] (const char* address, int i)
    {
        return juce::String (address) + " i,s,s,s,s: " + juce::String (i) + " ";
    };
    // The rows build on each other and must keep their order. Playing index 1 makes 1 current,
    // next gives 2, previous 1; next with an infinite flag changes nothing, and next with a text
    // flag gives 2. The refused requests after that must leave it at 2.
    const Row rows[] = {
        { "every song, then the count", msg ("/playlistSongs"),
          { song ("/playlistSongInfo", 0), song ("/playlistSongInfo", 1), song ("/playlistSongInfo", 2), "/playlistSongsEnd i: 3" }, -1 },
        { "one song by index", msg ("/playlistSongInfo", 1), { song ("/playlistSongInfo", 1) }, -1 },
        { "an index beyond the list", msg ("/playlistSongInfo", 7), {}, -1 },
        { "a text index reads as 0", msg ("/playlistSongInfo", juce::String ("x")), { song ("/playlistSongInfo", 0) }, -1 },
        { "an index that is not finite", msg ("/playlistSongInfo", std::numeric_limits<float>::quiet_NaN()), {}, -1 },
        { "play by index", msg ("/playlistPlayIndex", 1, 0), { song ("/playlistActiveSongChanged", 1) }, 1 },
        { "the current song without an index", msg ("/playlistSongInfo"), { song ("/playlistSongInfo", 1) }, 1 },
        { "next", msg ("/playlistPlayNext", 0), { song ("/playlistActiveSongChanged", 2) }, 2 },
        { "previous", msg ("/playlistPlayPrev"), { song ("/playlistActiveSongChanged", 1) }, 1 },
        { "next with a flag that is not finite", msg ("/playlistPlayNext", std::numeric_limits<float>::infinity()), {}, 1 },
        { "next with a text flag (0: do not start)", msg ("/playlistPlayNext", juce::String ("soon")), { song ("/playlistActiveSongChanged", 2) }, 2 },
        { "play an index beyond the list", msg ("/playlistPlayIndex", 9), {}, 2 },
        { "play an index that is not finite", msg ("/playlistPlayIndex", std::numeric_limits<float>::quiet_NaN()), {}, 2 },
        { "play without an index", msg ("/playlistPlayIndex"), {}, 2 },
        { "an unknown request", msg ("/playlistShuffle"), {}, 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto got = send (row.request);
        // Ends the test on a different count, as the loop reads both lists by the same index.
        ASSERT_EQ (got.size(), row.replyStarts.size()) << got.joinIntoString (" | ");
        for (int i = 0; i < got.size(); ++i)
            EXPECT_TRUE (got[i].startsWith (row.replyStarts[i])) << got[i];
        if (row.currentAfter >= 0)
        {
            EXPECT_EQ (playlists.getCurrentSongIndex(), row.currentAfter);
        }
    }
    // A song whose information cannot be read (these song files are no song documents).
    EXPECT_EQ (send (msg ("/playlistSongInfo", 2)), juce::StringArray ("/playlistSongInfo i,s,s,s,s: 2 'song not found' '' '' ''"));

    // The songs changed; then another playlist.
    replies.clear();
    // No request is sent here: the model changes by itself, and the receiver's announcement lands
    // in replies. The check asks whether the message is among them, not whether it is alone.
    playlists.getActivePlaylist()->addSong (songs.getChildFile ("s0.song").getFullPathName(), -1, false);
    EXPECT_TRUE (replies.contains (describe (msg ("/playlistSongsModified")))) << replies.joinIntoString (" | ");
    replies.clear();
    // Closing the playlist is announced like loading one, followed by information with empty
    // fields, so a client can clear its display.
    playlists.setActivePlaylist (nullptr);
    EXPECT_EQ (replies, juce::StringArray (describe (msg ("/playlistLoaded")), "/playlistInfo s,s,s,i,s: '' '' '' 0 ''"));
    // Detaches the receiver while the model is still alive.
    receiver.setPlaylistsModel (nullptr);
}

TEST_F (OscReceiverTest, StemRequestsWithoutStems)
{
    // Tracks 1 to 3 do not exist, yet their questions are answered with 0 or an empty text, and
    // not with silence.
    EXPECT_EQ (send (msg ("/stemTrack2Volume")), juce::StringArray ("/stemTrack2Volume f: 0.000"));
    EXPECT_EQ (send (msg ("/stemTrack1Mute")), juce::StringArray ("/stemTrack1Mute i: 0"));
    EXPECT_EQ (send (msg ("/stemTrack3Name")), juce::StringArray ("/stemTrack3Name s: ''"));
    EXPECT_EQ (send (msg ("/stemMixerNumTracks")), juce::StringArray ("/stemMixerNumTracks i: 0"));
    // Track 0 and a non-digit fall through to the command table and are dropped; 12 is handled.
    EXPECT_TRUE (send (msg ("/stemTrack0Volume")).isEmpty());
    EXPECT_TRUE (send (msg ("/stemTrackXVolume")).isEmpty());
    // No reply here either, although the number is recognised; the check below shows that none of
    // the three names became a command.
    EXPECT_TRUE (send (msg ("/stemTrack12Volume")).isEmpty());
    EXPECT_TRUE (invoker.calls.empty());
}

TEST_F (OscReceiverTest, BundlesAreFollowedSixteenLevelsDeep)
{
    // The bundle holding the message counts as level 1, and the loop puts depth - 1 bundles around
    // it, so nested (16) is exactly 16 levels.
    auto nested = [] (int depth)
    {
        juce::OSCBundle inner;
        inner.addElement (msg ("/zoomIn"));
        for (int i = 1; i < depth; ++i)
        {
            juce::OSCBundle outer;
            outer.addElement (inner);
            inner = outer;
        }
        return inner;
    };
    receiver.handleBundle (nested (16));
    EXPECT_EQ (invoker.calls.size(), 1u);
    // One level too many hides the message, so the count stays at 1. The 400 levels check that the
    // limit holds far beyond its edge as well.
    receiver.handleBundle (nested (17));
    receiver.handleBundle (nested (400));
    EXPECT_EQ (invoker.calls.size(), 1u);
}

TEST (OscReceiverLog, FormatErrorsAndBlobsAreLoggedBoundedAndEscaped)
{
    EXPECT_EQ (Lyrovant_OscReceiver::formatErrorLine (7), "- (7bytes with invalid format)");
    const char bytes[] = { 'a', '\n', '\x1b', '\\', 'z' };
    // Control characters are written as \x and two hex digits, so a message cannot break the log
    // line. The backslash is escaped too, as \x5c; otherwise a sender's own "\x0a" could not be
    // told from an escaped line break.
    EXPECT_EQ (Lyrovant_OscReceiver::escapeForLog (bytes, 5), "a\\x0a\\x1b\\x5cz");
    std::vector<char> big (65507, 'x');
    const auto shown = Lyrovant_OscReceiver::escapeForLog (big.data(), big.size());
    // The first 64 bytes are shown, followed by the full size, so a large datagram cannot flood
    // the log.
    EXPECT_EQ (shown, juce::String::repeatedString ("x", 64) + "... (65507 bytes)");

    struct Lines : juce::Logger
    {
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger (&log);
    Lyrovant_OscReceiver receiver;
    for (int i = 0; i < 1000; ++i)
        receiver.formatErrorHandler ("garbage", 7);
    // The logger is a local object, so it has to be taken out before it goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);
    // Twice the limit for one second, as the loop may run across the border between two seconds
    // and use the allowance of both.
    EXPECT_LE (log.lines.size(), 2 * Lyrovant_OscReceiver::maxFormatErrorLinesPerSecond);
    ASSERT_FALSE (log.lines.isEmpty());
    EXPECT_EQ (log.lines[0], "- (7bytes with invalid format)");
}

TEST (OscArguments, ReadersRefuseWhatIsNoFiniteNumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (Lyrovant_OscReceiver::getFloatArg (msg ("/a", nan), 0).has_value());
    // The whole text has to be a number. "12abc" is refused and not read as 12, while blanks
    // around a number, as in " 2.5 " below, are accepted.
    EXPECT_FALSE (Lyrovant_OscReceiver::getFloatArg (msg ("/a", juce::String ("12abc")), 0).has_value());
    EXPECT_FALSE (Lyrovant_OscReceiver::getFloatArg (msg ("/a"), 0).has_value());
    EXPECT_EQ (Lyrovant_OscReceiver::getFloatArg (msg ("/a", juce::String (" 2.5 ")), 0), 2.5f);
    EXPECT_EQ (Lyrovant_OscReceiver::getFloatArg (msg ("/a", 3), 0), 3.0f);
    EXPECT_EQ (Lyrovant_OscReceiver::getIntArg (msg ("/a", 2.5f), 0), 2); // halves to the even neighbour
    EXPECT_EQ (Lyrovant_OscReceiver::getIntArg (msg ("/a", 3.5f), 0), 4);
    // A text counts as 0 for an integer, even if it spells a number, whereas getFloatArg does read
    // numeric texts. This is why a text index in the playlist requests means song 0.
    EXPECT_EQ (Lyrovant_OscReceiver::getIntArg (msg ("/a", juce::String ("7")), 0), 0);
    // 2.2e9 is finite but above 2147483647, so there is no int32 to return.
    EXPECT_FALSE (Lyrovant_OscReceiver::getIntArg (msg ("/a", 2.2e9f), 0).has_value());
    EXPECT_EQ (Lyrovant_OscReceiver::trunc3 (0.12345), 0.123f);
    EXPECT_EQ (Lyrovant_OscReceiver::trunc3 (-0.9999), -0.999f);
}

namespace
{
// Takes int values because bytes above 0x7f, such as 0xaf, could not be listed as char without a
// narrowing error where char is signed.
std::string bytes (std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back ((char) c);
    return s;
}
// An OSC string ends with at least one zero and fills a multiple of four bytes. "/speed" has 6
// characters and takes 8 bytes; ",fis" has 4 and also takes 8, because the closing zero needs
// room.
std::string padded (const std::string& text)
{
    auto s = text;
    s.push_back ('\0');
    while (s.size() % 4 != 0)
        s.push_back ('\0');
    return s;
}
// Big-endian, as OSC sends its numbers: 0x40400000 becomes the bytes 40 40 00 00.
std::string be (uint32_t v) { return bytes ({ int (v >> 24), int ((v >> 16) & 0xff), int ((v >> 8) & 0xff), int (v & 0xff) }); }
// Passes the size along, as the test data contains zero bytes and cannot be measured as a C
// string.
std::optional<juce::OSCBundle::Element> decode (const std::string& d) { return OscDatagram::decode (d.data(), d.size()); }
} // namespace

TEST (OscDatagram, ValidMessagesAndBundlesDecode)
{
    // 0x40400000 is the float 3.0. The arguments follow the type tags in order and without any
    // separators.
    const auto m = decode (padded ("/speed") + padded (",fis") + be (0x40400000) + be (7) + padded ("x"));
    ASSERT_TRUE (m.has_value() && m->isMessage());
    EXPECT_EQ (describe (m->getMessage()), "/speed f,i,s: 3.000 7 'x'");
    // An address with no type tag string after it is accepted as a message without arguments.
    const auto bare = decode (padded ("/volume"));
    ASSERT_TRUE (bare.has_value());
    EXPECT_EQ (describe (bare->getMessage()), "/volume : ");
    const auto inner = padded ("/zoomIn") + padded (",");
    // A bundle is its name, an eight-byte time tag (here 0 and 1) and then its elements, each
    // after its size. The inner message takes 8 + 4 = 12 bytes.
    const auto b = decode (padded ("#bundle") + be (0) + be (1) + be ((uint32_t) inner.size()) + inner);
    ASSERT_TRUE (b.has_value() && b->isBundle());
    EXPECT_EQ (b->getBundle().size(), 1);
    // A NaN is a float: decoded, and left to the receiver to ignore.
    EXPECT_TRUE (decode (padded ("/speed") + padded (",f") + be (0x7fc00000)).has_value());
}

TEST (OscDatagram, WhatIsNotValidOscIsRefused)
{
    // Each entry breaks one part of the format: the address, an unknown type tag, an argument that
    // is missing or left over, a text that is not UTF-8, a blob size of 100 with 4 bytes behind
    // it, tags without the comma, a bundle cut off in its time tag, or an element size with no
    // element. An empty datagram is refused too.
    const std::string refused[] = {
        // An address that is not UTF-8 (the framework's own decoder reads past its end on it).
        bytes ({ '/', 's', 'p', 'e', 'e', 'd', 0xaf, 0xb6, ',', 's', 0, 0, '1', 'e', '9', '9', '9', 0, 0x8d, 0 }),
        "garbage", padded ("volume"), padded ("/vol ume"), padded ("/speed") + padded (",x") + be (1),
        padded ("/speed") + padded (",i"), padded ("/speed") + padded (",s") + bytes ({ 0xc3, 0x28, 0, 0 }),
        padded ("/speed") + padded (",b") + be (100) + "abcd", padded ("/speed") + "ab",
        padded ("/speed") + padded ("fi") + be (1), padded ("#bundle") + be (0), padded ("#bundle") + be (0) + be (0) + be (12),
        padded ("/speed") + padded (",i") + be (1) + be (2), std::string (),
    };
    for (const auto& d : refused)
        EXPECT_FALSE (decode (d).has_value()) << Lyrovant_OscReceiver::escapeForLog (d.data(), d.size());
}

TEST (OscDatagram, BundlesDeeperThanSixteenLevelsAreLeftOutAndTheLargestDatagramDecodes)
{
    auto element = padded ("/zoomIn") + padded (",");
    // Each round adds 20 bytes: 8 for the name, 8 for the time tag and 4 for the size. After 40
    // rounds the 12-byte message lies 40 bundles deep.
    for (int i = 0; i < 40; ++i)
        element = padded ("#bundle") + be (0) + be (1) + be ((uint32_t) element.size()) + element;
    auto d = decode (element);
    ASSERT_TRUE (d.has_value());
    int depth = 0;
    auto bundle = d->getBundle();
    while (bundle.size() > 0 && bundle[0].isBundle())
    {
        const auto inner = bundle[0].getBundle(); // a copy first: the element belongs to bundle
        bundle = inner;
        ++depth;
    }
    // The outermost bundle is level 1, so 15 steps down reach level 16. That bundle is empty,
    // because its content was left out while the rest still decoded.
    EXPECT_EQ (depth, 15);
    EXPECT_EQ (bundle.size(), 0);

    // OSC data comes in multiples of four bytes, so the size is taken down to 65504.
    const size_t total = 65507 - 65507 % 4;
    auto big = padded ("/volume") + padded (",b");
    // The address and tags take 8 + 4 = 12 bytes and the blob's size field 4 more, which leaves
    // 65488. That is a multiple of four, so the blob needs no padding.
    const auto blobSize = (uint32_t) (total - big.size() - 4);
    big += be (blobSize) + std::string (blobSize, 'b');
    ASSERT_EQ (big.size(), total);
    const auto decoded = decode (big);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->getMessage()[0].getBlob().getSize(), blobSize);
    // Four bytes fewer, but the size field still announces the whole blob, so the datagram is
    // refused and not decoded with a shorter blob.
    EXPECT_FALSE (decode (big.substr (0, total - 4)).has_value()); // truncated
}
