/*
 * Shows a panel for the text and colour of one or more markers and writes each change into them at
 * once. setMarkers loads the last target into two Values shared with the text part and the colour
 * chip, and valueChanged applies what the user does to them. Targets are held as state trees and
 * looked up in the lane when needed, so no marker pointer is kept between calls. Value
 * notifications come late, so pending edits are flushed before the panel moves to another marker
 * or closes. After closing, further edits are ignored.
 */
#include "ui/tracks/MarkerEditControl.h"

#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "model/MarkerLabelSet.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/MarkerColorSwatchPicker.h"
#include "ui/tracks/MarkerTrack.h"

namespace
{
/** Placeholder labels ("<default>", "<color 3>") are stored as empty marker text. */
juce::String storedText (const juce::String& text)
{
    // Any text in angle brackets counts, so a typed "<shout>" is stored empty too, while "<3" is
    // kept.
    if (text.isNotEmpty() && text.startsWithChar ('<') && text.endsWithChar ('>'))
        return {};
    return text;
}
juce::String storedTextOf (const GenericMarker& m)
{
    return m.getState()[IDs::markerText].toString();
}
} // namespace

// Takes ownership of textPart; with null it builds a plain LabelTextEditor of the given number of
// lines. The button flags only decide what is made visible, and the layout later asks the buttons
// themselves.
MarkerEditControl::MarkerEditControl (MarkerTrack* owner, int lines, bool showPrevNext, bool okCancel, bool showChangeAll,
                                      std::shared_ptr<MarkerLabelSet> set, LabelTextEditorInterface* textPart, bool showDelete)
    : track (owner), numLines (lines), showOkCancel (okCancel), labelSet (std::move (set))
{
    if (track != nullptr)
    {
        // Listeners belong to one ValueTree object and not to the data it shares, so the tree is
        // kept in a member for as long as the listener is needed.
        laneState = track->getState();
        laneState.addListener (this);
    }

    chip = std::make_unique<ColorEditorComponent> (
        colourValue, std::make_unique<MarkerColorSwatchPicker> (labelSet, ColorPicker::paletteFlags), juce::Colours::white);
    colourLabel.setText ("Color:", juce::dontSendNotification);
    colourLabel.attachToComponent (chip.get(), true);

    if (textPart == nullptr)
    {
        auto* plain = new LabelTextEditor (labelSet, numLines);
        // Only the built-in text part gets these two hooks. Keys that a passed-in part leaves
        // unused travel up to keyPressed.
        plain->getTextField().onReturnKey = [this] { textReturnPressed(); };
        plain->getTextField().onEscapeKey = [this] { closeEditor (true); };
        textPart = plain;
    }
    editor.reset (textPart);
    // The interface is not itself a Component, but a text part has to be both to be shown.
    editorComponent = dynamic_cast<juce::Component*> (textPart);
    jassert (editorComponent != nullptr);
    if (auto* plain = getLabelTextEditor())
        plain->setPropertyEditor (this);

    if (editorComponent != nullptr)
        addAndMakeVisible (editorComponent);
    addAndMakeVisible (*chip);
    addAndMakeVisible (colourLabel);
    addAndMakeVisible (addLabelButton);
    addAndMakeVisible (schemeButton);
    if (showChangeAll)
        addAndMakeVisible (changeAllToggle);
    addLabelButton.setTooltip ("Add the 'Text' and 'Color' to the list of defined marker labels. If an entry for 'Text' "
                               "already exists, then its color will be updated.");
    schemeButton.setTooltip ("Display the Label-Color scheme designer.");
    addLabelButton.onClick = [this] { addLabelFromEditor(); };
    schemeButton.onClick = [this] { showSchemeEditor(); };

    if (showPrevNext)
    {
        previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
        nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
        previousButton.setTooltip ("Edit the previous marker's properties [shift+ctrl+tab]");
        nextButton.setTooltip ("Edit the next marker's properties [ctrl+tab]");
        // Buttons that want no focus leave it in the text field when clicked, so typing can go on
        // at the next marker.
        previousButton.setWantsKeyboardFocus (false);
        nextButton.setWantsKeyboardFocus (false);
        previousButton.addShortcut (juce::KeyPress (juce::KeyPress::tabKey,
                                                    juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0));
        nextButton.addShortcut (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::ctrlModifier, 0));
        previousButton.onClick = [this] { editPreviousMarker(); };
        nextButton.onClick = [this] { editNextMarker(); };
        addAndMakeVisible (previousButton);
        addAndMakeVisible (nextButton);
    }
    if (showDelete)
    {
        deleteButton.setWantsKeyboardFocus (false);
        deleteButton.onClick = [this] { deleteEditedMarkers(); };
        addAndMakeVisible (deleteButton);
    }
    if (showOkCancel)
    {
        okButton.onClick = [this] { closeEditor (false); };
        cancelButton.onClick = [this] { closeEditor (true); };
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
    }

    setWantsKeyboardFocus (false);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    // Measured after the buttons are set up, because the preferred height depends on which of them
    // are visible.
    const auto size = getPreferredSize();
    setSize (size.x, size.y);
}

