/*
 * Turns a song's mono samples into timed chords with root and bass pitch classes. One call settles
 * the tuning, loads a model bundle, takes the chroma settings from it, builds a recognizer and
 * then follows one of two paths: the recognizer's extract-then-classify run, or template matching
 * with a Viterbi decoding of its own on the same chroma. Both paths leave labelled segments in the
 * outcome, and each segment then becomes one chord. Failures travel as a status with an error
 * text, and exceptions inside the main steps are turned into the failed status. The helpers at the
 * end of the code estimate tuning, cut path names and respell labels.
 */
#include "ChordRecognizer.h"

#include "music/ChordLabels.h"
#include "music/ChordSymbolFormat.h"
#include "ChordTemplateClassifier.h"
#include "GmmClassifier.h"
#include "TemplateChordModels.h"
#include "analysis/beats/TuningEstimation.h"

#include <cmath>
#include <exception>
#include <limits>
#include <tuple>

namespace
{
/** Deviations this small are not worth shifting the spectrogram for. */
constexpr double kNegligibleDeviation = 0.05;
// A self-transition of 0.96 means a label lasts 1 / (1 - 0.96) = 25 frames on average, which irons
// out flicker between short frames.
constexpr double kFrameLevelDiagonal = 0.96;
constexpr double kBeatSyncDiagonal = 0.045;

/** How sharply the template method's cosine similarities separate the chords: a frame's
    observation is exp (kTemplateSharpness x similarity). */
constexpr double kTemplateSharpness = 20.0;
/** The similarity "no chord" stands for in a sounding frame. */
constexpr double kTemplateNoChordSimilarity = 0.55;

/** The chords of the template method: the sub-bands' chroma, weighted as the models' band
    scores are, summed and compared with the major and minor templates; silent frames (the
    models' silence rule) are "N"; the sharpened similarities are decoded with uniform
    transitions (self-transition `diagonal`). */
std::vector<ChordClassifier::LabeledSegment> templateChordSegments (const ChromagramBands& bands,
                                                                    const ChordFeatureSettings& features,
                                                                    const ChordClassifierSettings& classifierSettings,
                                                                    double songEndSeconds)
{
    std::vector<ChordClassifier::LabeledSegment> segments;
    if (bands.empty() || bands[0] == nullptr || bands[0]->rows == 0)
        return segments;
    const int frames = bands[0]->rows;
    // One 12-column matrix collects all usable sub-bands. It takes its timing from the first band,
    // so the segment times below follow that band's frames.
    FeatureMatrix summed;
    summed.resize (frames, 12);
    summed.framePeriod = bands[0]->framePeriod;
    summed.frameTimes = bands[0]->frameTimes;
    std::vector<bool> silent (static_cast<size_t> (frames), true);
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& band = *bands[b];
        // A band with another frame count or fewer than 12 columns adds neither chroma nor sound,
        // since its rows could not be matched to the summed ones. Frames that no band marks as
        // sounding stay silent.
        if (band.rows != frames || band.cols < 12)
            continue;
        // The settings hold ten weights, so a band past the tenth counts as 1.0. With a weight of
        // 0.8, a chroma value of 0.5 adds 0.4.
        const double weight = b < 10 ? features.bandScoreWeights[b] : 1.0;
        for (int t = 0; t < frames; ++t)
        {
            double sum = 0.0;
            for (int c = 0; c < 12; ++c)
            {
                const float v = band.data[static_cast<size_t> (t) * static_cast<size_t> (band.cols) + static_cast<size_t> (c)];
                // This sum is left unweighted so that the silence test sees the band as it is; a
                // band weighted 0.0 can still mark a frame as sounding.
                sum += v;
                summed.data[static_cast<size_t> (t) * 12 + static_cast<size_t> (c)] += static_cast<float> (weight * v);
            }
            // The models' silence rule: a frame sounds when a band sounds (GmmClassifier).
            if (GmmClassifier::isSoundingRow (band, t, sum))
                silent[static_cast<size_t> (t)] = false;
        }
    }

