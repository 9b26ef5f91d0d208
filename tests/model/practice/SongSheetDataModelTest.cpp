// The song sheet: bars, meters, chords and sections derived from a song's trees, the bar and
// section lookups, how rebuilds are scheduled, held back and deferred, and the options it keeps.

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/MusicTrackInfo.h"
#include "model/TrackInfoCache.h"
#include "model/practice/SongSheetDataModel.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TimelineSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using testing_support::marker;

// Turns the listener callbacks into short strings in call order, so a test can compare a whole
// sequence with joinIntoString or look for a single event with contains.
struct Recorder : SongSheetDataModel::Listener
{
    void songSheetReset (SongSheetDataModel*) override { events.add ("reset"); }
    void songSheetRebuilt (SongSheetDataModel*) override { events.add ("rebuilt"); }
    void songTreeChildrenChanged (SongSheetDataModel*, juce::ValueTree parent, bool added) override
    {
        // Names the parent that gained or lost a child, not the child itself: a new lyric line
        // reads "added to Lyric".
        events.add ((added ? "added to " : "removed from ") + parent.getType().toString());
    }
    void viewOptionsChanged (const SongSheetViewOptions&) override { events.add ("options"); }
    void sectionCollapseChanged (SongSheetDataModel*) override { events.add ("collapse"); }
    // Asks the model for the level, so the recorded number is right only if the model stores the
    // new level before it tells its listeners.
    void zoomLevelChanged (SongSheetDataModel* model) override { events.add ("zoom " + juce::String (model->getZoomLevel())); }

    juce::StringArray events;
};

/** A row's name as a test name: letters and digits, everything else an underscore. */
std::string rowName (const char* name)
{
    std::string out (name);
    // GoogleTest accepts only letters, digits and underscores in a parameter name and wants each
    // name once per suite, so two rows of a table must not differ in punctuation alone.
    for (auto& ch : out)
        if (! juce::CharacterFunctions::isLetterOrDigit (ch))
            ch = '_';
    return out;
}

// The end comes before the text here, while marker takes the text first and the end last. The
// colour is ARGB in hex: "ff112233" is read back as 0xff112233.
juce::ValueTree colouredMarker (double start, double end, const juce::String& text, const juce::String& colour)
{
    auto m = marker (IDs::Marker, start, text, end);
    m.setProperty (IDs::markerColor, colour, nullptr);
    return m;
}

/** The trees a song sheet binds. Bar lines every 2 s from 0 to 10 s: bars 0 to 4 and the closing
    bar at the song's end. */
struct SheetSong
{
    juce::ValueTree root { IDs::SongData }, sections { IDs::Sections }, beats { IDs::Beats }, tonal { IDs::Tonal },
        lyrics { IDs::Lyric }, timeSigs { IDs::TimeSigs }, notes { IDs::Markers };
    // Handles to the nodes the constructor hangs under sections and tonal. A ValueTree copy shares
    // its node, so a marker appended here also appears in the trees the sheet was bound to and
    // reaches its tree listener.
    juce::ValueTree sectionList { IDs::SectionTimings }, chords { IDs::Chords };
    // Independent of the bar lines in beats: the closing bar takes its time from this value, so a
    // test can move one without the other.
    double length = 10.0;

    SheetSong()
    {
        beats.appendChild (beats_test::makeBeatTimingsTree (beats_test::evenTimes (0.0, 2.0, 6)), nullptr);
        tonal.appendChild (chords, nullptr);
        sections.appendChild (sectionList, nullptr);
    }

    // Looked up afresh on each call because some tests assign another tree to beats; a stored
    // handle would still point into the old one.
    juce::ValueTree barList() const { return beats.getChildWithName (IDs::BeatTimings); }
    void addChord (double start, double end, const juce::String& text) { chords.appendChild (marker (IDs::Marker, start, text, end), nullptr); }
    void addSection (double start, double end, const juce::String& text, const juce::String& colour = "ff336699")
    {
        sectionList.appendChild (colouredMarker (start, end, text, colour), nullptr);
    }
    void addTimeSignature (double start, const juce::String& text) { timeSigs.appendChild (marker (IDs::Marker, start, text), nullptr); }
    // A lyric line has only a start; -1.0 stands for no end, as in the chord table.
    void addLyric (double start, const juce::String& text) { lyrics.appendChild (colouredMarker (start, -1.0, text, "ff00ff00"), nullptr); }
    void addNote (double start, const juce::String& text) { notes.appendChild (colouredMarker (start, -1.0, text, "ffff0000"), nullptr); }

    // setSongState rebuilds before it returns, so markers added before this call are already in
    // the bars, sections and lyric lines. Markers added afterwards only schedule a rebuild, and
    // the test must call rebuild() or pump the message loop to see them.
    void bindTo (SongSheetDataModel& sheet) const
    {
        sheet.setSongState (root, sections, beats, tonal, lyrics, timeSigs, notes, length);
    }
};

// Gives each test its own paths, settings, models and song. Nothing is bound at the start, so a
// test can first fill the trees and set options, then call bindTo and look at the result of a
// single build.
class SongSheetDataModelTest : public ::testing::Test
{
protected:
    SongSheetDataModelTest() { sheet.addListener (&recorder); }
    // The recorder is the last member and so the first to be destroyed, while the sheet still
    // lives in models; it has to leave the listener list before that.
    ~SongSheetDataModelTest() override { sheet.removeListener (&recorder); }

    juce::ValueTree settingsTree() const { return settings->getSongSheetTree(); }

    /** Per bar (the closing bar included) its chords as "text@time", space separated. */
    std::vector<std::string> chordsPerBar() const
    {
        std::vector<std::string> out;
        for (const auto& bar : sheet.getBars())
        {
            juce::StringArray texts;
            for (const auto& chord : bar.chords)
                texts.add (chord.text + "@" + juce::String (chord.time, 2));
            // A bar without chords still adds an empty string, which keeps the position in the
            // result equal to the bar index.
            out.push_back (texts.joinIntoString (" ").toStdString());
        }
        return out;
    }

    // Kinds seen in these tests: 0 for an ordinary bar, 2 for the last bar of a section that
    // another one follows, 3 for the last bar of the final section and for the closing bar.
    std::vector<int> barKinds() const
    {
        std::vector<int> out;
        for (const auto& bar : sheet.getBars())
            out.push_back (bar.barKind);
        return out;
    }

    // Changing this option only schedules a rebuild, so the chord tests call it before bindTo,
    // whose own build then uses the new value. Passing false keeps the option out of the settings.
    void withChordEveryBar (bool everyBar)
    {
        auto options = sheet.getViewOptions();
        options.chordEveryBar = everyBar;
        sheet.setViewOptions (options, false);
    }

