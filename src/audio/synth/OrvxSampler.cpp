/*
 * Plays a recorded sample at the pitch of a MIDI note by stepping through it at a variable rate.
 * The sound copies its audio into memory once, and voices only read it. startNote() sets the step,
 * gain and envelope, renderNextBlock() adds the interpolated result to the output, and the note
 * ends when the sample runs out or stopNote() cuts it without a tail.
 */
#include "audio/synth/OrvxSampler.h"

#include <cmath>

OrvxSamplerSound::OrvxSamplerSound (const juce::String& soundName, juce::AudioFormatReader& source,
                                    const juce::BigInteger& midiNotes, int midiNoteForNormalPitch, double attackSeconds,
                                    double releaseSeconds, double maxLengthSeconds)
    : name (soundName), sourceSampleRate (source.sampleRate), notes (midiNotes), rootNote (midiNoteForNormalPitch)
{
    // An unusable source leaves the sound without audio data; renderNextBlock() then ends a note
    // on it at once.
    if (sourceSampleRate <= 0 || source.lengthInSamples <= 0)
        return;
    length = (int) std::min ((juce::int64) source.lengthInSamples, (juce::int64) (maxLengthSeconds * sourceSampleRate));
    // The 4 extra frames are for interpolation: a voice may stand exactly at length and then reads
    // the frame after it too. Channels beyond the second are dropped.
    data = std::make_shared<juce::AudioBuffer<float>> ((int) std::min (2u, source.numChannels), length + 4);
    data->clear();
    source.read (data.get(), 0, length + 4, 0, true, true);
    envelope.attack = (float) attackSeconds;
    envelope.release = (float) releaseSeconds;
}

//==============================================================================
bool OrvxSamplerVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<OrvxSamplerSound*> (sound) != nullptr;
}

void OrvxSamplerVoice::updatePitchRatio()
{
    if (currentSound == nullptr || getSampleRate() <= 0)
        return;
    // The wheel rests at 8192 and 4096 steps make a semitone, so 12288 bends up by 1. Note 60 on
    // root 66 is -6 semitones: a 44.1 kHz sample on a 48 kHz device steps 0.707 * 0.919, about
    // 0.65 source frames per output frame.
    const double semitones = getCurrentlyPlayingNote() - currentSound->getRootNote() + (pitchWheel - 8192) / 4096.0;
    pitchRatio = (float) (std::pow (2.0, semitones / 12.0) * currentSound->getSourceSampleRate() / getSampleRate());
}

void OrvxSamplerVoice::startNote (int, float velocity, juce::SynthesiserSound* s, int pitchWheelPosition)
{
    auto* sound = dynamic_cast<OrvxSamplerSound*> (s);
    if (sound == nullptr)
        return;
    currentSound = sound;
    pitchWheel = pitchWheelPosition;
    // Needs the sound and wheel position set just above.
    updatePitchRatio();
    sourcePosition = 0.0;
    // Squared for a softer low end: velocity 0.5 gives a gain of 0.25.
    leftGain = rightGain = velocity * velocity;
    // The envelope advances once per output sample: counted at the device's rate, a release lasts
    // its time at 48 kHz as at 44.1 kHz.
    envelope.setSampleRate (getSampleRate() > 0 ? getSampleRate() : sound->getSourceSampleRate());
    // Has to follow setSampleRate(), as the envelope's steps per sample are worked out here from
    // that rate.
    envelope.setParameters (sound->getEnvelopeParameters());
    envelope.noteOn();
}

void OrvxSamplerVoice::stopNote (float, bool allowTailOff)
{
    // A one-shot voice ignores the key's release and sounds to the end of its sample.
    if (allowTailOff && oneShot.load())
        return;
    if (allowTailOff)
    {
        if (envelope.isActive())
            envelope.noteOff(); // the voice plays on, silent after the release, to its sample's end
        return;
    }
    clearCurrentNote();
    envelope.reset();
}

void OrvxSamplerVoice::pitchWheelMoved (int newValue)
{
    pitchWheel = newValue;
    updatePitchRatio();
}

void OrvxSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // currentSound stays set after a note ends; the negative note number left by
    // clearCurrentNote() is what marks the voice idle.
    if (currentSound == nullptr || getCurrentlyPlayingNote() < 0)
        return;
    const auto* data = currentSound->getAudioData();
    if (data == nullptr || currentSound->getLength() <= 0)
    {
        clearCurrentNote();
        return;
    }
    const float* inL = data->getReadPointer (0);
    const float* inR = data->getNumChannels() > 1 ? data->getReadPointer (1) : nullptr;
    float* outL = output.getWritePointer (0, startSample);
    float* outR = output.getNumChannels() > 1 ? output.getWritePointer (1, startSample) : nullptr;
    const double length = currentSound->getLength();

    for (int i = 0; i < numSamples; ++i)
    {
        const int pos = (int) sourcePosition;
        const float alpha = (float) (sourcePosition - pos);
        const float invAlpha = 1.0f - alpha;
        // Linear interpolation: position 10.25 takes 0.75 of frame 10 and 0.25 of frame 11.
        float l = inL[pos] * invAlpha + inL[pos + 1] * alpha;
        float r = inR != nullptr ? inR[pos] * invAlpha + inR[pos + 1] * alpha : l;
        const float env = envelope.getNextSample();
        l *= leftGain * env;
        r *= rightGain * env;
        if (outR != nullptr)
        {
            outL[i] += l;
            outR[i] += r;
        }
        else
        {
            outL[i] += (l + r) * 0.5f;
        }
        sourcePosition += pitchRatio;
        // Tested after the step, so the next read starts at length at the latest, inside the
        // padding. The rest of the block keeps what other voices have added.
        if (sourcePosition > length)
        {
            clearCurrentNote();
            envelope.reset();
            break;
        }
    }
}
