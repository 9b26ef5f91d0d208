/*
 * Tests the chord editor in both directions: a label shown in it must press the right buttons
 * without being rewritten, and pressed buttons must write the right label. The fixture sets a key
 * and transposition on a real chords model, builds a new editor over it and links the editor's
 * value to markerText, so a test reads the result there. A test that needs another key calls
 * useKey first and show after it, since useKey replaces the editor and with it the link. Playback
 * requests arrive through a callback as "label @transposition" strings.
 */
#include <gtest/gtest.h>

#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"
#include "music/KeyNames.h"
#include "support/PumpUntil.h"
#include "ui/ThemeTestSupport.h"
#include "ui/tracks/ChordLabelEditor.h"
#include "ui/tracks/LaneTestSupport.h"

namespace
{
/** A chord editor over a chords model in a key with a transposition; plays are recorded. */
class ChordLabelEditorTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite builds an editor.
    static void SetUpTestSuite() { initKeySpellingMap(); }

    void SetUp() override { useKey ("C", 0); }

    // The key goes into the model both as state and through changeKey, and the editor is built
    // last, so it starts with the final key and transposition.
    void useKey (const juce::String& key, int userTranspose)
    {
        juce::ValueTree tonal (IDs::Tonal);
        tonal.setProperty (IDs::Key, key, nullptr);
        model.setChordsState (tonal, nullptr);
        model.changeKey (key, true, false, nullptr);
        model.setUserTranspose (userTranspose, nullptr);
        // The new editor is built before the assignment destroys the old one. A second call can
        // therefore add the old editor's stop to played, so the test that checks played calls show
        // but not useKey.
        editor = std::make_unique<ChordLabelEditor> (nullptr, &model, [this] (const juce::String& label, int t)
                                                     { played.add (label + " @" + juce::String (t)); });
    }

    /** Shows a label the way the property editor does: the editor's value refers to the marker's. */
    void show (const juce::String& label)
    {
        markerText = label;
        // Both values now share one source: a label written by the editor appears in markerText at
        // once, with no message loop needed to read it.
        editor->getLabelText().referTo (markerText);
    }

    // The synchronous notification runs the editor's handler before the call returns. A button
    // that is already on sends none, so a press has to be a real change. The ASSERT leaves just
    // this helper; the calling test goes on.
    static void press (GroupToggleButtons& group, const juce::String& id)
    {
        auto* b = group.findButton (id);
        ASSERT_NE (b, nullptr) << id;
        b->setToggleState (true, juce::sendNotificationSync);
    }

    // "ext" is the group with the seventh and "alt" the one with alterations such as b9. An
    // unknown name ends up at the bass group.
    GroupToggleButtons& groupNamed (const juce::String& name)
    {
        if (name == "root")
            return editor->rootGroup;
        if (name == "base")
            return editor->baseGroup;
        if (name == "ext")
            return editor->extendedGroup;
        if (name == "alt")
            return editor->extensionsGroup;
        return editor->bassGroup;
    }

    // Ids of the buttons that are on, joined by commas. The result is also empty when the one
    // pressed button has an empty id, as the root button for "no chord" does.
    static juce::String pressedIn (GroupToggleButtons& group)
    {
        juce::StringArray ids;
        for (int i = 0; i < group.getNumButtons(); ++i)
            if (group.getButton (i)->getToggleState())
                ids.add (group.getButton (i)->getComponentID());
        return ids.joinIntoString (",");
    }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    ChordsDataModel model;
    // Before the editor: its destructor stops the chord playing, which the test records.
    juce::Value markerText;
    juce::StringArray played;
    std::unique_ptr<ChordLabelEditor> editor;
};

struct BuildCase
{
    const char* name;
    const char* key;
    int transpose;
    const char* shown; // the label the editor opens on
    std::vector<std::pair<const char*, const char*>> presses; // (group, button id)
    const char* written;
};
} // namespace

