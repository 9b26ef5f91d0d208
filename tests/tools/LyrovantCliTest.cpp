/*
 * Runs the command-line tool as a child process on a synthetic song and checks its exit code,
 * printed text and files, partly against results computed in-process by the program's own classes.
 * The fixture writes the song before each test, and the tests pass its path to the tool. Small
 * helpers start the tool, parse its .npy dump, load the song through the audio model, and let
 * Python scripts write tiny networks with predictable outputs. Tests that must run a network are
 * skipped without ONNX Runtime, while the error test changes its expected message instead.
 */
#include "BuildPaths.h"
#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "separation/OrtApiLoader.h"
#include "separation/SharedOrtEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>

namespace
{
// Values per frame in the feature dump. It serves both as the upper limit handed to the front end
// and as the row stride when the probe network's weighted sums are recomputed, so the two uses
// have to agree.
constexpr int kBands = 81;
constexpr double kFileRate = 44100.0;

struct CliRun
{
    // Stays -1 when the tool cannot be started. The tests expect 0, 1 or 2, so a tool that never
    // ran cannot pass for a successful or a cleanly failing run.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

CliRun runCli (const juce::StringArray& args)
{
    // The program path comes first, followed by one list entry per argument, so a path with spaces
    // needs no quoting by the caller.
    juce::StringArray command { LYROVANT_CLI_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    CliRun run;
    if (! process.start (command))
        return run;
    // Read before waiting: a child that fills the output pipe blocks until someone empties it, so
    // waiting first could stall both sides. The read returns once the output ends, and the exit
    // code is fetched after that.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

/** Eight seconds of stereo clicks at 120 BPM (noise bursts, fixed seed) with a quiet tone. */
void writeClickTrack (const juce::File& file)
{
    // 8 s at 44100 Hz is 352800 samples per channel.
    const int length = (int) (8.0 * kFileRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    // The fixed seed gives the same noise on every run, so beat counts and spectrogram values do
    // not vary between runs.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Clicks start at 0.5, 1.0 and so on up to 7.5 s, which makes 15. Steps of 0.5 are exact in
    // binary, so no click is lost to rounding. The last one ends at sample 330750 + 2000 = 332750,
    // well inside the buffer.
    for (double t = 0.5; t < 7.8; t += 0.5)
        for (int i = 0; i < 2000; ++i)
        {
            // The burst decays by a factor e every 300 samples, about 7 ms, so its energy sits at
            // the onset. One noise value feeds both channels, the right at 0.7 of the left, so
            // mixing down to mono cannot cancel the click.
            const float v = 0.8f * noise (random) * std::exp (-(float) i / 300.0f);
            audio.addSample (0, (int) (t * kFileRate) + i, v);
            audio.addSample (1, (int) (t * kFileRate) + i, 0.7f * v);
        }
    // The tone goes to the left channel only, so the channels differ by more than a gain. The peak
    // stays below 0.8 + 0.05 = 0.85, which leaves the 16-bit file unclipped.
    for (int i = 0; i < length; ++i)
        audio.addSample (0, i, 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / kFileRate));

    juce::WavAudioFormat wav;
    // The writer takes over the output stream. Its destruction at the end of this function
    // completes the file, so the tests can open it as soon as the function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), kFileRate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, length));
}

struct NpyMatrix
{
    // Kept as raw text so that a test can check the element type and storage order. The size check
    // in the reader cannot tell float32 from another four-byte type.
    juce::String header;
    int rows = -1, cols = -1;
    std::vector<float> values;
};

/** Reads a float32 .npy file the way NumPy would; rows stay -1 on any format fault. */
NpyMatrix readNpy (const juce::File& file)
{
    NpyMatrix m;
    juce::MemoryBlock bytes;
    // The order of these conditions matters: the size test comes before the compare, and its
    // minimum of 10 bytes also covers the two length bytes read below. The eight compared bytes
    // are the magic string and format version 1.0.
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 10 || std::memcmp (bytes.getData(), "\x93NUMPY\x01\x00", 8) != 0)
        return m;
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    // The header length is a little-endian 16-bit number: bytes 118 and 0 give 118, so the data
    // would start at offset 128.
    const size_t headerLength = (size_t) data[8] | ((size_t) data[9] << 8);
    // The data must start on a multiple of 64 bytes, as 10 + 118 = 128 does. The second condition
    // keeps the header read inside the file and the payload subtraction from wrapping below zero.
    if ((10 + headerLength) % 64 != 0 || 10 + headerLength > bytes.getSize())
        return m;
    m.header = juce::String::fromUTF8 ((const char*) data + 10, (int) headerLength);
    // Takes the text between the parentheses, for example "689, 81", which the lines below split
    // at the comma into 689 rows and 81 columns.
    const auto shape = m.header.fromFirstOccurrenceOf ("'shape': (", false, false).upToFirstOccurrenceOf (")", false, false);
    const auto payload = bytes.getSize() - 10 - headerLength;
    const int rows = shape.upToFirstOccurrenceOf (",", false, false).trim().getIntValue();
    const int cols = shape.fromFirstOccurrenceOf (",", false, false).trim().getIntValue();
    // The payload must match the shape exactly: 689 x 81 floats take 223236 bytes. A truncated
    // file or trailing bytes return here, before rows and cols are set, so the caller sees rows at
    // -1.
    if (payload != (size_t) rows * (size_t) cols * sizeof (float))
        return m;
    m.values.resize ((size_t) rows * (size_t) cols);
    std::memcpy (m.values.data(), data + 10 + headerLength, payload); // little-endian host
    m.rows = rows;
    m.cols = cols;
    return m;
}

/** The program's analysis signal of a file: loaded by the audio model, mono 11025 Hz. */
std::vector<float> programAnalysisSignal (const juce::File& file)
{
    // Declared ahead of the model and therefore destroyed after it, so the model never holds a
    // pointer to a dead listener. The empty optional means that no result has arrived yet, which
    // differs from every status value.
    struct Watcher : AudioDataModel::Listener
    {
        void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource>, double) override { done = status; }
        std::optional<int> done;
    } watcher;
    AudioDataModel model { juce::ValueTree (IDs::AudioData) };
    model.addListener (&watcher);
    model.LoadPrimaryAudio (file.getFullPathName(), false);
    // The loading result is awaited by running the message loop in slices of 10 ms, at most 500 of
    // them, so about 5 s. Sleeping here instead would keep queued messages from being delivered.
    for (int i = 0; i < 500 && ! watcher.done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    model.removeListener (&watcher);
    // An empty optional also compares unequal to Finished, so a timeout and a failed load both
    // give an empty signal, which the callers' assertions turn into a test failure.
    if (watcher.done != AudioFileLoader::Finished)
        return {};
    const auto mono = model.getAudioBufferMono11k (true);
    // Copies the samples out, because the model is destroyed when this function returns.
    return std::vector<float> (mono->begin(), mono->end());
}

/** Runs one of the project's network-writing scripts (a path below the source folder) on `model`
    with the arguments: empty when it wrote the model, else what the script said. */
juce::String writeNetwork (const char* script, const juce::File& model, const juce::StringArray& before = {},
                           const juce::StringArray& after = {})
{
    // The scripts differ in where they expect the model path, so the caller's arguments are placed
    // on either side of it: "tempo60" goes before the path, options such as "--stems" after it.
    juce::StringArray command { "/usr/bin/python3", juce::File (LYROVANT_SOURCE_DIR).getChildFile (script).getFullPathName() };
    command.addArray (before);
    command.add (model.getFullPathName());
    command.addArray (after);
    juce::ChildProcess generator;
    if (! generator.start (command))
        return "cannot start " + juce::String (script);
    const auto output = generator.readAllProcessOutput();
    // Success needs both a zero exit code and a file on disk. Otherwise the script's own output is
    // returned, and the callers print it with the failed assertion.
    return generator.getExitCode() == 0 && model.existsAsFile() ? juce::String() : "the script failed: " + output;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder object
// and click track. A fatal failure while writing the track keeps the test body from running.
class LyrovantCliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clicks = folder / "clicks.wav";
        writeClickTrack (clicks);
    }

    testing_support::TempFolder folder;
    juce::File clicks;
};
}

TEST_F (LyrovantCliTest, FeatureDumpIsTheNetworkInputOfTheProgramsFrontEnd)
{
    const auto npy = folder / "clicks.npy";
    const auto run = runCli ({ "features", clicks.getFullPathName(), npy.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto dump = readNpy (npy);
    // Zero rows pass here, since only -1 marks a file that could not be parsed. The row count
    // itself is compared with the signal length below.
    ASSERT_GE (dump.rows, 0) << "not a valid .npy file";
    EXPECT_TRUE (dump.header.contains ("'descr': '<f4'"));
    EXPECT_TRUE (dump.header.contains ("'fortran_order': False"));
    EXPECT_EQ (dump.cols, kBands);

    const auto signal = programAnalysisSignal (clicks);
    ASSERT_FALSE (signal.empty());
    // One frame per 128 samples of the 11025 Hz signal: about 86 frames per second of audio.
    EXPECT_EQ (dump.rows, (int) signal.size() >> 7);
    // 11025 / 128 = 86.13 frames per second. This check does not depend on the length of the
    // signal loaded in-process, so it also catches a wrong rate that both sides share.
    EXPECT_NEAR (dump.rows / 8.0, 86.13, 1.0);

    float largest = 0.0f;
    for (float v : dump.values)
    {
        ASSERT_TRUE (std::isfinite (v));
        EXPECT_GE (v, 0.0f);
        largest = std::max (largest, v);
    }
    // Guards against a dump of zeros, which would satisfy the finite and non-negative checks
    // above.
    EXPECT_GT (largest, 0.1f);

    // These settings have to stay in step with the features command, because the result is
    // compared bit for bit. A change to the hop, band layout or compression on one side alone
    // makes the test fail.
    const auto expected = computeLogFrequencySpectrogram (signal.data(), (int) signal.size(),
                                                          { .sampleRate = 11025.0,
                                                            .hop = RnnBeatTracker::hopSizeForSampleRate (11025.0),
                                                            .bandsPerOctave = 12,
                                                            .referenceHz = 440.0,
                                                            .minimumHz = 30.0,
                                                            .maxBands = kBands,
                                                            .logCompression = true });
    ASSERT_EQ (expected->rows, dump.rows);
    ASSERT_EQ (expected->data.size(), dump.values.size());
    // Exact equality is required, with no tolerance. The size check above must stay ahead of this
    // line, as it keeps the compare inside both buffers.
    EXPECT_EQ (std::memcmp (expected->data.data(), dump.values.data(), dump.values.size() * sizeof (float)), 0);
}

TEST_F (LyrovantCliTest, ActivationsCarryTheTempoOutputWhenTheNetworkHasOne)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";

    // The test network names 60 BPM in every frame: 36 classes from 40 to 330 BPM on a log scale.
    const auto model = folder / "tempo60.onnx";
    const auto failure = writeNetwork ("tests/analysis/beats/make_test_beat_model.py", model, { "tempo60" });
    ASSERT_TRUE (failure.isEmpty()) << failure;
    constexpr int kClasses = 36;
    // Finds the class nearest to 60 BPM on the log scale: ln(1.5) / ln(8.25) x 35 = 6.72, which
    // rounds to class 7.
    const auto sixtyBpm = (int) std::lround (std::log (60.0 / 40.0) / std::log (330.0 / 40.0) * (kClasses - 1));

    const auto printed = runCli ({ "beats", clicks.getFullPathName(), "--model", model.getFullPathName(), "--activations" });
    ASSERT_EQ (printed.exitCode, 0) << printed.output;
    const auto lines = juce::StringArray::fromLines (printed.output.trim());
    ASSERT_GT (lines.size(), 0);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        // Each line holds the time, the activation and 36 tempo values, 38 fields in all. Error
        // output is captured in the same text, so a stray message would fail this check too.
        ASSERT_EQ (fields.size(), 2 + kClasses) << line;
        double sum = 0.0;
        int largest = 0;
        for (int c = 0; c < kClasses; ++c)
        {
            sum += fields[2 + c].getDoubleValue();
            if (fields[2 + c].getDoubleValue() > fields[2 + largest].getDoubleValue())
                largest = c;
        }
        // The tempo values must form a distribution. The tolerance leaves room for the rounding of
        // 36 printed decimals.
        ASSERT_NEAR (sum, 1.0, 1e-4) << line;
        ASSERT_EQ (largest, sixtyBpm) << line;
    }
}

TEST_F (LyrovantCliTest, FeatureDumpEqualsWhatTheTrackerFeedsTheNetwork)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";