MarkerEditControl::~MarkerEditControl()
{
    // Callbacks are cut off while the members still exist: the queued update, the lane's tree and
    // both Values. The text part is detached last, since editor owns it and not the component
    // hierarchy.
    cancelPendingUpdate();
    laneState.removeListener (this);
    textValue.removeListener (this);
    colourValue.removeListener (this);
    chip->dismissPopup();
    colourLabel.attachToComponent (nullptr, false);
    if (editorComponent != nullptr)
        removeChildComponent (editorComponent);
}

LabelTextEditor* MarkerEditControl::getLabelTextEditor() const
{
    return dynamic_cast<LabelTextEditor*> (editor.get());
}

GenericMarker* MarkerEditControl::markerFor (const juce::ValueTree& tree) const
{
    if (track == nullptr || ! tree.isValid())
        return nullptr;
    return track->getMarker (track->indexOf (tree));
}

std::vector<GenericMarker*> MarkerEditControl::getMarkers() const
{
    // Targets that no longer have a marker in the lane drop out, so the result can be shorter than
    // the list of trees, or empty.
    std::vector<GenericMarker*> out;
    for (auto& t : markers)
        if (auto* m = markerFor (t))
            out.push_back (m);
    return out;
}

std::vector<GenericMarker*> MarkerEditControl::getSameTextMarkers() const
{
    std::vector<GenericMarker*> out;
    for (auto& t : sameTextMarkers)
        if (auto* m = markerFor (t))
            out.push_back (m);
    return out;
}

