/*
 * Carries mixer gestures to the song, metronome, keyboard and stem models, and the models'
 * notifications back to the strips and the stem mixer. A gesture arrives with a track number and
 * is written to one model; the fader, pan and button setters on the way back send no notification,
 * so the loop ends there. The panel status, the strips and the cached stem mixer are refreshed
 * only while a panel is attached, but stem gains, pans and mutes reach the mixer without one. The
 * cached mixer and its track count are set together, because the gesture handlers use both to tell
 * a stem from the whole song.
 */
#include "ui/transport/AudioStemController.h"

#include "audio/MultiMixer.h"
#include "model/MarkerLabelSet.h"
#include "model/practice/PianoBarDataModel.h"

AudioStemController::AudioStemController (StemsDataModel& s, DspDataModel& d, MetronomeDataModel& m, PianoBarDataModel& k,
                                          SongAudioPlayer* p)
    : stems (s), dsp (d), metronome (m), keyboard (k), player (p)
{
    // The player is not joined here: setMixPanel does that, since both player callbacks do nothing
    // without a panel.
    stems.addListener (this);
    dsp.addListener (this);
    metronome.addListener (this);
    keyboard.addListener (&keyboardFeedback);
}

AudioStemController::~AudioStemController()
{
    // Detaching comes first: it takes this object out of the panel, its mixer and the player while
    // the pointers to them are still set.
    setMixPanel (nullptr);
    keyboard.removeListener (&keyboardFeedback);
    metronome.removeListener (this);
    dsp.removeListener (this);
    stems.removeListener (this);
    stemMixer = nullptr;
}

int AudioStemController::getStemsState() const
{
    if (! stems.isMixerActive())
        return 0;
    return player != nullptr && player->isPlayingStems() ? 2 : 1;
}

void AudioStemController::showPanelStatus (int state)
{
    // A running separation overrides the state passed in, so state 1 is shown as 4 until it ends.
    // The codes are 0 for no stems, 1 attached, 2 playing, 3 when the song has no audio of its
    // own, and 4 separating.
    if (panel != nullptr)
        panel->setStemsStatus (stems.isSeparating() ? 4 : state, ! stems.areStemsSaved(), stems.countStemFiles() > 0);
}

void AudioStemController::setMixPanel (MixPanel* newPanel)
{
    if (newPanel == nullptr && panel != nullptr)
    {
        if (player != nullptr && listeningToPlayer)
            player->removeListener (this);
        listeningToPlayer = false;
        panel->getMixer().setListener (nullptr);
        panel->setListener (nullptr);
    }
    panel = newPanel;
    strips = nullptr;
    if (panel == nullptr)
        return;

    std::vector<std::string> names;
    for (const auto& n : stems.getFourStemNames())
        names.push_back (n.toStdString());
    panel->setStemChoices (names);
    // The flag keeps a repeated attach from registering with the player twice.
    if (player != nullptr && ! listeningToPlayer)
    {
        player->addListener (this);
        listeningToPlayer = true;
    }
    panel->setListener (this);
    strips = &panel->getMixer();
    strips->enableControls();
    strips->setListener (this);

    // A panel opened later shows the stems already attached.
    stemMixer = stems.getMixer();
    // Without a mixer the count is 1: the single strip, track 0, then stands for the whole song.
    stemTrackCount = stemMixer != nullptr ? stemMixer->getNumSources() : 1;
    refreshStrips();
    refreshKeyboardStrip();
    showPanelStatus (stemMixer == nullptr ? 0 : stems.getSongHasOwnAudio() ? getStemsState() : 3);
}

//==============================================================================
// Strip to model

void AudioStemController::writeStemProperty (int track, const juce::Identifier& property, float value)
{
    // The null undo manager keeps volume and pan moves out of any undo history.
    stems.getTrackTree (track).setProperty (property, value, nullptr);
}

