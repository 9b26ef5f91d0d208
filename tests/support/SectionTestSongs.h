#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace testing_support
{
/** Songs with a known form for the section analysis: 120 BPM, four beats (2 s) a bar, every
    section the same number of bars. Each beat sounds one chord of its section's progression
    (three partials) with a noise click; letter A is the verse, B the chorus, C a bridge, each
    in its own register and progression, so alike sections sound alike and unlike ones do not.
    Fixed seed: the same form gives the same samples. */
struct SectionTestSong
{
    static constexpr double kBeatSeconds = 0.5;
    static constexpr double kFirstBeat = 0.0;

    std::vector<float> samples;             ///< mono
    int rate = 11025;
    double sectionSeconds = 0.0;
    std::vector<double> boundaries;         ///< starts of the sections after the first, seconds

    double lengthSeconds() const { return (double) samples.size() / rate; }

    /** Beat times from the first beat up to the last whole beat of the song. */
    std::shared_ptr<std::vector<double>> beatTimes() const
    {
        auto beats = std::make_shared<std::vector<double>>();
        for (double t = kFirstBeat; t < lengthSeconds() - kBeatSeconds * 0.5; t += kBeatSeconds)
            beats->push_back (t);
        return beats;
    }

    std::shared_ptr<std::vector<double>> signalAsDouble() const
    {
        return std::make_shared<std::vector<double>> (samples.begin(), samples.end());
    }
};

inline SectionTestSong makeSectionTestSong (const std::string& form, int barsPerSection, int rate = 11025)
{
    // One progression of four chord roots (Hz) per section letter.
    static const std::vector<std::vector<double>> progressions { { 220.0, 277.2, 329.6, 277.2 },
                                                                 { 392.0, 493.9, 587.3, 740.0 },
                                                                 { 146.8, 174.6, 130.8, 110.0 } };
    SectionTestSong song;
    song.rate = rate;
    song.sectionSeconds = barsPerSection * 4 * SectionTestSong::kBeatSeconds;
    const auto beatLength = (size_t) std::lround (SectionTestSong::kBeatSeconds * rate);
    const size_t sectionLength = beatLength * 4 * (size_t) barsPerSection;
    song.samples.resize (sectionLength * form.size());

    std::mt19937 random (17u);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t s = 0; s < form.size(); ++s)
    {
        const auto& chords = progressions[(size_t) (form[s] - 'A') % progressions.size()];
        if (s > 0)
            song.boundaries.push_back ((double) s * song.sectionSeconds);
        for (size_t i = 0; i < sectionLength; ++i)
        {
            const double t = (double) i / rate;
            const double hz = chords[(i / beatLength) % chords.size()];
            const double inBeat = (double) (i % beatLength) / rate;
            float v = (float) (0.3 * std::sin (2 * M_PI * hz * t) + 0.2 * std::sin (2 * M_PI * hz * 1.5 * t)
                               + 0.1 * std::sin (2 * M_PI * hz * 2.0 * t));
            v += 0.3f * noise (random) * (float) std::exp (-inBeat * 60.0);
            song.samples[s * sectionLength + i] = 0.7f * v;
        }
    }
    return song;
}
} // namespace testing_support