//==============================================================================
void MarkerEditControl::setMarkers (const std::vector<GenericMarker*>& newMarkers, int pass)
{
    passThrough = pass;
    // The Values set below notify later, from the message loop. loading therefore outlasts this
    // call until the timer clears it, so that loading a marker is not taken for an edit by the
    // user.
    loading = true;
    textValue.removeListener (this);
    colourValue.removeListener (this);

    std::vector<juce::ValueTree> trees;
    for (auto* m : newMarkers)
        if (m != nullptr)
            trees.push_back (m->getState());
    if (trees != markers)
        markers = std::move (trees);

    // With several targets the last one supplies the text and colour shown, although an edit goes
    // to all of them.
    auto* current = markers.empty() ? nullptr : markerFor (markers.back());
    if (current != nullptr)
    {
        markerColour = current->getMarkerColour();
        // Written as hexadecimal ARGB, so opaque red is "ffff0000"; valueChanged parses this text
        // back into a colour.
        colourValue = juce::String::toHexString ((juce::int64) markerColour.getARGB());
        // The stored text: a lane may show something else (a chord lane shows formatted symbols).
        textValue = storedTextOf (*current);
    }
    // The controls' Values are pointed at the panel's and take on its content. The other way
    // round, the panel would pick up what the controls held before.
    editor->getLabelText().referTo (textValue);
    chip->getColourValue().referTo (colourValue);
    // These record what the markers already contain. valueChanged and flushPendingEdits compare
    // against them to tell a real edit from a late notification.
    handledText = textValue.getValue();
    handledColour = colourValue.getValue();
    chip->setDefaultColour (markerColour);

    changeAllToggle.setEnabled (markers.size() == 1);
    markerIndex = track != nullptr && current != nullptr ? track->objects.indexOf (current) : -1;

    sameTextMarkers.clear();
    // With the texts "A", "B", "A", opening the first marker collects both "A" markers, itself
    // included. The group is fixed at loading time: were it searched for on each edit, the first
    // typed character would already have changed the text it is found by.
    if (markers.size() == 1 && track != nullptr && current != nullptr)
    {
        const auto text = storedTextOf (*current);
        for (const auto& tree : track->getState())
            if (tree[IDs::markerText].toString() == text)
                sameTextMarkers.push_back (tree);
    }

    if (editorComponent != nullptr && editorComponent->isShowing())
        editor->selectAllText (true);
    editor->setMarkers (this, getMarkers(), passThrough);

    textValue.addListener (this);
    colourValue.addListener (this);
    updateNavigationButtons();
    startTimer (1);
}

void MarkerEditControl::timerCallback()
{
    loading = false;
    stopTimer();
}

juce::Point<int> MarkerEditControl::getPreferredSize()
{
    const auto pref = editor->getPreferredEditorSize();
    // A width of -1 means the text part has no wish and gives 340; a wish of 500 gives 520.
    const int width = pref.x == -1 ? 340 : pref.x + 20;
    const bool tall = okButton.isVisible() && nextButton.isVisible();
    return { width, pref.y + (tall ? 136 : 95) };
}

void MarkerEditControl::layoutControls()
{
    const auto bounds = getLocalBounds();
    const int m = margin;
    const int a = juce::jmax (bounds.getWidth() - 2 * m, 0);
    const int left = bounds.getX() + m, top = bounds.getY() + m, right = left + a;
    const int c = editor->getCaptionWidth();
    const auto pref = editor->getPreferredEditorSize();

    if (editorComponent != nullptr)
    {
        editorComponent->setBounds (left, top, pref.x == -1 ? a : pref.x, pref.y);
        // setBounds calls resized only when the size changes, so this call lays out the text part
        // in the other cases too.
        editorComponent->resized();
    }

    const int y2 = top + pref.y + 10;
    // The 56 pixels hold two gaps of 4 and two buttons of 24. For 320 usable pixels and a caption
    // of 40 the chip gets 224, and the scheme button ends exactly at the right margin.
    chip->setBounds (left + c, y2, (right - left - c) - 56, 24);
    addLabelButton.setBounds (chip->getRight() + 4, y2, 24, 24);
    schemeButton.setBounds (addLabelButton.getRight() + 4, y2, 24, 24);

    const int y3 = y2 + 39;
    changeAllToggle.setBounds (25, y3, juce::jmin (right - left - c - 66, 150), 22);
    if (nextButton.isVisible())
    {
        nextButton.setBounds (right - 22, y3, 22, 22);
        previousButton.setBounds (right - 44, y3, 22, 22);
    }
    if (deleteButton.isVisible())
        deleteButton.setBounds (previousButton.isVisible() ? previousButton.getX() - 90 : right - 50, y3, 50, 22);
    if (okButton.isVisible())
    {
        // OK and Cancel go below the previous/next row if there is one, else 35 pixels below the
        // top of the colour row. That is why getPreferredSize adds height only when both rows
        // exist.
        const int y4 = (nextButton.isVisible() ? y3 : y2) + 35;
        okButton.setBounds (right - 150, y4, 70, 30);
        cancelButton.setBounds (right - 70, y4, 70, 30);
    }
}

