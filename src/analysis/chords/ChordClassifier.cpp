/*
 * Turns chroma feature bands into one chord label per frame and from these into timed chord
 * segments. Models come first, through loadModels or setModelData, which build one GMM classifier
 * per band. classify then multiplies the band scores into compositeScores, optionally reweights
 * them by a decoded bass line, and runs a Viterbi decoder that leaves its result in labelPath.
 * getLabeledSegments, the printer and the label file writer only read that path, the frame times
 * of the band classifiers and bassPath, so they describe the latest run. A progress callback that
 * returns true stops a run: classify then returns false with aborted set, whereas a failure leaves
 * its reason in errorText.
 */
#include "ChordClassifier.h"

#include "music/ChordLabels.h"
#include "ChordModelFiles.h"
#include "app/AtomicFileWrite.h"
#include "music/NoteNames.h"
#include "TemplateChordModels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <system_error>

namespace
{
/** The chord-given-bass weights enter the fused scores raised to this power: at full strength
    they outweigh the chroma (held-out root accuracy 0.852 against 0.876 without them). */
constexpr double kBassWeightPower = 0.3;
/** A chord is labelled with its bass when one bass note sounds under this share of its frames. */
constexpr double kBassHoldShare = 0.8;

// The smallest normal double. Added before the logarithm, it turns a score of 0 into about -708
// instead of minus infinity, so that one frame with a zero score does not rule out a whole path.
constexpr double kProbabilityFloor = 2.2250738585072014e-308;
// The decoder asks for progress, and can be stopped, once in this many frames.
constexpr int kDecoderProgressStride = 200;

/** A label in chord-label-file notation: qualities spelled out ("Eb:m7" -> "Eb:min7", "C:6" ->
    "C:maj6", "C:mM7" -> "C:minmaj7"); a label without quality gets none. */
std::string labFileLabel (const std::string& label)
{
    // The slash is searched for only after the colon, so a label such as "C/3" has no quality to
    // spell out and returns unchanged.
    const auto colon = label.find (':');
    if (colon == std::string::npos)
        return label;
    const auto slash = label.find ('/', colon);
    const auto root = label.substr (0, colon);
    auto quality = label.substr (colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
    const auto bass = slash == std::string::npos ? std::string() : label.substr (slash);

    // This test must come before the general "m" rule, which would turn "mM7" into "minM7". That
    // rule in turn leaves "maj" and "min" alone, since both begin with m and are spelled out
    // already.
    if (quality.rfind ("mM", 0) == 0)
        quality = "minmaj" + quality.substr (2);
    else if (quality == "6")
        quality = "maj6";
    else if (! quality.empty() && quality[0] == 'm' && quality.rfind ("maj", 0) != 0 && quality.rfind ("min", 0) != 0)
        quality = "min" + quality.substr (1);
    return root + ":" + quality + bass;
}

// Exact comparison is enough: it only chooses between two ways to compute the same product. An
// empty or one-element list counts as equal.
bool equalWeights (const std::vector<double>& weights)
{
    for (size_t i = 1; i < weights.size(); ++i)
        if (weights[i] != weights[i - 1])
            return false;
    return true;
}

// NaN, infinite and negative scores count as 0; a NaN that reached the decoder's logarithm would
// spoil its comparisons from that frame on.
double cleanScore (double v)
{
    return std::isfinite (v) && v > 0.0 ? v : 0.0;
}
} // namespace

//==============================================================================
ChordClassifier::ChordClassifier (const ChordClassifierSettings& cs, const ChordFeatureSettings& fs)
    : classifierSettings (cs), featureSettings (fs)
{
    // Reserves room only; the classifiers themselves are created in setModelData.
    bandClassifiers.reserve (static_cast<size_t> (std::clamp (featureSettings.numSubBands, 0, kMaxSubBands)));
}

ChordClassifier::ChordClassifier (const ChordClassifierSettings& cs, const ChromaFeatureExtractor& extractor)
    : ChordClassifier (cs, extractor.settings)
{
}

ChordClassifier::ChordClassifier (const std::string& modelFileName, int32_t numSubBands)
    : ChordClassifier (
        [&]
        {
            ChordClassifierSettings s;
            s.m_gmm_models_filename = modelFileName;
            return s;
        }(),
        [&]
        {
            ChordFeatureSettings s;
            s.numSubBands = numSubBands;
            return s;
        }())
{
}

// Keeps the text for the caller, prints it, and returns false so that a failing method can end
// with "return fail (...)".
bool ChordClassifier::fail (const std::string& text)
{
    errorText = text;
    std::cout << text << std::endl;
    return false;
}

//==============================================================================
bool ChordClassifier::setModelData (std::shared_ptr<ChordRecognitionModelData> data)
{
    // The old models go first, so null or empty data leaves the classifier without models and the
    // next classify fails.
    modelData = std::move (data);
    bandClassifiers.clear();
    if (modelData == nullptr)
        return false;

    // The models decide the number of bands, whatever the settings said before.
    featureSettings.numSubBands = static_cast<int32_t> (modelData->modelSets.size());
    if (modelData->modelSets.empty())
        return false;

    for (const auto& set : modelData->modelSets)
    {
        auto band = std::make_unique<GmmClassifier> (classifierSettings);
        band->setModels (set); // shared with the holder, not copied
        bandClassifiers.push_back (std::move (band));
    }

    // Tables that already fit the label count are kept, among them a transition matrix read from a
    // file. The holder is shared with the caller, so replacing its tables here changes them for
    // the caller too.
    const int numLabels = bandClassifiers.front()->getNumLabels();
    if (numLabels != modelData->hmm.numStates)
        modelData->setUniformTransitions (numLabels, classifierSettings.uniFormTransitionDiagonal);
    return true;
}

bool ChordClassifier::loadModels()
{
    errorText.clear();
    auto data = std::make_shared<ChordRecognitionModelData>();
    data->featureSettings = ChordFeatureSettings();

    const auto& name = classifierSettings.m_gmm_models_filename;
    std::string reason;
    bool loaded = false;
    // The form of the name picks the source: an empty name goes to loadChordModels, a name with an
    // extension is read as one binary file, and a name without one as text models, one set per
    // band.
    if (name.empty())
    {
        loaded = loadChordModels (*data, {}, &reason);
    }
    else if (std::filesystem::path (name).has_extension())
    {
        loaded = data->loadFromBinaryFile (name, &reason);
    }
    else
    {
        // At least one band is asked for, even when the settings say 0.
        const int count = std::clamp (featureSettings.numSubBands, 1, kMaxSubBands);
        std::vector<GmmModelSet> sets;
        loaded = ReadChordModelsFromTextFile (name, count, sets, &reason) && ! sets.empty();
        data->modelSets = std::move (sets);
    }
    if (! loaded)
        return fail ("ERROR: chord models could not be read: " + (reason.empty() ? name : reason));

    // Size the tables for the label count now, so that a transition file of that size survives
    // setModelData.
    GmmClassifier probe (classifierSettings);
    probe.setModels (data->modelSets.front());
    // The uniform tables come first, then the file, if one is named, replaces them. setModelData
    // compares the state count afterwards and keeps what fits.
    data->setUniformTransitions (probe.getNumLabels(), classifierSettings.uniFormTransitionDiagonal);
    if (! classifierSettings.transitionMatrixFilename.empty()
        && ! data->loadTransitionMatrix (classifierSettings.transitionMatrixFilename, &reason))
        return fail ("ERROR: transition matrix could not be read: " + reason);

    // Only a complete load gets this far; after a failure above, the models held before are still
    // in place.
    return setModelData (std::move (data));
}

//==============================================================================
void ChordClassifier::computeBandWeights()
{
    // The clamp keeps the copy below inside the weight array and gives an empty list for a
    // negative band count.
    const auto n = static_cast<size_t> (std::clamp (featureSettings.numSubBands, 0, kMaxSubBands));
    bandWeights.assign (featureSettings.bandScoreWeights.begin(), featureSettings.bandScoreWeights.begin() + static_cast<std::ptrdiff_t> (n));

    double sum = 0.0;
    bool usable = true;
    for (double w : bandWeights)
    {
        usable = usable && std::isfinite (w) && w >= 0.0;
        sum += w;
    }
    // Written as a negated comparison so that a NaN sum is caught along with zero.
    if (! usable || ! (sum > 0.0) || ! std::isfinite (sum))
    {
        // All-zero or broken weights would divide by zero; every band counts the same instead.
        std::fill (bandWeights.begin(), bandWeights.end(), n > 0 ? 1.0 / static_cast<double> (n) : 0.0);
        return;
    }
    // Weights 1 and 3 become 0.25 and 0.75. With a sum of 1 the fused score is a weighted
    // geometric mean and stays in the range of the band scores.
    for (double& w : bandWeights)
        w /= sum;
}

// Multiplies one band's scores into compositeScores, which must already have its size and be
// filled with 1. The band's scores are gone afterwards, so whatever else needs them has to run
// earlier, and a second call for the same band changes nothing.
void ChordClassifier::foldBandScores (size_t band)
{
    if (band >= bandClassifiers.size() || band >= bandWeights.size())
        return;
    auto& rows = bandClassifiers[band]->scores;
    auto& out = compositeScores;
    // finishBandFusion makes the same test on the same weights. The two must agree, otherwise the
    // power would be applied twice or not at all.
    const bool equal = equalWeights (bandWeights);
    const double w = bandWeights[band];
    for (int t = 0; t < out.rows && static_cast<size_t> (t) < rows.size(); ++t)
    {
        const auto& row = rows[static_cast<size_t> (t)];
        double* cells = out.rowPointer (t);
        for (int k = 0; k < out.cols; ++k)
        {
            // A short row reads 0 past its end, as its matrix would.
            const double v = static_cast<size_t> (k) < row.size() ? row[static_cast<size_t> (k)] : 0.0;
            cells[k] *= equal ? v : std::pow (v, w);
        }
    }
    // Let go at once: on a long song every band's frames held together would take more memory
    // than the song's audio.
    std::vector<std::vector<double>>().swap (rows);
}

// Completes the fusion for equal weights. Two bands that score 0.04 and 0.25 leave the product
// 0.01, and the shared power 0.5 makes it 0.1, the same as 0.04^0.5 * 0.25^0.5. With unequal
// weights foldBandScores has already applied the powers.
void ChordClassifier::finishBandFusion()
{
    if (bandWeights.empty() || ! equalWeights (bandWeights))
        return;
    // One power per cell instead of one per band and cell.
    const double w = bandWeights.front();
    for (double& v : compositeScores.data)
        v = std::pow (v, w);
}

// Fuses scores that the band classifiers hold all at once, where scoreBands folds each band as it
// goes. Needs computeBandWeights to have run and compositeScores to be sized and set to 1.
void ChordClassifier::combineBandScores()
{
    const size_t n = std::min (bandClassifiers.size(), bandWeights.size());
    if (n == 0)
        return;
    for (size_t b = 0; b < n; ++b)
        foldBandScores (b);
    finishBandFusion();
}

// Returns false in two cases that the caller tells apart by the error text: filled in for a
// failure, empty when progress asked to stop.
bool ChordClassifier::scoreBands (const ChromagramBands& bands, const std::string& runName,
                                  const std::function<bool (int)>& progress, std::string& error)
{
    computeBandWeights();
    const int n = static_cast<int> (bands.size());
    // The first band decides for all of them whether frames have individual times or a fixed
    // period.
    const bool frameTimeMode = ! bands[0]->frameTimes.empty();
    const double period = static_cast<double> (bands[0]->framePeriod);
    size_t frames = 0, labels = 0;
    for (int i = 0; i < n; ++i)
    {
        auto& band = *bandClassifiers[static_cast<size_t> (i)];
        const auto& features = *bands[static_cast<size_t> (i)];
        if (frameTimeMode)
            band.classifyFrames (features, features.frameTimes, runName);
        else
            band.classify (features, period, runName);

        // Each band goes into the fused scores as soon as it is scored, so that only one band's
        // frames are ever held.
        const auto& rows = band.scores;
        if (rows.empty())
        {
            error = "ERROR: chord classifier could not score a band";
            return false;
        }
        // The first band sets the shape the others must match. The cells start at 1 because every
        // band is multiplied in.
        if (i == 0)
        {
            frames = rows.size();
            labels = rows.front().size();
            compositeScores.resize (static_cast<int> (frames), static_cast<int> (labels));
            compositeScores.fill (1.0);
        }
        else if (rows.size() != frames || rows.front().size() != labels)
        {
            error = "ERROR: chord classifier bands differ in shape";
            return false;
        }
        // Must come before the fold, which empties the band's scores.
        writeBandScoreFile (static_cast<size_t> (i), runName);
        foldBandScores (static_cast<size_t> (i));

        if (progress)
        {
            // Scoring covers 40 to 70 percent. Two bands report 55 and 70 with a fixed period, 50
            // and 60 with frame times.
            const int percent = frameTimeMode ? static_cast<int> ((i + 1) * 30.0 / (n + 1) + 40)
                                              : static_cast<int> ((i + 1) * 30.0 / n + 40);
            if (progress (percent))
                return false;
        }
    }
    finishBandFusion();
    return true;
}

// Guards the decoder, which returns an empty path for tables of the wrong size; classify would
// take that for an abort. Ill-fitting tables are replaced by uniform ones, so false is left for
// models without labels.
bool ChordClassifier::ensureTransitionTables()
{
    const int numLabels = bandClassifiers.front()->getNumLabels();
    auto& hmm = modelData->hmm;
    if (hmm.numStates == numLabels && hmm.transitionLogMatrix.rows == numLabels && hmm.transitionLogMatrix.cols == numLabels
        && static_cast<int> (hmm.initialLogProbabilities.size()) == numLabels)
        return true;

    // A matrix read from a file for another label set: decoding with it would read past its end.
    std::cout << "ERROR: chord transition matrix has " << hmm.transitionLogMatrix.rows << " states, the models "
              << numLabels << "; using uniform transitions" << std::endl;
    modelData->setUniformTransitions (numLabels, classifierSettings.uniFormTransitionDiagonal);
    return numLabels > 0;
}

bool ChordClassifier::classify (const ChromagramBands& bands, const std::string& runName, std::function<bool (int)> progress)
{
    aborted = false;
    errorText.clear();

    if (modelData == nullptr || bandClassifiers.empty())
        return fail ("ERROR: chord classifier has no models");
    if (bands.empty())
        return fail ("ERROR: chord classifier got no feature bands");
    // Too few bands is an error, because a model set without features cannot be scored; too many
    // is not, and the surplus is dropped below.
    if (bands.size() < bandClassifiers.size())
        return fail ("ERROR: chord classifier got " + std::to_string (bands.size()) + " feature bands for "
                     + std::to_string (bandClassifiers.size()) + " model sets");
    for (const auto& band : bands)
        if (band == nullptr)
            return fail ("ERROR: chord classifier got an empty feature band");

    // Extra feature bands have no models to score them: only the first bandClassifiers.size() count.
    ChromagramBands used;
    // The bands are held by unique pointers, so the shortened list needs copies. They are made
    // only when there are surplus bands.
    if (bands.size() > bandClassifiers.size())
    {
        for (size_t i = 0; i < bandClassifiers.size(); ++i)
            used.push_back (std::make_unique<FeatureMatrix> (*bands[i]));
    }
    const ChromagramBands& input = used.empty() ? bands : used;

    // Success with an empty path. Results of an earlier run are cleared, so that
    // getLabeledSegments returns nothing rather than the previous song's chords.
    if (input[0]->rows == 0)
    {
        // Too short for a single frame: nothing to decode, no chords.
        labelPath.clear();
        compositeScores.resize (0, 0);
        for (auto& band : bandClassifiers)
        {
            band->scores.clear();
            band->framePeriod = input[0]->framePeriod;
            band->frameTimes.clear();
        }
        return true;
    }

    std::string scoreError;
    // An empty error text means that the progress callback stopped the scoring.
    if (! scoreBands (input, runName, progress, scoreError))
    {
        if (! scoreError.empty())
            return fail (scoreError);
        aborted = true;
        return false;
    }
    if (progress && progress (70))
    {
        aborted = true;
        return false;
    }

    if (! ensureTransitionTables())
        return fail ("ERROR: chord classifier has no labels");

    try
    {
        // Cleared even when no bass is analysed; otherwise labelWithBass would name inversions
        // from the bass line of an earlier run.
        bassPath.clear();
        if (classifierSettings.analyzeBassRootWithChord && bassClassifier != nullptr)
            applyBassLine (*input[0]);

        // Decoding has to follow applyBassLine, which changes compositeScores in place.
        auto path = decodeViterbi (compositeScores, modelData->hmm.initialLogProbabilities,
                                   modelData->hmm.transitionLogMatrix, progress);
        labelPath = std::move (path);
    }
    catch (const std::exception& e) // allocation failure: nothing leaves the worker thread
    {
        labelPath.clear();
        return fail (std::string ("ERROR: chord classifier failed: ") + e.what());
    }

    if (labelPath.empty())
    {
        aborted = true; // the only way a non-empty matrix decodes to nothing
        return false;
    }
    if (progress && progress (95))
    {
        aborted = true;
        return false;
    }
    // Placed after the last point where a run can be stopped, so an aborted run writes neither the
    // composite scores nor a label file. The answer to the last progress call is ignored because
    // the result is complete.
    writeOutputFiles (runName);
    if (progress)
        progress (97);
    return true;
}

//==============================================================================
bool ChordClassifier::setBassModels (GmmModelSet bassModels)
{
    // Dropped first, so passing null or an empty set switches the bass analysis off.
    bassClassifier.reset();
    if (bassModels == nullptr || bassModels->empty())
        return false;
    bassClassifier = std::make_unique<BassNoteClassifier> (classifierSettings);
    bassClassifier->setModels (std::move (bassModels));
    // A bass model with a single label cannot tell notes apart; applyBassLine skips such a model
    // as well.
    return bassClassifier->getNumLabels() > 1;
}

// Scores and decodes the bass on the lowest band, then multiplies each chord's score by how well
// the chord fits the bass note of the frame. On an early return bassPath is still empty, so the
// chord scores stay as they were and labelWithBass adds nothing.
void ChordClassifier::applyBassLine (const FeatureMatrix& lowestBand)
{
    auto& bass = *bassClassifier;
    if (lowestBand.frameTimes.empty())
        bass.classify (lowestBand, static_cast<double> (lowestBand.framePeriod), "bass");
    else
        bass.classifyFrames (lowestBand, lowestBand.frameTimes, "bass");
    const int frames = compositeScores.rows;
    if (static_cast<int> (bass.scores.size()) != frames || bass.getNumLabels() < 2)
        return;

    // The bass line, smoothed as the chords are: a note holds unless the frames insist.
    ChordRecognitionModelData bassTables;
    // Own tables, because the bass models have a different number of labels than the chord tables
    // are built for.
    bassTables.setUniformTransitions (bass.getNumLabels(), classifierSettings.uniFormTransitionDiagonal);
    const auto path = decodeViterbi (makeScoreMatrix (bass.scores), bassTables.hmm.initialLogProbabilities,
                                     bassTables.hmm.transitionLogMatrix, {});
    if (static_cast<int> (path.size()) != frames)
        return;
    bassPath.resize (path.size());
    // Stored as pitch class + 1, so that 0 can stand for no bass note: root 0 becomes 1.
    for (size_t f = 0; f < path.size(); ++f)
        bassPath[f] = bass.getLabelChord (path[f]).root + 1;

    // Runs of equal notes become segments: a path 1 1 8 8 gives the starts 0, 2 and the notes 1,
    // 8. The frame count added below closes the last segment, which is why starts has one element
    // more than notes.
    std::vector<int> starts, notes;
    for (size_t f = 0; f < bassPath.size(); ++f)
        if (f == 0 || bassPath[f] != bassPath[f - 1])
        {
            starts.push_back (static_cast<int> (f));
            notes.push_back (bassPath[f]);
        }
    starts.push_back (frames);

    const auto& labels = bandClassifiers[0]->labels;
    // The labels must be set before the priors are built, since they define the columns of the
    // table.
    bass.setChordLabels (labels);
    bass.buildChordBassPriors (starts, notes, frames);

    // The weights rate a chord by its root against the bass; a modelled inversion ("C/3") is
    // rated by its own bass instead: as a root when it is the bass note, as the worst fit when not.
    const int cols = compositeScores.cols;
    std::vector<int> modelledBass (static_cast<size_t> (cols), -1);
    for (int c = 0; c < cols && c < static_cast<int> (labels.size()); ++c)
    {
        int root = -1, degree = 0;
        std::string quality;
        ChordQualityTemplate tones {};
        parseChordLabel (labels[static_cast<size_t> (c)], root, quality, degree, tones);
        // Root and interval are added within the octave: root 9 with an interval of 4 semitones
        // gives 13 % 12 = 1. Labels without a bass of their own keep -1.
        if (root >= 0 && degree > 0)
            modelledBass[static_cast<size_t> (c)] = (root + degree) % 12;
    }
    for (int f = 0; f < frames; ++f)
    {
        const int note = bassPath[static_cast<size_t> (f)] - 1;
        if (note < 0)
            continue; // no bass note: every chord weighs the same
        // The best and worst weight any label has in this frame. A modelled inversion borrows one
        // of them, so it is never rated outside the range of the other chords.
        double best = 0.0, worst = std::numeric_limits<double>::max();
        for (int c = 0; c < cols; ++c)
        {
            const double w = bass.getChordBassPrior (f, c);
            best = std::max (best, w);
            worst = std::min (worst, w);
        }
        double* row = compositeScores.data.data() + static_cast<size_t> (f) * static_cast<size_t> (cols);
        for (int c = 0; c < cols; ++c)
        {
            const int own = modelledBass[static_cast<size_t> (c)];
            // The power softens the weights. A major chord weighs 1 / 3.25 = 0.31 over its root
            // and 0.05 / 3.25 = 0.015 at worst, a ratio of 20; raised to 0.3 these are about 0.70
            // and 0.29, a ratio of about 2.5, so the chroma can still overrule the bass.
            row[c] *= std::pow (own < 0 ? bass.getChordBassPrior (f, c) : (own == note ? best : worst), kBassWeightPower);
        }
    }
}

// Adds the bass to the label of a root-position chord when one chord tone other than root and
// fifth is held under it. startFrame and endFrame bound the chord's frames, the end excluded. For
// a C major chord over a long E the result is the label, a slash and the interval name from C to
// E.
std::string ChordClassifier::labelWithBass (const std::string& label, size_t startFrame, size_t endFrame) const
{
    if (bassPath.empty())
        return label;
    int root = -1, degree = 0;
    std::string quality;
    ChordQualityTemplate tones {};
    parseChordLabel (label, root, quality, degree, tones);
    if (root < 0 || degree != 0 || label.find ('/') != std::string::npos)
        return label; // no chord, or the models already chose an inversion

    // The bass note that sounds longest under the chord.
    std::array<size_t, 13> counts {};
    for (size_t f = startFrame; f < endFrame && f < bassPath.size(); ++f)
        ++counts[static_cast<size_t> (std::clamp (bassPath[f], 0, 12))];
    const auto longest = static_cast<int> (std::max_element (counts.begin() + 1, counts.end()) - counts.begin());
    // Of 10 frames one note must hold at least 8; with 7 the label stays plain.
    if (static_cast<double> (counts[static_cast<size_t> (longest)]) < kBassHoldShare * static_cast<double> (endFrame - startFrame))
        return label; // a moving bass line: no note holds the chord
    const int note = longest - 1;
    // tones is indexed by pitch class, not by the interval from the root, so the note is used as
    // it is. With root 0 a bass note 7 gives (7 - 0 + 12) % 12 = 7, the fifth, and the label stays
    // plain.
    if (note == root || ! tones[static_cast<size_t> (note)] || (note - root + 12) % 12 == 7)
        return label; // root position, a passing note, or the fifth that root-fifth bass lines rest on
    return label + "/" + intervalNameBetween (root, note);
}

// The band whose period and frame times date the segments. The pointer belongs to bandClassifiers
// and is no longer valid once setModelData has replaced the models.
const GmmClassifier* ChordClassifier::timingClassifier() const
{
    if (bandClassifiers.empty())
        return nullptr;
    return bandClassifiers.size() >= 2 ? bandClassifiers[1].get() : bandClassifiers[0].get();
}

// Joins frames with the same label index into segments and appends them to out. Without models or
// a decoded path nothing is added, but out is still emptied when clearFirst is set.
void ChordClassifier::getLabeledSegments (std::vector<LabeledSegment>& out, bool clearFirst) const
{
    if (clearFirst)
        out.clear();
    const auto* timing = timingClassifier();
    if (timing == nullptr || labelPath.empty())
        return;
    const auto& labels = bandClassifiers[0]->labels;

    // A period of 0 marks frames with individual times; only as many frames are used as have both
    // a label and a time.
    const double p = timing->framePeriod;
    const auto& times = timing->frameTimes;
    // Times for frames 0 .. count - 1, and the end of the last frame.
    const size_t count = p == 0.0 ? std::min (labelPath.size(), times.size()) : labelPath.size();
    if (count == 0)
        return;
    const auto startOf = [&] (size_t f) { return p != 0.0 ? p * static_cast<double> (f) : times[f]; };

    // With individual times the last frame is taken to be as long as the one before it: times 1.0
    // and 1.5 end at 2.0. A single time has no length, so it yields a segment only when
    // songEndTime lies after it.
    double end = 0.0;
    if (p != 0.0)
        end = p * static_cast<double> (count);
    else if (count >= 2)
        end = times[count - 1] + (times[count - 1] - times[count - 2]);
    else
        end = times[0];
    // The song's end replaces the computed one in either direction, provided it lies after the
    // last frame's start. For 50 frames of 0.1 s, an end of 4.95 shortens the last chord from 5.0.
    if (songEndTime > startOf (count - 1))
        end = songEndTime;

    const auto labelOf = [&] (size_t f)
    {
        // An index without a label reads as no chord instead of reaching past the list.
        const int index = labelPath[f];
        return index >= 0 && static_cast<size_t> (index) < labels.size() ? labels[static_cast<size_t> (index)] : std::string ("N");
    };

    if (out.capacity() < labelPath.size() / 2)
        out.reserve (labelPath.size() / 2);

    // A path 3 3 5 with a period of 0.1 gives 0 to 0.2 and 0.2 to 0.3. Runs are split by label
    // index before the bass is added, so that labelWithBass judges the whole length of a chord.
    size_t start = 0;
    for (size_t f = 1; f < count; ++f)
    {
        if (labelPath[f] == labelPath[start])
            continue;
        out.push_back ({ startOf (start), startOf (f), labelWithBass (labelOf (start), start, f) });
        start = f;
    }
    // The last chord lasts to the end of its last frame (or the song), not to its start.
    if (end > startOf (start))
        out.push_back ({ startOf (start), end, labelWithBass (labelOf (start), start, count) });
}

//==============================================================================
void ChordClassifier::setTransitionDiagonal (double d)
{
    // Does nothing when size and diagonal already match. New tables act on the next classify;
    // labelPath keeps the result of the last decoding.
    if (bandClassifiers.empty() || modelData == nullptr)
        return;
    const int numLabels = bandClassifiers.front()->getNumLabels();
    if (numLabels != modelData->hmm.numStates || d != modelData->hmm.selfTransitionProbability)
        modelData->setUniformTransitions (numLabels, d);
}

// Raises the no-chord score, expected in column 0, in frames where no label stands out. With 25
// columns the threshold is 6 / 25 = 0.24: a frame whose best score is 0.2 gets 0.22 in column 0,
// which then leads. Only compositeScores changes, so this matters only to a decoding that follows.
void ChordClassifier::boostNoChord()
{
    const int cols = compositeScores.cols;
    if (cols == 0)
        return;
    const double threshold = 6.0 / cols;
    for (int r = 0; r < compositeScores.rows; ++r)
    {
        double* row = compositeScores.rowPointer (r);
        const double best = *std::max_element (row, row + cols);
        if (best < threshold)
            row[0] = 1.1 * best;
    }
}

std::string ChordClassifier::getLabelName (int index) const
{
    // An index outside the labels gives an empty string, unlike the segments, where it reads as
    // "N".
    if (bandClassifiers.empty() || index < 0 || index >= bandClassifiers[0]->getNumLabels())
        return {};
    return bandClassifiers[0]->getLabel (index);
}

void ChordClassifier::printRecognizedProgression() const
{
    std::cout << "== Recognized Progression == " << std::endl;
    std::vector<LabeledSegment> segments;
    getLabeledSegments (segments);
    for (const auto& s : segments)
        std::cout << s.startTime << " " << s.endTime << " " << labFileLabel (s.label) << std::endl;
}

//==============================================================================
void ChordClassifier::writeBandScoreFile (size_t band, const std::string& runName) const
{
    if (! classifierSettings.writeResultFiles || band >= bandClassifiers.size())
        return;
    // The band number is part of the name: run "song", band 0 goes to "song_0.scoremat".
    WriteBlockMatrix (classifierSettings.resultsOutputDirectory + "/" + runName + "_" + std::to_string (band) + ".scoremat",
                      makeScoreMatrix (bandClassifiers[band]->scores));
}

void ChordClassifier::writeOutputFiles (const std::string& runName) const
{
    // These scores already contain the bass weights, because applyBassLine works in place.
    if (classifierSettings.writeResultFiles)
        WriteBlockMatrix (classifierSettings.resultsOutputDirectory + "/" + runName + "_Composite.scoremat", compositeScores);
    if (classifierSettings.writeLabFiles)
        writeLabFile (runName);
}

void ChordClassifier::writeLabFile (const std::string& runName) const
{
    namespace fs = std::filesystem;
    const auto path = fs::path (classifierSettings.labFileDirectory) / (runName + ".lab");
    std::error_code ec;
    // The error code is not examined: if the directory could not be made, the write below fails
    // and is reported there.
    if (path.has_parent_path())
        fs::create_directories (path.parent_path(), ec);

    // Through a temporary file: a failed write leaves no half-written label file.
    const bool written = writeFileAtomically (path, std::ios::out, [this] (std::ostream& out)
    {
        std::vector<LabeledSegment> segments;
        getLabeledSegments (segments);
        for (const auto& s : segments)
            out << s.startTime << " " << s.endTime << " " << labFileLabel (s.label) << "\n";
        return true;
    });
    if (! written)
        std::cout << "ERROR: could not write " << path.string() << std::endl;
}

//==============================================================================
std::vector<int> decodeViterbi (const Block2d<double>& scores, const std::vector<double>& initialLogProbabilities,
                                const Block2d<double>& transitionLogMatrix, const std::function<bool (int)>& progress)
{
    // Finds the most likely label sequence by adding logarithms, so that long songs do not
    // underflow as products would. Scores have one row per frame, and the tables must match their
    // column count. An empty path means either that a size does not fit or that progress asked to
    // stop.
    const int numFrames = scores.rows;
    const int n = scores.cols;
    if (numFrames <= 0 || n <= 0 || static_cast<int> (initialLogProbabilities.size()) != n
        || transitionLogMatrix.rows != n || transitionLogMatrix.cols != n
        || scores.data.size() < static_cast<size_t> (numFrames) * static_cast<size_t> (n))
        return {};

    const auto N = static_cast<size_t> (n);
    const auto logScore = [&] (int t, size_t j) { return std::log (cleanScore (scores.rowPointer (t)[j]) + kProbabilityFloor); };

    // Columns of the transition matrix as rows, so that the inner loop over previous states
    // reads memory in order. A NaN entry would never win a comparison; it counts as impossible.
    std::vector<double> into (N * N);
    // The entry from state i to state j moves to row j, column i, so one row holds all the ways
    // into j.
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j)
        {
            const double a = transitionLogMatrix.data[i * N + j];
            into[j * N + i] = std::isnan (a) ? -std::numeric_limits<double>::infinity() : a;
        }

