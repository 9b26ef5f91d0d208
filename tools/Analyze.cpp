// Analyses one song the way the program does when it opens it and prints the result as one JSON
// object on stdout; the benchmarks and the evaluation tools call it. See kHelp.

#include "AnalysisRunner.h"
#include "SongAnalysisSession.h"

#include "analysis/beats/RnnBeatTracker.h"
#include "analysis/chords/ChordRecognizer.h"
#include "analysis/jobs/BarDetectorJob.h"
#include "analysis/jobs/SectionDetectJob.h"
#include "NotesCommand.h"
#include "app/HeapPolicy.h"
#include "app/Identifiers.h"
#include "app/UserFiles.h"
#include "model/SectionLevelCodec.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace AnalysisRunner;

// Printed as it stands by fputs, not as a format string, so a percent sign needs no doubling. The
// JSON keys described here are spelled out by hand in analyseToJson and sectionsJson; a renamed or
// added key has to change in both places.
const char* const kHelp =
    "usage: lyrovant-analyze FILE [--features OUT.npy] [--section-method hierarchy|novelty]\n"
    "                        [--chords-only] [--chord-models BUNDLE] [--chroma OUT.npy]\n"
    "                        [--chord-method models|bass|templates] [--chord-decoder P]\n"
    "                        [--beat-model M.onnx] [--section-cues OUT.tsv]\n"
    "       lyrovant-analyze --notes FILE [--midi OUT.mid]\n"
    "\n"
    "Opens FILE as a new song and runs the program's own analysis of a newly opened song (the\n"
    "same run, steps, order and settings: tuning, beats with a first 4-beat bar grid, chords and\n"
    "sections, the key, and the final bar fitting that chooses meters and downbeats from the chord\n"
    "changes and the beats' accents), with the program's default settings and without a window.\n"
    "Then prints what the song holds, as one JSON object:\n"
    "  tuning_cents  the song's tuning: deviation from A4 = 440 Hz in cents (positive = sharp);\n"
    "                0 when the recording gives no estimate (the program keeps A = 440 Hz)\n"
    "  bpm           60 / median beat interval; null with fewer than two beats\n"
    "  meter         beats per bar of the song's first bar (6 for 6/8, whose beats are the\n"
    "                eighths); null with fewer than two beats\n"
    "  time_signatures  the song's time signatures as [[start, \"3/4\"], ...] (start in seconds;\n"
    "                the first may start before 0 when the bar grid begins before the song);\n"
    "                [] with fewer than two beats\n"
    "  key           the song's key, \"<tonic> major\" or \"<tonic> minor\" (\"Eb major\",\n"
    "                \"F# minor\"); \"\" when no chord has a root\n"
    "  beats         beat times in seconds (the eighths in 6/8 bars)\n"
    "  downbeats     times in seconds of the beats that start a whole bar (a pick-up bar's first\n"
    "                beat is none)\n"
    "  chords        [[start, end, label], ...] in seconds, labels in the common chord-label\n"
    "                syntax (\"C:maj\", \"A:min7\", \"E:maj/3\", \"N\" for no chord); [] when the\n"
    "                song has fewer than two beats (the program then stops its analysis)\n"
    "  sections      [[start, end, label], ...] in seconds: the song's main sections as it shows\n"
    "                them, on the bar lines of its final bars; [] with fewer than two beats\n"
    "  found_sections  the same level of the section hierarchy as the analysis found it, before\n"
    "                its starts were moved onto bar lines\n"
    "  section_levels  every level of the section hierarchy, coarse to fine, each as sections\n"
    "                are; labels are letters, equal letters name alike sections of a level\n"
    "Beats come from the program's beat network, or from the older beat estimator when the\n"
    "network or its runtime is unavailable.\n"
    "\n"
    "  --features OUT.npy  also write the beat network's input features, float32 [frames, 81]\n"
    "  --section-method novelty  the run's section step is the novelty segmentation that\n"
    "                      \"Re-Analyze Sections\" can use instead: named sections, one level\n"
    "  --section-cues OUT.tsv  also write the boundaries the section hierarchy offers, one\n"
    "                      row each: its time in seconds and the cues the boundary model\n"
    "                      weighs (tab-separated, a header of their names); the sections\n"
    "                      are then those before the model chose among the boundaries:\n"
    "                      what tools/training/train_section_boundaries.py learns from\n"
    "  --chords-only       a run of the tuning, chords and key only (the chord models need no\n"
    "                      beats): tuning_cents, key and chords only\n"
    "  --chord-models BUNDLE  recognise with a chord-model bundle file instead of the\n"
    "                      built-in models\n"
    "  --chord-method M    how the chords are named (the analysis's chord-method choice):\n"
    "                      models (default), bass (the models led by the bass-note\n"
    "                      models: chords over another of their tones get their bass,\n"
    "                      \"C:maj/3\"), templates (major and minor templates, no models)\n"
    "  --chord-decoder P   decode the chords with self-transition probability P a frame\n"
    "                      (0 < P < 1) instead of the recognizer's own: to compare settings\n"
    "  --beat-model M.onnx track the beats with this network file instead of the built-in\n"
    "                      one (a network made by tools/training/train_beats.py), to compare\n"
    "                      networks on the program's whole run\n"
    "  --chroma OUT.npy    also write the frames the chord classifier scored, float32\n"
    "                      [frames, 1 + 12 x sub-bands]: the frame's start time in seconds\n"
    "                      (its chord segment starts there), then each sub-band's 12-value\n"
    "                      chroma (C first), lowest sub-band first; the lowest one is what the\n"
    "                      bass-note models score\n"
    "  --notes             instead: the program's note extraction (\"Extract Notes\") of one\n"
    "                      melody line (a voice, a solo instrument, a vocal stem; monophonic):\n"
    "                      {\"monophonic\": true, \"notes\": [[start, end, midi, \"A4\"], ...]}\n"
    "  --midi OUT.mid      with --notes: also write the notes as the program's \"Export Notes\n"
    "                      as MIDI...\" does (960 ticks a quarter note at 120 BPM, pitch bends)\n"
    "  -h, --help          show this text\n"
    "\n"
    "Errors are one line on stderr and exit status 1 (2 for a usage error).\n";

