/*
 * Runs the analysis command-line program as a child process on audio files and checks its exit
 * code, the JSON it prints and the files it dumps. Most of the audio is synthesised with fixed
 * seeds, so tempo, meter and chords are known beforehand; one test detunes a kept recording
 * instead. The fixture writes a click track into a temp folder, runAnalyze starts the program on
 * it, and the expect helpers check the lists in the parsed result. One test also runs the same
 * analysis inside this process through a SongDocument, saves the song and compares it with the
 * program's output.
 */
#include "analysis/AnalysisServices.h"
#include "analysis/beats/TestBeatModels.h"
#include "analysis/chords/ChordRecognizer.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/PitchShiftOffline.h"
#include "model/SongDocument.h"
#include "support/ChordSignals.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
constexpr double kFileRate = 44100.0;
// At 44.1 kHz a beat is 22050 samples, so the click bursts of 2500 and 1500 samples die away long
// before the next beat.
constexpr double kBeatSeconds = 0.5; // 120 BPM

struct AnalyzeRun
{
    // Stays -1, with empty output, when the program could not be started. Tests that want success
    // then fail on the exit code; the test of bad command lines, which accepts any code but 0,
    // fails on the missing error text.
    int exitCode = -1;
    juce::String output;
};

/** Runs the program; with captureErrors stderr is read together with stdout, else only stdout. */
AnalyzeRun runAnalyze (const juce::StringArray& args, bool captureErrors)
{
    // Passing a list instead of one command string keeps each element a single argument, so the
    // space in "clicks 120.wav" needs no quoting.
    juce::StringArray command { LYROVANT_ANALYZE_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    AnalyzeRun run;
    const int streams = juce::ChildProcess::wantStdOut | (captureErrors ? juce::ChildProcess::wantStdErr : 0);
    if (! process.start (command, streams))
        return run;
    // The output is read to its end before the wait: a child that fills its pipe while nobody
    // reads would block and never exit. The exit code is asked for last, once the process has
    // finished.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

/** Sixteen seconds of 4/4 at 120 BPM: noise-burst clicks (fixed seed) from 0.5 s on, every
    fourth one twice as loud and brighter, over a quiet A3. */
void writeAccentedClickTrack (const juce::File& file)
{
    const int length = (int) (16.0 * kFileRate);
    juce::AudioBuffer<float> audio (1, length);
    audio.clear();
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    int beat = 0;
    // The beats run from 0.5 s to 15.5 s, 31 in all, with the loud ones at 0.5, 2.5 and so on up
    // to 14.5 s. The last burst ends at sample 683550 + 2500 = 686050, inside the 705600 of the
    // file; a later end time or longer bursts would need a bounds check, as addSample makes none
    // in a release build.
    for (double t = 0.5; t < 15.6; t += kBeatSeconds, ++beat)
    {
        const bool downbeat = beat % 4 == 0;
        const float gain = downbeat ? 0.9f : 0.45f;
        // Time constants in samples: 400 is about 9 ms and 250 about 6 ms. After 2500 samples the
        // longer one has fallen to exp(-6.25), about 0.002, so cutting the burst there leaves no
        // audible step.
        const float decay = downbeat ? 400.0f : 250.0f;
        for (int i = 0; i < 2500; ++i)
            audio.addSample (0, (int) std::lround (t * kFileRate) + i, gain * noise (random) * std::exp (-(float) i / decay));
    }
    for (int i = 0; i < length; ++i)
        audio.addSample (0, i, 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / kFileRate));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), kFileRate, 1, 16, {}, 0));
    // A failed ASSERT returns from this function only, which is why it returns void. Called from
    // SetUp, it also keeps the test body from running. The writer completes the file when it goes
    // out of scope at the end.
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
}

/** Checks a section list: [start, end, label] rows that tile 0 .. songSeconds. */
void expectSectionsTileTheSong (const juce::var& sections, double songSeconds)
{
    // getArray gives null for anything but an array, so a missing list fails here instead of being
    // dereferenced. A fatal failure leaves only this helper; the calling test goes on to its next
    // check.
    const auto* rows = sections.getArray();
    ASSERT_NE (rows, nullptr);
    ASSERT_FALSE (rows->isEmpty());
    // Carries the end of one row over to the start wanted of the next. For the rows 0 to 8 and 8
    // to 16 it goes 0, 8, 16, and the last value must be the song's length. Gaps and overlaps both
    // show up as a start that differs.
    double expectedStart = 0.0;
    for (const auto& row : *rows)
    {
        ASSERT_TRUE (row.isArray());
        ASSERT_EQ (row.size(), 3);
        EXPECT_NEAR ((double) row[0], expectedStart, 1.0e-5);
        EXPECT_GT ((double) row[1], (double) row[0]);
        EXPECT_TRUE (row[2].isString());
        EXPECT_FALSE (row[2].toString().isEmpty());
        expectedStart = row[1];
    }
    EXPECT_NEAR (expectedStart, songSeconds, 1.0e-3);
}

