/*
 * Renders a synthesiser into the audio device's buffer with the MIDI the collector gathered for
 * that block, or offline with MIDI passed in, and scales the result by two gains. prepareToPlay
 * comes first, since it gives the collector and the voices their sample rate. The sine voice at
 * the end adds its tone to the buffer and, once released, fades out and frees itself.
 */
#include "audio/synth/SynthBase.h"

SynthBase::SynthBase (juce::MidiKeyboardState* keyboardState, bool sineVoices)
    : collector (keyboardState)
{
    if (sineVoices)
    {
        for (int i = 0; i < 16; ++i)
            synth.addVoice (new SineWaveVoice());
        synth.addSound (new SineWaveSound());
    }
}

SynthBase::~SynthBase() = default;

void SynthBase::prepareToPlay (int, double newSampleRate)
{
    sampleRate = (int) newSampleRate;
    collector.reset (newSampleRate);
    blockMidi.ensureSize (16384);
    synth.setCurrentPlaybackSampleRate (newSampleRate);
}

void SynthBase::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    // When the lock is held elsewhere the block stays cleared, and the queued MIDI waits in the
    // collector for the next block.
    const juce::ScopedTryLock lock (synth.lock);
    if (! lock.isLocked())
        return;
    blockMidi.clear();
    collector.collectBlock (blockMidi, info.numSamples);
    synth.renderNextBlock (*info.buffer, blockMidi, 0, info.numSamples);
    if (! info.buffer->hasBeenCleared())
        info.buffer->applyGain (masterGain.load() * volume.load());
}

void SynthBase::renderWithMidi (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples)
{
    buffer.clear (0, numSamples);
    synth.renderNextBlock (buffer, midi, 0, numSamples); // waits for the synthesiser's lock itself
    buffer.applyGain (0, numSamples, masterGain.load() * volume.load());
}

void SynthBase::stopAllNotes()
{
    for (int channel = 0; channel < 16; ++channel)
        synth.allNotesOff (channel, false);
}

//==============================================================================
void SineWaveVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    currentAngle = 0.0;
    tailOff = 0.0;
    level = velocity * 0.15;
    angleDelta = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (midiNoteNumber) / getSampleRate();
}

void SineWaveVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        // A second release must not restart a fade already under way.
        if (tailOff == 0.0)
            tailOff = 1.0;
        return;
    }
    clearCurrentNote();
    angleDelta = 0.0;
}

void SineWaveVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (angleDelta == 0.0)
        return;
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float value = (float) (std::sin (currentAngle) * level * (tailOff > 0.0 ? tailOff : 1.0));
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.addSample (c, i, value);
        currentAngle += angleDelta;
        if (tailOff > 0.0)
        {
            // At 0.99 per sample the fade reaches 0.005 after 528 samples, about 12 ms at 44100
            // Hz; then the voice is free and angleDelta 0 makes later blocks return at once.
            tailOff *= 0.99;
            if (tailOff <= 0.005)
            {
                clearCurrentNote();
                angleDelta = 0.0;
                break;
            }
        }
    }
}
