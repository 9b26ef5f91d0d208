// lyrovant-render: plays a file through the playback chain offline and writes what it hears.
//
//   lyrovant-render --speed S --pitch SEMITONES [--chain] [--loop START END --repeats N [--inner A B]] IN OUT.wav
//   lyrovant-render --metronome --song FILE.song [--speed S] [--subdivisions N] [--start SECONDS]
//                   [--loop START END] [--seek AT TO]... --seconds LENGTH [--clicks FILE.csv] [IN] OUT.wav
//   lyrovant-render --metronome --free BPM [--beats-per-bar N] [--subdivisions N] --seconds LENGTH
//                   [--clicks FILE.csv] OUT.wav
//
// The metronome render plays the song's bar list or exact beat grid (or free-running clicks)
// through the playback processor and its click source: IN is the song's audio (silence when left
// out), --seek jumps to TO seconds of the song once AT seconds of output are rendered, and
// --clicks writes one line "output sample,level" per click (level 2 first beat, 1 other beats,
// 0 subdivisions).
//
// The straight render runs one stretcher in Rubber Band's offline mode with the playback chain's
// engine and options (R3, formants kept, high-quality pitch, channels together): the whole file is
// known in advance, so its resampler keeps one filter table instead of working one out per sample
// as the real-time chain must. --chain renders through the real-time playback chain instead, block
// by block as the audio export does (exactly what playback sounds like; onsets may differ by up to
// about 5 ms from the offline render). Loops always take the live block renderer with its passes,
// gaps and fades. The straight render reads and writes block by block as the stretcher goes; a
// mono file (or a stereo file whose channels are the same) is stretched as one channel and
// written to both. The output is a 16-bit stereo WAV at the input's rate, written to a temporary
// file and moved into place only when complete.

#include "app/AtomicFileWrite.h"
#include "app/Identifiers.h"
#include "app/UserFiles.h"
#include "audio/AudioFileLoader.h"
#include "audio/MetronomeOfflineRender.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/SongAudioFormats.h"
#include "model/BeatsDataModel.h"
#include "model/SongDocumentFormat.h"
#include "model/TimeSignatureDataModel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <iostream>

namespace
{
int usage (const juce::String& problem = {})
{
    if (problem.isNotEmpty())
        std::cerr << "lyrovant-render: " << problem << "\n";
    std::cerr << "usage: lyrovant-render --speed S --pitch SEMITONES [--chain] [--loop START END --repeats N [--inner A B]] IN OUT.wav\n"
                 "       lyrovant-render --metronome --song FILE.song [--speed S] [--subdivisions N] [--start SECONDS] [--loop START END]\n"
                 "                       [--seek AT TO]... --seconds LENGTH [--clicks FILE.csv] [IN] OUT.wav\n"
                 "       lyrovant-render --metronome --free BPM [--beats-per-bar N] [--subdivisions N] --seconds LENGTH [--clicks FILE.csv] OUT.wav\n";
    return 2;
}

bool parseNumber (const juce::String& text, double& out)
{
    auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return false;
    out = t.getDoubleValue();
    return std::isfinite (out);
}

// More than this in memory is refused before anything is allocated (about 1 GB of floats).
constexpr juce::int64 kMaxSamplesPerChannel = (juce::int64) 1 << 27;

/** Writes a 16-bit stereo WAV through fill, through the program's one writer (the target is
    replaced only when complete). fill returns false (after its own message, if any) when the
    render failed. */
bool writeWavFile (const juce::File& out, double rate, const std::function<bool (juce::AudioFormatWriter&)>& fill)
{
    AtomicFileWrite::PendingFile pending;
    if (const auto opened = pending.open (out); opened.failed())
    {
        std::cerr << "lyrovant-render: " << opened.getErrorMessage() << "\n";
        return false;
    }
    {
        juce::WavAudioFormat wav;
        auto stream = pending.createStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        if (writer == nullptr)
        {
            std::cerr << "lyrovant-render: cannot write " << out.getFullPathName() << "\n";
            return false;
        }
        stream.release(); // the writer owns it now
        if (! fill (*writer))
            return false;
    }
    if (const auto committed = pending.commit(); committed.failed())
    {
        std::cerr << "lyrovant-render: " << committed.getErrorMessage() << "\n";
        return false;
    }
    return true;
}

bool writeWav (const juce::File& out, const juce::AudioBuffer<float>& rendered, double rate)
{
    return writeWavFile (out, rate, [&] (juce::AudioFormatWriter& writer)
    {
        if (writer.writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()))
            return true;
        std::cerr << "lyrovant-render: writing failed (disk full?)\n";
        return false;
    });
}