void AudioStemController::trackVolumeChanged (int track, float volume)
{
    // Negative track numbers name the fixed strips: -1 the song, -2 the metronome, -3 the
    // keyboard. Track 0 is the first stem while a stem mixer is attached and the song otherwise.
    if (track == -1 || (track == 0 && stemMixer == nullptr))
        return dsp.setSongVolume (volume);
    if (track == -2)
        return metronome.setVolume (volume);
    if (track == -3)
        return keyboard.setVolume (volume);
    // The index has to fit both the mixer and the model: with 4 mixer sources and 3 model tracks,
    // track 3 is dropped.
    if (stemMixer == nullptr || track >= stemTrackCount || track >= stems.getTrackCount())
        return;
    const float v = juce::jlimit (0.0f, 2.0f, volume);
    writeStemProperty (track, IDs::StemVolume, v);
    // This controller listens to the same model, so the call comes back to stemVolumeChanged,
    // which sets the mixer's gain. A volume of 2.5 is stored and announced as 2.0.
    stems.callListeners ([&] (StemsDataModel::Listener& l) { l.stemVolumeChanged (track, v); });
}

void AudioStemController::trackPanChanged (int track, double pan)
{
    if (track == -1 || (track == 0 && stemMixer == nullptr))
        return dsp.setIsoPan ((float) pan);
    if (track == -2)
        return metronome.setPan (pan);
    if (track == -3)
        return keyboard.setPan ((float) pan);
    if (stemMixer == nullptr || track >= stemTrackCount || track >= stems.getTrackCount())
        return;
    const float p = (float) pan;
    writeStemProperty (track, IDs::StemPan, p);
    stems.callListeners ([&] (StemsDataModel::Listener& l) { l.stemPanChanged (track, p); });
}

void AudioStemController::trackMuteChanged (int track, bool muted)
{
    if (track == -1)
    {
        // The second test stores an explicit value the first time, even when it equals what get()
        // already returns.
        if (dsp.songMuted.get() != muted || ! dsp.getState().hasProperty (IDs::songMuted))
            dsp.songMuted.setValue (muted, nullptr);
        return;
    }
    if (track == -2)
        return metronome.setAutoOnPlay (! muted);
    if (track == -3)
        return keyboard.setMute (muted);
    if (stemMixer != nullptr && track >= 0 && track < stemTrackCount)
        stems.setTrackMute (track, muted, nullptr, true);
}

void AudioStemController::trackSoloChanged (int track, bool solo)
{
    // Soloing track 2 passes 2; switching a solo off passes -1, which names no track.
    if (stemMixer != nullptr && track >= 0 && track < stemTrackCount)
        stems.setSoloTrack (solo ? track : -1);
}

//==============================================================================
// Panel requests

void AudioStemController::generateStemsRequested (const std::vector<std::string>& names, int option)
{
    std::vector<juce::String> requested;
    for (const auto& n : names)
        requested.emplace_back (n);
    stems.GenerateStems (requested, option);
}

void AudioStemController::saveStemsRequested()
{
    stems.saveStemFiles();
    // Saving changes what areStemsSaved and countStemFiles report, and showPanelStatus reads both
    // again.
    showPanelStatus (getStemsState());
}

void AudioStemController::showStemsFolder()
{
    stems.openStemsFolder();
}

void AudioStemController::playSavedStems()
{
    if (stems.hasStemFiles())
        stems.setStemsEnabled (true, true, true);
}

//==============================================================================
// Player

void AudioStemController::loadedSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, int value)
{
    if (panel == nullptr)
        return;
    // The old song's mixer is dropped at once, so until a new one is announced a gesture on track
    // 0 goes to the song and higher tracks are ignored.
    stemMixer = nullptr;
    stemTrackCount = 1;
    if (source != nullptr && value == 0)
        panel->setNumStems (juce::jmax (1, stems.countStemFiles()));
    showPanelStatus (value != 0 ? 3 : 0);
}

