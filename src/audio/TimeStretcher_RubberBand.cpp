/*
 * Streams audio through a Rubber Band stretcher that exists only once prepare() has run; until
 * then available() gives 0, getSpeed() gives 1 and audio passed in is ignored. Input enters by
 * process() and leaves by retrieve(), while processBlock() does both in one call. The stretcher
 * itself holds the time ratio, so another prepare() puts the speed back to 1.
 */
#include "audio/TimeStretcher_RubberBand.h"

#include <rubberband/RubberBandStretcher.h>

TimeStretcher_RubberBand::TimeStretcher_RubberBand() = default;
TimeStretcher_RubberBand::~TimeStretcher_RubberBand() = default;

void TimeStretcher_RubberBand::setPitchScale (float p)
{
    if (stretcher != nullptr && p > 0.0f && std::isfinite (p))
        stretcher->setPitchScale (p);
}

void TimeStretcher_RubberBand::setSpeed (float s)
{
    // A zero, negative or non-finite speed would give an infinite ratio: keep the last good one.
    if (stretcher != nullptr && s > 0.0f && std::isfinite (s))
        stretcher->setTimeRatio (1.0 / (double) s);
}

void TimeStretcher_RubberBand::setParameter (int type, float v)
{
    if (type == 4)
        storedParameter = v;
    else if (type == 5)
    {
        // Stored even when there is no stretcher yet, so that prepare() can apply it; a pitch
        // given straight to setPitchScale() is lost at the next prepare().
        pitchScale = v;
        setPitchScale (v);
    }
}

float TimeStretcher_RubberBand::getParameter (int type) const
{
    if (type == 4)
        return storedParameter;
    if (type == 5)
        return pitchScale;
    return 1.0f;
}

double TimeStretcher_RubberBand::getSpeed() const
{
    if (stretcher == nullptr)
        return 1.0;
    return 1.0 / stretcher->getTimeRatio();
}

int TimeStretcher_RubberBand::available() const
{
    // Rubber Band answers -1 once a stream has ended. Clamped to 0 because processBlock() casts
    // the count to size_t, where -1 would become a huge number.
    return stretcher != nullptr ? juce::jmax (0, stretcher->available()) : 0;
}

void TimeStretcher_RubberBand::prepare (const juce::dsp::ProcessSpec& spec)
{
    auto fresh = std::make_unique<RubberBand::RubberBandStretcher> (
        (size_t) juce::jmax (1, (int) spec.sampleRate), (size_t) juce::jmax (1u, spec.numChannels),
        (RubberBand::RubberBandStretcher::Options) kRealTimeOptions, 1.0, 1.0);
    fresh->setTimeRatio (1.0);
    fresh->setPitchScale (pitchScale > 0.0f ? pitchScale : 1.0f);
    // Has to come before the first process() call; a spec of 512 frames gives room for 2048.
    fresh->setMaxProcessSize ((size_t) juce::jmax (1u, 4 * spec.maximumBlockSize));
    stretcher = std::move (fresh);
}

size_t TimeStretcher_RubberBand::retrieve (float* const* channels, int numSamples)
{
    if (stretcher == nullptr || numSamples <= 0)
        return 0;
    return stretcher->retrieve (channels, (size_t) numSamples);
}

void TimeStretcher_RubberBand::reset()
{
    if (stretcher != nullptr)
        stretcher->reset();
}

void TimeStretcher_RubberBand::processBlock (const juce::dsp::ProcessContextNonReplacing<float>& context)
{
    const auto& in = context.getInputBlock();
    auto& out = context.getOutputBlock();

    if (context.isBypassed || in.getNumSamples() == 0 || ! enabled || stretcher == nullptr
        || in.getNumChannels() < 2 || out.getNumChannels() < 2)
        return;

    const float* inPtrs[2] = { in.getChannelPointer (0), in.getChannelPointer (1) };
    stretcher->process (inPtrs, juce::jmin (in.getNumSamples(), out.getNumSamples()), false);

    // The stretcher may have less output ready than the block holds, or more: only n frames are
    // written, and a surplus waits inside it for the next call.
    const auto n = juce::jmin ((size_t) out.getNumSamples(), (size_t) available());
    float* outPtrs[2] = { out.getChannelPointer (0), out.getChannelPointer (1) };
    if (n > 0)
        stretcher->retrieve (outPtrs, n);
}

void TimeStretcher_RubberBand::process (const float* const* channels, size_t numSamples)
{
    if (stretcher != nullptr && numSamples > 0)
        stretcher->process (channels, numSamples, false);
}