    // The probe network's activation of each frame is a weighted sum of its 81 bands, so any
    // difference in frames, band order or values between the dump and the tracker's input shows.
    const auto model = folder / "probe.onnx";
    const auto failure = writeNetwork ("tests/tools/make_probe_beat_model.py", model);
    ASSERT_TRUE (failure.isEmpty()) << failure;

    const auto npy = folder / "clicks.npy";
    ASSERT_EQ (runCli ({ "features", clicks.getFullPathName(), npy.getFullPathName() }).exitCode, 0);
    const auto dump = readNpy (npy);
    ASSERT_GT (dump.rows, 0);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (model.loadFileAsData (bytes));
    // Declared outside the block below, because the activations are read after the tracker has
    // been destroyed.
    BeatTrackingResult result;
    {
        // The block ends the tracker's life before the shared ONNX Runtime environment is
        // released, since sessions must not outlive their environment.
        RnnBeatTracker tracker;
        tracker.loadModelOnce (bytes.getData(), (int) bytes.getSize());
        const auto signal = programAnalysisSignal (clicks);
        ASSERT_TRUE (tracker.ComputeActivations (signal.data(), (unsigned) signal.size(), 11025.0, result));
        tracker.unload();
    }
    releaseSharedOrtEnv();

    const auto& activations = *result.outputs.at ("beats_act");
    ASSERT_EQ ((int) activations.size(), dump.rows);
    double weightSum = 0.0;
    // The weights must follow the same formula as the probe network. They run 1.0, 1.4, 1.8, 1.1
    // for the first bands, so swapping neighbours with different values changes the sum. Over 81
    // bands they add up to 120.8.
    for (int k = 0; k < kBands; ++k)
        weightSum += 1.0 + (37 * k % 11) / 10.0;
    // The network's results are floats while the expected values are computed in double, so they
    // agree closely but not bit for bit.
    constexpr double kTolerance = 1.0e-5;
    for (int t = 0; t < dump.rows; ++t)
    {
        double sum = 0.0;
        for (int k = 0; k < kBands; ++k)
            sum += (1.0 + (37 * k % 11) / 10.0) * dump.values[(size_t) t * kBands + (size_t) k];
        // A sigmoid of the weighted band average minus 0.5. A silent frame gives 1 / (1 + e^0.5) =
        // 0.378, and an average of 0.5 gives exactly 0.5.
        const double expected = 1.0 / (1.0 + std::exp (-(sum / weightSum - 0.5)));
        ASSERT_NEAR (activations[(size_t) t], expected, kTolerance) << "frame " << t;
    }

