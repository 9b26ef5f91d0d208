#include "audio/synth/LvSynth.h"
#include "audio/synth/OrvxSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
/** A piano synth prepared at `rate`, rendering blocks of 512 into a stereo buffer. */
struct PianoRig
{
    explicit PianoRig (double rate = 44100.0, const juce::String& instrument = "piano")
    {
        formats.registerBasicFormats();
        synth.loadSampleSet (instrument, getSynthSampleSet (instrument));
        synth.prepareToPlay (512, rate);
        sampleRate = rate;
    }

    /** Renders `seconds`, with `message` sent before the first block (if any). */
    juce::AudioBuffer<float> render (double seconds)
    {
        const int total = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> out (2, total);
        juce::AudioBuffer<float> block (2, 512);
        for (int done = 0; done < total; done += 512)
        {
            const int n = std::min (512, total - done);
            synth.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, done, block, c, 0, n);
        }
        return out;
    }

    void send (const juce::MidiMessage& m) { synth.collector.addMessage (m); }

    juce::AudioFormatManager formats;
    LvSynth synth { nullptr, &formats };
    double sampleRate = 44100.0;
};

/** Fundamental by autocorrelation over the span, between 50 and 2000 Hz. */
double pitchOf (const juce::AudioBuffer<float>& audio, int start, int length, double rate)
{
    const float* x = audio.getReadPointer (0, start);
    int bestLag = 0;
    double best = -1.0;
    for (int lag = (int) (rate / 2000); lag < (int) (rate / 50); ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < length; ++i)
            sum += (double) x[i] * x[i + lag];
        sum /= (length - lag);
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    // Parabolic refinement of the peak.
    auto at = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < length; ++i)
            sum += (double) x[i] * x[i + lag];
        return sum / (length - lag);
    };
    const double a = at (bestLag - 1), b = at (bestLag), c = at (bestLag + 1);
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return rate / (bestLag + shift);
}

float peak (const juce::AudioBuffer<float>& audio, int start, int length)
{
    return audio.getMagnitude (start, std::min (length, audio.getNumSamples() - start));
}

double cents (double measured, double wanted) { return 1200.0 * std::log2 (measured / wanted); }

/** The pitch, in cents, at which `note` sounds above `reference` (both rendered alone). */
double centsBetween (int note, int reference, int wheel = 8192)
{
    auto pitchOfNote = [] (int n, int w)
    {
        PianoRig rig;
        rig.send (juce::MidiMessage::noteOn (1, n, 1.0f));
        rig.send (juce::MidiMessage::pitchWheel (1, w));
        const auto audio = rig.render (0.4);
        return pitchOf (audio, 4410, 8192, 44100.0);
    };
    return cents (pitchOfNote (note, wheel), pitchOfNote (reference, 8192));
}
} // namespace

// Each key plays the one sample whose range holds it, moved from the sample's root to the key's
// pitch; the root plays the sample as it is; keys outside 21-121 are silent.
TEST (LvSynth, KeysSoundAtTheirPitchFromTheirSample)
{
    struct Case
    {
        int note, root;
    };
    for (const auto& c : { Case { 67, 78 }, Case { 60, 66 }, Case { 43, 54 }, Case { 50, 54 }, Case { 45, 42 } })
    {
        SCOPED_TRACE (c.note);
        // The autocorrelation of a decaying piano tone finds its period to a few cents; a wrong
        // sample or transposition is off by 100 or more.
        EXPECT_NEAR (centsBetween (c.note, c.root), 100.0 * (c.note - c.root), 10.0);
    }

    // The root key plays the sample's own samples, at full velocity unscaled.
    PianoRig rig;
    rig.send (juce::MidiMessage::noteOn (1, 66, 1.0f));
    const auto audio = rig.render (0.3);
    const auto* sound = dynamic_cast<OrvxSamplerSound*> (rig.synth.getSynthesiser().getSound (1).get());
    ASSERT_NE (sound, nullptr);
    ASSERT_EQ (sound->getRootNote(), 66);
    const auto& data = *sound->getAudioData();
    auto firstSound = [] (const juce::AudioBuffer<float>& b)
    {
        int i = 0;
        while (i < b.getNumSamples() && b.getSample (0, i) == 0.0f)
            ++i;
        return i;
    };
    const int start = firstSound (audio) - firstSound (data); // where the note began in the output
    ASSERT_GE (start, 0);
    ASSERT_LT (start, 512);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ (audio.getSample (1, start + i), data.getSample (1, i)) << i;

    for (int silent : { 20, 122 })
    {
        PianoRig outside;
        outside.send (juce::MidiMessage::noteOn (1, silent, 1.0f));
        const auto nothing = outside.render (0.3);
        EXPECT_EQ (peak (nothing, 0, nothing.getNumSamples()), 0.0f) << silent;
    }
}

