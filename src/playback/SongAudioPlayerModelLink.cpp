/*
 * Ties the player to the audio data model: a private listener forwards the model's source changes
 * to modelSourceChanged, while setAudioSource fetches the stems mix or the primary source and
 * passes it to installSource.
 */
#include "playback/SongAudioPlayer.h"

#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"

/** Hears the audio data model on the player's behalf. */
class SongAudioPlayer::ModelListener : public AudioDataModel::Listener
{
public:
    explicit ModelListener (SongAudioPlayer& p) : player (p) {}

    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double, bool, int reason) override
    {
        player.modelSourceChanged (std::move (source), reason);
    }

private:
    SongAudioPlayer& player;
};

void SongAudioPlayer::attachModelListener()
{
    modelListener = new ModelListener (*this);
    audioModel.addListener (modelListener);
}

// The listener leaves the model before it is deleted, so the model cannot call a dead object.
// Calling this with nothing attached does nothing.
void SongAudioPlayer::detachModelListener()
{
    if (modelListener != nullptr)
    {
        audioModel.removeListener (modelListener);
        delete modelListener;
        modelListener = nullptr;
    }
}

void SongAudioPlayer::setAudioSource (bool useStems)
{
    std::shared_ptr<juce::PositionableAudioSource> source;
    if (useStems)
        source = audioModel.getStemsMix();
    else
    {
        source = audioModel.getPrimarySource();
    }

    installSource (std::move (source), useStems);
}