// Gives an empty list when the value is no array, so callers check the size before they rely on
// the contents.
std::vector<double> timesOf (const juce::var& list)
{
    std::vector<double> times;
    if (auto* array = list.getArray())
        for (const auto& v : *array)
            times.push_back ((double) v);
    return times;
}

/** The chords run from 0 to the song's end without gaps, each [start, end, label]; the key is
    empty exactly when no chord has a root. */
void expectChordsCoverTheSong (const juce::var& result, double seconds)
{
    const auto* chords = result["chords"].getArray();
    ASSERT_NE (chords, nullptr);
    ASSERT_FALSE (chords->isEmpty());
    double previousEnd = 0.0;
    bool rooted = false;
    for (const auto& chord : *chords)
    {
        ASSERT_EQ (chord.size(), 3);
        EXPECT_NEAR ((double) chord[0], previousEnd, 1.0e-6);
        EXPECT_GT ((double) chord[1], (double) chord[0]);
        previousEnd = (double) chord[1];
        // The label "N" stands for no chord; one other label anywhere is enough to require a key.
        rooted = rooted || chord[2].toString() != "N";
    }
    EXPECT_NEAR (previousEnd, seconds, 0.01);

    // Both outcomes are accepted because the click track holds a single quiet tone, which may or
    // may not be taken for a chord. What must hold is that key and chords agree.
    const auto key = result["key"].toString();
    if (rooted)
        EXPECT_TRUE (key.endsWith (" major") || key.endsWith (" minor")) << key;
    else
        EXPECT_EQ (key, juce::String()); // no chords, no key
}


/** A song of chords, each `beatsPerBar` beats of 0.5 s long, after half a second of silence, with
    a noise-burst click on every beat (the bar's first one louder): bass and triad per chord. */
void writeChordSongWithClicks (const juce::File& file, const std::vector<testing_support::HeldChord>& chords)
{
    const int rate = (int) kFileRate;
    auto music = testing_support::makeChordSong (chords, rate);
    // Half a second of silence, 22050 samples, comes before the music. It has to match the 0.5 s
    // at which the clicks start below, or the clicks would drift off the chord changes.
    const int lead = rate / 2;
    juce::AudioBuffer<float> audio (1, lead + (int) music.size());
    audio.clear();
    for (size_t i = 0; i < music.size(); ++i)
        audio.setSample (0, lead + (int) i, (float) music[i]);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    double start = 0.5;
    for (const auto& chord : chords)
    {
        // Rounded, since the division need not come out whole in floating point: a 2 s chord gives
        // 4 beats, a 1.5 s waltz chord 3. As a chord fills one bar, its first beat is the downbeat
        // and gets the louder click.
        const int beatsInChord = (int) std::lround (chord.seconds / kBeatSeconds);
        for (int b = 0; b < beatsInChord; ++b)
        {
            const int at = (int) std::lround ((start + b * kBeatSeconds) * kFileRate);
            const float gain = b == 0 ? 0.5f : 0.25f;
            for (int i = 0; i < 1500 && at + i < audio.getNumSamples(); ++i)
                audio.addSample (0, at + i, gain * noise (random) * std::exp (-(float) i / 300.0f));
        }
        start += chord.seconds;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), kFileRate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** What the program writes into a song after it opened the audio and analysed it: its models and
    analysis services, a pool of three workers, a new song document whose own run starts when the
    audio has loaded; the song is saved when the run has ended. Returns the saved song's tree. */
juce::ValueTree analyseAsTheProgramAndSave (const juce::File& audioFile, const juce::File& songFile)
{
    // The order of these objects matters, as they are destroyed in reverse: the temp paths are in
    // place before the services and models are built, and go after them.
    testing_support::ScopedAppPaths paths;
    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    // RegisteredModels only builds and registers its models, so the linking and the init calls
    // have to be made by hand here, before a document is attached to them.
    models.beats.setTimeSignatureDataModel (&models.timeSignatures);
    models.timeSignatures.init();
    models.sections.init();
    models.lyrics.init();
    addAnalysisServices (core);
    // Declared after the services, the pool is destroyed before them. That is why the function
    // stops the jobs and clears core.jobPool at the end: the pointer must not outlive the pool.
    ProgressMonitoredThreadPool pool (3);
    core.jobPool = &pool;

    // Kept outside the block so that the tree survives the document. It stays invalid when the
    // saved file cannot be parsed, which the caller checks.
    juce::ValueTree saved;
    {
        SongDocument document (models.audio, nullptr, SongDocument::noPlayback);
        document.createForMediaFile (audioFile);
        document.attachDataModels();
        // Both halves of the condition are needed. There is no run until the audio has loaded, and
        // at that point "not running" alone would already be true and the song would be saved
        // without an analysis.
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return document.getAnalysisRun() != nullptr && ! document.isAnalysisRunning(); },
                                                 300000));
        document.setFile (songFile);
        // The tree is read back from the written file, not taken from the document, so the
        // comparison covers what saving really stores.
        EXPECT_TRUE (document.writeSongFile().wasOk());
        if (auto xml = juce::parseXML (document.getFile()))
            saved = juce::ValueTree::fromXml (*xml);
        // Background work is aborted before the models are detached, and both happen while the
        // document still exists.
        document.abortBackgroundWork();
        document.detachDataModels();
    }
    pool.StopAllJobs ({});
    core.jobPool = nullptr;
    return saved;
}

