#pragma once

#include <juce_dsp/juce_dsp.h>

/** Time-stretch and pitch-shift of a stream, as the playback processor drives it.

    Speed is a playback factor (2 = twice as fast, half the duration); pitch scale a frequency
    factor. Parameter type 4 is a stored value with no effect, type 5 the pitch scale.
    Audio thread once prepared, except prepare() (not while processing).
*/
class ITimeStretcher
{
public:
    virtual ~ITimeStretcher() = default;

    virtual void setPitchScale (float scale) = 0;
    virtual void setSpeed (float speed) = 0;
    virtual void setParameter (int type, float value) = 0;
    virtual float getParameter (int type) const = 0;
    virtual double getSpeed() const = 0;
    /** Output frames ready to retrieve. */
    virtual int available() const = 0;
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    /** Moves up to numSamples ready frames into channels; returns the frames delivered. */
    virtual size_t retrieve (float* const* channels, int numSamples) = 0;
    virtual void reset() = 0;
    /** Feeds the input block and retrieves what is ready into the output block. */
    virtual void processBlock (const juce::dsp::ProcessContextNonReplacing<float>& context) = 0;
    /** Feeds input frames (never the final block). */
    virtual void process (const float* const* channels, size_t numSamples) = 0;
};