bool resolveOutput (const juce::String& name, juce::File& out)
{
    const juce::File requested = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    // The output goes through a link to its target and never replaces a folder, FIFO or device.
    if (const auto target = UserFiles::resolveWriteTarget (requested, out); target.failed())
    {
        std::cerr << "lyrovant-render: cannot write " << target.getErrorMessage() << "\n";
        return false;
    }
    return true;
}

/** Opens audio for reading; null (with a message) when it cannot be read or its header is unusable. */
std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& in)
{
    if (! in.existsAsFile())
    {
        std::cerr << "lyrovant-render: input not found: " << in.getFullPathName() << "\n";
        return {};
    }
    if (! UserFiles::isRegularFile (in))
    {
        std::cerr << "lyrovant-render: input is not a regular file: " << in.getFullPathName() << "\n";
        return {};
    }
    juce::AudioFormatManager formats;
    SongAudioFormats::registerSongAudioFormats (formats);
    auto reader = AudioFileLoader::createReaderFor (formats, in);
    if (reader == nullptr)
    {
        std::cerr << "lyrovant-render: cannot read " << in.getFullPathName() << "\n";
        return {};
    }
    const auto rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    if (! (rate >= 8000.0 && rate <= 384000.0) || length <= 0 || length > kMaxSamplesPerChannel
        || reader->numChannels < 1 || reader->numChannels > 64)
    {
        std::cerr << "lyrovant-render: unusable header (rate " << rate << " Hz, " << length << " samples, "
                  << (int) reader->numChannels << " channels)\n";
        return {};
    }
    return reader;
}

/** Reads audio into memory as two channels; false (with a message) when it cannot. */
bool readAudio (const juce::File& in, juce::AudioBuffer<float>& audio, double& rate)
{
    auto reader = openAudio (in);
    if (reader == nullptr)
        return false;
    rate = reader->sampleRate;
    const auto length = (int) reader->lengthInSamples;
    audio.setSize (2, length);
    reader->read (&audio, 0, length, 0, true, true);
    AudioFileLoader::zeroNonFiniteSamples (audio, 0, length);
    return true;
}

/** True when the first two channels the reader gives hold the same samples: a mono file, or a
    stereo one that carries a mono recording twice. A real stereo file differs within its first
    sounding block, so the look costs a read of the file only where it pays off. */
bool channelsAlike (juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 1)
        return true;
    constexpr int kBlock = 16384;
    juce::AudioBuffer<float> block (2, kBlock);
    for (juce::int64 at = 0; at < reader.lengthInSamples; at += kBlock)
    {
        const int n = (int) juce::jmin ((juce::int64) kBlock, reader.lengthInSamples - at);
        reader.read (&block, 0, n, at, true, true);
        if (std::memcmp (block.getReadPointer (0), block.getReadPointer (1), (size_t) n * sizeof (float)) != 0)
            return false;
    }
    return true;
}

/** The straight render with the offline stretcher, streamed: the input is read and the output
    written block by block as the stretcher goes, instead of holding both songs in memory. */
int renderStreamed (const juce::File& in, const juce::File& out, const OfflinePlaybackRenderer::Settings& settings)
{
    auto reader = openAudio (in);
    if (reader == nullptr)
        return 1;
    const double rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    if (const auto problem = OfflinePlaybackRenderer::checkSettings (settings, rate, length); problem.isNotEmpty())
    {
        std::cerr << "lyrovant-render: " << problem << "\n";
        return 1;
    }

    // Alike channels are stretched as one and written to both; damaged float samples become
    // silence before the stretcher.
    const bool mono = channelsAlike (*reader);
    FiniteSamplesSource source (std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true));
    juce::int64 rendered = 0;
    const bool written = writeWavFile (out, rate, [&] (juce::AudioFormatWriter& writer)
    {
        const bool complete = OfflinePlaybackRenderer::streamWithOfflineStretcher (
            source, length, rate, settings, [&] (const float* const* channels, int n)
            {
                rendered += n;
                return writer.writeFromFloatArrays (channels, 2, n);
            }, mono);
        if (! complete)
            std::cerr << "lyrovant-render: writing failed (disk full?)\n";
        return complete;
    });
    if (! written)
        return 1;

    std::cout << "rendered " << rendered << " samples at " << rate << " Hz\n";
    return 0;
}