// GoogleTest makes a new fixture for each test, so every test gets its own folder and click track,
// and the files one test writes cannot reach another. The folder is deleted with the fixture.
class AnalyzeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song = folder.get().getChildFile ("clicks 120.wav");
        writeAccentedClickTrack (song);
    }

    testing_support::TempFolder folder;
    juce::File song;
};

TEST_F (AnalyzeTest, ClickTrackGivesTempoBeatsMeterAndDownbeatsAsJson)
{
    const auto features = folder.get().getChildFile ("features.npy");
    const auto run = runAnalyze ({ song.getFullPathName(), "--features", features.getFullPathName() }, false);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::var result;
    ASSERT_TRUE (juce::JSON::parse (run.output, result).wasOk()) << run.output;
    ASSERT_TRUE (result.isObject()) << run.output;
    for (const char* key : { "tuning_cents", "bpm", "meter", "time_signatures", "key", "beats", "downbeats", "chords",
                              "sections", "found_sections", "section_levels" })
        EXPECT_TRUE (result.hasProperty (key)) << key;

    // Sections: the shown ones start on bar lines, their level is one of the levels, and every
    // level covers the whole song.
    expectSectionsTileTheSong (result["sections"], 16.0);
    expectSectionsTileTheSong (result["found_sections"], 16.0);
    const auto* barLines = result["downbeats"].getArray();
    ASSERT_NE (barLines, nullptr);
    // Starts at 1 because the first section begins at 0, as the tiling check demands, while the
    // first click comes only at 0.5 s.
    for (int i = 1; i < result["sections"].size(); ++i)
    {
        const double start = result["sections"][i][0];
        EXPECT_TRUE (std::any_of (barLines->begin(), barLines->end(), [&] (const juce::var& d)
                                  { return std::abs ((double) d - start) < 1.0e-3; }))
            << "section " << i << " at " << start << " s starts on no bar line";
    }
    const auto* levels = result["section_levels"].getArray();
    ASSERT_NE (levels, nullptr);
    ASSERT_FALSE (levels->isEmpty());
    // Levels are compared as JSON text, so the match must be exact in every time and label; a
    // level that is merely close does not count.
    bool shownIsALevel = false;
    for (const auto& level : *levels)
    {
        expectSectionsTileTheSong (level, 16.0);
        shownIsALevel = shownIsALevel || juce::JSON::toString (level) == juce::JSON::toString (result["found_sections"]);
    }
    EXPECT_TRUE (shownIsALevel);

    EXPECT_NEAR ((double) result["bpm"], 120.0, 1.0);
    // One chord all through says nothing of the meter: the song keeps its 4-beat bars.
    EXPECT_EQ ((int) result["meter"], 4);
    ASSERT_EQ (result["time_signatures"].size(), 1);
    EXPECT_EQ (result["time_signatures"][0][1].toString(), "4/4");
    EXPECT_LE ((double) result["time_signatures"][0][0], 0.5) << "the bar grid starts with the song";
    expectChordsCoverTheSong (result, 16.0);
    const auto& tuning = result["tuning_cents"];
    EXPECT_TRUE (tuning.isVoid() || (std::isfinite ((double) tuning) && std::abs ((double) tuning) <= 51.0));

    const auto beats = timesOf (result["beats"]);
    // The file has 31 clicks; the lower bound leaves room for some missed at the ends. One missed
    // in the middle is still caught, as it makes a gap of 1.0 s where 0.5 s is wanted.
    ASSERT_GE (beats.size(), 20u);
    for (size_t i = 1; i < beats.size(); ++i)
    {
        SCOPED_TRACE ("beat " + std::to_string (i));
        EXPECT_NEAR (beats[i] - beats[i - 1], kBeatSeconds, 0.02);
    }

    const auto downbeats = timesOf (result["downbeats"]);
    ASSERT_GE (downbeats.size(), 4u);
    // Moves only forwards, which works because both lists ascend. With beats at 0.5, 1.0, 1.5 and
    // so on, the downbeat at 2.5 stops the search at index 4. The small margin keeps a beat that
    // differs by rounding from being skipped.
    size_t beatIndex = 0;
    for (size_t k = 0; k < downbeats.size(); ++k)
    {
        SCOPED_TRACE ("downbeat " + std::to_string (k));
        // Each downbeat is one of the beats, four beats after the one before.
        while (beatIndex < beats.size() && beats[beatIndex] < downbeats[k] - 1.0e-6)
            ++beatIndex;
        ASSERT_LT (beatIndex, beats.size());
        EXPECT_NEAR (beats[beatIndex], downbeats[k], 1.0e-6);
        if (k > 0)
        {
            // The tolerance is that of four beat gaps of 0.02 s each.
            EXPECT_NEAR (downbeats[k] - downbeats[k - 1], 4 * kBeatSeconds, 0.08);
        }
    }

    // The features file: a float32 .npy of [frames, 81] frames.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (features.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 10u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "\x93NUMPY", 6), 0);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    // The header's length is stored in bytes 8 and 9, low byte first, and the header follows at
    // byte 10. The bytes 0x76 and 0x00 give 118, so the data would start at 128.
    const size_t headerLength = (size_t) data[8] | ((size_t) data[9] << 8);
    const auto header = juce::String::fromUTF8 ((const char*) data + 10, (int) headerLength);
    EXPECT_TRUE (header.contains ("'<f4'")) << header;
    // getIntValue stops at the comma, so "(1600, 81)" gives 1600. The number is then put back into
    // the text to check the whole shape, and the size check below shows that exactly that many
    // rows follow, with nothing cut off or added.
    const int rows = header.fromFirstOccurrenceOf ("'shape': (", false, false).getIntValue();
    EXPECT_TRUE (header.contains ("'shape': (" + juce::String (rows) + ", 81)")) << header;
    EXPECT_GT (rows, 100);
    EXPECT_EQ (bytes.getSize() - 10 - headerLength, (size_t) rows * 81 * sizeof (float));
}


