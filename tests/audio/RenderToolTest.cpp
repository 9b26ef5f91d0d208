/*
 * Runs the built command-line renderer as a child process and checks its exit codes, its messages
 * and the files it leaves. The inputs are generated signals or a small song XML in temporary
 * files; the output is read back and measured, or compared with what OfflinePlaybackRenderer
 * renders in this process. The failure cases first put something at the output path and then check
 * that it is still there. Every test is skipped when the tool has not been built.
 */
#include "BuildPaths.h"
#include "PlaybackTestSignals.h"

#include "audio/OfflinePlaybackRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

using namespace playback_test;

namespace
{
const juce::File kTool (juce::String (LYROVANT_BUILD_DIR) + "/bin/lyrovant-render");

// Returns the tool's exit code, or -1 when it could not be started. The output holds stdout and
// stderr together, which is ChildProcess's default.
int run (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess p;
    juce::StringArray all (kTool.getFullPathName());
    all.addArray (args);
    if (! p.start (all))
        return -1;
    // Read before waiting: a child that fills the pipe blocks until someone empties it, and would
    // then never finish.
    const auto text = p.readAllProcessOutput();
    p.waitForProcessToFinish (120000);
    if (output != nullptr)
        *output = text;
    return (int) p.getExitCode();
}

void writeWav (const juce::File& f, const juce::AudioBuffer<float>& b, int bits = 24)
{
    juce::WavAudioFormat wav;
    // createOutputStream appends to an existing file, so old content has to go first.
    f.deleteFile();
    auto stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), kRate, (unsigned int) b.getNumChannels(), bits, {}, 0));
    ASSERT_NE (w, nullptr);
    // The writer owns the stream only once it has been created. Until then the unique_ptr keeps
    // it, so a failed createWriterFor does not leak it.
    stream.release();
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// Gives two channels, a mono file being copied into both. A file that cannot be opened as WAV
// gives an empty buffer, which the callers notice by its sample count.
juce::AudioBuffer<float> readWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));
    juce::AudioBuffer<float> b;
    if (r != nullptr)
    {
        b.setSize (2, (int) r->lengthInSamples);
        r->read (&b, 0, (int) r->lengthInSamples, 0, true, true);
    }
    return b;
}
}

TEST (RenderToolTest, RendersSpeedPitchAndLoopsIntoAWav)
{
    if (! kTool.existsAsFile())
        GTEST_SKIP() << "lyrovant-render is not built (BUILD_TOOLS=OFF)";
    juce::TemporaryFile in (".wav"), out (".wav");
    writeWav (in.getFile(), makeSine (440.0, 4.0));

    // The offline stretcher (the default) and the real-time playback chain.
    for (const auto& mode : { juce::StringArray(), juce::StringArray ("--chain") })
    {
        SCOPED_TRACE (mode.joinIntoString (" "));
        juce::StringArray args { "--speed", "1.5", "--pitch", "12" };
        args.addArray (mode);
        args.addArray ({ in.getFile().getFullPathName(), out.getFile().getFullPathName() });
        ASSERT_EQ (run (args), 0);
        auto rendered = readWav (out.getFile());
        // 4 s at speed 1.5 last 2.667 s, or 117600 samples. The tolerance of 0.005 is a share of
        // the input length, so 0.02 s.
        EXPECT_NEAR ((double) rendered.getNumSamples() / (4.0 * kRate), 1.0 / 1.5, 0.005);
        // 12 semitones double 440 Hz to 880 Hz. The measurement skips the first half second and
        // needs 65536 samples, so it ends at sample 87586, well inside the render.
        EXPECT_NEAR (centsBetween (peakFrequency (rendered.getReadPointer (0, 22050), 65536), 880.0), 0.0, 1.0);
    }

    ASSERT_EQ (run ({ "--speed", "1", "--pitch", "0", "--loop", "1.0", "1.5", "--repeats", "3",
                      in.getFile().getFullPathName(), out.getFile().getFullPathName() }), 0);
    // Only the loop is rendered, with no lead-in: three passes of 0.5 s make 66150 samples.
    EXPECT_EQ (readWav (out.getFile()).getNumSamples(), (int) (3 * 0.5 * kRate));
}

