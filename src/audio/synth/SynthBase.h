#pragma once

#include "audio/synth/RealtimeMidiMessageCollector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** A juce::Synthesiser whose owner renders it only after taking its lock without waiting. */
class NonBlockingRenderSynthesiser : public juce::Synthesiser
{
public:
    using juce::Synthesiser::lock;
};

/** An audio source that renders a synthesiser from its MIDI collector, one block at a time, never
    waiting for a lock: when the message thread holds the synthesiser (sounds being replaced, notes
    stopped) the block is silent. The output is scaled by master gain x volume. */
class alignas (64) SynthBase : public juce::AudioSource
{
public:
    /** keyboardState may be null; with sineVoices the synth plays 16 sine voices. */
    SynthBase (juce::MidiKeyboardState* keyboardState, bool sineVoices);
    ~SynthBase() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    /** Audio thread. The region must start at sample 0. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setMasterGain (float gain) noexcept { masterGain = gain; }
    void setVolume (float newVolume) noexcept { volume = newVolume; }
    /** Renders numSamples from sample 0 with MIDI given directly (an offline render, no collector),
        waiting for the synthesiser's lock; the output is scaled as getNextAudioBlock's. Not for
        the audio thread. */
    void renderWithMidi (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples);
    /** Message thread: every voice stops at once, without release. */
    void stopAllNotes();

    int getSampleRate() const noexcept { return sampleRate; }
    NonBlockingRenderSynthesiser& getSynthesiser() noexcept { return synth; }

    RealtimeMidiMessageCollector collector;

protected:
    NonBlockingRenderSynthesiser synth;

private:
    std::atomic<float> masterGain { 1.0f }, volume { 1.0f };
    int sampleRate = 0;
    juce::MidiBuffer blockMidi;
};

/** The sine mode of SynthBase: applies to every note and channel. */
class SineWaveSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class SineWaveVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<SineWaveSound*> (s) != nullptr; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) override;
    void stopNote (float, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

private:
    double currentAngle = 0.0, angleDelta = 0.0, level = 0.0, tailOff = 0.0;
};