    std::vector<double> previous (N), current (N);
    // Row t - 1 holds, for each state at frame t, the best state at frame t - 1. The first frame
    // has no predecessor and therefore no row.
    std::vector<int> backPointers (static_cast<size_t> (numFrames - 1) * N);
    for (size_t j = 0; j < N; ++j)
    {
        const double pi = std::isnan (initialLogProbabilities[j]) ? -std::numeric_limits<double>::infinity()
                                                                  : initialLogProbabilities[j];
        previous[j] = pi + logScore (0, j);
    }

    for (int t = 1; t < numFrames; ++t)
    {
        int* psi = backPointers.data() + static_cast<size_t> (t - 1) * N;
        for (size_t j = 0; j < N; ++j)
        {
            const double* a = into.data() + j * N;
            double best = a[0] + previous[0];
            int bestIndex = 0;
            for (size_t i = 1; i < N; ++i)
            {
                const double v = a[i] + previous[i];
                if (v > best) // a tie keeps the lower state
                {
                    best = v;
                    bestIndex = static_cast<int> (i);
                }
            }
            // The transition is weighed against the score: with equal histories, staying at 0.9
            // with a score of 0.3 gives 0.27, while switching at 0.1 to a score of 0.6 gives 0.06.
            // So the old label holds until the evidence for a new one is strong or lasts several
            // frames.
            current[j] = best + logScore (t, j);
            psi[j] = bestIndex;
        }
        // After the swap, previous holds the frame just finished, and after the loop the last one.
        // current is overwritten in full by the next round, so it needs no clearing.
        std::swap (previous, current);

        // Decoding covers 70 to 95 percent: frame 200 of 1000 reports 75.
        if (t % kDecoderProgressStride == 0 && progress
            && progress (static_cast<int> (t * 25.0 / numFrames + 70)))
            return {};
    }

