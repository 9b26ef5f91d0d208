// The lyric dialogs and the song information dialog as the user meets them: typed into, confirmed
// or refused, closed with Escape, their placement kept; a screenshot of each open dialog.

#include "RootScreenshot.h"
#include "SettingsTestSupport.h"

#include "ui/DialogPanelWithOkClose.h"
#include "ui/lyrics/LyricDialogs.h"

using namespace settings_window_test;

namespace
{
/** The open dialog's panel and content of type T, or nulls. */
template <typename T>
std::pair<DialogPanelWithOkClose*, T*> contentOf (juce::DialogWindow* window)
{
    auto* panel = window != nullptr ? dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent()) : nullptr;
    return { panel, panel != nullptr ? dynamic_cast<T*> (panel->getContent()) : nullptr };
}

void waitGone (juce::Component::SafePointer<juce::DialogWindow>& window)
{
    for (int i = 0; i < 100 && window != nullptr; ++i)
        pump (10);
}

void pressEscape (juce::Component::SafePointer<juce::DialogWindow>& window)
{
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    waitGone (window);
}

/** The window draws its own title bar with its title in it: with no window manager's frame
    around it (or one without titles) the user still reads what the window is for. */
void expectTitleBar (juce::DialogWindow& window, const juce::String& title)
{
    EXPECT_EQ (window.getName(), title);
    EXPECT_FALSE (window.isUsingNativeTitleBar()) << title;
    EXPECT_GE (window.getTitleBarHeight(), 20) << title;
    EXPECT_GE (window.getContentComponent()->getY(), window.getTitleBarHeight()) << "the title bar lies above the content";
}

class LyricDialogsTest : public SettingsWindowFixture
{
};

// The lyric search needs a title and an artist: OK without them warns and keeps the dialog; with
// them it hands back the texts and the duration choice, and the window's place is kept.
TEST_F (LyricDialogsTest, TrackInfoForLyricsNeedsTitleAndArtist)
{
    int calls = 0, result = -1;
    TrackTexts got;
    bool useDuration = false;
    juce::Component::SafePointer<juce::DialogWindow> window (LyricTitleAlbumArtistDialog::ShowDialog (
        "Enter track info for lyrics", { "", "Blue Album", "The Band" }, [&] (int r, const TrackTexts& t, bool d)
        {
            ++calls;
            result = r;
            got = t;
            useDuration = d;
        }));
    pump (100);
    auto [panel, dialog] = contentOf<LyricTitleAlbumArtistDialog> (window);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->albumEditor.getText(), "Blue Album");
    EXPECT_TRUE (dialog->useDurationToggle.getToggleState());

    panel->getOkButton().triggerClick();
    pump (200);
    EXPECT_NE (window, nullptr);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (dismissAlerts(), juce::StringArray { "Lyric Download" });

    dialog->titleEditor.setText ("First Song", true);
    dialog->useDurationToggle.setToggleState (false, juce::sendNotification);
    pump (300); // the screen shows what was just typed
    ui_test::takeScreenshot ("lyric_track_info_dialog.png");
    panel->getOkButton().triggerClick();
    waitGone (window);
    EXPECT_EQ (window, nullptr);
    ASSERT_EQ (calls, 1);
    EXPECT_EQ (result, 1);
    EXPECT_EQ (got.title + "|" + got.album + "|" + got.artist, "First Song|Blue Album|The Band");
    EXPECT_FALSE (useDuration);
    EXPECT_TRUE (settings->getWindowPosTree().hasProperty ("LyDwnWS"));
}

// Lyrics are typed or pasted into the import dialog, or loaded from a file (UTF-16 too); a file
// that cannot be read is said and leaves the typed text; OK hands the text back.
TEST_F (LyricDialogsTest, ImportDialogLoadsAFileOrKeepsTheTypedText)
{
    testing_support::TempFolder folder;
    const auto lrc = folder / "song.lrc";
    const auto lines = juce::String::fromUTF8 ("[00:01.00]Erste Zeile\n[00:03.50]zw\xc3\xb6lf Boxk\xc3\xa4mpfer\n");
    {
        juce::FileOutputStream out (lrc);
        out.writeByte ((char) 0xff);
        out.writeByte ((char) 0xfe);
        const auto* utf16 = lines.toUTF16().getAddress();
        for (size_t i = 0; utf16[i] != 0; ++i)
            out.writeShort ((short) utf16[i]);
    }

    int calls = 0, result = -1;
    juce::String text;
    juce::Component::SafePointer<juce::DialogWindow> window (LyricImportDialog::ShowDialog (
        nullptr, "Import LRC/Synchronized Lyric", "LRC", "*.lrc", [&] (int r, const juce::String& t)
        {
            ++calls;
            result = r;
            text = t;
        }));
    pump (100);
    auto [panel, dialog] = contentOf<LyricImportDialog> (window);
    ASSERT_NE (dialog, nullptr);
    expectTitleBar (*window, "Import LRC/Synchronized Lyric");
    EXPECT_EQ (dialog->importButton.getButtonText(), "Import Lyrics from LRC File...");
    EXPECT_EQ (dialog->lyricEditor.getHighlightedText(), "<type or paste lyrics here>") << "typing replaces the hint";

    dialog->lyricEditor.setText ("typed by hand", true);
    EXPECT_FALSE (dialog->loadLyricFile (folder.get())) << "a folder is no lyric file";
    EXPECT_FALSE (dialog->loadLyricFile (folder / "missing.lrc"));
    EXPECT_EQ (dismissAlerts(), juce::StringArray ({ "Could Not Import Lyrics", "Could Not Import Lyrics" }));
    EXPECT_EQ (dialog->lyricEditor.getText(), "typed by hand");

    ASSERT_TRUE (dialog->loadLyricFile (lrc));
    EXPECT_EQ (dialog->lyricEditor.getText(), lines);
    pump (300); // the screen shows what was just typed
    ui_test::takeScreenshot ("lyric_import_dialog.png");
    panel->getOkButton().triggerClick();
    waitGone (window);
    EXPECT_EQ (window, nullptr);
    ASSERT_EQ (calls, 1);
    EXPECT_EQ (result, 1);
    EXPECT_EQ (text, lines);
}

// "Song Information" edits title, album and artist: OK hands the edited texts back, Escape
// only reports the cancel.
TEST_F (LyricDialogsTest, SongInformationHandsBackTheEditedTextsOnOk)
{
    std::vector<juce::String> heard;
    const auto show = [&]
    {
        return juce::Component::SafePointer<juce::DialogWindow> (SongInfoDialog::ShowDialog (
            "Song Information", "Song", "Album", "Artist", [&] (int r, juce::String t, juce::String a, juce::String s)
            { heard.push_back (juce::String (r) + ":" + t + "|" + a + "|" + s); }));
    };

    auto window = show();
    pump (100);
    auto [panel, dialog] = contentOf<SongInfoDialog> (window);
    ASSERT_NE (dialog, nullptr);
    expectTitleBar (*window, "Song Information");
    dialog->artistEditor.setText ("Someone Else", true);
    pump (300); // the screen shows what was just typed
    ui_test::takeScreenshot ("song_information_dialog.png");
    panel->getOkButton().triggerClick();
    waitGone (window);
    EXPECT_EQ (window, nullptr);

    window = show();
    pump (100);
    ASSERT_NE (window, nullptr);
    pressEscape (window);
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (heard, (std::vector<juce::String> { "1:Song|Album|Someone Else", "0:Song|Album|Artist" }));
    EXPECT_TRUE (settings->getWindowPosTree().hasProperty ("SInfoWS"));
}
} // namespace