TEST (RenderToolTest, TheStreamedRenderWritesWhatTheRendererRenders)
{
    if (! kTool.existsAsFile())
        GTEST_SKIP() << "lyrovant-render is not built (BUILD_TOOLS=OFF)";
    // The tool reads and writes block by block as the stretcher goes: its file holds the samples
    // of the renderer's whole-song render. A mono file, or a stereo one with the same samples in
    // both channels, is stretched as one channel: the same to within float rounding, which can
    // tip a sample to the next 16-bit step.
    auto stereo = makeBursts ({ 0.4, 1.3, 2.2 }, 3.0);
    // The sine goes into channel 1 alone, so the two channels differ and the stereo cases cannot
    // be stretched as one channel.
    stereo.addFrom (1, 0, makeSine (330.0, 3.0, 0.2f), 0, 0, stereo.getNumSamples());
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 1, 0, stereo.getNumSamples());
    juce::AudioBuffer<float> twice (2, stereo.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        twice.copyFrom (ch, 0, stereo, 1, 0, stereo.getNumSamples());

    // A tolerance of 0 asks for identical samples; 1/32768 allows one 16-bit step.
    struct Case { const char* name; const juce::AudioBuffer<float>* input; double speed, semitones; float tolerance; };
    const Case kCases[] = {
        { "stereo, slower and down", &stereo, 0.8, -3.0, 0.0f },
        { "stereo, faster at the same pitch", &stereo, 1.25, 0.0, 0.0f },
        { "mono, faster and up", &mono, 1.5, 2.0, 1.0f / 32768.0f },
        { "stereo holding one channel twice, slower and down", &twice, 0.75, -2.0, 1.0f / 32768.0f },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::TemporaryFile in (".wav"), out (".wav"), expected (".wav");
        writeWav (in.getFile(), *c.input);
        ASSERT_EQ (run ({ "--speed", juce::String (c.speed), "--pitch", juce::String (c.semitones),
                          in.getFile().getFullPathName(), out.getFile().getFullPathName() }), 0);

        // Rendering starts from the file and not from the generated floats, because writing 24-bit
        // samples has already rounded them.
        auto read = readWav (in.getFile()); // the input as the tool reads it, both channels
        OfflinePlaybackRenderer::Settings settings;
        settings.speed = c.speed;
        settings.semitones = c.semitones;
        settings.offlineStretcher = true;
        // The reference goes through a 16-bit WAV too, so that both sides are rounded alike before
        // they are compared.
        writeWav (expected.getFile(), OfflinePlaybackRenderer::render (asSource (read), kRate, settings), 16);

        const auto got = readWav (out.getFile()), want = readWav (expected.getFile());
        ASSERT_EQ (got.getNumSamples(), want.getNumSamples());
        // Two silent files would also match, so the reference must hold a real signal.
        ASSERT_GT (want.getMagnitude (0, want.getNumSamples()), 0.1f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < want.getNumSamples(); ++i)
                ASSERT_LE (std::abs (got.getSample (ch, i) - want.getSample (ch, i)), c.tolerance) << "channel " << ch << ", sample " << i;
    }
}

TEST (RenderToolTest, BadInputGivesAClearErrorAndKeepsTheTarget)
{
    if (! kTool.existsAsFile())
        GTEST_SKIP() << "lyrovant-render is not built (BUILD_TOOLS=OFF)";
    juce::TemporaryFile in (".wav"), out (".wav");
    // The text begins like a WAV header, so the first four bytes alone do not give it away.
    ASSERT_TRUE (in.getFile().replaceWithText ("RIFF this is no wave file"));
    ASSERT_TRUE (out.getFile().replaceWithText ("keep me"));

    juce::String text;
    EXPECT_EQ (run ({ "--speed", "1", "--pitch", "0", in.getFile().getFullPathName(), out.getFile().getFullPathName() }, &text), 1);
    EXPECT_TRUE (text.contains ("cannot read")) << text;
    EXPECT_EQ (out.getFile().loadFileAsString(), "keep me");

    // Arguments that cannot be parsed give 2; a render that fails gives 1.
    EXPECT_EQ (run ({ "--speed", "zero", "--pitch", "0", "a", "b" }), 2);
    EXPECT_EQ (run ({ "--speed", "0", "--pitch", "0", in.getFile().getFullPathName(), out.getFile().getFullPathName() }), 1);
}

TEST (RenderToolTest, OutputGoesThroughLinksKeepsItsModeAndNeverReplacesWhatIsNotAFile)
{
    if (! kTool.existsAsFile())
        GTEST_SKIP() << "lyrovant-render is not built (BUILD_TOOLS=OFF)";
    juce::TemporaryFile folderHolder;
    // TemporaryFile only picks an unused path. The test makes a folder there to hold the links,
    // the pipe and the files.
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto in = folder.getChildFile ("in.wav");
    writeWav (in, makeSine (440.0, 0.5));

    // A private file reached through a link, and what must never be replaced by a file.
    const auto target = folder.getChildFile ("private.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // An owner-only mode differs from what a new file gets under a common umask, so a target
    // swapped for a fresh file would show in the stat below.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile ("link.wav");
    // The link is the argument; it points at the file the method is called on.
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    // It has to be empty: juce::File::deleteFile also removes an empty folder, so deleting the
    // target before writing would succeed here.
    const auto emptyFolder = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (emptyFolder.createDirectory());
    // Opening a FIFO for writing normally blocks until a reader opens it, so the tool has to
    // refuse it before opening it.
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = folder.getChildFile ("null.wav");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, true));

    struct Case
    {
        const char* name;
        juce::File output;
        int exitCode;
    };
    const Case kCases[] = {
        { "link to a file", link, 0 },
        { "empty folder", emptyFolder, 1 },
        { "FIFO", fifo, 1 },
        { "link to a device", device, 1 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::String text;
        EXPECT_EQ (run ({ "--speed", "1", "--pitch", "0", in.getFullPathName(), c.output.getFullPathName() }, &text), c.exitCode) << text;
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (text.contains ("cannot write")) << text;
            EXPECT_TRUE (c.output.exists());
        }
    }

    // The link is still a link and the new samples are in its target, so the write went through
    // it.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (readWav (target).getNumSamples(), (int) (0.5 * kRate));
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_TRUE (emptyFolder.isDirectory());
    // A juce::TemporaryFile made for a target lies beside it with "_temp" in its name, which this
    // pattern finds.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*_temp*"), 0) << "no temporary left behind";
    EXPECT_TRUE (juce::File ("/dev/null").exists());
}