TEST_F (AnalyzeTest, ChordsOnlyRunDumpsTheClassifiedFramesWithTheirTimes)
{
    const auto chroma = folder.get().getChildFile ("chroma.npy");
    const auto run = runAnalyze ({ song.getFullPathName(), "--chords-only", "--chroma", chroma.getFullPathName() }, false);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::var result;
    ASSERT_TRUE (juce::JSON::parse (run.output, result).wasOk()) << run.output;
    EXPECT_TRUE (result["beats"].isVoid()); // no beat detection in this mode
    expectChordsCoverTheSong (result, 16.0);

    // The full analysis recognises the same chords: the frame-level models read no beats.
    const auto full = runAnalyze ({ song.getFullPathName() }, false);
    juce::var fullResult;
    ASSERT_TRUE (juce::JSON::parse (full.output, fullResult).wasOk()) << full.output;
    // Comparing the JSON text demands identical times and labels, not just similar ones.
    EXPECT_EQ (juce::JSON::toString (fullResult["chords"]), juce::JSON::toString (result["chords"]));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (chroma.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 10u);
    const auto* data = static_cast<const char*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data, "\x93NUMPY", 6), 0);
    uint16_t headerLength = 0;
    // Copies the two length bytes in the machine's own byte order, which matches the file on a
    // little-endian machine.
    std::memcpy (&headerLength, data + 8, 2);
    const juce::String header (data + 10, headerLength);
    EXPECT_TRUE (header.contains ("'descr': '<f4'")) << header;
    const int rows = header.fromFirstOccurrenceOf ("'shape': (", false, false).getIntValue();
    EXPECT_TRUE (header.contains (", 61)")) << header; // start time, then 5 sub-bands of 12
    ASSERT_EQ (bytes.getSize() - 10 - headerLength, (size_t) rows * 61 * sizeof (float));
    // 16 s at 11025 Hz with a hop of 1024 samples
    EXPECT_NEAR (rows, 16.0 * 11025.0 / 1024.0, 2.0);

    const auto* values = reinterpret_cast<const float*> (data + 10 + headerLength);
    // One frame is about 0.093 s. Sixteen seconds make about 172.3 frames, so between 171 and 174
    // rows pass the check above, and row 171 must carry a time near 15.88 s.
    constexpr double kPeriod = 1024.0 / 11025.0;
    for (int t = 0; t < rows; ++t)
    {
        const float* row = values + (size_t) t * 61;
        ASSERT_NEAR (row[0], t * kPeriod, 1.0e-4) << "frame " << t;
        for (int b = 0; b < 5; ++b)
        {
            // Column 0 is the time, so tone c of band b sits at 1 + 12 * b + c; the last one, band
            // 4 and tone 11, is column 60. The sum of squares is 1 for a normalised band.
            double sum = 0.0;
            for (int c = 0; c < 12; ++c)
                sum += (double) row[1 + 12 * b + c] * row[1 + 12 * b + c];
            // each sub-band is L2-normalised, or zero for a frame too quiet to normalise
            EXPECT_TRUE (std::abs (sum - 1.0) < 1.0e-3 || sum < 1.0e-6) << "frame " << t << " band " << b << ": " << sum;
        }
    }
}

