#include "ui/FrameworkDialogs.h"

#include "ui/lyrics/LyricDialogs.h"
#include "ui/settings/AppTipDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

juce::File FrameworkDialogs::chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns)
{
    juce::FileChooser chooser (title, initial, patterns);
    return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();
}

juce::File FrameworkDialogs::chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns)
{
    juce::FileChooser chooser (title, initial, patterns);
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

bool FrameworkDialogs::askOkCancel (const juce::String& title, const juce::String& message,
                                    const juce::String& okText, const juce::String& cancelText)
{
    // A tip never covers an alert or a question: the tip goes (it comes back at the next start).
    AppTipDialog::closeOpenTip();
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, okText, cancelText);
}

int FrameworkDialogs::askChoice (const juce::String& title, const juce::String& message, const juce::StringArray& buttons)
{
    // A tip never covers an alert or a question: the tip goes (it comes back at the next start).
    AppTipDialog::closeOpenTip();
    juce::AlertWindow window (title, message, juce::MessageBoxIconType::WarningIcon);
    for (int i = 0; i < buttons.size(); ++i)
        window.addButton (buttons[i], i + 1);
    const auto result = window.runModalLoop();
    return result > 0 ? result - 1 : -1;
}

void FrameworkDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    // A tip never covers an alert or a question: the tip goes (it comes back at the next start).
    AppTipDialog::closeOpenTip();
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void FrameworkDialogs::showInformation (const juce::String& title, const juce::String& message)
{
    AppTipDialog::closeOpenTip();
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message);
}

void FrameworkDialogs::showMessage (const juce::String& title, const juce::String& message, const juce::String& buttonText)
{
    // A tip never covers an alert or a question: the tip goes (it comes back at the next start).
    AppTipDialog::closeOpenTip();
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, message, buttonText);
}

void FrameworkDialogs::editSongInfo (const juce::String& dialogTitle, const juce::String& name, const juce::String& album,
                                     const juce::String& artist, SongInfoEdited onClose)
{
    SongInfoDialog::ShowDialog (dialogTitle, name, album, artist, std::move (onClose));
}

namespace
{
/** The work of runWithProgressWindow on the framework's thread with a progress window. */
class ProgressWindowThread final : public juce::ThreadWithProgressWindow
{
public:
    ProgressWindowThread (const juce::String& title, SongDocumentDialogs::ProgressWork w)
        : juce::ThreadWithProgressWindow (title, true, false, 10000), work (std::move (w))
    {
    }

    void run() override
    {
        succeeded = work ([this] (double fraction) { setProgress (fraction); });
    }

    bool succeeded = false;

private:
    SongDocumentDialogs::ProgressWork work;
};
} // namespace

bool FrameworkDialogs::runWithProgressWindow (const juce::String& title, ProgressWork work)
{
    if (work == nullptr)
        return false;
    ProgressWindowThread thread (title, std::move (work));
    return thread.runThread (juce::Thread::Priority::normal) && thread.succeeded;
}
