/*
 * Checks the lyric model: which line is current as the playhead moves, import and export of
 * lyrics, undo, section headings, colours, and the online lookup. Lines are "Marker" children of a
 * "Lyric" tree, each with start, end and text, and the model reaches the rest of the program
 * through hooks, which the tests replace by lambdas over fixture members. A second fixture does
 * the same for the download, the dialogs and the questions, with the answers set beforehand. One
 * test joins the registered transport and audio models instead.
 */
#include "model/LyricDataModel.h"

#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/practice/TransportModel.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr float kTimeTolerance = 1e-3f;

// Counts the calls and keeps each reported current line, so a test can tell one notification from
// several and from none.
struct RecordingListener : LyricDataModel::Listener
{
    int lyricsChangedCount = 0;
    int lineChanges = 0;
    std::vector<int> currentLines;

    void lyricsChanged (LyricDataModel&, juce::ValueTree&, juce::UndoManager*) override { ++lyricsChangedCount; }
    void lyricLineChanged (LyricDataModel&, juce::ValueTree&) override { ++lineChanges; }
    void currentLineChanged (int line) override { currentLines.push_back (line); }
};

// Built without an undo manager, so setting up test data leaves no undo steps.
juce::ValueTree makeLine (double start, double end, const juce::String& text)
{
    juce::ValueTree line (IDs::Marker);
    line.setProperty (IDs::startTime, start, nullptr);
    line.setProperty (IDs::endTime, end, nullptr);
    line.setProperty (IDs::markerText, text, nullptr);
    return line;
}

// "..." over [0, 5), "first" over [5, 9), "second" over [9, 20).
juce::ValueTree threeLines()
{
    juce::ValueTree lyric (IDs::Lyric);
    lyric.appendChild (makeLine (0.0, 5.0, "..."), nullptr);
    lyric.appendChild (makeLine (5.0, 9.0, "first"), nullptr);
    lyric.appendChild (makeLine (9.0, 20.0, "second"), nullptr);
    return lyric;
}

// Sections carry the same properties as lyric lines, so makeLine serves for them too.
juce::ValueTree sectionsStartingAt (std::initializer_list<std::pair<double, const char*>> sections)
{
    juce::ValueTree list ("SectionTimings");
    for (const auto& [start, name] : sections)
        list.appendChild (makeLine (start, start + 1.0, name), nullptr);
    return list;
}

// A scheme with two labels: "..." has a colour of its own, and "<default>" covers texts without a
// label.
juce::ValueTree lyricLabelScheme()
{
    juce::ValueTree scheme (IDs::LyricLabelSet);
    const auto addLabel = [&scheme] (const char* name, const char* colour)
    {
        juce::ValueTree label (IDs::Label);
        label.setProperty (IDs::name, name, nullptr);
        label.setProperty (IDs::color, colour, nullptr);
        scheme.appendChild (label, nullptr);
    };
    addLabel ("<default>", "FF91DCFB");
    addLabel ("...", "FF82E5EC");
    return scheme;
}

// Returns copies of times and texts, so the result can still be compared after the model's tree
// has changed.
std::vector<std::pair<float, juce::String>> linesOf (const LyricDataModel& model)
{
    std::vector<std::pair<float, juce::String>> lines;
    for (const auto& line : model.getState())
        lines.emplace_back (static_cast<float> (line.getProperty (IDs::startTime)), line.getProperty (IDs::markerText).toString());
    return lines;
}

class LyricDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LyricDataModel::Hooks hooks;
        // The hooks read the fixture members on each call, so a test can change sections or
        // songLength after SetUp and the model will see it.
        hooks.mainSections = [this] { return sections; };
        hooks.songLength = [this] { return songLength; };
        model.setHooks (hooks);
        model.setLyricState (threeLines(), &undo);
        // Joined only after the first lines are set, so that loading them is not counted as a
        // change.
        model.addListener (&listener);
    }

    void TearDown() override { model.removeListener (&listener); }

    juce::ValueTree sections;
    float songLength = 20.0f;
    juce::UndoManager undo;
    LyricDataModel model;
    RecordingListener listener;
};
} // namespace

