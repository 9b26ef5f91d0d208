// Analyses one song the way the program does when it opens it and prints the result as one JSON
// object on stdout; the benchmarks and the evaluation tools call it. See kHelp.

#include "AnalysisRunner.h"

#include "analysis/beats/DownbeatMeter.h"
#include "analysis/beats/OrVxKeyFromChords.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "analysis/beats/TuningEstimation.h"
#include "analysis/chords/ChordRecognizer.h"
#include "analysis/jobs/BarDetectorJob.h"
#include "analysis/jobs/SectionDetectJob.h"
#include "analysis/jobs/SectionLsdJob.h"
#include "app/Identifiers.h"
#include "model/SectionLevelCodec.h"
#include "model/SectionsDataModel.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace AnalysisRunner;

const char* const kHelp =
    "usage: lyrovant-analyze FILE [--features OUT.npy] [--section-method hierarchy|novelty]\n"
    "                        [--chords-only] [--chord-models BUNDLE] [--chroma OUT.npy]\n"
    "                        [--chord-method models|bass|templates] [--chord-decoder P]\n"
    "\n"
    "Analyses FILE as the program does when it opens a song and prints one JSON object:\n"
    "  tuning_cents  deviation from A4 = 440 Hz in cents (positive = sharp); null when the\n"
    "                recording gives no estimate\n"
    "  bpm           60 / median beat interval; null with fewer than two beats\n"
    "  meter         beats per bar; null with fewer than two beats\n"
    "  key           the key estimated from the chords, \"<tonic> major\" or \"<tonic> minor\"\n"
    "                (\"Eb major\", \"F# minor\"); \"\" when no chord has a root\n"
    "  beats         beat times in seconds\n"
    "  downbeats     times in seconds of the beats that start a bar\n"
    "  chords        [[start, end, label], ...] in seconds, labels in the common chord-label\n"
    "                syntax (\"C:maj\", \"A:min7\", \"E:maj/3\", \"N\" for no chord)\n"
    "  sections      [[start, end, label], ...] in seconds: the section level the program\n"
    "                shows by default after its analysis (before it moves the starts onto bar\n"
    "                lines); [] with fewer than two beats\n"
    "  section_levels  every level of the section hierarchy, coarse to fine, each as sections\n"
    "                are; labels are letters, equal letters name alike sections of a level\n"
    "Beats come from the program's beat network, or from the older beat estimator when the\n"
    "network or its runtime is unavailable. The bars are laid as the program lays them right\n"
    "after beat detection: 4 beats each, from the first beat (accents are not weighed). Chords\n"
    "come from the built-in chord models, the key from the chords.\n"
    "\n"
    "  --features OUT.npy  also write the beat network's input features, float32 [frames, 81]\n"
    "  --section-method novelty  sections by the novelty segmentation that \"Re-Analyze\n"
    "                      Sections\" can use instead: named sections, one level\n"
    "  --chords-only       skip beats and sections (the chord models need neither):\n"
    "                      tuning_cents, key and chords only\n"
    "  --chord-models BUNDLE  recognise with a chord-model bundle file instead of the\n"
    "                      built-in models\n"
    "  --chord-method M    how the chords are named (the analysis's chord-method choice):\n"
    "                      models (default), bass (the models led by the bass-note\n"
    "                      models: chords over another of their tones get their bass,\n"
    "                      \"C:maj/3\"), templates (major and minor templates, no models)\n"
    "  --chord-decoder P   decode the chords with self-transition probability P a frame\n"
    "                      (0 < P < 1) instead of the recognizer's own: to compare settings\n"
    "  --chroma OUT.npy    also write the frames the chord classifier scored, float32\n"
    "                      [frames, 1 + 12 x sub-bands]: the frame's start time in seconds\n"
    "                      (its chord segment starts there), then each sub-band's 12-value\n"
    "                      chroma (C first), lowest sub-band first; the lowest one is what the\n"
    "                      bass-note models score\n"
    "  -h, --help          show this text\n"
    "\n"
    "Errors are one line on stderr and exit status 1 (2 for a usage error).\n";