    // The declaration order matters. Members are built from top to bottom and destroyed in
    // reverse, so the scoped paths are in place before makeFileOptions runs, and the settings
    // exist for as long as the models do.
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::RegisteredModels models;
    // Refers to the sheet inside models and is no sheet of its own, so a test can change
    // models.chords, models.audio or models.beats and watch the effect here.
    SongSheetDataModel& sheet = models.songSheet;
    SheetSong song;
    Recorder recorder;
};
} // namespace

//==============================================================================
// Bars

TEST_F (SongSheetDataModelTest, BarsComeFromTheBeatTimingsAndTheClosingBarSitsAtTheSongsLength)
{
    // The tree's last bar line stays at 10 s while the song ends at 9.5 s, so the last expected
    // time shows which of the two closes the sheet.
    song.length = 9.5;
    song.beats.setProperty (IDs::AvgBpm, 90.0f, nullptr);
    song.tonal.setProperty (IDs::Key, "Em", nullptr);
    song.bindTo (sheet);

    // Both events arrive during bindTo, with no message loop running: first the new song is
    // announced, then the finished build.
    EXPECT_EQ (recorder.events.joinIntoString ("; "), "reset; rebuilt");
    const auto& bars = sheet.getBars();
    // Has to be an ASSERT: the loop below runs over bars.size() and would read past the six
    // expected times if the list were longer.
    ASSERT_EQ (bars.size(), 6u);
    const double times[] = { 0.0, 2.0, 4.0, 6.0, 8.0, 9.5 };
    for (size_t i = 0; i < bars.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (bars[i].barNumber, (int) i);
        EXPECT_DOUBLE_EQ (bars[i].time, times[i]);
        EXPECT_EQ (bars[i].numerator, 4);
        EXPECT_EQ (bars[i].denominator, 4);
        EXPECT_EQ (bars[i].beatSlashes, 4);
        EXPECT_EQ (bars[i].beatTimings, nullptr) << "a plain bar list: the times are the tree's";
    }
    // Without sections no bar ends one, so only the closing bar stands out.
    EXPECT_EQ (barKinds(), (std::vector<int> { 0, 0, 0, 0, 0, 3 }));
    EXPECT_FLOAT_EQ (sheet.getAverageBpm(), 90.0f);
    EXPECT_EQ (sheet.getKey(), "Em");
    EXPECT_FALSE (sheet.songHasChords());
}

TEST_F (SongSheetDataModelTest, MissingTempoAndKeyReadAsTheirDefaults)
{
    // There are two defaults: an unbound sheet answers 120, and a build from a beats tree without
    // AvgBpm puts 100 in its place.
    EXPECT_FLOAT_EQ (sheet.getAverageBpm(), 120.0f) << "before any rebuild";
    song.bindTo (sheet);
    EXPECT_FLOAT_EQ (sheet.getAverageBpm(), 100.0f);
    EXPECT_EQ (sheet.getKey(), "C");
}

TEST_F (SongSheetDataModelTest, WithoutBarsTheSectionsLyricsAndNotesKeepTheirContents)
{
    song.addSection (0.0, 10.0, "Verse");
    song.addLyric (1.0, "la");
    song.addNote (2.0, "riff");
    song.addChord (0.0, 10.0, "C");
    song.bindTo (sheet);
    ASSERT_EQ (sheet.getSectionRows().size(), 1u);

    // Sections and lyrics are emptied together with the bar lines, so their counts of 1 below can
    // only be left from the first build. A rebuild that finds no bar lines clears the bars but
    // does not refill these lists.
    song.barList().removeAllChildren (nullptr);
    song.sectionList.removeAllChildren (nullptr);
    song.lyrics.removeAllChildren (nullptr);
    // The removals have already scheduled a rebuild; calling it directly gives the result now
    // instead of waiting for the timer.
    sheet.rebuild();

    EXPECT_TRUE (sheet.getBars().empty());
    EXPECT_EQ (sheet.getSectionRows().size(), 1u);
    EXPECT_EQ (sheet.getLyricLines().size(), 1u);
    EXPECT_EQ (sheet.getNoteMarkers().size(), 1u);
    // With no bars there is no index to give, and both lookups answer -1. Callers must check for
    // that before they index getBars().
    EXPECT_EQ (sheet.getBarIndexAtTime (1.0), -1);
    EXPECT_EQ (sheet.getNearestBarIndex (1.0), -1);
}

TEST_F (SongSheetDataModelTest, TheLiveSongsExactGridGivesTheBarTimes)
{
    beats_test::Song live { models.beats, models.timeSignatures };
    // Bars of four beats every 0.5 s from 0.1 s: the grid's times do not fit floats exactly.
    live.loadGrid (beats_test::makeGrid (17, 4, 4, 0, 0.1, 0.5), 8.1);
    const auto timings = models.beats.getBeatTimings();
    ASSERT_NE (timings->exactGrid, nullptr);

    // Assigns the handle, not a copy, so the sheet is bound to the very node that models.beats
    // holds. That identity is what lets the sheet use the exact grid.
    song.beats = live.beatsTree;
    song.length = 8.1;
    song.bindTo (sheet);
    const auto& bars = sheet.getBars();
    const auto barList = song.barList();
    ASSERT_GE (bars.size(), 3u);
    // Stops before the closing bar, whose time comes from the song's length and not from a grid
    // boundary.
    for (size_t j = 0; j + 1 < bars.size(); ++j)
    {
        SCOPED_TRACE (j);
        // Compares with EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ would accept a neighbouring value,
        // and the point is that the boundary time arrives unchanged.
        EXPECT_EQ (bars[j].time, timings->exactGrid->getBoundaryTime (j));
        EXPECT_EQ (bars[j].beatTimings, timings);
    }
    // Bar 1 starts at 0.1 + 4 * 0.5 = 2.1 s, which a float cannot hold exactly, so a time taken
    // from the tree would differ slightly from the grid's.
    EXPECT_NE (bars[1].time, (double) barList.getChild (1)[IDs::time]) << "not the tree's rounded time";

    // The same bars in a tree the beats model does not hold: the tree's own times.
    song.beats = live.beatsTree.createCopy();
    // createCopy makes a separate node with equal contents. Equal bars are not enough: the sheet
    // falls back to the tree's rounded times and leaves beatTimings null.
    song.bindTo (sheet);
    ASSERT_GE (sheet.getBars().size(), 3u);
    EXPECT_EQ (sheet.getBars()[1].time, (double) song.barList().getChild (1)[IDs::time]);
    EXPECT_EQ (sheet.getBars()[1].beatTimings, nullptr);
}

