/*
 * Turns a song file into the mono signal the beat analysis works on, and such a signal into a
 * feature table saved as a NumPy array. The loading part pulls the decoded song through a chain of
 * audio sources, block by block, into a builder that makes the copy. A signal then passes through
 * the spectrogram front end, the array encoder and an atomic write. The functions share no state,
 * and the failures they detect leave as CliError for the caller to report.
 */
#include "AnalysisRunner.h"

#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"
#include "audio/AudioFileLoader.h"
#include "audio/LoadAudioJob.h"
#include "audio/SpeexResamplingSource.h"
#include "model/AnalysisCopyBuilder.h"

#include <cmath>

namespace AnalysisRunner
{
juce::File fileFromArgument (const std::string& argument)
{
    // The framework's file names are text: other bytes would name another file.
    if (! UserFiles::isValidUtf8 (argument.data(), argument.size()))
        throw CliError ("the file name " + UserFiles::printableName (argument).toStdString()
                        + " is not UTF-8 text; rename the file or choose another name");
    // An absolute path is returned as it stands by getChildFile, so the working folder matters for
    // relative arguments alone.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argument.data(), (int) argument.size()));
}

std::shared_ptr<std::vector<double>> loadAnalysisCopy (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CliError ("no such audio file: " + file.getFullPathName().toStdString());
    // Reading a pipe or device could block or go on without end, so it is turned away before a
    // reader opens it.
    if (! UserFiles::isRegularFile (file))
        throw CliError ("not a regular file (a pipe or a device?): " + file.getFullPathName().toStdString());

    // Read as the song loader reads it (same reader, working rate and blocks), but only the
    // analysis copy is kept: the song itself never needs to be in memory here.
    constexpr double kWorkingRate = AudioFileLoader::kDefaultTargetRate;
    auto reader = AudioFileLoader::createReaderFor (file, kWorkingRate);
    if (reader == nullptr)
        throw CliError ("cannot read audio file: " + file.getFullPathName().toStdString());
    juce::String error;
    if (! AudioFileLoader::checkReaderHeader (*reader, kWorkingRate, error))
        throw CliError (error.toStdString());

    // These values are taken while the pointer still holds the reader; release() below hands it to
    // the source chain and leaves the pointer null.
    const int channels = (int) reader->numChannels;
    const double fileRate = reader->sampleRate;
    const auto total = LoadAudioJob::computeTotalSamples (*reader, kWorkingRate);
    const int block = LoadAudioJob::computeBlockSize (*reader, kWorkingRate);

    std::unique_ptr<juce::AudioSource> source = std::make_unique<FiniteSamplesSource> (
        std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true));
    // A file already at the working rate skips the resampler; the tolerance keeps a rounding
    // difference in the rate from adding one.
    if (std::abs (fileRate - kWorkingRate) > 1.0e-6)
        source = std::make_unique<SpeexResamplingSource> (source.release(), true, channels, fileRate, kWorkingRate, 4);
    source->prepareToPlay (block, kWorkingRate);

    AnalysisCopyBuilder builder (kWorkingRate, total);
    juce::AudioBuffer<float> chunk (channels, block);
    for (juce::int64 loaded = 0; loaded < total;)
    {
        // The last block may be short: 10000 samples in blocks of 4096 are read as 4096, 4096 and
        // 1808.
        const int n = (int) std::min<juce::int64> (block, total - loaded);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&chunk, 0, n));
        builder.addFrames (chunk.getArrayOfReadPointers(), channels, n);
        loaded += n;
    }
    source->releaseResources();

    auto copy = builder.finish();
    // With total at zero or below the loop above does not run, so the empty case ends here.
    if (total <= 0 || copy->empty())
        throw CliError ("the audio file holds no samples: " + file.getFullPathName().toStdString());
    return copy;
}

std::vector<float> loadAnalysisSignal (const juce::File& file)
{
    const auto copy = loadAnalysisCopy (file);
    return std::vector<float> (copy->begin(), copy->end());
}

std::shared_ptr<Block2d<float>> computeNetworkInput (const std::vector<float>& signal)
{
    // The same call, with the same settings, as RnnBeatTracker::ComputeActivations makes.
    return computeLogFrequencySpectrogram (signal.data(), (int) signal.size(),
                                           { .sampleRate = kAnalysisRate,
                                             .hop = RnnBeatTracker::hopSizeForSampleRate (kAnalysisRate),
                                             .bandsPerOctave = 12,
                                             .referenceHz = 440.0,
                                             .minimumHz = 30.0,
                                             .maxBands = kNumBands,
                                             .logCompression = true });
}

juce::MemoryBlock makeNpy (const float* values, int rows, int cols)
{
    juce::String header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + juce::String (rows) + ", "
                        + juce::String (cols) + "), }";
    // Magic (6) + version (2) + length (2) + header, padded with spaces and ended by a newline
    // to a multiple of 64 bytes, as the format asks.
    const int unpadded = 10 + header.length() + 1;
    // The outer % 64 adds no spaces when the length already fits. For 100 x 81 the dictionary has
    // 62 characters: unpadded is 73, 55 spaces follow, and 10 + 62 + 55 + 1 makes 128.
    header += juce::String::repeatedString (" ", (64 - unpadded % 64) % 64) + "\n";

    juce::MemoryOutputStream out;
    // The length is explicit because the last byte is zero and would end a C string.
    out.write ("\x93NUMPY\x01\x00", 8);
    out.writeShort ((short) header.length()); // JUCE writes little-endian
    out.write (header.toRawUTF8(), (size_t) header.length());
    for (size_t i = 0, n = (size_t) rows * (size_t) cols; i < n; ++i)
        out.writeFloat (values[i]); // little-endian IEEE 754
    return out.getMemoryBlock();
}

void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (const auto written = AtomicFileWrite::writeBytes (target, bytes.getData(), bytes.getSize()); written.failed())
        throw CliError (written.getErrorMessage().toStdString());
}

void writeNetworkInput (const std::vector<float>& signal, const juce::File& target)
{
    const auto spectrogram = computeNetworkInput (signal);
    // The encoder reads rows x kNumBands consecutive values, so another width would shift every
    // row after the first. Without rows no value is read, and the file has the shape (0, 81).
    if (spectrogram->rows > 0 && spectrogram->cols != kNumBands)
        throw CliError ("the front end gave " + std::to_string (spectrogram->cols) + " bands instead of 81");
    writeFileAtomically (target, makeNpy (spectrogram->data.data(), spectrogram->rows, kNumBands));
}
} // namespace AnalysisRunner
