#pragma once

#include "audio/AudioFileLoader.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/ReferenceCountedBuffer.h"
#include "model/AnalysisCopyBuilder.h"
#include "model/WaveformDisplay.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>
#include <vector>

class AudioThumbnailDataModel;
class MultiMixer;
class ProgressMonitorTask;

/** The current song's audio as the rest of the program sees it: the media file name, the
    working sample rate (44100 Hz), the length, the in-memory source that plays it, the waveform
    displays, and a mono 11025 Hz copy for the analyses.

    It starts the background loads, turns the loader's reports into waveform data and listener
    callbacks, and clears everything when a load is cancelled or fails. Every load carries a
    request number; reports of a load that is no longer current are dropped. Message thread only,
    except getAudioBufferMono11k, which analysis jobs may call.
*/
class AudioDataModel
{
public:
    /** Callbacks arrive on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The file name changed (empty when cleared). */
        virtual void audioFilenameChanged (juce::String /*filename*/) {}
        /** A source was installed or removed (null). reason: 0 a load made it, 2 a multichannel
            file became stems, 6 the audio was cleared. */
        virtual void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> /*source*/, double /*lengthSeconds*/,
                                         bool /*isStems*/, int /*reason*/) {}
        /** Another stem mixer was attached. */
        virtual void stemsSourceChanged (std::shared_ptr<MultiMixer> /*mixer*/, double /*lengthSeconds*/) {}
        /** Samples [start, end) were added to the waveform displays. */
        virtual void waveformDataAdded (std::shared_ptr<juce::PositionableAudioSource> /*source*/, int /*start*/, int /*end*/) {}
        /** A load ended (status as AudioFileLoader::CallbackStatus); null source and 0 after a
            cancel or failure. */
        virtual void audioLoadFinished (int /*status*/, std::shared_ptr<juce::PositionableAudioSource> /*source*/,
                                        double /*lengthSeconds*/) {}
    };

    /** Binds to a tree of type "AudioData" (the application passes a new one). */
    explicit AudioDataModel (juce::ValueTree tree);
    ~AudioDataModel();

    /** Looks "AudioThumbnail" up in the current DataModelStore once; called by start-up after
        registration. Throws (as the store does) when it is not registered. */
    void attachAudioThumbnailDataModel();

    /** Starts loading the song's audio file; the previous audio is cleared first. Returns the
        job's progress record (null for an empty path, a failure found at once, or a foreground load). */
    std::shared_ptr<ProgressMonitorTask> LoadPrimaryAudio (const juce::String& path, bool runInBackground);

    /** Starts loading a song that exists only as stem files: the stem mix is installed as soon as
        every file delivered its first block (audioSourceChanged with isStems), audioLoadFinished
        follows when all files are in. Returns the load's task. */
    std::shared_ptr<ProgressMonitorTask> LoadStems (const juce::String& path, const std::vector<juce::File>& stemFiles,
                                                    bool runInBackground);

    /** Installs a video's soundtrack that is already in memory (stereo, 44.1 kHz); the given
        buffer's samples are moved, not copied. */
    juce::Result loadExtractedVideoAudio (const juce::String& path, std::shared_ptr<juce::AudioBuffer<float>> buffer,
                                          double sampleRate);

    /** Makes every report of a running load stale; the job itself keeps running. */
    void cancelPendingLoad();

    /** Removes the song's audio (reason 6) under the empty file name. */
    void unloadAudio();

    /** Installs another stem mixer beside the song's audio (or removes it with null): builds its
        waveform display, attaches it to the stems model and tells listeners. */
    void setStemsSource (std::shared_ptr<MultiMixer> mixer, bool songHasPrimaryAudio);

    /** Rebuilds the stem-mix waveform display from the mixer's tracks (after tracks changed). */
    void updateStemsWaveformDisplay();

    /** The analysis copy: mono, 11025 Hz, peak-normalised with at most kMaxAnalysisGain (a silent
        song stays zeros, a near-silent one stays quiet). Made now when missing and
        computeIfMissing is set. Any thread; the first computation is done once. */
    std::shared_ptr<std::vector<double>> getAudioBufferMono11k (bool computeIfMissing);

    /** The largest gain of the analysis copy's normalisation (+40 dB). */
    static constexpr double kMaxAnalysisGain = AnalysisCopyBuilder::kMaxGain;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Accessors (message thread).
    double getSampleRate() const { return sampleRate.get(); }
    double getAudioLength() const { return audioLength.get(); }
    juce::String getAudioFilename() const { return audioFilename.get(); }
    std::shared_ptr<ProgressableMemoryAudioSource> getPrimarySource() const { return primarySource; }
    std::shared_ptr<MultiMixer> getStemsMix() const { return stemsMix; }
    /** The source that plays: the primary audio, else the stem mix (null when none). */
    std::shared_ptr<juce::PositionableAudioSource> getCurrentSource() const;
    std::shared_ptr<WaveformDisplay> getSongWaveform() const { return songWaveform; }
    std::shared_ptr<WaveformDisplay> getOverviewWaveform() const { return overviewWaveform; }
    std::shared_ptr<WaveformDisplay> getStemsWaveform() const { return stemsWaveform; }
    int getRequestId() const { return requestId; }
    juce::ValueTree getState() const { return state; }

    /** Waveform data of audio already in memory is added this many samples per message-loop turn. */
    static constexpr int kWaveformChunk = 88200;

private:
    void installAudioSource (const juce::String& name, std::shared_ptr<juce::PositionableAudioSource> source, bool isStems, int reason);
    void clearAudio();
    void setAudioFilename (const juce::String& name);
    void createWaveformDisplays (const ReferenceCountedBuffer& buffer);
    void addWaveformChunk (ReferenceCountedBuffer::Ptr buffer, int request, int from);
    void onPrimaryAudioLoadStatus (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status);
    void finishAudioLoad (int status);
    void setThumbnails (std::shared_ptr<WaveformDisplay> large, std::shared_ptr<WaveformDisplay> small,
                        std::shared_ptr<WaveformDisplay> stems);
    std::shared_ptr<std::vector<double>> buildMono11kFromBuffer (const ReferenceCountedBuffer& buffer) const;
    std::shared_ptr<std::vector<double>> buildMono11kFromMix (MultiMixer& mix) const;
    void onStemsLoadStatus (std::shared_ptr<MultiMixer> mixer, int status);
    void turnChannelsIntoStems();
    std::shared_ptr<WaveformDisplay> buildStemsWaveform (MultiMixer& mixer) const;

    juce::ValueTree state;
    juce::CachedValue<double> sampleRate;
    juce::CachedValue<juce::String> audioFilename;
    juce::CachedValue<double> audioLength;
    std::shared_ptr<ProgressableMemoryAudioSource> primarySource;
    std::shared_ptr<MultiMixer> stemsMix;
    std::shared_ptr<std::vector<double>> audioBufferMono11k;
    std::mutex mono11kLock;
    std::shared_ptr<WaveformDisplay> songWaveform, overviewWaveform, stemsWaveform;
    AudioThumbnailDataModel* thumbnails = nullptr;
    int requestId = 0;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioDataModel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDataModel)
};
