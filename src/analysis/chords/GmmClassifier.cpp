/*
 * Scores each row of a feature matrix against a set of Gaussian mixtures and gives one score per
 * chord label. setModels fixes the column layout through buildLabelTables, and scoreFrames writes
 * by that layout, so models, modelsByName, labels and modelFirstIndex have to change together.
 * classify and classifyFrames differ in how they record time and then share scoreFrames. Scores
 * are raw likelihoods until the last row is done, then each row is normalised. getLabelChord goes
 * the other way, from a column's label text back to a root and its tones.
 */
#include "GmmClassifier.h"

#include "ChordModelFiles.h"
#include "music/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
/** The rule for rows without their loudness (FeatureMatrix::frameEnergy): the mean of the
    normalised values. It cannot tell a loud single note (one pitch class: mean 1/12) from silence;
    rows from the chroma extractor carry their loudness and are judged by it. */
constexpr double kSilenceThreshold = 0.1;
constexpr double kOneTwelfth = 0.08333333333333333;
/** A sub-band whose notes' magnitude (FeatureMatrix::frameEnergy) is below this is silent: about
    60 dB below a loud chord in the same band, where the pitch vector's own quiet floor also lies. */
constexpr double kSilentBandEnergy = 5.0e-5;
// Score of "N" in a silent row. The remaining 0.01 is spread evenly over the other columns, so the
// row sums to 1: with 25 labels each of the other 24 gets about 0.0004.
constexpr double kSilentNoChord = 0.99;
// Score of "N" in a sounding row until an "N" mixture overwrites it; in a set without one it
// stays, tiny but not zero.
constexpr double kSoundingNoChord = 1e-40;

void normalizeRow (std::vector<double>& row, NormalizationType type)
{
    if (row.empty())
        return;
    switch (type)
    {
        case NormalizationType::L1:
        {
            double sum = 0.0;
            for (double v : row)
                sum += std::abs (v);
            if (sum > 0.0) // an all-zero row stays as it is
                for (double& v : row)
                    v /= sum;
            break;
        }
        case NormalizationType::L2:
        {
            double sum = 0.0;
            for (double v : row)
                sum += v * v;
            const double norm = std::sqrt (sum);
            // Dividing by a norm near zero would blow up noise, so such a row becomes a flat one
            // that still has unit length: with 25 columns each entry is 1 / 5 = 0.2.
            if (norm > 0.0001)
                for (double& v : row)
                    v /= norm;
            else
                std::fill (row.begin(), row.end(), 1.0 / std::sqrt (static_cast<double> (row.size())));
            break;
        }
        case NormalizationType::MinMax:
        {
            const auto [lo, hi] = std::minmax_element (row.begin(), row.end());
            // Copied out before the loop, because lo and hi point into the row that the loop
            // rewrites. A row 2, 4, 6 becomes 0, 0.5, 1.
            const double min = *lo, range = *hi - *lo;
            if (range > 0.0) // a flat row stays as it is
                for (double& v : row)
                    v = (v - min) / range;
            break;
        }
        case NormalizationType::None:
        case NormalizationType::Max:
            break;
    }
}
} // namespace

GmmClassifier::GmmClassifier() : GmmClassifier (ChordClassifierSettings()) {}

GmmClassifier::GmmClassifier (const ChordClassifierSettings& s)
    : models (makeGmmModelSet()), settings (s)
{
}

// A null set is replaced by a fresh empty one, so the loops over *models need no null check.
// modelsByName borrows raw pointers into the held set and has to be refilled whenever the set
// changes.
void GmmClassifier::setModels (GmmModelSet set)
{
    models = set != nullptr ? std::move (set) : makeGmmModelSet();
    modelsByName.clear();
    for (const auto& m : *models)
        if (m != nullptr)
            modelsByName.emplace (m->name, m.get()); // keeps the first of each name
    buildLabelTables();
}

bool GmmClassifier::loadModels (const std::string& path)
{
    const std::string file = path.empty() ? settings.m_gmm_models_filename : path;

    // Let go of the held set instead of emptying it: the model data and other classifiers may
    // share it and score with it.
    modelsByName.clear();
    // The name map was cleared first because its pointers lead into the set released here.
    models = makeGmmModelSet();

    auto set = file.empty() ? nullptr : ReadGmmModelsFromTextFile (file);
    // modelsByName is still empty on this path, so a later scoreFrames refuses to run.
    if (set == nullptr)
    {
        std::cout << std::endl << "ERROR: Model file not file: " << file << std::endl << std::endl;
        return false;
    }
    setModels (std::move (set));
    return true;
}