TEST_F (SongSheetDataModelTest, ABarDragOfTheBeatsModelDefersTheRebuildUntilItEnds)
{
    beats_test::Song live { models.beats, models.timeSignatures };
    live.loadGrid (beats_test::makeGrid (17, 4), 8.0);
    song.beats = live.beatsTree;
    song.bindTo (sheet);
    // bindTo has just recorded a "rebuilt" of its own, which would spoil the check during the
    // drag.
    recorder.events.clear();

    models.beats.beginBarDrag();
    ASSERT_TRUE (models.beats.isBarDragOpen());
    // While the drag is open this call returns without building and leaves a rebuild waiting, so a
    // request made during a drag is delayed and not lost.
    sheet.rebuild();
    EXPECT_FALSE (recorder.events.contains ("rebuilt"));
    EXPECT_TRUE (sheet.isRebuildScheduled()) << "it tries again until the drag ends";

    models.beats.cancelBarDrag();
    // With the drag closed the same call builds at once, and it also takes back the rebuild that
    // was still waiting.
    sheet.rebuild();
    EXPECT_TRUE (recorder.events.contains ("rebuilt"));
    EXPECT_FALSE (sheet.isRebuildScheduled());
}

//==============================================================================
// Time signatures and beat slashes

namespace
{
struct MeterCase
{
    const char* name;
    const char* text;
    // What the bars ruled by the marker must show. Parsing is all or nothing: "6/" does not keep
    // its 6 but gives 4/4 with four slashes, just like a text without numbers.
    int numerator, denominator, slashes;
};

const MeterCase kMeters[] = {
    { "six eight", "6/8", 6, 8, 2 },
    { "twelve eight", "12/8", 12, 8, 4 },
    { "three four", "3/4", 3, 4, 3 },
    { "five sixteen", "5/16", 5, 16, 1 },
    { "seven eight", "7/8", 7, 8, 2 },
    { "a number alone", "3", 4, 4, 4 },
    { "an empty denominator", "6/", 4, 4, 4 },
    // 8-bit fields would wrap these (300 to 44) and show a meter nobody wrote.
    { "a numerator past 255", "300/4", 4, 4, 4 },
    { "a denominator past 255", "3/260", 4, 4, 4 },
    { "a zero numerator", "0/4", 4, 4, 4 },
    { "no numbers", "x/y", 4, 4, 4 },
};

// Adds a table row to the common fixture. GoogleTest builds a new fixture for each row, so no
// marker or option carries over from one to the next.
class SongSheetMeterTable : public SongSheetDataModelTest, public ::testing::WithParamInterface<MeterCase>
{
};
} // namespace

TEST_P (SongSheetMeterTable, TheMarkerRulesFromItsBarToTheClosingBar)
{
    const auto& c = GetParam();
    // The first time signature counts from bar 0 whatever its time. Without this 4/4 marker the
    // one under test would be the first and would rule bars 0 and 1 as well.
    song.addTimeSignature (0.0, "4/4");
    song.addTimeSignature (4.02, c.text); // nearest bar: bar 2
    song.bindTo (sheet);

    const auto& bars = sheet.getBars();
    ASSERT_EQ (bars.size(), 6u);
    for (size_t i = 0; i < bars.size(); ++i)
    {
        SCOPED_TRACE (i);
        // In a 10 s song with bars of 2 s, the marker at 4.02 s rules bars 2, 3 and 4; bars 0 and
        // 1 stay with the marker before it.
        const bool ruled = i >= 2 && i < 5; // the closing bar always keeps 4/4
        EXPECT_EQ (bars[i].numerator, ruled ? c.numerator : 4);
        EXPECT_EQ (bars[i].denominator, ruled ? c.denominator : 4);
        EXPECT_EQ (bars[i].beatSlashes, ruled ? c.slashes : 4);
    }
}

// The suffix comes from the row's name, so "six eight" ends in six_eight and can be picked alone
// with a test filter.
INSTANTIATE_TEST_SUITE_P (Meters, SongSheetMeterTable, ::testing::ValuesIn (kMeters),
                          [] (const auto& row) { return rowName (row.param.name); });

TEST_F (SongSheetDataModelTest, TheFirstTimeSignatureStartsAtBarZeroWhateverItsTime)
{
    song.bindTo (sheet);
    // Packs the three values into one number to compare them together: 4 * 100 + 4 * 10 + 4 = 444.
    for (const auto& bar : sheet.getBars())
        EXPECT_EQ (bar.numerator * 100 + bar.denominator * 10 + bar.beatSlashes, 444) << "no markers: 4/4 everywhere";

    // 5.0 s lies inside bar 2, which runs from 4 to 6 s, yet bars 0 and 1 must turn to 3/4 as well
    // because no earlier marker exists.
    song.addTimeSignature (5.0, "3/4");
    sheet.rebuild();
    const auto& bars = sheet.getBars();
    for (size_t i = 0; i + 1 < bars.size(); ++i)
        EXPECT_EQ (bars[i].numerator, 3) << i;
    EXPECT_EQ (bars.back().numerator, 4);
}

