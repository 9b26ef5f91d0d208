/*
 * Compares the renderer's offline stretching mode with its real-time chain for length, onsets,
 * pitch and gain under equal settings. Two further tests cover its shortcuts: dropping formant
 * preservation when the pitch does not move, and stretching a mono source as a single channel.
 * Both run the same audio with and without the shortcut and compare the results sample by sample.
 * The first of these calls Rubber Band directly, so that the option flags are the one difference
 * between its runs.
 */
#include "PlaybackTestSignals.h"

#include "audio/OfflinePlaybackRenderer.h"
#include "audio/TimeStretcher_RubberBand.h"

#include <rubberband/RubberBandStretcher.h>

#include <gtest/gtest.h>

using namespace playback_test;

namespace
{
using Settings = OfflinePlaybackRenderer::Settings;

// Measures the first channel alone, from the first index up to but not including the second.
float rmsOf (const juce::AudioBuffer<float>& b, int from, int to)
{
    return b.getRMSLevel (0, from, to - from);
}

/** Stretches audio in Rubber Band's offline mode with the given options, fed and drained in
    blocks as the offline render does. */
juce::AudioBuffer<float> stretchOffline (const juce::AudioBuffer<float>& audio, int options, double speed, double pitchScale)
{
    using Stretcher = RubberBand::RubberBandStretcher;
    // Rubber Band takes a time ratio, the inverse of speed: 0.75 becomes 1.333, so the output is
    // longer than the input.
    Stretcher stretcher ((size_t) kRate, 2, (Stretcher::Options) options, 1.0 / speed, pitchScale);
    constexpr int kBlock = 16384;
    stretcher.setMaxProcessSize (kBlock);
    const int total = audio.getNumSamples();
    // The block limit and the expected duration have to be known before the first process call.
    stretcher.setExpectedInputDuration ((size_t) total);

    // Room for the expected length plus one block, since the stretcher may return slightly more
    // than total / speed.
    juce::AudioBuffer<float> out (2, (int) std::ceil (total / speed) + kBlock);
    int written = 0;
    for (int at = 0; at < total; at += kBlock)
    {
        const int n = juce::jmin (kBlock, total - at);
        const float* in[2] = { audio.getReadPointer (0, at), audio.getReadPointer (1, at) };
        // The last argument is true for the final block alone; it makes the stretcher flush the
        // tail it still holds.
        stretcher.process (in, (size_t) n, at + n >= total);
        // Drains all that is ready before the next block goes in. available() turns negative once
        // the stream has ended, which also stops the loop, and the second condition keeps writes
        // inside the buffer.
        for (int ready = stretcher.available(); ready > 0 && written + ready <= out.getNumSamples(); ready = stretcher.available())
        {
            float* outs[2] = { out.getWritePointer (0, written), out.getWritePointer (1, written) };
            written += (int) stretcher.retrieve (outs, (size_t) ready);
        }
    }
    // Trims to what was really written while keeping the content, so callers can compare lengths.
    out.setSize (2, written, true);
    return out;
}
}

TEST (OfflinePlaybackRendererTest, TheOfflineStretcherMatchesTheChainInLengthPitchAndOnsets)
{
    // The same engine and options in offline mode: the same length, onsets within a few ms of
    // where the chain puts them, the exact pitch and the master gain.
    auto bursts = makeBursts ({ 0.5, 1.7, 3.1 }, 4.0);
    auto sine = makeSine (440.0, 4.0);
    constexpr double kOnsetSeconds = 0.005, kLengthSeconds = 0.002;

    struct Case { const char* name; double speed, semitones; float gain; };
    static const Case kCases[] = {
        { "faster, up three", 1.5, 3.0, 1.0f },
        { "slower, down two", 0.75, -2.0, 1.0f },
        { "same speed, up an octave, half the level", 1.0, 12.0, 0.5f },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        Settings chain;
        chain.speed = c.speed;
        chain.semitones = c.semitones;
        chain.masterGain = c.gain;
        // Copied from the chain's settings, so the flag on the next line is the only difference
        // between the two renders.
        Settings offline = chain;
        offline.offlineStretcher = true;

        const auto a = OfflinePlaybackRenderer::render (asSource (bursts), kRate, chain);
        const auto b = OfflinePlaybackRenderer::render (asSource (bursts), kRate, offline);
        EXPECT_NEAR (b.getNumSamples(), a.getNumSamples(), kLengthSeconds * kRate);
        EXPECT_NEAR (b.getNumSamples(), 4.0 * kRate / c.speed, kLengthSeconds * kRate);
        const auto onsetsA = findOnsets (a), onsetsB = findOnsets (b);
        ASSERT_EQ (onsetsB.size(), 3u);
        // Asserted before the loop, which uses one index for both lists.
        ASSERT_EQ (onsetsA.size(), onsetsB.size());
        for (size_t i = 0; i < onsetsA.size(); ++i)
            EXPECT_NEAR (onsetsB[i], onsetsA[i], kOnsetSeconds * kRate) << "burst " << i;

        const auto sb = OfflinePlaybackRenderer::render (asSource (sine), kRate, offline);
        // Three semitones up gives about 523.3 Hz and an octave 880 Hz. The tolerance of 1 cent is
        // about 0.06 % of that, or 0.3 Hz at 523 Hz.
        const double hz = 440.0 * std::pow (2.0, c.semitones / 12.0);
        EXPECT_NEAR (centsBetween (peakFrequency (sb.getReadPointer (0, 22050), 65536), hz), 0.0, 1.0);
        // The gain is judged against a second offline render at unity, so a level change from the
        // stretcher itself cancels out. Only the middle is measured, away from both ends.
        Settings unity = offline;
        unity.masterGain = 1.0f;
        const auto su = OfflinePlaybackRenderer::render (asSource (sine), kRate, unity);
        const int mid = sb.getNumSamples() / 2;
        EXPECT_NEAR (rmsOf (sb, mid - 8192, mid + 8192), c.gain * rmsOf (su, mid - 8192, mid + 8192), 1.0e-4f);
    }
}

