#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** One sample over a key range: the piano bar's sound. The data keeps 4 samples past its length so
    the voice's linear interpolation may read one ahead. */
class OrvxSamplerSound : public juce::SynthesiserSound
{
public:
    /** Reads at most maxLengthSeconds of the reader (at most two channels). A reader without a
        rate or length gives an empty sound. */
    OrvxSamplerSound (const juce::String& name, juce::AudioFormatReader& source, const juce::BigInteger& notes,
                      int rootNote, double attackSeconds, double releaseSeconds, double maxLengthSeconds);

    bool appliesToNote (int midiNoteNumber) override { return notes[midiNoteNumber]; }
    bool appliesToChannel (int) override { return true; }

    const juce::String& getName() const noexcept { return name; }
    const juce::AudioBuffer<float>* getAudioData() const noexcept { return data.get(); }
    int getLength() const noexcept { return length; }
    int getRootNote() const noexcept { return rootNote; }
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }
    const juce::ADSR::Parameters& getEnvelopeParameters() const noexcept { return envelope; }

private:
    juce::String name;
    double sourceSampleRate = 0.0;
    juce::BigInteger notes;
    int length = 0;
    int rootNote = 0;
    juce::ADSR::Parameters envelope { 0.0f, 0.0f, 1.0f, 0.1f };
    std::shared_ptr<juce::AudioBuffer<float>> data;
};

/** Plays an OrvxSamplerSound at the note's pitch (±2 semitones of pitch wheel), gain velocity².
    A released note fades over the sound's release and keeps its voice, silent, until its sample
    ends; in one-shot (drum) mode a release is ignored. */
class OrvxSamplerVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    /** Message thread: in one-shot mode a note plays its whole sample whatever the key does. */
    bool setOneShot (bool shouldBeOneShot) noexcept { return oneShot.exchange (shouldBeOneShot); }

private:
    void updatePitchRatio();

    double sourcePosition = 0.0;
    float leftGain = 0.0f, rightGain = 0.0f;
    juce::ADSR envelope;
    OrvxSamplerSound* currentSound = nullptr;
    float pitchRatio = 1.0f;
    int pitchWheel = 8192;
    std::atomic<bool> oneShot { false };
};
