// The pitch handover: when the pitch changes, the processor hands playback from the running
// stretcher to one warmed at the new pitch. The incoming stretcher hears the same input while its
// warm-up silence passes, then the two are crossfaded; where they cannot be lined up, the
// outgoing stretcher's last output is faded out over the incoming one's start instead.
// All of it runs on the audio thread, inside a render.

#include "audio/DspProcessor.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace
{
constexpr int kHandoverLeadBlocks = 2;
}

void DspProcessor::changePitchRealTime (int preparedStretcher)
{
    if (pendingPitchSlot >= 0)
    {
        // A swap that has not been heard yet gives way to this one.
        pool.returnToSparesRealTime (pendingPitchSlot);
        pendingPitchSlot = -1;
    }

    const int offered = preparedStretcher - 1;
    if (incomingSlot >= 0)
    {
        if (pool.getPitch (incomingSlot) == pitchScale)
        {
            pool.releaseReservationRealTime (offered); // already on its way in
            return;
        }
        cancelHandoverRealTime();
    }
    if (pitchScale == activePitch)
    {
        pool.releaseReservationRealTime (offered);
        return;
    }

    if (pool.claimRealTime (offered, StretcherPool::Reserved, pitchScale))
    {
        pendingPitchSlot = offered;
        return;
    }
    pool.releaseReservationRealTime (offered);

    const int spare = pool.takeSpareRealTime (pitchScale, StretcherPool::Claimed);
    if (spare >= 0)
    {
        pendingPitchSlot = spare;
        return;
    }

    // Nothing warmed at this pitch (offline rendering, or the pool ran dry): Rubber Band builds
    // the new resampler state inside its next process() call.
    activeStretcher()->setPitchScale (pitchScale);
    activePitch = pitchScale;
}

void DspProcessor::swapPitchStretcherRealTime()
{
    const int incoming = pendingPitchSlot;
    pendingPitchSlot = -1;
    pitchSwapCount.fetch_add (1, std::memory_order_acq_rel);

    if (activeCold || startPad < 0 || catchingUp)
    {
        // The running stretcher was restarted and has said nothing yet: nothing to fade out.
        seekSource (std::llround (renderStart));
        installSlotRealTime (incoming);
        return;
    }

    if (beginHandoverRealTime (incoming))
        return;

    // Where the handover cannot line the two up (the reader went round a loop more than once
    // ahead of the output): take what the outgoing stretcher would have played next, folding in a
    // fade still running,
    // then start the incoming one at the same input position and fade between the two.
    const int next = 1 - crossfadeCurrent;
    auto& outgoing = crossfadeBuffers[(size_t) next];
    outgoing.clear();
    const double shortfall = sourceShortfall;
    const int chunk = (int) maxBlockSize;
    for (int done = 0; done < crossfadeLength; done += chunk)
        pullStretched (done, juce::jmin (chunk, crossfadeLength - done), outgoing);
    sourceShortfall = shortfall;

    if (crossfading)
    {
        float* pair[2] = { outgoing.getWritePointer (0), outgoing.getWritePointer (1) };
        mixCrossfade (pair, crossfadeLength);
    }
    crossfadeCurrent = next;
    crossfadeDone = 0;
    crossfading = true;

    seekSource (std::llround (renderStart));
    installSlotRealTime (incoming);
}

bool DspProcessor::beginHandoverRealTime (int incoming)
{
    if (source == nullptr)
        return false;

    // Input frames between the running stretcher's next output and its reader.
    const auto reader = source->getNextReadPosition();
    double ahead;
    if (pendingInputWraps == 0)
        ahead = (double) reader - renderStart;
    else if (pendingInputWraps == 1 && inputLoopActive)
        ahead = ((double) inputLoopEnd - renderStart) + (double) (reader - inputLoopStart);
    else
        return false;
    if (ahead < 0.0)
        return false;

    pool.getStretcher (incoming).setSpeed ((float) speed);
    const int silence = pool.warmUpSilenceAt (incoming, 1.0 / speed);

    // Its first audio must be the input the running one plays when that silence has passed; when
    // the silence is longer than the running one's lead, it skips the input it would play late.
    incomingSlot = incoming;
    incomingSilence = silence;
    incomingSkip = juce::jmax (0, (int) std::ceil (silence * speed - ahead));
    handoverFrames = 0;
    handoverStart = (juce::int64) std::llround ((ahead + incomingSkip) / speed);
    // Its output lags the running one's by the input it skips, and in the blocks of the crossfade
    // both must deliver: fed just in time, the first of those blocks would feed both stretchers
    // all of that at once (four times a plain block's work). Spread over the blocks before, both
    // are fed that much, and two blocks' worth more, ahead of need, so the crossfade's blocks feed
    // little or nothing.
    const int blockInput = (int) std::ceil (maxBlockSize * speed);
    const int blocksBefore = (int) (handoverStart / (juce::int64) maxBlockSize) - 1; // less the first
    handoverLeadOwed = blocksBefore > 0 ? incomingSkip + kHandoverLeadBlocks * blockInput : 0;
    handoverLeadTotal = handoverLeadOwed;
    handoverLeadPerBlock = blocksBefore > 0 ? (handoverLeadOwed + blocksBefore - 1) / blocksBefore : 0;

    publishedHandingOver.store (true, std::memory_order_release);
    // Until its audio is due, the feeder's thread runs it and drops its silence.
    incomingAway = feeder.attachRealTime (incoming, silence);
    feederOverflowed = incomingSpeedOwed = false;
    incomingLate = 0;
    return true;
}

