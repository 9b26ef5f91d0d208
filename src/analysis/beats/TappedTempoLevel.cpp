/*
 * Judges whether a beat track should be read at half its tempo, and thins such a track to every
 * other beat. tappedHalfTempo rules out tracks that do not qualify, then has halfTempoEvidence add
 * up the annotated-tempo table, the spectrum's rise between beats and the network's tempo output.
 * onBeatHalf chooses the beats to keep from the downbeat output alone. The functions share no
 * state; beat frames must be ascending and index the same frames as the spectrogram and the
 * network's rows.
 */
#include "analysis/beats/TappedTempoLevel.h"

#include "analysis/beats/BeatTempoPrior.h"
#include "analysis/beats/FrameCues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tapped_level
{
using frame_cues::peakNear;

namespace
{
// tools/realdev/annotated_tempi.py: 5,375 annotated recordings, from 30 BPM every eighth octave.
constexpr double kTableFirstBpm = 30.0;
constexpr double kTableStepOctaves = 0.125;
// Entry i belongs to 30 * 2^(i / 8) BPM: entry 8 is 60 BPM, entry 16 is 120 BPM and the last,
// entry 28, about 339 BPM.
constexpr std::array<double, 29> kLogDensity {
    -5.190, -4.214, -3.790, -3.772, -3.606, -3.183, -2.640, -2.102,
    -1.697, -1.401, -1.174, -0.916, -0.605, -0.374, -0.263, -0.292,
    -0.130, -0.152, -0.549, -0.827, -1.087, -1.425, -1.692, -2.158,
    -2.857, -3.319, -3.578, -4.103, -5.073,
};

/** The log of the song's mean tempo output at bpm (between classes the logs are interpolated,
    as the decoder's tempo prior reads them). */
double networkLogProbability (const std::vector<double>& meanRow, double bpm)
{
    // Reads meanRow at lower and lower + 1, so it needs at least two classes; halfTempoEvidence
    // returns earlier with fewer.
    const auto place = BeatTempoPrior::placeAmongClasses (bpm, meanRow.size());
    return (1.0 - place.upperShare) * BeatTempoPrior::flooredLog (meanRow[place.lower])
           + place.upperShare * BeatTempoPrior::flooredLog (meanRow[place.lower + 1]);
}
}

double annotatedTempoLogDensity (double bpm)
{
    // Written as a negation so that NaN takes this exit too, before it can reach the index cast.
    if (! (bpm > 0.0))
        return kLogDensity.front();
    // For 132 BPM, log2 (4.4) / 0.125 gives position 17.1, a tenth of the way from -0.152 to
    // -0.549: about -0.192.
    const double position = std::clamp (std::log2 (bpm / kTableFirstBpm) / kTableStepOctaves, 0.0,
                                         (double) (kLogDensity.size() - 1));
    // At the top end position is 28; holding lower at 27 makes share 1, which reads the last entry
    // without running past it.
    const auto lower = std::min ((size_t) position, kLogDensity.size() - 2);
    const double share = position - (double) lower;
    return (1.0 - share) * kLogDensity[lower] + share * kLogDensity[lower + 1];
}

double riseBetweenBeats (const Block2d<float>& spectrogram, const std::vector<size_t>& beatFrames)
{
    const auto rise = frame_cues::rise (spectrogram, spectrogram.cols);
    double atBeats = 0.0, between = 0.0;
    // Each beat is paired with the midpoint after it. The last beat has none and is left out, so
    // both sums cover equally many points and their ratio needs no averaging.
    for (size_t i = 0; i + 1 < beatFrames.size(); ++i)
    {
        atBeats += peakNear (rise, (long) beatFrames[i], 2);
        between += peakNear (rise, std::lround ((double) (beatFrames[i] + beatFrames[i + 1]) / 2.0), 2);
    }
    return atBeats > 0.0 ? between / atBeats : 0.0;
}

double halfTempoEvidence (double bpm, double riseBetween, const float* tempoRows, size_t tempoClasses, size_t frames)
{
    // From 132 to 66 BPM the table alone gives about -1.378 + 0.192 = -1.19, so the other two cues
    // must make up roughly 0.94 to pass kHalvingThreshold.
    double evidence = annotatedTempoLogDensity (bpm / 2.0) - annotatedTempoLogDensity (bpm) + kBetweenWeight * riseBetween;
    if (tempoRows == nullptr || tempoClasses < 2 || frames == 0)
        return evidence;
    std::vector<double> meanRow (tempoClasses, 0.0);
    for (size_t t = 0; t < frames; ++t)
        for (size_t c = 0; c < tempoClasses; ++c)
        {
            const float p = tempoRows[t * tempoClasses + c];
            // One NaN would otherwise spoil its class's mean for the whole song; the frame still
            // counts in the divisor.
            meanRow[c] += std::isfinite (p) ? (double) p : 0.0;
        }
    for (auto& p : meanRow)
        p /= (double) frames;
    return evidence + kNetworkWeight * (networkLogProbability (meanRow, bpm / 2.0) - networkLogProbability (meanRow, bpm));
}

bool groupsInThrees (const std::vector<size_t>& beatFrames, const std::vector<float>& downbeats)
{
    const size_t n = beatFrames.size();
    if (downbeats.empty() || n == 0)
        return false;
    std::vector<double> values (n);
    for (size_t i = 0; i < n; ++i)
        values[i] = peakNear (downbeats, (long) beatFrames[i], 1);
    // Of the beats every `period` apart, the most likely to start bars: their mean value.
    const auto strongestEvery = [&] (size_t period)
    {
        // phase < n leaves every phase at least one beat, so count is never zero in the division.
        double best = 0.0;
        for (size_t phase = 0; phase < period && phase < n; ++phase)
        {
            double sum = 0.0;
            size_t count = 0;
            for (size_t i = phase; i < n; i += period, ++count)
                sum += values[i];
            best = std::max (best, sum / (double) count);
        }
        return best;
    };
    // With downbeats of 0.9, 0.1, 0.1 repeating over 12 beats, every third beat averages 0.9 but
    // every fourth at best 0.37, so the beats go in threes. A tie does not.
    return strongestEvery (3) > strongestEvery (4);
}

double tappedHalfTempo (const std::vector<size_t>& beatFrames, double frameRate, const Block2d<float>& spectrogram,
                        const float* tempoRows, size_t tempoClasses, const std::vector<float>& downbeats, size_t frames,
                        double minBpm)
{
    if (beatFrames.size() < kMinimumBeats || tempoRows == nullptr || tempoClasses < 2 || frames == 0
        || downbeats.empty() || groupsInThrees (beatFrames, downbeats))
        return 0.0;
    const double interval = frame_cues::medianInterval (beatFrames);
    if (! (interval > 0.0))
        return 0.0;
    // At 86.13 frames per second a median interval of 39 frames is about 132.5 BPM.
    const double bpm = 60.0 * frameRate / interval;
    if (bpm > kHalvingUpToBpm || bpm / 2.0 < minBpm)
        return 0.0;
    const double evidence = halfTempoEvidence (bpm, riseBetweenBeats (spectrogram, beatFrames), tempoRows, tempoClasses, frames);
    return evidence > kHalvingThreshold ? bpm / 2.0 : 0.0;
}

std::vector<size_t> onBeatHalf (const std::vector<size_t>& beatFrames, const std::vector<float>& downbeats)
{
    const size_t n = beatFrames.size();
    if (n < 2)
        return beatFrames;
    const auto intervals = frame_cues::intervalsOf (beatFrames);
    // With a median of 39 frames, intervals from 58.5 frames up count as slow, so one of 78 ends a
    // run.
    const double slowFrom = kSlowIntervalRatio * frame_cues::medianInterval (beatFrames);

    std::vector<size_t> kept;
    for (size_t start = 0; start < n;)
    {
        // A run of beats the decoder found at the fast level: beats start .. end, each interval short.
        size_t end = start;
        // intervals[end] lies between beats end and end + 1, so the run stops on the beat before a
        // slow interval.
        while (end + 1 < n && intervals[end] < slowFrom)
            ++end;
        // A beat followed by a slow interval, or the last beat left over, has no partner to choose
        // against.
        if (end == start)
        {
            kept.push_back (beatFrames[start++]);
            continue;
        }
        double sums[2] = { 0.0, 0.0 };
        for (size_t i = start; i <= end; ++i)
            sums[(i - start) % 2] += peakNear (downbeats, (long) beatFrames[i], 1);
        // Per beat, so a run of an odd count of beats does not favour its first half.
        const size_t count = end - start + 1;
        // A run here has at least two beats, so count / 2 is not zero. Five beats split into three
        // and two; on a tie the half with the run's first beat stays.
        const size_t first = sums[1] / (double) (count / 2) > sums[0] / (double) ((count + 1) / 2) ? 1 : 0;
        for (size_t i = start + first; i <= end; i += 2)
            kept.push_back (beatFrames[i]);
        // The next run picks its half afresh, so the phase may differ on either side of a slow
        // interval.
        start = end + 1;
    }
    return kept;
}
}