TEST (SongSheetBeatSlashes, FollowTheNumeratorForHalvesAndQuartersAndTheTableOtherwise)
{
    struct Case { int numerator, denominator, slashes; };
    // With halves and quarters the count is the numerator, so 9/4 gives 9. With eighths and
    // sixteenths it is looked up: 6/8 and 7/8 give 2, 9/8 and 16/8 give 4. Numerators above 16
    // give 0 slashes, while a numerator of 0 gives 1.
    const Case cases[] = {
        { 2, 2, 2 }, { 9, 4, 9 }, { 6, 8, 2 }, { 12, 8, 4 }, { 7, 8, 2 }, { 9, 8, 4 },
        { 5, 16, 1 }, { 1, 16, 1 }, { 16, 8, 4 }, { 17, 8, 0 }, { 40, 8, 0 }, { 0, 8, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SongSheetDataModel::getBeatSlashCount (c.numerator, c.denominator), c.slashes)
            << c.numerator << "/" << c.denominator;
}

//==============================================================================
// Chords

namespace
{
struct ChordSpec
{
    // An end of -1.0 marks a chord without an end; the sheet leaves such a chord out of its bars.
    double start, end;
    const char* text; // null: a marker without text
};

struct ChordCase
{
    const char* name;
    std::vector<ChordSpec> chords;
    // When set, a chord that sounds across bar lines is listed again at the start of each further
    // bar it reaches; otherwise it is listed only where it begins.
    bool everyBar;
    int transpose;
    std::vector<std::string> perBar; // bars 0 to 4 and the closing bar
};

const ChordCase kChordCases[] = {
    { "a long chord is listed at each bar's start", { { 4.0, 10.0, "A" } }, true, 0,
      { "", "", "A@4.00", "A@6.00", "A@8.00", "" } },
    { "a long chord is listed once without every bar", { { 4.0, 10.0, "A" } }, false, 0,
      { "", "", "A@4.00", "", "", "" } },
    { "a chord ending 50 ms into a bar stays out of it", { { 0.0, 4.05, "C" }, { 4.05, 10.0, "G" } }, true, 0,
      { "C@0.00", "C@2.00", "G@4.05", "G@6.00", "G@8.00", "" } },
    { "a chord starting 40 ms before a bar belongs to that bar", { { 0.0, 3.96, "C" }, { 3.96, 10.0, "D" } }, true, 0,
      { "C@0.00", "C@2.00", "D@4.00", "D@6.00", "D@8.00", "" } },
    { "two chords in one bar", { { 0.0, 1.0, "C" }, { 1.0, 2.0, "F" }, { 2.0, 4.0, "G" } }, false, 0,
      { "C@0.00 F@1.00", "G@2.00", "", "", "", "" } },
    { "names are transposed, no-chord stays", { { 0.0, 2.0, "C#m7" }, { 2.0, 4.0, "N" }, { 4.0, 6.0, nullptr } }, false, 2,
      { "Ebm7@0.00", "N@2.00", "N@4.00", "", "", "" } },
    { "a chord without an end is never shown", { { 0.0, -1.0, "C" }, { 2.0, 4.0, "D" } }, true, 0,
      { "", "D@2.00", "", "", "", "" } },
};

class SongSheetChordTable : public SongSheetDataModelTest, public ::testing::WithParamInterface<ChordCase>
{
};
} // namespace

TEST_P (SongSheetChordTable, ChordsFallIntoTheirBars)
{
    const auto& c = GetParam();
    for (const auto& chord : c.chords)
    {
        // A null text leaves the text property out of the marker altogether. The sheet shows such
        // a marker as N, the same as a written no-chord.
        if (chord.text != nullptr)
            song.addChord (chord.start, chord.end, chord.text);
        else
            song.chords.appendChild (juce::ValueTree (IDs::Marker, { { IDs::startTime, chord.start }, { IDs::endTime, chord.end } }), nullptr);
    }
    // Set before binding so the first build already uses it. C#m7 raised by two semitones is
    // spelled Ebm7; N has no root to move and stays as it is.
    models.chords.setUserTranspose (c.transpose, nullptr);
    withChordEveryBar (c.everyBar);
    song.bindTo (sheet);

    EXPECT_EQ (chordsPerBar(), c.perBar);
    EXPECT_TRUE (sheet.songHasChords());
}

INSTANTIATE_TEST_SUITE_P (Chords, SongSheetChordTable, ::testing::ValuesIn (kChordCases),
                          [] (const auto& row) { return rowName (row.param.name); });

//==============================================================================
// Bar lookup

TEST_F (SongSheetDataModelTest, BarLookupFindsTheContainingAndTheNearestBar)
{
    song.bindTo (sheet);
    // atTime is the bar that contains the time, nearest the bar whose start the time belongs to.
    // The two part only shortly before a bar line.
    struct Case { const char* name; double time; int atTime, nearest; };
    // 3.97 s is still inside bar 1 (2 to 4 s), but its nearest bar is 2. At 1.9995 s even the
    // containing lookup answers bar 1, so a time half a millisecond early already counts as the
    // bar's start. 3.0 s is as far from 2.0 as from 4.0 and stays with bar 1. Times outside the
    // song are held to bar 0 and to the closing bar, 5.
    const Case cases[] = {
        { "the first bar's start", 0.0, 0, 0 },
        { "before the song", -1.0, 0, 0 },
        { "a bar's start", 2.0, 1, 1 },
        { "just after a bar's start", 2.01, 1, 1 },
        { "0.5 ms before a bar's start", 1.9995, 1, 1 },
        { "mid bar", 3.0, 1, 1 },
        { "30 ms before the next bar", 3.97, 1, 2 },
        { "40 ms after a bar's start", 2.04, 1, 1 },
        { "the song's length", 10.0, 5, 5 },
        { "after the song", 12.0, 5, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sheet.getBarIndexAtTime (c.time), c.atTime);
        EXPECT_EQ (sheet.getNearestBarIndex (c.time), c.nearest);
    }
}

TEST_F (SongSheetDataModelTest, WhileTheSongLengthIsZeroEveryTimeIsBarZero)
{
    // The closing bar now sits at 0 s behind bar 4 at 8 s, so the bar times no longer ascend and
    // cannot be searched in order. The lookup answers bar 0 for times before, inside and after the
    // bars.
    song.length = 0.0;
    song.bindTo (sheet);
    ASSERT_EQ (sheet.getBars().size(), 6u);
    for (const double t : { -1.0, 0.0, 3.0, 9.0, 50.0 })
        EXPECT_EQ (sheet.getBarIndexAtTime (t), 0) << t;
}

//==============================================================================
// Sections

TEST_F (SongSheetDataModelTest, SectionsMarkTheirLastBarsAndTheLastSectionEndsTheSong)
{
    song.addSection (0.0, 4.0, "Verse", "ff112233");
    song.addSection (4.0, 10.0, "Chorus");
    // Written to the marker before binding, so the row can get its collapsed state only by the
    // build reading the tree.
    song.sectionList.getChild (1).setProperty (IDs::collapsed, true, nullptr);
    song.addLyric (1.0, "first line");
    song.addLyric (5.0, "second line");
    song.addNote (2.0, "riff");
    song.bindTo (sheet);

    const auto& rows = sheet.getSectionRows();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].text, "Verse");
    EXPECT_EQ (rows[0].rowIndex, 0);
    EXPECT_EQ (rows[0].startBar, 0);
    // endBar is one past the section's last bar: Verse covers bars 0 and 1, and 2 is where Chorus
    // starts. For the last section it is the index of the closing bar, 5.
    EXPECT_EQ (rows[0].endBar, 2);
    EXPECT_EQ (rows[0].colour, juce::Colour (0xff112233));
    EXPECT_FALSE (rows[0].collapsed);
    EXPECT_EQ (rows[1].rowIndex, 1);
    EXPECT_EQ (rows[1].startBar, 2);
    EXPECT_EQ (rows[1].endBar, 5);
    EXPECT_DOUBLE_EQ (rows[1].startTime, 4.0);
    EXPECT_DOUBLE_EQ (rows[1].endTime, 10.0);
    EXPECT_TRUE (rows[1].collapsed);
    // Verse ends with bar 1, which gets kind 2 because a section follows. Chorus ends with bar 4,
    // which gets kind 3, the same as the closing bar behind it.
    EXPECT_EQ (barKinds(), (std::vector<int> { 0, 2, 0, 0, 3, 3 }));

    ASSERT_EQ (sheet.getLyricLines().size(), 2u);
    EXPECT_EQ (sheet.getLyricLines()[1].text, "second line");
    EXPECT_DOUBLE_EQ (sheet.getLyricLines()[1].time, 5.0);
    EXPECT_EQ (sheet.getLyricLines()[1].colour, juce::Colour (0xff00ff00));
    ASSERT_EQ (sheet.getNoteMarkers().size(), 1u);
    EXPECT_EQ (sheet.getNoteMarkers()[0].text, "riff");

    // Bars 2 to 4 belong to the collapsed Chorus. Indices outside the bars are held to the first
    // or last row, so they take over that row's collapsed state too.
    struct Case { int bar, row; bool expanded; };
    const Case cases[] = { { 0, 0, true }, { 1, 0, true }, { 2, 1, false }, { 4, 1, false },
                           { 5, 1, false },    // the closing bar: the last row
                           { 99, 1, false },   // past the bars: the last row
                           { -3, 0, true } };  // before them: row 0
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bar);
        EXPECT_EQ (sheet.getSectionRowForBar (c.bar), c.row);
        EXPECT_EQ (sheet.isBarInExpandedSection (c.bar), c.expanded);
    }
    // The lookup by time follows the same rule as the one by bar: a time before the song gives row
    // 0.
    EXPECT_EQ (sheet.getSectionRowAtTime (5.0), 1);
    EXPECT_EQ (sheet.getSectionRowAtTime (-2.0), 0);
}