    // The template classifier is wanted for its raw similarities alone. Its HMM is switched off
    // because the decoding happens below, where the "N" column has been added.
    auto settings = classifierSettings;
    settings.useHmm = false;
    settings.writeResultFiles = false;
    ChordTemplateClassifier templates (settings, features);
    if (! templates.classify (summed, "RefName"))
        return segments;
    const auto& similarity = templates.getScores();
    const int chordLabels = templates.getNumLabels();

    // Column 0 is "N", then the template labels.
    Block2d<double> observations (frames, chordLabels + 1);
    for (int t = 0; t < frames; ++t)
    {
        double* row = observations.rowPointer (t);
        // With 1.0 for "N" and 0 for every chord, a silent frame speaks for "N" alone, whatever
        // its neighbours hold.
        if (silent[static_cast<size_t> (t)])
        {
            row[0] = 1.0;
            continue; // every chord keeps 0
        }
        // A chord beats "N" in a sounding frame when its similarity exceeds 0.55. At 0.65 its
        // observation is exp (13) against exp (11), about 7.4 times as large; at 0.5 it is exp
        // (10), about 0.37 times. The decoder may still overrule a single frame.
        row[0] = std::exp (kTemplateSharpness * kTemplateNoChordSimilarity);
        for (int l = 0; l < chordLabels; ++l)
            row[l + 1] = std::exp (kTemplateSharpness * similarity[static_cast<size_t> (t)][static_cast<size_t> (l)]);
    }
    ChordRecognitionModelData tables;
    // The state count includes "N", so state 0 is "N" and state i is template i - 1, as in the
    // observation columns. labelOf undoes the same shift.
    tables.setUniformTransitions (chordLabels + 1, settings.uniFormTransitionDiagonal);
    const auto path = decodeViterbi (observations, tables.hmm.initialLogProbabilities, tables.hmm.transitionLogMatrix, {});
    // The loop below reads one path entry for each frame, so a path of another length must not get
    // past here.
    if (static_cast<int> (path.size()) != frames)
        return segments;

    const double period = summed.framePeriod;
    // Frames with a fixed period start at period x t; without one (period 0) the stored frame
    // times give the start.
    const auto startOf = [&] (int t)
    { return period > 0.0f ? period * t : summed.frameTimes[static_cast<size_t> (std::min (t, frames - 1))]; };
    const auto labelOf = [&] (int index) { return index == 0 ? std::string ("N") : templates.getLabel (index - 1); };
    double end = period > 0.0f ? period * frames : summed.frameTimes.back();
    // The song's end replaces the computed end if it lies after the last frame's start. With 50
    // frames of 0.1 s the computed end is 5.0; a song of 4.95 s cuts the last segment there, and a
    // longer one stretches it. Without a period the fallback end is the last frame's own start, so
    // the song's end is what gives that frame a length.
    if (songEndSeconds > startOf (frames - 1))
        end = songEndSeconds;
    int start = 0;
    // The loop runs one step past the last frame to close the final run. For the path 0 0 5 5 5, t
    // = 2 emits "N" for frames 0 and 1, and t = 5 emits template 4 from frame 2 to the end.
    for (int t = 1; t <= frames; ++t)
    {
        if (t < frames && path[static_cast<size_t> (t)] == path[static_cast<size_t> (start)])
            continue;
        const double until = t < frames ? startOf (t) : end;
        // Runs without length, as equal frame times can give, are dropped; start moves on all the
        // same.
        if (until > startOf (start))
            segments.push_back ({ startOf (start), until, labelOf (path[static_cast<size_t> (start)]) });
        start = t;
    }
    return segments;
}
} // namespace

ChordMethod chordMethodFromNumber (int number) noexcept
{
    switch (number)
    {
        case 1: return ChordMethod::modelsWithBassLine;
        case 2: return ChordMethod::templates;
        default: return ChordMethod::models;
    }
}

ChordRecognizer::ChordRecognizer (const ChordFeatureSettings& settings, double referenceFrequency, float tuningDeviation)
    : extractor (settings, referenceFrequency, tuningDeviation)
{
}

