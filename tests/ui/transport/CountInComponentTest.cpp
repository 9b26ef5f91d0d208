#include "app/AppSettings.h"
#include "audio/MetronomeAudioSource.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "support/DummyAudioDevice.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "ui/ForgivingXErrors.h"
#include "ui/transport/CountInComponent.h"
#include "support/RegisteredModels.h"

#include <gtest/gtest.h>

namespace
{
/** Collects the log lines while it is the current logger. */
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

/** A stopped transport with a device, the metronome with its models, a click source whose
    callback the count-in installs, and a parent to count in over. */
class CountInComponentTest : public ::testing::Test
{
protected:
    CountInComponentTest()
    {
        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);
        transport.audioDeviceStateChanged (&device);
        transport.setPlayState (TransportModel::Stopped);
        metronome.initialise();
        parent.setSize (800, 400);
    }

    std::unique_ptr<CountInComponent> start (int bars, int beatsPerBar, int subdivisions, float secondsPerClick, int clicks)
    {
        auto c = std::make_unique<CountInComponent> (metronome, transport, &clicksSource);
        c->StartCountIn (&parent, { 400, 200 }, bars, beatsPerBar, 120.0f, subdivisions, secondsPerClick, clicks);
        return c;
    }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::DummyAudioDevice device;
    testing_support::RegisteredModels models;
    TransportModel& transport = models.transport;
    TimeSignatureDataModel& timeSigs = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    MetronomeDataModel& metronome = models.metronome;
    MetronomeAudioSource clicksSource;
    juce::Component parent;
    LogLines log;
};
}

TEST_F (CountInComponentTest, SixClicksFromBeatThreeThenPlaybackWithTheMetronomeBackOn)
{
    metronome.setEnabled (true); // on before the count-in: the start must not lose that
    auto countIn = start (1, 4, 1, 0.1f, 6);
    EXPECT_TRUE (countIn->getMetronomeWasOn());
    EXPECT_FALSE (metronome.isEnabled());
    EXPECT_TRUE (metronome.isCountInRunning());
    EXPECT_EQ (countIn->getParentComponent(), &parent);

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return countIn->getState() == CountInComponent::counting; }, 2000));
    EXPECT_TRUE (metronome.isEnabled()); // clicking at the fixed tempo
    EXPECT_TRUE (metronome.isFixedTempo());
    for (int n = 0; n < 6; ++n)
        countIn->onTick (n);
    EXPECT_EQ (countIn->getTickCount(), 6);
    EXPECT_EQ (countIn->getShownBeat(), 2); // 1 2 3 4 1 2

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return countIn->getState() == CountInComponent::done; }, 2000));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
    EXPECT_TRUE (metronome.isEnabled());
    EXPECT_FALSE (metronome.isFixedTempo());
    EXPECT_FALSE (metronome.isCountInRunning());
    EXPECT_EQ (countIn->getParentComponent(), nullptr);
    EXPECT_EQ (log.lines, juce::StringArray ({ "Count-in: 6 clicks, 0.100 s apart, then playback from 0.000 s",
                                               "Count-in ended after its last click (6 of 6 clicks)" }));
}

TEST_F (CountInComponentTest, SpaceOrEscapeStartsPlaybackAtOnceAndAMetronomeThatWasOffStaysOff)
{
    // The log says which key cut the count-in short: the program's own record that it did not run
    // to its end (no click comes here, so on its own it would end after 1 s, saying so).
    const std::pair<int, const char*> keys[] = { { juce::KeyPress::spaceKey, "Space" },
                                                 { juce::KeyPress::escapeKey, "Escape" } };
    for (const auto& [code, name] : keys)
    {
        SCOPED_TRACE (name);
        transport.setPlayState (TransportModel::Stopped);
        log.lines.clear();
        auto countIn = start (2, 4, 2, 0.25f, 16);
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return countIn->getState() == CountInComponent::counting; }, 2000));
        countIn->onTick (0);
        EXPECT_TRUE (countIn->keyPressed (juce::KeyPress (code)));
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return countIn->getState() == CountInComponent::done; }, 10000));
        EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
        EXPECT_FALSE (metronome.isEnabled());
        EXPECT_FALSE (metronome.isCountInRunning());
        EXPECT_EQ (log.lines.joinIntoString ("\n"),
                   "Count-in: 16 clicks, 0.250 s apart, then playback from 0.000 s\nCount-in ended by the "
                       + juce::String (name) + " key (1 of 16 clicks)");
    }
}

TEST_F (CountInComponentTest, ASpaceStraightAfterTheStartReachesTheCountIn)
{
    // On a window with the keyboard focus in its work area, as when the play key starts the
    // count-in: the key pressed before the count-in's first timer callback (which a busy machine
    // runs late) must reach the count-in, not the work area.
    forgiveXErrorsOutsideApplication();
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs an X display (run under xvfb-run)";
    juce::Component workArea;
    workArea.setWantsKeyboardFocus (true);
    workArea.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (workArea);
    parent.addToDesktop (0);
    parent.setVisible (true);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 workArea.grabKeyboardFocus();
                                                 return workArea.hasKeyboardFocus (false);
                                             },
                                             10000));

    auto countIn = start (1, 4, 1, 5.0f, 4);
    ASSERT_EQ (countIn->getState(), CountInComponent::starting);
    auto* peer = parent.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return countIn->getState() == CountInComponent::done; }, 20000));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
    EXPECT_EQ (log.lines[1], "Count-in ended by the Space key (0 of 4 clicks)");
}

TEST_F (CountInComponentTest, ACountInWhoseClicksNeverComeEndsOnItsOwn)
{
    // No clicks arrive (no device clock): after two click lengths plus half a second it starts
    // playback rather than blocking the work area.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto countIn = start (1, 4, 1, 0.05f, 4);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return countIn->getState() == CountInComponent::done; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (elapsed, 600.0);
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
    EXPECT_FALSE (metronome.isCountInRunning());
    EXPECT_EQ (log.lines[1], "Count-in ended without its clicks (0 of 4 clicks)");
}

TEST_F (CountInComponentTest, DestroyingARunningCountInClearsTheFlag)
{
    auto countIn = start (1, 3, 1, 0.2f, 3);
    EXPECT_TRUE (metronome.isCountInRunning());
    countIn.reset();
    EXPECT_FALSE (metronome.isCountInRunning());
}