TEST_F (AnalyzeTest, NoveltyMethodGivesOneLevelOfNamedSections)
{
    const auto run = runAnalyze ({ song.getFullPathName(), "--section-method", "novelty" }, false);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::var result;
    ASSERT_TRUE (juce::JSON::parse (run.output, result).wasOk()) << run.output;
    expectSectionsTileTheSong (result["sections"], 16.0);
    // The single level is compared with found_sections; the shown sections are only required to
    // cover the song.
    ASSERT_EQ (result["section_levels"].size(), 1);
    EXPECT_EQ (juce::JSON::toString (result["section_levels"][0]), juce::JSON::toString (result["found_sections"]));
}

TEST_F (AnalyzeTest, SectionCuesComeWithTheSectionsAsFoundBeforeTheBoundaryModel)
{
    const auto cues = folder.get().getChildFile ("cues.tsv");
    // Old contents are put there on purpose: if the program appended to the file or left it alone,
    // the first line would not be the header.
    ASSERT_TRUE (cues.replaceWithText ("left from an earlier run\n"));
    const auto run = runAnalyze ({ song.getFullPathName(), "--section-cues", cues.getFullPathName() }, false);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::var result;
    ASSERT_TRUE (juce::JSON::parse (run.output, result).wasOk()) << run.output;
    expectSectionsTileTheSong (result["sections"], 16.0);
    juce::StringArray lines;
    cues.readLines (lines);
    // Blank lines would fail the column count below, so they are dropped first. A file with only
    // the header still passes.
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("time\tlevel_share\t")) << lines[0];
    // The time and 22 cues a row, the header's names included.
    for (const auto& line : lines)
        EXPECT_EQ (juce::StringArray::fromTokens (line, "\t", "").size(), 23) << line;
}

TEST_F (AnalyzeTest, SilenceIsAResultWithoutBeatsAndWithNothingOnStderr)
{
    const auto silence = folder.get().getChildFile ("silence.wav");
    {
        // The block ends the writer's life before the program starts, so the file is complete when
        // it is read.
        juce::AudioBuffer<float> audio (1, (int) (3.0 * kFileRate));
        audio.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (silence), kFileRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }
    // stderr is read too: anything the analyses note there would break the JSON.
    const auto run = runAnalyze ({ silence.getFullPathName() }, true);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::var result;
    ASSERT_TRUE (juce::JSON::parse (run.output, result).wasOk()) << run.output;
    // No estimate: the song keeps A = 440 Hz, never a 50-cent shift.
    EXPECT_EQ ((double) result["tuning_cents"], 0.0) << run.output;
    // No beats: the program's run stops there, so the song has no bars, chords, key or sections.
    for (const char* list : { "beats", "downbeats", "time_signatures", "chords", "sections", "section_levels" })
    {
        // The size alone would prove little, since a missing property also has size 0. The lists
        // must be present and empty.
        EXPECT_TRUE (result[list].isArray()) << list;
        EXPECT_EQ (result[list].size(), 0) << list;
    }
    EXPECT_TRUE (result["meter"].isVoid());
    EXPECT_EQ (result["key"].toString(), "");
}

