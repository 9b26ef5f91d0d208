/*
 * Exercises the lyric view, the karaoke window around it, the song information page and its search
 * link without showing them on a desktop. Lyrics and sections go into the registered models and
 * display choices into the settings tree; the views are then built on these and asked for their
 * geometry, colours and state. Scrolling and searching finish through the message loop, so those
 * tests run it by hand and check the state both before and after. Numbers such as line middles are
 * worked out again in the test from the view's own lines and font.
 */
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "support/FakeHttpServer.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "ThemeTestSupport.h"
#include "ui/lyrics/KaraokeWindow.h"
#include "ui/lyrics/LyricComponent.h"
#include "ui/lyrics/SongInfoComponent.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// Builds one marker with times in seconds and the colour as eight hex digits, alpha first. Lyric
// lines and section entries have the same shape, so both are made here.
juce::ValueTree line (double start, double end, const juce::String& text, const juce::String& colour = "ff336699")
{
    juce::ValueTree marker (IDs::Marker);
    marker.setProperty (IDs::startTime, start, nullptr);
    marker.setProperty (IDs::endTime, end, nullptr);
    marker.setProperty (IDs::markerText, text, nullptr);
    marker.setProperty (IDs::markerColor, colour, nullptr);
    return marker;
}

juce::ValueTree lyricLines (int count, double each = 4.0)
{
    juce::ValueTree lyric (IDs::Lyric);
    for (int i = 0; i < count; ++i)
        lyric.appendChild (line (i * each, (i + 1) * each, "line " + juce::String (i)), nullptr);
    return lyric;
}

juce::StringArray texts (int count)
{
    juce::StringArray t;
    for (int i = 0; i < count; ++i)
        t.add ("line " + juce::String (i));
    return t;
}

// Members are built in the order they are declared, so paths exists before everything else and is
// destroyed last. SetUp reads the settings only once all of them stand.
class LyricViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = AppSettings::readSettingsFile (AppSettings::makeFileOptions());
        ASSERT_NE (settings, nullptr);
    }

    testing_support::ScopedAppPaths paths;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    std::unique_ptr<AppSettings> settings;
    testing_support::RegisteredModels models;
    juce::UndoManager undo;
};
} // namespace

TEST_F (LyricViewsTest, FontSetsTheLineGapUpTo42)
{
    LyricComponent view;
    // The gap follows the font height in whole pixels until 42 caps it: 36 gives 36, while 42.9
    // and 60 both give 42. The 10 shows that small fonts are not raised to a minimum.
    const struct { float height; int gap; } cases[] = { { 60.0f, 42 }, { 24.0f, 24 }, { 36.0f, 36 }, { 42.9f, 42 }, { 10.0f, 10 } };
    for (const auto& c : cases)
    {
        view.setLyricFont (juce::Font (c.height));
        EXPECT_EQ (view.getLineGap(), c.gap) << c.height;
    }
}