void DspProcessor::feedIncomingRealTime (int k)
{
    auto* rb = pool.getStretcher (incomingSlot).getStretcher();
    int from = 0;
    if (incomingSkip > 0)
    {
        from = juce::jmin (incomingSkip, k);
        incomingSkip -= from;
    }
    if (from < k)
    {
        const float* in[2] = { stretchInput.getReadPointer (0, from), stretchInput.getReadPointer (1, from) };
        if (! incomingAway)
            rb->process (in, (size_t) (k - from), false);
        else if (! feeder.pushRealTime (in, k - from))
            feederOverflowed = true; // its input has a gap now: restarted after this render
    }
}

void DspProcessor::continueHandoverRealTime (int offset, int n, juce::AudioBuffer<float>& view)
{
    if (incomingAway)
    {
        // The feeder runs it: its audio is not due yet, or the feeder was inside a call when it
        // was (then the running one plays this block too).
        // The running one played those frames instead: the incoming one's are dropped on taking
        // it back, so that its audio stays where the position says.
        const int first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, handoverStart - handoverFrames);
        handoverStart += n - first;
        incomingLate += n - first;
        handoverFrames += n;
        return;
    }

    auto* rb = pool.getStretcher (incomingSlot).getStretcher();

    float* pads[2] = { padBuffer.getWritePointer (0), padBuffer.getWritePointer (1) };
    while (incomingSilence > 0 && rb->available() > 0)
    {
        const int chunk = juce::jmin (incomingSilence, padBuffer.getNumSamples(), rb->available());
        rb->retrieve (pads, (size_t) chunk);
        incomingSilence -= chunk;
    }

    const auto spanStart = handoverFrames;
    int first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, handoverStart - spanStart);
    if (first < n && incomingSilence > 0)
    {
        // Its audio is not through yet (the feeding bound was hit): keep the running one longer.
        handoverStart += n - first;
        first = n;
    }

    for (int at = first; at < n;)
    {
        const int chunk = juce::jmin (n - at, incomingScratch.getNumSamples());
        incomingScratch.clear (0, chunk);
        float* outs[2] = { incomingScratch.getWritePointer (0), incomingScratch.getWritePointer (1) };
        rb->retrieve (outs, (size_t) juce::jmin (chunk, juce::jmax (0, rb->available())));

        for (int c = 0; c < 2; ++c)
        {
            float* d = view.getWritePointer (c, offset + at);
            const float* in = incomingScratch.getReadPointer (c);
            for (int i = 0; i < chunk; ++i)
            {
                const auto j = spanStart + at + i - handoverStart;
                const float g = j < crossfadeLength ? crossfadeGains[(size_t) j] : 1.0f;
                d[i] += g * (in[i] - d[i]);
            }
        }
        at += chunk;
    }

    handoverFrames += n;
    if (handoverFrames >= handoverStart + crossfadeLength)
    {
        // Complete: the incoming stretcher runs on by itself.
        const int incoming = incomingSlot;
        incomingSlot = -1;
        pool.activateRealTime (incoming);
        activePitch = pool.getPitch (incoming);
        startPad = 0;
        spareDrop = 0;
        activeCold = false;
        publishedHandingOver.store (false, std::memory_order_release);
    }
}

void DspProcessor::cancelHandoverRealTime()
{
    // It has heard real input: back to the pool to be warmed again (by the feeder, which may be
    // inside a call on it).
    if (incomingSlot >= 0)
    {
        if (incomingAway)
            feeder.releaseRealTime();
        else
            pool.retireRealTime (incomingSlot);
    }
    incomingAway = false;
    feederOverflowed = incomingSpeedOwed = false;
    incomingSlot = -1;
    publishedHandingOver.store (false, std::memory_order_release);
}

bool DspProcessor::takeIncomingBackRealTime()
{
    if (! incomingAway)
        return true;
    int silenceLeft = 0;
    if (! feeder.takeBackRealTime (silenceLeft))
        return false;
    incomingAway = false;
    incomingSilence = silenceLeft + incomingLate;
    incomingLate = 0;
    return true;
}

void DspProcessor::restartHandoverRealTime()
{
    cancelHandoverRealTime();
    changePitchRealTime (0); // a spare at the pitch, swapped in at the next render
}

void DspProcessor::mixCrossfade (float* const* pair, int n)
{
    const int count = juce::jmin (n, crossfadeLength - crossfadeDone);
    const auto& outgoing = crossfadeBuffers[(size_t) crossfadeCurrent];
    for (int c = 0; c < 2; ++c)
    {
        const float* o = outgoing.getReadPointer (c, crossfadeDone);
        const float* g = crossfadeGains.data() + crossfadeDone;
        float* d = pair[c];
        for (int k = 0; k < count; ++k)
            d[k] = o[k] + g[k] * (d[k] - o[k]);
    }
    crossfadeDone += count;
    if (crossfadeDone >= crossfadeLength)
        crossfading = false;
}