TEST_F (SongSheetDataModelTest, SubSectionsServeWhenTheSongHasNoMainSections)
{
    // Takes out the SectionTimings node itself and not just its markers, so SubSectionTimings is
    // the only list left to read rows from.
    song.sections.removeAllChildren (nullptr);
    juce::ValueTree subSections (IDs::SubSectionTimings);
    subSections.appendChild (colouredMarker (0.0, 10.0, "Intro", "ff000000"), nullptr);
    song.sections.appendChild (subSections, nullptr);
    song.bindTo (sheet);

    ASSERT_EQ (sheet.getSectionRows().size(), 1u);
    EXPECT_EQ (sheet.getSectionRows()[0].text, "Intro");
    // The flag must be written to the list the rows were built from, here the sub-sections.
    sheet.setSectionCollapsed (0, true);
    EXPECT_TRUE ((bool) subSections.getChild (0)[IDs::collapsed]);
}

TEST_F (SongSheetDataModelTest, WithoutSectionRowsEveryBarIsExpandedAndNoRowIsTouched)
{
    // Without rows the lookup names row 0, which does not exist: it must not be read.
    for (const int bar : { 0, 3, -1, 100 })
        EXPECT_TRUE (sheet.isBarInExpandedSection (bar)) << "unbound, bar " << bar;

    song.addLyric (1.0, "la");
    song.addNote (1.0, "n");
    song.bindTo (sheet);
    EXPECT_TRUE (sheet.getSectionRows().empty());
    EXPECT_TRUE (sheet.getLyricLines().empty()) << "lyric lines and notes come with sections only";
    EXPECT_TRUE (sheet.getNoteMarkers().empty());
    for (const int bar : { 0, 3, 5, -1, 100 })
    {
        SCOPED_TRACE (bar);
        EXPECT_EQ (sheet.getSectionRowForBar (bar), 0);
        EXPECT_TRUE (sheet.isBarInExpandedSection (bar));
    }

    recorder.events.clear();
    // Collapsing one row and collapsing all must both find nothing to change here, and so must not
    // send a collapse event.
    sheet.setSectionCollapsed (0, true);
    sheet.collapseAllSections();
    EXPECT_FALSE (sheet.isSectionCollapsed (0));
    EXPECT_TRUE (recorder.events.isEmpty());
}

TEST_F (SongSheetDataModelTest, CollapsingARowWritesItsMarkerAndTheRebuildReadsItBack)
{
    song.addSection (0.0, 4.0, "Verse");
    song.addSection (4.0, 10.0, "Chorus");
    song.bindTo (sheet);
    recorder.events.clear();

    sheet.setSectionCollapsed (0, true);
    // The row's own flag changes at once, before any rebuild has run.
    EXPECT_TRUE (sheet.isSectionCollapsed (0));
    EXPECT_TRUE ((bool) song.sectionList.getChild (0)[IDs::collapsed]);
    // One call gives one event: the write to the marker schedules a rebuild but is not reported a
    // second time.
    EXPECT_EQ (recorder.events.joinIntoString ("; "), "collapse");
    EXPECT_TRUE (sheet.isRebuildScheduled()) << "the marker write reaches the tree listener";
    // Bar 1 is the last bar of Verse, so it is hidden with row 0.
    EXPECT_FALSE (sheet.isBarInExpandedSection (1));

    sheet.setSectionCollapsed (0, true);
    EXPECT_EQ (recorder.events.size(), 1) << "an unchanged flag says nothing";

    // Row 2 is the first index past the two rows. Calls with a row out of range are ignored and
    // send nothing.
    for (const int row : { -1, 2, 100 })
    {
        SCOPED_TRACE (row);
        sheet.setSectionCollapsed (row, true);
        EXPECT_FALSE (sheet.isSectionCollapsed (row));
    }
    EXPECT_EQ (recorder.events.size(), 1);

    // A rebuild creates the rows anew from their markers; the flag survives only because
    // setSectionCollapsed also wrote it to the tree.
    sheet.rebuild();
    EXPECT_TRUE (sheet.isSectionCollapsed (0));

    // A row whose marker went since the last rebuild keeps its flag; there is no marker to write.
    song.sectionList.removeChild (1, nullptr);
    // The removal has only scheduled a rebuild, so the sheet still has two rows while the list has
    // one marker. The row index is therefore no proof that a marker exists at that position.
    sheet.setSectionCollapsed (1, true);
    EXPECT_TRUE (sheet.isSectionCollapsed (1));
}

