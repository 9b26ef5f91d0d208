#include "../StandaloneApplication.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "app/SystemMemory.h"
#include "audio/MultiMixer.h"
#include "model/practice/StemsDataModel.h"
#include "support/AdoptedChildren.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/StemMixes.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/ProgressGaugeGuiAttachment.h"
#include "ui/transport/AudioStemController.h"
#include "ui/transport/MixPanel.h"
#include "ui/transport/StemsTab.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
std::shared_ptr<MultiMixer> fourStems()
{
    return testing_support::fourStemMix (1000);
}

/** The stems panel attached to a stem controller over the program's models; no player. */
class StemsMixerTest : public ::testing::Test
{
protected:
    void click (juce::Button& b)
    {
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    StemsDataModel& stems = models.stems;
    AudioStemController controller { models.stems, models.dsp, models.metronome, models.pianoBar, nullptr };
    MixPanel panel { &controller };
};
} // namespace

TEST_F (StemsMixerTest, StripsShowTheStemsAndTheirGesturesReachModelAndMixer)
{
    auto mix = fourStems();
    stems.attachMixer (mix, true);
    auto& mixer = panel.getMixer();
    ASSERT_TRUE (mixer.areStemsShown());
    EXPECT_EQ (mixer.getOrder().size(), 4u);
    EXPECT_EQ (mixer.getStrip (3)->getStemName(), "Vocals");
    EXPECT_EQ (mixer.getRequiredWidth(), 82 * 4 + 20 + 246);

    // Fader: through the strip, then the controller's clamp.
    mixer.getStrip (1)->getFader().setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mix->getGain (1), 0.5f);
    EXPECT_FLOAT_EQ (stems.getTrackVolume (1), 0.5f);
    controller.trackVolumeChanged (1, 2.5f);
    EXPECT_FLOAT_EQ (stems.getTrackVolume (1), 2.0f);
    EXPECT_FLOAT_EQ (mix->getGain (1), 2.0f);
    controller.trackVolumeChanged (1, -1.0f);
    EXPECT_FLOAT_EQ (mix->getGain (1), 0.0f);
    mixer.getStrip (0)->getPan().setValue (-0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mix->getPan (0), -0.5f);

    // Mute and solo buttons; a second solo press ends the solo and unmutes everything.
    click (mixer.getStrip (2)->getMuteButton());
    EXPECT_TRUE (mix->isMuted (2));
    EXPECT_TRUE (stems.isTrackMuted (2));
    click (mixer.getStrip (3)->getSoloButton());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (mix->isMuted (t), t != 3) << t;
    EXPECT_TRUE (mixer.getStrip (0)->getMuteButton().getToggleState()) << "the strips follow the model";
    click (mixer.getStrip (3)->getSoloButton());
    for (int t = 0; t < 4; ++t)
        EXPECT_FALSE (mix->isMuted (t)) << t;

    // Solo on the fixed strips does nothing; their mute reaches their own models.
    controller.trackSoloChanged (-1, true);
    EXPECT_EQ (stems.getSoloTrack(), -1);
    controller.trackMuteChanged (-2, true);
    EXPECT_FALSE (models.metronome.isAutoOnPlay());

    // An ignored track's strip goes and model callbacks leave its mix alone.
    stems.setTrackIgnored (0, true, nullptr, true);
    EXPECT_EQ (mixer.getOrder().size(), 3u);
    stems.callListeners ([] (StemsDataModel::Listener& l) { l.stemVolumeChanged (0, 0.25f); });
    EXPECT_NE (mix->getGain (0), 0.25f);
}

TEST_F (StemsMixerTest, WithoutStemsTheFirstStripMovesTheSong)
{
    controller.trackVolumeChanged (0, 0.5f);
    EXPECT_FLOAT_EQ (models.dsp.songVolume.get(), 0.5f);
    controller.trackPanChanged (0, 0.25);
    EXPECT_FLOAT_EQ (models.dsp.isoPan.get(), 0.25f);
    controller.trackVolumeChanged (2, 0.1f);
    EXPECT_FLOAT_EQ (models.dsp.songVolume.get(), 0.5f) << "other stem strips do nothing";
    EXPECT_FALSE (panel.getMixer().areStemsShown());
}

