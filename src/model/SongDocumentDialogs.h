#pragma once

#include <juce_core/juce_core.h>

/** The questions and messages the song document and the file opening show the user.

    Everything goes through this interface so tests can answer instead of a person. The default
    implementation uses the framework's own file choosers and alert windows (modal).
    Message thread only.
*/
class SongDocumentDialogs
{
public:
    virtual ~SongDocumentDialogs() = default;

    /** A save chooser (with its own overwrite warning); an empty File when cancelled. */
    virtual juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) = 0;

    /** An open chooser; an empty File when cancelled. */
    virtual juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) = 0;

    /** A warning with two buttons; true for the first. */
    virtual bool askOkCancel (const juce::String& title, const juce::String& message,
                              const juce::String& okText, const juce::String& cancelText) = 0;

    /** A question with several buttons; the index of the chosen one, -1 when closed. */
    virtual int askChoice (const juce::String& title, const juce::String& message, const juce::StringArray& buttons) = 0;

    /** A warning message (shown without waiting for it to close). */
    virtual void showWarning (const juce::String& title, const juce::String& message) = 0;

    /** The dialogs in use: the one set with setCurrent, else the framework's. */
    static SongDocumentDialogs& getCurrent();

    /** Installs other dialogs (not owned; null returns to the framework's). */
    static void setCurrent (SongDocumentDialogs* dialogs);
};
