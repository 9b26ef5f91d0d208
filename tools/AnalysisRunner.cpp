#include "AnalysisRunner.h"

#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace AnalysisRunner
{
namespace
{
/** Notes how the audio model's load ended. */
class LoadWatcher : public AudioDataModel::Listener
{
public:
    void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource>, double) override
    {
        finalStatus = status;
    }
    std::optional<int> finalStatus;
};
} // namespace

juce::File fileFromArgument (const std::string& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argument));
}

std::vector<float> loadAnalysisSignal (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CliError ("no such audio file: " + file.getFullPathName().toStdString());

    AudioDataModel model { juce::ValueTree (IDs::AudioData) };
    LoadWatcher watcher;
    model.addListener (&watcher);
    model.LoadPrimaryAudio (file.getFullPathName(), false);
    // The foreground load reads the file now; its reports arrive through the message loop.
    while (! watcher.finalStatus.has_value())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;
    model.removeListener (&watcher);

    if (watcher.finalStatus != AudioFileLoader::Finished)
        throw CliError ("cannot read audio file: " + file.getFullPathName().toStdString());

    const auto mono = model.getAudioBufferMono11k (true);
    if (mono == nullptr || mono->empty())
        throw CliError ("the audio file holds no samples: " + file.getFullPathName().toStdString());
    return std::vector<float> (mono->begin(), mono->end());
}

std::shared_ptr<Block2d<float>> computeNetworkInput (const std::vector<float>& signal)
{
    // The same call, with the same settings, as RnnBeatTracker::ComputeActivations makes.
    return computeLogFrequencySpectrogram (signal.data(), (int) signal.size(), kAnalysisRate,
                                           RnnBeatTracker::hopSizeForSampleRate (kAnalysisRate), 12, 440.0, 30.0,
                                           kNumBands, true);
}

juce::MemoryBlock makeNpy (const float* values, int rows, int cols)
{
    juce::String header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + juce::String (rows) + ", "
                        + juce::String (cols) + "), }";
    // Magic (6) + version (2) + length (2) + header, padded with spaces and ended by a newline
    // to a multiple of 64 bytes, as the format asks.
    const int unpadded = 10 + header.length() + 1;
    header += juce::String::repeatedString (" ", (64 - unpadded % 64) % 64) + "\n";

    juce::MemoryOutputStream out;
    out.write ("\x93NUMPY\x01\x00", 8);
    out.writeShort ((short) header.length()); // JUCE writes little-endian
    out.write (header.toRawUTF8(), (size_t) header.length());
    for (size_t i = 0, n = (size_t) rows * (size_t) cols; i < n; ++i)
        out.writeFloat (values[i]); // little-endian IEEE 754
    return out.getMemoryBlock();
}

void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (! target.getParentDirectory().isDirectory())
        throw CliError ("no such folder for the output file: " + target.getParentDirectory().getFullPathName().toStdString());
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw CliError ("cannot write " + target.getFullPathName().toStdString());
}

void writeNetworkInput (const std::vector<float>& signal, const juce::File& target)
{
    const auto spectrogram = computeNetworkInput (signal);
    if (spectrogram->rows > 0 && spectrogram->cols != kNumBands)
        throw CliError ("the front end gave " + std::to_string (spectrogram->cols) + " bands instead of 81");
    writeFileAtomically (target, makeNpy (spectrogram->data.data(), spectrogram->rows, kNumBands));
}
} // namespace AnalysisRunner