/** A malformed command line: one line, then exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What one command line asks for. parseArguments fills it and checks which options go together;
// the functions after it read it without checking those combinations again. An optional without a
// value means that the output was not asked for.
struct Options
{
    std::string input;
    std::optional<std::string> featuresOutput;
    std::optional<std::string> chromaOutput;
    // Empty means the built-in chord models; the same convention holds for beatModel below.
    std::string chordModels;
    std::string beatModel;
    bool chordsOnly = false;
    ChordMethod chordMethod = ChordMethod::models;
    // Zero stands for "not given": the parser accepts values strictly between 0 and 1, so
    // analyseToJson can test for > 0 to see whether the option was used.
    double chordSelfTransition = 0.0;
    bool noveltySections = false;
    std::optional<std::string> sectionCues;
    bool notes = false;
    std::optional<std::string> midiOutput;
    bool help = false;
};

// Walks the arguments once, from left to right. An option with a value takes the following
// argument by advancing i, so the loop does not see that value as an option or input file. A
// repeated option overwrites its earlier value, while a second input file is an error. Rules that
// involve several options wait until the end, so the order of the options does not matter.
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
            // The bound is tested before ++i, so an option at the very end is reported instead of
            // reading past the list. The value itself is not inspected: an argument that begins
            // with a dash is accepted as a file name too.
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
        else if (a == "--beat-model")
        {
            if (i + 1 >= args.size())
                throw UsageError ("--beat-model needs a network file");
            options.beatModel = args[++i];
        }
        else if (a == "--chords-only")
            options.chordsOnly = true;
        else if (a == "--notes")
            options.notes = true;
        else if (a == "--midi")
        {
            if (i + 1 >= args.size())
                throw UsageError ("--midi needs an output file");
            options.midiOutput = args[++i];
        }
        else if (a == "--chord-method")
        {
            // A missing value becomes an empty string, which matches none of the names and so
            // reaches the same error as a wrong one.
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
            // The whole text must be a number: "0.9x" leaves end on the "x" and is refused. The
            // range test is written as a negated "inside" test so that "nan", which strtod accepts
            // and which fails both comparisons, is refused as well.
            if (value.empty() || end == nullptr || *end != '\0' || ! (p > 0.0 && p < 1.0))
                throw UsageError ("--chord-decoder needs a self-transition probability between 0 and 1");
            options.chordSelfTransition = p;
        }
        else if (a == "--section-method")
        {
            // Looks at the value without consuming it, so a missing and an unknown method share
            // one message; i advances once the value is known to be good.
            if (i + 1 >= args.size() || (args[i + 1] != "hierarchy" && args[i + 1] != "novelty"))
                throw UsageError ("--section-method needs hierarchy or novelty");
            options.noveltySections = args[++i] == "novelty";
        }
        else if (a == "--section-cues")
        {
            if (i + 1 >= args.size())
                throw UsageError ("--section-cues needs an output file");
            options.sectionCues = args[++i];
        }
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError ("unknown option: " + a);
        else if (options.input.empty())
            options.input = a;
        else
            throw UsageError ("more than one input file given");
    }
    // Asking for help needs no input file. An unknown option or a missing value is still an error
    // beside --help, since those throw inside the loop.
    if (! options.help && options.input.empty())
        throw UsageError ("no input file given");
    if (options.midiOutput.has_value() && ! options.notes)
        throw UsageError ("--midi goes with --notes");
    // The cues are written by the hierarchy's section launcher, which the novelty method replaces
    // in analyseToJson; together they would leave no cue file to write.
    if (options.sectionCues.has_value() && options.noveltySections)
        throw UsageError ("--section-cues goes with the hierarchy section method");
    return options;
}

/** The novelty segmentation's sections as one "Hierarchy" level (starts and names), as
    "Re-Analyze Sections" gets them with its novelty method: the section step of the run when
    --section-method novelty asks for it. */
