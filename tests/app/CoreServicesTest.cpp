/*
 * Checks that coreServices() resolves to the object covered by the innermost live Scope, and that
 * a services object with nothing installed still answers its callers. Each test builds its own
 * CoreServices, covers it with a Scope and reads it back through the global accessor. The services
 * are declared before the Scope that refers to them, so they outlive it.
 */
#include "app/CoreServices.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

TEST (CoreServicesTest, ScopesNestAndEachEndRestoresTheServicesItCovered)
{
    auto* none = &coreServices();
    {
        CoreServices outer;
        CoreServices::Scope outerScope (outer);
        EXPECT_EQ (&coreServices(), &outer);
        {
            CoreServices inner;
            CoreServices::Scope innerScope (inner);
            EXPECT_EQ (&coreServices(), &inner);
        }
        EXPECT_EQ (&coreServices(), &outer);
    }
    EXPECT_EQ (&coreServices(), none) << "without a scope the core sees the empty services again";
    EXPECT_EQ (coreServices().jobPool.load(), nullptr);
    EXPECT_EQ (coreServices().player.load(), nullptr);
}

TEST (CoreServicesTest, WithoutInstalledDialogsEveryPromptRefuses)
{
    CoreServices services;
    CoreServices::Scope scope (services);
    auto& dialogs = coreServices().getDialogs();

    EXPECT_EQ (dialogs.chooseFileToOpen ("Open", {}, "*"), juce::File());
    EXPECT_EQ (dialogs.chooseFileToSave ("Save", {}, "*"), juce::File());
    EXPECT_FALSE (dialogs.askOkCancel ("Change BPM", "Sure?", "Yes", "Cancel"));
    EXPECT_EQ (dialogs.askChoice ("Save changes?", "", { "Save", "Discard", "Cancel" }), -1);
    // Starts at a value the refusal does not give, so the 0 checked below can only come from the
    // callback. No messages are pumped in between, so the callback has to run before editSongInfo
    // returns.
    int result = -2;
    juce::String title = "unchanged";
    dialogs.editSongInfo ("Song Information", "Name", "Album", "Artist",
                          [&] (int r, juce::String t, juce::String, juce::String) { result = r; title = t; });
    EXPECT_EQ (result, 0) << "a refused editor still answers, as cancelled";
    EXPECT_TRUE (title.isEmpty());

    // The dialogs are fetched again below because the earlier reference was taken before these
    // were attached.
    testing_support::ScriptedDialogs answering { services };
    answering.choiceAnswers = { 0 }; // OK
    EXPECT_TRUE (coreServices().getDialogs().askOkCancel ("Change BPM", "Sure?", "Yes", "Cancel"));
}

TEST (CoreServicesTest, TheBeatModelFileIsKeptPerServices)
{
    CoreServices services;
    CoreServices::Scope scope (services);
    EXPECT_EQ (coreServices().getBeatModelFile(), juce::File());
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("beats.onnx");
    services.setBeatModelFile (file);
    EXPECT_EQ (coreServices().getBeatModelFile(), file);
}