// Lays out the score columns: "N" at 0, then a block of twelve for each distinct mixture name, in
// the order of the set rather than the sorted order of the map.
void GmmClassifier::buildLabelTables()
{
    labels.clear();
    labelIndex.clear();
    modelFirstIndex.clear();

    const auto n = modelsByName.size();
    // "N" takes one column and each other name twelve. A set of "N" and two qualities has n = 3
    // and gives 12 * 2 + 1 = 25; the same two qualities without "N" also give 25, since column 0
    // exists either way.
    const size_t numLabels = modelsByName.count ("N") != 0 ? 12 * (n - 1) + 1 : 12 * n + 1;
    labels.resize (numLabels);
    labelIndex["N"] = 0;
    modelFirstIndex["N"] = 0;
    labels[0] = std::string (1, 'N');

    int next = 1;
    for (const auto& m : *models)
    {
        // a later mixture of an already seen name would overrun the columns counted above
        if (m == nullptr || m->name == "N" || modelsByName[m->name] != m.get())
            continue;

        modelFirstIndex[m->name] = next;

        std::vector<std::string> pieces;
        // Splits the name at slashes and skips empty pieces. A failed find is clamped to the
        // name's length, so start ends up one past it and the loop stops. Just two pieces count as
        // quality and bass; with any other number the whole name is the quality.
        for (size_t start = 0; start <= m->name.size();)
        {
            const auto slash = std::min (m->name.find ('/', start), m->name.size());
            if (slash > start)
                pieces.push_back (m->name.substr (start, slash - start));
            start = slash + 1;
        }
        std::string quality = m->name, bass;
        if (pieces.size() == 2)
        {
            quality = pieces[0];
            bass = pieces[1];
        }
        quality = abbreviatedModelQuality (quality);

        std::string suffix;
        if (! quality.empty())
            suffix += ":" + quality;
        if (! bass.empty())
            suffix += "/" + bass;

        // The first chord mixture fills columns 1 to 12, so its root 2 is column 3. scoreFrames
        // depends on this order when it writes to first index + k.
        for (int k = 0; k < 12; ++k)
        {
            const std::string label = pitchClassNameInKey (k, 0) + suffix;
            labelIndex[label] = next;
            labels[static_cast<size_t> (next)] = label;
            ++next;
        }
    }
}

bool GmmClassifier::classify (const FeatureMatrix& features, double period, const std::string&)
{
    // Of framePeriod and frameTimes one is set and the other reset, so times from an earlier call
    // cannot be mistaken for this one's.
    framePeriod = period;
    frameTimes.clear();
    return scoreFrames (features);
}

bool GmmClassifier::classifyFrames (const FeatureMatrix& features, const std::vector<double>& times, const std::string&)
{
    framePeriod = 0.0;
    frameTimes = times;
    return scoreFrames (features);
}

