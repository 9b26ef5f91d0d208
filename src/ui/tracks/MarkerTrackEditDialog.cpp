// The marker edit window of MarkerTrack: opening, re-targeting and closing it.
#include "ui/tracks/EditMarkerDialogWindow.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/MarkerLabelSetEditor.h"
#include "ui/tracks/MarkerTrack.h"

EditMarkerDialogWindow::EditMarkerDialogWindow (Options options) : FloatingToolWindow (std::move (options))
{
    // The window itself takes no keyboard focus; that is left to the controls inside it.
    setWantsKeyboardFocus (false);
}

// An open editor is closed through closeEditor, so that its onClose callback removes the window.
// The base class handles the button only when there is no editor or it has closed already.
void EditMarkerDialogWindow::closeButtonPressed()
{
    if (auto* control = getEditControl(); control != nullptr && ! control->isClosed())
    {
        control->closeEditor (true);
        return;
    }
    FloatingToolWindow::closeButtonPressed();
}

void EditMarkerDialogWindow::activeWindowStatusChanged()
{
    FloatingToolWindow::activeWindowStatusChanged();
    if (! isActiveWindow())
        return;
    // When the window becomes active its text is selected, ready for typing. This is skipped if a
    // control inside already has the focus, so the user's place in it is not disturbed.
    if (auto* control = getEditControl(); control != nullptr && ! control->isClosed() && ! control->hasKeyboardFocus (true))
        control->getEditor()->selectAllText (true);
}

// Null when the window has no content or the content is another kind of component.
MarkerEditControl* EditMarkerDialogWindow::getEditControl() const
{
    return dynamic_cast<MarkerEditControl*> (getContentComponent());
}

//==============================================================================
MarkerEditControl* MarkerTrack::CreateMarkerEditor (MarkerTrack* track)
{
    return new MarkerEditControl (track, 1, true, false, true, labelSet, nullptr, false);
}

MarkerEditControl* MarkerTrack::getEditControl() const
{
    if (auto* window = dynamic_cast<EditMarkerDialogWindow*> (editWindow.get()))
        return window->getEditControl();
    return nullptr;
}

// Shows the markers in the edit window and returns its control, or null for an empty list. An open
// editor is reused and brought to the front; otherwise a new one is built.
MarkerEditControl* MarkerTrack::editMarkerInDialog (std::vector<GenericMarker*> markers, int index)
{
    if (markers.empty())
        return nullptr;
    if (auto* control = getEditControl(); control != nullptr && ! control->isClosed())
    {
        editWindow->toFront (true);
        control->setMarkers (markers, index);
        return control;
    }

    auto* control = CreateMarkerEditor (this);
    control->setMarkers (markers, index);
    // An onClose that CreateMarkerEditor has already set is kept. The default one holds a safe
    // pointer, since the lane may be gone when the editor closes.
    if (! control->onClose)
    {
        juce::Component::SafePointer<MarkerTrack> safe (this);
        control->onClose = [safe] (bool)
        {
            if (safe != nullptr)
                safe->deleteEditWindow();
        };
    }
    control->layoutControls();
    // configureEditor may change the controls, so they are laid out again before the preferred
    // size is read.
    if (configureEditor (control))
        control->layoutControls();
    const auto size = control->getPreferredSize();
    control->setSize (size.x, size.y);
    control->layoutControls();
    // Minimum and maximum equal this size, so the window cannot be resized: a 300 x 200 control
    // gives a fixed 304 x 228 window.
    const int w = size.x + 4, h = size.y + 28;
    // The window is stored in editWindow through ownerSlot, which is why the result of new is not
    // kept and editWindow can be used right after.
    new EditMarkerDialogWindow ({ .title = markerTitle,
                                  .positionKey = "MarkerEditorPosition",
                                  .content = control,
                                  .ownerSlot = &editWindow,
                                  .width = w,
                                  .height = h,
                                  .minWidth = w,
                                  .minHeight = h,
                                  .maxWidth = w,
                                  .maxHeight = h });
    editWindow->setVisible (true);
    control->getEditor()->selectAllText (true);
    return control;
}

void MarkerTrack::closeEditWindow()
{
    if (editWindow == nullptr)
        return;
    if (auto* control = getEditControl(); control != nullptr && ! control->isClosed())
        control->closeEditor (true); // its callback deletes the window
    // Covers a window without an open editor. If the callback has already released the window,
    // this does nothing.
    deleteEditWindow();
}

void MarkerTrack::deleteEditWindow()
{
    // Releasing empties the slot at once, so a new editor can open while the old window still
    // awaits deletion.
    if (auto* window = editWindow.release())
    {
        // The editor may be inside one of its own callbacks: hide now, delete after this event.
        window->setVisible (false);
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (window)]
                                         { delete safe.getComponent(); });
    }
}

// Deletes the window immediately, unlike deleteEditWindow. The callback is removed first so that
// the editor cannot call back into the lane while it is being destroyed.
void MarkerTrack::destroyEditWindow()
{
    if (auto* control = getEditControl())
        control->onClose = nullptr;
    editWindow.reset();
}

// Points an open editor at the current selection. An empty selection leaves it as it is.
void MarkerTrack::retargetEditWindow()
{
    if (retargeting || editWindow == nullptr)
        return;
    auto* control = getEditControl();
    if (control == nullptr || control->isClosed())
        return;
    // Setting the editor's markers may change the selection and lead back here; the flag stops
    // that recursion and is restored on return.
    const juce::ScopedValueSetter<bool> guard (retargeting, true);
    auto& selected = getSelectedMarkers();
    if (! selected.empty())
        editMarkerInDialog (selected, control->getPassThrough());
}

void MarkerTrack::closeEditWindowWhenUnselected()
{
    if (editWindow == nullptr)
        return;
    // The check waits until the current event is over, because the selection can be empty for a
    // moment while it moves from one marker to another. By then the lane or window may be gone, so
    // both are tested again.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarkerTrack> (this)]
                                     {
                                         if (safe != nullptr && safe->editWindow != nullptr
                                             && safe->getSelectedMarkers().empty())
                                             safe->closeEditWindow();
                                     });
}

void MarkerTrack::showLabelSchemeEditor (juce::Component* centreOn)
{
    MarkerLabelSetEditor::showDialog (markerKindName + " Label-Color Scheme Editor", labelSet, this, centreOn, {}, nullptr, {});
}