// Runs extraction, checks that a classifier with model sets is there, then classifies. The check
// comes after the extraction, so missing models are reported once the chroma has been computed.
int ChordRecognizer::recognize (const std::vector<double>& samples, int sampleRate, const std::string& featureName,
                                std::shared_ptr<std::vector<double>> beatTimes, float referenceFrequency,
                                float tuningDeviation, std::function<bool (int)> progress)
{
    errorText.clear();

    // The extractor answers false both for a stop and for input it cannot analyse; only the
    // callback knows which.
    bool stopAsked = false;
    auto watchedProgress = [&stopAsked, &progress] (int percent)
    {
        // The flag stays set once the callback has asked to stop, so later calls keep answering
        // true even if the callback changes its mind.
        if (progress && progress (percent))
            stopAsked = true;
        return stopAsked;
    };

    try
    {
        if (! extractor.extract (samples, sampleRate, featureName, std::move (beatTimes), referenceFrequency,
                                 tuningDeviation, watchedProgress))
        {
            if (stopAsked)
                return aborted;
            errorText = "ERROR: chroma features could not be computed.";
            return failed;
        }

        if (classifier == nullptr)
        {
            errorText = "ERROR: no chord classifier.";
            return failed;
        }
        // Models are loaded here if the owner supplied none; data set beforehand, as
        // recognizeChords does, is kept.
        if (classifier->modelData == nullptr && ! classifier->loadModels())
        {
            errorText = "ERROR: Model file was not found.";
            return modelsMissing;
        }
        // Model data without a single model set would leave nothing to score the chroma with, so
        // it counts as missing models.
        if (classifier->bandClassifiers.empty())
        {
            errorText = "ERROR: Model file was not found.";
            return modelsMissing;
        }

        const auto& bands = extractor.settings.beatsync ? extractor.beatBands : extractor.frameBands;
        // The song's end must be known before classify runs. The test also keeps the division away
        // from a sample rate of zero.
        if (sampleRate > 0)
            classifier->setSongEndTime (static_cast<double> (samples.size()) / sampleRate);
        if (! classifier->classify (bands, featureName, watchedProgress))
        {
            // Like the extractor, classify answers false for a stop and for an error alike. A stop
            // is checked first, so that it leaves no error text.
            if (classifier->wasAborted() || stopAsked)
                return aborted;
            errorText = classifier->getErrorText();
            return failed;
        }
        return recognized;
    }
    catch (const std::exception& e) // allocation failure: nothing leaves the worker thread
    {
        errorText = std::string ("ERROR: chord recognition failed: ") + e.what();
        return failed;
    }
}

std::pair<double, double> estimateTuningReference (const std::vector<double>& samples, int sampleRate)
{
    TuningEstimateParams params;
    params.fftLength = 4096;
    params.minFreqLow = 100.0;
    params.minFreqHigh = 200.0;
    params.maxFreqLow = 800.0;
    params.maxFreqHigh = 1600.0;
    // The estimator takes an int count, so longer input is cut to the largest int instead of
    // wrapping to a wrong length.
    const int count = samples.size() > static_cast<size_t> (std::numeric_limits<int>::max())
                          ? std::numeric_limits<int>::max()
                          : static_cast<int> (samples.size());
    double d = count > 0 && sampleRate > 0 ? estimateTuning (samples.data(), count, sampleRate, params) : 0.0;
    // Empty input, a sample rate of zero or less and a result that is not finite all end as
    // deviation 0, which gives exactly 440 Hz.
    if (! std::isfinite (d))
        d = 0.0;
    // Twelve semitones double the frequency: a deviation of 1 gives about 466.16 Hz, and -12 gives
    // 220 Hz.
    return { 440.0 * std::pow (2.0, d / 12.0), d };
}

std::string baseNameOfPath (const std::string& path, bool withoutExtension)
{
    auto cut = path.rfind ('/');
    // Backslashes count only in a path without "/", so "a/b\c.wav" gives "b\c.wav".
    if (cut == std::string::npos)
        cut = path.rfind ('\\');
    std::string name = cut == std::string::npos ? path : path.substr (cut + 1);
    // Only the last extension goes: "song.tar.gz" becomes "song.tar", and a name such as ".lab"
    // becomes empty.
    if (withoutExtension)
        if (const auto dot = name.rfind ('.'); dot != std::string::npos)
            name.erase (dot);
    return name;
}