TEST_F (ChordLabelEditorTest, ButtonsBuildTheLabel)
{
    // Two rows worked through: with root D and bass F, the bass is three semitones above the root
    // and is written as the degree b3, giving D:m7/b3. Under a transposition of 2, A:min is shown
    // as B; pressing C# stores the root two semitones lower, as B, and keeps the minor, giving
    // B:m. Major is written as nothing after the colon.
    const BuildCase cases[] = {
        { "minor seventh over the third", "C", 0, "C:", { { "root", "D" }, { "base", "min" }, { "ext", "7" }, { "bass", "F" } }, "D:m7/b3" },
        { "major without extension", "C", 0, "C:m", { { "root", "D" }, { "base", "maj" } }, "D:" },
        { "sharp root kept without bass", "C", 0, "C:", { { "root", "C#" }, { "base", "min" } }, "C#:m" },
        { "bass respells for a flat key", "F", 0, "C:", { { "root", "C#" }, { "base", "min" }, { "bass", "E" } }, "Db:m/b3" },
        { "written in the stored key under a transposition", "C", 2, "A:min", { { "root", "C#" } }, "B:m" },
        { "alteration toggles", "C", 0, "G:7", { { "alt", "b9" } }, "G:7(b9)" },
        { "no chord", "C", 0, "G:7", { { "root", "" } }, "N" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useKey (c.key, c.transpose);
        show (c.shown);
        for (auto& [group, id] : c.presses)
            press (groupNamed (group), id);
        EXPECT_EQ (markerText.toString(), juce::String (c.written));
    }
}

TEST_F (ChordLabelEditorTest, LabelsParseIntoButtonsWithoutBeingRewritten)
{
    struct Case
    {
        const char* name;
        const char* key;
        int transpose;
        const char* label;
        const char* root;
        const char* base;
        const char* extended;
        const char* extensions;
        const char* bass;
        bool groupsEnabled;
    };
    // The buttons show the chord as heard, so A:min under a transposition of 2 presses B. The
    // degree b3 over D presses F. Labels without a readable root leave "maj" pressed in the base
    // group but disable the base and bass groups. "G:7b9" has no brackets, unlike the form the
    // buttons write, so a rewrite on opening would show up.
    const Case cases[] = {
        { "altered dominant", "C", 0, "G:7b9", "G", "maj", "7", "b9", "", true },
        { "minor seventh with a degree bass", "C", 0, "D:m7/b3", "D", "min", "7", "", "F", true },
        { "transposed up two", "C", 2, "A:min", "B", "min", "", "", "", true },
        { "no chord written N.C.", "C", 0, "N.C.", "", "maj", "", "", "", false },
        { "repeat", "C", 0, "%", "%", "maj", "", "", "", false },
        { "suspended seventh", "C", 0, "C:7sus4", "C", "sus4", "7", "", "", true },
        { "unreadable root", "C", 0, "H:maj", "", "maj", "", "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useKey (c.key, c.transpose);
        show (c.label);
        // Value listeners are told asynchronously. Running the loop gives a late callback the
        // chance to rewrite the label before it is compared.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (pressedIn (editor->rootGroup), juce::String (c.root));
        EXPECT_EQ (pressedIn (editor->baseGroup), juce::String (c.base));
        EXPECT_EQ (pressedIn (editor->extendedGroup), juce::String (c.extended));
        EXPECT_EQ (pressedIn (editor->extensionsGroup), juce::String (c.extensions));
        EXPECT_EQ (pressedIn (editor->bassGroup), juce::String (c.bass));
        // The first button stands for its whole group here and in the next line.
        EXPECT_EQ (editor->baseGroup.getButton (0)->isEnabled(), c.groupsEnabled);
        EXPECT_EQ (editor->bassGroup.getButton (0)->isEnabled(), c.groupsEnabled);
        // Opening writes nothing: only the user's change does.
        EXPECT_EQ (markerText.toString(), juce::String (c.label));
    }
}

TEST_F (ChordLabelEditorTest, FlatKeySpellsTheRootButtons)
{
    useKey ("F", 0);
    show ("F:");
    juce::StringArray texts;
    // Leaves out the first and the last button, which are not among the twelve note names.
    for (int i = 1; i < editor->rootGroup.getNumButtons() - 1; ++i)
        texts.add (editor->rootGroup.getButton (i)->getButtonText());
    EXPECT_EQ (texts.joinIntoString (" "), "C Db D Eb E F Gb G Ab A Bb B");
    EXPECT_EQ (editor->rootGroup.findButton ("A#")->getButtonText(), "Bb"); // ids keep their sharp names
    lane_test::savePng (lane_test::render (*editor), "chord_editor_flat_key.png");
}

TEST_F (ChordLabelEditorTest, BassButtonsTakeTheRootsOwnSharpsOrFlats)
{
    auto bassTexts = [this]
    {
        juce::StringArray texts;
        for (auto* id : { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" })
            texts.add (editor->bassGroup.findButton (id)->getButtonText());
        return texts.joinIntoString (" ");
    };
    // D-flat minor in F: its fifth is A-flat, not G-sharp.
    useKey ("F", 0);
    show ("Db:min");
    EXPECT_EQ (editor->rootGroup.findButton ("C#")->getButtonText(), "Db");
    EXPECT_EQ (bassTexts(), "C Db D Eb E F Gb G Ab A Bb B");
    // G-sharp minor in B: over F-sharp.
    useKey ("B", 0);
    // b7 lies ten semitones above G#, which is F#, so that is the bass button expected to be on.
    show ("G#:min7/b7");
    EXPECT_EQ (editor->bassGroup.findButton ("F#")->getButtonText(), "F#");
    EXPECT_EQ (pressedIn (editor->bassGroup), "F#");
    EXPECT_EQ (bassTexts(), "C C# D D# E F F# G G# A A# B");
}

TEST_F (ChordLabelEditorTest, OtherTextDisablesExtensionsAndBecomesTheVariant)
{
    show ("G:7");
    // The field tells its listeners asynchronously.
    editor->otherText.setText ("x1", true);
    // Waiting for the text itself, not for a fixed time, keeps the test independent of when the
    // field's message arrives. The variant follows the label after a "~".
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return markerText.toString() == "G:7~x1"; }, 5000));
    EXPECT_FALSE (editor->extensionsGroup.getButton (0)->isEnabled());
    EXPECT_EQ (markerText.toString(), "G:7~x1");
    // Emptying the field must remove the "~" too and enable the extensions again.
    editor->otherText.setText ({}, true);
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return markerText.toString() == "G:7"; }, 5000));
    EXPECT_TRUE (editor->extensionsGroup.getButton (0)->isEnabled());
    EXPECT_EQ (markerText.toString(), "G:7");
}

