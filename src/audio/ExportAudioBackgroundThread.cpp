/*
 * Runs an offline render on a worker thread and passes each finished block to the audio writer.
 * Control goes from launch() to run(), which gives renderRange its write, progress and stop
 * callbacks and then posts threadComplete to the message thread. A failure travels in
 * errorMessage, which the completion receives once the thread has stopped.
 */
#include "audio/ExportAudioBackgroundThread.h"

#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"

#include <exception>

// The processor and the writer are held by reference and must outlive the export. A block size of
// 0 or less becomes 1.
ExportAudioBackgroundThread::ExportAudioBackgroundThread (juce::String path, juce::int64 start, juce::int64 end,
                                                          DspProcessor& p, std::shared_ptr<juce::PositionableAudioSource> s,
                                                          juce::AudioFormatWriter& w, int block, Completion done)
    : juce::Thread ("Exporting audio..."),
      destination (std::move (path)), startSample (start), endSample (end), processor (p),
      source (std::move (s)), writer (w), blockSize (juce::jmax (1, block)), completion (std::move (done))
{
}

ExportAudioBackgroundThread::~ExportAudioBackgroundThread()
{
    stopThread (10000);
}

void ExportAudioBackgroundThread::launch()
{
    startThread();
}

void ExportAudioBackgroundThread::run()
{
    try
    {
        OfflinePlaybackRenderer::renderRange (
            processor, *source,
            { .startSample = startSample, .endSample = endSample, .blockSize = blockSize },
            [this] (const juce::AudioBuffer<float>& block, int n)
            {
                if (writer.writeFromAudioSampleBuffer (block, 0, n))
                    return true;
                errorMessage = "audio write failed at sample " + juce::String (source->getNextReadPosition())
                               + " (disk full or write blocked?)";
                return false;
            },
            [this] (double p) { progress = juce::jlimit (0.0, 1.0, p); },
            [this] { return threadShouldExit(); }, blockMixer);
    }
    catch (const std::exception& e)
    {
        errorMessage = "exception during export: " + juce::String (e.what());
    }
    catch (...)
    {
        errorMessage = "unknown exception during export";
    }

    // Reached after success, failure and cancelling alike, so 1.0 means ended, not succeeded.
    progress = 1.0;
    const bool cancelled = threadShouldExit();
    juce::MessageManager::callAsync ([this, cancelled] { threadComplete (cancelled); });
}

void ExportAudioBackgroundThread::threadComplete (bool userPressedCancel)
{
    // The thread that posted this call may still be leaving run(), so it is waited for before
    // errorMessage is read and the object freed.
    stopThread (10000);
    if (completion)
        completion (userPressedCancel, errorMessage);
    delete this;
}

bool nameIsInList (const juce::String& name, const juce::String& list)
{
    // Case counts and name itself is not trimmed: "b" is found in "a; b", "B" is not.
    for (auto entry : juce::StringArray::fromTokens (list, ";", {}))
        if (entry.trim() == name)
            return true;
    return false;
}