TEST_F (SongSheetDataModelTest, CollapseAllAndExpandAllSetEveryRowAndExpandingResetsTheRestoredRow)
{
    song.addSection (0.0, 4.0, "Verse");
    song.addSection (4.0, 10.0, "Chorus");
    song.bindTo (sheet);
    recorder.events.clear();

    sheet.collapseAllSections();
    EXPECT_TRUE (sheet.isSectionCollapsed (0));
    EXPECT_TRUE (sheet.isSectionCollapsed (1));
    // Each row that changes sends its own event, so listeners hear twice about a single
    // collapseAllSections call.
    EXPECT_EQ (recorder.events.joinIntoString ("; "), "collapse; collapse");

    sheet.setRestoreCollapsed (1);
    // The restored row is kept in models.sections and the sheet passes it on, so both sides must
    // show the same value.
    EXPECT_EQ (models.sections.getRestoreCollapsed(), 1);
    sheet.expandAllSections();
    EXPECT_FALSE (sheet.isSectionCollapsed (0));
    EXPECT_FALSE (sheet.isSectionCollapsed (1));
    // -1 means that no row is remembered; a row number kept past expandAllSections would no longer
    // describe the sheet.
    EXPECT_EQ (sheet.getRestoreCollapsed(), -1);

    // Remembers a row again, because the -1 left by expandAllSections would hide whether
    // setAutoExpand does the reset.
    sheet.setRestoreCollapsed (0);
    sheet.setAutoExpand (false);
    EXPECT_FALSE (models.sections.getAutoExpand());
    EXPECT_FALSE (sheet.getAutoExpand());
    EXPECT_EQ (sheet.getRestoreCollapsed(), -1) << "switching auto expand off forgets the row";
}

//==============================================================================
// Rebuild scheduling

TEST_F (SongSheetDataModelTest, UpdatesNestAndTheLastEndStartsThePendingRebuild)
{
    song.addLyric (1.0, "la");
    song.addSection (0.0, 10.0, "Verse");
    song.bindTo (sheet);
    ASSERT_FALSE (sheet.isRebuildScheduled());

    // The nesting depth must not fall below zero: the next beginUpdate would then only bring it
    // back to zero and suspend nothing.
    sheet.endUpdate();
    EXPECT_FALSE (sheet.isUpdateSuspended()) << "an unmatched end changes nothing";
    EXPECT_FALSE (sheet.isRebuildScheduled());

    // Outside an update a change goes straight to the timer: the rebuild is scheduled, not
    // pending.
    song.lyrics.getChild (0).setProperty (IDs::markerText, "lo", nullptr);
    ASSERT_TRUE (sheet.isRebuildScheduled());
    sheet.beginUpdate();
    // The second level shows that updates are counted, so it takes two ends to release what is
    // held back.
    sheet.beginUpdate();
    // Scheduled means that the timer is waiting, pending that a request is held until the last
    // endUpdate. This edit turns the first into the second, so no rebuild can fire in the middle
    // of an update.
    song.lyrics.getChild (0).setProperty (IDs::markerText, "li", nullptr);
    EXPECT_FALSE (sheet.isRebuildScheduled()) << "a change while suspended stops the waiting rebuild";
    EXPECT_TRUE (sheet.isRebuildPending());

    // Closes only the inner level; the request stays held.
    sheet.endUpdate();
    EXPECT_FALSE (sheet.isRebuildScheduled());
    EXPECT_TRUE (sheet.isRebuildPending());
    sheet.endUpdate();
    EXPECT_TRUE (sheet.isRebuildScheduled());
    EXPECT_FALSE (sheet.isRebuildPending());
    EXPECT_FALSE (sheet.isUpdateSuspended());

    // Clears the scheduled rebuild, so the empty begin and end pair below starts with nothing
    // asked for.
    sheet.rebuild();
    sheet.beginUpdate();
    sheet.endUpdate();
    EXPECT_FALSE (sheet.isRebuildScheduled()) << "nothing was asked for meanwhile";
}

