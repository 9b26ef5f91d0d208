/*
 * Checks how a mixer of stems sums, pans, mutes, seeks and swaps its tracks, first pulled directly
 * and then through the offline playback chain. Constant stems make gain and pan readable from one
 * sample, while a ramp's value gives away the read position. In the chain tests each stem is a
 * sine of its own frequency, so its level can still be measured after stretching and shifting. The
 * last test holds the mixer's lock from a second thread to show what a block does when it meets
 * it.
 */
#include "PlaybackTestSignals.h"

#include "audio/MultiMixer.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <thread>

using namespace playback_test;

namespace
{
/** A stereo stem vector (left samples, then right) holding a sine. */
std::shared_ptr<std::vector<float>> sineStem (double hz, double seconds, float amp = 0.25f)
{
    const int n = (int) std::lround (seconds * kRate);
    // One allocation holds n samples of left followed by n of right, so the length in frames is
    // half the vector's size.
    auto v = std::make_shared<std::vector<float>> ((size_t) n * 2);
    for (int i = 0; i < n; ++i)
        (*v)[(size_t) i] = (*v)[(size_t) (n + i)] = amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate);
    return v;
}

// Separate left and right values let a test see which side a pan has changed.
std::shared_ptr<std::vector<float>> constantStem (float left, float right, int n)
{
    auto v = std::make_shared<std::vector<float>> ((size_t) n * 2);
    std::fill (v->begin(), v->begin() + n, left);
    std::fill (v->begin() + n, v->end(), right);
    return v;
}

// Hands over the stems before preparing. The 512 is the announced block size and not a ceiling:
// one test pulls 1000 samples at once.
std::shared_ptr<MultiMixer> mixerOf (std::vector<std::shared_ptr<std::vector<float>>> stems)
{
    auto m = std::make_shared<MultiMixer> (kRate);
    m->setStemBuffers (stems);
    m->prepareToPlay (512, kRate);
    return m;
}

// Each call moves the mixer on by n samples, so the order of pulls within a test matters.
juce::AudioBuffer<float> pull (MultiMixer& m, int channels, int n)
{
    juce::AudioBuffer<float> out (channels, n);
    // A new AudioBuffer has undefined content; clearing it keeps garbage out of the result.
    out.clear();
    m.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
    return out;
}

/** Magnitude of one frequency over a span (Goertzel), normalised to a sine's amplitude. */
double toneLevel (const juce::AudioBuffer<float>& b, double hz, int from, int count)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / kRate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i)
    {
        // A Hann window keeps a loud neighbouring tone from leaking into this frequency. Without
        // it a check for -60 dB could fail on the other stem's skirts. Dividing by count - 1 means
        // count must be above 1.
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (count - 1));
        const double s0 = b.getSample (0, from + i) * window + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push the power of a nearly absent tone just below zero, and the square root
    // would then give NaN.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A sums to A * count / 2, and the window halves that to A * count / 4, so
    // 4 / count brings back A.
    return 4.0 * std::sqrt (juce::jmax (0.0, power)) / count;
}
} // namespace

TEST (MultiMixerTest, MixesTracksWithGainPanAndMute)
{
    auto m = mixerOf ({ constantStem (0.1f, 0.1f, 4096), constantStem (0.2f, 0.4f, 4096) });
    struct Case { const char* name; float gain0, pan0; bool mute1; float left, right; };
    // Pan works as a balance that lowers the far side and does not raise the near one. At 0.5 the
    // first track gives 0.1 * 0.5 on the left, so 0.05 + 0.2 = 0.25, and its full 0.1 on the
    // right, so 0.1 + 0.4 = 0.5.
    static const Case kCases[] = {
        { "unity", 1.0f, 0.0f, false, 0.3f, 0.5f },
        { "first track halved", 0.5f, 0.0f, false, 0.25f, 0.45f },
        { "first track hard left", 1.0f, -1.0f, false, 0.3f, 0.4f },
        { "first track panned right half", 1.0f, 0.5f, false, 0.25f, 0.5f },
        { "second track muted", 1.0f, 0.0f, true, 0.1f, 0.1f },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // Each case sets all three controls, so none inherits a value from the case before it.
        m->setGain (0, c.gain0);
        m->setPan (0, c.pan0);
        m->setMuted (1, c.mute1);
        const auto out = pull (*m, 2, 256);
        EXPECT_NEAR (out.getSample (0, 100), c.left, 1e-6);
        EXPECT_NEAR (out.getSample (1, 100), c.right, 1e-6);
    }

    // On a one-channel destination pans are ignored and gains still apply.
    m->setMuted (1, false);
    m->setPan (0, -1.0f);
    m->setGain (1, 0.5f);
    // The single output takes the stems' left channels: 0.1 + 0.2 * 0.5 = 0.2.
    const auto mono = pull (*m, 1, 256);
    EXPECT_NEAR (mono.getSample (0, 10), 0.1f + 0.1f, 1e-6);
}