TEST_F (AnalyzeTest, TheToolGivesTheBarsMeterKeyAndChordsTheProgramsAnalysisWritesIntoTheSong)
{
    using testing_support::HeldChord;
    struct Case
    {
        const char* name;
        std::vector<HeldChord> chords;
        int meter;
    };
    // C, G, Am, F in 4/4 (a bar each); and a waltz in D: D, G, A7, D, Bm, G, A, D, a bar of 3 each.
    std::vector<HeldChord> waltz;
    // MIDI note numbers with the bass first: { 43, 62, 67, 71 } is a low G under D, G and B, a G
    // major chord, and { 45, 61, 64, 67 } is A with C sharp, E and G, the A7.
    const std::vector<std::vector<int>> waltzChords { { 50, 62, 66, 69 }, { 43, 62, 67, 71 }, { 45, 61, 64, 67 },
                                                      { 50, 62, 66, 69 }, { 47, 62, 66, 71 }, { 43, 62, 67, 71 },
                                                      { 45, 61, 64, 69 }, { 50, 62, 66, 69 } };
    // Two rounds of eight bars make 16 bars of 1.5 s, 24 s of music.
    for (int round = 0; round < 2; ++round)
        for (const auto& notes : waltzChords)
            waltz.push_back ({ notes, 3 * kBeatSeconds });
    const Case cases[] = { { "pop in 4/4", testing_support::popProgression (4 * kBeatSeconds, 3), 4 },
                           { "waltz in 3/4", waltz, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The slash in the case name would be read as a folder separator, so "pop in 4/4" becomes
        // "pop in 4-4.wav".
        const auto audioFile = folder.get().getChildFile (juce::String (c.name).replace ("/", "-") + ".wav");
        writeChordSongWithClicks (audioFile, c.chords);
        // The same audio file goes through both routes: first the analysis in this process, whose
        // saved song is the reference, then the command-line tool.
        const auto program = analyseAsTheProgramAndSave (audioFile, folder.get().getChildFile ("program.lvsong/program.song"));
        ASSERT_TRUE (program.isValid());

        const auto run = runAnalyze ({ audioFile.getFullPathName() }, false);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        juce::var tool;
        ASSERT_TRUE (juce::JSON::parse (run.output, tool).wasOk()) << run.output;

        // Time signatures: the same list, and the tool's meter is the first one's.
        const auto signatures = program.getChildWithName (IDs::TimeSigs);
        ASSERT_GT (signatures.getNumChildren(), 0);
        // The counts are compared with a fatal check, so the loop below never pairs a row with one
        // that is not there.
        ASSERT_EQ (tool["time_signatures"].size(), signatures.getNumChildren());
        for (int i = 0; i < signatures.getNumChildren(); ++i)
        {
            EXPECT_NEAR ((double) tool["time_signatures"][i][0], (double) signatures.getChild (i)[IDs::startTime], 1.0e-4);
            EXPECT_EQ (tool["time_signatures"][i][1].toString(), signatures.getChild (i)[IDs::markerText].toString());
        }
        EXPECT_EQ ((int) tool["meter"], c.meter);
        EXPECT_EQ (juce::String ((int) tool["meter"]) + "/4", signatures.getChild (0)[IDs::markerText].toString());

        // Bars: every bar line of the song within the beats is one of the tool's downbeats.
        const auto beats = timesOf (tool["beats"]);
        const auto downbeats = timesOf (tool["downbeats"]);
        ASSERT_GE (beats.size(), 8u);
        std::vector<double> barLines;
        for (const auto& bar : program.getChildWithName (IDs::Beats).getChildWithName (IDs::BeatTimings))
        {
            const double t = bar[IDs::time];
            // The song's bar grid can reach beyond the detected beats, while the tool's downbeats
            // are taken from among them. Bar lines outside the beats are left out, with 1 ms of
            // slack at both ends, before the two lists are paired by index.
            if (t >= beats.front() - 1.0e-3 && t <= beats.back() + 1.0e-3)
                barLines.push_back (t);
        }
        ASSERT_EQ (barLines.size(), downbeats.size());
        for (size_t i = 0; i < barLines.size(); ++i)
            EXPECT_NEAR (barLines[i], downbeats[i], 1.0e-3) << "bar " << i;

        // The key and the chords.
        const auto tonal = program.getChildWithName (IDs::Tonal);
        // The song stores a minor key with a trailing "m" and the tool writes the mode out: "Am"
        // becomes "A minor" and "C" becomes "C major".
        const auto storedKey = tonal[IDs::Key].toString();
        EXPECT_EQ (tool["key"].toString(), storedKey.endsWithChar ('m') ? storedKey.dropLastCharacters (1) + " minor" : storedKey + " major");
        const auto chords = tonal.getChildWithName (IDs::Chords);
        // Requires more than three chords, so that two nearly empty results cannot pass as equal.
        ASSERT_GT (chords.getNumChildren(), 3);
        ASSERT_EQ (tool["chords"].size(), chords.getNumChildren());
        for (int i = 0; i < chords.getNumChildren(); ++i)
        {
            const auto marker = chords.getChild (i);
            EXPECT_NEAR ((double) tool["chords"][i][0], (double) marker[IDs::startTime], 1.0e-5);
            EXPECT_NEAR ((double) tool["chords"][i][1], (double) marker[IDs::endTime], 1.0e-5);
            // The song's chord text goes through standardChordLabel first, because the tool prints
            // its labels in that form.
            EXPECT_EQ (tool["chords"][i][2].toString().toStdString(), standardChordLabel (marker[IDs::markerText].toString().toStdString()));
        }
    }
}

/** The kept recording as one channel (the mean of its channels) and its rate. */
std::vector<float> readKeptRecording (const juce::String& name, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (LYROVANT_RECORDINGS_DIR).getChildFile (name)));
    // An empty result tells the caller that the recording could not be opened; rate is then left
    // as it was.
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    const int length = (int) reader->lengthInSamples;
    const int channels = (int) reader->numChannels;
    juce::AudioBuffer<float> audio (channels, length);
    reader->read (&audio, 0, length, 0, true, true);
    // Each channel is divided by the channel count as it is added, so the result is the mean and
    // stays within the range of the input.
    std::vector<float> mono ((size_t) length, 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += audio.getSample (c, i) / (float) channels;
    return mono;
}