/** The metronome render (see the top of this file). */
int renderMetronome (int argc, char* argv[])
{
    MetronomeOfflineRender::Settings settings;
    juce::File songFile, clicksFile;
    juce::StringArray files;
    double seconds = 0.0;
    bool free = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (juce::CharPointer_UTF8 (argv[i]));
        auto number = [&] (double& out) { return i + 1 < argc && parseNumber (juce::CharPointer_UTF8 (argv[++i]), out); };
        auto file = [&] (juce::File& out)
        {
            if (i + 1 >= argc)
                return false;
            out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[++i])));
            return true;
        };
        double v = 0.0;

        if (a == "--metronome") continue;
        else if (a == "--song") { if (! file (songFile)) return usage ("--song needs a song file"); }
        else if (a == "--clicks") { if (! file (clicksFile)) return usage ("--clicks needs a file"); }
        else if (a == "--speed") { if (! number (settings.speed)) return usage ("--speed needs a number"); }
        else if (a == "--start") { if (! number (settings.startSeconds) || settings.startSeconds < 0) return usage ("--start needs seconds"); }
        else if (a == "--seconds") { if (! number (seconds) || seconds <= 0 || seconds > 3600) return usage ("--seconds needs a length up to 3600"); }
        else if (a == "--subdivisions")
        {
            if (! number (v) || v < 1 || v > 8) return usage ("--subdivisions needs 1 to 8");
            settings.subdivisions = (int) v;
        }
        else if (a == "--free")
        {
            if (! number (v) || v < 1 || v > 1000) return usage ("--free needs a tempo from 1 to 1000 BPM");
            free = true;
            settings.bpm = (float) v;
        }
        else if (a == "--beats-per-bar")
        {
            if (! number (v) || v < 1 || v > 64) return usage ("--beats-per-bar needs 1 to 64");
            settings.beatsPerBar = (int) v;
        }
        else if (a == "--loop")
        {
            settings.loop = true;
            if (! number (settings.loopStart) || ! number (settings.loopEnd) || settings.loopStart < 0 || settings.loopEnd <= settings.loopStart)
                return usage ("--loop needs START and END seconds, END after START");
        }
        else if (a == "--seek")
        {
            double at = 0.0, to = 0.0;
            if (! number (at) || ! number (to) || at < 0 || to < 0) return usage ("--seek needs AT and TO seconds");
            settings.seeks.push_back ({ (juce::int64) std::llround (at * 44100.0), to });
        }
        else if (a.startsWith ("--")) return usage ("unknown option " + a);
        else files.add (a);
    }

    if (seconds <= 0.0)
        return usage ("--seconds is needed");
    if (free == (songFile != juce::File()))
        return usage ("give either --song FILE.song or --free BPM");
    if (files.isEmpty() || files.size() > (free ? 1 : 2))
        return usage (free ? "give one output file" : "give the output file, after the song's audio if any");

    juce::File out;
    if (! resolveOutput (files[files.size() - 1], out))
        return 1;

    std::shared_ptr<juce::PositionableAudioSource> audioSource;
    if (files.size() == 2)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (! readAudio (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]), audio, rate))
            return 1;
        if (rate != 44100.0)
        {
            std::cerr << "lyrovant-render: the metronome render needs audio at 44100 Hz (the beat data's rate), not " << rate << " Hz\n";
            return 1;
        }
        audioSource = std::make_shared<juce::MemoryAudioSource> (audio, false, false);
    }

    std::shared_ptr<const BeatTimings> timings;
    std::shared_ptr<const BeatSamplePositions> positions;
    std::vector<TimeSignatureInfo> signatures;
    TimeSignatureDataModel timeSignatures;
    BeatsDataModel beats { juce::ValueTree (IDs::Beats) };
    if (! free)
    {
        juce::ValueTree song;
        if (const auto parsed = SongDocumentFormat::parseSongFile (songFile, song); parsed.failed())
        {
            std::cerr << "lyrovant-render: " << songFile.getFullPathName() << ": " << parsed.getErrorMessage() << "\n";
            return 1;
        }
        auto beatsTree = song.getChildWithName (IDs::Beats);
        if (! beatsTree.isValid())
        {
            std::cerr << "lyrovant-render: " << songFile.getFullPathName() << " holds no beats\n";
            return 1;
        }
        beats.setTimeSignatureDataModel (&timeSignatures);
        timeSignatures.setBeatsDataModel (&beats);
        beats.setSampleRate (44100.0f);
        auto timeSigsTree = song.getChildWithName (IDs::TimeSigs);
        beats.attachSongState (beatsTree.createCopy(), timeSigsTree.isValid() ? timeSigsTree.createCopy() : juce::ValueTree (IDs::TimeSigs), nullptr);
        timings = beats.getBeatTimings();
        positions = beats.getBeatSamplePositions();
        signatures = timeSignatures.getTimeSignatures();
        if (timings == nullptr || timings->empty())
        {
            std::cerr << "lyrovant-render: " << songFile.getFullPathName() << " holds no bar lines\n";
            return 1;
        }
    }

    settings.freeRunning = free;
    settings.outputSamples = (juce::int64) std::llround (seconds * 44100.0);
    const auto result = MetronomeOfflineRender::render (timings, positions, signatures, audioSource, settings);
    if (result.error.isNotEmpty())
    {
        std::cerr << "lyrovant-render: " << result.error << "\n";
        return 1;
    }

    if (clicksFile != juce::File())
    {
        juce::File clicksOut;
        if (! resolveOutput (clicksFile.getFullPathName(), clicksOut))
            return 1;
        juce::String text;
        for (const auto& c : result.clicks)
            text << juce::String (c.outputSample) << "," << c.level << "\n";
        if (const auto written = AtomicFileWrite::writeText (clicksOut, text); written.failed())
        {
            std::cerr << "lyrovant-render: " << written.getErrorMessage() << "\n";
            return 1;
        }
    }

    if (! writeWav (out, result.audio, 44100.0))
        return 1;
    std::cout << "rendered " << result.audio.getNumSamples() << " samples with " << result.clicks.size() << " clicks\n";
    return 0;
}
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--metronome")
            return renderMetronome (argc, argv);

    OfflinePlaybackRenderer::Settings settings;
    settings.offlineStretcher = true; // loops still take the chain (see the top of this file)
    juce::StringArray files;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (juce::CharPointer_UTF8 (argv[i]));
        auto number = [&] (double& out) { return i + 1 < argc && parseNumber (juce::CharPointer_UTF8 (argv[++i]), out); };

        if (a == "--speed") { if (! number (settings.speed)) return usage ("--speed needs a number"); }
        else if (a == "--pitch") { if (! number (settings.semitones)) return usage ("--pitch needs a number"); }
        else if (a == "--chain") settings.offlineStretcher = false;
        else if (a == "--offline") settings.offlineStretcher = true; // the default; kept for old command lines
        else if (a == "--loop")
        {
            settings.loop = true;
            if (! number (settings.loopStart) || ! number (settings.loopEnd)) return usage ("--loop needs START and END seconds");
        }
        else if (a == "--inner")
        {
            if (! number (settings.innerStart) || ! number (settings.innerEnd)) return usage ("--inner needs START and END seconds");
        }
        else if (a == "--repeats")
        {
            double r = 0;
            if (! number (r) || r < 1 || r > 10000) return usage ("--repeats needs a count from 1 to 10000");
            settings.repeats = (int) r;
        }
        else if (a.startsWith ("--")) return usage ("unknown option " + a);
        else files.add (a);
    }

    if (files.size() != 2)
        return usage ("give one input and one output file");

    juce::File out;
    if (! resolveOutput (files[1], out))
        return 1;
    const auto in = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    if (settings.offlineStretcher && ! settings.loop)
        return renderStreamed (in, out, settings);

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    if (! readAudio (in, audio, rate))
        return 1;

    auto source = std::make_shared<juce::MemoryAudioSource> (audio, false, false);
    juce::String error;
    auto rendered = OfflinePlaybackRenderer::render (source, rate, settings, &error);
    if (error.isNotEmpty())
    {
        std::cerr << "lyrovant-render: " << error << "\n";
        return 1;
    }

    if (! writeWav (out, rendered, rate))
        return 1;

    std::cout << "rendered " << rendered.getNumSamples() << " samples at " << rate << " Hz\n";
    return 0;
}
