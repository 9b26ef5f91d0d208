#include "BassNoteClassifier.h"

#include "music/ChordLabels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using Profile = std::array<double, 12>;

/** Scaled to sum 1 (by absolute values); a profile without weight becomes flat. */
Profile normalised (Profile p)
{
    double sum = 0.0;
    for (double v : p)
        sum += std::abs (v);
    for (double& v : p)
        v = sum > 1e-4 ? v / sum : 1.0 / 12.0;
    return p;
}

// Indexed by the interval from the bass note up to the chord's root: a bass on the root fits
// best, then the chord tones (a major chord over its third sits a minor sixth above the bass).
const Profile& majorProfile()
{
    static const Profile p = normalised ({ 1.0, 0.05, 0.3, 0.05, 0.05, 0.6, 0.05, 0.05, 0.6, 0.05, 0.4, 0.05 });
    return p;
}

const Profile& minorProfile()
{
    static const Profile p = normalised ({ 1.0, 0.05, 0.05, 0.05, 0.05, 0.3, 0.05, 0.05, 0.05, 0.5, 0.05, 0.05 });
    return p;
}

const Profile& otherProfile()
{
    static const Profile p = normalised ({ 1.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1 });
    return p;
}

const Profile& noBassProfile()
{
    static const Profile p = normalised ({ 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 });
    return p;
}

const Profile& profileOf (const std::string& quality)
{
    if (quality.empty() || quality == "maj")
        return majorProfile();
    if (quality == "min" || quality == "m")
        return minorProfile();
    return otherProfile();
}
} // namespace

bool BassNoteClassifier::classify (const FeatureMatrix& features, double period, const std::string& name)
{
    GmmClassifier::classify (features, period, name);
    return true;
}

bool BassNoteClassifier::classifyFrames (const FeatureMatrix& features, const std::vector<double>& times,
                                         const std::string& name)
{
    // Only when there is nothing to score with: reading the named file would otherwise throw
    // away models handed over with setModels.
    if (scores.empty() && modelsByName.empty())
        loadModels ({});
    frameTimesCopy = times;
    return GmmClassifier::classifyFrames (features, times, name);
}

void BassNoteClassifier::setChordLabels (std::vector<std::string> newLabels)
{
    chordLabels = std::move (newLabels);
}

double BassNoteClassifier::getChordBassPrior (int frame, int column) const noexcept
{
    if (frame < 0 || frame >= numFrames || column < 0 || column >= numChordLabels)
        return 0.0;
    return chordBassPriors[static_cast<size_t> (frame) * static_cast<size_t> (numChordLabels) + static_cast<size_t> (column)];
}

void BassNoteClassifier::buildChordBassPriors (const std::vector<int>& segmentStartFrames, const std::vector<int>& bassNotes,
                                               int frameCount)
{
    segmentStarts = segmentStartFrames;
    numFrames = std::max (0, frameCount);
    numChordLabels = static_cast<int32_t> (chordLabels.size());
    const auto cols = static_cast<size_t> (numChordLabels);
    chordBassPriors.assign (static_cast<size_t> (numFrames) * cols, 0.0);
    if (cols == 0)
        return;

    // The root and quality of every column, read once.
    std::vector<int> roots (cols, -1);
    std::vector<std::string> qualities (cols);
    for (size_t c = 0; c < cols; ++c)
    {
        int bass = 0;
        ChordQualityTemplate tones {};
        parseChordLabel (chordLabels[c], roots[c], qualities[c], bass, tones);
    }

    const size_t count = std::min (bassNotes.size(), segmentStarts.size());
    for (size_t i = 0; i < count; ++i)
    {
        const int start = segmentStarts[i];
        if (start < 0 || start >= numFrames)
            continue;
        const int end = std::clamp (i + 1 < segmentStarts.size() ? segmentStarts[i + 1] : numFrames, start + 1, numFrames);
        // A bass value outside 1 .. 12 names no pitch class.
        const int f = bassNotes[i] >= 1 && bassNotes[i] <= 12 ? bassNotes[i] - 1 : -1;

        double* row = chordBassPriors.data() + static_cast<size_t> (start) * cols;
        for (size_t c = 0; c < cols;)
        {
            if (roots[c] < 0)
            {
                row[c] = noBassProfile()[0];
                ++c;
                continue;
            }
            // A group of 12 roots, C first; a list cut short ends the group early.
            const auto& profile = f < 0 ? noBassProfile() : profileOf (qualities[c]);
            const size_t groupEnd = std::min (cols, c + 12);
            for (size_t k = 0; c + k < groupEnd; ++k)
                row[c + k] = profile[static_cast<size_t> ((static_cast<int> (k) - std::max (f, 0) + 12) % 12)];
            c = groupEnd;
        }
        for (int frame = start + 1; frame < end; ++frame)
            std::copy (row, row + cols, chordBassPriors.data() + static_cast<size_t> (frame) * cols);
    }
}