//==============================================================================
void MarkerEditControl::rememberOriginal (const juce::ValueTree& tree)
{
    // Only the first values seen are kept, so Cancel returns to the state before the panel's first
    // edit. Entries also stay when the panel moves on, so edits to markers visited earlier are
    // covered. This has to run before the marker is changed.
    for (auto& o : originals)
        if (o.tree == tree)
            return;
    originals.push_back ({ tree, tree[IDs::markerText], tree[IDs::markerColor] });
}

void MarkerEditControl::valueChanged (juce::Value& value)
{
    if (loading || closed || valuesSuspended || track == nullptr)
        return;
    auto* um = track->getUndoManager();
    // A listener may be handed a copy of the Value, so it is recognised by its source and not by
    // its address.
    auto* changed = value.refersToSameSourceAs (colourValue) ? &colourValue : &textValue;
    // A late notification of a change already applied (see flushPendingEdits) does nothing.
    auto& handled = changed == &colourValue ? handledColour : handledText;
    if (changed->getValue() == handled)
        return;
    handled = changed->getValue();
    if (um != nullptr)
    {
        // Changes of the same kind share a transaction, and switching between text and colour
        // starts another: typing "abc" and then picking a colour makes two undo steps.
        if (lastChangedValue != nullptr && lastChangedValue != changed)
            um->beginNewTransaction();
        else if (showOkCancel && undoDepthBeforeEdits < 0)
            um->beginNewTransaction(); // keeps the editor's steps apart from what came before, for Cancel
        // Read once, before the first edit reaches a marker; -1 means nothing has been edited yet.
        if (showOkCancel && undoDepthBeforeEdits < 0)
            undoDepthBeforeEdits = um->getUndoDescriptions().size();
    }
    lastChangedValue = changed;

    // A hidden or disabled toggle counts as off, even if it is ticked.
    const bool all = changeAllToggle.isEnabled() && changeAllToggle.getToggleState() && changeAllToggle.isVisible();
    const auto targets = all ? getSameTextMarkers() : getMarkers();

    if (changed == &textValue)
    {
        const auto text = storedText (textValue.toString());
        bool layout = false;
        for (auto* m : targets)
        {
            if (um != nullptr)
                um->setCurrentTransactionName (track->getMarkerKindName() + " marker text");
            // A failure at one marker is logged and the loop goes on with the others.
            try
            {
                rememberOriginal (m->getState());
                m->setMarkerText (text, um);
            }
            catch (...)
            {
                juce::Logger::writeToLog ("Exception thrown and handled attempting to set marker text");
            }
            layout = layout || m->widthFromLabel;
        }
        // One layout after the loop serves all targets, and only if the width of at least one
        // depends on its label.
        if (layout)
            track->requestMarkerLayout (false, true);
    }
    else
    {
        const auto text = colourValue.toString();
        // An empty colour text stands for the colour that setMarkers loaded.
        const auto colour = text.isEmpty() ? markerColour : GenericMarker::colourFromText (text, markerColour);
        for (auto* m : targets)
        {
            if (um != nullptr)
                um->setCurrentTransactionName ("marker color");
            if (m->getMarkerColour() != colour)
            {
                rememberOriginal (m->getState());
                m->setMarkerColour (colour, um);
            }
        }
    }
    track->repaint();
}

void MarkerEditControl::flushPendingEdits()
{
    // Value listeners hear changes asynchronously: a Return or a click right after typing must
    // not lose the last characters.
    if (loading || closed || valuesSuspended)
        return;
    if (textValue.getValue() != handledText)
        valueChanged (textValue);
    if (colourValue.getValue() != handledColour)
        valueChanged (colourValue);
}

void MarkerEditControl::textReturnPressed()
{
    // In a multi-line field Return belongs to the text and does not close the panel.
    if (auto* plain = getLabelTextEditor())
        if (plain->getTextField().isMultiLine())
            return;
    // Flushed before the new transaction begins, so the last characters still join the step they
    // were typed in.
    flushPendingEdits();
    if (track != nullptr && track->getUndoManager() != nullptr)
        track->getUndoManager()->beginNewTransaction();
    closeEditor (false);
}

