#pragma once

#include "app/AtomicFileWrite.h"
#include "audio/AudioEngine.h"
#include "audio/DspProcessor.h"
#include "audio/PlaybackSnapshot.h"
#include "audio/SpeexResamplingSource.h"
#include "model/practice/TransportModel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioDataModel;
class ExportAudioBackgroundThread;

/** The application's audio device callback and the owner of the playback chain.

    Holds the source that plays (the song or the stem mixer, taken from the audio data model),
    hands it to its DspProcessor, builds the chain the device pulls (the processor, with a
    resampler in front when the device runs at another rate or channel count), publishes a
    lock-free playback clock on every block, reports the play position to the transport on every
    display refresh, recovers a lost device and hosts the audio export.

    Play, pause, seek and loop are transport properties, not player methods.
*/
class SongAudioPlayer : public juce::AudioIODeviceCallback,
                        public TransportModel::Listener,
                        public TransportModel::Player
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loadedSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, int) {}
        virtual void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, bool) {}
        virtual void playbackReachedEnd() {}
    };

    /** Registers with the transport (as its listener and its player), the audio data model and
        the engine's device manager. */
    SongAudioPlayer (AudioEngine& engine, AudioDataModel& audioModel, TransportModel& transport);
    ~SongAudioPlayer() override;

    // ---- message thread
    void switchToSongAudio() { setAudioSource (false); }
    void switchToStemAudio() { setAudioSource (true); }
    /** Installs the audio data model's stem mixer (useStems) or song source. */
    void setAudioSource (bool useStems);
    /** Installs a source directly (what setAudioSource does with the model's source). */
    void installSource (std::shared_ptr<juce::PositionableAudioSource> source, bool isStems);

    bool isAtEnd() const;
    bool hasSource() const override;
    bool isPlayingStems() const noexcept { return playingStems; }
    void setPlayPosition (double seconds);
    /** Each display refresh: reports the play position and detects the end of the song. */
    void reportPlaybackPosition();
    void suspend();
    void resume();

    /** The model dropped or replaced its source (the audio data model's listener calls this). */
    void modelSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, int flag);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    DspProcessor& getDspProcessor() noexcept { return *processor; }
    AudioEngine& getAudioEngine() noexcept { return engine; }
    TransportModel& getTransport() noexcept { return transport; }

    /** The command manager whose "Pause playing" and "Goto the beginning" commands end playback
        at the song's end; without one the player makes the same transport changes itself. */
    void setCommandManager (juce::ApplicationCommandManager* manager) { commandManager = manager; }

    /** Renders the song as heard into a file on a background thread (see ExportAudioBackgroundThread). */
    void ExportAudioToFile (juce::String path, bool loopOnly, int qualityIndex);
    bool isExportInProgress() const noexcept { return exportInProgress.load(); }
    /** Called when an export finished (message thread) with whether it succeeded and the file. */
    std::function<void (bool succeeded, const juce::File& file)> onExportFinished;
    /** Title, artist and album written into exported files. */
    void setExportMetadata (juce::String title, juce::String artist, juce::String album);

    // ---- any thread
    bool getPlaybackSnapshot (PlaybackSnapshot& out) const;
    void invalidatePlaybackSnapshot();

    // ---- juce::AudioIODeviceCallback (device thread)
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // ---- TransportModel::Listener
    void playheadTimeChanged (double) override;
    void scrubbingChanged (bool) override;
    void playStateChanged (TransportModel::PlayState) override;
    void loopInnerRegionChanged (juce::Range<float>) override;
    void loopRegionChanged (juce::Range<float>) override;
    void loopingChanged (bool) override;

    /** Builds the chain for a device (also used by the export). */
    void prepareSourceChain (double deviceRate, int blockSize, int numChannels);

    /** The song's working rate (44100). */
    int getSongSampleRate() const noexcept { return songSampleRate; }
    bool isResamplerActive() const noexcept { return resampler != nullptr; }
    juce::AudioSource* getChainHead() const noexcept { return chainHead; }
    /** Recovery attempts made since the device was lost (message thread). */
    int getRecoveryAttempts() const noexcept;
    bool isRecoveryPending() const noexcept;

    /** Set while the settings window is open, so that stopping or changing the device there does
        not start the automatic recovery: a stop is still reported to the engine, a device error
        is only logged. Read on the audio device's callbacks; written with an atomic exchange. */
    std::atomic<bool> suppressDeviceRecovery { false };

    /** Clears suppressDeviceRecovery; a device lost meanwhile and not replaced is recovered now.
        Message thread. */
    void endDeviceRecoverySuppression();

    /** Export diagnostics. */
    void logExportParameters (const juce::File& file, const juce::String& formatName, int qualityIndex, double sampleRate);
    void dumpExportLog();
    bool testMp3Encoder();