// Expects the size straight after construction, with no setSize call. The four widths checked add
// up to 430 of the 495 px; the preferred size is 10 px higher than the component.
TEST_F (ChordLabelEditorTest, SizeIsFixedByTheGroups)
{
    EXPECT_EQ (editor->getWidth(), 495);
    EXPECT_EQ (editor->getHeight(), 319);
    EXPECT_EQ (editor->rootGroup.getWidth(), 84);
    EXPECT_EQ (editor->baseGroup.getWidth(), 70);
    EXPECT_EQ (editor->extendedGroup.getWidth(), 192);
    EXPECT_EQ (editor->bassGroup.getWidth(), 84);
    EXPECT_EQ (editor->getPreferredEditorSize(), juce::Point<int> (495, 329));
}

TEST_F (ChordLabelEditorTest, AutoPlaySoundsEachChangeAndReleasesIt)
{
    show ("C:");
    // Set without notification, so nothing but the root press below can cause a sound.
    editor->autoPlay.setToggleState (true, juce::dontSendNotification);
    press (editor->rootGroup, "E");
    ASSERT_EQ (played, juce::StringArray ("E: @0"));
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return played.size() == 2; }, 5000));
    // An empty label is the request to stop. It comes later than the press, through the message
    // loop, hence the wait above.
    EXPECT_EQ (played[1], " @0");

    editor->autoPlay.setToggleState (false, juce::dontSendNotification);
    // The press on E was recorded synchronously, so a sound for F would already be in played when
    // the size is compared.
    press (editor->rootGroup, "F");
    EXPECT_EQ (played.size(), 2);
}
