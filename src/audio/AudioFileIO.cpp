/*
 * Moves whole songs between audio files and float buffers. Reading chains a reader, a
 * length-limited source and, when the rates differ, a resampler, then pulls blocks into a buffer
 * whose size was worked out from the header. Writing picks a format by extension, encodes into a
 * pending file beside the target and commits it only after the writer has been closed and has
 * produced bytes. Both directions convert the rate with the Speex resampler, but only the writing
 * side drives it by hand, feeding input, flushing the tail and counting samples.
 */
#include "audio/AudioFileIO.h"
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"
#include "audio/AudioFileLoader.h"
#include "audio/LAMEEncoderAudioFormat.h"
#include "audio/SpeexResampler.h"
#include "audio/SpeexResamplingSource.h"

#include <cmath>
#include <iostream>

namespace
{
// Frames pulled per step when reading. When writing it is shared out among the channels, so a
// stereo file is converted in output blocks of 16384 frames.
constexpr int kBlock = 32768;
}

juce::AudioBuffer<float> readAudioFileToStereoBuffer (const juce::File& file, double targetRate, double& outRate, int& error)
{
    // The loader uses this rate only to decide whether a file is long enough to be memory-mapped.
    // The caller's own value goes on below, where 0 still means the file's rate.
    auto reader = AudioFileLoader::createReaderFor (file, targetRate > 0.0 ? targetRate : AudioFileLoader::kDefaultTargetRate);
    if (reader == nullptr)
    {
        error = 1;
        return {};
    }
    return readAudioFromReader (std::move (reader), targetRate, outRate, error);
}

juce::AudioBuffer<float> readAudioFromReader (std::unique_ptr<juce::AudioFormatReader> reader, double targetRate,
                                              double& outRate, int& error)
{
    if (reader == nullptr)
    {
        error = 1;
        return {};
    }

    const double fileRate = reader->sampleRate;
    // NaN differs from everything, so it also counts as a conversion and is refused by the next
    // test.
    const bool convert = targetRate != 0.0 && targetRate != fileRate;
    juce::String problem;
    if (convert && ! (std::isfinite (targetRate) && targetRate >= 1.0))
        problem = "Impossible target sample rate (" + juce::String (targetRate) + " Hz).";
    // A bad target rate must stop here, because the header check would quietly judge it as 44100.
    // The check also guarantees a non-zero divisor and a frame count that fits an int further
    // down.
    if (problem.isNotEmpty() || ! AudioFileLoader::checkReaderHeader (*reader, convert ? targetRate : fileRate, problem))
    {
        std::cerr << "ERROR: " << problem << std::endl;
        error = 1;
        return {};
    }

    const int fileChannels = (int) reader->numChannels;
    const double rate = convert ? targetRate : fileRate;
    // Rounded up so that a partial last frame is kept: 1000 frames from 48000 to 44100 Hz give
    // 918.75, so 919.
    const auto n = (int) std::ceil ((double) reader->lengthInSamples * rate / fileRate);

    // The source takes the reader over and leaves the pointer null, which is why the length, rate
    // and channel count were read before this.
    std::unique_ptr<juce::AudioSource> source = std::make_unique<FiniteSamplesSource> (
        std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true));
    if (convert)
        source = std::make_unique<SpeexResamplingSource> (source.release(), true, fileChannels, fileRate, targetRate, 4);

    // A new buffer holds undefined memory; clearing it turns whatever the sources leave unwritten
    // into silence.
    juce::AudioBuffer<float> result (2, juce::jmax (0, n));
    result.clear();
    source->prepareToPlay (kBlock, rate);
    for (int pos = 0; pos < n;)
    {
        // The last block is shorter: 70000 frames are read as 32768, 32768 and 4464.
        const int k = juce::jmin (n - pos, kBlock);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&result, pos, k));
        pos += k;
    }
    source->releaseResources();
    source.reset();

    // Copied after the loop, so both channels are identical for mono whatever the sources put in
    // the second one.
    if (fileChannels == 1 && n > 0)
        result.copyFrom (1, 0, result, 0, 0, n);

    outRate = rate;
    error = 0;
    return result;
}

