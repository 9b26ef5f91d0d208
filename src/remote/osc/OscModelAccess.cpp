/*
 * Looks up the needed model on each call and falls back to a default when there is none, so
 * callers need no null checks.
 */
#include "remote/osc/OscModelAccess.h"

#include "model/DspDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/TransportModel.h"

namespace osc_access
{
double playheadTime()
{
    auto* transport = model<TransportModel>();
    return transport != nullptr ? transport->getPlayheadTime() : 0.0;
}

TimeSignatureInfo timeSignatureAtPlayhead()
{
    TimeSignatureInfo info;
    if (auto* ts = model<TimeSignatureDataModel>())
        ts->getTimeSignatureAt (playheadTime(), info);
    return info;
}

void setDspProperty (const juce::Identifier& id, const juce::var& value)
{
    // The comparison goes by value across number types: a stored 1 equals an incoming 1.0, so
    // nothing is written and the stored type stays.
    if (auto* dsp = model<DspDataModel>())
        if (! dsp->state.hasProperty (id) || dsp->state[id] != value)
            dsp->state.setProperty (id, value, nullptr);
}

float dspFloat (const juce::Identifier& id, float fallback)
{
    auto* dsp = model<DspDataModel>();
    // The fallback also covers a model that lacks the property.
    return dsp != nullptr ? (float) dsp->state.getProperty (id, fallback) : fallback;
}
} // namespace osc_access
