/*
 * Checks the engine's device handling and the audio processors around it, in tests that share no
 * fixture. The device tests register a TestAudioDeviceType steered by a Control struct, so an open
 * succeeds or fails as the test wishes, and they run the message loop before reading changes that
 * arrive later. The type has to be added to the device manager before initialise, which opens a
 * device. The processor tests feed constant or sine signals, whose correct output can be worked
 * out by hand.
 */
#include "TestAudioDeviceType.h"

#include "audio/AudioEngine.h"
#include "audio/PanLaw.h"
#include "audio/PitchShiftOffline.h"
#include "audio/SpeexResamplingSource.h"
#include "audio/TimeStretcher_RubberBand.h"

#include <gtest/gtest.h>

TEST (AudioEngineTest, DefaultQualityIndexByExtension)
{
    // Letter case and the leading dot make no difference: ".FLAC" and "flac" both give 5. An empty
    // extension gives 0, the same as .mp3 and .wav.
    struct Case { const char* ext; int index; };
    static const Case kCases[] = { { ".FLAC", 5 }, { "flac", 5 }, { ".mp3", 0 }, { ".Ogg", 9 }, { ".wav", 0 }, { "", 0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.ext);
        EXPECT_EQ (AudioEngine::defaultQualityIndexForExtension (c.ext), c.index);
    }
}

TEST (AudioEngineTest, OutputMasksBecomePositionListsAndSettingsText)
{
    LvAudioDeviceManager manager;
    juce::ValueTree settings ("AudioSettings");
    manager.setSettingsTree (settings);
    manager.restoreOutputChannels();
    EXPECT_EQ (manager.getMainChannelPositions(), (std::vector<int> { 0, 1 }));

    // 0xc has bits 2 and 3 set, yet the positions stay 0 and 1, so they are not the device's own
    // channel numbers. The setting keeps the mask itself, as hex text.
    manager.setMainOutputChannels (juce::BigInteger (0xc), false);
    EXPECT_EQ (manager.getMainChannelPositions(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (settings["mainOutChannels"].toString(), "c");

    // Asking for the same outputs as the main mix leaves the metronome no positions of its own,
    // and the stored mask becomes 0.
    manager.setMetronomeOutputChannels (juce::BigInteger (0xc), false);
    EXPECT_TRUE (manager.getMetronomeChannelPositions().empty()) << "the metronome plays through the main outputs";
    EXPECT_EQ (settings["metroOutChannels"].toString(), "0");

    // The text contains an "e", itself a hex digit, so a parser that merely skipped the other
    // characters would read 0xe here. The default mask 3 is bits 0 and 1.
    settings.setProperty ("mainOutChannels", "not hex", nullptr);
    manager.restoreOutputChannels();
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (3)) << "unreadable text falls back to the default";
}

TEST (AudioEngineTest, OpensTheDeviceWithoutTheSavedRateAndAnnouncesChanges)
{
    // Declared before the engine, so it outlives it. A null entry in the list means that there is
    // no device.
    struct Recorder : AudioEngine::Listener
    {
        std::vector<juce::AudioIODevice*> seen;
        void audioDeviceStateChanged (juce::AudioIODevice* d) override { seen.push_back (d); }
    } recorder;

    TestAudioDeviceType::Control control;
    control.rate = 48000.0;
    AudioEngine engine;
    engine.addListener (&recorder);
    engine.createDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));

    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "Test");
    saved.setAttribute ("audioOutputDeviceName", "Test Output");
    // The saved rate differs from the 48000 the device runs at, so the check after initialise
    // shows which of the two wins.
    saved.setAttribute ("audioDeviceRate", 44100.0);
    ASSERT_TRUE (engine.initialise (&saved));
    EXPECT_EQ (engine.getDeviceManager()->getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_FALSE (recorder.seen.empty());
    EXPECT_NE (recorder.seen.back(), nullptr);

    // No message loop runs between this call and the check, so listeners must be told before it
    // returns.
    engine.notifyAudioDeviceStopped();
    EXPECT_EQ (recorder.seen.back(), nullptr);
    EXPECT_TRUE (engine.hasNoDevice());

    EXPECT_TRUE (engine.fallBackToDefaultDevice());
    EXPECT_NE (recorder.seen.back(), nullptr);
    engine.removeListener (&recorder);
    engine.shutdown();
}

