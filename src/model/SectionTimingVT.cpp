/*
 * Gives typed access to one marker tree through cached values bound to its properties. The view
 * shares the tree's data with its other holders, so a write here is seen by them too.
 */
#include "model/SectionTimingVT.h"

#include "app/Identifiers.h"

SectionTimingVT::SectionTimingVT (juce::ValueTree markerTree, juce::UndoManager* undoManager)
    : tree (std::move (markerTree)), undo (undoManager)
{
    startTime.referTo (tree, IDs::startTime, undo, 0.0f);
    endTime.referTo (tree, IDs::endTime, undo, 0.0f);
    markerText.referTo (tree, IDs::markerText, undo);
}

SectionTimingVT::Ptr SectionTimingVT::create (juce::UndoManager* undoManager)
{
    return new SectionTimingVT (juce::ValueTree (IDs::Marker), undoManager);
}

juce::Colour SectionTimingVT::getColour() const
{
    return tree.hasProperty (IDs::markerColor) ? juce::Colour::fromString (tree[IDs::markerColor].toString())
                                               : juce::Colour();
}

void SectionTimingVT::setColour (juce::Colour colour)
{
    // A missing colour reads as transparent black, so comparing colours alone would never store
    // that colour on a marker without one.
    if (! tree.hasProperty (IDs::markerColor) || getColour() != colour)
        tree.setProperty (IDs::markerColor, colour.toString(), undo);
}
