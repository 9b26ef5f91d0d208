/*
 * Stores the three displays as properties of one tree and turns changes of those properties into
 * listener calls. The setters only write; valueTreePropertyChanged does the notifying, so a direct
 * write to the tree is announced as well.
 */
#include "model/AudioThumbnailDataModel.h"
#include "app/Identifiers.h"

AudioThumbnailDataModel::AudioThumbnailDataModel (juce::ValueTree tree) : state (std::move (tree))
{
    // Live objects, not document data: no undo manager.
    largeThumbnail.referTo (state, IDs::largeThumnail, nullptr);
    smallThumbnail.referTo (state, IDs::smallThumbnail, nullptr);
    stemsThumbnail.referTo (state, IDs::stemsThumbnail, nullptr);
    // Registered after the three values are bound, so the callback finds them ready.
    state.addListener (this);
}

AudioThumbnailDataModel::~AudioThumbnailDataModel()
{
    state.removeListener (this);
}

void AudioThumbnailDataModel::setLargeThumbnail (std::shared_ptr<WaveformDisplay> display, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    largeThumbnail.setValue (std::move (display), undo);
}

void AudioThumbnailDataModel::setSmallThumbnail (std::shared_ptr<WaveformDisplay> display, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    smallThumbnail.setValue (std::move (display), undo);
}

void AudioThumbnailDataModel::setStemsThumbnail (std::shared_ptr<WaveformDisplay> display, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stemsThumbnail.setValue (std::move (display), undo);
}

void AudioThumbnailDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child trees; those are ignored.
    if (tree != state)
        return;

    if (property == IDs::largeThumnail)
    {
        // This callback may run before the cached value's own tree listener, so the value is
        // refreshed before it is read.
        largeThumbnail.forceUpdateOfCachedValue();
        listeners.call ([d = largeThumbnail.get()] (Listener& l) { l.largeThumbnailChanged (d); });
    }
    else if (property == IDs::smallThumbnail)
    {
        smallThumbnail.forceUpdateOfCachedValue();
        listeners.call ([d = smallThumbnail.get()] (Listener& l) { l.smallThumbnailChanged (d); });
    }
    else if (property == IDs::stemsThumbnail)
    {
        stemsThumbnail.forceUpdateOfCachedValue();
        listeners.call ([d = stemsThumbnail.get()] (Listener& l) { l.stemsThumbnailChanged (d); });
    }
}