    std::vector<int> path (static_cast<size_t> (numFrames));
    // The path ends in the best final state, the lowest index on a tie, and is then followed
    // backwards: the label at t is the predecessor stored for the label chosen at t + 1. Hence the
    // loop has to run from the end.
    int last = 0;
    for (size_t j = 1; j < N; ++j)
        if (previous[j] > previous[static_cast<size_t> (last)])
            last = static_cast<int> (j);
    path.back() = last;
    for (int t = numFrames - 2; t >= 0; --t)
        path[static_cast<size_t> (t)] = backPointers[static_cast<size_t> (t) * N + static_cast<size_t> (path[static_cast<size_t> (t + 1)])];
    return path;
}

// Returns the first index of each run and, as a closing mark, the last index: 5 5 7 7 gives 0, 2,
// 3. When the last run is a single element its index appears twice, so 5 7 gives 0, 1, 1.
std::vector<int> findRunStarts (const std::vector<int>& labels)
{
    std::vector<int> starts;
    if (labels.empty())
        return starts;
    starts.push_back (0);
    for (size_t i = 1; i < labels.size(); ++i)
        if (labels[i] != labels[i - 1])
            starts.push_back (static_cast<int> (i));
    starts.push_back (static_cast<int> (labels.size() - 1));
    return starts;
}

std::vector<double> frameIndicesToTimes (const std::vector<int>& indices, double period)
{
    std::vector<double> times;
    times.reserve (indices.size());
    for (int i : indices)
        times.push_back (i * period);
    return times;
}

// The first row sets the number of columns and longer rows are cut to it. No rows give an empty
// matrix, which decodeViterbi answers with an empty path.
Block2d<double> makeScoreMatrix (const std::vector<std::vector<double>>& rows)
{
    Block2d<double> m;
    if (rows.empty())
        return m;
    m.resize (static_cast<int> (rows.size()), static_cast<int> (rows.front().size()));
    for (size_t r = 0; r < rows.size(); ++r)
        std::copy_n (rows[r].begin(), std::min (rows[r].size(), static_cast<size_t> (m.cols)), m.rowPointer (static_cast<int> (r)));
    return m;
}
