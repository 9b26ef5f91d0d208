// lyrovant-render: plays a file through the playback chain offline and writes what it hears.
//
//   lyrovant-render --speed S --pitch SEMITONES [--offline] [--loop START END --repeats N [--inner A B]] IN OUT.wav
//
// The straight render is the audio export's block loop (--offline: one stretcher in Rubber Band's
// offline mode, the chain's engine and options, faster but not exactly what the chain plays);
// loops use the live block renderer with its passes, gaps and fades. The output is a 16-bit stereo WAV at the input's rate, written to a
// temporary file and moved into place only when complete.

#include "audio/AudioFileLoader.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/SongAudioFormats.h"
#include "model/UserFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
int usage (const juce::String& problem = {})
{
    if (problem.isNotEmpty())
        std::cerr << "lyrovant-render: " << problem << "\n";
    std::cerr << "usage: lyrovant-render --speed S --pitch SEMITONES [--offline] [--loop START END --repeats N [--inner A B]] IN OUT.wav\n";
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
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    OfflinePlaybackRenderer::Settings settings;
    juce::StringArray files;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (juce::CharPointer_UTF8 (argv[i]));
        auto number = [&] (double& out) { return i + 1 < argc && parseNumber (juce::CharPointer_UTF8 (argv[++i]), out); };

        if (a == "--speed") { if (! number (settings.speed)) return usage ("--speed needs a number"); }
        else if (a == "--pitch") { if (! number (settings.semitones)) return usage ("--pitch needs a number"); }
        else if (a == "--offline") settings.offlineStretcher = true;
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

    const juce::File in = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    const juce::File requestedOut = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    if (! in.existsAsFile())
    {
        std::cerr << "lyrovant-render: input not found: " << in.getFullPathName() << "\n";
        return 1;
    }
    if (! UserFiles::isRegularFile (in))
    {
        std::cerr << "lyrovant-render: input is not a regular file: " << in.getFullPathName() << "\n";
        return 1;
    }

    // The output goes through a link to its target and never replaces a folder, FIFO or device.
    juce::File out;
    if (const auto target = UserFiles::resolveWriteTarget (requestedOut, out); target.failed())
    {
        std::cerr << "lyrovant-render: cannot write " << target.getErrorMessage() << "\n";
        return 1;
    }

    juce::AudioFormatManager formats;
    SongAudioFormats::registerSongAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    if (reader == nullptr)
    {
        std::cerr << "lyrovant-render: cannot read " << in.getFullPathName() << "\n";
        return 1;
    }

    const double rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    if (! (rate >= 8000.0 && rate <= 384000.0) || length <= 0 || length > kMaxSamplesPerChannel
        || reader->numChannels < 1 || reader->numChannels > 64)
    {
        std::cerr << "lyrovant-render: unusable header (rate " << rate << " Hz, " << length << " samples, "
                  << (int) reader->numChannels << " channels)\n";
        return 1;
    }

    juce::AudioBuffer<float> audio (2, (int) length);
    reader->read (&audio, 0, (int) length, 0, true, true);
    AudioFileLoader::zeroNonFiniteSamples (audio, 0, (int) length);
    if (reader->numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, (int) length);

    auto source = std::make_shared<juce::MemoryAudioSource> (audio, false, false);
    juce::String error;
    auto rendered = OfflinePlaybackRenderer::render (source, rate, settings, &error);
    if (error.isNotEmpty())
    {
        std::cerr << "lyrovant-render: " << error << "\n";
        return 1;
    }

    juce::TemporaryFile temp (out);
    {
        juce::WavAudioFormat wav;
        auto stream = temp.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0) : nullptr);
        if (writer == nullptr)
        {
            std::cerr << "lyrovant-render: cannot write " << out.getFullPathName() << "\n";
            return 1;
        }
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()))
        {
            std::cerr << "lyrovant-render: writing failed (disk full?)\n";
            return 1;
        }
    }

    UserFiles::copyPermissions (out, temp.getFile());
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "lyrovant-render: cannot replace " << out.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "rendered " << rendered.getNumSamples() << " samples at " << rate << " Hz\n";
    return 0;
}