void AudioStemController::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, bool isStems)
{
    if (panel == nullptr)
        return;
    panel->setEnabled (source != nullptr);
    stemMixer = stems.getMixer();
    stemTrackCount = stemMixer != nullptr ? stemMixer->getNumSources() : 1;
    refreshStrips();
    // The player's own isStems flag chooses between 2 and 1 here, where the other callbacks ask
    // getStemsState.
    showPanelStatus (stemMixer == nullptr ? 0 : stems.getSongHasOwnAudio() ? (isStems ? 2 : 1) : 3);
}

//==============================================================================
// Model to mixer and strips

void AudioStemController::refreshStrips()
{
    if (panel == nullptr || strips == nullptr)
        return;
    // Holds model track indices, not strip positions; the strips are addressed by these indices
    // throughout.
    std::vector<int> visible;
    for (int t = 0; t < stems.getTrackCount(); ++t)
        if (! stems.isTrackIgnored (t))
            visible.push_back (t);
    // With no mixer, or with every track ignored, the panel falls back to the single song strip.
    if (stemMixer == nullptr || visible.empty())
    {
        panel->setNumStems (1);
        strips->updateFromStemMixer (nullptr);
        return;
    }
    // Strips follow the display order of the tracks.
    std::stable_sort (visible.begin(), visible.end(), [this] (int a, int b) { return stems.getTrackOrder (a) < stems.getTrackOrder (b); });
    // Tracks 0, 1 and 2 with display orders 2, 0 and 1 arrive here as 1, 2, 0. The stable sort
    // leaves tracks of equal order in index order.
    panel->setStemOrder (visible);
    for (int t : visible)
    {
        juce::String name;
        float volume = 1.0f, pan = 0.0f;
        bool muted = false, solo = false;
        stems.getTrackInfo (t, name, volume, pan, muted, solo);
        panel->setStemStrip (t, name, volume, pan, muted);
    }
    strips->updateFromStemMixer (stemMixer.get());
    strips->updateStripColours (stems.getLabelSet().get());
}

void AudioStemController::stemsMixerChanged (std::shared_ptr<MultiMixer> mixer, bool songHasOwnAudio)
{
    if (panel == nullptr)
        return;
    stemMixer = mixer;
    stemTrackCount = mixer != nullptr ? mixer->getNumSources() : 1;
    refreshStrips();
    showPanelStatus (mixer == nullptr ? 0 : songHasOwnAudio ? getStemsState() : 3);
}

void AudioStemController::stemsEnabledChanged (bool, bool)
{
    if (strips != nullptr)
        strips->enableControls();
    showPanelStatus (stemMixer == nullptr ? 0 : stems.getSongHasOwnAudio() ? getStemsState() : 3);
}

void AudioStemController::separationStateChanged (bool running)
{
    if (panel == nullptr)
        return;
    panel->refreshLayout();
    // Once separation has ended, the state is worked out anew from the model and the player.
    showPanelStatus (running ? 4 : getStemsState());
}

void AudioStemController::stemsSavedChanged (bool)
{
    if (panel != nullptr)
        showPanelStatus (stemMixer == nullptr ? 0 : stems.getSongHasOwnAudio() ? getStemsState() : 3);
}

void AudioStemController::trackNameChanged (int track, juce::String, juce::String displayName)
{
    if (ignoredTrack (track) || strips == nullptr)
        return;
    if (auto* strip = strips->getStrip (track))
        strip->setStemName (displayName);
}

void AudioStemController::stemVolumeChanged (int track, float volume)
{
    if (ignoredTrack (track))
        return;
    // The mixer is taken from the model, because the cached stemMixer is refreshed only while a
    // panel is attached. Stem changes are therefore heard with the panel closed too.
    if (auto mixer = stems.getMixer())
        mixer->setGain (track, volume);
}

void AudioStemController::stemPanChanged (int track, float pan)
{
    if (ignoredTrack (track))
        return;
    if (auto mixer = stems.getMixer())
        mixer->setPan (track, pan);
}