TEST_F (StemsMixerTest, StatusLineAndButtonsFollowTheStemsState)
{
    struct Case { int state; bool canSave, hasFiles; const char* text; bool generate, save, folder; const char* generateText; };
    static const Case kCases[] = {
        { 0, false, false, "No stems", true, false, false, "Generate Stems" },
        { 2, true, true, "Stems loaded", true, true, true, "Re-Generate Stems" },
        { 3, true, true, "External Stems Loaded", false, false, true, "Re-Generate Stems" },
        { 0, false, true, "Stems saved", true, false, true, "Re-Generate Stems" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        panel.setStemsStatus (c.state, c.canSave, c.hasFiles);
        EXPECT_EQ (panel.getStatusText(), c.text);
        EXPECT_EQ (panel.getGenerateButton().isEnabled(), c.generate);
        EXPECT_EQ (panel.getSaveButton().isEnabled(), c.save);
        EXPECT_EQ (panel.getShowFolderButton().isEnabled(), c.folder);
        EXPECT_EQ (panel.getGenerateButton().getButtonText(), c.generateText);
    }

    // Without a song a choice from the generate dialog starts nothing and says why.
    testing_support::ScriptedDialogs dialogs (core);
    dialogs.choiceAnswers = { 0 };
    panel.requestGeneration ({ "Vocals", "the rest" }, 1);
    EXPECT_FALSE (stems.isSeparating());
    EXPECT_TRUE (dialogs.asked.contains ("warning: Generate Stems")) << dialogs.asked.joinIntoString ("\n");
    EXPECT_EQ (dialogs.lastMessage, StemsDataModel::noSongToSeparateMessage());

    // With a song it reaches the stems model (which reports no engine here); on a machine short
    // of memory the user goes on anyway.
    auto song = std::make_shared<juce::AudioBuffer<float>> (2, 88200);
    song->clear();
    ASSERT_TRUE (models.audio.loadExtractedVideoAudio ("song.wav", song, 44100.0).wasOk());
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return models.audio.getPrimarySource() != nullptr; }));
    dialogs.choiceAnswers = { 0 };
    panel.requestGeneration ({ "Vocals", "the rest" }, 1);
    EXPECT_TRUE (stems.isSeparating());
    panel.requestGeneration ({}, 1);
}

// "Show Folder" shows the song's stems folder in the file manager (the desktop's opener program,
// here a stand-in on the search path that records what it was given).
TEST_F (StemsMixerTest, ShowFolderOpensTheStemsFolder)
{
    testing_support::TempFolder temp;
    const auto record = temp.get().getChildFile ("opened.txt");
    auto opener = temp.get().getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + ".tmp'\nmv '"
                            + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n",
                            false, false, "\n");
    opener.setExecutePermission (true);
    const juce::String oldPath (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    setenv ("PATH", (temp.get().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const auto folder = stems.getStemsDestinationFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    panel.setStemsStatus (0, false, true);
    ASSERT_TRUE (panel.getShowFolderButton().isEnabled());
    testing_support::AdoptedChildren openers; // the opener runs detached: adopted, it can be waited for
    panel.getShowFolderButton().onClick();
    EXPECT_TRUE (openers.waitForOne());
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_EQ (record.loadFileAsString(), folder.getFullPathName());
}

// While a separation runs the panel is dimmed and covered by a gauge with an abort button, also
// when the panel opens after the separation started; other jobs show nothing; the gauge and the
// cover go when the job ends.
TEST_F (StemsMixerTest, SeparationGaugeCoversThePanelAndAbortsTheJob)
{
    ProgressMonitoredThreadPool pool { 1 };
    auto separation = pool.createTask ("Separate Tracks");
    MixPanel late { nullptr, &pool };
    late.setSize (late.getPreferredBounds().getWidth(), 236);
    ASSERT_TRUE (late.isGaugeShown());
    auto* gauge = late.getGauge();
    EXPECT_TRUE (gauge->hasAbortButton());
    EXPECT_EQ (gauge->getText(), "Separating Tracks");
    EXPECT_EQ (gauge->getBounds(), juce::Rectangle<int> (late.getMixer().getRight() + 11, 132, 150, 50));
    ASSERT_NE (late.getBlankingWindow(), nullptr);
    EXPECT_EQ (late.getBlankingWindow()->getBounds(), late.getLocalBounds());
    EXPECT_GT (late.getIndexOfChildComponent (gauge), late.getIndexOfChildComponent (late.getBlankingWindow()));

    for (auto* child : gauge->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "X")
            button->onClick();
    EXPECT_TRUE (separation->abortRequested.load());

    auto saving = pool.createTask ("Saving Stems");
    panel.taskStarted (saving);
    EXPECT_FALSE (panel.isGaugeShown());

    separation->setProgress (1.0);
    saving->setProgress (1.0);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! late.isGaugeShown(); }));
    EXPECT_EQ (late.getBlankingWindow(), nullptr);
}

