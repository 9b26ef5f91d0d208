#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

/** A reference-counted view of one section "Marker" tree: "startTime" and "endTime" as 32-bit
    float seconds, "markerText" and "markerColor" (the framework colour's text form).

    Every write goes through the given undo manager (may be null) and happens only when the value
    differs or the property is missing. Message thread only.
*/
class SectionTimingVT : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SectionTimingVT>;

    SectionTimingVT (juce::ValueTree markerTree, juce::UndoManager* undoManager);

    /** A new "Marker" tree wrapped in a view. */
    static Ptr create (juce::UndoManager* undoManager = nullptr);

    juce::ValueTree& getTree() { return tree; }

    float getStartTime() const { return startTime.get(); }
    float getEndTime() const { return endTime.get(); }
    juce::String getText() const { return markerText.get(); }
    /** The colour; transparent black when the marker has none. */
    juce::Colour getColour() const;

    void setStartTime (float seconds) { startTime = seconds; }
    void setEndTime (float seconds) { endTime = seconds; }
    void setText (const juce::String& text) { markerText = text; }
    void setColour (juce::Colour colour);

private:
    juce::ValueTree tree;
    juce::UndoManager* undo = nullptr;
    juce::CachedValue<float> startTime, endTime;
    juce::CachedValue<juce::String> markerText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionTimingVT)
};
