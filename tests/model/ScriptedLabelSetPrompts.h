/*
 * Answers the song document's dialogs from preset fields, so import and export can run in a test
 * without a window. Both choosers return one prepared file, while confirmations take queued
 * answers from the front, so a test must queue them in the order the questions will come. Calls
 * are recorded for checking afterwards.
 */
#pragma once

#include "model/SongDocumentDialogs.h"

#include <deque>

/** Prompts that answer from a script and record what was asked, for scheme import/export tests. */
class ScriptedLabelSetPrompts : public SongDocumentDialogs
{
public:
    struct Shown
    {
        juce::String title, message;
    };

    // Save and open requests both get this file; while unset it is an empty juce::File.
    juce::File fileToReturn;
    std::deque<bool> answers;  ///< consumed by askOkCancel; empty answers "no"

    std::vector<Shown> questions, messages;
    juce::StringArray chooserTitles;
    // Keeps just the latest call's folder, from either chooser.
    juce::File lastStartFolder;

    juce::File chooseFileToSave (const juce::String& title, const juce::File& startFolder, const juce::String&) override
    {
        chooserTitles.add (title);
        lastStartFolder = startFolder;
        return fileToReturn;
    }

    juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder, const juce::String&) override
    {
        chooserTitles.add (title);
        lastStartFolder = startFolder;
        return fileToReturn;
    }

    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String&, const juce::String&) override
    {
        questions.push_back ({ title, message });
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    void showMessage (const juce::String& title, const juce::String& message, const juce::String&) override
    {
        messages.push_back ({ title, message });
    }
};