// Separating needs about 8 GB: with less the user is asked first and may go on anyway.
TEST_F (StemsMixerTest, MemoryCheckAsksBelowSevenGigabytes)
{
    testing_support::ScriptedDialogs dialogs (core);
    EXPECT_TRUE (StemsDataModel::checkMemoryForStems (7000));
    EXPECT_TRUE (dialogs.asked.isEmpty());

    dialogs.choiceAnswers = { 0, 1 }; // "Try anyways", then "Cancel"
    EXPECT_TRUE (StemsDataModel::checkMemoryForStems (3900));
    EXPECT_FALSE (StemsDataModel::checkMemoryForStems (6999));
    EXPECT_EQ (dialogs.asked, juce::StringArray ({ "okcancel: Lyrovant - Insufficient Memory", "okcancel: Lyrovant - Insufficient Memory" }));
    EXPECT_TRUE (StemsDataModel::insufficientMemoryMessage (3900).endsWith ("\n\nYou have 3.9GBs; the required amount is 8GBs"));
    EXPECT_TRUE (StemsDataModel::insufficientMemoryMessage (3900).startsWith ("You have less than the required amount of memory Lyrovant\n"));

    EXPECT_EQ (memoryMegabytesFromMeminfo ("MemTotal:       16303644 kB\nMemFree:         1203644 kB\n"), 15921);
    EXPECT_EQ (memoryMegabytesFromMeminfo ("MemFree:         1203644 kB\n"), -1);
    EXPECT_EQ (memoryMegabytesFromMeminfo ("MemTotal: lots\n"), -1);
    EXPECT_GT (physicalMemoryMegabytes(), 0);
}

TEST (VolumeFaderTest, TheFaderLawPutsUnityAtTwoThirdsOfTheTravel)
{
    const auto& range = VolumeFader::sharedRange();
    EXPECT_NEAR (range.convertFrom0to1 (0.0), 0.0, 1e-6);
    EXPECT_NEAR (range.convertFrom0to1 (1.0), 2.0, 1e-6);
    EXPECT_NEAR (range.convertFrom0to1 (0.5), 2.0 / 3.0, 1e-6);
    EXPECT_NEAR (range.convertTo0to1 (1.0), std::log2 (2.5) / 2.0, 1e-6);
}

// The generate dialog says, before anything starts, when no separation model is installed and
// where it goes, and keeps "Generate" greyed then; with a model it offers "Generate".
TEST_F (StemsMixerTest, TheGenerateDialogSaysWhenNoModelIsInstalled)
{
    auto openDialog = [] () -> juce::AlertWindow*
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return dynamic_cast<juce::AlertWindow*> (modal);
    };
    auto generateButton = [] (juce::Component& window) -> juce::Button*
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Generate")
                return b;
        return nullptr;
    };
    auto shownText = [] (juce::Component& window)
    {
        juce::String text;
        for (auto* child : window.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                text << editor->getText() << "\n";
        return text;
    };

    // Without the shipped model (and none of the user's) the stems panel's dialog says so.
    testing_support::ScopedEmptyDataFolder noShippedModel;
    const auto note = StemsDataModel::getMissingModelNote();
    ASSERT_TRUE (note.contains ("\"assets4.dat\"")) << note;
    EXPECT_TRUE (note.endsWith (StemsDataModel::getSeparationModelFile().getParentDirectory().getFullPathName()));
    panel.ShowGenerateStemsDialog();
    auto* window = openDialog();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (generateButton (*window), nullptr);
    EXPECT_FALSE (generateButton (*window)->isEnabled());
    EXPECT_TRUE (shownText (*window).contains (note)) << shownText (*window);
    window->exitModalState (0);
    testing_support::pumpFor (50);

    // With a model (no note) "Generate" hands the ticked names on.
    std::vector<std::string> chosen { "none yet" };
    GenerateStemsDialog::showDialog ({ "Drums", "Bass", "the rest", "Vocals" }, { "Vocals", "Bass" }, 1,
                                     [&] (std::vector<std::string> names, int, int) { chosen = names; });
    window = openDialog();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (generateButton (*window), nullptr);
    EXPECT_TRUE (generateButton (*window)->isEnabled());
    EXPECT_TRUE (shownText (*window).isEmpty());
    window->exitModalState (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return chosen != std::vector<std::string> { "none yet" }; }));
    EXPECT_EQ (chosen, (std::vector<std::string> { "Bass", "Vocals" }));
}

