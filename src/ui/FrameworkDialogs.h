#pragma once

#include "app/SongDocumentDialogs.h"

/** The program's dialogs: the framework's file choosers and alert windows (modal, except the
    warning, which shows without waiting); each first closes an open tip (AppTipDialog), so no
    tip covers it. The application installs one in its CoreServices.
    Message thread only. */
class FrameworkDialogs final : public SongDocumentDialogs
{
public:
    juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    bool askOkCancel (const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText) override;
    int askChoice (const juce::String& title, const juce::String& message, const juce::StringArray& buttons) override;
    void showWarning (const juce::String& title, const juce::String& message) override;
    void showInformation (const juce::String& title, const juce::String& message) override;
    void showMessage (const juce::String& title, const juce::String& message, const juce::String& buttonText) override;
    /** The framework's thread with a progress window (10 s to stop the thread, normal priority). */
    void editSongInfo (const juce::String& dialogTitle, const juce::String& name, const juce::String& album,
                       const juce::String& artist, SongInfoEdited onClose) override;
    bool runWithProgressWindow (const juce::String& title, ProgressWork work) override;
};