bool GmmClassifier::scoreFrames (const FeatureMatrix& features)
{
    scores.clear();
    // Fewer than two labels means there is no chord column; the silent row below would also divide
    // by numLabels - 1 = 0.
    if (models == nullptr || modelsByName.empty() || labels.size() < 2)
    {
        std::cout << "ERROR: GmmClassifier has no models" << std::endl;
        return false;
    }
    int dim = 0;
    for (const auto& [name, m] : modelsByName)
        dim = std::max (dim, m->dimension());
    // The data length is checked against rows * cols because the loop below reads each row through
    // a bare pointer.
    if (features.cols < dim || features.cols < 12
        || features.data.size() < static_cast<size_t> (features.rows) * static_cast<size_t> (features.cols))
    {
        std::cout << "ERROR: GmmClassifier needs frames of " << std::max (dim, 12) << " values, got " << features.cols << std::endl;
        return false;
    }

    try
    {
        const size_t numLabels = labels.size();
        const int noChord = modelFirstIndex["N"];
        std::vector<double> w (numLabels), x (static_cast<size_t> (features.cols)), y;
        scores.resize (static_cast<size_t> (features.rows));

        for (int t = 0; t < features.rows; ++t)
        {
            const float* frame = features.rowPointer (t);
            double sum = 0.0;
            for (int d = 0; d < features.cols; ++d)
            {
                x[static_cast<size_t> (d)] = frame[d];
                sum += frame[d];
            }

            if (! isSoundingRow (features, t, sum))
            {
                std::fill (w.begin(), w.end(), (1.0 - kSilentNoChord) / static_cast<double> (numLabels - 1));
                w[static_cast<size_t> (noChord)] = kSilentNoChord;
            }
            else
            {
                // The other columns of w still hold the previous row's values here. The model loop
                // overwrites each of them, since every chord column belongs to one kept mixture.
                w[static_cast<size_t> (noChord)] = kSoundingNoChord;
            }

            // Separates the two values set above, 0.99 and 1e-40: a silent row keeps its fixed
            // scores and skips the models.
            if (w[static_cast<size_t> (noChord)] < 0.9)
            {
                for (const auto& m : *models)
                {
                    // Has to skip the same mixtures as buildLabelTables, or a duplicate name would
                    // overwrite the columns of the first.
                    if (m == nullptr || modelsByName[m->name] != m.get())
                        continue;
                    const auto i = static_cast<size_t> (modelFirstIndex[m->name]);
                    if (m->name == "N")
                    {
                        w[i] = m->likelihood (x.data());
                        continue;
                    }
                    y = x;
                    for (size_t k = 0; k < 12; ++k)
                    {
                        // Each step turns the row left by one, so with 12 columns y[0] holds x[k]
                        // after k steps. A mixture built for root 0 then sees a chord on root k as
                        // if it stood on 0, and the result goes to column i + k.
                        if (k > 0)
                            std::rotate (y.begin(), y.begin() + 1, y.end());
                        w[i + k] = m->likelihood (y.data());
                    }
                }
            }
            scores[static_cast<size_t> (t)] = w;
        }

        // Silent rows are normalised as well, so their 0.99 is not final: MinMax turns it into 1
        // and the other columns into 0.
        for (auto& row : scores)
            normalizeRow (row, settings.normalizeScores);
        return true;
    }
    catch (const std::exception& e) // allocation failure: no exception leaves the worker thread
    {
        scores.clear();
        std::cout << "ERROR: GmmClassifier could not score: " << e.what() << std::endl;
        return false;
    }
}

bool GmmClassifier::isSoundingRow (const FeatureMatrix& features, int row, double sum)
{
    // Loudness counts only when there is one value per row; a list of another length is ignored
    // and the mean decides. The sum test keeps a loud row with an empty chroma silent.
    if (features.frameEnergy.size() == static_cast<size_t> (features.rows))
        return features.frameEnergy[static_cast<size_t> (row)] >= kSilentBandEnergy && sum > 0.0;
    // The threshold of 0.1 on the mean corresponds to a row sum of about 1.2.
    return sum * kOneTwelfth >= kSilenceThreshold;
}

// The result 0 is also the column of "N", so a caller cannot tell an unknown label from no chord.
// The lookup may insert into labelIndex, which is why the method is not const.
int GmmClassifier::getLabelIndex (const std::string& label)
{
    return labelIndex[label];
}

GmmClassifier::LabelChord GmmClassifier::getLabelChord (int column) const
{
    LabelChord chord;
    if (column < 0 || static_cast<size_t> (column) >= labels.size())
        return chord;

    const auto& label = labels[static_cast<size_t> (column)];
    // The bass is cut off first, then the rest is split at the colon: "Db:m7" gives root "Db" and
    // quality "m7", while "C/3" gives "C" and an empty quality.
    auto end = label.find ('/');
    const auto body = label.substr (0, end);
    const auto colon = body.find (':');
    const auto root = body.substr (0, colon);
    const auto quality = colon == std::string::npos ? std::string() : body.substr (colon + 1);
    if (root == "N")
        return chord;
    chord.root = noteNameToPitchClass (root.c_str(), true, true);
    if (chord.root < 0)
        return chord;
    // With an unknown quality the root is still returned and the tones stay empty.
    if (const auto tones = chordQualityTones (quality))
        chord.tones = *tones;
    return chord;
}
