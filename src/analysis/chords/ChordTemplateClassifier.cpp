/*
 * Labels chroma frames with chords by measuring the angle between each frame and binary
 * pitch-class templates in twelve rotations. A column number ties the parts together: each
 * template owns twelve neighbouring columns, and label tables, score rows and chosen labels all
 * use that numbering. The label tables are rebuilt on first use after the template list changes. A
 * classification fills the score rows first, takes the best column per frame, and with useHmm
 * replaces those choices by a path over the whole run.
 */
#include "ChordTemplateClassifier.h"

#include "ChordRecognitionModelData.h"
#include "music/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace
{
/** Self-transition probability of the uniform tables used for smoothing. */
constexpr double kTemplateSelfTransition = 0.05;

// Semitones are used unchecked as array indices, so they must lie in 0 to 11. { 0, 4, 7 } gives
// ones at 0, 4 and 7 and zeros elsewhere.
std::array<double, 12> templateOf (std::initializer_list<int> semitones)
{
    std::array<double, 12> t {};
    for (int s : semitones)
        t[static_cast<size_t> (s)] = 1.0;
    return t;
}

// An unknown name returns false and leaves values as the caller passed it.
bool knownTemplate (const std::string& name, std::array<double, 12>& values)
{
    if (name == "maj")
        values = templateOf ({ 0, 4, 7 });
    else if (name == "min")
        values = templateOf ({ 0, 3, 7 });
    else if (name == "5th")
        values = templateOf ({ 0, 7 });
    else if (name == "root")
        values = templateOf ({ 0 });
    else
        return false;
    return true;
}

/** Sum of products over the product of the norms; 0 when either vector is all zero. */
double cosineSimilarity (const std::array<double, 12>& a, const std::array<double, 12>& b)
{
    double dot = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Dividing by both norms makes the result independent of loudness. A frame with ones at 0, 4,
    // 7 against "min" (0, 3, 7) shares two tones, so it scores 2 / (sqrt 3 * sqrt 3) = 0.67. The
    // zero test avoids 0 / 0 on a silent frame.
    const double norms = std::sqrt (aa) * std::sqrt (bb);
    return norms > 0.0 ? dot / norms : 0.0;
}
} // namespace

std::vector<ChordTemplate> defaultTemplates()
{
    std::vector<ChordTemplate> result;
    for (const char* name : { "5th", "maj", "min" })
    {
        ChordTemplate t { name, {} };
        knownTemplate (name, t.values);
        double sum = 0.0;
        for (double v : t.values)
            sum += v * v;
        const double norm = std::sqrt (sum);
        // Unit length makes a plain dot product comparable between templates with different tone
        // counts: "5th" gets 1 / sqrt 2 = 0.707 per tone, "maj" 1 / sqrt 3 = 0.577. A vector too
        // short to divide by would become flat, also of unit length.
        for (double& v : t.values)
            v = norm > 1e-4 ? v / norm : 1.0 / std::sqrt (12.0);
        result.push_back (t);
    }
    return result;
}

ChordTemplateClassifier::ChordTemplateClassifier (const ChordClassifierSettings& s, const ChordFeatureSettings& f,
                                                  const std::vector<std::string>& chordTypes)
    : settings (s), featureSettings (f)
{
    setChordTypes (chordTypes);
}

std::vector<std::string> ChordTemplateClassifier::defaultChordTypes()
{
    return { "maj", "min" };
}

void ChordTemplateClassifier::setChordTypes (const std::vector<std::string>& chordTypes)
{
    for (const auto& name : chordTypes)
    {
        ChordTemplate t { name, {} };
        if (knownTemplate (name, t.values))
            templates.push_back (t);
    }
    // The tables describe the template list as it was when they were built, so they must be
    // rebuilt before the next lookup.
    labelsStale = true;
}

// Column = 12 * position of the type + semitones above C. With "maj" and "min", D minor is column
// 12 + 2 = 14.
void ChordTemplateClassifier::buildLabels()
{
    labels.clear();
    labelIndex.clear();
    typeIndex.clear();
    for (size_t t = 0; t < templates.size(); ++t)
    {
        const auto& name = templates[t].name;
        const std::string suffix = name == "maj" ? std::string() : ":" + name;
        // Taken before the inner loop adds labels, so it is the first of the type's twelve
        // columns, to which classify adds the rotation.
        typeIndex[name] = static_cast<int> (labels.size());
        for (int k = 0; k < 12; ++k)
        {
            labelIndex[pitchClassNameInKey (k, 0) + suffix] = static_cast<int> (labels.size());
            labels.push_back (pitchClassNameInKey (k, 0) + suffix);
        }
    }
    labelsStale = false;
}

int ChordTemplateClassifier::getNumLabels()
{
    if (labelsStale)
        buildLabels();
    return static_cast<int> (labels.size());
}

const std::string& ChordTemplateClassifier::getLabel (int column)
{
    if (labelsStale)
        buildLabels();
    // at() throws std::out_of_range for a column outside the table; a negative one turns into a
    // huge index and throws too.
    return labels.at (static_cast<size_t> (column));
}

int ChordTemplateClassifier::getLabelIndex (const std::string& label)
{
    if (labelsStale)
        buildLabels();
    return labelIndex[label];
}

