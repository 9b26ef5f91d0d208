#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The frame of the small option dialogs: owns a content component and shows it above an "Ok"
    and a "Cancel" button (Cancel rightmost), in a strip of up to 50 pixels at the bottom.

    A button press asks onClose (true for OK); when it returns true, or there is no callback, the
    panel ends the modal state of the juce::DialogWindow that holds it with 1 (OK) or 0 (Cancel).
    Only the buttons asked for are shown; a shown button is named "OnDlg" (the look-and-feel draws
    it as a dialog button). Return means OK and Escape means Cancel wherever the focus is inside
    the window, also when that button is not shown.

    Message thread only.
*/
class DialogPanelWithOkClose : public juce::Component, private juce::KeyListener
{
public:
    /** Takes ownership of content. The panel's size is the content's plus twice the margin in
        width and twice the margin plus 50 in height. */
    DialogPanelWithOkClose (juce::Component* content, int margin, juce::Colour background,
                            bool showOk, bool showCancel);
    ~DialogPanelWithOkClose() override;

    /** Decides whether a press closes the dialog; argument true for OK. */
    std::function<bool (bool ok)> onClose;

    /** Fills the panel with this look-and-feel colour, looked up at each paint so that a theme
        loaded while the dialog is open recolours it (in place of the constructor's colour). */
    void setBackgroundColourId (int colourId);

    void setOkText (const juce::String& text) { okButton.setButtonText (text); resized(); }
    void setCancelText (const juce::String& text) { cancelButton.setButtonText (text); resized(); }

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    /** What a press of OK (true) or Cancel (false) does: asks onClose, then ends the modal state. */
    void close (bool ok);

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    // Listens on the window, so Return and Escape work wherever the focus is inside it.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void detachKeys();

    std::unique_ptr<juce::Component> content;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    int margin;
    juce::Colour background;
    int backgroundColourId = 0; // 0: the fixed colour above
    juce::Component::SafePointer<juce::Component> keyWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogPanelWithOkClose)
};
