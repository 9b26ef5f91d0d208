/*
 * Checks the position, tempo and key readout against the song, transport, chord and dsp models
 * behind it. Tests build a readout over the fixture's models, change something either in a model
 * or through the readout's own fields, and read back the other side. A typed tempo or a chosen key
 * goes through a scripted dialog, whose answer must be queued before the gesture, and ends up in
 * the fixture's undo manager, where a single undo has to take all of it back. Formatting and
 * parsing of positions are static functions, tested without the fixture.
 */
#include "TransportTestSupport.h"
#include "music/KeyNames.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/TimeAndOverviewItem.h"

#include <gtest/gtest.h>

using transport_test::pump;

namespace
{
class TimeAndOverviewItemTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    // GoogleTest calls this once, before the first test of this suite; the
    // TimeAndOverviewItemFormat tests belong to another suite and run without it.
    static void SetUpTestSuite() { initKeySpellingMap(); }

    void loadKey (const juce::String& key)
    {
        juce::ValueTree tonal (IDs::Tonal);
        tonal.setProperty (IDs::Key, key, nullptr);
        chords.setChordsState (tonal, &undo);
        // Drops whatever step loading the key recorded, so that a later canUndo() speaks only of
        // what the test itself did.
        undo.clearUndoHistory();
    }

    std::unique_ptr<TimeAndOverviewItem> makeReadout()
    {
        auto r = std::make_unique<TimeAndOverviewItem> (beats, transport, chords, dsp);
        // Must be the fixture's own manager, because the tests look there for the steps the
        // readout records.
        r->setUndoManager (&undo);
        r->setSize (280, 66);
        r->setEnabled (true); // as the control bar does once a song is loaded
        return r;
    }

    /** Types text into the tempo field and presses Return, as the editor does. */
    static void typeTempo (TimeAndOverviewItem& readout, const juce::String& text)
    {
        auto& field = readout.getTempoField();
        // The label has no text editor until it is shown, so this comes before
        // getCurrentTextEditor().
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        // A failure here leaves this helper only; the calling test goes on to its own checks.
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        // Handling Return commits the text and closes the editor, so the pointer must not be used
        // afterwards.
        field.textEditorReturnKeyPressed (*editor);
    }
};
} // namespace