void MarkerEditControl::restoreOriginals()
{
    // If all values are back at their originals, the undo history is left alone.
    bool differs = false;
    for (auto& o : originals)
        differs = differs || o.tree[IDs::markerText] != o.text || o.tree[IDs::markerColor] != o.colour;
    if (! differs)
        return;

    auto* um = track != nullptr ? track->getUndoManager() : nullptr;
    // With 5 entries before the first edit and 7 now, two undos bring the list back to 5.
    if (um != nullptr && undoDepthBeforeEdits >= 0)
    {
        // The editor's own steps are on top when nothing else was edited meanwhile: undo them.
        while (um->getUndoDescriptions().size() > undoDepthBeforeEdits && um->canUndo())
            um->undo();
    }
    // Whatever an undo could not reach is written back as one step.
    bool left = false;
    for (auto& o : originals)
        left = left || o.tree[IDs::markerText] != o.text || o.tree[IDs::markerColor] != o.colour;
    if (! left)
        return;
    if (um != nullptr)
        um->beginNewTransaction ("Cancel marker edit");
    for (auto& o : originals)
    {
        // Written through the undo manager, so this restoring can itself be undone.
        o.tree.setProperty (IDs::markerText, o.text, um);
        o.tree.setProperty (IDs::markerColor, o.colour, um);
    }
    if (um != nullptr)
        um->beginNewTransaction();
}

void MarkerEditControl::closeEditor (bool cancelled)
{
    if (closed)
        return;
    // The order matters: flushing does nothing once closed is set, and prepareFinish needs the
    // flushed text in the tree. Setting closed then makes a second call return at once, for
    // instance when both the text field and the panel react to the same key.
    flushPendingEdits();
    chip->dismissPopup();
    editor->prepareFinish (markerIndex);
    closed = true;
    textValue.removeListener (this);
    colourValue.removeListener (this);
    // Edits are already in the markers at this point. Only a panel with OK and Cancel takes them
    // back here; in others a cancelled close leaves them in place.
    if (cancelled && showOkCancel)
        restoreOriginals();
    editor->finishEdit (cancelled);
    if (track != nullptr)
        track->repaint();
    // Called last, after everything that still needs the panel's members.
    if (onClose)
        onClose (cancelled);
}

//==============================================================================
void MarkerEditControl::addLabelFromEditor()
{
    if (labelSet == nullptr)
        return;
    const auto text = textValue.toString();
    const auto colourText = colourValue.toString().isEmpty() ? markerColour.toDisplayString (true) : colourValue.toString();
    // The index can belong to a wildcard entry, so the name found may differ from the text typed.
    const int i = labelSet->getLabelIndex (text);
    if (i < 0)
    {
        labelSet->addLabel (text, colourText, false, 0);
        return;
    }
    juce::String name, existingColour;
    labelSet->getLabelAt (i, name, existingColour);
    auto& dialogs = coreServices().getDialogs();
    const auto colour = GenericMarker::colourFromText (colourText);
    // If "Verse*" exists and the text is "Verse 2", Replace recolours "Verse*" and Add creates a
    // separate "Verse 2". Typing "Verse*" itself is an exact match and gets the simpler question
    // below.
    if (name.containsChar ('*') && name != text)
    {
        const int choice = dialogs.askChoice ("Label with Wildcard Exists",
                                              "The label matches an existing label via a wildcard, do you want to replace the existing entry for '"
                                                  + name + "' or add a new entry? ",
                                              { "Replace", "Add", "Cancel" });
        if (choice == 0)
            labelSet->setColourAt (i, colour);
        else if (choice == 1)
            labelSet->addLabel (text, colourText, false, 0);
        return;
    }
    const int choice = dialogs.askChoice ("Label Exists", "Do you want to replace the existing entry for '" + name + "'? ",
                                          { "Replace", "Cancel" });
    if (choice == 0)
        labelSet->setColourAt (i, colour);
}

