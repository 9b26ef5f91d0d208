/*
 * Stands in for a person when no window-based dialogs are installed: each override-point logs what
 * was asked through logRefused and then gives the answer a cancelled or closed dialog would give.
 * The exception is runWithProgressWindow, which asks nothing and so simply does the work.
 */
#include "app/SongDocumentDialogs.h"

namespace
{
// Without a person to ask, the safe answer is the one that changes nothing; the log keeps the
// question so a headless run still shows why nothing happened.
void logRefused (const juce::String& kind, const juce::String& title, const juce::String& message = {})
{
    // The message part is added only when there is one, so a save chooser titled Export logs: No
    // dialogs installed; refused save chooser "Export".
    juce::Logger::writeToLog ("No dialogs installed; refused " + kind + " \"" + title + "\""
                              + (message.isNotEmpty() ? ": " + message : juce::String()));
}
} // namespace

juce::File SongDocumentDialogs::chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&)
{
    logRefused ("save chooser", title);
    return {};
}

juce::File SongDocumentDialogs::chooseFileToOpen (const juce::String& title, const juce::File&, const juce::String&)
{
    logRefused ("open chooser", title);
    return {};
}

bool SongDocumentDialogs::askOkCancel (const juce::String& title, const juce::String& message, const juce::String&,
                                       const juce::String&)
{
    logRefused ("question", title, message);
    return false;
}

int SongDocumentDialogs::askChoice (const juce::String& title, const juce::String& message, const juce::StringArray&)
{
    logRefused ("question", title, message);
    // Index 0 would mean the first button, so a refusal has to be -1.
    return -1;
}

void SongDocumentDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    logRefused ("warning", title, message);
}

void SongDocumentDialogs::showInformation (const juce::String& title, const juce::String& message)
{
    logRefused ("information", title, message);
}

void SongDocumentDialogs::showMessage (const juce::String& title, const juce::String& message, const juce::String&)
{
    logRefused ("message", title, message);
}

void SongDocumentDialogs::editSongInfo (const juce::String& dialogTitle, const juce::String&, const juce::String&,
                                        const juce::String&, SongInfoEdited onClose)
{
    logRefused ("editor", dialogTitle);
    // The callback runs before this method returns, with result 0 (not OK) and empty texts, so
    // callers must not count on a later call.
    if (onClose)
        onClose (0, {}, {}, {});
}

bool SongDocumentDialogs::runWithProgressWindow (const juce::String&, ProgressWork work)
{
    // Progress reports are discarded, and empty work counts as failure instead of being called.
    return work != nullptr && work ([] (double) {});
}

SongDocumentDialogs& SongDocumentDialogs::getRefusing()
{
    static SongDocumentDialogs refusing;
    return refusing;
}