    // --activations prints those activations, one "seconds activation" line per frame.
    const auto printed = runCli ({ "beats", clicks.getFullPathName(), "--model", model.getFullPathName(), "--activations" });
    ASSERT_EQ (printed.exitCode, 0) << printed.output;
    const auto lines = juce::StringArray::fromLines (printed.output.trim());
    ASSERT_EQ (lines.size(), (int) activations.size());
    for (int t = 0; t < lines.size(); ++t)
    {
        const auto fields = juce::StringArray::fromTokens (lines[t], " ", "");
        // Two fields only, because this network has no tempo output; compare the 38 fields
        // expected in the tempo test.
        ASSERT_EQ (fields.size(), 2) << lines[t];
        // A frame's time is its index times the hop: frame 86 is at 86 x 128 / 11025 = 0.998458 s.
        ASSERT_NEAR (fields[0].getDoubleValue(), t * 128.0 / 11025.0, 1e-6);
        ASSERT_NEAR (fields[1].getDoubleValue(), activations[(size_t) t], 2e-6);
    }

    // The same network through the tool's beat mode runs and prints times inside the song.
    const auto beats = runCli ({ "beats", clicks.getFullPathName(), "--model", model.getFullPathName() });
    ASSERT_EQ (beats.exitCode, 0) << beats.output;
    // The probe's activations are not tuned to mark beats, so an empty list is accepted here. The
    // times that are printed must lie within the 8 s song, with 0.1 s of slack at the end.
    for (const auto& line : juce::StringArray::fromLines (beats.output.trim()))
        if (line.isNotEmpty())
        {
            EXPECT_GE (line.getDoubleValue(), 0.0);
            EXPECT_LE (line.getDoubleValue(), 8.1);
        }
}

