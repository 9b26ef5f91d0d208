#pragma once

#include "app/JobWithTaskMonitoring.h"
#include "audio/AudioFileLoader.h"

/** Decodes one audio file into a ReferenceCountedBuffer ("allAudio") at the target rate, block
    by block, reporting Started, Progress after each block, then Finished or Cancelled to the
    caller's callback on the message thread. Never touches models.

    The reader's header has been checked (AudioFileLoader::checkReaderHeader) before the job is
    made, so the buffer it allocates has a sane size.
*/
class LoadAudioJob : public JobWithTaskMonitoring
{
public:
    LoadAudioJob (const juce::String& name, std::unique_ptr<juce::AudioFormatReader> reader,
                  AudioFileLoader::Callback callback, double targetRate, int requestId);
    ~LoadAudioJob() override;

    /** Job thread (or the caller's thread for a foreground load). Always returns jobHasFinished. */
    JobStatus runJob() override;

    /** The total length at the target rate for a reader: length x target / file rate, truncated. */
    static juce::int64 computeTotalSamples (const juce::AudioFormatReader& reader, double targetRate);

    /** Output samples per block for a reader: 32768, scaled by file rate / target rate when resampling. */
    static int computeBlockSize (const juce::AudioFormatReader& reader, double targetRate);

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    AudioFileLoader::Callback callback;
    double targetRate;
    int requestId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadAudioJob)
};
