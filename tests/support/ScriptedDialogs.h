#pragma once

#include "app/CoreServices.h"
#include "model/SongDocumentDialogs.h"

#include <deque>

namespace testing_support
{
/** Answers the document's questions from a script and records every one asked. */
class ScriptedDialogs : public SongDocumentDialogs
{
public:
    explicit ScriptedDialogs (CoreServices& services) { services.dialogs = this; }

    juce::File chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&) override
    {
        asked.add ("save: " + title);
        return next (fileAnswers);
    }
    juce::File chooseFileToOpen (const juce::String& title, const juce::File&, const juce::String&) override
    {
        asked.add ("open: " + title);
        return next (fileAnswers);
    }
    bool askOkCancel (const juce::String& title, const juce::String&, const juce::String&, const juce::String&) override
    {
        asked.add ("okcancel: " + title);
        return next (choiceAnswers) == 0;
    }
    int askChoice (const juce::String& title, const juce::String&, const juce::StringArray&) override
    {
        asked.add ("choice: " + title);
        return next (choiceAnswers);
    }
    void showWarning (const juce::String& title, const juce::String& message) override
    {
        asked.add ("warning: " + title);
        lastMessage = message;
    }

    std::deque<juce::File> fileAnswers;
    std::deque<int> choiceAnswers;
    juce::StringArray asked;
    juce::String lastMessage;

private:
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