TEST_F (LyrovantCliTest, OlderEstimatorFindsTheClicks)
{
    const auto run = runCli ({ "beats", clicks.getFullPathName(), "--older" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_GE (lines.size(), 8);
    int nearClick = 0;
    // Starts below zero so that a beat at exactly 0 s still counts as increasing.
    double previous = -1.0;
    for (const auto& line : lines)
    {
        const double t = line.getDoubleValue();
        EXPECT_GT (t, previous);
        previous = t;
        const double phase = std::fmod (t, 0.5);
        // Measures the distance to the nearest multiple of 0.5 s on either side: 1.47 s has phase
        // 0.47 and distance 0.03, so it counts. Beats spread at random would pass only about 28%
        // of the time, far below the three quarters required.
        nearClick += std::min (phase, 0.5 - phase) < 0.07 ? 1 : 0;
    }
    EXPECT_GE (nearClick, lines.size() * 3 / 4);
}

TEST_F (LyrovantCliTest, ErrorsAreOneLineAndAFailingExitCode)
{
    // This file exists but holds no audio, so it gets past the check for a missing file and
    // reaches the one for unreadable audio.
    const auto garbage = folder / "garbage.wav";
    ASSERT_TRUE (garbage.replaceWithText ("RIFF, but not really a wave file at all"));
    const auto brokenModel = folder / "broken.onnx";
    ASSERT_TRUE (brokenModel.replaceWithText ("not a network"));
    const auto out = folder / "out.npy";
    const auto stems = folder / "stems";

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // In these cases exit code 2 stands for a command line the tool does not accept, and 1 for an
    // accepted command that fails on its files or model. The message is matched as a substring, so
    // the rest of the wording may change.
    const Case cases[] = {
        { "no command", {}, 2, "no command given" },
        { "unknown command", { "train" }, 2, "unknown command: train" },
        { "features without output", { "features", clicks.getFullPathName() }, 2, "features takes" },
        { "missing audio", { "features", (folder / "missing.wav").getFullPathName(), out.getFullPathName() }, 1, "no such audio file" },
        { "unreadable audio", { "features", garbage.getFullPathName(), out.getFullPathName() }, 1, "cannot read audio file" },
        { "output folder missing", { "features", clicks.getFullPathName(), (folder / "no/such/dir/x.npy").getFullPathName() }, 1, "does not exist" },
        { "unknown beats option", { "beats", clicks.getFullPathName(), "--fast" }, 2, "unknown option for beats: --fast" },
        { "missing model", { "beats", clicks.getFullPathName(), "--model", (folder / "none.onnx").getFullPathName() }, 1, "beat model not found" },
        { "broken model", { "beats", clicks.getFullPathName(), "--model", brokenModel.getFullPathName() }, 1,
          OrtApiLoader::isAvailable() ? "the beat network failed" : "ONNX Runtime library was not found" },
        { "beats of unreadable audio", { "beats", garbage.getFullPathName(), "--older" }, 1, "cannot read audio file" },
        { "decoder settings not numbers", { "beats", clicks.getFullPathName(), "--decoder", "fast" }, 2, "--decoder takes MIN,MAX,LAMBDA" },
        { "decoder range upside down", { "beats", clicks.getFullPathName(), "--decoder", "200,100,100" }, 2, "--decoder takes" },
        { "decoder settings with a tail", { "beats", clicks.getFullPathName(), "--decoder", "55,215,100x" }, 2, "--decoder takes" },
        { "tempo weight with a tail", { "beats", clicks.getFullPathName(), "--decoder", "55,215,100,0.1," }, 2, "--decoder takes" },
        { "tempo weight below 0", { "beats", clicks.getFullPathName(), "--decoder", "55,215,100,-1" }, 2, "--decoder takes" },
        { "activations of the older estimator", { "beats", clicks.getFullPathName(), "--older", "--activations" }, 2,
          "the older estimator has none" },
        { "separate without a folder", { "separate", clicks.getFullPathName() }, 2, "separate takes IN OUTDIR" },
        { "unknown separate option", { "separate", clicks.getFullPathName(), stems.getFullPathName(), "--quality", "7" }, 2,
          "unknown option for separate: --quality" },
        { "separate missing audio", { "separate", (folder / "missing.wav").getFullPathName(), stems.getFullPathName() }, 1,
          "no such file" },
        { "separate unreadable audio", { "separate", garbage.getFullPathName(), stems.getFullPathName() }, 1,
          "cannot read the audio file" },
        { "separate without a model", { "separate", clicks.getFullPathName(), stems.getFullPathName(), "--model",
                                         (folder / "assets4.dat").getFullPathName() }, 1,
          "No stem separation model is installed: put the model file \"assets4.dat\" into" },
        { "separate with a broken model", { "separate", clicks.getFullPathName(), stems.getFullPathName(), "--model",
                                             brokenModel.getFullPathName() }, 1, "the separation failed" },
    };

    for (const auto& c : cases)
    {
        // Every row fails on the same source lines, so the trace is what names the row. The checks
        // below are non-fatal, which lets the remaining rows run.
        SCOPED_TRACE (c.name);
        const auto run = runCli (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        const auto text = run.output.trim();
        EXPECT_TRUE (text.startsWith ("lyrovant-cli: ")) << text;
        EXPECT_TRUE (text.contains (c.message)) << text;
        // The text was trimmed above, so a newline found here means a second line of output rather
        // than the usual line ending.
        EXPECT_FALSE (text.containsChar ('\n')) << text;
    }
    // A failed dump leaves no output file behind, a failed separation no stems folder.
    EXPECT_FALSE (out.exists());
    EXPECT_FALSE (stems.exists());
    // Looks for any .npy file directly in the folder, which also catches a partial dump left under
    // a name other than out.npy.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles, "*.npy"), 0);
}

// "separate" runs the program's separation on a song file: one WAV per stem, named as the
// program names them, which add up to the song (the last stem is what the network leaves).
TEST_F (LyrovantCliTest, SeparateWritesOneFilePerStemThatAddUpToTheSong)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    const auto model = folder / "assets4.dat";
    // The gains 0.5, 0.25 and 0.125 add up to 0.875, so the three network stems do not make up the
    // whole song, and the sum is right only if the remainder is written as well.
    const auto failure = writeNetwork ("tools/separation/make_stem_models.py", model, { "gain" },
                                       { "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    ASSERT_TRUE (failure.isEmpty()) << failure;

    const auto stems = folder / "stems";
    const auto run = runCli ({ "separate", clicks.getFullPathName(), stems.getFullPathName(), "--model", model.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::StringArray expected;
    for (auto name : { "Drums", "Bass", "the rest", "Vocals" })
        expected.add (stems.getChildFile (juce::String (name) + ".wav").getFullPathName());
    // Compares the printed paths including their order, so both the stem names and the sequence in
    // which they are listed are fixed by this test.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()), expected);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Returns an empty buffer when the file cannot be opened, so a missing stem shows up as a
    // wrong sample count in the loop below.
    auto read = [&] (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }
        return audio;
    };
    const auto song = read (clicks);
    juce::AudioBuffer<float> sum (2, song.getNumSamples());
    sum.clear();
    for (const auto& path : expected)
    {
        const auto stem = read (juce::File (path));
        ASSERT_EQ (stem.getNumSamples(), song.getNumSamples()) << path;
        for (int c = 0; c < 2; ++c)
            sum.addFrom (c, 0, stem, c, 0, stem.getNumSamples());
    }
    // Keeps the largest error over both channels instead of an average, so a single bad sample,
    // for instance at a seam in the separated audio, fails the test.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < song.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (sum.getSample (c, i) - song.getSample (c, i)));
    EXPECT_LT (worst, 4.0f / 32768.0f) << "four 16-bit stems round apart by at most two steps each";
}

TEST_F (LyrovantCliTest, DecoderSettingsChangeTheTempoRange)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    const auto model = folder / "onset.onnx";
    const auto failure = writeNetwork ("tests/analysis/beats/make_test_beat_model.py", model, { "onset" });
    ASSERT_TRUE (failure.isEmpty()) << failure;

    // Clicks every 0.5 s (120 BPM): the built-in range follows them, a range of 40-80 BPM
    // can only take every other one.
    auto count = [&] (const juce::StringArray& extra)
    {
        juce::StringArray args { "beats", clicks.getFullPathName(), "--model", model.getFullPathName() };
        args.addArray (extra);
        const auto run = runCli (args);
        // Non-fatal on purpose: the fatal assertions return without a value, which does not
        // compile in a lambda that returns a count.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::StringArray::fromLines (run.output.trim()).size();
    };
    const int builtIn = count ({});
    const int slow = count ({ "--decoder", "40,80,100" });
    // The track has 15 clicks, so this allows two to be missed, for example near the ends.
    EXPECT_GE (builtIn, 13);
    // The clicks at 120 BPM lie outside 40-80 BPM, but every other one gives 60 BPM. With 15 beats
    // the integer half is 7, so 6 to 8 beats are accepted.
    EXPECT_NEAR (slow, builtIn / 2, 1);
}