void launchNoveltySections (const AlgoController::StepInput& in, AlgoController::SectionsDone done)
{
    // The length comes from the analysis signal: 2646000 samples at 11025 a second are 240 s. The
    // cast comes before the division because both operands are integers and would otherwise lose
    // the fraction. Without a signal the length is 0.
    const double songSeconds = in.signal != nullptr ? (double) in.signal->size() / kAnalysisRate : 0.0;
    // The result arrives through the callback, so done is moved into the lambda, which must own it
    // for as long as the job may still call back. Each path through the callback calls done once,
    // which is how the run learns that its section step has ended.
    SectionDetectJob::launch ({ .input = in.sectionJobInput(),
                                .songLengthSeconds = songSeconds,
                                .sectionMethod = 2 },
                              [done = std::move (done)] (juce::ValueTree& timings, SectionDetectTask::CallbackStatus s)
                              {
                                  juce::ValueTree hierarchy (IDs::Hierarchy);
                                  if (s != SectionDetectTask::CallbackStatus::Completed)
                                  {
                                      // An aborted job keeps its own status, so that a stopped run
                                      // is not reported as a failed one; anything else that did
                                      // not complete counts as failed. The hierarchy handed over
                                      // is empty in both cases.
                                      done (hierarchy, s == SectionDetectTask::CallbackStatus::Aborted
                                                           ? AlgoController::StepStatus::Aborted
                                                           : AlgoController::StepStatus::Failed);
                                      return;
                                  }
                                  juce::StringArray times, labels;
                                  for (const auto& marker : timings)
                                  {
                                      times.add (SectionLevelCodec::formatTime ((float) marker.getProperty (IDs::startTime)));
                                      // Labels are joined with "|" below, so a name that holds
                                      // this character has to be encoded first; levelJson decodes
                                      // each label after splitting. Times and labels are added in
                                      // pairs, which keeps entry i of one list belonging to entry
                                      // i of the other.
                                      labels.add (SectionLevelCodec::percentEncode (marker[IDs::markerText].toString()));
                                  }
                                  // The markers become a single child of the hierarchy, in the
                                  // same form that levelJson reads for any other level. The
                                  // output's section_levels therefore has one entry with this
                                  // method.
                                  juce::ValueTree level (IDs::Level);
                                  level.setProperty (IDs::Times, times.joinIntoString (","), nullptr);
                                  level.setProperty (IDs::Labels, labels.joinIntoString ("|"), nullptr);
                                  hierarchy.appendChild (level, nullptr);
                                  done (hierarchy, AlgoController::StepStatus::Completed);
                              });
}

/** One level as [[start, end, label], ...]; each section ends where the next starts, the last at
    the song's end. */