// Runs one playhead through a row of steps. Each step starts from the line the step before it
// left, so their order matters.
TEST_F (LyricDataModelTest, CurrentLineFollowsThePlayhead)
{
    struct Step
    {
        double time;
        bool jump;
        int expectedLine;
        bool notifies;
    };
    static const Step kSteps[] = {
        { 1.0, false, 0, false },  { 5.0, false, 1, true },  { 7.0, false, 1, false }, { 8.99, true, 1, false },
        { 9.0, false, 2, true },   { 19.5, false, 2, false }, { 25.0, false, 0, true }, { 12.0, true, 2, true },
        { 3.0, true, 0, true },
    };

    for (const auto& s : kSteps)
    {
        SCOPED_TRACE ("time " + std::to_string (s.time));
        listener.currentLines.clear();
        if (s.jump)
            model.playheadJumped (s.time, false);
        else
            model.playheadTimeChanged (s.time);

        EXPECT_EQ (model.getCurrentLine(), s.expectedLine);
        EXPECT_EQ (listener.currentLines.size(), s.notifies ? 1u : 0u);
    }
}

TEST_F (LyricDataModelTest, LineIndexLookup)
{
    // The second argument is the line where the search begins. It affects the order of the search,
    // not the answer.
    EXPECT_EQ (model.getLineIndexAt (7.0, 0), 1);
    EXPECT_EQ (model.getLineIndexAt (7.0, 2), 1); // wraps round to the lines before the start
    EXPECT_EQ (model.getLineIndexAt (25.0, 1), 0);
    EXPECT_EQ (model.getLineIndexAt (-1.0, 0), 0);

    EXPECT_EQ (model.getLineTimeRange (1), std::make_pair (5.0f, 9.0f));
    // Index 3 is one past the last line; indexes out of range give an empty range at 0.
    EXPECT_EQ (model.getLineTimeRange (3), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (model.getLineTimeRange (-1), std::make_pair (0.0f, 0.0f));
}

TEST_F (LyricDataModelTest, LineWithEndBeforeStartIsNeverSelected)
{
    model.getState().getChild (1).setProperty (IDs::endTime, 4.0, nullptr);
    EXPECT_EQ (model.getLineTimeRange (1), std::make_pair (5.0f, 5.0f));
    EXPECT_EQ (model.getLineIndexAt (5.0, 1), 0);
    EXPECT_EQ (model.getLineIndexAt (6.0, 0), 0);
}

TEST_F (LyricDataModelTest, MovingALineStartRecomputesTheCurrentLine)
{
    model.playheadTimeChanged (7.0);
    ASSERT_EQ (model.getCurrentLine(), 1);
    listener.currentLines.clear();

    model.getState().getChild (1).setProperty (IDs::endTime, 6.0, nullptr);
    model.getState().getChild (2).setProperty (IDs::startTime, 6.0, nullptr);
    EXPECT_EQ (model.getCurrentLine(), 2);
    // Only the fact of a report is checked, not the number, because the state between the two
    // edits may be reported as well.
    EXPECT_FALSE (listener.currentLines.empty());
    EXPECT_GE (listener.lineChanges, 2);
}

TEST_F (LyricDataModelTest, SectionHeadingsGoBeforeTheLineTheSectionOpens)
{
    struct Case
    {
        const char* name;
        juce::ValueTree sections;
        const char* expected;
    };
    const Case kCases[] = {
        { "start inside line 2", sectionsStartingAt ({ { 9.2, "Chorus" } }), "...\nfirst\n[Chorus]\nsecond" },
        { "past the middle of line 1", sectionsStartingAt ({ { 8.5, "Chorus" } }), "...\nfirst\n[Chorus]\nsecond" },
        { "before the middle of line 1", sectionsStartingAt ({ { 6.0, "Verse" } }), "...\n[Verse]\nfirst\nsecond" },
        { "two sections", sectionsStartingAt ({ { 0.0, "Intro" }, { 9.0, "Chorus" } }),
          "[Intro]\n...\nfirst\n\n[Chorus]\nsecond" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        sections = c.sections;
        EXPECT_EQ (model.getLyricsText (true), c.expected);
    }
}

TEST_F (LyricDataModelTest, TextWithoutSectionsEqualsPlainText)
{
    EXPECT_EQ (model.getLyricsText (false), "...\nfirst\nsecond");
    // The fixture's sections tree is still invalid here, so the hook hands back no sections and no
    // headings appear.
    EXPECT_EQ (model.getLyricsText (true), model.getLyricsText (false));
}

TEST_F (LyricDataModelTest, LrcImportIsOneUndoStep)
{
    // SetUp passed this undo manager to setLyricState, so the history is emptied first; otherwise
    // the check below that nothing is left to undo could fail.
    undo.clearUndoHistory();
    listener.lineChanges = 0;

    ASSERT_TRUE (model.importLrc ("[ti:Song]\n[00:01.00]one\n[00:02.50]two", 10.0f));
    EXPECT_EQ (listener.lyricsChangedCount, 1);
    EXPECT_EQ (listener.lineChanges, 1 + 3 + 3); // the title header, three lines removed, three added
    EXPECT_EQ (undo.getUndoDescription(), "Import Lyrics");
    EXPECT_EQ (model.Title.get(), "Song");

    const auto imported = linesOf (model);
    ASSERT_EQ (imported.size(), 3u);
    EXPECT_EQ (imported[1].second, "one");
    // Each line ends where the next begins, and the last one at the length passed to the import.
    EXPECT_FLOAT_EQ (static_cast<float> (model.getState().getChild (2).getProperty (IDs::endTime)), 10.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (model.getState().getChild (0).getProperty (IDs::endTime)), 1.0f);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model.getLyricsText (false), "...\nfirst\nsecond");
    // Nothing more to undo means the header and the line changes went into the same step.
    EXPECT_FALSE (undo.canUndo());

    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (linesOf (model), imported);
}

TEST_F (LyricDataModelTest, FailedImportsKeepTheLines)
{
    struct Case
    {
        const char* name;
        const char* text;
    };
    // The cases run on one model, one after the other, and each must leave the three lines of
    // SetUp in place.
    static const Case kCases[] = {
        { "four malformed lines", "[ar:Kept]\nw\nx\ny\nz\n[00:01.00]one" },
        { "no timed lines", "[ti:Only a title]" },
        { "empty text", "" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (model.importLrc (c.text, 10.0f));
        EXPECT_EQ (model.getLyricsText (false), "...\nfirst\nsecond");
    }
    // Headers read before the failure are taken over even though no line was imported.
    EXPECT_EQ (model.Artist.get(), "Kept");
    EXPECT_EQ (model.Title.get(), "Only a title");
    // Only blank lines, so there is nothing to spread over the song.
    EXPECT_FALSE (model.importPlainLyrics ("\n  \n", 10.0f));
    EXPECT_EQ (model.getNumLines(), 3);
}

TEST_F (LyricDataModelTest, LinesTimedPastTheSongsEndAreLeftOutWithTheirLineNumber)
{
    // Collects the log lines of one import.
    struct LogCapture : juce::Logger
    {
        // The logger is global and is not owned by JUCE, so the destructor must take this object
        // out again before it goes at the end of each round.
        LogCapture() { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };
    struct Case
    {
        const char* name;
        const char* text;
        bool imported;
        std::vector<juce::String> lines; // the model's lines afterwards
        const char* logged;              // a part of the log
    };
    // The logged number counts lines in the text, not lyrics: the far line is second in the text
    // but would be last in time order. A line at 10 s or at 9.999999 s is left out because it
    // would have no length before the end at 10. In the last case the offset pushes the only line
    // out, so the import fails and the old lines stay.
    const Case cases[] = {
        { "a line far past the end", "[00:01.00]one\n[99999999:99.99]far line\n[00:03.00]two", true,
          { "...", "one", "two" }, "line 2 starts at " },
        { "a line at the very end", "[00:01.00]one\n[00:10.00]at the end", true, { "...", "one" }, "line 2 starts at 10 s" },
        { "a line that the song holds as its end", "[00:01.00]one\n[00:09.999999]held as 10 s", true, { "...", "one" },
          "line 2 starts at 10 s" },
        { "an offset of many digits moves every line past the end", "[offset:-99999999999999]\n[00:01.00]one", false,
          { "...", "first", "second" }, "no timed lines within the song" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Brings back the three lines, since the cases before this one replaced them and the
        // failing case expects to find them.
        model.setLyricState (threeLines(), &undo);
        // Created after the reset, so it holds only what the import logs.
        LogCapture log;
        EXPECT_EQ (model.importLrc (c.text, 10.0f), c.imported);
        std::vector<juce::String> texts;
        for (const auto& line : linesOf (model))
            texts.push_back (line.second);
        EXPECT_EQ (texts, c.lines);
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.logged)) << log.lines.joinIntoString ("\n");
        if (c.imported) // the last line kept ends at the song's end, not at the far line
        {
            EXPECT_FLOAT_EQ ((float) model.getState().getChild (model.getNumLines() - 1)[IDs::endTime], 10.0f);
        }
    }
}

TEST_F (LyricDataModelTest, CurrentLineFollowsAnImport)
{
    model.playheadTimeChanged (15.0);
    ASSERT_EQ (model.getCurrentLine(), 2);

    // The import leaves a single line, so the old index 2 no longer exists and must be worked out
    // again, without any move of the playhead.
    ASSERT_TRUE (model.importLrc ("[00:00.00]only line", 20.0f));
    EXPECT_EQ (model.getCurrentLine(), 0);
}

TEST_F (LyricDataModelTest, ImportedLinesTakeTheLyricSchemeColours)
{
    auto scheme = std::make_shared<MarkerLabelSet> (lyricLabelScheme());
    model.setLyricLabelSet (scheme);

    ASSERT_TRUE (model.importLrc ("[00:02.00]hello\n[00:04.00]...", 10.0f));
    // The first colour belongs to the gap that the import puts before "hello" at 2 s, so "..."
    // appears twice with its own colour and "hello" takes the default.
    const std::vector<std::uint32_t> expected { 0xff82e5ec, 0xff91dcfb, 0xff82e5ec };
    EXPECT_EQ (model.getLineColours(), expected);
}

TEST_F (LyricDataModelTest, PlainTextImportSpreadsLinesOverTheSong)
{
    undo.clearUndoHistory();
    ASSERT_TRUE (model.importPlainLyrics ("one\ntwo\nthree", 100.0f));
    EXPECT_EQ (undo.getUndoDescription(), "Import Lyrics");

    // Gaps of 5 s stand at both ends, and the three texts share the rest: (100 - 5 - 5) / 3 = 30 s
    // each.
    const std::vector<std::pair<float, float>> expected { { 0.0f, 5.0f }, { 5.0f, 35.0f }, { 35.0f, 65.0f },
                                                          { 65.0f, 95.0f }, { 95.0f, 100.0f } };
    ASSERT_EQ (model.getNumLines(), 5);
    for (int i = 0; i < 5; ++i)
    {
        const auto [start, end] = model.getLineTimeRange (i);
        EXPECT_NEAR (start, expected[(size_t) i].first, kTimeTolerance) << i;
        EXPECT_NEAR (end, expected[(size_t) i].second, kTimeTolerance) << i;
    }
}

TEST_F (LyricDataModelTest, PlainTextImportOfAVeryShortSongHasPositiveLineLengths)
{
    // Two gaps of 5 s would use up a song of 10 s and more than a shorter one, leaving the texts
    // zero or negative length, so the gaps have to give way here.
    for (const float length : { 2.0f, 6.0f, 10.0f })
    {
        SCOPED_TRACE (length);
        ASSERT_TRUE (model.importPlainLyrics ("a\nb\nc\nd", length));
        for (int i = 0; i < model.getNumLines(); ++i)
        {
            const auto [start, end] = model.getLineTimeRange (i);
            EXPECT_GT (end, start) << "line " << i;
        }
        EXPECT_NEAR (model.getLineTimeRange (model.getNumLines() - 1).second, length, kTimeTolerance);
    }
}

TEST_F (LyricDataModelTest, LrcRoundTripKeepsLinesAndHeaders)
{
    const juce::String source = "[ti:Song]\n[ar:Band]\n[al:Record]\n[au:Writer]\n[offset:+250]\n"
                                "[00:05.25]first line\n"
                                "[00:09.125][00:40.500]chorus\n"
                                "[01:02.03]\n"
                                "[00:59.999]almost a minute\n";
    ASSERT_TRUE (model.importLrc (source, 90.0f));
    const auto firstLines = linesOf (model);

    // The offset of +250 ms is taken off each time: 5.25 becomes 5.0 and 9.125 becomes 8.875. The
    // empty line at 62.03 becomes a "..." at 61.78 and sorts behind the line at 59.749, although
    // it came first in the text.
    const std::vector<std::pair<float, juce::String>> expected {
        { 0.0f, "..." },   { 5.0f, "first line" },       { 8.875f, "chorus" },
        { 40.25f, "chorus" }, { 59.749f, "almost a minute" }, { 61.78f, "..." },
    };
    ASSERT_EQ (firstLines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (firstLines[i].first, expected[i].first, kTimeTolerance) << i;
        EXPECT_EQ (firstLines[i].second, expected[i].second) << i;
    }

    const auto exported = model.exportLrc();
    EXPECT_TRUE (exported.startsWith ("[ti:Song]\n[ar:Band]\n[al:Record]\n[au:Writer]\n[re:Lyrovant]\n"));
    // The offset is already worked into the times; writing it out as well would shift the lines a
    // second time on the next import.
    EXPECT_FALSE (exported.contains ("offset"));

    LyricDataModel copy;
    ASSERT_TRUE (copy.importLrc (exported, 90.0f));
    const auto secondLines = linesOf (copy);
    ASSERT_EQ (secondLines.size(), firstLines.size());
    for (size_t i = 0; i < firstLines.size(); ++i)
    {
        // Tags hold hundredths, so a time such as 8.875 may move by up to half a hundredth.
        EXPECT_NEAR (secondLines[i].first, firstLines[i].first, 0.005f + kTimeTolerance) << i;
        EXPECT_EQ (secondLines[i].second, firstLines[i].second) << i;
    }
    // The times are now whole hundredths, so a second export changes nothing more.
    EXPECT_EQ (copy.exportLrc(), exported);
    EXPECT_EQ (copy.Title.get(), "Song");
}

TEST_F (LyricDataModelTest, ExportWithoutHeadersWritesOnlyTheToolAndLines)
{
    EXPECT_EQ (model.exportLrc(), "[re:Lyrovant]\n[00:00.00] ...\n[00:05.00] first\n[00:09.00] second\n");
}

TEST_F (LyricDataModelTest, ImportsLrcFiles)
{
    testing_support::TempFolder temp;
    const auto file = temp / "song.lrc";
    ASSERT_TRUE (file.replaceWithText ("[00:01.00]from a file\r\n"));

    EXPECT_TRUE (model.importLrcFile (file, 10.0f));
    EXPECT_EQ (model.getLyricsText (false), "...\nfrom a file");

    // A missing file fails and leaves the lines of the earlier import.
    EXPECT_FALSE (model.importLrcFile (temp / "missing.lrc", 10.0f));
    EXPECT_EQ (model.getLyricsText (false), "...\nfrom a file");
}

// Files in other encodings than UTF-8: the framework's string code walks off the end of
// malformed UTF-8, so these crashed the import (the fuzzer's finding is the first row).
TEST_F (LyricDataModelTest, LrcFilesInAnyEncodingImportWithoutHarm)
{
    // After the two good headers, the two stray bytes, the "=" and the "et:+250]" each stand on a
    // line that does not open with "[". That makes four malformed lines, one more than the parser
    // puts up with, so the import is refused although good lines follow.
    std::string finding = "[ti:Song]\n[ar:Artist]\n" + std::string (351, '\n') + "\x8a" + std::string (830, '\n') + "\x83"
                          + std::string (630, '\n') + "=" + std::string (11, '\n')
                          + "et:+250]\n[00:01.00]First line\n[00:05.50][01:10.00]Chorus\n[00:09.99]\n";
    // UTF-16 (little-endian, with its byte-order mark): an e acute, a surrogate pair, an unpaired one.
    std::string utf16 = "\xff\xfe";
    // Each unit is written low byte first. The loop also meets the terminating zero of the
    // literal, which must not go into the file.
    for (const char16_t unit : u"[00:01.00]\u00e9\U0001F3B8\xd800!\n")
        if (unit != 0)
            utf16 += std::string { (char) (unit & 0xff), (char) (unit >> 8) };
    struct Case
    {
        const char* name;
        std::string bytes;
        bool imported;                  // false: refused for its malformed lines, the old lines stay
        std::vector<const char*> shown; // texts the lyrics hold afterwards (UTF-8)
    };
    // Bytes that are not valid UTF-8 are read as Latin-1, so 0xe9 becomes an e acute and a lone
    // 0xf0 at the end becomes U+00F0. In UTF-16 the surrogate pair gives one character and the
    // unpaired half becomes U+FFFD. The refused case has to come first: it expects the lines of
    // SetUp, which a successful import would have replaced.
    const Case kCases[] = {
        { "stray UTF-8 continuation bytes (fuzzer finding)", finding, false, { "first", "second" } },
        { "Latin-1", "[00:01.00]caf\xe9 cr\xe8me\n", true, { "caf\xc3\xa9 cr\xc3\xa8me" } },
        { "a lead byte at the end", "[00:01.00]line\n[00:02.00]\xf0", true, { "line", "\xc3\xb0" } },
        { "UTF-8 with its byte-order mark", "\xef\xbb\xbf[00:01.00]\xc3\xa9t\xc3\xa9", true, { "\xc3\xa9t\xc3\xa9" } },
        { "UTF-16", utf16, true, { "\xc3\xa9\xf0\x9f\x8e\xb8\xef\xbf\xbd!" } },
    };
    testing_support::TempFolder temp;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "song.lrc";
        // Written as raw bytes, because writing it as text would encode the string anew and lose
        // the malformed input.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (model.importLrcFile (file, 120.0f), c.imported);
        const auto text = model.getLyricsText (false);
        for (const auto* shown : c.shown)
            EXPECT_TRUE (text.contains (juce::String::fromUTF8 (shown))) << text;
    }
}

TEST (LyricDataModelTransportTest, InitJoinsTheRegisteredTransportAndAudio)
{
    testing_support::RegisteredModels models;
    TransportModel& transport = models.transport;
    AudioDataModel& audio = models.audio;
    audio.getState().setProperty (IDs::audioLength, 60.0, nullptr);

    // No hooks are set here, so the playhead and the song length have to come from the registered
    // models.
    LyricDataModel model;
    model.setLyricState (threeLines(), nullptr);
    model.init();

    // Both ways of moving the playhead, during playback and by setting it, must reach the lyric
    // model.
    transport.updatePlayheadFromPlayback (7.0, nullptr);
    EXPECT_EQ (model.getCurrentLine(), 1);
    transport.setPlayheadTime (12.0, nullptr, false);
    EXPECT_EQ (model.getCurrentLine(), 2);

    // A download result is imported over the audio model's length.
    model.handleDownloadedLyrics (LyricDataModel::synchronised, "[00:01.00]one", {});
    EXPECT_FLOAT_EQ (model.getLineTimeRange (1).second, 60.0f);
}

//==============================================================================
namespace
{
// Answers each hook at once, inside the call, so a whole lookup with its dialogs, download and
// import has finished when the fetch returns. Tests set the answers beforehand and look at the
// recorded requests, prompts, questions and warnings afterwards.
class LyricLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LyricDataModel::Hooks hooks;
        hooks.songLength = [] { return 120.0f; };
        hooks.currentTrackTexts = [this] { return current; };
        hooks.setSongInfoTexts = [this] (const LyricDataModel::TrackTexts& t) { songInfoSet.add (t.title); };
        hooks.showLyricLane = [this] { ++laneShown; };
        hooks.launchDownload = [this] (const LyricDataModel::TrackTexts& t, float length, LyricDataModel::DownloadCallback cb)
        {
            // The request is kept as one string, "title|album|artist|length", so a test can
            // compare all four parts at once.
            requests.add (t.title + "|" + t.album + "|" + t.artist + "|" + juce::String (juce::roundToInt (length)));
            cb (reply.type, reply.lyrics, reply.message, 0);
        };
        hooks.showTrackInfoDialog = [this] (const juce::String& prompt, const LyricDataModel::TrackTexts& shown,
                                            std::function<void (int, const LyricDataModel::TrackTexts&, bool)> done)
        {
            prompts.add (prompt + ": " + shown.title + "/" + shown.album + "/" + shown.artist);
            done (dialogResult, dialogTexts, useDuration);
        };
        hooks.askYesNo = [this] (const juce::String& title, const juce::String&, std::function<void (bool)> done)
        {
            questions.add (title);
            // Notes the play state at the moment of the question, as by the time a test can look
            // it may have changed again.
            stateWhileAsking.push_back (transport.getPlayState());
            done (answerYes);
        };
        hooks.showWarning = [this] (const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); };
        model.setHooks (hooks);

        model.init();
    }

    struct Reply
    {
        int type = LyricDataModel::synchronised;
        juce::String lyrics = "[00:01.00]downloaded";
        juce::String message;
    };

    testing_support::RegisteredModels models;
    // Must stay below models, since members are initialised in the order of their declaration.
    TransportModel& transport = models.transport;
    LyricDataModel model;
    LyricDataModel::TrackTexts current { "Title", "Album", "Artist" };
    Reply reply;
    int laneShown = 0;
    int dialogResult = 1;
    LyricDataModel::TrackTexts dialogTexts { "Typed", "", "Someone" };
    // When the dialog returns false here, the request goes out with length 0 instead of the song's
    // length.
    bool useDuration = false;
    bool answerYes = true;
    juce::StringArray requests, prompts, questions, warnings, songInfoSet;
    std::vector<TransportModel::PlayState> stateWhileAsking;
};
} // namespace