bool ChordTemplateClassifier::classify (const FeatureMatrix& chroma, const std::string& runName)
{
    // Rows are read through raw pointers below, so the size is checked first. A refused matrix
    // leaves the previous run's scores and labels in place; zero rows with twelve columns pass and
    // give empty results.
    if (chroma.cols < 12 || chroma.data.size() < static_cast<size_t> (chroma.rows) * static_cast<size_t> (chroma.cols))
    {
        std::cout << "ERROR: ChordTemplateClassifier needs 12 chroma values per frame, got " << chroma.cols << std::endl;
        return false;
    }

    try
    {
        if (labelsStale)
            buildLabels();

        const auto frames = static_cast<size_t> (chroma.rows);
        scores.assign (frames, std::vector<double> (labels.size(), 0.0));
        bestLabels.assign (frames, 0);

        for (size_t f = 0; f < frames; ++f)
        {
            std::array<double, 12> frame {};
            const float* row = chroma.rowPointer (static_cast<int> (f));
            for (size_t i = 0; i < 12; ++i)
                frame[i] = row[i];

            for (const auto& t : templates)
            {
                const auto first = static_cast<size_t> (typeIndex[t.name]);
                std::array<double, 12> rotated = frame;
                for (size_t k = 0; k < 12; ++k)
                {
                    // Rotating left once per step puts frame[k] at index 0, so the template's root
                    // lies on pitch class k. D major energy at 2, 6, 9 moves to 0, 4, 7 at k = 2
                    // and scores 1 there.
                    if (k > 0)
                        std::rotate (rotated.begin(), rotated.begin() + 1, rotated.end());
                    scores[f][first + k] = cosineSimilarity (rotated, t.values);
                }
            }
            const auto& s = scores[f];
            // max_element returns the first maximum, so ties go to the lowest column and a silent
            // frame, all zeros, gets column 0.
            bestLabels[f] = static_cast<int> (std::max_element (s.begin(), s.end()) - s.begin());
        }

        // Needs the scores of the whole run, hence after the loop; it overwrites the per-frame
        // choices.
        if (settings.useHmm)
            decodeBestPath();

        if (settings.writeResultFiles && ! scores.empty())
        {
            Block2d<double> matrix (static_cast<int> (scores.size()), static_cast<int> (scores.front().size()));
            for (size_t r = 0; r < scores.size(); ++r)
                std::copy (scores[r].begin(), scores[r].end(), matrix.rowPointer (static_cast<int> (r)));
            const auto path = settings.outputPathPrefix + settings.resultsOutputDirectory + "/" + runName + ".scoremat";
            // A failed write is reported but the call still succeeds, as the results in memory are
            // complete.
            if (! WriteBlockMatrix (path, matrix))
                std::cout << "ERROR: could not write " << path << std::endl;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        std::cout << "ERROR: ChordTemplateClassifier could not classify: " << e.what() << std::endl;
        return false;
    }
}

// Viterbi search over the score rows: delta holds the best log score of a path ending in each
// label, from the predecessor that gave it. The time grows with frames times the square of the
// label count.
void ChordTemplateClassifier::decodeBestPath()
{
    const int n = static_cast<int> (labels.size());
    const size_t frames = scores.size();
    if (n == 0 || frames == 0)
        return;

    ChordRecognitionModelData tables;
    tables.setUniformTransitions (n, kTemplateSelfTransition);
    const auto& hmm = tables.hmm;
    // Negative similarities count as zero, and the floor is added before the logarithm because log
    // (0) is minus infinity and one such frame would rule a label out for good.
    const auto observation = [&hmm] (double score) { return std::log (std::max (score, 0.0) + hmm.probabilityFloor); };

    std::vector<double> delta (static_cast<size_t> (n)), next (static_cast<size_t> (n));
    std::vector<std::vector<int>> from (frames, std::vector<int> (static_cast<size_t> (n), 0));
    for (int j = 0; j < n; ++j)
        delta[static_cast<size_t> (j)] = hmm.initialLogProbabilities[static_cast<size_t> (j)] + observation (scores[0][static_cast<size_t> (j)]);

    for (size_t f = 1; f < frames; ++f)
    {
        for (int j = 0; j < n; ++j)
        {
            int best = 0;
            double bestValue = -std::numeric_limits<double>::infinity();
            for (int i = 0; i < n; ++i)
            {
                const double v = delta[static_cast<size_t> (i)] + hmm.transitionLogMatrix.at (i, j);
                // The strict comparison keeps the lowest predecessor on a tie.
                if (v > bestValue)
                {
                    bestValue = v;
                    best = i;
                }
            }
            next[static_cast<size_t> (j)] = bestValue + observation (scores[f][static_cast<size_t> (j)]);
            from[f][static_cast<size_t> (j)] = best;
        }
        // next is rewritten in full for the following frame, so swapping saves a copy.
        std::swap (delta, next);
    }

    int state = static_cast<int> (std::max_element (delta.begin(), delta.end()) - delta.begin());
    // Walks backwards from the best final label. The test comes before the decrement, so the
    // unsigned index stops after frame 0; the zeros in from[0] are read but choose nothing.
    for (size_t f = frames; f-- > 0;)
    {
        bestLabels[f] = state;
        state = from[f][static_cast<size_t> (state)];
    }
}