std::string levelJson (const juce::ValueTree& level, double songSeconds)
{
    // The level stores its sections as two parallel strings, split here with the separators that
    // launchNoveltySections joins them with. The times decide how many sections there are; a time
    // without a label of its own gets an empty one.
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
        // Only starts are stored, so ends are derived: starts 0, 30 and 62.5 in a song of 180 s
        // give 0-30, 30-62.5 and 62.5-180.
        const double end = i + 1 < starts.size() ? starts[i + 1] : songSeconds;
        const auto label = SectionLevelCodec::percentDecode ((int) i < labels.size() ? labels[(int) i] : juce::String());
        char row[160];
        // The label is escaped by hand here, backslashes first: done the other way round, the
        // backslash put before a quote would itself be doubled and the quote would end the JSON
        // string early.
        std::snprintf (row, sizeof (row), "%s[%.6f, %.6f, \"%s\"]", i > 0 ? ", " : "", starts[i], end,
                       label.replace ("\\", "\\\\").replace ("\"", "\\\"").toRawUTF8());
        out += row;
    }
    return out + "]";
}

/** A list of section markers as [[start, end, label], ...]; each section ends where the next
    starts, the last at the song's end. */
std::string timingsJson (const juce::ValueTree& timings, double songSeconds)
{
    std::string out = "[";
    for (int i = 0; i < timings.getNumChildren(); ++i)
    {
        const auto marker = timings.getChild (i);
        const double start = (double) marker.getProperty (IDs::startTime, 0.0);
        // The end is read from the next marker's start, so the rows join without gaps and the
        // markers must be in time order. The last marker has no successor and takes the song's
        // length.
        const double end = i + 1 < timings.getNumChildren() ? (double) timings.getChild (i + 1).getProperty (IDs::startTime, 0.0)
                                                            : songSeconds;
        const auto label = marker[IDs::markerText].toString();
        char row[160];
        std::snprintf (row, sizeof (row), "%s[%.6f, %.6f, \"%s\"]", i > 0 ? ", " : "", start, end,
                       label.replace ("\\", "\\\\").replace ("\"", "\\\"").toRawUTF8());
        out += row;
    }
    return out + "]";
}

/** "sections", "found_sections" and "section_levels" of the output: the song's main sections as
    it shows them, the hierarchy's level they come from, and the whole hierarchy. */
std::string sectionsJson (SectionsDataModel& model, double songSeconds)
{
    const auto& hierarchy = model.getHierarchy();
    std::string levels = "[";
    for (int i = 0; i < hierarchy.getNumChildren(); ++i)
        levels += (i > 0 ? ", " : "") + levelJson (hierarchy.getChild (i), songSeconds);
    levels += "]";
    // An index outside the hierarchy gives an invalid tree from getChild instead of failing, and
    // found_sections is then an empty list. The main sections come from the model's own markers,
    // whose starts may differ from this level's because they have been moved onto bar lines.
    const auto shownLevel = hierarchy.getChild (model.getMainIndex());
    return ", \"sections\": " + timingsJson (model.getSectionTimings(), songSeconds)
         + ", \"found_sections\": " + (shownLevel.isValid() ? levelJson (shownLevel, songSeconds) : std::string ("[]"))
         + ", \"section_levels\": " + levels;
}

// The median distance between neighbouring beats, from which analyseToJson derives the tempo. A
// median is used in place of a mean so that a few missed or doubled beats hardly move it. Gives no
// value for fewer than two beats, which have no interval.
std::optional<double> medianInterval (const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return std::nullopt;
    std::vector<double> intervals;
    intervals.reserve (beats.size() - 1);
    for (size_t i = 1; i < beats.size(); ++i)
        intervals.push_back (beats[i] - beats[i - 1]);
    // nth_element sorts no further than needed: the value at mid is the one a full sort would put
    // there, and those before it are no larger.
    const auto mid = intervals.begin() + (std::ptrdiff_t) (intervals.size() / 2);
    std::nth_element (intervals.begin(), mid, intervals.end());
    double median = *mid;
    // An even count has two middle values: mid is the upper one, and the lower is the largest of
    // those before it. Beats at 0, 0.5 and 1.1 give the intervals 0.5 and 0.6, so the median is
    // 0.55 and the printed tempo 109.091.
    if (intervals.size() % 2 == 0)
        median = 0.5 * (median + *std::max_element (intervals.begin(), mid));
    // The caller divides 60 by this value, so zero must not get through; the negated comparison
    // also stops NaN.
    if (! (median > 0.0) || ! std::isfinite (median))
        return std::nullopt;
    return median;
}

// JSON has no notation for NaN or infinity, so these print as null, just like an absent value. The
// number of decimals is fixed by the caller: 109.0909 with 3 gives "109.091", and a meter of 4
// with 0 gives "4".
std::string numberOrNull (std::optional<double> value, int decimals)
{
    if (! value.has_value() || ! std::isfinite (*value))
        return "null";
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, *value);
    return text;
}