//==============================================================================
std::pair<int, int> chordRootAndBass (const std::string& label)
{
    int root = -1, bass = -1;
    std::string quality;
    ChordQualityTemplate tones {};
    parseChordLabel (label, root, quality, bass, tones);
    // A root outside 0 .. 11 covers "N" and unreadable labels, for which both values become -1.
    if (root < 0 || root > 11)
        return { -1, -1 };
    // The parsed bass counts semitones above the root, not from C. Root 7 with bass 4 gives (7 +
    // 4) % 12 = 11; root 9 with bass 7 wraps to 4. A negative bass means the label names none.
    return { root, bass >= 0 ? (root + bass) % 12 : root };
}

ChordRecognitionOutcome recognizeChords (const std::vector<double>& samples, int sampleRate,
                                         std::shared_ptr<std::vector<double>> beatTimes,
                                         const ChordRecognitionRequest& request)
{
    ChordRecognitionOutcome outcome;
    try
    {
        // A reference that is zero, negative, NaN or infinite leads to estimation, and the
        // request's deviation is then ignored. With a usable reference, a deviation that is not
        // finite becomes 0.
        if (request.referenceFrequency > 0.0 && std::isfinite (request.referenceFrequency))
        {
            outcome.referenceFrequency = request.referenceFrequency;
            outcome.tuningDeviation = std::isfinite (request.tuningDeviation) ? request.tuningDeviation : 0.0;
        }
        else
        {
            std::tie (outcome.referenceFrequency, outcome.tuningDeviation) = estimateTuningReference (samples, sampleRate);
        }

        // The bundle is read for every method, templates included, because the chroma settings
        // come from it.
        auto data = std::make_shared<ChordRecognitionModelData>();
        std::string reason;
        if (! loadChordModels (*data, request.modelPath, &reason))
        {
            outcome.status = ChordRecognizer::modelsMissing;
            outcome.errorText = "ERROR: chord models could not be read: " + reason;
            return outcome;
        }

        // The models' own settings are used so that the chroma matches what the models expect.
        // They are copied, so the changes below leave the shared model data alone.
        auto features = data->featureSettings;
        features.verbose = false;
        features.showPlots = false;
        features.writeFeatures = false;
        // This flag is not stored in the bundle's byte image, so it has to be set here.
        features.suppressSteadyLines = true;

        // The extractor gets the rounded deviation, while the outcome keeps the measured one: 0.03
        // is reported as 0.03 but extracted as 0.
        const double deviation = std::abs (outcome.tuningDeviation) <= kNegligibleDeviation ? 0.0 : outcome.tuningDeviation;
        auto recognizer = std::make_shared<ChordRecognizer> (features, outcome.referenceFrequency, static_cast<float> (deviation));

        ChordClassifierSettings classifierSettings;
        classifierSettings.normalizeScores = NormalizationType::L1;
        classifierSettings.useHmm = true;
        classifierSettings.verbose = false;
        classifierSettings.writeLabFiles = false;
        classifierSettings.writeResultFiles = false;
        classifierSettings.analyzeBassRootWithChord = request.method == ChordMethod::modelsWithBassLine;
        classifierSettings.uniFormTransitionDiagonal = features.beatsync ? kBeatSyncDiagonal : kFrameLevelDiagonal;
        // Both bounds are exclusive, so the default 0.0 keeps the value chosen above, and NaN
        // fails the comparisons too.
        if (request.selfTransition > 0.0 && request.selfTransition < 1.0)
            classifierSettings.uniFormTransitionDiagonal = request.selfTransition;

        // The classifier is built on this recognizer's extractor, so the recognizer must exist
        // first.
        recognizer->classifier = std::make_unique<ChordClassifier> (classifierSettings, recognizer->extractor);
        if (! recognizer->classifier->setModelData (data))
        {
            outcome.status = ChordRecognizer::modelsMissing;
            outcome.errorText = "ERROR: chord models hold no model set.";
            return outcome;
        }
        // The bass-note models are needed for the bass-line method alone; the other methods never
        // load them, so they cannot fail here.
        if (classifierSettings.analyzeBassRootWithChord && ! recognizer->classifier->setBassModels (builtInBassNoteModels()))
        {
            outcome.status = ChordRecognizer::modelsMissing;
            outcome.errorText = "ERROR: the built-in bass-note models could not be read.";
            return outcome;
        }

        if (request.method == ChordMethod::templates)
        {
            // The same chroma; the templates stand in for the models' scores and decoding.
            outcome.recognizer = recognizer;
            // Records a stop request, because the extractor's false does not tell a stop from
            // input it cannot analyse.
            bool stopped = false;
            const auto progress = [&stopped, &request] (int percent)
            {
                if (request.progress && request.progress (percent))
                    stopped = true;
                return stopped;
            };
            if (! recognizer->extractor.extract (samples, sampleRate, "RefName", std::move (beatTimes),
                                                 static_cast<float> (outcome.referenceFrequency),
                                                 static_cast<float> (deviation), progress))
            {
                outcome.status = stopped ? ChordRecognizer::aborted : ChordRecognizer::failed;
                if (! stopped)
                    outcome.errorText = "ERROR: chroma features could not be computed.";
                return outcome;
            }
            const auto& bands = features.beatsync ? recognizer->extractor.beatBands : recognizer->extractor.frameBands;
            outcome.segments = templateChordSegments (bands, recognizer->extractor.settings, classifierSettings,
                                                      sampleRate > 0 ? static_cast<double> (samples.size()) / sampleRate : 0.0);
            outcome.status = ChordRecognizer::recognized;
        }
        else
        {
            outcome.recognizer = recognizer;
            outcome.status = recognizer->recognize (samples, sampleRate, "RefName", std::move (beatTimes),
                                                    static_cast<float> (outcome.referenceFrequency),
                                                    static_cast<float> (deviation), request.progress);
            // The text is copied before the status is tested, so that a failed run hands its
            // reason to the caller.
            outcome.errorText = recognizer->errorText;
            if (outcome.status != ChordRecognizer::recognized)
                return outcome;
            recognizer->classifier->getLabeledSegments (outcome.segments);
        }
        outcome.chords.reserve (outcome.segments.size());
        for (const auto& s : outcome.segments)
        {
            // chords runs parallel to segments: entry i of one describes entry i of the other.
            const auto [root, bass] = chordRootAndBass (s.label);
            outcome.chords.push_back ({ s.startTime, s.endTime, s.label, root, bass });
        }
        // The work is done, so a stop request in answer to 100 is ignored. Runs that returned
        // early never report 100.
        if (request.progress)
            request.progress (100);
    }
    catch (const std::exception& e)
    {
        outcome.status = ChordRecognizer::failed;
        outcome.errorText = std::string ("ERROR: chord recognition failed: ") + e.what();
        // An exception may strike while the lists are being filled, so both are emptied to keep a
        // failed outcome free of partial chords. Tuning and recognizer keep what they had been
        // given.
        outcome.segments.clear();
        outcome.chords.clear();
    }
    return outcome;
}

