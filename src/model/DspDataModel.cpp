/*
 * Keeps playback settings as properties of a value tree, with cached copies for reading. The
 * setters limit their input and write through storeValue; the tree then calls
 * dataModelPropertyChanged, which refreshes the caches, derives the matching tuning or pitch ratio
 * and informs the listeners. Pitch is held twice, as a ratio and as octaves, semitones and cents,
 * and the shared flag updating stops the derived writes from starting another derivation.
 */
#include "model/DspDataModel.h"

#include "app/Identifiers.h"

#include <cmath>
#include <limits>

DspDataModel::DspDataModel (juce::ValueTree tree)
    : state (std::move (tree))
{
    // referTo binds a cached value and gives it a default to report while the property is missing;
    // it does not write that default into the tree.
    speed.referTo (state, IDs::speed, nullptr, 1.0f);
    pitchScale.referTo (state, IDs::pitch_scale, nullptr, 1.0f);
    tuningSemitones.referTo (state, IDs::tuning_semitones, nullptr, 0);
    tuningCents.referTo (state, IDs::tuning_cents, nullptr, 0);
    tuningOctaves.referTo (state, IDs::tuning_octaves, nullptr, 0);
    songVolume.referTo (state, IDs::songVolume, nullptr, 1.0f);
    songMuted.referTo (state, IDs::songMuted, nullptr, false);
    masterVolume.referTo (state, IDs::masterVolume, nullptr, 1.0f);
    isoPan.referTo (state, IDs::isoPan, nullptr, 0.0f);
    isoEQ.referTo (state, IDs::isoEQ, nullptr, 0.0f);
    isoEnabled.referTo (state, IDs::isoEnabled, nullptr, false);
    centreFrequencyHz.referTo (state, IDs::centreFrequencyHz, nullptr, 0.0);

    // Registered after the bindings, so the callback does not run on cached values that are not
    // yet attached to the tree.
    state.addListener (this);
}

DspDataModel::~DspDataModel()
{
    state.removeListener (this);
}

// Writes when the value differs or when the property is missing, so a value equal to the default
// still reaches the tree: setting volume 1 on an empty tree creates the property. An unchanged,
// existing value causes no notification.
template <typename T>
void DspDataModel::storeValue (juce::CachedValue<T>& cv, const juce::Identifier& id, T value, juce::UndoManager* um)
{
    if (cv.get() != value || ! state.hasProperty (id))
        state.setProperty (id, value, um);
}

void DspDataModel::setSpeed (float s, juce::UndoManager* um)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (std::isnan (s))
        return;
    storeValue (speed, IDs::speed, juce::jlimit (0.1f, 2.0f, s), um);
}

void DspDataModel::setTuning (int octaves, int semitones, int cents)
{
    // The old flag is restored at the end, not simply cleared, so that a call made during another
    // update does not end that update's protection.
    const bool wasUpdating = updating;
    updating = true;

    // Moves one semitone between the two numbers without changing the pitch: 0 semitones and 70
    // cents become 1 and -30. Exactly 50 or -50 stays. There is a single carry, so inputs from
    // -150 to 150 cents end within -50 to 50.
    if (cents < -50)
    {
        cents += 100;
        semitones -= 1;
    }
    else if (cents > 50)
    {
        cents -= 100;
        semitones += 1;
    }

    // Each store can notify listeners at once, while the other numbers are still old. The flag
    // keeps dataModelPropertyChanged from deriving a ratio from such a half-written set.
    storeValue (tuningCents, IDs::tuning_cents, cents);
    storeValue (tuningSemitones, IDs::tuning_semitones, semitones);
    storeValue (tuningOctaves, IDs::tuning_octaves, octaves);

    // An octave is 1200 cents and doubles the ratio: 7 semitones give 2^(700 / 1200), about 1.498.
    const auto ratio = (float) std::pow (2.0, (1200.0 * octaves + 100.0 * semitones + cents) * (1.0 / 1200.0));
    storeValue (pitchScale, IDs::pitch_scale, ratio);

    updating = wasUpdating;
}

void DspDataModel::setTuningFromPitchScale (float ratio)
{
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // ratios.
    if (! (ratio > 0.0f) || ! std::isfinite (ratio))
        return;

    const bool wasUpdating = updating;
    updating = true;

    int c = (int) (std::log2 ((double) ratio) * 1200.0); // truncated toward zero
    int octaves = 0;
    // Whole octaves are split off upwards only. A ratio of 0.5 gives -1200 cents and ends as 0
    // octaves and -12 semitones.
    if (c >= 1200)
    {
        octaves = c / 1200;
        c -= 1200 * octaves;
    }

    int semitones = 0;
    if (c > 50)
    {
        // The smallest number of semitones that brings the rest to 50 cents or less. A ratio of
        // 1.5 gives 701 cents, k = 650 / 100 + 1 = 7 and a rest of 1; 150 cents give k = 1 and a
        // rest of 50.
        const int k = (c - 51) / 100 + 1;
        semitones = k;
        c -= 100 * k;
    }
    // Not reached after the branch above, which leaves a rest between -49 and 50.
    if (c < -50)
    {
        const int k = (-51 - c) / 100 + 1;
        semitones -= k;
        c += 100 * k;
    }

    // The ratio is stored as given and not recomputed from whole cents, so the fraction lost by
    // truncation stays in the pitch.
    storeValue (pitchScale, IDs::pitch_scale, ratio);
    storeValue (tuningOctaves, IDs::tuning_octaves, octaves);
    storeValue (tuningSemitones, IDs::tuning_semitones, semitones);
    storeValue (tuningCents, IDs::tuning_cents, c);

    updating = wasUpdating;
}