// Six decimals keep microseconds, the same precision as the chord and section rows, so that times
// from different lists can be compared. An empty list gives "[]".
std::string timeList (const std::vector<double>& times)
{
    std::string out = "[";
    for (size_t i = 0; i < times.size(); ++i)
        out += (i > 0 ? ", " : "") + numberOrNull (times[i], 6);
    return out + "]";
}

/** The classifier's input frames with their start times, as --chroma writes them. */
void writeChordFrames (const ChordRecognizer& recognizer, const juce::File& target)
{
    // The frames are those the recognizer still holds from its last run, one block for each
    // sub-band. Which set was scored depends on its beatsync setting, so the same setting selects
    // the set here.
    const auto& extractor = recognizer.extractor;
    const auto& bands = extractor.settings.beatsync ? extractor.beatBands : extractor.frameBands;
    const int numBands = (int) bands.size();
    // The first sub-band sets the row count that the others are measured against. If it is null
    // the count is 0, and the loop below then reports the null block.
    const int rows = numBands > 0 && bands[0] != nullptr ? bands[0]->rows : 0;
    for (const auto& band : bands)
        if (band == nullptr || band->rows != rows || band->cols != 12)
            throw CliError ("the chord classifier's frames are incomplete");

    // One time column and 12 values for each sub-band: three sub-bands make 37 columns, with the
    // third starting at column 25.
    const int cols = 1 + 12 * numBands;
    std::vector<float> values ((size_t) rows * (size_t) cols);
    for (int t = 0; t < rows; ++t)
    {
        float* row = values.data() + (size_t) t * (size_t) cols;
        // The classifier's own frame times: a fixed period, or one time per beat-synchronous row.
        const auto& first = *bands[0];
        // With a fixed period the time is counted from row 0: at 0.1 s a frame, row 50 starts at
        // 5.0 s. The first band's times serve the whole row, as all bands have the same number of
        // rows.
        row[0] = first.frameTimes.empty() ? (float) (first.framePeriod * (double) t) : (float) first.frameTimes[(size_t) t];
        // The copy relies on the check above: each band has this row and exactly 12 columns.
        for (int b = 0; b < numBands; ++b)
            std::copy_n (bands[(size_t) b]->rowPointer (t), 12, row + 1 + 12 * b);
    }
    writeFileAtomically (target, makeNpy (values.data(), rows, cols));
}

// JUCE's JSON writer adds the surrounding quotes and does the escaping, so callers insert the
// result without quotes of their own.
std::string jsonString (const std::string& text)
{
    return juce::JSON::toString (juce::var (juce::String (text))).toStdString();
}

/** The song's key as "<tonic> major" or "<tonic> minor" from the key name the analysis stores
    ("Eb", "F#m"); "" without a key (a song stores "-" then). */
std::string keyText (const juce::String& stored)
{
    const auto name = stored.trim();
    if (name.isEmpty() || name == "-")
        return {};
    // The trailing "m" marks a minor key and is cut off: "F#m" becomes "F# minor", while "Eb" has
    // none and becomes "Eb major".
    if (name.endsWithChar ('m'))
        return name.dropLastCharacters (1).toStdString() + " minor";
    return name.toStdString() + " major";
}

/** The song's chord markers as [[start, end, label], ...] in the common chord-label syntax. */
std::string chordList (const juce::ValueTree& chords)
{
    std::string out = "[";
    for (int i = 0; i < chords.getNumChildren(); ++i)
    {
        const auto marker = chords.getChild (i);
        // The first operand is made a std::string because two plain literals cannot be joined with
        // +. Each marker has its own end time, so unlike the section rows the ends are not taken
        // from the next marker. The stored chord name is translated into the common syntax before
        // it is quoted.
        out += std::string (i > 0 ? ", " : "") + "[" + numberOrNull ((double) marker[IDs::startTime], 6) + ", "
               + numberOrNull ((double) marker[IDs::endTime], 6) + ", "
               + jsonString (standardChordLabel (marker[IDs::markerText].toString().toStdString())) + "]";
    }
    return out + "]";
}

/** What the song's bar grid says: its beats, the starts of its whole bars and the first bar's
    meter. */
struct Bars
{
    std::vector<double> beats;
    std::vector<double> downbeats;
    std::optional<double> meter;
};