TEST_F (LyricLookupTest, CompleteTrackDataDownloadsWithoutDialogAndLeavesSongInfo)
{
    model.fetchLyricsForCurrentSong (false, true);

    // The length comes from the songLength hook.
    EXPECT_EQ (requests, juce::StringArray ("Title|Album|Artist|120"));
    EXPECT_TRUE (prompts.isEmpty());
    // The song's own texts were complete, so there is nothing to write back.
    EXPECT_TRUE (songInfoSet.isEmpty());
    EXPECT_EQ (model.getLyricsText (false), "...\ndownloaded");
    EXPECT_EQ (laneShown, 1);
}

TEST_F (LyricLookupTest, DialogEntriesAreUsedAndFillTheSongInfo)
{
    // One empty field, here the album, is enough to bring up the dialog.
    current = { "Title", "", "Artist" };
    model.fetchLyricsForCurrentSong (false, true);

    ASSERT_EQ (prompts.size(), 1);
    EXPECT_TRUE (prompts[0].startsWith ("Enter track info for lyrics"));
    // An album left empty in the dialog is accepted and sent as it is, and the dialog does not ask
    // for the duration to be used, hence 0.
    EXPECT_EQ (requests, juce::StringArray ("Typed||Someone|0"));
    EXPECT_EQ (songInfoSet, juce::StringArray ("Typed"));

    // Empty fields are filled with what was typed last time.
    model.FetchAndImportLyrics ("", "", "", 10.0f, true, true);
    EXPECT_EQ (prompts[1], "Enter track info for lyrics: Typed//Someone");
}

