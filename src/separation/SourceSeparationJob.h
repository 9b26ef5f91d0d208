#pragma once

#include "app/BackgroundJob.h"
#include "separation/SourceSeparation_Backend.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ProgressableMemoryAudioSource;
class SourceSeparationProcessor;

/** Separates a song into stems on a pool thread through the stems model's processor, and hands
    the stems to a callback on the message thread as (processor, stems, code): 0 done, 1 aborted,
    2 the source could not be read, 3 the separation failed or gave no stem, 99 no source. When
    the code is not 0, the processor's getMessages() says why (for example that no model is
    installed). The log gets "Stem separation completed..." before the callback runs.

    Aborting the job's record reaches the running inference: the abort callback sets the job's
    cancelled flag and calls the backend's cancel. It refers to neither the job nor its record,
    so it stays harmless after the job is gone. The processor must outlive the job.
*/
class SourceSeparationJob : public BackgroundJob
{
public:
    using Callback = std::function<void (SourceSeparationProcessor*, std::map<std::string, std::shared_ptr<std::vector<float>>>&, int)>;

    static constexpr const char* kJobName = "Separate Tracks";

    /** What a separation runs with. */
    struct Options
    {
        /** Kept for the caller and not read: the backend's own model decides the stems. */
        int stemCount = 4;
        std::string modelLocation = {};
        bool useGpu = false;
        std::string outputLocation = {};                ///< the stems' folder
        SourceSeparationProcessor* processor = nullptr; ///< not owned; must outlive the job
        /** 0 or 1 goes to the backend on the job's thread, just before its run: setting it waits
            while another separation holds the backend, which must not stall the message thread.
            Any other value leaves the backend's quality as it is. */
        int quality = -1;
    };

    /** Separates the buffer that source plays. Message thread; returns the job's record (empty
        when there is no pool: the job then ran on the calling thread). */
    static std::shared_ptr<ProgressMonitorTask> launch (std::shared_ptr<ProgressableMemoryAudioSource> source,
                                                        Options options, Callback callback);

    /** The same, reading the audio from reader (taken over). With a stem file extension (".wav",
        ".flac", ...) a finished separation also writes one file per stem, named after the stem,
        into outputLocation: all are written beside it first and moved in only when every one was
        written, so an abort or a failed write leaves no stem file behind. */
    static std::shared_ptr<ProgressMonitorTask> launchFromReader (std::unique_ptr<juce::AudioFormatReader> reader,
                                                                  Options options, Callback callback,
                                                                  std::string stemFileExtension = {});

    SourceSeparationJob (std::shared_ptr<ProgressableMemoryAudioSource> source, std::unique_ptr<juce::AudioFormatReader> reader,
                         Options options, Callback callback);

    /** Installs the abort callback described above, then stores the record. */
    void setTaskProgressMonitor (std::shared_ptr<ProgressMonitorTask> newTask) override;

protected:
    void process() override;
    /** Writes the stems as described at launchFromReader; false (nothing left behind) when a
        write failed or the job was aborted. Worker thread. */
    bool writeStemFiles();
    void cleanup() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::shared_ptr<ProgressableMemoryAudioSource> source;
    SourceSeparationProcessor* processor;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormatManager formatManager;
    std::string outputLocation;
    Callback callback;
    bool useGpu;
    std::string stemFileExtension;
    int quality = -1;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>> (false);

    StemMap stems;
    int code = 99;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceSeparationJob)
};