// Reads the beats from one of two sources. With an exact grid, beats and bar starts are indices
// into one shared list of times, so each downbeat equals one of the beats to the last digit.
// Without it, the model's beat times and the bar entries are read separately. A song without beat
// timings gives empty lists and no meter.
Bars barsOf (BeatsDataModel& model, const TimeSignatureDataModel& signatures)
{
    Bars out;
    const auto timings = model.getBeatTimings();
    if (timings == nullptr)
        return out;
    if (const auto* grid = timings->exactGrid.get())
    {
        // The analysed beats; the grid's added beats before and after them are not the song's.
        const auto& beatTimes = *grid->exactBeatTimes;
        // A half-open range: the beat at first belongs to the song, the one at end no longer does.
        const size_t first = beatTimes.firstAnalysedBeat, end = beatTimes.endAnalysedBeat;
        for (size_t i = first; i < end; ++i)
            out.beats.push_back (beatTimes.times[i]);
        for (size_t b = 0; b < grid->getNumBars(); ++b)
        {
            // Bar starts index the full list, added beats included, hence the range test. With
            // first = 2 and bars starting at beats 0, 4 and 8, the bar at 0 begins before the
            // song's own beats and gives no downbeat; 4 and 8 do if they lie before end.
            const size_t start = grid->barStarts[b];
            // A pick-up bar starts on a beat that is no downbeat.
            if (start >= first && start < end && grid->bars[b].leadingOffset == 0)
                out.downbeats.push_back (beatTimes.times[start]);
        }
        // The meter is that of the bar holding the first analysed beat, which need not be the
        // grid's bar 0, since added beats can fill whole bars before it. The guard protects
        // front(), which must not be called on an empty list.
        if (! out.beats.empty())
            out.meter = (double) grid->bars[grid->findBarAt (out.beats.front())].numerator;
        return out;
    }
    // A plain bar list (no exact beats): the bars and the beats between them.
    if (auto beats = model.getBeatTimes())
        out.beats = *beats;
    // Each entry of the plain list counts as a bar start; there is no pick-up offset to test here.
    for (const auto& entry : timings->entries)
        out.downbeats.push_back ((double) entry.time);
    if (out.beats.size() >= 2 && signatures.getNumTimeSignatures() > 0)
        out.meter = (double) signatures.getTimeSignatures().front().numerator;
    return out;
}

/** The song's time signatures as [[start, "3/4"], ...]. */
std::string timeSignatureList (const TimeSignatureDataModel& signatures)
{
    std::string out = "[";
    bool firstOne = true;
    for (const auto& sig : signatures.getTimeSignatures())
    {
        // As in chordList, the leading std::string makes the chain of + operators valid. firstOne
        // stands in for an index, which this loop does not have, to leave out the first comma.
        out += std::string (firstOne ? "" : ", ") + "[" + numberOrNull (sig.startTime, 6) + ", \""
               + std::to_string (sig.numerator) + "/" + std::to_string (sig.denominator) + "\"]";
        firstOne = false;
    }
    return out + "]";
}

