/*
 * Turns a song's audio into the exact signal a pitch analyser expects, runs the analyser on it and
 * reports the outcome. process calls prepareSignal, which mixes to mono, resamples behind the
 * lead-in, gates, normalises and shifts the pitch, in that order. The analyser then writes into a
 * results object that the job shares with the delivery function. A cancel flag, shared in the same
 * way, is set by the progress record's abort callback and read only when the outcome is delivered,
 * so cancelling changes the reported status without stopping the analyser.
 */
#include "analysis/jobs/OVF_Job.h"

#include "audio/PitchShiftOffline.h"
#include "audio/SpeexResampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
// n x to / from, rounded to the nearest whole number, halves to even.
size_t resampledLength (size_t n, double from, double to)
{
    // Three samples at half the rate give 1.5 and so 2, while five give 2.5 and also 2.
    return (size_t) std::nearbyint ((double) n * to / from);
}

// Appends exactly `wanted` samples of `in` resampled from `from` to `to` (aligned, no filter delay).
void resampleInto (const std::vector<float>& in, double from, double to, size_t wanted, std::vector<float>& out)
{
    if (wanted == 0)
        return;
    out.reserve (out.size() + wanted); // one allocation: growing block by block copied the signal over and over
    // Rates less than half a hertz apart count as equal: the samples are copied, cut or padded
    // with zeros to the wanted length.
    if (std::abs (from - to) < 0.5)
    {
        out.insert (out.end(), in.begin(), in.begin() + (std::ptrdiff_t) std::min (wanted, in.size()));
        out.resize (out.size() + (wanted - std::min (wanted, in.size())), 0.0f);
        return;
    }
    SpeexResampler resampler (1, from, to, 4);
    if (! resampler.isValid())
        throw std::runtime_error ("the resampler refused the rates");
    // Drops the filter's leading delay, so the first output sample lines up with the first input
    // sample.
    resampler.skipZeros();
    // Zeros to feed after the signal: the filter still holds the last samples and releases them
    // only when more input arrives. The extra one keeps the buffer from being empty at a latency
    // of 0.
    const std::vector<float> zeros ((size_t) resampler.getInputLatency() + 1, 0.0f);
    std::vector<float> block (8192);
    size_t produced = 0, consumed = 0;
    int flushLeft = resampler.getInputLatency() + 1;
    while (produced < wanted)
    {
        const bool flushing = consumed >= in.size();
        if (flushing && flushLeft <= 0)
            break;
        unsigned inLength = flushing ? (unsigned) flushLeft : (unsigned) std::min<size_t> (4096, in.size() - consumed);
        unsigned outLength = (unsigned) block.size();
        // Both lengths go in as limits and come back as the samples really consumed and written,
        // so the counters below must use the returned values.
        resampler.processChannel (0, flushing ? zeros.data() : in.data() + consumed, inLength, block.data(), outLength);
        // A call that neither reads nor writes would repeat forever.
        if (inLength == 0 && outLength == 0)
            break;
        // The last block can hold more than is still wanted; the surplus is dropped to keep the
        // length exact.
        const size_t take = std::min<size_t> (outLength, wanted - produced);
        out.insert (out.end(), block.begin(), block.begin() + (std::ptrdiff_t) take);
        produced += take;
        if (flushing)
            flushLeft -= (int) inLength;
        else
            consumed += inLength;
    }
    // If the flush ran out before the wanted length was reached, silence makes up the rest.
    out.resize (out.size() + (wanted - produced), 0.0f);
}
} // namespace

void OVF_Job::launch (Options options, Callback callback)
{
    // Read before options is moved into the job.
    const bool runInBackground = options.runInBackground;
    start (std::make_unique<OVF_Job> (std::move (options), std::move (callback)), runInBackground);
}

OVF_Job::OVF_Job (Options options, Callback cb)
    : AnalysisJob (juce::String (kJobNamePrefix) + " " + juce::String (options.nameSuffix)),
      settings (std::move (options.settings)),
      text (std::move (options.text)),
      value (options.value),
      pitchShift (options.pitchShiftCents),
      audio (std::move (options.audio)),
      analyser (std::move (options.analyser)),
      callback (std::move (cb)),
      results (std::make_shared<AAudioToPitch::OutputResults>())
{
}

void OVF_Job::setTaskProgressMonitor (std::shared_ptr<ProgressMonitorTask> newTask)
{
    // The callback holds the shared flag and not the job, so it stays valid even if the record
    // outlives the job.
    if (newTask != nullptr)
        newTask->onAbort = [flag = cancelled] { flag->store (true); };
    AnalysisJob::setTaskProgressMonitor (std::move (newTask));
}

