#pragma once

#include "app/BackgroundJob.h"
#include "audio/AudioLoadCallback.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** Decodes one audio file into a ReferenceCountedBuffer ("allAudio") at the target rate, block
    by block, reporting Started, Progress after each block, then Finished or Cancelled to the
    caller's callback on the message thread. Never touches models.

    The reader's header has been checked (AudioFileLoader::checkReaderHeader) before the job is
    made, so the buffer it allocates has a sane size. Runs in the BackgroundJob frame: a load that
    stopped short, threw or was dropped from the queue reports Cancelled.
*/
class LoadAudioJob : public BackgroundJob
{
public:
    LoadAudioJob (const juce::String& name, std::unique_ptr<juce::AudioFormatReader> reader,
                  AudioFileLoader::Callback callback, double targetRate, int requestId);
    ~LoadAudioJob() override;

    /** The total length at the target rate for a reader: length x target / file rate, truncated. */
    static juce::int64 computeTotalSamples (const juce::AudioFormatReader& reader, double targetRate);

    /** Output samples per block for a reader: 32768, scaled by file rate / target rate when resampling. */
    static int computeBlockSize (const juce::AudioFormatReader& reader, double targetRate);

protected:
    /** Decodes block by block (job thread, or the caller's thread for a foreground load). */
    void process() override;
    /** Closes the reader and its file now, not when the pool gets round to deleting the job. */
    void cleanup() override;
    /** Finished when every sample arrived, else Cancelled, with the buffer so far. */
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<juce::AudioSource> source;
    AudioFileLoader::Callback callback;
    double targetRate;
    int requestId;
    ReferenceCountedBuffer::Ptr buffer;
    int total = 0;
    int loaded = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadAudioJob)
};