/** The JSON of one song's analysis (see kHelp). */
std::string analyseToJson (const Options& options)
{
    // Goes through four stages: check the files named, run the session with the adjusted hooks,
    // turn failed steps into CliError, then write the extra files and build the text. The returned
    // string holds copies, so nothing in it depends on the session, which ends with this function.
    const auto input = fileFromArgument (options.input);
    if (! input.existsAsFile())
        throw CliError ("no such audio file: " + input.getFullPathName().toStdString());
    if (! UserFiles::isRegularFile (input))
        throw CliError ("not a regular file (a pipe or a device?): " + input.getFullPathName().toStdString());
    // The model files are checked before the run starts, so a mistyped name is reported at once
    // and not after the analysis has done its work.
    if (! options.chordModels.empty() && ! fileFromArgument (options.chordModels).existsAsFile())
        throw CliError ("chord-model bundle not found: " + options.chordModels);
    if (! options.beatModel.empty() && ! fileFromArgument (options.beatModel).existsAsFile())
        throw CliError ("beat network not found: " + options.beatModel);

    // The program's analysis run; what this tool adds (another chord or section method, the
    // written frames) goes around it.
    SongAnalysisSession::Settings settings;
    if (options.chordsOnly)
        settings.steps = { false, true, false, true, true }; // tuning, chords and key: the chord models read no beats
    if (! options.beatModel.empty())
        settings.beatModelFile = fileFromArgument (options.beatModel);
    // Replacing the chord launcher is needed if at least one of the three chord options departs
    // from its default; otherwise the hook stays as the session set it and the run is the
    // program's own.
    const bool chordVariant = ! options.chordModels.empty() || options.chordSelfTransition > 0.0
                              || options.chordMethod != ChordMethod::models;
    // The lambda holds options by reference. That is sound here because options belongs to the
    // caller and outlives the session that uses the lambda; chordVariant is a local value and is
    // copied.
    settings.adjustHooks = [&options, chordVariant] (AlgoController::Hooks& hooks)
    {
        if (chordVariant)
        {
            // The variant carries all three chord options in one launcher, so they can be
            // combined: a bundle file, for example, together with a decoder probability. An option
            // not given leaves its field at the default, or at 0 for the probability.
            ChordEstimatorJob::Variant variant;
            if (! options.chordModels.empty())
                variant.modelFile = fileFromArgument (options.chordModels);
            variant.selfTransition = options.chordSelfTransition;
            hooks.launchChords = AlgoController::chordJobLauncher ((int) options.chordMethod, variant);
        }
        // Novelty is tested first, but the order decides nothing, as parseArguments refuses it
        // together with --section-cues. With neither option the section launcher is left alone.
        if (options.noveltySections)
            hooks.launchSections = launchNoveltySections;
        else if (options.sectionCues.has_value())
            hooks.launchSections = AlgoController::sectionJobLauncher (fileFromArgument (*options.sectionCues).getFullPathName().toStdString());
    };

    // The analyses note odd input on the standard streams (and the run notes its end when the
    // song closes); stdout carries only the JSON and stderr only this tool's own error line.
    const ScopedQuietStreams quiet;
    // A cue file left from an earlier run must not pass for this run's.
    if (options.sectionCues.has_value())
        fileFromArgument (*options.sectionCues).deleteFile();
    // Declared after quiet and therefore destroyed before it, so what the session prints while
    // closing is still dropped. Leaving by an exception unwinds in the same order, and the streams
    // work again by the time main writes its error line.
    SongAnalysisSession session (settings);
    const auto outcome = session.analyse (input);
    auto& models = session.getModels();

    // Each step has one bit in the outcome's masks. A step that was not reached need not have
    // failed, which is why the tuning below is read from completedSteps and not from the absence
    // of a failure.
    const auto failed = [&outcome] (uint32_t bit) { return (outcome.failedSteps & bit) != 0; };
    const auto because = outcome.lastError.empty() ? std::string() : ": " + outcome.lastError;
    if (failed (AlgoController::beatsBit))
        throw CliError ("beat detection failed" + because);
    // A network file that does not load or run (an output of another shape) sends the program to
    // its older estimator; asked for that network, the comparison would be void.
    if (! options.beatModel.empty() && BarDetectorJob::getLastMethod() != BarDetectorJob::Method::network)
        throw CliError ("the beat network " + options.beatModel + " could not be loaded or run");
    // Steps are tested one after another and the first failure ends the function, so one error
    // line is printed even if several steps failed. The message ends with the run's last error
    // text when there is one.
    if (failed (AlgoController::chordsBit))
        throw CliError ("chord recognition failed" + because);
    if (failed (AlgoController::tuningBit))
        throw CliError ("tuning estimation failed" + because);

    // The file was deleted before the run, so its presence now shows that this run wrote it.
    if (options.sectionCues.has_value() && ! fileFromArgument (*options.sectionCues).existsAsFile())
        throw CliError ("could not write the section cues to " + *options.sectionCues);
    if (options.featuresOutput.has_value())
    {
        // Uses the signal the session itself analysed instead of loading the song again, and
        // narrows it from double to float as loadAnalysisSignal does. A missing signal is passed
        // on as an empty one.
        const auto signal = models.audio.getAudioBufferMono11k (true);
        writeNetworkInput (signal != nullptr ? std::vector<float> (signal->begin(), signal->end()) : std::vector<float> {},
                           fileFromArgument (*options.featuresOutput));
    }
    if (options.chromaOutput.has_value())
    {
        // The recognizer is there once a chord analysis has left one behind; without it there are
        // no scored frames, and the option is reported as an error instead of being skipped.
        const auto recognizer = models.chords.getLastRecognizer();
        if (recognizer == nullptr)
            throw CliError ("no chord frames to write: the chord analysis did not run");
        writeChordFrames (*recognizer, fileFromArgument (*options.chromaOutput));
    }

    // The tuning as the song stores it; null when the run never got to it.
    const auto tuningCents = (outcome.completedSteps & AlgoController::tuningBit) != 0
                                 ? std::optional<double> (100.0 * (double) models.chords.EstimatedCentsOff.get())
                                 : std::nullopt;
    const auto key = keyText (models.chords.getKey());
    const auto chords = chordList (models.chords.getChords());
    // This run had no beat step, so the short form leaves out the keys that rest on beats and
    // sections instead of printing them empty.
    if (options.chordsOnly)
    {
        return "{\"tuning_cents\": " + numberOrNull (tuningCents, 2) + ", \"key\": " + jsonString (key)
               + ", \"chords\": " + chords + "}\n";
    }

    // The length closes the last section of each list, since sections are stored by their starts
    // alone.
    const double songSeconds = models.audio.getAudioLength();
    const auto bars = barsOf (models.beats, models.timeSignatures);
    // Decides whether there is a tempo: an interval of 0.5 s prints as 120.000, and a missing one
    // as null.
    const auto interval = medianInterval (bars.beats);
    return "{\"tuning_cents\": " + numberOrNull (tuningCents, 2)
                     + ", \"bpm\": " + numberOrNull (interval.has_value() ? std::optional<double> (60.0 / *interval) : std::nullopt, 3)
                     + ", \"meter\": " + numberOrNull (bars.meter, 0)
                     + ", \"time_signatures\": " + (bars.beats.size() >= 2 ? timeSignatureList (models.timeSignatures) : std::string ("[]"))
                     + ", \"key\": " + jsonString (key)
                     + ", \"beats\": " + timeList (bars.beats)
                     + ", \"downbeats\": " + timeList (bars.downbeats)
                     + ", \"chords\": " + chords
                     + sectionsJson (models.sections, songSeconds) + "}\n";
}