std::vector<float> OVF_Job::prepareSignal (const ReferenceCountedBuffer& buffer, double analysisRate, int leadIn,
                                           int gateBlockSize, int pitchShiftCents)
{
    const double songRate = (double) (float) buffer.sampleRate;
    // Only the samples already marked ready are used, and never more than the buffer holds; a
    // negative count becomes 0.
    const int n = std::max (0, std::min (buffer.getReadyCount(), buffer.getNumSamples()));
    std::vector<float> mono ((size_t) n, 0.0f);
    if (buffer.getNumChannels() == 1)
        std::copy_n (buffer.audio.getReadPointer (0), n, mono.begin());
    else if (buffer.getNumChannels() >= 2)
    {
        const float* left = buffer.audio.getReadPointer (0);
        const float* right = buffer.audio.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            mono[(size_t) i] = (left[i] + right[i]) * 0.5f;
    }

    // Written as a negated comparison so that a NaN rate is refused as well as zero and negative
    // ones.
    if (! (songRate > 0.0) || ! (analysisRate > 0.0))
        throw std::runtime_error ("the song or the analyser has no sample rate");
    // The lead-in comes first because resampleInto appends; a lead-in of 100 and 22050 resampled
    // samples make 22150.
    std::vector<float> prepared ((size_t) std::max (0, leadIn), 0.0f);
    resampleInto (mono, songRate, analysisRate, resampledLength ((size_t) n, songRate, analysisRate), prepared);

    // The gate runs before normalisation, so its fixed threshold applies to the song's own level.
    // The other way round, a quiet recording's noise would be raised first and could pass. Its
    // blocks are counted from the start of the lead-in.
    applyNoiseGate (prepared, gateBlockSize);
    normalisePeak (prepared);
    if (pitchShiftCents != 0)
        pitchShiftMonoOffline (prepared, (size_t) analysisRate, pitchShiftCents);
    return prepared;
}

void OVF_Job::applyNoiseGate (std::vector<float>& samples, int blockSize)
{
    applyNoiseGate (samples, blockSize, GateSettings());
}