/** A malformed command line: one line, then exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    std::string input;
    std::optional<std::string> featuresOutput;
    std::optional<std::string> chromaOutput;
    std::string chordModels;
    bool chordsOnly = false;
    ChordMethod chordMethod = ChordMethod::models;
    double chordSelfTransition = 0.0;
    bool noveltySections = false;
    bool help = false;
};

Options parseArguments (const std::vector<std::string>& args)
{
    Options options;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "-h" || a == "--help")
            options.help = true;
        else if (a == "--features")
        {
            if (i + 1 >= args.size())
                throw UsageError ("--features needs an output file");
            options.featuresOutput = args[++i];
        }
        else if (a == "--chroma")
        {
            if (i + 1 >= args.size())
                throw UsageError ("--chroma needs an output file");
            options.chromaOutput = args[++i];
        }
        else if (a == "--chord-models")
        {
            if (i + 1 >= args.size())
                throw UsageError ("--chord-models needs a bundle file");
            options.chordModels = args[++i];
        }
        else if (a == "--chords-only")
            options.chordsOnly = true;
        else if (a == "--chord-method")
        {
            const std::string method = i + 1 < args.size() ? args[++i] : std::string();
            if (method == "models")
                options.chordMethod = ChordMethod::models;
            else if (method == "bass")
                options.chordMethod = ChordMethod::modelsWithBassLine;
            else if (method == "templates")
                options.chordMethod = ChordMethod::templates;
            else
                throw UsageError ("--chord-method needs models, bass or templates");
        }
        else if (a == "--chord-decoder")
        {
            const std::string value = i + 1 < args.size() ? args[++i] : std::string();
            char* end = nullptr;
            const double p = std::strtod (value.c_str(), &end);
            if (value.empty() || end == nullptr || *end != '\0' || ! (p > 0.0 && p < 1.0))
                throw UsageError ("--chord-decoder needs a self-transition probability between 0 and 1");
            options.chordSelfTransition = p;
        }
        else if (a == "--section-method")
        {
            if (i + 1 >= args.size() || (args[i + 1] != "hierarchy" && args[i + 1] != "novelty"))
                throw UsageError ("--section-method needs hierarchy or novelty");
            options.noveltySections = args[++i] == "novelty";
        }
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError ("unknown option: " + a);
        else if (options.input.empty())
            options.input = a;
        else
            throw UsageError ("more than one input file given");
    }
    if (! options.help && options.input.empty())
        throw UsageError ("no input file given");
    return options;
}

/** Beats as the bar detection job delivers them to the program, network or older estimator. */
std::vector<double> detectBeats (std::shared_ptr<std::vector<double>> input)
{
    std::optional<BarDetectorTask::CallbackStatus> status;
    std::shared_ptr<std::vector<double>> beats;
    // No job pool is registered here, so the job runs now; its result arrives through the loop.
    BarDetectorJob::launch (std::move (input), nullptr, {}, 0, false, {},
                            [&] (juce::ValueTree, std::shared_ptr<std::vector<double>> result, float,
                                 BarDetectorTask::CallbackStatus s)
                            {
                                beats = std::move (result);
                                status = s;
                            });
    while (! status.has_value())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;

    if (status != BarDetectorTask::CallbackStatus::Completed)
        throw CliError ("beat detection failed: neither the beat network nor the older estimator could run");
    return beats != nullptr ? *beats : std::vector<double> {};
}

/** The section hierarchy as the section job delivers it to the program (the analysis sequence's
    settings: 4 beats a bar, 2 to 13 section kinds). */
juce::ValueTree detectSections (std::shared_ptr<std::vector<double>> signal, const std::vector<double>& beats, float bpm)
{
    std::optional<SectionLsdDetectTask::CallbackStatus> status;
    juce::ValueTree hierarchy;
    const LsdSettings defaults;
    SectionLsdJob::launch (std::move (signal), kAnalysisRate, std::make_shared<std::vector<double>> (beats), bpm, 4,
                           { 0.0f, -1.0f }, 2, 13, 440.0, 0.0f, &defaults, false, {}, {}, false,
                           [&] (juce::ValueTree& result, SectionLsdDetectTask::CallbackStatus s)
                           {
                               hierarchy = result.createCopy();
                               status = s;
                           });
    while (! status.has_value())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;

    if (status != SectionLsdDetectTask::CallbackStatus::Completed)
        throw CliError ("section analysis failed");
    return hierarchy;
}

/** The novelty segmentation's sections as one "Hierarchy" level (starts and names), as
    "Re-Analyze Sections" gets them with its novelty method. */