TEST_F (LyricLookupTest, NonInteractiveLookupNeverAsks)
{
    current = { "", "", "" };
    reply.type = LyricDataModel::notFound;
    model.fetchLyricsForCurrentSong (true, false);

    EXPECT_TRUE (prompts.isEmpty());
    // The request still goes out with all texts empty, and its failure stays silent.
    EXPECT_EQ (requests.size(), 1);
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (LyricLookupTest, PlainOnlyLyricsAreImportedOnYesWhilePlaybackPauses)
{
    transport.getState().setProperty (IDs::playState, (int) TransportModel::Playing, nullptr);
    reply = { LyricDataModel::plainOnly, "one\ntwo", {} };
    model.fetchLyricsForCurrentSong (false, true);

    EXPECT_EQ (questions, juce::StringArray ("Lyric Download"));
    // Checked with ASSERT because the next line reads the first element.
    ASSERT_EQ (stateWhileAsking.size(), 1u);
    EXPECT_NE (stateWhileAsking[0], TransportModel::Playing);
    // Plain lyrics have no times, so they are spread over the song with a gap at each end.
    EXPECT_EQ (model.getLyricsText (false), "...\none\ntwo\n...");

    // After a "no" the lines of the first import must stay as they are.
    answerYes = false;
    reply.lyrics = "other";
    model.fetchLyricsForCurrentSong (false, true);
    EXPECT_EQ (model.getLyricsText (false), "...\none\ntwo\n...");
}

TEST_F (LyricLookupTest, FailuresAreReportedOnlyWhenInteractive)
{
    reply = { LyricDataModel::notFound, {}, {} };
    model.fetchLyricsForCurrentSong (false, true);
    EXPECT_EQ (warnings, juce::StringArray ("Lyric Download: Unable to find lyrics for this song."));

    // For notFound the model words the warning itself; for this type it passes on the message of
    // the reply.
    reply = { 7, {}, "A download is already running." };
    model.fetchLyricsForCurrentSong (false, true);
    EXPECT_EQ (warnings[1], "Lyric Download: A download is already running.");
    // This fixture starts without lines, so zero shows that neither failure imported anything.
    EXPECT_EQ (model.getNumLines(), 0);
}
