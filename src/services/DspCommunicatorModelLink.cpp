/*
 * Forwards a change of the model's audio source to the communicator, through a listener object
 * that exists between attach and detach.
 */
#include "services/DspCommunicator.h"

#include "model/AudioDataModel.h"

/** Hears the audio data model on the communicator's behalf. */
class DspCommunicator::AudioModelListener : public AudioDataModel::Listener
{
public:
    explicit AudioModelListener (DspCommunicator& c) : communicator (c) {}

    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, double, bool, int) override
    {
        communicator.newAudioInstalled();
    }

private:
    DspCommunicator& communicator;
};

void DspCommunicator::attachToAudioModel()
{
    audioListener = new AudioModelListener (*this);
    audioModel.addListener (audioListener);
}

void DspCommunicator::detachFromAudioModel()
{
    if (audioListener != nullptr)
    {
        // Removal comes before the delete, since the model would otherwise keep a dangling
        // pointer; the null check makes a second detach harmless.
        audioModel.removeListener (audioListener);
        delete audioListener;
        audioListener = nullptr;
    }
}