TEST (MultiMixerTest, MutedTracksAdvanceAndEmptyMixersAreSilent)
{
    // A ramp shows the position: after unmuting, the track sounds where the others are.
    const int n = 8192;
    auto ramp = std::make_shared<std::vector<float>> ((size_t) n * 2);
    for (int i = 0; i < n; ++i)
        (*ramp)[(size_t) i] = (*ramp)[(size_t) (n + i)] = (float) i / n;
    auto m = mixerOf ({ constantStem (0.0f, 0.0f, n), ramp });
    m->setMuted (1, true);
    // The ramp is muted for these 1000 samples. Had it stood still, the next pull would start at 0
    // and not at 1000 / 8192.
    pull (*m, 2, 1000);
    EXPECT_EQ (m->getNextReadPosition(), 1000);
    m->setMuted (1, false);
    EXPECT_NEAR (pull (*m, 2, 10).getSample (0, 0), 1000.0f / n, 1e-6);

    // Seeks wait for the next block and are reported at once.
    m->setNextReadPosition (5000);
    // Read before any block has applied the seek, so the mixer has to report the waiting position.
    EXPECT_EQ (m->getNextReadPosition(), 5000);
    EXPECT_NEAR (pull (*m, 2, 10).getSample (0, 0), 5000.0f / n, 1e-6);

    MultiMixer empty (kRate);
    juce::AudioBuffer<float> out (2, 64);
    out.applyGain (0.0f);
    // A leftover that the empty mixer has to overwrite; returning without touching the buffer
    // would leave a magnitude of 1.
    out.setSample (0, 3, 1.0f);
    empty.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 64));
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // Goes further than a stop: length and position fall to 0 and later blocks are silent.
    m->releaseResources();
    EXPECT_EQ (m->getTotalLength(), 0);
    EXPECT_EQ (m->getNextReadPosition(), 0);
    EXPECT_EQ (pull (*m, 2, 64).getMagnitude (0, 64), 0.0f);
}