void AudioStemController::stemMuteChanged (int track, bool muted)
{
    if (ignoredTrack (track))
        return;
    // The mixer is set before the strip is looked up, so a missing panel or strip does not hold
    // back the mute.
    if (auto mixer = stems.getMixer())
        mixer->setMuted (track, muted);
    if (strips != nullptr)
        if (auto* strip = strips->getStrip (track))
            strip->getMuteButton().setToggleState (muted, juce::dontSendNotification);
}

void AudioStemController::stemSoloChanged (int track, bool solo)
{
    if (ignoredTrack (track))
        return;
    // Nothing is written to the mixer here; a solo change only updates the stored track and the
    // button.
    soloTrack = solo ? track : -1;
    if (strips != nullptr)
        if (auto* strip = strips->getStrip (track))
            strip->getSoloButton().setToggleState (solo, juce::dontSendNotification);
}

void AudioStemController::tracksReordered()
{
    refreshStrips();
}

void AudioStemController::trackIgnoredChanged (int, bool)
{
    refreshStrips();
}

//==============================================================================
// Metronome, keyboard and song feedback

void AudioStemController::volumeChanged (float volume)
{
    // A notification from the fader would come back as trackVolumeChanged and write the model
    // again.
    if (strips != nullptr)
        strips->getMetronomeStrip().getFader().setValue (volume, juce::dontSendNotification);
}

void AudioStemController::panChanged (double pan)
{
    if (strips != nullptr)
        strips->getMetronomeStrip().getPan().setValue (pan, juce::dontSendNotification);
}

void AudioStemController::enabledChanged (bool enabled)
{
    // The button shows the inverse of the value, so enabled = true leaves it up. autoOnPlayChanged
    // drives the same button, and the later of the two calls decides what it shows.
    if (strips != nullptr)
        strips->getMetronomeStrip().getMuteButton().setToggleState (! enabled, juce::dontSendNotification);
}

void AudioStemController::autoOnPlayChanged (bool on)
{
    if (strips != nullptr)
        strips->getMetronomeStrip().getMuteButton().setToggleState (! on, juce::dontSendNotification);
}

void AudioStemController::dspPropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (strips == nullptr)
        return;
    auto& song = strips->getMixStrip();
    // Changes to other properties of the DSP model pass through without touching the strip.
    if (property == IDs::songVolume)
        song.getFader().setValue (dsp.songVolume.get(), juce::dontSendNotification);
    else if (property == IDs::isoPan)
        song.getPan().setValue (dsp.isoPan.get(), juce::dontSendNotification);
    else if (property == IDs::songMuted)
        song.getMuteButton().setToggleState (dsp.songMuted.get(), juce::dontSendNotification);
}

void AudioStemController::refreshKeyboardStrip()
{
    // The model reports changes only, so a newly attached panel is given the current values
    // through the same three handlers.
    keyboardFeedback.volumeChanged (keyboard.getVolume());
    keyboardFeedback.panChanged (keyboard.getPan());
    keyboardFeedback.muteChanged (keyboard.isMuted());
}

void AudioStemController::KeyboardStripFeedback::volumeChanged (float volume)
{
    // The keyboard has a listener object of its own because the metronome's listener declares a
    // volumeChanged with the same signature; one class deriving from both could not tell the calls
    // apart.
    if (owner.strips != nullptr)
        owner.strips->getKeyboardStrip().getFader().setValue (volume, juce::dontSendNotification);
}

void AudioStemController::KeyboardStripFeedback::panChanged (float pan)
{
    if (owner.strips != nullptr)
        owner.strips->getKeyboardStrip().getPan().setValue (pan, juce::dontSendNotification);
}

void AudioStemController::KeyboardStripFeedback::muteChanged (bool muted)
{
    if (owner.strips != nullptr)
        owner.strips->getKeyboardStrip().getMuteButton().setToggleState (muted, juce::dontSendNotification);
}
