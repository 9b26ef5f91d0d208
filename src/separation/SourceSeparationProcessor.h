#pragma once

#include "separation/SourceSeparation_Backend.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** Result of the processor's operations and of the separation job. */
using SeparationStatus = int;

namespace SeparationStatusCode
{
inline constexpr SeparationStatus finished = 0;
inline constexpr SeparationStatus aborted = 1;
inline constexpr SeparationStatus unreadable = 2;
inline constexpr SeparationStatus failed = 3;
inline constexpr SeparationStatus noAudio = 99;
}

/** Owns the current separation backend and turns a song's audio into its input form.

    The stems model creates one, installs a Brimvale_Backend at start-up and keeps it for the run
    of the program. The separating operations run on a job-pool thread, one at a time (the
    backend serialises them); nothing they call throws out of them.
*/
class SourceSeparationProcessor
{
public:
    SourceSeparationProcessor();
    ~SourceSeparationProcessor();

    /** Takes ownership of newBackend; the previous one is destroyed after the new one is in
        place. Message thread, while no separation runs. */
    void setBackend (std::unique_ptr<SourceSeparation_Backend> newBackend);

    /** The owned backend (null until one is installed); ownership stays here. */
    SourceSeparation_Backend* getBackend() const noexcept { return backend.get(); }

    void setName (const std::string& newName) { name = newName; }
    const std::string& getName() const noexcept { return name; }

    /** Why the last separation failed, for the user (emptied at its start; read on the message
        thread once the job delivered its result). */
    const std::vector<juce::String>& getMessages() const noexcept { return messages; }

    /** How one separation runs: on the GPU or not, and at which quality (0 or 1, set once the
        backend is this run's; negative keeps the backend's). The backend's own model choice
        decides the stems. */
    struct RunOptions
    {
        bool useGpu = false;
        int quality = -1;
    };

    /** Separates a song in memory: channel 0 is left, channel 1 (or channel 0 again for mono)
        right. Returns 0 finished, 1 aborted (before, while waiting for or after the backend's
        run), 3 the backend failed or threw. Worker thread. */
    SeparationStatus separateBuffer (const juce::AudioBuffer<float>& audio, const RunOptions& options, StemMap& stems,
                                     std::shared_ptr<ProgressMonitorTask> task);

    /** Reads all of reader (taken over) as 44100 Hz stereo, then as separateBuffer. Returns 2
        when reading fails, 1 when aborted, else separateBuffer's status. Worker thread. */
    SeparationStatus separateReader (std::unique_ptr<juce::AudioFormatReader> reader, const RunOptions& options,
                                     StemMap& stems, std::shared_ptr<ProgressMonitorTask> task);

    /** Reads the file as 44100 Hz stereo, then as separateBuffer. An unreadable file is logged,
        shown to the user (asynchronously) and answered with 2. Worker thread. */
    SeparationStatus separateFile (const std::string& path, const RunOptions& options, StemMap& stems,
                                   std::shared_ptr<ProgressMonitorTask> task);

    /** Stops the backend's run when it is the run of task; a task still waiting for the backend
        is left to notice its own abort, and the run in progress goes on. Any thread. */
    void cancelRunOf (const ProgressMonitorTask* task);

    /** The rate the backends work at. */
    static constexpr double kSampleRate = 44100.0;

private:
    /** Waits for the backend (one run at a time) and runs it for task; a task aborted while it
        waits gives up without running. */
    bool runBackend (const float** channels, int numSamples, StemMap& stems, const std::shared_ptr<ProgressMonitorTask>& task,
                     const RunOptions& options, bool& gaveUp);

    std::unique_ptr<SourceSeparation_Backend> backend;
    // One run of the backend at a time; the task of the run in progress (guarded by runningLock).
    std::timed_mutex runMutex;
    std::mutex runningLock;
    const ProgressMonitorTask* runningTask = nullptr;
    std::string name;
    std::vector<juce::String> messages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceSeparationProcessor)
};