TEST_F (LyricViewsTest, ScrollingCentresTheLineAndHoldsIndicesToTheLines)
{
    LyricComponent view;
    view.setSize (300, 400);
    view.setLyricLines (texts (20), {});
    EXPECT_EQ (view.getReadingY(), 200);
    EXPECT_EQ (view.getScrollOffset(), 0);

    const auto& lines = view.getLines();
    // Middle of line i in unscrolled coordinates. A line's y is its text baseline, so taking off
    // the ascent gives the top; half the height and the inset of 5 are added, and the cast drops
    // the fraction.
    const auto middleOf = [&] (int i)
    { return (int) (5.0f + ((float) lines[(size_t) i].y - view.getLyricFont().getAscent()) + (float) (lines[(size_t) i].height / 2)); };

    const struct { const char* name; int index; int current; bool atRest; } cases[] = {
        { "first line stays at rest", 0, 0, true },
        { "a line in the upper half stays at rest", 1, 1, true },
        { "a line further down is centred", 10, 10, false },
        { "past the end holds to the last line", 99, 19, false },
        { "below zero holds to the first line", -5, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.scrollToLine (c.index);
        EXPECT_EQ (view.getCurrentLine(), c.current);
        // Scrolling only moves the lines up, and only when the middle lies below the reading
        // position. A middle at 350 gives -(350 - 200) = -150; one at 120 gives 0.
        const int expected = -juce::jmax (0, middleOf (c.current) - 200);
        // A scroll may still be under way here, in which case its target is what counts and not
        // the offset reached so far.
        EXPECT_EQ (view.isScrolling() ? view.getScrollTarget() : view.getScrollOffset(), expected);
        EXPECT_EQ (expected == 0, c.atRest) << "the line's middle is at " << middleOf (c.current);
    }

    // The animation ends on its target; scrolling to the line already centred starts none, and
    // stops one that runs.
    view.scrollToLine (10);
    ASSERT_TRUE (view.isScrolling());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_FALSE (view.isScrolling());
    const int centred = view.getScrollOffset();
    EXPECT_EQ (centred, -juce::jmax (0, middleOf (10) - 200));
    view.animateScroll (centred, centred - 500, 10.0f);
    view.scrollToLine (10);
    EXPECT_FALSE (view.isScrolling());

    // Fewer lines than the current index: the current line becomes the new last line.
    view.scrollToLine (15);
    view.setLyricLines (texts (4), {});
    EXPECT_EQ (view.getCurrentLine(), 3);
}

TEST_F (LyricViewsTest, SectionHeadingsGoAboveTheRightLine)
{
    // Lines 0-4 cover 2..22 s in 4 s steps; the first section starts at 0, before any line.
    juce::ValueTree lyric (IDs::Lyric);
    for (int i = 0; i < 5; ++i)
        lyric.appendChild (line (2.0 + i * 4.0, 6.0 + i * 4.0, "line " + juce::String (i)), nullptr);
    models.lyrics.setLyricState (lyric, &undo);
    const struct
    {
        const char* name;
        double sectionStart;
        int lineBelow; // the heading sits above this line; 5 = below the last line
    } cases[] = {
        { "first half of line 1", 6.5, 1 },
        { "second half of line 1", 9.0, 2 },
        { "second half of the last line", 21.0, 5 },
        { "after the last line", 30.0, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree list (IDs::SectionTimings);
        list.appendChild (line (0.0, c.sectionStart, "Intro", "ff3344cc"), nullptr);
        list.appendChild (line (c.sectionStart, c.sectionStart + 1.0, "Verse", "ffcc0000"), nullptr);
        models.sections.replaceSectionTimings (list, nullptr);

        LyricComponent view;
        view.setSize (300, 2000);
        // Only the texts are passed in. The times that place the headings come from the lyric and
        // section models, which are therefore filled before the view is made.
        view.setLyricLines (texts (5), {});
        const auto& headings = view.getHeadings();
        ASSERT_EQ (headings.size(), 2u);
        ASSERT_FLOAT_EQ (headings[1].startTime, (float) c.sectionStart);
        const auto& lines = view.getLines();
        EXPECT_LT (headings[0].y, lines[0].y) << "a section before the first line goes above it";
        const int y = headings[1].y;
        // With 5 there is no line below the heading, and index 5 would be past the end of the five
        // lines.
        if (c.lineBelow < 5)
            EXPECT_LT (y, lines[(size_t) c.lineBelow].y);
        // The smallest lineBelow in the table is 1, so this index does not go below 0.
        EXPECT_GT (y, lines[(size_t) c.lineBelow - 1].y);
        EXPECT_EQ (headings[1].name, "Verse");
    }
}

TEST_F (LyricViewsTest, KaraokeKeepsOneTextAndColourPerModelLine)
{
    juce::ValueTree lyric (IDs::Lyric);
    // The line break inside the text must not split the entry. Split in two, it would give four
    // lines and shift each later colour by one.
    lyric.appendChild (line (0, 4, "first\nstill first", "ffff0000"), nullptr);
    lyric.appendChild (line (4, 8, "second", "ff00ff00"), nullptr);
    lyric.appendChild (line (8, 12, "third", "ff0000ff"), nullptr);
    models.lyrics.setLyricState (lyric, &undo);

    KaraokeWindow view (models.lyrics, "LyTest", { 16, 24 }, false, 24, KaraokeWindow::black);
    const auto& lines = view.getLyricView().getLines();
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].text, "first\nstill first");
    EXPECT_EQ (lines[1].colour, juce::Colour (0xff00ff00));
    EXPECT_EQ (lines[2].colour, juce::Colour (0xff0000ff));
}

