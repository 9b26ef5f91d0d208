#include "audio/SongAudioPlayer.h"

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
    {
        // The model's current source is the stem mix once no primary audio is installed.
        // TODO(lyrovant): take getStemsMix() directly when MultiMixer lands with stem mixing. #3
        if (audioModel.getPrimarySource() == nullptr)
            source = audioModel.getCurrentSource();
    }
    else
    {
        source = audioModel.getPrimarySource();
    }

    installSource (std::move (source), useStems);
}
