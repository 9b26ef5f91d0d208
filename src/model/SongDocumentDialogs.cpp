/*
 * Supplies the default dialogs through JUCE's modal choosers and alert windows, and holds one
 * program-wide pointer that can replace them. getCurrent reads that pointer on each call, so a
 * replacement takes effect at the next call, while a reference fetched earlier still points at the
 * previous object.
 */
#include "model/SongDocumentDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class FrameworkDialogs final : public SongDocumentDialogs
{
public:
    juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        juce::FileChooser chooser (title, initial, patterns);
        return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();
    }

    juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        juce::FileChooser chooser (title, initial, patterns);
        return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
    }

    bool askOkCancel (const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText) override
    {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, okText, cancelText);
    }

    int askChoice (const juce::String& title, const juce::String& message, const juce::StringArray& buttons) override
    {
        juce::AlertWindow window (title, message, juce::MessageBoxIconType::WarningIcon);
        // Button codes start at 1 because the modal loop gives 0 when the window is dismissed
        // without a button. The second button returns 2 and becomes index 1, while 0 becomes -1.
        for (int i = 0; i < buttons.size(); ++i)
            window.addButton (buttons[i], i + 1);
        const auto result = window.runModalLoop();
        return result > 0 ? result - 1 : -1;
    }

    void showWarning (const juce::String& title, const juce::String& message) override
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    }
};

// Not owned: pass null to setCurrent before the installed object is destroyed, or getCurrent
// returns a dangling reference.
SongDocumentDialogs* installed = nullptr;
}

SongDocumentDialogs& SongDocumentDialogs::getCurrent()
{
    static FrameworkDialogs framework;
    return installed != nullptr ? *installed : framework;
}

void SongDocumentDialogs::setCurrent (SongDocumentDialogs* dialogs)
{
    installed = dialogs;
}