TEST (MultiMixerTest, SourcesNamesChannelMapAndReplacement)
{
    auto a = std::make_shared<ProgressableMemoryAudioSource> (
        ReferenceCountedBuffer::Ptr (new ReferenceCountedBuffer ("a", kRate, 2, 1000, 1000)), kRate);
    auto b = std::make_shared<ProgressableMemoryAudioSource> (
        ReferenceCountedBuffer::Ptr (new ReferenceCountedBuffer ("b", kRate, 1, 1000, 1000)), kRate);
    // Set in the second channel alone, so the 0.75 found through the channel map proves which
    // channel was read.
    a->getBuffer()->audio.setSample (1, 10, 0.75f);

    MultiMixer m (kRate);
    // The null entry keeps its slot and its two channels. getNumChannels counts it, 2 + 2 + 1 = 5,
    // while getChannelTotal counts present sources, 2 + 1 = 3. Map channels 0 and 1 belong to a, 2
    // and 3 to the empty slot and 4 to b.
    m.setSources ({ a, nullptr, b }, { 2, 2, 1 });
    EXPECT_EQ (m.getTrackName (0), "Trk_1");
    EXPECT_EQ (m.getTrackName (2), "Trk_3");
    EXPECT_EQ (m.getNumChannels(), 5);
    EXPECT_EQ (m.getChannelTotal(), 3);
    EXPECT_EQ (m.getGain (1), 1.0f);
    EXPECT_FALSE (m.isMuted (2));
    // Channel 1 of the map is track 0's second channel; the null track's channels read (0, 0).
    EXPECT_EQ (m.getMinMax (1, 0, 100).getEnd(), 0.75f);
    EXPECT_EQ (m.getMinMax (2, 0, 100), juce::Range<float>());

    auto replacement = std::make_shared<ProgressableMemoryAudioSource> (
        ReferenceCountedBuffer::Ptr (new ReferenceCountedBuffer ("c", kRate, 2, 1000, 1000)), kRate);
    m.prepareToPlay (256, kRate);
    m.setNextReadPosition (300);
    pull (m, 2, 1); // applies the seek: position 301
    m.setGain (1, 0.3f);
    EXPECT_FALSE (m.replaceSource (7, replacement, 2));
    EXPECT_EQ (replacement->getNextReadPosition(), 0) << "an offered source outside the list is left alone";
    // Filling the empty slot keeps the gain set on it beforehand and raises the channel total from
    // 3 to 5.
    EXPECT_TRUE (m.replaceSource (1, replacement, 2));
    EXPECT_EQ (replacement->getNextReadPosition(), 301) << "joins in step with the other tracks";
    EXPECT_EQ (m.getGain (1), 0.3f);
    EXPECT_EQ (m.getChannelTotal(), 5);

    EXPECT_TRUE (m.removeSource (0));
    // Other tracks remain, so a false here shows that the slot stays empty and the later tracks
    // keep their indexes.
    EXPECT_FALSE (m.hasSource (0));
    EXPECT_FALSE (m.removeSource (3));
}

//==============================================================================
// Through the real playback chain (the offline renderer drives the processor as the device does).

TEST (MultiMixerTest, AMutedStemIsAbsentWhenStretchedAndShifted)
{
    using Settings = OfflinePlaybackRenderer::Settings;
    // Two semitones up is a factor of about 1.1225, which moves 440 Hz to 493.9 Hz and 1000 Hz to
    // 1122.5 Hz. The levels are measured there.
    const double shift = std::pow (2.0, 2.0 / 12.0);
    const double toneA = 440.0, toneB = 1000.0;

    struct Case { const char* name; bool muteB; float gainA; };
    // The order matters: "B muted" at unity stores fullA, which the half-gain case after it
    // divides by.
    static const Case kCases[] = { { "both playing", false, 1.0f }, { "B muted", true, 1.0f }, { "A at half, B muted", true, 0.5f } };

    double fullA = 0.0;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto m = std::make_shared<MultiMixer> (kRate);
        m->setStemBuffers ({ sineStem (toneA, 4.0), sineStem (toneB, 4.0) });
        m->setMuted (1, c.muteB);
        m->setGain (0, c.gainA);

        Settings s;
        s.speed = 0.75;
        s.semitones = 2.0;
        const auto out = OfflinePlaybackRenderer::render (m, kRate, s);
        ASSERT_NEAR (out.getNumSamples(), 4.0 * kRate / 0.75, 0.01 * kRate);

        // Starts a third of the way in, so the stretcher's start-up does not count towards the
        // level.
        const int from = out.getNumSamples() / 3, count = 32768;
        const double a = toneLevel (out, toneA * shift, from, count);
        const double b = toneLevel (out, toneB * shift, from, count);
        if (c.gainA == 1.0f && c.muteB)
            fullA = a; // A alone at unity: the reference for the fader
        EXPECT_GT (a, 0.15 * c.gainA);
        if (c.muteB)
        {
            EXPECT_LT (b, a * 0.001) << "B is below -60 dB of A";
        }
        else
        {
            EXPECT_GT (b, a * 0.5);
        }
        if (c.gainA != 1.0f)
        {
            // The ratio to the unity render cancels whatever level the chain itself takes away,
            // leaving the fader alone.
            EXPECT_NEAR (a / fullA, c.gainA, 0.03);
        }
    }
}

