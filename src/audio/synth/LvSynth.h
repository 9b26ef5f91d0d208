#pragma once

#include "audio/synth/SynthBase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** One built-in sample: WAV bytes built into the program, or (size 0) a NUL-terminated file path. */
struct SynthSampleEntry
{
    const char* name;
    const void* data;
    int size;
    int rootNote;
    int lowestNote, highestNote; // inclusive
    float attack, release;       // seconds
};

/** The sample list of an instrument: the four built-in piano samples for every name. */
const std::vector<SynthSampleEntry>& getSynthSampleSet (const juce::String& instrumentName);

/** Loaded sounds shared by every synth of the run, keyed by "bin_" + the data's address or by
    the file path. Message thread. */
class SamplerSoundCache
{
public:
    static SamplerSoundCache& instance();
    /** The entry's sound, loaded on first use; null when it cannot be read. */
    juce::SynthesiserSound::Ptr getOrLoad (const SynthSampleEntry& entry, juce::AudioFormatManager* formats);
    /** Drops the sounds no synth holds any more. */
    void purgeUnused();
    int size() const;

private:
    juce::CriticalSection lock;
    std::map<juce::String, juce::SynthesiserSound::Ptr> sounds;
};

/** Called at shutdown: drops the cached sounds no synth holds. */
void purgeSynthSampleCache();

/** The piano bar's instrument: 24 sampler voices over a named sample set. */
class LvSynth : public SynthBase
{
public:
    LvSynth (juce::MidiKeyboardState* keyboardState, juce::AudioFormatManager* formatManager);

    /** Message thread. Applies drum mode ("drums": every note plays its whole sample) and, for a
        new set name, replaces the sounds with the list's (a sample that cannot be read is logged
        and left out). Always true. */
    bool loadSampleSet (const juce::String& instrumentName, const std::vector<SynthSampleEntry>& samples);
    void setDrumMode (bool shouldBeDrums);
    bool isDrumMode() const noexcept { return drumMode; }
    /** Switches to the sine sound (not used by the program). */
    void useSineSounds();
    const juce::String& getSampleSetName() const noexcept { return sampleSetName; }

private:
    juce::AudioFormatManager* formats;
    juce::String sampleSetName;
    bool drumMode = false;
};

/** A synth without keyboard state with the instrument's sample set loaded; null without formats. */
std::unique_ptr<LvSynth> createLvSynth (juce::AudioFormatManager* formatManager, const juce::String& instrumentName);
