#pragma once

#include "app/CoreServices.h"
#include "app/SongDocumentDialogs.h"

#include <deque>
#include <functional>
#include <vector>

namespace testing_support
{
/** The dialogs for tests: answers the core's questions from a script instead of a person and
    records every one asked.

    Choosers take the next of `fileAnswers`, then `fileToReturn` (none unless set). Questions take
    the next of `choiceAnswers` (askOkCancel reads 0 as OK); an unscripted question gets 0, so OK.
    The song information editor calls `songInfoEditor` when set, else closes at once with result 0.
*/
class ScriptedDialogs : public SongDocumentDialogs
{
public:
    /** A title and the text shown under it. */
    struct Shown
    {
        juce::String title, message;
    };

    ScriptedDialogs() = default;
    /** Installs itself as the services' dialogs. */
    explicit ScriptedDialogs (CoreServices& services) { services.dialogs = this; }

    juce::File chooseFileToSave (const juce::String& title, const juce::File& startFolder, const juce::String&) override
    {
        asked.add ("save: " + title);
        lastStartFolder = startFolder;
        return nextFile();
    }
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder, const juce::String&) override
    {
        asked.add ("open: " + title);
        lastStartFolder = startFolder;
        return nextFile();
    }
    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String&, const juce::String&) override
    {
        asked.add ("okcancel: " + title);
        questions.push_back ({ title, message });
        return next (choiceAnswers) == 0;
    }
    int askChoice (const juce::String& title, const juce::String& message, const juce::StringArray&) override
    {
        asked.add ("choice: " + title);
        questions.push_back ({ title, message });
        return next (choiceAnswers);
    }
    void showWarning (const juce::String& title, const juce::String& message) override
    {
        asked.add ("warning: " + title);
        messages.push_back ({ title, message });
        lastMessage = message;
    }
    void showInformation (const juce::String& title, const juce::String& message) override
    {
        asked.add ("information: " + title);
        messages.push_back ({ title, message });
        lastMessage = message;
    }
    void showMessage (const juce::String& title, const juce::String& message, const juce::String&) override
    {
        asked.add ("message: " + title);
        messages.push_back ({ title, message });
        lastMessage = message;
    }
    bool runWithProgressWindow (const juce::String& title, ProgressWork work) override
    {
        asked.add ("progress: " + title);
        return SongDocumentDialogs::runWithProgressWindow (title, std::move (work));
    }
    void editSongInfo (const juce::String& dialogTitle, const juce::String& name, const juce::String& album,
                       const juce::String& artist, SongInfoEdited onClose) override
    {
        asked.add ("editor: " + dialogTitle);
        if (songInfoEditor)
            songInfoEditor (dialogTitle, name, album, artist, std::move (onClose));
        else if (onClose)
            onClose (0, {}, {}, {});
    }

    // The script.
    std::deque<juce::File> fileAnswers;
    juce::File fileToReturn;
    std::deque<int> choiceAnswers;
    std::function<void (const juce::String& dialogTitle, const juce::String& name, const juce::String& album,
                        const juce::String& artist, SongInfoEdited onClose)> songInfoEditor;

    // What was asked: "kind: title" in order, the questions and the messages with their texts.
    juce::StringArray asked;
    std::vector<Shown> questions, messages;
    juce::String lastMessage;
    juce::File lastStartFolder;

private:
    juce::File nextFile()
    {
        return fileAnswers.empty() ? fileToReturn : next (fileAnswers);
    }

    template <typename T>
    static T next (std::deque<T>& answers)
    {
        if (answers.empty())
            return {};
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};
} // namespace testing_support
