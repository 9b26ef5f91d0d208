#pragma once

#include "audio/ITimeStretcher.h"

#include <memory>

namespace RubberBand { class RubberBandStretcher; }

/** ITimeStretcher over a real-time Rubber Band stretcher (R3 engine, formants kept, channels
    together). prepare() makes the stretcher; the processor streams through getStretcher(). */
class TimeStretcher_RubberBand : public ITimeStretcher
{
public:
    /** The options the real-time stretcher is made with. */
    static constexpr int kRealTimeOptions = 0x33000001;

    TimeStretcher_RubberBand();
    ~TimeStretcher_RubberBand() override;

    /** Passes p to the stretcher; the stored pitch scale is not changed (see prepare()). */
    void setPitchScale (float p) override;
    /** Time ratio 1 / s. */
    void setSpeed (float s) override;
    void setParameter (int type, float value) override;
    float getParameter (int type) const override;
    double getSpeed() const override;
    int available() const override;
    /** Makes a new stretcher (not real-time safe): the spec's rate and channels, time ratio 1, the
        stored pitch scale, room for blocks of 4 x the spec's maximum block size. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    size_t retrieve (float* const* channels, int numSamples) override;
    void reset() override;
    void processBlock (const juce::dsp::ProcessContextNonReplacing<float>& context) override;
    void process (const float* const* channels, size_t numSamples) override;

    /** The wrapped stretcher for streaming (null before prepare()). */
    RubberBand::RubberBandStretcher* getStretcher() const noexcept { return stretcher.get(); }

private:
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    bool enabled = true;
    float pitchScale = 1.0f;
    float storedParameter = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher_RubberBand)
};
