// The stems' mix: the track settings applied to the attached mixer, tracks taken out of it and
// put back, the player switched between the song and the stems, and the mix display refreshed.
// Its tracks and commands are in StemsDataModel.cpp.

#include "model/practice/StemsDataModel.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "audio/DspCommand.h"
#include "audio/DspCommandSink.h"
#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"
#include "model/SongPlayback.h"
#include "model/practice/TransportModel.h"

//==============================================================================
// Player and availability

void StemsDataModel::setStemsEnabled (bool on, bool force, bool updatePlayer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    const bool hasMix = audio != nullptr && audio->getStemsMix() != nullptr;
    const bool hasSong = audio != nullptr && audio->getPrimarySource() != nullptr;

    // Sorts out whether there is a choice between song and stems. A mix and a song together give a
    // choice and keep the requested value; a mix alone forces stems on; with neither, stems go
    // off. A song with its own audio and stem files on disk also counts as a choice, although no
    // mix is loaded yet.
    bool available = false;
    if (hasMix && hasSong)
        available = true;
    else if (hasMix)
        on = true;
    else if (! hasSong || ! songHasOwnAudio)
        on = false;
    else if (hasStemFiles())
        available = true;
    else
        on = false;

    // An unchanged result ends here without touching the player or the listeners; force pushes the
    // same state through again.
    if (! force && available == stemsAvailable && on == stemsEnabled.get())
        return;

    stemsAvailable = available;
    stemsEnabled.setValue (on, nullptr);

    if (songHasOwnAudio)
    {
        if (on && mixer == nullptr)
        {
            // The wish for stems is already stored, but without a mixer there is nothing to play.
            // This call therefore ends before the player is switched and before listeners are
            // told.
            LoadGeneratedStems (true);
            return;
        }
        if (updatePlayer)
            switchPlayer (on && mixer != nullptr);
    }
    listeners.call ([this] (Listener& l) { l.stemsEnabledChanged (stemsAvailable, stemsEnabled.get()); });
}

void StemsDataModel::switchPlayer (bool toStems)
{
    if (auto* playback = coreServices().documentServices.playback)
        playback->switchPlayerSource (toStems);
}

//==============================================================================
// The mixer

void StemsDataModel::applyTrackMixToMixer()
{
    if (mixer == nullptr)
        return;
    for (int i = 0; i < mixer->getNumSources(); ++i)
    {
        // A source with no matching valid track gets gain 0, so it stays silent even though its
        // mute is switched off.
        mixer->setGain (i, validTrack (i) ? getTrackVolume (i) : 0.0f);
        mixer->setPan (i, validTrack (i) ? getTrackPan (i) : 0.0f);
        mixer->setMuted (i, validTrack (i) && isTrackMuted (i));
    }
}

void StemsDataModel::applyMuteToMixer (int track)
{
    // The mix follows the model even while no mixer panel listens.
    if (mixer != nullptr && ! isTrackIgnored (track))
        mixer->setMuted (track, isTrackMuted (track));
}

// Takes a track out of the mix or puts it back. The ignore flag is written last, so a refused,
// failed or deferred change returns with the flag and the listeners untouched. Without a mixer,
// just the flag changes.
void StemsDataModel::setTrackIgnored (int track, bool ignored, juce::UndoManager* undoManager, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! validTrack (track) || isTrackIgnored (track) == ignored)
        return;

    if (ignored)
    {
        // At least one track has to stay in use: with four tracks and three already ignored, inUse
        // is 1 and the request is dropped.
        int inUse = 0;
        for (int i = 0; i < trackCount; ++i)
            inUse += isTrackIgnored (i) ? 0 : 1;
        if (inUse < 2)
            return;
        if (track == soloTrack)
            setSoloTrack (-1);
        if (mixer != nullptr)
        {
            // Until the stems are completely written, this source may be the sole copy of the
            // audio, and SaveStems also looks here for tracks taken out. Once they are saved, the
            // source is let go and loadIgnoredTrackAudioSource brings the track back.
            if (! stemsSaved || savingStems)
                parkedSources[track] = mixer->getSource (track);
            mixer->removeSource (track);
            sendReseek();
            markMixChanged();
        }
    }
    else if (mixer != nullptr && ! mixer->hasSource (track))
    {
        const auto parked = parkedSources.find (track);
        if (parked == parkedSources.end())
        {
            loadIgnoredTrackAudioSource (track, true);
            return;
        }
        if (! mixer->replaceSource (track, parked->second, mixer->getTrackChannelCount (track)))
            return;
        // Mixer settings are sent again because applyMuteToMixer skips ignored tracks, so a mute
        // changed meanwhile never reached the mixer.
        mixer->setGain (track, getTrackVolume (track));
        mixer->setPan (track, getTrackPan (track));
        mixer->setMuted (track, isTrackMuted (track));
        parkedSources.erase (parked);
        markMixChanged();
    }

    state.getChild (track).setProperty (IDs::StemIgnore, ignored, undoManager);
    if (notify)
        listeners.call ([&] (Listener& l) { l.trackIgnoredChanged (track, ignored); });
}

void StemsDataModel::sendReseek()
{
    if (auto* communicator = coreServices().dspCommunicator.load())
        communicator->sendCommand (DspCommand::make (DspCommandKind::Resync));
}

void StemsDataModel::markMixChanged()
{
    if (mixer == nullptr)
        return;
    mixRefreshPending = true;
    refreshMixDisplay();
}

// Holds back the display update while the transport plays. The pending flag stays set and the 250
// ms timer keeps running, so several mix changes during playback end in one update.
void StemsDataModel::refreshMixDisplay()
{
    if (! mixRefreshPending || mixer == nullptr)
    {
        mixRefreshPending = false;
        stopTimer();
        return;
    }
    auto* transport = DataModelStore::TryGet<TransportModel>();
    if (transport != nullptr && transport->getPlayState() == TransportModel::Playing)
    {
        if (! isTimerRunning())
            startTimer (250);
        return;
    }
    mixRefreshPending = false;
    stopTimer();
    if (auto* audio = DataModelStore::TryGet<AudioDataModel>())
        audio->updateStemsWaveformDisplay();
}