TEST (MultiMixerTest, LoopedStemsJoinWithoutAStepAndKeepTheMute)
{
    using Settings = OfflinePlaybackRenderer::Settings;
    // 220 and 500 whole cycles in the 0.5 s loop: a correct join continues both sines.
    auto m = std::make_shared<MultiMixer> (kRate);
    m->setStemBuffers ({ sineStem (440.0, 4.0, 0.5f), sineStem (1000.0, 4.0, 0.5f) });
    m->setMuted (1, true);

    Settings s;
    s.speed = 0.75;
    s.semitones = 2.0;
    s.loop = true;
    s.loopStart = 1.0;
    s.loopEnd = 1.5;
    s.repeats = 4;
    const auto out = OfflinePlaybackRenderer::render (m, kRate, s);
    // Four passes of 0.5 s at speed 0.75 last about 2.67 s. Two samples of tolerance leave no room
    // for a gap at a join.
    ASSERT_NEAR (out.getNumSamples(), 4 * 0.5 * kRate / 0.75, 2.0);

    const double hz = 440.0 * std::pow (2.0, 2.0 / 12.0);
    // The steepest step of a sine is its amplitude times 2 pi f / rate. A click at a join would
    // exceed this, and the factor of 1.6 allows for small level changes.
    const float sineStep = 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * hz / kRate);
    EXPECT_LT (maxStep (out, 4410, out.getNumSamples()), sineStep * 1.6f);
    EXPECT_LT (longestQuietRun (out, 4410, out.getNumSamples(), 0.02f), 128);

    // Across the second join the muted stem stays out.
    const int pass = (int) std::lround (0.5 * kRate / 0.75);
    // One pass takes about 0.667 s of output. The window of 16384 samples lies half before and
    // half after its end, so it spans the join there.
    const int from = pass - 8192;
    EXPECT_LT (toneLevel (out, 1000.0 * std::pow (2.0, 2.0 / 12.0), from, 16384),
               toneLevel (out, hz, from, 16384) * 0.001);
}

namespace
{
/** A ramp source whose prepareToPlay waits until released: it holds the mixer's lock meanwhile. */
class SlowToPrepare : public ProgressableMemoryAudioSource
{
public:
    explicit SlowToPrepare (ReferenceCountedBuffer::Ptr b) : ProgressableMemoryAudioSource (b, kRate) {}
    void prepareToPlay (int, double) override
    {
        // Tells the test that the mixer has reached its source and so holds its lock.
        entered.signal();
        // The limit of 5 s lets the thread end even if the test never signals.
        release.wait (5000);
    }
    juce::WaitableEvent entered, release;
};
} // namespace

TEST (MultiMixerTest, ABlockThatMeetsTheLockIsSilentAndTheTracksKeepTheirPlace)
{
    const int n = 20000;
    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer ("ramp", kRate, 2, n, n));
    for (int i = 0; i < n; ++i)
        buffer->audio.setSample (0, i, (float) i / n);
    auto slow = std::make_shared<SlowToPrepare> (buffer);
    MultiMixer m (kRate);
    m.setSources ({ slow }, { 2 });

    // The message thread prepares the mixer and is held inside its lock.
    std::atomic<bool> prepared { false };
    std::thread preparing ([&] { m.prepareToPlay (512, kRate); prepared = true; });
    // Without this wait the block below could run before the other thread has taken the lock and
    // would prove nothing.
    ASSERT_TRUE (slow->entered.wait (5000));
    const auto silent = pull (m, 2, 512);
    EXPECT_FALSE (prepared.load()) << "the block returned while the lock was still held: it did not wait";
    EXPECT_EQ (silent.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (m.getNextReadPosition(), 512) << "the position moved on";
    slow->release.signal();
    // Joined before the last pull, so the lock is free again and the thread is done with the
    // locals it captured by reference.
    preparing.join();

    // The next block plays from where the skipped one ended.
    EXPECT_NEAR (pull (m, 2, 16).getSample (0, 0), 512.0f / n, 1e-6);
}