TEST (TimeAndOverviewItemFormat, PositionTextShowsTotalMinutes)
{
    struct Case
    {
        const char* name;
        double seconds;
        const char* text;
    };
    // The time is rounded to milliseconds before it is split: 59.9996 s becomes 60000 ms and
    // carries into the minute, instead of showing 60 seconds. 3725.5 s is 62 minutes and 5.5 s.
    static const Case kCases[] = {
        { "over an hour keeps its hours as minutes", 3725.5, "062:05.500" },
        { "rounds up into the next minute", 59.9996, "001:00.000" },
        { "zero", 0.0, "000:00.000" },
        { "negative shows its absolute value", -1.25, "000:01.250" },
        { "ninety seconds", 90.0, "001:30.000" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (TimeAndOverviewItem::formatPosition (c.seconds), juce::String (c.text));
    }
}

TEST (TimeAndOverviewItemFormat, TypedPositionsReadAsMinutesSecondsAndMilliseconds)
{
    struct Case
    {
        const char* text;
        double seconds;
    };
    // Digits after the dot count as whole milliseconds, not as a decimal fraction: "1:30.5" is 90
    // s plus 5 ms. Without a colon the number is seconds, and missing or unreadable parts count as
    // 0.
    static const Case kCases[] = { { "90", 90.0 }, { "1:30.5", 90.005 }, { "", 0.0 }, { "abc", 0.0 }, { "2:", 120.0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_NEAR (TimeAndOverviewItem::parsePosition (c.text), c.seconds, 1e-9);
    }
}

TEST_F (TimeAndOverviewItemTest, PlayheadTimeFillsPositionBarBeatAndMeter)
{
    auto readout = makeReadout();
    // Bars are numbered from 0 and beats from 1. With 2 s bars of four beats, 5.0 s is 1.0 s into
    // bar 2, two beats past its first. Moving the playhead fills the fields without a refresh()
    // call.
    transport.setPlayheadTime (5.0, nullptr, false); // bar 2 (4..6 s), beat 3
    EXPECT_EQ (readout->getPositionField().getText(), "000:05.000");
    EXPECT_EQ (readout->getBarField().getText(), "2");
    EXPECT_EQ (readout->getBeatField().getText(), "3");
    EXPECT_EQ (readout->getNumeratorLabel().getText(), "4");
    EXPECT_EQ (readout->getDenominatorLabel().getText(), "4");
}

// The analysis extends the grid before the song with a lead-in bar. A beat that began before 0 s
// is none of the song's: its first moments read as bar 1 beat 1 (they read bar 0 beat 4). A pickup
// whose beats begin in the song keeps its own bar and beats.
TEST_F (TimeAndOverviewItemTest, ASongsStartReadsAsItsFirstBeatNotTheLeadInBeforeIt)
{
    struct Case
    {
        const char* name;
        std::vector<double> bars; // empty: the exact grid below
        double t;
        const char* bar;
        const char* beat;
    };
    // Bar 0 lasts 2.322 s, so its fourth beat begins near -0.39 s, before the song; 0.0 and 0.18
    // therefore read as bar 1 beat 1.
    const std::vector<double> leadIn { -2.136, 0.186, 2.519, 4.83, 7.15, 9.47 };
    // Beats fall every 0.5 s from -1.0, so the third begins exactly at 0 s. That counts as inside
    // the song, and bar 0 is kept.
    const std::vector<double> pickup { -1.0, 1.0, 3.0, 5.0, 7.0 };
    const std::vector<double> onTheBarLine { 0.0, 2.0, 4.0, 6.0 };
    // In the exact grid 1.4 s lies 1.1 s after bar 1's start at 0.3 s, which is two whole beats
    // and a bit, hence beat 3.
    const Case cases[] = {
        { "the song's start, 0.19 s before bar 1", leadIn, 0.0, "1", "1" },
        { "just before bar 1", leadIn, 0.18, "1", "1" },
        { "bar 1's second beat", leadIn, 0.9, "1", "2" },
        { "a pickup beat beginning at 0 s", pickup, 0.0, "0", "3" },
        { "the pickup's last beat", pickup, 0.7, "0", "4" },
        { "a song starting on its bar line", onTheBarLine, 0.0, "0", "1" },
        { "exact grid: a lead-in beat from -0.2 s", {}, 0.0, "1", "1" },
        { "exact grid: bar 1's third beat", {}, 1.4, "1", "3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.bars.empty())
        {
            // Beats every 0.5 s from -1.7 s: bar 0 ends with a beat at -0.2 s, bar 1 starts at 0.3 s.
            song.loadGrid (beats_test::makeGrid (24, 5, 4, 0, -1.7), 12.0);
        }
        else
        {
            song.load (c.bars, 10.0);
        }
        // Built anew for each case, after its grid is loaded; refresh() is then given the time
        // directly and the transport stays where it is.
        auto readout = makeReadout();
        readout->refresh (c.t);
        EXPECT_EQ (readout->getBarField().getText(), c.bar);
        EXPECT_EQ (readout->getBeatField().getText(), c.beat);
    }
}

TEST_F (TimeAndOverviewItemTest, TypingNinetyIntoThePositionMovesThePlayheadThere)
{
    auto readout = makeReadout();
    readout->setShowTime (true);
    // With no colon "9" means seconds. The synchronous notification commits the text before
    // setText returns, so no pump is needed.
    readout->getPositionField().setText ("9", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 9.0);
}

TEST_F (TimeAndOverviewItemTest, TypedTempoAtHalfSpeedRetimesTheSongAsOneUndoStep)
{
    dsp.setSpeed (0.5f);
    auto readout = makeReadout();
    readout->setShowBpm (true);
    const auto barsBefore = song.bars();
    dialogs.choiceAnswers = { 0 }; // "Yes" to the re-grid question

    typeTempo (*readout, "120");
    // The typed tempo is the one heard at the current speed: 120 at half speed needs a song of 120
    // / 0.5 = 240, which the field shows as 120 again.
    EXPECT_NEAR (beats.getAverageBpm(), 240.0f, 0.5f);
    EXPECT_EQ (readout->getTempoField().getText(), "120");
    EXPECT_TRUE (undo.canUndo());

    undo.undo();
    EXPECT_EQ (song.bars(), barsBefore);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (TimeAndOverviewItemTest, TypedTextThatIsNoPositiveTempoRestoresTheFieldAndChangesNothing)
{
    auto readout = makeReadout();
    readout->setShowBpm (true);
    const auto barsBefore = song.bars();
    for (const char* text : { "", "-", "0", "-5", "." })
    {
        SCOPED_TRACE (text);
        // "Yes" stands ready, so if the question were asked after all, the song would change and
        // the checks below would fail.
        dialogs.choiceAnswers = { 0 };
        typeTempo (*readout, text);
        EXPECT_EQ (readout->getTempoField().getText(), "120");
        EXPECT_EQ (song.bars(), barsBefore);
        EXPECT_FALSE (undo.canUndo());
        EXPECT_TRUE (dialogs.asked.isEmpty()); // not even asked
    }
}

TEST_F (TimeAndOverviewItemTest, ChosenKeyChangesTheSongAsOneUndoStepAndCancelChangesNothing)
{
    loadKey ("C");
    auto readout = makeReadout();
    auto& box = readout->getKeyBox();

    dialogs.choiceAnswers = { 2 }; // "Cancel"
    // Cancelling must also put the box back to "C". JUCE sends no change when the selected id
    // stays the same, so a box left on "D" would make the second choice below do nothing.
    box.setSelectedId (3, juce::sendNotificationSync); // "D"
    EXPECT_EQ (chords.getKey(), "C");
    EXPECT_EQ (box.getText(), "C");
    EXPECT_FALSE (undo.canUndo());

    dialogs.choiceAnswers = { 0 }; // "Yes": by pitch shifting
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (chords.getKey(), "D");
    EXPECT_EQ (box.getText(), "D");
    // A shifted key takes the playhead colour, as the tempo does at a speed other than 1.
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), AppLookAndFeel::getThemeColour (ThemeColours::playhead));

    undo.undo();
    EXPECT_EQ (chords.getKey(), "C");
    EXPECT_EQ (box.getText(), "C");
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (TimeAndOverviewItemTest, DisplayModesComeFromTheSettingsAndTheKeyBoxFollowsTheKeyTrainer)
{
    // Stored before the readout is built, which has to come up in these modes without being told.
    settings->setSetting (IDs::UiState, "CB.ShowTime", true);
    settings->setSetting (IDs::UiState, "CB.ShowBpm", true);
    auto readout = makeReadout();
    EXPECT_TRUE (readout->isShowingTime());
    EXPECT_TRUE (readout->getPositionField().isVisible());
    EXPECT_FALSE (readout->getBarField().isVisible());
    EXPECT_TRUE (readout->isShowingGlobalBpm());

    // The button switches from time back to bars and must store that choice too; the click is
    // posted, hence the pump.
    readout->getBarButton().triggerClick();
    pump (50);
    EXPECT_FALSE ((bool) settings->getSetting (IDs::UiState, "CB.ShowTime"));

    EXPECT_TRUE (readout->getKeyBox().isEnabled());
    keyTrainer.setEnabled (true);
    EXPECT_FALSE (readout->getKeyBox().isEnabled());
    keyTrainer.setEnabled (false);
    EXPECT_TRUE (readout->getKeyBox().isEnabled());
}

TEST_F (TimeAndOverviewItemTest, SpeedOtherThanOneScalesAndColoursTheTempo)
{
    auto readout = makeReadout();
    readout->setShowBpm (true);
    dsp.setSpeed (1.5f);
    // The song's 120 times 1.5.
    EXPECT_EQ (readout->getTempoField().getText(), "180");
    EXPECT_EQ (readout->getTempoField().findColour (juce::Label::textColourId),
               AppLookAndFeel::getThemeColour (ThemeColours::playhead));
    dsp.setSpeed (1.0f);
    EXPECT_EQ (readout->getTempoField().findColour (juce::Label::textColourId),
               AppLookAndFeel::getThemeColour (ThemeColours::onDisplayScreen));
}


// A song without beats keeps a stand-in tempo (40) in its model: the readout shows no tempo.
TEST_F (TimeAndOverviewItemTest, ASongWithoutBeatsShowsNoTempo)
{
    song.load ({}, 20.0, {});
    auto readout = makeReadout();
    readout->setShowBpm (true);
    // The same "-" typed into the field is refused as a tempo.
    EXPECT_EQ (readout->getTempoField().getText(), "-");
    transport_test::saveSnapshot (*readout, "readout_song_without_beats.png");
}