namespace
{
// Writes all of the buffer, converting the rate on the way. The output has exactly
// round (samples x target / source) samples, aligned with the input (no filter delay).
bool writeConverted (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer, int sourceRate, int targetRate)
{
    const int c = buffer.getNumChannels();
    const int total = buffer.getNumSamples();
    SpeexResampler resampler (c, sourceRate, targetRate, 4);
    if (! resampler.isValid())
        return false;
    // Drops the filter's start-up delay, so the first output sample lines up with the first input
    // sample. The end of the song then still sits in the filter and has to be pushed out with
    // zeros below.
    resampler.skipZeros();

    const int outBlock = kBlock / juce::jmax (c, 1);
    // Input that yields about one output block: for stereo from 44100 to 48000 Hz, 16384 out needs
    // 15053 in. It must not reach 0, because an empty input block is taken to mean the end of the
    // song.
    const int inBlock = juce::jmax (1, juce::roundToInt ((float) outBlock / (float) targetRate * (float) sourceRate));
    const auto expected = (juce::int64) std::llround ((double) total * targetRate / sourceRate);

    juce::AudioBuffer<float> out (c, outBlock);
    // As long as the first value of flushLeft, so each flushing pass can read from its start
    // without running past the end.
    std::vector<float> zeros ((size_t) resampler.getInputLatency() + 1, 0.0f);
    int flushLeft = resampler.getInputLatency() + 1;
    juce::int64 written = 0;
    int t = 0;

    while (written < expected)
    {
        unsigned u = (unsigned) juce::jmin (total - t, inBlock);
        const bool flushing = u == 0;
        // The input is used up, so silence drives the remaining tail out. If the silence runs out
        // as well, the loop ends short and the function reports failure.
        if (flushing)
        {
            if (flushLeft <= 0)
                break;
            u = (unsigned) flushLeft;
        }
        unsigned v = (unsigned) outBlock;
        const unsigned offered = u;
        // Each channel is offered the same input and output space, and processChannel puts the
        // amounts really used in their place. The last channel's counts then stand for all, which
        // relies on the channels advancing in step.
        for (int k = 0; k < c; ++k)
        {
            unsigned inLen = offered, outLen = (unsigned) outBlock;
            resampler.processChannel (k, flushing ? zeros.data() : buffer.getReadPointer (k, t), inLen, out.getWritePointer (k), outLen);
            u = inLen;
            v = outLen;
        }
        // Nothing consumed and nothing produced would repeat forever.
        if (u == 0 && v == 0)
            break;

        // The flush can yield more than is needed; the surplus is cut off here.
        const int toWrite = (int) juce::jmin<juce::int64> (v, expected - written);
        if (toWrite > 0 && ! writer.writeFromFloatArrays (out.getArrayOfReadPointers(), c, toWrite))
            return false;
        written += toWrite;
        if (flushing)
            flushLeft -= (int) u;
        else
            t += (int) u;
    }
    return written == expected;
}

juce::AudioFormat* formatFor (const juce::File& file, juce::AudioFormatManager& formats)
{
    // The comparison is case-sensitive, so ".MP3" goes to the manager instead.
    if (file.getFileExtension() == ".mp3")
        return getLameEncoderFormat();
    return formats.findFormatForFileExtension (file.getFileExtension());
}
}

bool writeAudioBufferToFile (const juce::File& requested, const juce::AudioBuffer<float>& buffer, int sourceRate, int targetRate,
                             juce::AudioFormatManager& formats, int qualityIndex, const juce::StringPairArray& metadata)
{
    const int c = buffer.getNumChannels();
    if (c < 1 || sourceRate <= 0 || targetRate <= 0)
        return false;

    auto file = requested;
    auto* format = formatFor (file, formats);
    if (format == nullptr)
    {
        file = file.withFileExtension (".wav");
        format = formats.findFormatForFileExtension (".wav");
        if (format == nullptr)
            return false;
    }

    // Creates missing parent folders; one that already exists counts as success.
    if (! file.getParentDirectory().createDirectory())
        return false;

    // Returns 1 when the file was committed, 0 when the format could make no writer, and -1 for
    // every other failure. Only 0 lets the caller go on to WAV.
    auto tryWrite = [&] (juce::AudioFormat& fmt, const juce::File& requestedTarget, const juce::StringPairArray& meta, int quality)
    {
        // Through a link to its target; never over a folder, FIFO or device.
        AtomicFileWrite::PendingFile pending;
        if (const auto opened = pending.open (requestedTarget); opened.failed())
        {
            juce::Logger::writeToLog (opened.getErrorMessage());
            return -1;
        }
        auto stream = pending.createStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (fmt.createWriterFor (stream.get(), targetRate, (unsigned int) c, 16, meta, quality));
        // Without a writer the stream still belongs to the unique_ptr, which deletes it.
        if (writer == nullptr)
            return 0;
        stream.release(); // the writer owns it now

        bool ok = sourceRate == targetRate ? writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples())
                                           : writeConverted (*writer, buffer, sourceRate, targetRate);
        // Has to happen before the byte count and the commit, which must both see what closing the
        // writer adds.
        writer.reset(); // finishes the file (and runs the MP3 encoder)

        // An encoder that failed leaves the temporary file empty.
        ok = ok && pending.getBytesWritten() > 0;
        if (ok)
        {
            const auto committed = pending.commit();
            if (committed.failed())
                juce::Logger::writeToLog (committed.getErrorMessage());
            ok = committed.wasOk();
        }
        return ok ? 1 : -1;
    };

    const int result = tryWrite (*format, file, metadata, qualityIndex);
    if (result > 0)
        return true;
    if (result < 0)
        return false; // the writer existed but the audio did not get through: keep the old file

    // No writer for that format: fall back to WAV.
    auto* wav = formats.findFormatForFileExtension (".wav");
    if (wav == nullptr)
        return false;
    // The WAV attempt gets neither the metadata nor the quality index of the requested format.
    return tryWrite (*wav, file.withFileExtension (".wav"), {}, 0) > 0;
}