TEST (RenderToolTest, MetronomeRenderClicksOnTheSongsBarsAndWritesTheClickList)
{
    if (! kTool.existsAsFile())
        GTEST_SKIP() << "lyrovant-render is not built (BUILD_TOOLS=OFF)";
    // Bars of 4/4 at 120 BPM from 1 s on, then 3/4 from the fourth bar.
    juce::TemporaryFile song (".song"), out (".wav"), clicks (".csv");
    juce::String xml ("<SongData><Beats><BeatTimings>");
    // Bars 0 to 3 start at 1, 3, 5 and 7 s, four beats of 0.5 s each. From bar 3 on a bar has
    // three beats: 8.5, 10 and 11.5 s.
    for (int bar = 0; bar <= 6; ++bar)
        xml << "<BarBeat time=\"" << (bar <= 3 ? 1.0 + 2.0 * bar : 7.0 + 1.5 * (bar - 3)) << "\" bar=\"" << bar << "\" beat=\"1\"/>";
    xml << "</BeatTimings></Beats><TimeSigs>"
        << "<Marker startTime=\"0.0\" markerText=\"4/4\"/><Marker startTime=\"7.0\" markerText=\"3/4\" barNumber=\"3\"/>"
        << "</TimeSigs></SongData>";
    ASSERT_TRUE (song.getFile().replaceWithText (xml));

    juce::String text;
    ASSERT_EQ (run ({ "--metronome", "--song", song.getFile().getFullPathName(), "--seconds", "11",
                      "--clicks", clicks.getFile().getFullPathName(), out.getFile().getFullPathName() }, &text), 0) << text;
    EXPECT_EQ (readWav (out.getFile()).getNumSamples(), (int) (11 * kRate));

    // Each line of the click list is "sample,level". Keyed by sample, a click can be looked up
    // without relying on the order of the lines.
    std::map<juce::int64, int> got;
    for (auto& line : juce::StringArray::fromLines (clicks.getFile().loadFileAsString()))
        if (line.isNotEmpty())
            got[line.upToFirstOccurrenceOf (",", false, false).getLargeIntValue()] = line.fromFirstOccurrenceOf (",", false, false).getIntValue();

    // Every beat from the first given bar line to the last: its sample and its accent.
    std::vector<std::pair<juce::int64, int>> want;
    // Twelve beats from 1.0 to 6.5 s. The first of each four is the bar line, with level 2; the
    // others have level 1.
    for (int beat = 0; beat < 12; ++beat)
        want.push_back ({ (juce::int64) std::llround ((1.0 + 0.5 * beat) * kRate), beat % 4 == 0 ? 2 : 1 });
    // Eight beats from 7.0 to 10.5 s, accented at 7.0, 8.5 and 10.0 s. The next beat, at 11.0 s,
    // falls just past the last rendered sample.
    for (int beat = 0; beat < 8; ++beat)
        want.push_back ({ (juce::int64) std::llround ((7.0 + 0.5 * beat) * kRate), beat % 3 == 0 ? 2 : 1 });
    for (auto [sample, level] : want)
    {
        ASSERT_EQ (got.count (sample), 1u) << "no click at " << sample;
        EXPECT_EQ (got[sample], level) << "at " << sample;
    }
    for (auto [sample, level] : got)
    {
        // Before C++20 a lambda cannot capture a structured binding, hence the copy into s.
        const bool wanted = std::any_of (want.begin(), want.end(), [s = sample] (auto& w) { return w.first == s; });
        // Clicks before the first bar line at 1 s, or later than 10.6 s, just after the last
        // wanted beat, are allowed. Between them each click must be a wanted one.
        EXPECT_TRUE (wanted || sample < (juce::int64) kRate || sample > (juce::int64) (10.6 * kRate)) << "extra click at " << sample;
    }

    // A song file without beats is refused with a message, and the output stays as it was.
    ASSERT_TRUE (song.getFile().replaceWithText ("<SongData/>"));
    ASSERT_TRUE (out.getFile().replaceWithText ("keep me"));
    // run replaces the text, so the message checked next comes from this call alone.
    EXPECT_EQ (run ({ "--metronome", "--song", song.getFile().getFullPathName(), "--seconds", "1", out.getFile().getFullPathName() }, &text), 1);
    EXPECT_TRUE (text.contains ("no beats")) << text;
    EXPECT_EQ (out.getFile().loadFileAsString(), "keep me");
}