// Prints the result once the whole text exists, so a run that throws leaves stdout empty. Failures
// travel as exceptions to main, which turns them into an exit status; returning from here means
// success.
int run (const Options& options)
{
    // In notes mode just the input and the MIDI output are passed on; the other options play no
    // part there. Both branches give a finished JSON text.
    const auto json = options.notes ? notesToJson (options.input, options.midiOutput) : analyseToJson (options);
    std::fputs (json.c_str(), stdout);
    std::fflush (stdout);
    return 0;
}
} // namespace

// Sets up JUCE, runs the request and maps the outcome to an exit status: 0 for success or help, 1
// for a failure, 2 for a malformed command line. The handlers set status instead of returning, so
// the clean-up at the end is reached after an error too.
int main (int argc, char** argv)
{
    HeapPolicy::serveLargeBlocksFromTheSystem();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // JUCE keeps a plain pointer to the current logger and does not own it. The object must
    // therefore outlive its use, and the pointer is cleared at the end before this local goes
    // away.
    SilentLogger silentLogger;
    juce::Logger::setCurrentLogger (&silentLogger);

    int status = 0;
    try
    {
        // Skips the program name. std::min covers an argc of 0, where argv + 1 would lie beyond
        // argv + argc and the range would be invalid.
        const auto options = parseArguments (std::vector<std::string> (argv + std::min (argc, 1), argv + argc));
        if (options.help)
            std::fputs (kHelp, stdout);
        else
            status = run (options);
    }
    catch (const UsageError& e)
    {
        // This handler has to stand before the one for std::exception, from which UsageError also
        // derives; in the other order a bad command line would exit with 1. std::cerr works here
        // because the scope that silenced it has ended.
        std::cerr << "lyrovant-analyze: " << e.what() << " (usage: lyrovant-analyze FILE [--features OUT.npy] [--section-method hierarchy|novelty]"
                     " [--chords-only] [--chord-models BUNDLE] [--chroma OUT.npy]; lyrovant-analyze --notes FILE [--midi OUT.mid])" << std::endl;
        status = 2;
    }
    catch (const std::exception& e)
    {
        // Takes CliError and also standard exceptions raised deeper down, such as a failed
        // allocation, so they end in one line and status 1 instead of terminating the process.
        std::cerr << "lyrovant-analyze: " << e.what() << std::endl;
        status = 1;
    }

    // The network's session must go before the runtime's shared environment.
    RnnBeatTracker::getInstance().unload();
    releaseSharedOrtEnv();
    juce::Logger::setCurrentLogger (nullptr);
    return status;
}
