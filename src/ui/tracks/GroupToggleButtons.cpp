/*
 * Builds a titled box of toggle buttons in a grid, placed once by the constructor, which also sets
 * the box's size. A label serves as both caption and component ID, and that ID is how callers
 * press a button and how onChange names the one clicked. Radio mode keeps one button on at a time.
 */
#include "ui/tracks/GroupToggleButtons.h"

#include "ui/settings/ThemeColours.h"

namespace
{
int nextRadioGroupId()
{
    // Counts up on each call, so no two boxes share a radio group.
    static int counter = 4321;
    return counter++;
}
} // namespace

// labels must hold at least count entries, and columns must be at least 1 because it divides.
GroupToggleButtons::GroupToggleButtons (const juce::String& title, const char* const* labels, int count, bool withNone,
                                        int buttonWidth, int columns, bool connectedEdges, bool isRadio)
    : juce::GroupComponent ({}, title), radio (isRadio)
{
    const int radioId = nextRadioGroupId();
    const int gap = connectedEdges ? 0 : 4;
    // Rounds up: 7 labels in 3 columns need 3 rows.
    const int rows = (count + columns - 1) / columns;
    const int inner = gap * (columns - 1) + buttonWidth * columns;

    const auto makeButton = [&] (const juce::String& id, const juce::String& caption)
    {
        auto* b = buttons.add (new juce::TextButton (caption));
        b->setName ("-noUp-");
        b->setComponentID (id);
        b->setButtonText (caption);
        b->setClickingTogglesState (true);
        // A pressed button must stand out from the rest of its group.
        b->setColour (juce::TextButton::buttonOnColourId, getLookAndFeel().findColour (ThemeColours::controlPrimary));
        b->setColour (juce::TextButton::textColourOnId, getLookAndFeel().findColour (ThemeColours::onPrimary));
        if (radio)
            b->setRadioGroupId (radioId, juce::dontSendNotification);
        b->addListener (this);
        addAndMakeVisible (b);
        return b;
    };

    int firstRow = 30;
    if (withNone)
    {
        makeButton ({}, "none")->setBounds (10, 30, inner, 24);
        firstRow = gap + 54;
    }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
        {
            const int index = i * columns + j;
            // An "x" label leaves its cell empty while later buttons keep their places.
            if (index >= count || juce::String (labels[index]) == "x")
                continue;
            auto* b = makeButton (labels[index], labels[index]);
            b->setBounds (10 + j * (buttonWidth + 2), firstRow + i * (gap + 24), buttonWidth, 24);
            if (connectedEdges)
            {
                // Edges between neighbours in a row are joined; the row's two outer ends stay
                // free.
                int edges = 0;
                if (j > 0)
                    edges |= juce::Button::ConnectedOnLeft;
                if (j < columns - 1)
                    edges |= juce::Button::ConnectedOnRight;
                b->setConnectedEdges (edges);
            }
        }
    // The first button starts on, also without radio mode, and onChange is not called.
    if (! buttons.isEmpty())
        buttons[0]->setToggleState (true, juce::dontSendNotification);
    setSize (inner + 20, rows * 24 + firstRow + (rows - 1) * gap + 5);
}

GroupToggleButtons::~GroupToggleButtons()
{
    for (auto* b : buttons)
        b->removeListener (this);
}

void GroupToggleButtons::setButtonsEnabled (bool enabled)
{
    for (auto* b : buttons)
        b->setEnabled (enabled);
}

juce::TextButton* GroupToggleButtons::findButton (const juce::String& id) const
{
    for (auto* b : buttons)
        if (b->getComponentID() == id)
            return b;
    return nullptr;
}

void GroupToggleButtons::pressButton (const juce::String& id)
{
    // Changes the state without calling onChange; an unknown ID is ignored.
    if (auto* b = findButton (id))
        b->setToggleState (true, juce::dontSendNotification);
}

void GroupToggleButtons::buttonClicked (juce::Button* b)
{
    if (! onChange)
        return;
    // A radio button reports only when it is on, so one being switched off stays silent. Without
    // radio mode, switching off reports too, with the same ID.
    if (! radio || b->getToggleState())
        onChange (b->getComponentID());
}