TEST_F (SongSheetDataModelTest, EditBookkeepingPropertiesDoNotScheduleARebuild)
{
    song.addTimeSignature (0.0, "4/4");
    song.bindTo (sheet);
    struct Case { const char* name; juce::ValueTree tree; juce::Identifier property; juce::var value; bool schedules; };
    // Each value must differ from what the tree holds, since a ValueTree does not call its
    // listeners when a property is set to the value it already has.
    const Case cases[] = {
        { "added bar", song.timeSigs.getChild (0), IDs::addedBar, true, false },
        { "snapping", song.beats, IDs::Snapping, 3, false },
        { "marker text", song.timeSigs.getChild (0), IDs::markerText, "3/4", true },
        { "average tempo", song.beats, IDs::AvgBpm, 95.0f, true },
        { "key", song.tonal, IDs::Key, "G", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Takes back the rebuild scheduled by the row before, so each row is judged by its own
        // write.
        sheet.rebuild();
        ASSERT_FALSE (sheet.isRebuildScheduled());
        // The table is const and setProperty is not, so the write goes through a temporary handle
        // to the same node, which is the one the sheet listens to.
        juce::ValueTree (c.tree).setProperty (c.property, c.value, nullptr);
        EXPECT_EQ (sheet.isRebuildScheduled(), c.schedules);
    }
}

TEST_F (SongSheetDataModelTest, ChildChangesAreReportedAndSchedule)
{
    song.addLyric (1.0, "a");
    song.addLyric (2.0, "b");
    song.bindTo (sheet);
    recorder.events.clear();

    song.addLyric (3.0, "c");
    EXPECT_TRUE (sheet.isRebuildScheduled());
    // Rebuilding after each edit clears the schedule, so the next check can pass only through the
    // next edit.
    sheet.rebuild();
    song.lyrics.removeChild (0, nullptr);
    EXPECT_TRUE (sheet.isRebuildScheduled());
    sheet.rebuild();
    // A change of order schedules a rebuild but has no listener event of its own: the list below
    // ends with the rebuild before it.
    song.lyrics.moveChild (0, 1, nullptr);
    EXPECT_TRUE (sheet.isRebuildScheduled());
    EXPECT_EQ (recorder.events.joinIntoString ("; "), "added to Lyric; rebuilt; removed from Lyric; rebuilt");

    // The previous song's trees are no longer followed.
    SheetSong other;
    // Binding another song must detach the sheet from the first one's trees, or the edit to the
    // old lyrics below would schedule a rebuild for a song that is no longer shown.
    other.bindTo (sheet);
    sheet.rebuild();
    song.addLyric (4.0, "d");
    EXPECT_FALSE (sheet.isRebuildScheduled());
}

TEST_F (SongSheetDataModelTest, ABurstOfEditsIsRebuiltOnceByTheTimer)
{
    song.addSection (0.0, 10.0, "Verse");
    song.bindTo (sheet);
    recorder.events.clear();

    song.addLyric (1.0, "one");
    song.addLyric (2.0, "two");
    song.addChord (0.0, 10.0, "Am");

    // The timer needs a running message loop, so the test pumps until the rebuild is seen and
    // fails if none arrives. The event list was cleared after binding, so the one found here comes
    // from the timer.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return recorder.events.contains ("rebuilt"); }));
    // Each of the three edits is reported as it happens, but they share a single rebuild at the
    // end.
    EXPECT_EQ (recorder.events.joinIntoString ("; "), "added to Lyric; added to Lyric; added to Chords; rebuilt");
    EXPECT_FALSE (sheet.isRebuildScheduled());
    EXPECT_EQ (sheet.getLyricLines().size(), 2u);
    EXPECT_EQ (chordsPerBar()[0], "Am@0.00");
}

TEST_F (SongSheetDataModelTest, AudioLengthAndSongInformationChangesSchedule)
{
    models.audio.attachAudioThumbnailDataModel();
    {
        // Joins the models' listener lists and dies before any of them changes. If it stayed in a
        // list, unloadAudio or setTrackInfo below would call an object that no longer exists.
        SongSheetDataModel gone;
        gone.initialise();
    } // leaves the models' listener lists on destruction

    song.bindTo (sheet);
    // Follows bindTo here, and must not leave a rebuild scheduled, or the check after unloadAudio
    // would prove nothing.
    sheet.initialise();
    ASSERT_FALSE (sheet.isRebuildScheduled());

    // The sheet takes over the new length at once, but the closing bar moves to 0 s only with the
    // rebuild.
    models.audio.unloadAudio();
    EXPECT_DOUBLE_EQ (sheet.getSongLength(), 0.0);
    EXPECT_TRUE (sheet.isRebuildScheduled());
    sheet.rebuild();
    EXPECT_DOUBLE_EQ (sheet.getBars().back().time, 0.0);

    // The length is 0 already. Only a length that differs from the last one schedules a rebuild,
    // so repeated messages cost nothing.
    models.audio.unloadAudio();
    EXPECT_FALSE (sheet.isRebuildScheduled()) << "the same length again";

    models.songInfo.setTrackInfo ("Title", "Album", "Artist");
    EXPECT_TRUE (sheet.isRebuildScheduled());
}

//==============================================================================
// Song texts

TEST_F (SongSheetDataModelTest, TheSongsTextsComeFromItsTreeFirst)
{
    EXPECT_EQ (sheet.getSongName(), "") << "no name and no open song document";
    song.root.setProperty (IDs::songName, "Blue", nullptr);
    song.root.setProperty (IDs::artistNameMeta, "The Band", nullptr);
    song.root.setProperty (IDs::albumNameMeta, "First", nullptr);
    song.bindTo (sheet);
    EXPECT_EQ (sheet.getSongName(), "Blue");
    EXPECT_EQ (sheet.getArtistName(), "The Band");
    EXPECT_EQ (sheet.getAlbumName(), "First");

    // Without an artist of its own the song takes its audio file's tags (a cached record here).
    testing_support::TempFolder folder;
    const auto audio = folder / "song.wav";
    // The content is no audio at all; the artist can come only from the cached record below.
    audio.replaceWithText ("x");
    auto record = std::make_shared<MusicTrackInfo> (audio.getFullPathName());
    record->tags.artist = "Tagged Artist";
    record->thumbnailRead = true;
    // Answers any path with the same record, so the result does not hang on how the model spells
    // the file name.
    struct OneRecord : TrackInfoCache
    {
        std::shared_ptr<MusicTrackInfo> record;
        std::shared_ptr<MusicTrackInfo> findTrackInfo (const juce::String&) const override { return record; }
    } cache;
    cache.record = record;
    // The model is given the address of a local object, so the last line of the test sets it back
    // to null before cache goes away. The checks in between use EXPECT, which carries on after a
    // failure, so that line is still reached.
    models.songInfo.setTrackInfoCache (&cache);
    models.songInfo.audioFilenameChanged (audio.getFullPathName());
    song.root.setProperty (IDs::artistNameMeta, "", nullptr);
    EXPECT_EQ (sheet.getArtistName(), "Tagged Artist");
    models.songInfo.setTrackInfoCache (nullptr);
}

//==============================================================================
// Options

TEST_F (SongSheetDataModelTest, OnlyTheStructuralViewOptionsScheduleARebuild)
{
    struct Case
    {
        const char* name;
        std::function<void (SongSheetViewOptions&)> change;
        // store is the second argument of setViewOptions; notifies and schedules are the expected
        // effects. Options that only affect drawing notify without scheduling, while those that
        // change what the bars contain do both.
        bool store, notifies, schedules;
    };
    // All rows work on the same sheet and each starts from the options the one before left, so the
    // flags are inverted and not set to a fixed value that might already be there.
    const Case cases[] = {
        { "equal options", [] (auto&) {}, false, false, false },
        { "bar width", [] (auto& o) { o.barWidth = 80; }, false, true, false },
        { "lyric font size", [] (auto& o) { o.lyricFontSize = 20; }, false, true, false },
        { "show lyrics", [] (auto& o) { o.showLyrics = ! o.showLyrics; }, false, true, false },
        { "beat slashes", [] (auto& o) { o.showBeatSlashes = ! o.showBeatSlashes; }, false, true, true },
        { "chord every bar", [] (auto& o) { o.chordEveryBar = ! o.chordEveryBar; }, false, true, true },
        { "hide no-chord at start", [] (auto& o) { o.hideNcAtStart = ! o.hideNcAtStart; }, false, true, true },
        { "bar width, stored", [] (auto& o) { o.barWidth = 123; }, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sheet.rebuild();
        recorder.events.clear();
        auto options = sheet.getViewOptions();
        c.change (options);
        sheet.setViewOptions (options, c.store);
        EXPECT_EQ (recorder.events.contains ("options"), c.notifies);
        EXPECT_EQ (sheet.isRebuildScheduled(), c.schedules);
        EXPECT_TRUE (sheet.getViewOptions() == options);
        // The stored width may match the sheet's only when the row stores. The storing row
        // therefore comes last: after it both are 123, and a row that does not store and keeps
        // that width would fail here.
        EXPECT_EQ ((int) settingsTree()[IDs::BarWidth] == options.barWidth, c.store);
    }

    recorder.events.clear();
    // The options are equal to the current ones, which without storing would send no event, as the
    // first row shows.
    sheet.setViewOptions (sheet.getViewOptions(), true);
    EXPECT_TRUE (recorder.events.contains ("options")) << "storing always tells";
}

TEST_F (SongSheetDataModelTest, LoadingViewOptionsTakesTheSettingsDefaults)
{
    // With the properties gone, the values checked below can come only from the defaults used on
    // loading: lyrics shown and a bar width of 40.
    settingsTree().removeProperty (IDs::ShowLyrics, nullptr);
    settingsTree().removeProperty (IDs::BarWidth, nullptr);
    sheet.loadViewOptions();
    EXPECT_TRUE (sheet.getViewOptions().showLyrics);
    EXPECT_EQ (sheet.getViewOptions().barWidth, 40);
    EXPECT_TRUE (recorder.events.contains ("options"));
    EXPECT_FALSE (sheet.isRebuildScheduled()) << "drawing options only";

    recorder.events.clear();
    sheet.loadViewOptions();
    EXPECT_TRUE (recorder.events.isEmpty()) << "unchanged settings";

    // The sheet picks the setting up when loadViewOptions is called. Unlike the two options above
    // this one changes the bars' chords, so loading it also schedules a rebuild.
    settingsTree().setProperty (IDs::ChordEveryBar, false, nullptr);
    sheet.loadViewOptions();
    EXPECT_FALSE (sheet.getViewOptions().chordEveryBar);
    EXPECT_TRUE (sheet.isRebuildScheduled());
}

TEST_F (SongSheetDataModelTest, ZoomIsLimitedStoredAndToldOnlyWhenItChanges)
{
    struct Case { int asked, stored; };
    // The level is held between 10 and 200, so 5 becomes 10 and 250 becomes 200. Each row ends at
    // another level than the one before, since each is expected to send an event; two neighbours
    // with the same result would break that.
    for (const auto c : { Case { 5, 10 }, Case { 250, 200 }, Case { 120, 120 }, Case { 200, 200 } })
    {
        SCOPED_TRACE (c.asked);
        recorder.events.clear();
        sheet.setZoomLevel (c.asked);
        EXPECT_EQ (sheet.getZoomLevel(), c.stored);
        EXPECT_EQ ((int) settingsTree()[IDs::ZoomLevel], c.stored);
        EXPECT_EQ (recorder.events.joinIntoString ("; "), "zoom " + juce::String (c.stored));
    }
    recorder.events.clear();
    sheet.setZoomLevel (200);
    // 999 is first limited to 200 and then compared with the current level. Comparing the raw
    // number would report a change that is none.
    sheet.setZoomLevel (999);
    EXPECT_TRUE (recorder.events.isEmpty()) << "the level it already has";
}

TEST_F (SongSheetDataModelTest, InitialiseReadsTheZoomAndTheExportOptions)
{
    settingsTree().setProperty (IDs::ZoomLevel, 60, nullptr);
    // The tokens are the file and then flag1 to flag3. The text form below starts with the two
    // numbers, followed by flag1 and flag2.
    settings->setSongExportPdfOptions ("/tmp/sheet.pdf|1|0|1");
    settings->setSongExportTextOptions ("8|2|0|1");
    sheet.initialise();

    EXPECT_EQ (sheet.getZoomLevel(), 60);
    // The recorder joined in the fixture's constructor, so it hears the zoom that initialise reads
    // from the settings.
    EXPECT_TRUE (recorder.events.contains ("zoom 60"));
    EXPECT_EQ (sheet.getPdfExportOptions().file, juce::File ("/tmp/sheet.pdf"));
    EXPECT_TRUE (sheet.getPdfExportOptions().flag1);
    EXPECT_FALSE (sheet.getPdfExportOptions().flag2);
    EXPECT_TRUE (sheet.getPdfExportOptions().flag3);
    EXPECT_EQ (sheet.getTextExportOptions().number1, 8);
    EXPECT_EQ (sheet.getTextExportOptions().number2, 2);
    EXPECT_FALSE (sheet.getTextExportOptions().flag1);
    EXPECT_TRUE (sheet.getTextExportOptions().flag2);
}

TEST (SongSheetExportOptions, FourTokensOrTheDefaults)
{
    struct PdfCase { const char* text; const char* file; bool f1, f2, f3; };
    // The text needs exactly four tokens: with three or five even a good path is dropped and
    // everything is at its default. Bars and line breaks both separate, and a CR LF pair counts as
    // one break, so the second row splits into the path, 0, 1 and 1. An empty first token still
    // counts, and a flag such as x reads as false.
    const PdfCase pdfCases[] = {
        { "/tmp/a.pdf|1|1|0", "/tmp/a.pdf", true, true, false },
        { "/tmp/a.pdf\n0\r\n1|1", "/tmp/a.pdf", false, true, true },
        { "relative.pdf|1|1|1", "", true, true, true }, // not a full path: no file
        { "|1|x|1", "", true, false, true },
        { "/tmp/a.pdf|1|1", "", false, false, false },
        { "/tmp/a.pdf|1|1|1|1", "", false, false, false },
        { "", "", false, false, false },
    };
    for (const auto& c : pdfCases)
    {
        SCOPED_TRACE (c.text);
        const auto o = SongSheetPdfExportOptions::fromSettingsText (c.text);
        EXPECT_EQ (o.file, *c.file != 0 ? juce::File (c.file) : juce::File());
        EXPECT_EQ (o.flag1, c.f1);
        EXPECT_EQ (o.flag2, c.f2);
        EXPECT_EQ (o.flag3, c.f3);
    }

    struct TextCase { const char* text; int n1, n2; bool f1, f2; };
    // Two kinds of bad input differ. With four tokens, text that is not a number reads as 0, so
    // "x|y|1|1" gives 0 and 0 and keeps its flags. With any other count the defaults apply, 4 and
    // 0 with both flags off. Negative numbers are taken as they are.
    const TextCase textCases[] = {
        { "8|2|1|0", 8, 2, true, false },
        { "12\n-1\n0\n1", 12, -1, false, true },
        { "x|y|1|1", 0, 0, true, true },
        { "8|2|1", 4, 0, false, false },
        { "", 4, 0, false, false },
    };
    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.text);
        const auto o = SongSheetTextExportOptions::fromSettingsText (c.text);
        EXPECT_EQ (o.number1, c.n1);
        EXPECT_EQ (o.number2, c.n2);
        EXPECT_EQ (o.flag1, c.f1);
        EXPECT_EQ (o.flag2, c.f2);
    }
}