juce::ValueTree detectNoveltySections (std::shared_ptr<std::vector<double>> signal, const std::vector<double>& beats,
                                       double songSeconds)
{
    std::optional<SectionDetectTask::CallbackStatus> status;
    juce::ValueTree timings;
    SectionDetectJob::launch (std::move (signal), std::make_shared<std::vector<double>> (beats), songSeconds, {}, 2,
                              440.0, 0.0f, false, {},
                              [&] (juce::ValueTree& result, SectionDetectTask::CallbackStatus s)
                              {
                                  timings = result.createCopy();
                                  status = s;
                              });
    while (! status.has_value())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;
    if (status != SectionDetectTask::CallbackStatus::Completed)
        throw CliError ("section analysis failed");

    juce::StringArray times, labels;
    for (const auto& marker : timings)
    {
        times.add (SectionLevelCodec::formatTime ((float) marker.getProperty (IDs::startTime)));
        labels.add (SectionLevelCodec::percentEncode (marker[IDs::markerText].toString()));
    }
    juce::ValueTree level (IDs::Level);
    level.setProperty (IDs::Times, times.joinIntoString (","), nullptr);
    level.setProperty (IDs::Labels, labels.joinIntoString ("|"), nullptr);
    juce::ValueTree hierarchy (IDs::Hierarchy);
    hierarchy.appendChild (level, nullptr);
    return hierarchy;
}

/** One level as [[start, end, label], ...]; each section ends where the next starts, the last at
    the song's end. */
std::string levelJson (const juce::ValueTree& level, double songSeconds)
{
    const auto times = SectionLevelCodec::splitKeepingEmpty (level[IDs::Times].toString(), ',');
    const auto labels = SectionLevelCodec::splitKeepingEmpty (level[IDs::Labels].toString(), '|');
    std::vector<double> starts;
    for (const auto& t : times)
    {
        SectionLevelCodec::TimeError error;
        starts.push_back (SectionLevelCodec::parseTime (t, error));
    }
    std::string out = "[";
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const double end = i + 1 < starts.size() ? starts[i + 1] : songSeconds;
        const auto label = SectionLevelCodec::percentDecode ((int) i < labels.size() ? labels[(int) i] : juce::String());
        char row[160];
        std::snprintf (row, sizeof (row), "%s[%.6f, %.6f, \"%s\"]", i > 0 ? ", " : "", starts[i], end,
                       label.replace ("\\", "\\\\").replace ("\"", "\\\"").toRawUTF8());
        out += row;
    }
    return out + "]";
}

/** "sections" and "section_levels" of the output. */
std::string sectionsJson (const juce::ValueTree& hierarchy, double songSeconds)
{
    // The level the program shows: the sections model's default main level.
    SectionsDataModel model;
    model.setHierarchy (hierarchy.createCopy(), nullptr);
    const int shown = model.getDefaultMainLevelIndex();

    std::string levels = "[";
    for (int i = 0; i < hierarchy.getNumChildren(); ++i)
        levels += (i > 0 ? ", " : "") + levelJson (hierarchy.getChild (i), songSeconds);
    levels += "]";
    const auto shownLevel = model.getHierarchy().getChild (shown);
    return ", \"sections\": " + (shownLevel.isValid() ? levelJson (shownLevel, songSeconds) : std::string ("[]"))
         + ", \"section_levels\": " + levels;
}

/** Drops what is written to std::cerr while it lives. */
class ScopedQuietErrorStream
{
public:
    ScopedQuietErrorStream() : saved (std::cerr.rdbuf (nullptr)) {}
    ~ScopedQuietErrorStream()
    {
        std::cerr.rdbuf (saved);
        std::cerr.clear();
    }

private:
    std::streambuf* saved;
    JUCE_DECLARE_NON_COPYABLE (ScopedQuietErrorStream)
};

std::optional<double> medianInterval (const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return std::nullopt;
    std::vector<double> intervals;
    intervals.reserve (beats.size() - 1);
    for (size_t i = 1; i < beats.size(); ++i)
        intervals.push_back (beats[i] - beats[i - 1]);
    const auto mid = intervals.begin() + (std::ptrdiff_t) (intervals.size() / 2);
    std::nth_element (intervals.begin(), mid, intervals.end());
    double median = *mid;
    if (intervals.size() % 2 == 0)
        median = 0.5 * (median + *std::max_element (intervals.begin(), mid));
    if (! (median > 0.0) || ! std::isfinite (median))
        return std::nullopt;
    return median;
}

std::string numberOrNull (std::optional<double> value, int decimals)
{
    if (! value.has_value() || ! std::isfinite (*value))
        return "null";
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, *value);
    return text;
}

std::string timeList (const std::vector<double>& times)
{
    std::string out = "[";
    for (size_t i = 0; i < times.size(); ++i)
        out += (i > 0 ? ", " : "") + numberOrNull (times[i], 6);
    return out + "]";
}