TEST_F (LyricViewsTest, StoredChoicesAndMenuItems)
{
    // The stored text holds theme, font size and colour switch, in that order, and parts that are
    // not given keep the defaults. ",,0,,16" loses its empty parts and reads as theme 0, font 16.
    // In "9,24,0" the bad theme is passed over while the font of 24 still applies.
    const struct
    {
        const char* name;
        const char* key;
        const char* stored; // nullptr: nothing stored
        int defaultTheme, defaultFont;
        KaraokeWindow::Theme theme;
        int font;
        bool colours;
    } cases[] = {
        { "tool window, nothing stored", "LyWin", nullptr, 2, 36, KaraokeWindow::black, 36, false },
        { "side page, nothing stored", "LyTab", nullptr, 0, 24, KaraokeWindow::coverArt, 24, false },
        { "only a theme", "LyWin", "3", 2, 36, KaraokeWindow::white, 36, false },
        { "all three", "LyWin", "1, 60, 1", 2, 36, KaraokeWindow::uiTheme, 60, true },
        { "empty parts dropped", "LyWin", ",,0,,16", 2, 36, KaraokeWindow::coverArt, 16, false },
        { "theme out of range changes nothing", "LyWin", "9,24,0", 2, 36, KaraokeWindow::black, 24, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = settings->getAppSettingsTree();
        // Clears what the previous case stored under the same key, so that a null entry really
        // means nothing stored.
        tree.removeProperty (c.key, nullptr);
        if (c.stored != nullptr)
            tree.setProperty (c.key, c.stored, nullptr);
        KaraokeWindow view (models.lyrics, c.key, { 10, 16, 24, 36, 48, 60, 96 }, true, c.defaultFont, c.defaultTheme);
        EXPECT_EQ (view.getTheme(), c.theme);
        EXPECT_EQ ((int) view.getLyricView().getLyricFont().getHeight(), c.font);
        EXPECT_EQ (view.getLyricView().getUseLyricColours(), c.colours);
    }

    auto tree = settings->getAppSettingsTree();
    tree.setProperty ("LyWin", "2,36,1", nullptr);
    KaraokeWindow view (models.lyrics, "LyWin", { 10, 16, 24, 36, 48, 60, 96 }, true, 36, 2);
    // One window takes all the items in turn, so each expected text builds on the one before.
    // Items 1 to 4 pick theme 0 to 3, 5 flips the colour switch, and a font size is its own item
    // number. Item 1 also turns the colours off, which item 4 did not. 0 and -1 change nothing.
    const struct { int item; const char* stored; } items[] = {
        { 4, "3,36,1" }, { 48, "3,48,1" }, { 5, "3,48,0" }, { 5, "3,48,1" }, { 1, "0,48,0" }, { 2, "1,48,0" }, { 0, "1,48,0" },
        { -1, "1,48,0" }, { 3, "2,48,0" },
    };
    for (const auto& i : items)
    {
        view.handleMenuItem (i.item);
        EXPECT_EQ (tree["LyWin"].toString(), i.stored) << "item " << i.item;
    }
    EXPECT_EQ (view.getLyricView().getBackgroundColour(), juce::Colour (0xff111111));
}

TEST_F (LyricViewsTest, HeaderShowsFromAbove240PixelsAndLyricsAvailability)
{
    KaraokeWindow view (models.lyrics, "LyWin", { 16, 24 }, true, 24, 2);
    // The header needs more than 240 pixels of height. At 241 it appears and pushes the lyrics
    // down to 80; at 240 they start at 0. Going back to 100 shows that it also disappears again.
    const struct { int height; bool header; } sizes[] = { { 240, false }, { 241, true }, { 100, false }, { 600, true } };
    for (const auto& s : sizes)
    {
        view.setSize (300, s.height);
        EXPECT_EQ (view.isHeaderVisible(), s.header) << s.height;
        EXPECT_EQ (view.getLyricView().getY(), s.header ? 80 : 0);
    }

    std::vector<bool> told;
    view.onLyricsAvailable = [&told] (bool available) { told.push_back (available); };
    // A single line does not count as lyrics being available, two do. The callback is set after
    // the window is built, so it hears just these two changes.
    models.lyrics.setLyricState (lyricLines (1), &undo);
    models.lyrics.setLyricState (lyricLines (2), &undo);
    EXPECT_EQ (told, (std::vector<bool> { false, true }));

    // Without a cover: title light grey, album and artist grey, adjusted against the header fill.
    const auto fill = lookAndFeel.get().findColour (ThemeColours::surface1);
    // The expected title colour depends on the active theme: on a dark fill it is at least as
    // bright as the light grey, on a light fill it must be darker.
    if (fill.getLightness() < 0.5f)
        EXPECT_GE (view.getTitleColour().getBrightness(), juce::Colour (0xfff2f2f2).getBrightness());
    else
        EXPECT_LT (view.getTitleColour().getBrightness(), juce::Colour (0xfff2f2f2).getBrightness());
}

TEST_F (LyricViewsTest, DurationsOfAnHourOrMoreShowHours)
{
    // Fractions are cut off, not rounded, so 59.9 stays 0:59. 3907 is 3600 + 5 * 60 + 7 and gives
    // 1:05:07: minutes get a leading zero only behind hours. Negative lengths count as zero.
    const struct { double seconds; const char* text; } cases[] = {
        { 0.0, "0:00" }, { 59.9, "0:59" }, { 215.5, "3:35" }, { 3599.0, "59:59" }, { 3600.0, "1:00:00" },
        { 3907.0, "1:05:07" }, { 36000.0 + 61.0, "10:01:01" }, { -3.0, "0:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SongInfoComponent::formatDuration (c.seconds), c.text) << c.seconds;
}

TEST_F (LyricViewsTest, SongInfoPageWithoutASongShowsItsEmptyState)
{
    SongInfoComponent page (models.lyrics);
    // A width of 220 less a margin of 2 on both sides leaves the 216 pixel square expected for the
    // cover.
    page.setSize (220, 600);
    EXPECT_FALSE (page.hasSong());
    EXPECT_FALSE (page.titleLink.isVisible());
    EXPECT_FALSE (page.albumLink.isVisible());
    EXPECT_FALSE (page.artistLink.isVisible());
    EXPECT_FALSE (page.downloadLyricsButton.isVisible());
    EXPECT_TRUE (page.detailsShown());
    // A square placeholder.
    EXPECT_EQ (page.getCoverBounds(), juce::Rectangle<int> (2, 2, 216, 216));

    // The width is unchanged and only the height shrinks, so it is the lack of height that hides
    // the details.
    page.setSize (220, 190);
    EXPECT_FALSE (page.detailsShown());
}

TEST_F (LyricViewsTest, SearchLinkOpensOnlyWebPagesAndDisablesWhenNothingIsFound)
{
    HyperlinkSearchButton link;
    link.setLink (juce::Colours::red, "Title", "Title", "Band song", 24.0f, juce::Font::plain);
    EXPECT_TRUE (link.isVisible());
    EXPECT_TRUE (link.isEnabled());

    // An empty text hides the link even though the other strings are filled.
    link.setLink (juce::Colours::red, "", "x", "y", 24.0f, juce::Font::plain);
    EXPECT_FALSE (link.isVisible());

    const struct
    {
        const char* name;
        juce::String found;
        bool enabledAfter;
    } cases[] = {
        { "a page is found and opened", "https://e.invalid/wiki/Title", true },
        { "nothing found disables the link", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the button, so the server outlives it. When nothing is found the reply
        // is still well formed, with a Section that has no Item.
        testing_support::FakeHttpServer server ([&c] (const juce::String&)
        {
            const juce::String body = "<SearchSuggestion><Section>"
                                      + (c.found.isEmpty() ? juce::String() : "<Item><Url>" + c.found + "</Url></Item>")
                                      + "</Section></SearchSuggestion>";
            return testing_support::FakeHttpServer::Response { 200, body, {}, 700 };
        });
        HyperlinkSearchButton button;
        juce::StringArray opened;
        // Records the address instead of opening a browser; the endpoint set next sends the search
        // to the local server.
        button.openPage = [&opened] (const juce::String& address) { opened.add (address); return true; };
        button.endpoint = [&server] { return server.address ("/w/api.php"); };
        button.setLink (juce::Colours::red, "Title", "Title", "Band song", 24.0f, juce::Font::plain);

        const auto started = juce::Time::getMillisecondCounter();
        button.clicked();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 300u) << "the click must not wait for the reply";
        EXPECT_TRUE (button.isSearching());
        bool answered = false;
        // Runs only if the message thread is free. Its arrival while isSearching is still true
        // shows that the search waits somewhere else.
        juce::MessageManager::callAsync ([&answered] { answered = true; });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return answered; }, 300)) << "the message thread is busy";
        EXPECT_TRUE (button.isSearching());

        ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! button.isSearching(); }, 10000));
        EXPECT_EQ (button.isEnabled(), c.enabledAfter);
        // Joining the list also checks the count: no page opened gives an empty text, and a page
        // opened twice would give the address twice and fail.
        EXPECT_EQ (opened.joinIntoString (","), c.found);
    }
}