// The first type lists a device it cannot open (as a sound card held by a JACK server is listed):
// the engine opens the next type's device instead of giving up.
TEST (AudioEngineTest, ADeviceTypeThatCannotOpenLeavesTheNextTypeToTry)
{
    TestAudioDeviceType::Control broken, working;
    // The count goes down with refused opens, so a value below 1000 proves an attempt. It starts
    // high so that retries cannot use it up and let the card open.
    broken.failOpens = 1000;
    AudioEngine engine;
    engine.createDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (broken, "Busy Card"));
    engine.createDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (working, "Sound Server"));
    ASSERT_TRUE (engine.initialise (nullptr));
    EXPECT_NE (engine.getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_LT (broken.failOpens.load(), 1000) << "the busy card is tried first";
    EXPECT_GT (working.opens.load(), 0) << "the sound server's device is open";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (engine.hasNoDevice());
    engine.shutdown();
}

TEST (PanLawTest, LinearBalance)
{
    // Gain applies to both sides and pan only lowers the far one: pan 0.25 at gain 0.8 gives 0.8 *
    // (1 - 0.25) = 0.6 left and 0.8 right. Centre keeps the full gain on both sides, and a pan of
    // 2 acts as 1.
    struct Case { float pan, gain, left, right; };
    static const Case kCases[] = { { 0.25f, 0.8f, 0.6f, 0.8f }, { -1.0f, 1.0f, 1.0f, 0.0f },
                                   { 2.0f, 1.0f, 0.0f, 1.0f }, { 0.0f, 0.5f, 0.5f, 0.5f } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.pan);
        // With an input of ones an output sample equals the channel's gain. Reading the last
        // sample shows that the gain reaches the end of the block.
        juce::AudioBuffer<float> b (2, 4);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 4);
        applyPanLaw (b, c.pan, c.gain);
        EXPECT_NEAR (b.getSample (0, 3), c.left, 1e-6);
        EXPECT_NEAR (b.getSample (1, 3), c.right, 1e-6);
    }
}

TEST (TimeStretcherTest, SpeedAndParameters)
{
    TimeStretcher_RubberBand s;
    s.prepare ({ 44100.0, 512, 2 });
    s.setSpeed (0.5f);
    EXPECT_DOUBLE_EQ (s.getSpeed(), 0.5);
    s.setSpeed (0.0f); // ignored: an infinite ratio would stall playback
    EXPECT_DOUBLE_EQ (s.getSpeed(), 0.5);

    // The later pitch scale of 2 must not replace the stored 1.5, and parameters this test never
    // sets read as 1.
    s.setParameter (5, 1.5f);
    s.setPitchScale (2.0f);
    s.prepare ({ 44100.0, 512, 2 });
    EXPECT_EQ (s.getParameter (5), 1.5f) << "prepare keeps the pitch stored by setParameter (5)";
    EXPECT_EQ (s.getParameter (4), 1.0f);
    EXPECT_EQ (s.getParameter (9), 1.0f);
}

TEST (ResamplingChainTest, AnImpossibleRateGivesSilenceInsteadOfHanging)
{
    // A constant 1 makes any sample that slips through show up in the magnitude.
    struct Ones : juce::AudioSource
    {
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (info.buffer->getWritePointer (c, info.startSample), 1.0f, info.numSamples);
        }
    } ones;

    // NaN needs its own case because it fails every ordered comparison, so a test such as rate <=
    // 0 would let it pass.
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        SpeexResamplingSource source (&ones, false, 2, rate, 48000.0, 4);
        EXPECT_FALSE (source.isValid());
        source.prepareToPlay (512, 48000.0);
        juce::AudioBuffer<float> out (2, 512);
        // A new AudioBuffer holds undefined samples; clearing it keeps the magnitude meaningful
        // even if the block is left untouched.
        out.clear();
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    }
}

TEST (PitchShiftOfflineTest, AnOctaveUpKeepsTheLengthAndDoublesTheFrequency)
{
    const double rate = 44100.0;
    std::vector<float> samples ((size_t) (3 * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (double) i / rate);
    const auto length = samples.size();

    // The shift is in cents: 1200 is an octave, taking 330 Hz to 660 Hz.
    pitchShiftMonoOffline (samples, (size_t) rate, 1200);
    ASSERT_EQ (samples.size(), length);

    // Count zero crossings over the middle second: 2 x 660 for a 660 Hz sine.
    int crossings = 0;
    for (size_t i = (size_t) rate + 1; i < (size_t) (2 * rate); ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
    // A tolerance of 6 crossings in one second is 3 Hz. Leaving out the first and last second
    // keeps edge effects from the count.
    EXPECT_NEAR (crossings, 1320, 6);

    std::vector<float> empty;
    pitchShiftMonoOffline (empty, (size_t) rate, 100);
    EXPECT_TRUE (empty.empty());
}