ChordRecognitionOutcome recognizeChords (const float* samples, size_t numSamples, int sampleRate,
                                         std::shared_ptr<std::vector<double>> beatTimes,
                                         const ChordRecognitionRequest& request)
{
    std::vector<double> widened;
    // A null pointer leaves the vector empty whatever numSamples says.
    if (samples != nullptr)
        widened.assign (samples, samples + numSamples);
    return recognizeChords (widened, sampleRate, std::move (beatTimes), request);
}

std::string standardChordLabel (const std::string& label)
{
    std::string root, quality, variant, bass;
    std::vector<std::string> extensions;
    splitChordLabel (label, root, quality, variant, bass, &extensions);
    // Without a root there is nothing to spell out, so quality, bass and extensions are dropped.
    if (root == "N" || root.empty())
        return "N";

    // Altered tensions written into the quality move to the extension list, behind those the label
    // already listed: "C:b9" ends as "C:7(b9)".
    std::vector<std::string> altered;
    splitChordAlteration (quality, altered);
    extensions.insert (extensions.end(), altered.begin(), altered.end());

    // splitChordLabel gives the quality lower-cased, the minor-major seventh as "mm7".
    if (quality.empty())
        quality = "maj";
    else if (quality == "mm7")
        quality = "minmaj7";
    else if (quality == "6")
        quality = "maj6";
    else if (quality[0] == 'm' && quality.rfind ("maj", 0) != 0 && quality.rfind ("min", 0) != 0)
        quality = "min" + quality.substr (1);
    return joinChordLabel (root, quality, variant, bass, &extensions);
}
