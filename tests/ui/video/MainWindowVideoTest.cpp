// The main window opening a video song's video: a song whose video changed since its soundtrack
// was extracted asks whether to recreate the soundtrack before the saved one is used.

#include "ui/StandaloneApplication.h"
#include "ui/MainWindow.h"
#include "ui/video/SongVideoController.h"

#include "model/SongDocumentTestSupport.h"
#include "model/SongWindow.h"
#include "support/PumpUntil.h"
#include "video/VideoClips.h"

using namespace songdoc_test;

namespace
{
/** The main window as the documents reach it: records the re-extractions asked for. */
struct ReextractionRecorder final : SongWindow
{
    void showWaveform() override {}
    void focusContent() override {}
    // Compares addresses, so while current is null no document counts as the current one.
    bool isCurrentDocument (const SongDocument& document) const override { return &document == current; }
    // Reports success without extracting anything; only the request is counted.
    bool reextractVideoAudio (SongDocument&) override
    {
        ++reextractions;
        return true;
    }

    // Not owned. It is set only while saveVideoSong runs and cleared before that document is
    // destroyed.
    const SongDocument* current = nullptr;
    int reextractions = 0;
};

class MainWindowVideoTest : public SongFixture
{
protected:
    MainWindowVideoTest()
    {
        clip = otherDir.getChildFile ("clip.mp4");
        // Two seconds long, to match the soundtrack that saveVideoSong supplies.
        video_test::makeNumberedClip (clip, 2.0, 160, 90, 25);
        core.documentServices.window = &recorder;
    }

    // The recorder is a member here and is destroyed before the inherited services, so the pointer
    // to it must be cleared first.
    ~MainWindowVideoTest() override { core.documentServices.window = nullptr; }

    /** A video song saved with its soundtrack beside it; its song file. */
    juce::File saveVideoSong()
    {
        auto document = newDocument();
        recorder.current = document.get();
        SongDocument::Services services;
        services.window = &recorder;
        document->setServices (services);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a file.
        EXPECT_TRUE (document->createVideoSong (clip).wasOk());
        // 88200 samples at 44100 Hz are 2 s of stereo. Both channels get the same quiet sine of
        // about 351 Hz.
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, 88200);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                buffer->setSample (c, i, 0.25f * std::sin ((float) i * 0.05f));
        // The soundtrack must be loaded before the save, which is what puts the audio file beside
        // the song.
        EXPECT_TRUE (audio.loadExtractedVideoAudio (clip.getFullPathName(), buffer, 44100.0).wasOk());
        EXPECT_EQ (document->save(), juce::FileBasedDocument::savedOk);
        recorder.current = nullptr;
        return document->getFile();
    }

    juce::File clip;
    ReextractionRecorder recorder;
};
} // namespace

TEST_F (MainWindowVideoTest, ReopeningASongWhoseVideoChangedAsksWhetherToRecreateItsSoundtrack)
{
    const auto songFile = saveVideoSong();
    ASSERT_TRUE (songFile.existsAsFile());
    ASSERT_TRUE (songFile.getSiblingFile ("audio_clip.flac").existsAsFile());
    const auto savedXml = songFile.loadFileAsString();
    // The hidden rows are made by replacing this text. Were it absent, the replacement would
    // change nothing and those rows would open a visible window.
    ASSERT_TRUE (savedXml.contains ("videoWindowVisible=\"1\""));

    struct Row
    {
        const char* name;
        bool videoTouched;
        bool windowLeftVisible;
        int answer; // 0 "Recreate Audio", 1 "Use Saved Audio"
        bool asked;
        int reextractions;
        bool windowShown;
    };
    // The unchanged row has to come first, since the clip's modification time is never put back.
    // Recreating leaves the window hidden even if it was visible, while using the saved audio
    // keeps the state the song was left in.
    const Row rows[] = {
        { "unchanged video", false, true, 0, false, 0, true },
        { "changed video, Recreate Audio", true, true, 0, true, 1, false },
        { "changed video, Use Saved Audio", true, true, 1, true, 0, true },
        { "changed video, window left hidden, Recreate Audio", true, false, 0, true, 1, false },
        { "changed video, window left hidden, Use Saved Audio", true, false, 1, true, 0, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        if (r.videoTouched)
        {
            // A full hour ahead, so the time differs from the saved one however coarsely the file
            // system stores it.
            ASSERT_TRUE (clip.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
        }
        // Every row starts from the text of the first save, so nothing an earlier opening may have
        // written to the song carries over.
        ASSERT_TRUE (songFile.replaceWithText (
            r.windowLeftVisible ? savedXml : savedXml.replace ("videoWindowVisible=\"1\"", "videoWindowVisible=\"0\"")));
        // The expectations below are per opening, so the record of the previous row has to go.
        dialogs.asked.clear();
        dialogs.questions.clear();
        dialogs.choiceAnswers = { r.answer };
        recorder.reextractions = 0;

        juce::ApplicationCommandManager commands;
        MainWindow window ("Lyrovant 5", commands, nullptr);
        auto document = std::make_shared<SongDocument> (audio, &songFile, 0);
        ASSERT_TRUE (window.EditDocument (document));
        ASSERT_NE (window.getVideoController(), nullptr);
        auto* controller = window.getVideoController();
        // A window that should appear gets up to 10 s and ends the wait early. One that should
        // stay hidden is watched for the whole 1.5 s, giving a wrong showing time to happen.
        testing_support::pumpUntil ([&] { return controller->isVideoWindowVisible(); }, r.windowShown ? 10000 : 1500);

        const bool asked = dialogs.asked.contains ("okcancel: Source video has changed");
        EXPECT_EQ (asked, r.asked) << dialogs.asked.joinIntoString (", ");
        // Without a question the list is empty and back() would be invalid.
        if (asked)
        {
            EXPECT_EQ (dialogs.questions.back().message,
                       "The source video's size or modification time has changed since its audio was extracted.\n\n"
                       "Recreate the extracted audio now?");
        }
        EXPECT_EQ (recorder.reextractions, r.reextractions);
        EXPECT_EQ (controller->isVideoWindowVisible(), r.windowShown);
        // Counts every recorded dialog, so a second question or an unrelated one fails the row
        // too.
        EXPECT_EQ (dialogs.asked.size(), asked ? 1 : 0) << "asked once per opening: " << dialogs.asked.joinIntoString (", ");
    }
}