// Decides block by block what to keep, then fills short gaps, silences the rest and fades the
// edges. Opening takes several loud blocks in a row and closing several quiet ones, at a lower
// level, so the gate does not flutter around one threshold. With the default settings, loud blocks
// 5 and 6 open it at 6 and keep 4 to 6; quiet blocks 7, 8 and 9 are still kept, and 9 closes it.
void OVF_Job::applyNoiseGate (std::vector<float>& x, int blockSize, const GateSettings& gate)
{
    if (x.empty() || blockSize <= 0 || ! (gate.threshold > 0.0f))
        return;
    const size_t length = x.size();
    const size_t block = (size_t) blockSize;
    // Rounds up so that a partial last block counts: 1000 samples in blocks of 256 make 4 blocks,
    // the last of 232.
    const int numBlocks = (int) ((length + block - 1) / block);
    const auto blockStart = [&] (int b) { return (size_t) b * block; };
    const auto blockEnd = [&] (int b) { return std::min (length, blockStart (b) + block); };

    // The block power is a mean, so a block at exactly a gate level may come out an ulp off it:
    // compare with a relative margin far under any audible difference.
    const double openPower = (double) gate.threshold * gate.threshold * (1.0 - 1.0e-9);
    // The clamp keeps the closing level at or under the opening one, whatever the ratio. The
    // defaults give 0.0016 against 0.0032.
    const double closeLevel = std::clamp ((double) gate.closeRatio * gate.threshold, 0.0, (double) gate.threshold);
    const double closePower = closeLevel * closeLevel * (1.0 + 1.0e-9);

    std::vector<bool> kept ((size_t) numBlocks, false);
    bool open = false;
    int run = 0, runStart = 0, hold = 0;
    const int toOpen = std::max (1, gate.blocksToOpen), toHold = std::max (1, gate.holdBlocks);
    for (int b = 0; b < numBlocks; ++b)
    {
        double power = 0.0;
        for (size_t i = blockStart (b); i < blockEnd (b); ++i)
            power += (double) x[i] * x[i];
        // Divides by the block's real length, so a short last block is judged on the same scale as
        // the others.
        power /= (double) (blockEnd (b) - blockStart (b));

        if (! open)
        {
            if (power >= openPower)
            {
                if (run == 0)
                    runStart = b;
                if (++run >= toOpen)
                {
                    // Opening is noticed only at the last block of the loud run, so the run's
                    // earlier blocks and the pre-roll are marked afterwards.
                    for (int k = std::max (0, runStart - gate.preRollBlocks); k <= b; ++k)
                        kept[(size_t) k] = true;
                    run = 0;
                    open = true;
                }
            }
            else
                run = 0;
        }
        else
        {
            kept[(size_t) b] = true;
            if (power > closePower)
                hold = 0;
            else if (++hold >= toHold) // the quiet blocks counted so far, this one included, fill the hold
            {
                open = false;
                hold = 0;
            }
        }
    }

    if (gate.longestGapToFill > 1)
    {
        for (int b = 0; b < numBlocks;)
        {
            if (kept[(size_t) b])
            {
                ++b;
                continue;
            }
            int end = b;
            while (end < numBlocks && ! kept[(size_t) end])
                ++end;
            // Fills only gaps with kept blocks on both sides; silence at the start or end of the
            // signal stays. At the default of 3, gaps of one or two blocks are filled and a gap of
            // three is not.
            if (b > 0 && end < numBlocks && end - b < gate.longestGapToFill)
                for (int k = b; k < end; ++k)
                    kept[(size_t) k] = true;
            b = end;
        }
    }

    for (int b = 0; b < numBlocks; ++b)
        if (! kept[(size_t) b])
            std::fill (x.begin() + (std::ptrdiff_t) blockStart (b), x.begin() + (std::ptrdiff_t) blockEnd (b), 0.0f);

    // At most half a block, so the fade-in and fade-out of a single kept block do not overlap.
    const int fade = std::max (0, std::min (blockSize / 2, gate.fadeLength));
    if (fade > 0)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            if (! kept[(size_t) b])
                continue;
            const size_t from = blockStart (b), to = blockEnd (b);
            const int steps = (int) std::min<size_t> (to - from, (size_t) fade);
            // Fades lie inside the kept block, and only where its neighbour was silenced. With 128
            // steps the gain climbs from 1/129 to 128/129, so it reaches neither 0 nor 1 within
            // the ramp.
            if (b > 0 && ! kept[(size_t) b - 1])
                for (int k = 0; k < steps; ++k)
                    x[from + (size_t) k] *= (float) (k + 1) / (float) (steps + 1);
            if (b + 1 < numBlocks && ! kept[(size_t) b + 1])
                for (int k = 0; k < steps; ++k)
                    x[to - 1 - (size_t) k] *= (float) (k + 1) / (float) (steps + 1);
        }
    }
}

void OVF_Job::normalisePeak (std::vector<float>& x)
{
    if (x.empty())
        return;
    const auto [low, high] = std::minmax_element (x.begin(), x.end());
    // The largest magnitude is at one of the two extremes, so the lowest and highest samples are
    // enough to find it.
    const double peak = std::max ((double) std::abs (*low), (double) *high);
    if (! (peak > 0.0))
        return;
    // A peak of 0.5 gives a factor of about 1.905.
    const float factor = (float) (0.9523809523809523 / peak);
    for (auto& s : x)
        s *= factor;
}

void OVF_Job::process()
{
    if (analyser == nullptr || audio == nullptr)
        throw std::runtime_error ("no analyser or no audio");
    const double rate = analyser->getAnalysisRate();
    auto prepared = prepareSignal (*audio, rate, analyser->getLeadInCount(), analyser->getGateBlockSize(), pitchShift);
    // The analyser takes its sample count as an int, so a longer signal must be refused before the
    // cast.
    if (prepared.size() > (size_t) std::numeric_limits<int>::max())
        throw std::runtime_error ("the song is too long for the note analyser");
    analysisSucceeded = analyser->analyse (prepared.data(), (int) prepared.size(), rate, value, &settings, &text, *results);
}

std::function<void (AnalysisJob::Outcome)> OVF_Job::makeDelivery()
{
    // ok is copied when this function is made, so it must be made after process; the flag is
    // shared and read at delivery, so a late cancel still counts.
    return [cb = callback, res = results, flag = cancelled, ok = analysisSucceeded] (Outcome outcome)
    {
        if (cb == nullptr)
            return;
        int status = ok ? succeeded : failed;
        // A cancel outranks everything, then a failed job, then the analyser's own verdict. The
        // results object is passed along in each case, so a callback must check the status before
        // relying on its contents.
        if (flag->load() || outcome == Outcome::Aborted)
            status = aborted;
        else if (outcome == Outcome::Failed)
            status = failed;
        cb (status, res);
    };
}