TEST (OfflinePlaybackRendererTest, TheOfflineStretcherKeepsFormantsOnlyWhereThePitchMoves)
{
    // At pitch scale 1 keeping formants changes no sample (and costs time), so the render leaves it
    // out there; wherever the pitch moves it takes the playback chain's options.
    using Stretcher = RubberBand::RubberBandStretcher;
    // Offline is the absence of the real-time flag in Rubber Band, so clearing that one bit
    // switches the mode and leaves the chain's other options as they are.
    constexpr int kChainOptions = TimeStretcher_RubberBand::kRealTimeOptions & ~(int) Stretcher::OptionProcessRealTime;
    EXPECT_EQ (OfflinePlaybackRenderer::offlineStretcherOptions (std::pow (2.0, 3.0 / 12.0)), kChainOptions);
    // Half a semitone down is a scale of about 0.972: even a small shift takes the full set of
    // options.
    EXPECT_EQ (OfflinePlaybackRenderer::offlineStretcherOptions (std::pow (2.0, -0.5 / 12.0)), kChainOptions);
    const int unshifted = OfflinePlaybackRenderer::offlineStretcherOptions (1.0);
    EXPECT_EQ (unshifted, kChainOptions & ~(int) Stretcher::OptionFormantPreserved);

    // A stereo song-like signal: bursts on the left, a chord with vibrato on the right.
    auto audio = makeBursts ({ 0.3, 1.1, 1.9 }, 2.5);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / kRate, twoPi = juce::MathConstants<double>::twoPi;
        // The inner sine swings the phase by 0.4 radians five times a second, which moves the 220
        // Hz tone by about 2 Hz either way. The steady 330 Hz tone beside it makes the chord.
        const double v = 0.2 * std::sin (twoPi * 220.0 * t + 0.4 * std::sin (twoPi * 5.0 * t)) + 0.1 * std::sin (twoPi * 330.0 * t);
        audio.setSample (1, i, (float) v);
    }

    for (double speed : { 0.6, 1.0, 1.5 })
    {
        SCOPED_TRACE (speed);
        const auto kept = stretchOffline (audio, kChainOptions, speed, 1.0);
        const auto dropped = stretchOffline (audio, unshifted, speed, 1.0);
        ASSERT_EQ (dropped.getNumSamples(), kept.getNumSamples());
        // Two silent results would also be equal, so the test first makes sure there is something
        // to compare.
        ASSERT_GT (kept.getMagnitude (0, kept.getNumSamples()), 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kept.getNumSamples(); ++i)
                ASSERT_EQ (dropped.getSample (c, i), kept.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST (OfflinePlaybackRendererTest, AMonoSourceStretchedAsOneChannelGivesTheSamplesOfBoth)
{
    // A mono file is stretched as one channel and written to both: the stereo stretch of its two
    // equal channels, to within float rounding far below a 24-bit step.
    auto audio = makeBursts ({ 0.3, 1.1, 1.9 }, 2.5);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / kRate, twoPi = juce::MathConstants<double>::twoPi;
        const float v = audio.getSample (0, i) + (float) (0.2 * std::sin (twoPi * 220.0 * t + 0.4 * std::sin (twoPi * 5.0 * t)));
        // Both channels get the same sum of burst and tone. The test needs them identical, since
        // the mono run has one channel stand for both.
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }

    struct Case { double speed, semitones; };
    for (const auto& c : { Case { 0.75, -2.0 }, Case { 1.5, 3.0 }, Case { 0.8, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.speed) + "x, " + juce::String (c.semitones) + " semitones");
        Settings s;
        s.speed = c.speed;
        s.semitones = c.semitones;
        s.masterGain = 0.8f;
        auto collect = [&] (bool mono)
        {
            // Refers to audio without copying it and does not loop. A new source for each call
            // starts both runs at the first sample.
            juce::MemoryAudioSource source (audio, false, false);
            juce::AudioBuffer<float> out (2, 0);
            OfflinePlaybackRenderer::streamWithOfflineStretcher (source, audio.getNumSamples(), kRate, s,
                [&out] (const float* const* channels, int n)
                {
                    const int at = out.getNumSamples();
                    // Grows the buffer with its content kept, so each delivered block is appended
                    // to the ones before.
                    out.setSize (2, at + n, true);
                    for (int ch = 0; ch < 2; ++ch)
                        out.copyFrom (ch, at, channels[ch], n);
                    return true;
                }, mono);
            return out;
        };
        const auto stereo = collect (false), mono = collect (true);
        ASSERT_EQ (mono.getNumSamples(), stereo.getNumSamples());
        ASSERT_GT (stereo.getMagnitude (0, stereo.getNumSamples()), 0.1f);
        // Collecting the largest difference reports one figure for a case instead of a failure for
        // each sample.
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < stereo.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (mono.getSample (ch, i) - stereo.getSample (ch, i)));
        EXPECT_LT (largest, 1.0e-6f);
    }
}