void MarkerEditControl::showSchemeEditor()
{
    if (track != nullptr)
        track->showLabelSchemeEditor (&schemeButton);
}

void MarkerEditControl::moveBy (int step)
{
    const int count = track != nullptr ? track->getNumMarkers() : 0;
    // Among 5 markers, going back works from index 1 to 4 and forward from 0 to 3. With index -1
    // neither is possible.
    const bool possible = step < 0 ? markerIndex > 0 : (markerIndex >= 0 && markerIndex < count - 1);
    if (possible)
    {
        // Both calls concern the marker being left, so they come before the index and the targets
        // change.
        flushPendingEdits();
        editor->prepareFinish (markerIndex);
        markerIndex += step;
        if (auto* um = track->getUndoManager())
            um->beginNewTransaction();
        loading = false;
        // The first edit at the new marker is then not seen as a switch between text and colour;
        // its transaction has already been started above.
        lastChangedValue = nullptr;
        track->deselectAllMarkers();
        track->selectMarker (track->getMarker (markerIndex));
        auto selected = track->getSelectedMarkers();
        if (! selected.empty())
            track->ensureMarkerVisible (selected.front());
        setMarkers (selected, passThrough);
    }
    updateNavigationButtons();
}

void MarkerEditControl::editPreviousMarker() { moveBy (-1); }
void MarkerEditControl::editNextMarker() { moveBy (1); }

void MarkerEditControl::updateNavigationButtons()
{
    if (! previousButton.isVisible())
        return;
    const int count = track != nullptr ? track->getNumMarkers() : 0;
    previousButton.setEnabled (markerIndex == -1 || markerIndex > 0);
    nextButton.setEnabled (markerIndex == -1 || markerIndex < count - 1);
}

void MarkerEditControl::deleteEditedMarkers()
{
    if (track == nullptr)
        return;
    // Taken before moving on, because editNextMarker changes the lane's selection.
    auto selected = track->getSelectedMarkers();
    if (selected.empty())
        return;
    // Moving first keeps the panel open on the following marker. At the last marker there is no
    // move, so the targets themselves are deleted and handleAsyncUpdate closes the panel.
    editNextMarker();
    // The deleted trees leave the lane; the control re-targets or closes itself when they go.
    track->deleteMarkers (selected);
}

//==============================================================================
void MarkerEditControl::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    // Removals deeper in the tree are ignored. Several removals in a row are merged into one
    // update, which runs after the deletion has finished.
    if (parent == laneState)
        triggerAsyncUpdate();
}

void MarkerEditControl::handleAsyncUpdate()
{
    if (closed)
        return;
    // A removed tree stays valid as long as it is referenced here, so its parent tells whether it
    // is still in the lane.
    const auto inLane = [this] (const juce::ValueTree& t) { return track != nullptr && t.getParent() == track->getState(); };
    markers.erase (std::remove_if (markers.begin(), markers.end(), [&] (auto& t) { return ! inLane (t); }), markers.end());
    sameTextMarkers.erase (std::remove_if (sameTextMarkers.begin(), sameTextMarkers.end(), [&] (auto& t) { return ! inLane (t); }),
                           sameTextMarkers.end());
    if (markers.empty())
    {
        closeEditor (false);
        return;
    }
    // Removing an earlier marker shifts the rest: a target at index 4 is now at 3, and previous
    // and next count from there.
    if (auto* current = markerFor (markers.back()))
        markerIndex = track->objects.indexOf (current);
    updateNavigationButtons();
}

//==============================================================================
void MarkerEditControl::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface0));
    g.setColour (findColour (ThemeColours::surface1));
    g.fillRect (getLocalBounds().reduced (5));
}

bool MarkerEditControl::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        closeEditor (true);
    else if (key == juce::KeyPress::returnKey)
        closeEditor (false);
    // The key is reported as unused even when it closed the panel, so parent components get to see
    // it as well.
    return false;
}
