#pragma once

#include <functional>

#include <juce_core/juce_core.h>

/** The questions, messages and file choosers that importing and exporting label-colour
    schemes needs. The scheme classes live in the window-free core, so the program installs
    an implementation built on the framework's modal dialogs; tests install a scripted one.

    All calls are synchronous and come from the message thread.
*/
class MarkerLabelSetPrompts
{
public:
    virtual ~MarkerLabelSetPrompts() = default;

    /** Asks for a file to write. Returns an empty File when the user cancels. An empty
        startFolder means the dialog's own default place. */
    virtual juce::File chooseFileToSave (const juce::String& title, const juce::File& startFolder,
                                         const juce::String& filePattern) = 0;

    /** Asks for a file to read. Returns an empty File when the user cancels. */
    virtual juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder,
                                         const juce::String& filePattern) = 0;

    /** A warning question; true when the user picks the first button (yesText). */
    virtual bool askQuestion (const juce::String& title, const juce::String& message,
                              const juce::String& yesText, const juce::String& noText) = 0;

    /** A warning message with a single button. */
    virtual void showMessage (const juce::String& title, const juce::String& message,
                              const juce::String& buttonText) = 0;

    /** The implementation that the parameterless import and export calls use; may be null. */
    static MarkerLabelSetPrompts* getInstalled();

    /** Installs (or with nullptr removes) the process-wide implementation. Not owned. */
    static void install (MarkerLabelSetPrompts* prompts);

    /** The installed implementation, or one that shows nothing, answers every question "No" and
        chooses no file. */
    static MarkerLabelSetPrompts& getInstalledOrSilent();
};

/** The overwrite question for an existing scheme file ("File already exists").
    Returns true when the user chose "Overwrite". */
bool confirmLabelSetFileOverwrite (const juce::File& file, MarkerLabelSetPrompts& prompts);

/** The export dialog flow shared by one scheme and all schemes: asks for a target below start
    (adding the scheme extension when none is given), confirms overwriting, writes, reports a failed
    write ("Couldn't write to the file" with failureText and the path) and returns the written file,
    or an empty File when nothing was written. */
juce::File exportLabelSetFileWithPrompts (MarkerLabelSetPrompts& prompts, const juce::File& start,
                                          const juce::String& failureText,
                                          const std::function<bool (const juce::File&)>& write);