// The "Keyboard" strip moves the piano bar's mix through its model (with the model's limits), and
// changes made elsewhere (options popup, remote, a song's "Keyboard" tree) come back to the strip.
TEST_F (StemsMixerTest, TheKeyboardStripAndThePianoBarFollowEachOther)
{
    auto& strip = panel.getMixer().getKeyboardStrip();
    auto& piano = models.pianoBar;

    strip.getFader().setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (piano.getVolume(), 0.5f);
    controller.trackVolumeChanged (-3, 3.0f);
    EXPECT_FLOAT_EQ (piano.getVolume(), 2.0f);
    strip.getPan().setValue (-1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (piano.getLeftGain(), 1.0f);
    EXPECT_FLOAT_EQ (piano.getRightGain(), 0.0f);
    click (strip.getMuteButton());
    EXPECT_TRUE (piano.isMuted());

    struct Case { const char* what; float volume, pan; bool mute; };
    for (const auto& c : { Case { "options popup", 0.25f, 0.5f, false }, Case { "song loaded", 1.0f, 0.0f, true } })
    {
        juce::ValueTree keyboard (IDs::Keyboard);
        keyboard.setProperty (IDs::PB_Volume, c.volume, nullptr);
        keyboard.setProperty (IDs::PB_Pan, c.pan, nullptr);
        keyboard.setProperty (IDs::PB_Mute, c.mute, nullptr);
        piano.loadState (keyboard);
        EXPECT_FLOAT_EQ ((float) strip.getFader().getValue(), c.volume) << c.what;
        EXPECT_FLOAT_EQ ((float) strip.getPan().getValue(), c.pan) << c.what;
        EXPECT_EQ (strip.getMuteButton().getToggleState(), c.mute) << c.what;
    }
}

// The separation's gauge sits in the "Stem Tracks" group, under the status that says
// "Separating...", and covers none of the mixer strips, with many stems and with none; its caption,
// bar and abort button are shown whole.
TEST_F (StemsMixerTest, SeparationGaugeLeavesTheMixerStripsInSight)
{
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    ProgressMonitoredThreadPool pool { 1 };
    core.jobPool = &pool;
    auto separation = pool.createTask ("Separate Tracks");
    separation->setProgress (0.3);
    struct Case
    {
        const char* name;
        int stems;
    };
    for (const auto& c : { Case { "four_stems", 4 }, Case { "no_stems", 0 } })
    {
        SCOPED_TRACE (c.name);
        StemsTab tab (nullptr);
        auto& mixPanel = tab.getMixPanel();
        mixPanel.setNumStems (c.stems);
        tab.setSize (1200, 230);
        ASSERT_TRUE (mixPanel.isGaugeShown());
        auto* gauge = mixPanel.getGauge();
        const auto bounds = gauge->getBounds();
        SCOPED_TRACE (bounds.toString());
        EXPECT_FALSE (bounds.intersects (mixPanel.getMixer().getBounds())) << mixPanel.getMixer().getBounds().toString();
        EXPECT_TRUE (mixPanel.getLocalBounds().contains (bounds));
        for (auto* part : gauge->getChildren())
        {
            if (! part->isVisible())
                continue;
            SCOPED_TRACE (part->getBounds().toString());
            EXPECT_GE (part->getWidth(), 20);
            EXPECT_GE (part->getHeight(), 16);
            if (auto* caption = dynamic_cast<juce::Label*> (part))
                EXPECT_GE ((float) caption->getWidth(),
                           caption->getFont().getStringWidthFloat (caption->getText()) + 2.0f);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        transport_test::saveSnapshot (tab, juce::String ("separation_gauge_") + c.name + ".png");
    }
}
