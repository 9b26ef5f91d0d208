#pragma once

#include "app/DataModelStore.h"
#include "music/TimeSignatureInfo.h"

#include <juce_data_structures/juce_data_structures.h>

/** What the OSC handlers read and write of the program's models (message thread only). */
namespace osc_access
{
template <typename T>
T* model()
{
    return DataModelStore::TryGet<T>();
}

inline double clampTo (double x, double lo, double hi) { return juce::jlimit (lo, hi, x); }

/** The transport's playhead; 0 without a transport. */
double playheadTime();

/** The time signature at the playhead; 4/4 when there is none. */
TimeSignatureInfo timeSignatureAtPlayhead();

/** Writes a DSP value (no undo) when it differs from the model's or the property is missing. */
void setDspProperty (const juce::Identifier& id, const juce::var& value);

/** A DSP value, or the fallback without a DSP model. */
float dspFloat (const juce::Identifier& id, float fallback);
} // namespace osc_access
