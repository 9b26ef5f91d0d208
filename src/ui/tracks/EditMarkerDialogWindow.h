#pragma once

#include "ui/FloatingToolWindow.h"

class MarkerEditControl;

/** The floating window that hosts a lane's marker property editor. Its close button (and Escape)
    closes the editor as cancelled; the editor's close callback then deletes the window. */
class EditMarkerDialogWindow : public FloatingToolWindow
{
public:
    using FloatingToolWindow::FloatingToolWindow;

    void closeButtonPressed() override;
    /** A window activated with nothing focused inside gives its text field the keyboard focus
        (the text may have been selected while the window was not yet active). */
    void activeWindowStatusChanged() override;

    /** The hosted editor (null once it has gone). */
    MarkerEditControl* getEditControl() const;
};
