#pragma once

#include "ui/FloatingToolWindow.h"

class MarkerEditControl;

/** The floating window that hosts a lane's marker property editor. Its close button (and Escape)
    closes the editor as cancelled; the editor's close callback then deletes the window. */
class EditMarkerDialogWindow : public FloatingToolWindow
{
public:
    /** The window itself takes no keyboard focus: when it gains the focus, the focus goes to
        its text field or stays where it is inside it. A window that took the focus itself
        moved it off the text field when the X server's word that the window had the focus came
        after a click into the field (the main window having held it), and typed keys went
        nowhere. */
    explicit EditMarkerDialogWindow (Options options);

    void closeButtonPressed() override;
    /** A window activated with nothing focused inside gives its text field the keyboard focus
        (the text may have been selected while the window was not yet active). */
    void activeWindowStatusChanged() override;

    /** The hosted editor (null once it has gone). */
    MarkerEditControl* getEditControl() const;
};