void DspDataModel::setSongVolume (float gain)
{
    if (std::isfinite (gain))
        storeValue (songVolume, IDs::songVolume, juce::jlimit (0.0f, kMaxSongVolume, gain));
}

void DspDataModel::setIsoPan (float pan)
{
    if (std::isfinite (pan))
        storeValue (isoPan, IDs::isoPan, juce::jlimit (-1.0f, 1.0f, pan));
}

void DspDataModel::setMasterVolume (float gain)
{
    if (std::isfinite (gain))
        storeValue (masterVolume, IDs::masterVolume, juce::jlimit (0.0f, 1.0f, gain));
}

void DspDataModel::loadState (const juce::ValueTree& song)
{
    // Cleared so that the pitch and tuning writes below go through the derivation in
    // dataModelPropertyChanged.
    updating = false;

    auto f = [&] (juce::CachedValue<float>& cv, const juce::Identifier& id, float def,
                  float low = std::numeric_limits<float>::lowest(), float high = std::numeric_limits<float>::max())
    {
        // A missing property yields the default, and so does a NaN or infinite one; the limits
        // apply afterwards.
        float v = (float) song.getProperty (id, def);
        if (! std::isfinite (v))
            v = def;
        storeValue (cv, id, juce::jlimit (low, high, v));
    };
    auto i = [&] (juce::CachedValue<int>& cv, const juce::Identifier& id, int def)
    { storeValue (cv, id, (int) song.getProperty (id, def)); };
    auto b = [&] (juce::CachedValue<bool>& cv, const juce::Identifier& id, bool def)
    { storeValue (cv, id, (bool) song.getProperty (id, def)); };

    {
        // A saved speed of 0 or garbage would stall playback: keep it inside the speed range.
        float v = (float) song.getProperty (IDs::speed, 1.0f);
        // Zero, negative and non-finite speeds become 1, while a positive one is moved into the
        // range: 0.05 loads as 0.1 and 5 as 2.
        storeValue (speed, IDs::speed, std::isfinite (v) && v > 0.0f ? juce::jlimit (0.1f, 2.0f, v) : 1.0f);
    }
    // Stored before the tuning numbers. The callback derives a tuning from it, and a saved tuning
    // number that differs from the derived one then makes the callback recompute the ratio, so the
    // tuning has the last word.
    f (pitchScale, IDs::pitch_scale, 1.0f);
    i (tuningSemitones, IDs::tuning_semitones, 0);
    i (tuningCents, IDs::tuning_cents, 0);
    i (tuningOctaves, IDs::tuning_octaves, 0);
    f (songVolume, IDs::songVolume, 1.0f, 0.0f, kMaxSongVolume);
    b (songMuted, IDs::songMuted, false);
    f (masterVolume, IDs::masterVolume, 1.0f, 0.0f, 1.0f);
    f (isoPan, IDs::isoPan, 0.0f, -1.0f, 1.0f);
    f (isoEQ, IDs::isoEQ, 0.0f);
    storeValue (centreFrequencyHz, IDs::centreFrequencyHz, (double) song.getProperty (IDs::centreFrequencyHz, 440.0));
    b (isoEnabled, IDs::isoEnabled, false);
}

void DspDataModel::dataModelPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The tree calls its listeners newest first: bring the cached values up to date before
    // reading them.
    for (auto* cv : { &speed, &pitchScale, &songVolume, &masterVolume, &isoPan, &isoEQ })
        cv->forceUpdateOfCachedValue();
    for (auto* cv : { &tuningSemitones, &tuningCents, &tuningOctaves })
        cv->forceUpdateOfCachedValue();
    songMuted.forceUpdateOfCachedValue();
    isoEnabled.forceUpdateOfCachedValue();
    centreFrequencyHz.forceUpdateOfCachedValue();

    // Covers changes made directly in the tree as well. setTuning and setTuningFromPitchScale set
    // the flag, so their stores re-enter this method but only refresh the caches and notify.
    if (! updating)
    {
        if (property == IDs::pitch_scale)
            setTuningFromPitchScale (pitchScale.get());
        else if (property == IDs::tuning_semitones)
            setTuning (tuningOctaves.get(), tuningSemitones.get(), tuningCents.get());
        else if (property == IDs::tuning_cents)
            setTuning (tuningOctaves.get(), tuningSemitones.get(), tuningCents.get());
        else if (property == IDs::tuning_octaves)
            setTuning (tuningOctaves.get(), tuningSemitones.get(), tuningCents.get());
    }

    // Runs after the derivation, so listeners hear of the derived properties first and of the
    // property that caused them last.
    listeners.call ([&tree, &property] (Listener& l) { l.dspPropertyChanged (tree, property); });
}