void writeMonoWav (const juce::File& file, const std::vector<float>& samples, double rate)
{
    juce::AudioBuffer<float> audio (1, (int) samples.size());
    audio.copyFrom (0, 0, samples.data(), (int) samples.size());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// A recording tuned tens of cents away from A = 440 Hz is the same song in the same key: the tuning
// estimate follows the detuning and the chords, and so the key, do not.
TEST_F (AnalyzeTest, ARecordingTunedOffByTensOfCentsKeepsItsKey)
{
    double rate = 0.0;
    const auto recording = readKeptRecording ("sorohanro_-_solo-trumpet-06.ogg", rate);
    ASSERT_FALSE (recording.empty());

    // The result comes back through a parameter because ASSERT needs a lambda that returns void.
    // If a step fails, the result may stay void, and its key then reads as empty.
    const auto analyse = [&] (int cents, juce::var& result)
    {
        // Works on a copy, as the shift changes the samples in place and the recording is needed
        // again for the next amount.
        auto samples = recording;
        pitchShiftMonoOffline (samples, (size_t) rate, cents);
        const auto file = folder.get().getChildFile ("trumpet " + juce::String (cents) + " cents.wav");
        writeMonoWav (file, samples, rate);
        const auto run = runAnalyze ({ file.getFullPathName(), "--chords-only" }, false);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_TRUE (juce::JSON::parse (run.output, result).wasOk()) << run.output;
    };

    juce::var inTune;
    analyse (0, inTune);
    const auto key = inTune["key"].toString();
    ASSERT_TRUE (key.isNotEmpty());
    // The recording has a tuning of its own, so the shifted runs are compared with this value and
    // not with 0: a base of 5 cents would call for 35 and -35, each within 10.
    const double tuning = inTune["tuning_cents"];

    // Both shifts are below 50 cents, half a semitone; beyond that a note lies nearer to its
    // neighbour and the key could rightly change.
    for (int cents : { 30, -40 })
    {
        SCOPED_TRACE (cents);
        juce::var shifted;
        analyse (cents, shifted);
        EXPECT_EQ (shifted["key"].toString(), key);
        EXPECT_NEAR ((double) shifted["tuning_cents"], tuning + cents, 10.0);
    }
}

TEST_F (AnalyzeTest, BadCommandLinesAndFilesGiveOneErrorLineAndFailure)
{
    const auto garbage = folder.get().getChildFile ("not audio.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not a sound file"));
    // A FIFO given as the chord models was taken for no file: the built-in models ran, exit 0.
    const auto fifo = folder.get().getChildFile ("models.fifo");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the run
    // instead of ending it with an error.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::String whyNot;
    const auto badDownbeats = test_beat_models::make ("baddownbeats", folder.get(), whyNot);
    ASSERT_NE (badDownbeats, juce::File()) << whyNot;
    struct Case
    {
        const char* name;
        juce::StringArray args;
        // Words the error line must contain. Cases that leave it out are checked only for the exit
        // code, the prefix and the single line.
        const char* says = "";
    };
    // The option cases use the valid click track as input, so the failure has to come from the
    // option named in the case.
    const Case cases[] = {
        { "missing file", { folder.get().getChildFile ("no such song.wav").getFullPathName() } },
        { "not audio", { garbage.getFullPathName() } },
        { "no input", {} },
        { "unknown option", { song.getFullPathName(), "--bogus" } },
        { "features without a file", { song.getFullPathName(), "--features" } },
        { "section method without a name", { song.getFullPathName(), "--section-method" } },
        { "unknown section method", { song.getFullPathName(), "--section-method", "spectral" } },
        { "chroma without a file", { song.getFullPathName(), "--chroma" } },
        { "chord models without a file", { song.getFullPathName(), "--chord-models" } },
        { "chord method without a name", { song.getFullPathName(), "--chord-method" } },
        { "unknown chord method", { song.getFullPathName(), "--chords-only", "--chord-method", "neural" } },
        { "missing chord models", { song.getFullPathName(), "--chords-only", "--chord-models",
                                    folder.get().getChildFile ("none.bin").getFullPathName() } },
        { "unreadable chord models", { song.getFullPathName(), "--chords-only", "--chord-models", garbage.getFullPathName() },
          "chord models could not be read" },
        { "chord models from a FIFO", { song.getFullPathName(), "--chords-only", "--chord-models", fifo.getFullPathName() },
          "chord models could not be read" },
        { "beat network without a file", { song.getFullPathName(), "--beat-model" } },
        { "missing beat network", { song.getFullPathName(), "--beat-model",
                                    folder.get().getChildFile ("none.onnx").getFullPathName() },
          "beat network not found" },
        // A file that is no network sent the run to the older estimator, scored as that network.
        { "unreadable beat network", { song.getFullPathName(), "--beat-model", garbage.getFullPathName() },
          "could not be loaded" },
        // It loads, but its downbeat output is not one value per frame: it does not run.
        { "beat network with a malformed downbeat output",
          { song.getFullPathName(), "--beat-model", badDownbeats.getFullPathName() }, "could not be loaded or run" },
        { "features into a missing folder",
          { song.getFullPathName(), "--features", folder.get().getChildFile ("none/f.npy").getFullPathName() } },
        { "section cues without a file", { song.getFullPathName(), "--section-cues" } },
        { "section cues of the novelty method",
          { song.getFullPathName(), "--section-method", "novelty", "--section-cues",
            folder.get().getChildFile ("c.tsv").getFullPathName() },
          "goes with the hierarchy" },
        { "section cues into a missing folder",
          { song.getFullPathName(), "--section-cues", folder.get().getChildFile ("none/c.tsv").getFullPathName() },
          "could not write the section cues" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both streams are captured, so part of a result printed on stdout before the error would
        // break the checks on the prefix or the single line.
        const auto run = runAnalyze (c.args, true);
        EXPECT_NE (run.exitCode, 0);
        // The line's own ending is trimmed first; a newline that is still there means a second
        // line.
        const auto text = run.output.trimEnd();
        EXPECT_TRUE (text.startsWith ("lyrovant-analyze: ")) << text;
        EXPECT_FALSE (text.containsChar ('\n')) << text;
        EXPECT_TRUE (text.contains (c.says)) << text;
    }
}
} // namespace
