#pragma once

// The parts the command-line analysis programs share: reading a song the way the program does,
// the beat network's input features, and writing them as a .npy file.

#include "analysis/beats/Block2d.h"

#include <juce_core/juce_core.h>

#include <iostream>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace AnalysisRunner
{
/** Rate of the analysis signal. */
constexpr int kAnalysisRate = 11025;
/** Bands of the beat network's input. */
constexpr int kNumBands = 81;

/** A failure to report: one line on stderr, then a non-zero exit. */
struct CliError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** A malformed command line: reported with the program's usage, exit status 2. */
struct CliUsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Keeps the song loader's log lines off stderr, which carries only the program's error line. */
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** A command-line path, relative to the working folder. */
juce::File fileFromArgument (const std::string& argument);

/** The song's analysis copy exactly as the analyses get it: read by the song loader's reader at
    its working rate, mixed to mono at 11025 Hz and peak-normalised. The song is streamed into
    the copy block by block and never held whole. Throws CliError when the file is missing, not a
    regular file, unreadable, too large or empty. */
std::shared_ptr<std::vector<double>> loadAnalysisCopy (const juce::File& file);

/** loadAnalysisCopy as single-precision samples. */
std::vector<float> loadAnalysisSignal (const juce::File& file);

/** The beat network's input for the analysis signal: one row per frame, kNumBands columns. */
std::shared_ptr<Block2d<float>> computeNetworkInput (const std::vector<float>& signal);

/** A little-endian float32 C-order .npy file (format 1.0) of rows x cols values. */
juce::MemoryBlock makeNpy (const float* values, int rows, int cols);

/** Writes through a temporary file, so a failed write never leaves half a file behind. Throws
    CliError on failure. */
void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes);

/** Computes the network input for `signal` and writes it to `target` as float32 [frames, 81]. */
void writeNetworkInput (const std::vector<float>& signal, const juce::File& target);
/** Drops what is written to std::cout and std::cerr while it lives. */
class ScopedQuietStreams
{
public:
    ScopedQuietStreams() : savedOut (std::cout.rdbuf (nullptr)), savedErr (std::cerr.rdbuf (nullptr)) {}
    ~ScopedQuietStreams()
    {
        std::cout.rdbuf (savedOut);
        std::cerr.rdbuf (savedErr);
        std::cout.clear();
        std::cerr.clear();
    }

private:
    std::streambuf* savedOut;
    std::streambuf* savedErr;
    JUCE_DECLARE_NON_COPYABLE (ScopedQuietStreams)
};

} // namespace AnalysisRunner
