#pragma once

#include "model/DspDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/transport/MixPanel.h"

/** Connects the stems panel's mixer strips with the models behind them and with the stem mixer
    that plays: strip gestures become writes on the song's, the metronome's, the keyboard's or a
    stem's model; model changes come back into the strips and the stem mixer's gains, pans and
    mute flags (which the audio thread reads without a lock). Created by the application at
    start-up, after the player; the stems panel attaches itself while it exists. Message thread. */
class AudioStemController : public TrackMixComponent::Listener,
                            public MixPanel::Listener,
                            public SongAudioPlayer::Listener,
                            public StemsDataModel::Listener,
                            public MetronomeDataModel::Listener,
                            public DspDataModel::Listener
{
public:
    /** player may be null (tests): the stems state then reads as not playing stems. */
    AudioStemController (StemsDataModel& stems, DspDataModel& dsp, MetronomeDataModel& metronome, PianoBarDataModel& keyboard,
                         SongAudioPlayer* player);
    ~AudioStemController() override;

    void setMixPanel (MixPanel* panel);
    MixPanel* getMixPanel() const { return panel; }
    /** 2 stems attached and playing, 1 attached, 0 none. */
    int getStemsState() const;

    // TrackMixComponent::Listener
    void trackVolumeChanged (int track, float volume) override;
    void trackPanChanged (int track, double pan) override;
    void trackMuteChanged (int track, bool muted) override;
    void trackSoloChanged (int track, bool solo) override;

    // MixPanel::Listener
    void generateStemsRequested (const std::vector<std::string>& stems, int option) override;
    void saveStemsRequested() override;
    /** The stems panel's "Show Folder": the song's stems folder in the file manager. */
    void showStemsFolder();
    /** Switches stem playback on when the song has stem files on disk. */
    void playSavedStems();

    // SongAudioPlayer::Listener
    void loadedSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, int value) override;
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, bool isStems) override;

    // StemsDataModel::Listener
    void stemsMixerChanged (std::shared_ptr<MultiMixer> mixer, bool songHasOwnAudio) override;
    void stemsEnabledChanged (bool available, bool enabled) override;
    void separationStateChanged (bool running) override;
    void stemsSavedChanged (bool saved) override;
    void trackNameChanged (int track, juce::String name, juce::String displayName) override;
    void stemVolumeChanged (int track, float volume) override;
    void stemPanChanged (int track, float pan) override;
    void stemMuteChanged (int track, bool muted) override;
    void stemSoloChanged (int track, bool solo) override;
    void tracksReordered() override;
    void trackIgnoredChanged (int track, bool ignored) override;

    // MetronomeDataModel::Listener
    void volumeChanged (float volume) override;
    void panChanged (double pan) override;
    void enabledChanged (bool enabled) override;
    void autoOnPlayChanged (bool on) override;

    // DspDataModel::Listener
    void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    /** The piano bar's volume, pan and mute shown on the "Keyboard" strip. */
    struct KeyboardStripFeedback : PianoBarDataModel::Listener
    {
        explicit KeyboardStripFeedback (AudioStemController& o) : owner (o) {}
        void volumeChanged (float volume) override;
        void panChanged (float pan) override;
        void muteChanged (bool muted) override;
        AudioStemController& owner;
    };

    void refreshKeyboardStrip();
    void refreshStrips();
    void showPanelStatus (int state);
    bool ignoredTrack (int track) const { return track >= 0 && track < stems.getTrackCount() && stems.isTrackIgnored (track); }
    void writeStemProperty (int track, const juce::Identifier& property, float value);

    StemsDataModel& stems;
    DspDataModel& dsp;
    MetronomeDataModel& metronome;
    PianoBarDataModel& keyboard;
    SongAudioPlayer* player;
    MixPanel* panel = nullptr;
    MixerComponent* strips = nullptr;
    std::shared_ptr<MultiMixer> stemMixer;
    int stemTrackCount = 1;
    int soloTrack = -1;
    bool listeningToPlayer = false;
    KeyboardStripFeedback keyboardFeedback { *this };
};
