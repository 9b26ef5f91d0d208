#pragma once

#include "app/BackgroundJob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Status values of the save job's callback. */
struct SaveAudioFilesTask
{
    enum CallbackStatus
    {
        /** The job ended (the text is empty). */
        Ended = 0,
        /** One file was written (the text is its path). */
        FileWritten = 1,
        /** One file could not be written (the text is its path); the file that was there before
            is untouched. */
        FileFailed = 2
    };
};

/** Writes in-memory signals to audio files on a pool thread, one file per signal, and reports
    each file and then the end to a callback on the message thread. Each file is written to a
    temporary file and renamed into place once complete, so an abort or a failed write never
    leaves a partial file. The stems model saves separated stems with it ("Saving Stems").
*/
class SaveAudioFilesJob : public BackgroundJob
{
public:
    using Callback = std::function<void (std::string, SaveAudioFilesTask::CallbackStatus)>;

    /** What to write, where and how. */
    struct Options
    {
        std::string jobName = {};
        std::vector<std::string> paths = {};
        std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources = {};
        int targetSampleRate = 44100;                ///< sources at another rate are resampled
        juce::AudioFormatManager* formats = nullptr; ///< not owned; null: the job's own basic formats
        int qualityIndex = 0;
        juce::StringPairArray metadata = {};
    };

    /** Writes sources[i] to paths[i] for the common count, at the target sample rate, in the
        format the path's extension names, with the quality index and metadata. Message thread. */
    static std::shared_ptr<ProgressMonitorTask> launch (Options options, Callback callback);

    SaveAudioFilesJob (Options options, Callback callback);

protected:
    void process() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    std::vector<std::string> paths;
    int targetSampleRate;
    Callback callback;
    juce::AudioFormatManager* formatManager;
    juce::AudioFormatManager ownFormatManager;
    juce::StringPairArray metadata;
    int qualityIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveAudioFilesJob)
};
