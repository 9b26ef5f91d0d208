#pragma once

#include "app/ReferenceCountingAdapter.h"
#include "model/WaveformDisplay.h"

#include <juce_data_structures/juce_data_structures.h>

/** Publishes the current song's three waveform displays to the views: the fine song display
    ("largeThumnail"), the coarse overview ("smallThumbnail") and the stem mix ("stemsThumbnail").
    The song audio model assigns them; every assignment that changes a value, null included,
    reaches the listeners. The values live in the tree only as live objects, never in files.
    Message thread only.
*/
class AudioThumbnailDataModel : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void largeThumbnailChanged (std::shared_ptr<WaveformDisplay>) {}
        virtual void smallThumbnailChanged (std::shared_ptr<WaveformDisplay>) {}
        virtual void stemsThumbnailChanged (std::shared_ptr<WaveformDisplay>) {}
    };

    /** Binds to a tree of type "AudioThumbnails" (the application passes a new one). */
    explicit AudioThumbnailDataModel (juce::ValueTree tree);
    ~AudioThumbnailDataModel() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Each writes its property when the pointer differs from the current one or is absent. */
    void setLargeThumbnail (std::shared_ptr<WaveformDisplay> display, juce::UndoManager* undo = nullptr);
    void setSmallThumbnail (std::shared_ptr<WaveformDisplay> display, juce::UndoManager* undo = nullptr);
    void setStemsThumbnail (std::shared_ptr<WaveformDisplay> display, juce::UndoManager* undo = nullptr);

    std::shared_ptr<WaveformDisplay> getLargeThumbnail() const { return largeThumbnail.get(); }
    std::shared_ptr<WaveformDisplay> getSmallThumbnail() const { return smallThumbnail.get(); }
    std::shared_ptr<WaveformDisplay> getStemsThumbnail() const { return stemsThumbnail.get(); }

    juce::ValueTree getState() const { return state; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree state;
    juce::CachedValue<std::shared_ptr<WaveformDisplay>> largeThumbnail, smallThumbnail, stemsThumbnail;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioThumbnailDataModel)
};
