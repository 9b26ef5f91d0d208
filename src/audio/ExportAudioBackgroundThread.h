#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

class DspProcessor;

/** Renders the song as heard into the export's writer on a thread of its own, while the device
    plays silence. The completion callback runs on the message thread after the thread ended;
    the object deletes itself after calling it. */
class ExportAudioBackgroundThread : private juce::Thread
{
public:
    using Completion = std::function<void (bool cancelled, const juce::String& error)>;

    ExportAudioBackgroundThread (juce::String destinationPath, juce::int64 startSample, juce::int64 endSample,
                                 DspProcessor& processor, std::shared_ptr<juce::PositionableAudioSource> source,
                                 juce::AudioFormatWriter& writer, int blockSize, Completion completion);
    ~ExportAudioBackgroundThread() override;

    /** Before launch: what each block gets added after the song and the metronome (the piano bar's
        chords); it runs on the export thread. */
    void setBlockMixer (std::function<void (double sourcePosition, int numSamples, double speed, juce::AudioBuffer<float>&)> mixer)
    {
        blockMixer = std::move (mixer);
    }

    /** Starts the render. */
    void launch();

    /** 0..1 while running (any thread). */
    double getProgress() const noexcept { return progress.load(); }
    const juce::String& getDestinationPath() const noexcept { return destination; }

private:
    void run() override;
    void threadComplete (bool userPressedCancel);

    juce::String destination;
    juce::int64 startSample, endSample;
    DspProcessor& processor;
    std::shared_ptr<juce::PositionableAudioSource> source;
    juce::AudioFormatWriter& writer;
    int blockSize;
    juce::String errorMessage;
    Completion completion;
    std::function<void (double, int, double, juce::AudioBuffer<float>&)> blockMixer;
    std::atomic<double> progress { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (ExportAudioBackgroundThread)
};

/** Whether name equals one of the ";"-separated entries of list, each trimmed first. */
bool nameIsInList (const juce::String& name, const juce::String& list);
