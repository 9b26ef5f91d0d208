/*
 * Builds sampler synths from sample lists and shares the decoded sounds between them.
 * createLvSynth() makes the synth with its voices, then loadSampleSet() asks the cache for each
 * entry's sound, which is decoded only when its key is new, and adds it. The cache holds one
 * reference to each sound and the synths hold their own, so purgeUnused() can tell by the count
 * which sounds are still in use.
 */
#include "audio/synth/LvSynth.h"

#include "audio/synth/OrvxSampler.h"

#include "PianoSampleData.h"

// The key ranges join without gap or overlap (21-42, 43-54, 55-66, 67-121), so a note inside them
// matches one sample. The lower three end at their root note and are played at or below recorded
// pitch; the top one also goes down, note 67 being 11 semitones under its root 78.
const std::vector<SynthSampleEntry>& getSynthSampleSet (const juce::String&)
{
    // Rendered at build time from a General MIDI grand piano (tools/piano/make_piano_samples.py).
    static const std::vector<SynthSampleEntry> piano {
        { "F#5", PianoSampleData::piano_Fs5_wav, PianoSampleData::piano_Fs5_wavSize, 78, 67, 121, 0.0f, 0.08f },
        { "F#4", PianoSampleData::piano_Fs4_wav, PianoSampleData::piano_Fs4_wavSize, 66, 55, 66, 0.0f, 0.08f },
        { "F#3", PianoSampleData::piano_Fs3_wav, PianoSampleData::piano_Fs3_wavSize, 54, 43, 54, 0.0f, 0.08f },
        { "F#2", PianoSampleData::piano_Fs2_wav, PianoSampleData::piano_Fs2_wavSize, 42, 21, 42, 0.0f, 0.08f },
    };
    return piano;
}

//==============================================================================
SamplerSoundCache& SamplerSoundCache::instance()
{
    static SamplerSoundCache cache;
    return cache;
}

juce::SynthesiserSound::Ptr SamplerSoundCache::getOrLoad (const SynthSampleEntry& entry, juce::AudioFormatManager* formats)
{
    const juce::ScopedLock sl (lock);
    const bool builtIn = entry.size > 0;
    // Entries with the same address or path get the sound of whichever was loaded first, with that
    // entry's note range, root and envelope.
    const juce::String key = builtIn ? "bin_" + juce::String ((juce::pointer_sized_int) entry.data)
                                     : juce::String (static_cast<const char*> (entry.data));
    if (const auto found = sounds.find (key); found != sounds.end())
        return found->second;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (builtIn)
    {
        // The false makes the stream read the bytes in place instead of copying them.
        if (formats != nullptr)
            reader.reset (formats->createReaderFor (std::make_unique<juce::MemoryInputStream> (entry.data, (size_t) entry.size, false)));
    }
    else if (auto stream = juce::File (key).createInputStream())
    {
        juce::WavAudioFormat wav;
        reader.reset (wav.createReaderFor (stream.release(), true));
    }
    // A failure is not stored, so the next request for this entry tries again.
    if (reader == nullptr)
        return nullptr;

    juce::BigInteger notes;
    // setRange() takes a count, hence the + 1 for an inclusive range: 43 to 54 sets 12 notes.
    notes.setRange (entry.lowestNote, entry.highestNote - entry.lowestNote + 1, true);
    juce::SynthesiserSound::Ptr sound (new OrvxSamplerSound (entry.name, *reader, notes, entry.rootNote, entry.attack,
                                                             entry.release, 10.0));
    sounds[key] = sound;
    return sound;
}

void SamplerSoundCache::purgeUnused()
{
    const juce::ScopedLock sl (lock);
    // A count of 1 means that only this map still holds the sound.
    for (auto it = sounds.begin(); it != sounds.end();)
        it = it->second->getReferenceCount() == 1 ? sounds.erase (it) : std::next (it);
}

int SamplerSoundCache::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) sounds.size();
}

void purgeSynthSampleCache()
{
    SamplerSoundCache::instance().purgeUnused();
}

//==============================================================================
LvSynth::LvSynth (juce::MidiKeyboardState* keyboardState, juce::AudioFormatManager* formatManager)
    : SynthBase (keyboardState, false), formats (formatManager)
{
    for (int i = 0; i < 24; ++i)
        synth.addVoice (new OrvxSamplerVoice());
}

void LvSynth::setDrumMode (bool shouldBeDrums)
{
    drumMode = shouldBeDrums;
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<OrvxSamplerVoice*> (synth.getVoice (i)))
            voice->setOneShot (shouldBeDrums);
}

bool LvSynth::loadSampleSet (const juce::String& instrumentName, const std::vector<SynthSampleEntry>& samples)
{
    // Done before the early return, so the mode follows the name even if setDrumMode() was called
    // since the set was loaded.
    setDrumMode (instrumentName == "drums");
    if (instrumentName == sampleSetName)
        return true;
    sampleSetName = instrumentName;
    // The cache keeps its references, so returning to an earlier set needs no decoding unless a
    // purge came between.
    synth.clearSounds();
    for (const auto& entry : samples)
    {
        if (auto sound = SamplerSoundCache::instance().getOrLoad (entry, formats))
            synth.addSound (sound);
        else
            juce::Logger::writeToLog ("ERROR: Failed to load audio sample: "
                                      + (entry.size > 0 ? juce::String ("bin_resource") : juce::String (static_cast<const char*> (entry.data))));
    }
    return true;
}

void LvSynth::useSineSounds()
{
    setDrumMode (false);
    if (sampleSetName == "SynthSounds")
        return;
    sampleSetName = "SynthSounds";
    synth.clearSounds();
    synth.addSound (new SineWaveSound());
}

std::unique_ptr<LvSynth> createLvSynth (juce::AudioFormatManager* formatManager, const juce::String& instrumentName)
{
    if (formatManager == nullptr)
        return nullptr;
    auto synth = std::make_unique<LvSynth> (nullptr, formatManager);
    synth->loadSampleSet (instrumentName, getSynthSampleSet (instrumentName));
    return synth;
}
