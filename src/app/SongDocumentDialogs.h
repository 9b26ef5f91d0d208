#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The questions, messages and file choosers the core shows the user: the song document, the
    file opening, the export, and importing and exporting label-colour schemes.

    Everything goes through this interface so tests can answer instead of a person. This base
    class opens no window: it chooses no file, answers every question "no", and logs what it was
    asked. The program installs its window-based implementation (FrameworkDialogs, under ui/) in
    its CoreServices. Message thread only.
*/
class SongDocumentDialogs
{
public:
    virtual ~SongDocumentDialogs() = default;

    /** A save chooser (with its own overwrite warning); an empty File when cancelled. */
    virtual juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns);

    /** An open chooser; an empty File when cancelled. */
    virtual juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns);

    /** A warning with two buttons; true for the first. */
    virtual bool askOkCancel (const juce::String& title, const juce::String& message,
                              const juce::String& okText, const juce::String& cancelText);

    /** A question with several buttons; the index of the chosen one, -1 when closed. */
    virtual int askChoice (const juce::String& title, const juce::String& message, const juce::StringArray& buttons);

    /** A warning message (shown without waiting for it to close). */
    virtual void showWarning (const juce::String& title, const juce::String& message);

    /** A message that is no warning (shown without waiting for it to close). */
    virtual void showInformation (const juce::String& title, const juce::String& message);

    /** A warning message with a single button, waiting for it to close. */
    virtual void showMessage (const juce::String& title, const juce::String& message, const juce::String& buttonText);

    /** Called when the song information editor closes: the result (1 = OK) and the edited title,
        album and artist. */
    using SongInfoEdited = std::function<void (int result, juce::String title, juce::String album, juce::String artist)>;

    /** Opens the song information editor (dialog title, song name, album, artist); onClose hears
        how it closed, now or later. */
    virtual void editSongInfo (const juce::String& dialogTitle, const juce::String& name, const juce::String& album,
                               const juce::String& artist, SongInfoEdited onClose);

    /** Work for runWithProgressWindow: reports its fraction done through the function it is
        given (any thread) and returns whether it succeeded. */
    using ProgressWork = std::function<bool (const std::function<void (double)>& setProgress)>;

    /** Runs work on a thread of its own while a modal window titled title shows its progress
        bar (no cancel button), and returns what work returned. This base runs it on the calling
        thread, without a window. */
    virtual bool runWithProgressWindow (const juce::String& title, ProgressWork work);

    /** A shared instance of this refusing base, for when the program installed no dialogs. */
    static SongDocumentDialogs& getRefusing();
};