private:
    class DeviceRecoveryTimer;
    class ModelListener;
    friend class ExportAudioBackgroundThread;

    void attachModelListener();
    void detachModelListener();
    void runOnMessageThread (std::function<void()> work);
    void startRecovery();
    void recoveryTick();
    void sendSourceCommand (std::shared_ptr<juce::PositionableAudioSource> source);
    std::shared_ptr<juce::PositionableAudioSource> copySource() const;
    void swapSource (std::shared_ptr<juce::PositionableAudioSource> s);
    void finishExport (bool cancelled, const juce::String& error, juce::int64 rememberedPosition,
                       bool metronomeWasEnabled, const juce::String& formatName, int qualityIndex);
    void warnExport (const juce::String& message);

    AudioEngine& engine;
    LvAudioDeviceManager* deviceManager = nullptr;
    AudioDataModel& audioModel;
    TransportModel& transport;
    std::unique_ptr<DspProcessor> processor;

    juce::CriticalSection sourceLock;
    std::shared_ptr<juce::PositionableAudioSource> currentSource;
    std::atomic<bool> sourceActive { false };
    bool playingStems = false;

    std::unique_ptr<SpeexResamplingSource> resampler;
    juce::AudioSource* chainHead = nullptr;

    int songSampleRate = 44100;
    int lastPlayState = 0;
    bool reportInProgress = false;

    double deviceRate = 0.0;
    int deviceBlockSize = 0;
    int preparedChannels = 0;

    std::atomic<bool> exportInProgress { false };
    // Message thread: the click source's follow-transport setting before the export, restored after it.
    bool metronomeFollowedBeforeExport = true;
    std::unique_ptr<juce::AudioFormatWriter> exportWriter;
    std::unique_ptr<AtomicFileWrite::PendingFile> exportTemp; // the export writes here, then replaces the target
    juce::File exportTarget;
    juce::StringArray exportLog;
    juce::String exportTitle, exportArtist, exportAlbum;

    juce::ListenerList<Listener> listeners;

    bool suspendWasPlaying = false;
    double suspendPlayhead = 0.0;

    std::atomic<bool> restoreOnStart { false };
    std::atomic<bool> deviceRunning { false };
    std::atomic<bool> recoveryArmed { false };

    // The playback clock: a sequence lock with one writer (the audio thread).
    std::atomic<juce::int64> sequence { 0 };
    std::atomic<juce::int64> generation { 1 };
    std::atomic<juce::int64> discontinuity { 1 };
    struct PublishedClock
    {
        std::atomic<juce::int64> generation { 0 };
        std::atomic<double> position { 0.0 };
        std::atomic<double> speed { 1.0 };
        std::atomic<juce::int64> timeStamp { 0 };
        std::atomic<juce::int64> discontinuity { 0 };
        std::atomic<bool> playing { false };
        std::atomic<bool> scrubbing { false };
    } published;
    std::atomic<bool> snapshotValid { false };
    std::atomic<double> clockDeviceRate { 0.0 };
    std::atomic<juce::int64> clockOutputLatency { 0 };

    std::unique_ptr<DeviceRecoveryTimer> recoveryTimer;
    ModelListener* modelListener = nullptr; // owned; made and deleted by attach/detach
    juce::ApplicationCommandManager* commandManager = nullptr;
    // Lets work posted from the device thread find out whether the player still exists.
    std::shared_ptr<SongAudioPlayer*> aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongAudioPlayer)
};