/** Tuning as the tuning job measures it, on the same analysis signal; nullopt for "no estimate". */
std::optional<double> estimateTuningCents (const std::vector<double>& samples)
{
    if (samples.empty() || samples.size() > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;
    // The estimator notes a pitchless signal on stderr; here that is a result (null), not an error.
    const ScopedQuietErrorStream quiet;
    const auto deviation = estimateTuningDeviation (samples.data(), (int) samples.size(), kAnalysisRate);
    if (! deviation.has_value() || ! std::isfinite (*deviation) || std::abs (*deviation) > 0.51)
        return std::nullopt;
    return *deviation * 100.0;
}

/** The classifier's input frames with their start times, as --chroma writes them. */
void writeChordFrames (const ChordRecognizer& recognizer, const juce::File& target)
{
    const auto& extractor = recognizer.extractor;
    const auto& bands = extractor.settings.beatsync ? extractor.beatBands : extractor.frameBands;
    const int numBands = (int) bands.size();
    const int rows = numBands > 0 && bands[0] != nullptr ? bands[0]->rows : 0;
    for (const auto& band : bands)
        if (band == nullptr || band->rows != rows || band->cols != 12)
            throw CliError ("the chord classifier's frames are incomplete");

    const int cols = 1 + 12 * numBands;
    std::vector<float> values ((size_t) rows * (size_t) cols);
    for (int t = 0; t < rows; ++t)
    {
        float* row = values.data() + (size_t) t * (size_t) cols;
        // The classifier's own frame times: a fixed period, or one time per beat-synchronous row.
        const auto& first = *bands[0];
        row[0] = first.frameTimes.empty() ? (float) (first.framePeriod * (double) t) : (float) first.frameTimes[(size_t) t];
        for (int b = 0; b < numBands; ++b)
            std::copy_n (bands[(size_t) b]->rowPointer (t), 12, row + 1 + 12 * b);
    }
    writeFileAtomically (target, makeNpy (values.data(), rows, cols));
}

/** Chords as the chord analysis recognises them, with the built-in models or those of
    modelPath; writes the classified frames to chromaOutput when given. */
std::vector<ChordClassifier::LabeledSegment> recognizeSongChords (const std::vector<double>& samples,
                                                                  const std::vector<double>& beats,
                                                                  std::optional<double> tuningCents,
                                                                  const std::string& modelPath,
                                                                  ChordMethod method, double selfTransition,
                                                                  const std::optional<std::string>& chromaOutput)
{
    ChordRecognitionRequest request;
    request.modelPath = modelPath;
    request.method = method;
    request.selfTransition = selfTransition;
    if (tuningCents.has_value())
    {
        request.tuningDeviation = *tuningCents / 100.0;
        request.referenceFrequency = 440.0 * std::pow (2.0, request.tuningDeviation / 12.0);
    }
    else
    {
        request.referenceFrequency = 440.0; // no estimate: equal temperament, as the tuning job leaves it
    }
    // The recognizer notes odd input on stdout, which carries only the JSON here.
    std::ostringstream notes;
    const auto* saved = std::cout.rdbuf (notes.rdbuf());
    const auto outcome = recognizeChords (samples, kAnalysisRate, std::make_shared<std::vector<double>> (beats), request);
    std::cout.rdbuf (const_cast<std::streambuf*> (saved));
    if (outcome.status != ChordRecognizer::recognized)
        throw CliError ("chord recognition failed: " + outcome.errorText);
    if (chromaOutput.has_value() && outcome.recognizer != nullptr)
        writeChordFrames (*outcome.recognizer, fileFromArgument (*chromaOutput));
    return outcome.segments;
}

/** "<tonic> major" or "<tonic> minor" of the chords, "" without a rooted chord. */
std::string keyOfChords (const std::vector<ChordClassifier::LabeledSegment>& chords)
{
    juce::ValueTree tree ("Chords");
    for (const auto& c : chords)
    {
        juce::ValueTree marker ("Marker");
        marker.setProperty (IDs::startTime, c.startTime, nullptr);
        marker.setProperty (IDs::endTime, c.endTime, nullptr);
        marker.setProperty (IDs::markerText, juce::String (c.label), nullptr);
        tree.appendChild (marker, nullptr);
    }
    const OrVxKeyFromChords estimator;
    const int key = estimator.estimateKey (tree);
    if (key == OrVxKeyFromChords::kNoKey)
        return {};
    auto name = estimator.getKeyName (key);
    if (key >= 12 && ! name.empty() && name.back() == 'm')
        return name.substr (0, name.size() - 1) + " minor";
    return name + " major";
}

std::string jsonString (const std::string& text)
{
    return juce::JSON::toString (juce::var (juce::String (text))).toStdString();
}

std::string chordList (const std::vector<ChordClassifier::LabeledSegment>& chords)
{
    std::string out = "[";
    for (size_t i = 0; i < chords.size(); ++i)
        out += std::string (i > 0 ? ", " : "") + "[" + numberOrNull (chords[i].startTime, 6) + ", "
               + numberOrNull (chords[i].endTime, 6) + ", " + jsonString (standardChordLabel (chords[i].label)) + "]";
    return out + "]";
}

int run (const Options& options)
{
    // One analysis copy, shared by every step as the program shares it; the song itself is
    // streamed into it and never held whole.
    auto signal = loadAnalysisCopy (fileFromArgument (options.input));
    if (options.featuresOutput.has_value())
        writeNetworkInput (std::vector<float> (signal->begin(), signal->end()), fileFromArgument (*options.featuresOutput));

    if (! options.chordModels.empty() && ! fileFromArgument (options.chordModels).existsAsFile())
        throw CliError ("chord-model bundle not found: " + options.chordModels);
    const auto modelPath = options.chordModels.empty() ? std::string()
                                                         : fileFromArgument (options.chordModels).getFullPathName().toStdString();

    const auto tuningCents = estimateTuningCents (*signal);
    const double songSeconds = (double) signal->size() / kAnalysisRate;
    if (options.chordsOnly)
    {
        // The chord models read plain frames: the beats change nothing here.
        const auto chords = recognizeSongChords (*signal, {}, tuningCents, modelPath, options.chordMethod, options.chordSelfTransition,
                                                 options.chromaOutput);
        const std::string json = "{\"tuning_cents\": " + numberOrNull (tuningCents, 2)
                               + ", \"key\": " + jsonString (keyOfChords (chords))
                               + ", \"chords\": " + chordList (chords) + "}\n";
        std::fputs (json.c_str(), stdout);
        std::fflush (stdout);
        return 0;
    }
    const auto beats = detectBeats (signal);
    const auto chords = recognizeSongChords (*signal, beats, tuningCents, modelPath, options.chordMethod, options.chordSelfTransition,
                                                 options.chromaOutput);
    const auto interval = medianInterval (beats);
    // The program divides a song only once it has its beats (at least two).
    juce::ValueTree hierarchy (IDs::Hierarchy);
    if (beats.size() >= 2 && interval.has_value())
        hierarchy = options.noveltySections ? detectNoveltySections (std::move (signal), beats, songSeconds)
                                            : detectSections (std::move (signal), beats, (float) (60.0 / *interval));

    // Bars as the program fits them right after beat detection: no chords yet, 4 beats a bar.
    std::optional<double> meter;
    std::vector<double> downbeats;
    if (beats.size() >= 2)
    {
        std::vector<int> barStarts;
        meter = detectDownbeats (beats, {}, {}, { 4 }, barStarts);
        for (int k : barStarts)
            downbeats.push_back (beats[(size_t) k]);
    }

    std::string json = "{\"tuning_cents\": " + numberOrNull (tuningCents, 2)
                     + ", \"bpm\": " + numberOrNull (interval.has_value() ? std::optional<double> (60.0 / *interval) : std::nullopt, 3)
                     + ", \"meter\": " + numberOrNull (meter, 0)
                     + ", \"key\": " + jsonString (keyOfChords (chords))
                     + ", \"beats\": " + timeList (beats)
                     + ", \"downbeats\": " + timeList (downbeats)
                     + ", \"chords\": " + chordList (chords)
                     + sectionsJson (hierarchy, songSeconds) + "}\n";
    std::fputs (json.c_str(), stdout);
    std::fflush (stdout);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SilentLogger silentLogger;
    juce::Logger::setCurrentLogger (&silentLogger);

    int status = 0;
    try
    {
        const auto options = parseArguments (std::vector<std::string> (argv + std::min (argc, 1), argv + argc));
        if (options.help)
            std::fputs (kHelp, stdout);
        else
            status = run (options);
    }
    catch (const UsageError& e)
    {
        std::cerr << "lyrovant-analyze: " << e.what() << " (usage: lyrovant-analyze FILE [--features OUT.npy] [--section-method hierarchy|novelty]"
                     " [--chords-only] [--chord-models BUNDLE] [--chroma OUT.npy])" << std::endl;
        status = 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "lyrovant-analyze: " << e.what() << std::endl;
        status = 1;
    }

    // The network's session must go before the runtime's shared environment.
    RnnBeatTracker::getInstance().unload();
    releaseSharedOrtEnv();
    juce::Logger::setCurrentLogger (nullptr);
    return status;
}