TEST (LvSynth, PitchWheelBendsTwoSemitonesAndVelocityScalesTheSquare)
{
    EXPECT_NEAR (centsBetween (60, 60, 16383), 200.0 * 8191.0 / 8192.0, 4.0);
    EXPECT_NEAR (centsBetween (60, 60, 0), -200.0, 4.0);

    PianoRig full, half;
    full.send (juce::MidiMessage::noteOn (1, 60, 1.0f));
    half.send (juce::MidiMessage::noteOn (1, 60, 0.5f));
    const auto a = full.render (0.3), b = half.render (0.3);
    EXPECT_NEAR (peak (b, 0, b.getNumSamples()) / peak (a, 0, a.getNumSamples()), 0.25, 0.01);
}

// A released key fades over 0.08 s in real time (at 48 kHz as at 44.1 kHz) and keeps its voice,
// silent, until its sample ends; in drum mode it plays its whole sample.
TEST (LvSynth, ReleaseFadesInItsTimeAndDrumModeIgnoresIt)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        PianoRig rig (rate);
        rig.send (juce::MidiMessage::noteOn (1, 66, 1.0f));
        auto held = rig.render (0.2);
        rig.send (juce::MidiMessage::noteOff (1, 66));
        const auto released = rig.render (0.2);
        const int fade = (int) (0.08 * rate);
        EXPECT_GT (peak (released, 0, 256), 0.01f);
        EXPECT_GT (peak (released, fade / 2 - 256, 256), 0.0f);
        EXPECT_EQ (peak (released, fade + 600, released.getNumSamples() - fade - 600), 0.0f);
        EXPECT_TRUE (rig.synth.getSynthesiser().getVoice (0)->isVoiceActive()) << "the voice stays busy to the sample's end";
    }

    PianoRig drums (44100.0, "drums");
    EXPECT_TRUE (drums.synth.isDrumMode());
    drums.send (juce::MidiMessage::noteOn (1, 66, 1.0f));
    drums.send (juce::MidiMessage::noteOff (1, 66));
    const auto audio = drums.render (1.0);
    EXPECT_GT (peak (audio, 44100 / 2, 4410), 0.01f) << "a drum note plays on after its key is up";
}

TEST (LvSynth, SampleSetsComeFromTheCacheAndLoadingTheSameNameKeepsTheSounds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    LvSynth synth (nullptr, &formats);
    synth.loadSampleSet ("piano", getSynthSampleSet ("piano"));
    ASSERT_EQ (synth.getSynthesiser().getNumSounds(), 4);
    const auto* first = synth.getSynthesiser().getSound (0).get();
    synth.loadSampleSet ("piano", getSynthSampleSet ("piano"));
    EXPECT_EQ (synth.getSynthesiser().getSound (0).get(), first);
    EXPECT_FALSE (synth.isDrumMode());

    // "drums" plays the same four samples, one-shot; the cache loaded each once.
    synth.loadSampleSet ("drums", getSynthSampleSet ("drums"));
    EXPECT_TRUE (synth.isDrumMode());
    EXPECT_EQ (synth.getSynthesiser().getNumSounds(), 4);
    EXPECT_EQ (synth.getSynthesiser().getSound (0).get(), first);
    EXPECT_EQ (SamplerSoundCache::instance().size(), 4);

    // Without format manager a built-in sample cannot be read: logged, left out, no crash.
    const SynthSampleEntry missing { "gone", "/no/such/sample.wav", 0, 60, 60, 60, 0.0f, 0.08f };
    LvSynth bare (nullptr, nullptr);
    bare.loadSampleSet ("files", { missing });
    EXPECT_EQ (bare.getSynthesiser().getNumSounds(), 0);
    EXPECT_EQ (createLvSynth (nullptr, "piano"), nullptr);
}

// The audio thread never waits: while the message thread holds the synthesiser, a block is silent.
TEST (LvSynth, AHeldSynthesiserLockGivesASilentBlockNotAStall)
{
    PianoRig rig;
    rig.send (juce::MidiMessage::noteOn (1, 66, 1.0f));
    rig.render (0.05);
    juce::AudioBuffer<float> block (2, 512);
    {
        const juce::ScopedLock held (rig.synth.getSynthesiser().lock);
        std::thread audio ([&] { rig.synth.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512)); });
        audio.join();
    }
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    rig.synth.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    EXPECT_GT (block.getMagnitude (0, 512), 0.0f);
    rig.synth.setVolume (0.5f);
    rig.synth.setMasterGain (0.0f);
    rig.synth.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
}
