/*
 * Exercises the section, sub-section and chord lanes of the marker view through their public
 * calls, and checks the value trees, undo history, menus and rendered pixels that result. A
 * fixture test describes its markers to makeLanes, which fills the trees, builds and joins the
 * three lanes and then empties the undo history. The lanes share one view range, one beat grid and
 * one undo manager, so a change to the models reaches them without a direct call. Layout is
 * deferred: after a change of size or zoom, tests flush it before they read or draw. Two plain
 * tests need no lanes and check the static layout functions with tables of pixel widths.
 */
#include "MarkerTrackFixture.h"

#include <map>

#include "app/AppSettings.h"
#include "model/ChordsDataModel.h"
#include "music/ChordSymbolFormat.h"
#include "music/KeyNames.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/CommandIDs.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"

namespace
{
using namespace marker_track_test;

// Builds a string one character at a time from numeric codes, so that an expected symbol can mix
// letters with font codes that have no readable literal: codes ({ 'D', '7' }) gives "D7", and
// codes ({ 181 }) a single character.
juce::String codes (std::initializer_list<int> points)
{
    juce::String s;
    for (int p : points)
        s += juce::String::charToString ((juce::juce_wchar) p);
    return s;
}

juce::ValueTree section (float start, float end, const juce::String& name, int numBars = 0)
{
    auto m = makeMarker (start, end, name);
    if (numBars > 0)
        m.setProperty (IDs::numBars, numBars, nullptr);
    return m;
}

// Takes a frozen snapshot. A ValueTree copy refers to the same shared data and would change along
// with the lane, whereas the text keeps the old properties and child order for a later comparison.
juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.toXmlString();
}

/** A song of 200 s with a bar every 2 s (4/4, so a beat every 0.5 s), the chords model and a
    section lane, a chord lane and a sub-section lane joined as the work area joins them. */
class MarkerLanesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initKeySpellingMap(); }

    void SetUp() override
    {
        std::vector<double> bars;
        // The end is included, so a bar line also closes the song: 0, 2, ... 200 gives 101
        // entries. Steps of 2.0 are exact in a double, so the last one is not lost to rounding.
        for (double t = 0.0; t <= kSongSeconds; t += 2.0)
            bars.push_back (t);
        song.load (bars, kSongSeconds);
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        // 100 s across the lane's 1000 px makes 10 px per second. The drag test turns its mouse
        // positions into times with this scale.
        viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        // Has to come before makeLanes, which asks the model for its chords tree and fills it.
        chordsModel.setChordsState (tonal, nullptr);
    }

    // The lanes hold plain pointers to each other, the view, the beats, the chords model and the
    // undo manager, so they go while all of those models still exist.
    void TearDown() override
    {
        chordLane.reset();
        subLane.reset();
        sectionLane.reset();
    }

    // Takes the markers as trees and adds those very trees, not copies, so a test that keeps a
    // handle to one still sees what the lane does to it. Chords are replaced on each call but
    // sections are only appended: a test that calls this twice must empty the sections tree
    // itself.
    void makeLanes (std::initializer_list<juce::ValueTree> sectionMarkers, std::initializer_list<juce::ValueTree> chordMarkers)
    {
        for (auto& m : sectionMarkers)
            sections.appendChild (m, nullptr);
        // A handle onto the model's own data, so clearing and filling it changes the model
        // although the variable is local.
        auto chords = chordsModel.getChords();
        chords.removeAllChildren (nullptr);
        for (auto& m : chordMarkers)
            chords.appendChild (m, nullptr);

        sectionLane = std::make_unique<SectionMarkerTrack> (sections, "Structure", &viewArea, &song.beats,
                                                            AppLookAndFeel::sectionLaneGroup, "Section", true);
        subLane = std::make_unique<SectionMarkerTrack> (subSections, "Sub-structure", &viewArea, &song.beats,
                                                        AppLookAndFeel::sectionLaneGroup, "Sub-section", true);
        // Marks this lane as secondary, which keeps the chord-section items out of its menu.
        subLane->setMainSectionLane (false);
        chordLane = std::make_unique<ChordMarkerTrack> (chordsModel.getChords(), "Chords", &viewArea, &song.beats, &chordsModel,
                                                        AppLookAndFeel::chordLaneGroup, "Chord", true);
        // These links let one lane act on another: the section lane disables the sub-section lane
        // during an analysis and copies chords in the chord lane. They are made before finishSetup
        // runs on any of the three.
        sectionLane->setSubSectionTrack (subLane.get());
        sectionLane->setChordTrack (chordLane.get());
        chordLane->setSectionTrack (sectionLane.get());
        // The casts give the list one element type, as the three pointers differ in type.
        for (MarkerTrack* lane : { (MarkerTrack*) sectionLane.get(), (MarkerTrack*) subLane.get(), (MarkerTrack*) chordLane.get() })
        {
            lane->finishSetup();
            lane->setBounds (0, 0, kWidth, 40);
            // The lane gets its own tree back; the point of the call is the undo manager, which
            // the constructors were not given.
            lane->setState (lane->getState(), &undo);
            lane->flushPendingLayout();
        }
        // Start with an empty history. Tests that expect one step undo once and then require
        // canUndo() to be false, which would fail if building the lanes had left anything behind.
        undo.clearUndoHistory();
    }

    // The cast is to a reference, so a marker of another type throws std::bad_cast and fails the
    // test at once. The index must be that of an existing chord.
    ChordMarker& chord (int index) { return dynamic_cast<ChordMarker&> (*chordLane->getMarker (index)); }

    // Reads start times and stored labels from the model in child order. These are labels such as
    // "A:min", not the symbols the lane shows, so notation and transposition have no effect here.
    std::vector<std::pair<float, juce::String>> chordList() const
    {
        std::vector<std::pair<float, juce::String>> out;
        for (auto child : chordsModel.getChords())
            out.emplace_back ((float) child[IDs::startTime], child[IDs::markerText].toString());
        return out;
    }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    // Members are initialised in declaration order and this one uses two parts of models, so it
    // must stay below it.
    beats_test::Song song { models.beats, models.timeSignatures };
    ViewAreaDataModel& viewArea = models.viewArea;
    // Declared before the lanes that keep a pointer to it, and so destroyed after them.
    juce::UndoManager undo;
    juce::ValueTree tonal { IDs::Tonal };
    ChordsDataModel& chordsModel = models.chords;
    juce::ValueTree sections { IDs::SectionTimings }, subSections { IDs::SubSectionTimings };
    std::unique_ptr<SectionMarkerTrack> sectionLane, subLane;
    std::unique_ptr<ChordMarkerTrack> chordLane;
};
} // namespace

//==============================================================================
// Section lane

TEST (SectionMarkerTest, BarCountAndLabelPlaces)
{
    // The first five values after the name go in, the rest are expected. In the second row the
    // marker spans 100 to 400 px and the view starts at 250, so the count sits at 251 and the
    // label at 251 + 14 = 265. In the third row only 400 - 395 = 5 px remain visible. In the
    // fourth the label would run from 119 to 179, past the edge at 150, so the count moves from
    // 105 to 104 and the label to 118.
    struct Case
    {
        const char* name;
        float mx, mw, visibleLeft;
        int visibleWidth, labelWidth;
        // Two separate outcomes: with a long label in a narrow marker the count is left out
        // although the marker still draws something, so both flags are false.
        bool drawsNothing, drawsCount;
        float countX, labelStart;
    };
    // A marker at 100 px, 300 px wide, in a 1000-px view from 0 unless said.
    const Case cases[] = {
        { "wide marker: count 5 px in, label 14 px after it", 100, 300, 0, 1000, 60, false, true, 105, 119 },
        { "left edge scrolled out: count 1 px right of the visible left", 100, 300, 250, 1000, 60, false, true, 251, 265 },
        { "visible part narrower than about 7 px: nothing", 100, 300, 395, 1000, 60, true, false, 0, 0 },
        { "label would pass the visible right edge: pulled back to 4 px in", 100, 300, 0, 150, 60, false, true, 104, 118 },
        { "too little room for the count beside a long label", 100, 60, 0, 1000, 120, false, false, 0, 0 },
        { "marker too narrow for its own inset", 100, 5, 0, 1000, 10, true, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = SectionMarker::layoutCount (c.mx, c.mw, c.visibleLeft, c.visibleWidth, c.labelWidth);
        EXPECT_EQ (out.drawsNothing, c.drawsNothing);
        EXPECT_EQ (out.drawsCount, c.drawsCount);
        // The positions have a meaning only when a count is drawn; the zeros in the other rows are
        // fillers and are not compared.
        if (c.drawsCount)
        {
            EXPECT_FLOAT_EQ (out.countX, c.countX);
            EXPECT_FLOAT_EQ (out.labelStart, c.labelStart);
        }
    }
}

TEST_F (MarkerLanesTest, BarCountShowsOnlyForTallSectionsWithBarsAndTheSettingOn)
{
    makeLanes ({ section (0, 40, "Verse", 8), section (40, 80, "Chorus"), section (80, 200, "Bridge", 0) }, {});
    // This pointer is used again after two new layouts, so the test also relies on the lane
    // keeping the same marker object while its size changes.
    auto* verse = dynamic_cast<SectionMarker*> (sectionLane->getMarker (0));
    ASSERT_NE (verse, nullptr);
    EXPECT_TRUE (verse->wantsCount());
    EXPECT_FALSE (dynamic_cast<SectionMarker*> (sectionLane->getMarker (1))->wantsCount()) << "no numBars";
    EXPECT_FALSE (dynamic_cast<SectionMarker*> (sectionLane->getMarker (2))->wantsCount()) << "numBars 0";

    sectionLane->setSize (kWidth, 25);
    // A new size alone does not settle the markers for the test: the layout is requested and then
    // carried out at once, so that the next check sees the height of 25 px.
    sectionLane->requestMarkerLayout (true, true);
    sectionLane->flushPendingLayout();
    EXPECT_FALSE (verse->wantsCount()) << "lower than 30 px";
    sectionLane->setSize (kWidth, 40);
    sectionLane->requestMarkerLayout (true, true);
    sectionLane->flushPendingLayout();
    EXPECT_TRUE (verse->wantsCount());

    // Without a settings object this part is skipped and the rest of the test still counts.
    if (auto* settings = AppSettings::getInstance())
    {
        settings->setShowNumBarsInSection (false);
        EXPECT_FALSE (verse->wantsCount());
        // Switched back on because the first checks of this test need it on, and the settings
        // object may outlive the test. A failed EXPECT does not return, so this line is reached
        // either way.
        settings->setShowNumBarsInSection (true);
    }
}

TEST_F (MarkerLanesTest, TidyingSectionsSnapsToBarLinesWhateverTheSongSnapsTo)
{
    makeLanes ({ section (0, 4.4f, "A"), section (4.4f, 9.3f, "B"), section (9.3f, 200, "C") }, {});
    // Both the song's snapping and the argument of the tidy call ask for beats, so a result on bar
    // lines can come only from the section lane's own choice.
    song.beats.setSnapping (SnappingValue::beat, nullptr);
    sectionLane->setAllMarkersSelected (true);
    sectionLane->tidyMarkerTimings ((int) SnappingValue::beat, true);
    // A beat snap would give 4.5 and 9.5.
    EXPECT_FLOAT_EQ (sectionLane->getMarker (1)->getStartTime(), 4.0f);
    // Bars lie 2 s apart, so 9.3 s is between 8 and 10 and goes to the nearer one, 0.7 s away. In
    // the same way 4.4 s goes back to 4.
    EXPECT_FLOAT_EQ (sectionLane->getMarker (2)->getStartTime(), 10.0f);
    EXPECT_FLOAT_EQ (sectionLane->getMarker (0)->getEndTime(), 4.0f) << "the contiguous lane stays closed";
    EXPECT_EQ (undo.getUndoDescription(), "Tidy up timings");
}

TEST_F (MarkerLanesTest, CopyingChordsToAllNamedSectionsIsOneUndoStep)
{
    // The source section, 0 to 8 s, holds A:min at 0 and F:maj at 4. The targets start at 16 and
    // 32 s; the last one is far longer than the source. The lower-case "chorus" at 24 s shows that
    // names are compared with case.
    makeLanes ({ section (0, 8, "Chorus"), section (8, 16, "Verse"), section (16, 24, "Chorus"), section (24, 32, "chorus"),
                 section (32, 200, "Chorus") },
               { makeMarker (0, 4, "A:min"), makeMarker (4, 8, "F:maj"), makeMarker (8, 16, "C:maj"), makeMarker (16, 24, "G:maj"),
                 makeMarker (24, 32, "E:min"), makeMarker (32, 200, "D:maj") });
    const auto before = xmlOf (chordsModel.getChords());

    sectionLane->copyChordsToAllNamedSections (sectionLane->getMarker (0));
    EXPECT_EQ (undo.getUndoDescription(), "Copy chords to all named sections");

    // Every other "Chorus" now starts with the first chorus's chords; "chorus" is another name.
    const auto after = chordList();
    // Gives the chord sounding at time t: the list is in time order, so the last one that starts
    // at or before t wins. The small tolerance allows for rounding in starts that were moved from
    // one section to another.
    auto labelAt = [&] (float t)
    {
        juce::String label;
        for (auto& [start, text] : after)
            if (start <= t + 1.0e-4f)
                label = text;
        return label;
    };
    EXPECT_EQ (labelAt (16.0f), "A:min");
    // F:maj begins 4 s into the source, so it is expected at 16 + 4 = 20 s. The copy must then
    // stop at the section's end, which leaves E:min at 24 s.
    EXPECT_EQ (labelAt (20.0f), "F:maj");
    EXPECT_EQ (labelAt (24.0f), "E:min");
    EXPECT_EQ (labelAt (32.0f), "A:min");
    EXPECT_EQ (labelAt (8.0f), "C:maj");

    // A failed undo ends the test here, since the comparison that follows would say nothing.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (chordsModel.getChords()), before) << "one step restores every section";
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MarkerLanesTest, PasteChordsToSectionWaitsForCopiedChords)
{
    makeLanes ({ section (0, 8, "A"), section (8, 200, "B") }, { makeMarker (0, 8, "C:maj"), makeMarker (8, 200, "G:maj") });
    // Builds a new menu on each call, because an item's enabled state is fixed when it is added.
    // The iterator also goes through submenus. A missing item is reported as a failure, so it
    // cannot pass for a disabled one.
    auto pasteEnabled = [&]
    {
        juce::PopupMenu menu;
        sectionLane->addChordSectionItems (menu);
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == SectionMarkerTrack::pasteChordsToSectionItem)
                return it.getItem().isEnabled;
        ADD_FAILURE() << "no paste item";
        return false;
    };
    EXPECT_FALSE (pasteEnabled());
    // The return value says that the id belongs to this lane, not that something was pasted: it is
    // true here even with nothing copied yet. The time of 1 s selects section A.
    EXPECT_TRUE (sectionLane->performChordSectionItem (SectionMarkerTrack::pasteChordsToSectionItem, 1.0));
    EXPECT_FALSE (undo.canUndo()) << "nothing to paste: no step";

    EXPECT_TRUE (sectionLane->performChordSectionItem (SectionMarkerTrack::copyChordsInSectionItem, 1.0));
    EXPECT_TRUE (pasteEnabled());
    // 9 s lies in section B, which starts at 8, so B's G:maj gives way to the C:maj copied from A.
    // A keeps its single chord, hence B's is still at index 1.
    EXPECT_TRUE (sectionLane->performChordSectionItem (SectionMarkerTrack::pasteChordsToSectionItem, 9.0));
    EXPECT_EQ (undo.getUndoDescription(), "Paste Chords to Section");
    EXPECT_EQ (chordList().at (1).second, "C:maj");
    EXPECT_FALSE (sectionLane->performChordSectionItem (3, 1.0)) << "other ids go to the framework";
}

TEST_F (MarkerLanesTest, TheSubSectionLaneRestsWhileTheMainLaneShowsItsAnalysis)
{
    makeLanes ({ section (0, 200, "A") }, {});
    auto task = std::make_shared<ProgressMonitorTask> ("Section 1 analysis");
    // The gauge is shown on the main lane alone; the sub-section lane follows through the link
    // made in makeLanes. The same task object has to be given when the gauge is hidden.
    sectionLane->showProgressGauge (task);
    EXPECT_FALSE (sectionLane->isEnabled());
    EXPECT_FALSE (subLane->isEnabled());
    // However the job ends (done, failed, cancelled), both lanes work again.
    sectionLane->hideProgressGauge (task);
    EXPECT_TRUE (sectionLane->isEnabled());
    EXPECT_TRUE (subLane->isEnabled());
}

//==============================================================================
// Chord lane

TEST (ChordMarkerTest, LabelFormByWidth)
{
    using Form = ChordMarker::LabelForm;
    // All but one row has a label 50 px wide or the same, so the limit is 25 px. An area of 30 is
    // above it and shows the symbol, 25 is not above it and falls to the stacked form, and at 20
    // the letters or the stack are chosen by whether the label is "N". In these rows the box is
    // the area as a whole number.
    struct Case
    {
        const char* name;
        float area;
        int labelWidth, box;
        const char* label;
        Form form;
    };
    const Case cases[] = {
        { "wider than half the label: the symbol (N.C. for N)", 30, 50, 30, "N", Form::symbol },
        { "N narrower: the letters NC", 20, 50, 20, "N", Form::noChordText },
        { "6 px or less: a dash", 6, 50, 6, "N", Form::dash },
        { "other chords narrower: stacked", 20, 50, 20, "A:maj7", Form::stacked },
        { "exactly half the label is too narrow", 25, 50, 25, "A:maj7", Form::stacked },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ChordMarker::chooseLabelForm (c.area, c.labelWidth, c.box, c.label), c.form);
    }
}

TEST_F (MarkerLanesTest, SymbolsFollowNotationKeyAndTransposition)
{
    makeLanes ({}, { makeMarker (0, 4, "D:7"), makeMarker (4, 8, "A:min"), makeMarker (8, 200, "N") });
    // The stored "N" is shown as one special character, so the lane's text differs from the label
    // in the tree even before any key or notation is set.
    EXPECT_EQ (chord (2).getMarkerText(), codes ({ 181 }));
    EXPECT_EQ (chord (0).getMarkerText(), codes ({ 'D', '7' }));

    chordsModel.getState().setProperty (IDs::Key, "G", nullptr);
    // Format 2 writes chords as degrees of the key. D is the fifth note of G major, so "D:7"
    // becomes V7.
    chordsModel.setChordNotationFormat (2);
    EXPECT_EQ (chord (0).getMarkerText(), codes ({ 'V', '7' })) << "D:7 in G major";

    chordsModel.getState().setProperty (IDs::Key, "Em", nullptr);
    // From here on the expected texts come from the formatter itself, called with this key index.
    // What is tested is that the marker passes on the right label, key and format, not the
    // formatter's spelling.
    EXPECT_EQ (chordLane->getKeyIndex(), 16);
    EXPECT_EQ (chord (0).getMarkerText(), formatChordSymbol ("D:7", 16, 2, false)) << "every marker re-labelled";
    EXPECT_NE (chord (0).getMarkerText(), codes ({ 'V', '7' }));

    chordsModel.setChordNotationFormat (0);
    // The flag is turned off before the pitch is changed, so that the next check can show a pitch
    // of 2 having no effect on the chords.
    chordsModel.setPitchChangesTranspose (false, nullptr);
    chordsModel.setPitchTranspose (2, nullptr);
    EXPECT_EQ (chord (1).getMarkerText(), formatChordSymbol ("A:min", 16, 0, false)) << "pitch ignored while the flag is off";
    chordsModel.setPitchChangesTranspose (true, nullptr);
    EXPECT_EQ (chordLane->getTotalTranspose(), 2);
    // Two semitones up from A is B. The shift is applied to the label for display only, which is
    // why the tree is checked next for the old "A:min".
    EXPECT_EQ (chord (1).getMarkerText(), formatChordSymbol ("B:min", 16, 0, false));
    EXPECT_EQ (chord (1).getState()[IDs::markerText].toString(), "A:min") << "the stored label stays";

    // The stacked form is made when first drawn, from the symbol as it is then, and follows changes.
    const auto stacked = [] (const juce::String& label, int key, int format)
    {
        juce::StringArray lines;
        // The last argument of the formatter asks for the stacked form, with a break character
        // between lines. Splitting at that character, with no quote characters, gives the list the
        // marker should hold.
        lines.addTokens (formatChordSymbol (label, key, format, true), juce::String::charToString (chordsymbol::kLineBreak), {});
        return lines;
    };
    EXPECT_EQ (chord (1).getStackedLines(), stacked ("B:min", 16, 0));
    // The lines were already made by the check above, so a marker that kept them would now answer
    // with the old ones. Four semitones up from A is C#.
    chordsModel.setPitchTranspose (4, nullptr);
    EXPECT_EQ (chord (1).getStackedLines(), stacked ("C#:min", 16, 0));
    chordsModel.setChordNotationFormat (2);
    EXPECT_EQ (chord (1).getStackedLines(), stacked ("C#:min", 16, 2));
}

TEST_F (MarkerLanesTest, AChordFirstShownAfterAKeyChangeIsSpelledInTheNewKey)
{
    // 400 chords, more than the lane keeps objects for: those at the end are made only when the
    // view reaches them, after the key, notation and transposition changed.
    std::vector<juce::ValueTree> many;
    // 400 chords of half a second fill the 200 s song exactly, with "D:7" at even and "A:min" at
    // odd indices.
    for (int i = 0; i < 400; ++i)
        many.push_back (makeMarker ((float) (i * 0.5), (float) ((i + 1) * 0.5), i % 2 == 0 ? "D:7" : "A:min"));
    // makeLanes takes a fixed list, which a vector cannot supply, so the lanes start empty and the
    // chords are added to the model's tree afterwards.
    makeLanes ({}, {});
    auto list = chordsModel.getChords();
    list.removeAllChildren (nullptr);
    for (auto& m : many)
        list.appendChild (m, nullptr);
    chordLane->setMarkerBudget (40);
    // 10 s hold 20 chords, well under the budget of 40, so the far end of the song needs no marker
    // objects yet.
    viewArea.setVisibleRange ({ 0.0, 10.0 }, nullptr);
    chordLane->flushPendingLayout();
    lane_test::render (*chordLane);
    // Looks up the marker without creating it. If the last chord already had an object, the test
    // would no longer cover markers made after the key change, so it stops.
    ASSERT_EQ (chordLane->getExistingMarker (399), nullptr);

    chordsModel.getState().setProperty (IDs::Key, "Em", nullptr);
    chordsModel.setChordNotationFormat (2);
    chordsModel.setPitchChangesTranspose (true, nullptr);
    chordsModel.setPitchTranspose (2, nullptr);
    viewArea.setVisibleRange ({ 190.0, 200.0 }, nullptr);
    chordLane->flushPendingLayout();
    lane_test::render (*chordLane);
    EXPECT_LT (chordLane->getNumMarkerObjects(), 100);
    // Chord 1 starts at 0.5 s and was in the first view; 398 and 399 start at 199 and 199.5 s and
    // come into view only after the changes. With two semitones added, D:7 is expected as E:7 and
    // A:min as B:min.
    for (int i : { 1, 398, 399 })
    {
        const bool major = i % 2 == 0;
        EXPECT_EQ (chord (i).getMarkerText(), formatChordSymbol (major ? "E:7" : "B:min", chordLane->getKeyIndex(), 2, false))
            << i;
    }
}

TEST_F (MarkerLanesTest, ARepeatSignIsCentredWhateverTheJustification)
{
    makeLanes ({}, { makeMarker (0, 20, "%"), makeMarker (20, 200, "C:maj") });
    struct Case { const char* name; int index; bool centred; };
    for (const auto& c : { Case { "repeat sign", 0, true }, Case { "any other chord", 1, false } })
    {
        SCOPED_TRACE (c.name);
        // Starts out fully transparent, so any pixel with enough alpha afterwards belongs to the
        // label.
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            // Both chords are drawn with the same left justification in a 200 px box. Only the
            // repeat sign may ignore it and land around the centre at 100 px.
            chord (c.index).paintLabel (g, chord (c.index).getMarkerText(), { 0.0f, 0.0f, 200.0f, 30.0f },
                                        juce::Justification::centredLeft);
        }
        // -1 means that no inked column was found. Columns are scanned from left to right, so
        // first keeps the leftmost one and last ends as the rightmost; faint edge pixels, with an
        // alpha of 64 or less, are ignored.
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                {
                    first = first < 0 ? x : first;
                    last = x;
                }
        ASSERT_GE (first, 0) << "the label is drawn";
        // The middle of the inked span is compared, so the width of the sign does not matter: ink
        // from 90 to 110 gives 100. The six pixels allow for uneven space around the glyph.
        if (c.centred)
            EXPECT_NEAR (0.5 * (first + last), 100.0, 6.0);
        else
            EXPECT_LT (first, 12);
    }
}

TEST_F (MarkerLanesTest, EditingALabelRefreshesItsSymbol)
{
    makeLanes ({}, { makeMarker (0, 4, "C:maj"), makeMarker (4, 200, "G:maj") });
    // The edit goes through the undo manager, so that the undo further down has something to take
    // back.
    chord (0).setMarkerText ("A:maj7(9,11)", &undo);
    // In the symbol the ":maj" part becomes code 44, and the comma inside the brackets becomes the
    // extension separator.
    EXPECT_EQ (chord (0).getMarkerText(),
               codes ({ 'A', 44, '7', '(', '9', (int) chordsymbol::kExtensionSeparator, '1', '1', ')' }));
    juce::StringArray lines;
    lines.addTokens (formatChordSymbol ("A:maj7(9,11)", 0, 0, true), juce::String::charToString (chordsymbol::kLineBreak), {});
    EXPECT_EQ (chord (0).getStackedLines(), lines);
    undo.undo();
    EXPECT_EQ (chord (0).getMarkerText(), codes ({ 'C', 44 })) << "C:maj";
    // addTokens appends, so the lines of the earlier chord must be cleared first.
    lines.clear();
    lines.addTokens (formatChordSymbol ("C:maj", 0, 0, true), juce::String::charToString (chordsymbol::kLineBreak), {});
    EXPECT_EQ (chord (0).getStackedLines(), lines) << "undo reaches the stacked form too";
}

TEST_F (MarkerLanesTest, SimplifyingMergesChordsThatBecomeEqualAsOneStep)
{
    // Without its 9 the first chord equals its neighbour at 4 s, so those two become one marker
    // and four chords become three. G:7(b9) loses its extension too, but no neighbour matches it.
    makeLanes ({}, { makeMarker (0, 4, "C:maj7(9)"), makeMarker (4, 8, "C:maj7"), makeMarker (8, 12, "G:7(b9)"),
                     makeMarker (12, 200, "A:min") });
    const auto before = xmlOf (chordsModel.getChords());
    chordLane->simplifyChordMarkers (true, true);
    EXPECT_EQ (undo.getUndoDescription(), "simplify chords");
    const auto after = chordList();
    // The entries are read by index below, so a wrong count has to stop the test.
    ASSERT_EQ (after.size(), 3u);
    EXPECT_EQ (after[0], std::make_pair (0.0f, juce::String ("C:maj7")));
    EXPECT_FLOAT_EQ ((float) chordsModel.getChords().getChild (0)[IDs::endTime], 8.0f) << "the first covers the merged time";
    EXPECT_EQ (after[1].first, 8.0f);
    EXPECT_EQ (after[2].first, 12.0f) << "a chord that stays different keeps its marker and start";
    EXPECT_TRUE (chordLane->getSelectedMarkers().empty());

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (chordsModel.getChords()), before);
}

TEST_F (MarkerLanesTest, WhiteChordsTakeTheLaneColourOnLoadWithoutAnUndoStep)
{
    auto white = makeMarker (0, 4, "C:maj");
    // The two ways in which a chord can lack a colour of its own: plain white here, and no colour
    // property at all on the second chord.
    white.setProperty (IDs::markerColor, "0xFFFFFFFF", nullptr);
    auto noColour = makeMarker (4, 200, "G:maj");
    noColour.removeProperty (IDs::markerColor, nullptr);
    makeLanes ({}, { white, noColour });
    // Colours are compared after parsing, as the text in the tree may be written in more than one
    // form.
    const auto lane = chordLane->getDefaultChordColour();
    for (auto child : chordsModel.getChords())
        EXPECT_EQ (GenericMarker::colourFromText (child[IDs::markerColor].toString()), lane);
    EXPECT_FALSE (undo.canUndo());

    // Any other first colour keeps every colour.
    auto kept = makeMarker (0, 4, "C:maj");
    // The same white second chord as before, but now behind a coloured first one. It is the first
    // chord that decides, so the white must stay.
    kept.setProperty (IDs::markerColor, "ff336699", nullptr);
    auto second = makeMarker (4, 200, "G:maj");
    second.setProperty (IDs::markerColor, "0xFFFFFFFF", nullptr);
    juce::ValueTree list (IDs::Chords);
    list.appendChild (kept, nullptr);
    list.appendChild (second, nullptr);
    // Gives the lane a list that is not the model's, which runs the loading step again. The raw
    // text is then compared, since even a rewrite of the same white would be a change.
    chordLane->setState (list, &undo);
    EXPECT_EQ (list.getChild (1)[IDs::markerColor].toString(), "0xFFFFFFFF");
}

TEST_F (MarkerLanesTest, PaintingAtAnyZoomWritesNothingAndRecordsNoStep)
{
    // The short chords reach very small sizes: the one from 1.3 to 1.35 s is 0.25 px wide with 200
    // s in view and 5 px with 10 s.
    makeLanes ({ section (0, 40, "Verse", 8), section (40, 41, "Fill", 1), section (41, 200, "Chorus", 40) },
               { makeMarker (0, 1, "A:maj7(9,11)"), makeMarker (1, 1.3f, "E:sus47/5"), makeMarker (1.3f, 1.35f, "N"),
                 makeMarker (1.35f, 2, "%"), makeMarker (2, 30, "G:min/b3"), makeMarker (30, 200, "N") });
    const auto sectionsBefore = xmlOf (sections);
    const auto chordsBefore = xmlOf (chordsModel.getChords());
    for (double visible : { 200.0, 100.0, 10.0, 1.0 })
    {
        viewArea.setVisibleRange ({ 0.0, visible }, nullptr);
        for (MarkerTrack* lane : { (MarkerTrack*) sectionLane.get(), (MarkerTrack*) chordLane.get() })
        {
            // Asks for a new layout at each zoom, so that the tree comparison after the loop
            // covers layout as well as painting.
            lane->requestMarkerLayout (true, true);
            auto image = lane_test::render (*lane);
            // One zoom is saved as pictures for a person to look at; no check depends on them.
            if (visible == 10.0)
                lane_test::savePng (image, lane == chordLane.get() ? "chord_lane_10s.png" : "section_lane_10s.png");
        }
    }
    EXPECT_EQ (xmlOf (sections), sectionsBefore);
    EXPECT_EQ (xmlOf (chordsModel.getChords()), chordsBefore);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MarkerLanesTest, AMarkerFarWiderThanTheViewPaintsLikeOneEndingJustPastIt)
{
    // 1000 px show one second: a marker of 10,000 s is 10 million px wide, past what the software
    // renderer's edge tables hold (about 8.4 million px); one ending at 1e9 s far more.
    for (float end : { 10000.0f, 1.0e9f })
    {
        SCOPED_TRACE (end);
        // Index 0 holds the pictures with the marker ending at 3 s, index 1 those with the far
        // end; in both the section lane comes first and the chord lane second.
        std::vector<juce::Image> images[2];
        for (float last : { 3.0f, end })
        {
            // makeLanes only appends sections, so the marker of the previous pass must go first.
            // Chords are cleared there.
            sections.removeAllChildren (nullptr);
            makeLanes ({ section (0.5f, last, "Verse", 8) }, { makeMarker (0.5f, last, "G:min") });
            // The total range is the same for both marker lengths, so a difference in the pictures
            // can come only from the marker. It starts at 0.5 s, or 500 px, and in both cases runs
            // out of the right edge.
            viewArea.totalRange = juce::Range<double> (0.0, end + 10.0);
            viewArea.setVisibleRange ({ 0.0, 1.0 }, nullptr);
            for (MarkerTrack* lane : { (MarkerTrack*) sectionLane.get(), (MarkerTrack*) chordLane.get() })
            {
                lane->requestMarkerLayout (true, true);
                // The exact comparison is sound, as last is a plain copy of one of the two values
                // in the list.
                images[last == end ? 1 : 0].push_back (lane_test::render (*lane));
            }
        }
        ASSERT_EQ (images[0].size(), images[1].size());
        for (size_t i = 0; i < images[0].size(); ++i)
            EXPECT_TRUE (lane_test::samePixels (images[0][i], images[1][i])) << (i == 0 ? "section lane" : "chord lane");
    }
}

TEST_F (MarkerLanesTest, LanesKeepNoStaleLabelsAfterAnyChange)
{
    // Wide, stacked, dash-only and no-chord symbols, so that every kept layout is exercised.
    makeLanes ({ section (0, 4, "Intro", 2), section (4, 12, "Verse", 4), section (12, 200, "Chorus", 90) },
               { makeMarker (0, 4, "A:maj7(9,11)"), makeMarker (4, 4.3f, "E:sus47/5"), makeMarker (4.3f, 4.35f, "D:min"),
                 makeMarker (4.35f, 4.6f, "N"), makeMarker (4.6f, 5, "%"), makeMarker (5, 12, "G:min/b3"),
                 makeMarker (12, 200, "D:7") });
    // At 50 px per second the D:min from 4.3 to 4.35 s is 2.5 px wide, while the chord from 0 to 4
    // s has 200 px.
    viewArea.setVisibleRange ({ 0.0, 20.0 }, nullptr);
    chordsModel.getState().setProperty (IDs::Key, "C", nullptr);

    // A lane built now lays everything out afresh: the kept layouts must draw the same.
    auto freshImage = [this] (MarkerTrack& lane)
    {
        std::unique_ptr<MarkerTrack> fresh;
        // The lane's address tells which kind to build. The new lane reads the same tree, view and
        // models as the one under test and differs only in having no layouts from before the
        // change.
        if (&lane == chordLane.get())
            fresh = std::make_unique<ChordMarkerTrack> (lane.getState(), "Chords", &viewArea, &song.beats, &chordsModel,
                                                        AppLookAndFeel::chordLaneGroup, "Chord", true);
        else
            fresh = std::make_unique<SectionMarkerTrack> (lane.getState(), "Structure", &viewArea, &song.beats,
                                                          AppLookAndFeel::sectionLaneGroup, "Section", true);
        // Follows the order used in makeLanes: finish the setup, set the bounds, give the state,
        // then lay out.
        fresh->finishSetup();
        fresh->setBounds (lane.getBounds());
        fresh->setState (lane.getState(), &undo);
        fresh->flushPendingLayout();
        return lane_test::render (*fresh);
    };

    // The flag chords names the lane to compare: the chord lane when true, the section lane when
    // false.
    struct Change
    {
        const char* name;
        bool chords;
        std::function<void()> apply;
    };
    // The changes add up, as none is taken back. Each must therefore show on top of those before
    // it: the chord zoom goes from 20 to 14 s, and the section zoom later from 14 to 30.
    const Change changes[] = {
        { "chord label", true, [this] { chord (1).setMarkerText ("F#:min7", &undo); } },
        { "notation", true, [this] { chordsModel.setChordNotationFormat (2); } },
        { "transposition", true, [this] { chordsModel.setUserTranspose (3, nullptr); } },
        { "key", true, [this] { chordsModel.getState().setProperty (IDs::Key, "Ebm", nullptr); } },
        { "chord zoom", true, [this] { viewArea.setVisibleRange ({ 0.0, 14.0 }, nullptr); } },
        { "section name", false, [this] { sectionLane->getMarker (0)->setMarkerText ("Count-in", &undo); } },
        { "section zoom", false, [this] { viewArea.setVisibleRange ({ 0.0, 30.0 }, nullptr); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        MarkerTrack& lane = change.chords ? (MarkerTrack&) *chordLane : (MarkerTrack&) *sectionLane;
        lane.flushPendingLayout();
        // Besides giving the picture to compare with, this drawing makes the lane fill its kept
        // layouts, which the change must then discard.
        const auto before = lane_test::render (lane);
        change.apply();
        lane.flushPendingLayout();

        // Taken after the change and its layout, so that the comparisons below measure the
        // painting alone. Undo may already be possible at this point because some changes use the
        // undo manager, hence the old answer is kept rather than false expected.
        const auto xml = xmlOf (lane.getState());
        const int steps = undo.getNumActionsInCurrentTransaction();
        const bool couldUndo = undo.canUndo();
        const auto after = lane_test::render (lane);
        const auto again = lane_test::render (lane);
        EXPECT_EQ (xmlOf (lane.getState()), xml) << "painting writes nothing";
        EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), steps) << "painting records no undo action";
        EXPECT_EQ (undo.canUndo(), couldUndo);

        // Without this check a change that has no visible effect would pass the comparison with
        // the fresh lane and prove nothing.
        EXPECT_FALSE (lane_test::samePixels (before, after)) << "the change shows";
        EXPECT_TRUE (lane_test::samePixels (after, again));
        EXPECT_TRUE (lane_test::samePixels (after, freshImage (lane))) << "nothing stale is drawn";
    }
}

TEST_F (MarkerLanesTest, ChordDragIsOneUndoStepAndUndoRestoresTheTree)
{
    makeLanes ({}, { makeMarker (0, 10, "C:maj"), makeMarker (10, 20, "G:maj"), makeMarker (20, 200, "A:min") });
    const auto before = xmlOf (chordsModel.getChords());
    // The boundary at 10 s (100 px) dragged to 13 s in steps.
    chordLane->mouseDown (lane_test::mouseEvent (*chordLane, { 100.0f, 20.0f }, lane_test::kLeft));
    // At 10 px per second these are 10.5, 11.5 and 13 s. Several moves inside one press show that
    // the steps between do not become undo steps of their own.
    for (float x : { 105.0f, 115.0f, 130.0f })
        chordLane->mouseDrag (lane_test::mouseEvent (*chordLane, { x, 20.0f }, lane_test::kLeft));
    chordLane->mouseUp (lane_test::mouseEvent (*chordLane, { 130.0f, 20.0f }, lane_test::kLeft));
    // The tolerance is just over one pixel, which is 0.1 s here. The start of the second chord and
    // the end of the first are the same boundary and must move together.
    EXPECT_NEAR ((float) chordsModel.getChords().getChild (1)[IDs::startTime], 13.0f, 0.11f);
    EXPECT_NEAR ((float) chordsModel.getChords().getChild (0)[IDs::endTime], 13.0f, 0.11f);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (chordsModel.getChords()), before);
    EXPECT_FALSE (undo.canUndo()) << "the whole drag was one step";
}

TEST_F (MarkerLanesTest, ChordTidyTakesTheEarlierChordsOfTheSelectionsFirstBarAlong)
{
    // Bars every 2 s, beats every 0.5 s. G (selected) starts inside the bar 2..4, after F.
    makeLanes ({}, { makeMarker (0, 2.2f, "C:maj"), makeMarker (2.2f, 3.1f, "F:maj"), makeMarker (3.1f, 4.4f, "G:maj"),
                     makeMarker (4.4f, 200, "A:min") });
    chordLane->selectOnlyMarker (chordLane->getMarker (2));
    // Beats lie at 2.0, 2.5, 3.0 and so on: F goes from 2.2 to 2.0 and G from 3.1 to 3.0. A:min at
    // 4.4 would go to 4.5 if it were included.
    chordLane->tidyMarkerTimings ((int) SnappingValue::oneBeat, true);
    EXPECT_FLOAT_EQ (chordLane->getMarker (1)->getStartTime(), 2.0f) << "F lies in G's bar: tidied too";
    EXPECT_FLOAT_EQ (chordLane->getMarker (2)->getStartTime(), 3.0f);
    EXPECT_FLOAT_EQ (chordLane->getMarker (3)->getStartTime(), 4.4f) << "after the selection: untouched";
    EXPECT_FLOAT_EQ (chordLane->getMarker (0)->getStartTime(), 0.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Tidy up timings");
}

TEST_F (MarkerLanesTest, LaneMenusOfferTheirOwnItems)
{
    makeLanes ({ section (0, 8, "A"), section (8, 200, "B") },
               { makeMarker (0, 4, "A:min7"), makeMarker (4, 8, "N"), makeMarker (8, 200, "A:min7") });
    // Flattens a menu with its submenus into a map from id to text. Separators are left out, and
    // if an id occurs twice the later text stays. The checks use at(), which throws when an id is
    // absent and so fails the test.
    auto idsOf = [] (const juce::PopupMenu& menu)
    {
        std::map<int, juce::String> ids;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (! it.getItem().isSeparator)
                ids[it.getItem().itemID] = it.getItem().text;
        return ids;
    };

    // Selects a chord before the menu is built, since the menu has an item for the selected
    // chords.
    chordLane->selectOnlyMarker (chordLane->getMarker (0));
    const auto chordItems = idsOf (chordLane->createContextMenu());
    EXPECT_EQ (chordItems.at (11), "Add a Chord...");
    EXPECT_EQ (chordItems.at (3150850), "Copy Chords in Section");
    EXPECT_EQ (chordItems.at (3150853), "Simplify Selected Chords");
    EXPECT_EQ (chordItems.count (200), 0u) << "no label-text submenu on chords";
    // The existing-chord list shows labels without ":" and N as NC, each text once.
    EXPECT_EQ (chordItems.at (2000), "Amin7");
    // Two of the three chords are A:min7, so the list has two entries, 2000 and 2001, and no 2002.
    EXPECT_EQ (chordItems.at (2001), "NC");
    EXPECT_EQ (chordItems.count (2002), 0u);

    // Replacing with an existing chord writes its label, not its chord-font symbol.
    chordLane->selectOnlyMarker (chordLane->getMarker (1));
    // 2000 is the id under which the menu above offered "Amin7". The tree must receive the stored
    // form with its colon.
    chordLane->handleMenuResult (2000);
    EXPECT_EQ (chordsModel.getChords().getChild (1)[IDs::markerText].toString(), "A:min7");

    const auto mainItems = idsOf (sectionLane->createContextMenu());
    EXPECT_EQ (mainItems.at (3150851), "Copy Chords in Section to All Named Sections");
    EXPECT_EQ (mainItems.at (CommandIDs::zoomToFitSection), "Zoom to fit Section");
    const auto subItems = idsOf (subLane->createContextMenu());
    EXPECT_EQ (subItems.count (3150850), 0u) << "the sub-section lane is no main section lane";
    EXPECT_EQ (subItems.at (CommandIDs::zoomToFitSection), "Zoom to fit Section");
}

TEST_F (MarkerLanesTest, SavingTheChordLaneToALabFileFromItsMenuWritesLabChordNames)
{
    // The order of these declarations matters: the settings are created after the scoped paths and
    // destroyed before them, and the dialogs are built on the core services.
    testing_support::ScopedAppPaths paths;
    AppSettings settings (AppSettings::makeFileOptions());
    settings.setSetting (IDs::AppSettings, IDs::DevMode, 1);
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    testing_support::TempFolder temp;
    // Three labels change on the way to the file: "E:mm7/5" is written as E:minmaj7/5, "A:min/1"
    // loses its bass because that is the root itself, and "C:6" becomes C:maj6.
    makeLanes ({}, { makeMarker (0, 2, "E:mm7/5"), makeMarker (2, 4, "A:min/1"), makeMarker (4, 6, "N"),
                     makeMarker (6, 200, "C:6") });

    bool offered = false;
    const auto menu = chordLane->createContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        offered = offered || (it.getItem().itemID == 10 && it.getItem().text == "Save to lab file");
    ASSERT_TRUE (offered);

    const auto file = temp.get().getChildFile ("chords.lab");
    // The answer must be in place before the menu item runs, because the item asks for the file
    // while it is being handled.
    dialogs.fileAnswers = { file };
    chordLane->handleMenuResult (10);
    // One line per chord: start and end with five decimals, then the name, with a newline after
    // the last line too. The file is read straight after the call, so saving must be finished when
    // the call returns.
    EXPECT_EQ (file.loadFileAsString(), "0.00000 2.00000 E:minmaj7/5\n2.00000 4.00000 A:min\n4.00000 6.00000 N\n"
                                        "6.00000 200.00000 C:maj6\n");
}

TEST_F (MarkerLanesTest, ChordTidyKeepsThreeChordsWithinHalfABeatApartAndTheLaneTiled)
{
    // Beats every 0.5 s: F, G and A all start within half a beat of the beat at 4 s. At 50 px per
    // second three pixels (0.06 s) are less than half a beat.
    makeLanes ({}, { makeMarker (0, 4.1f, "C:maj"), makeMarker (4.1f, 4.2f, "F:maj"), makeMarker (4.2f, 4.3f, "G:maj"),
                     makeMarker (4.3f, 200, "A:min") });
    // The zoom is part of the case: the smallest gap between chords depends on pixels as well as
    // on beats.
    viewArea.setVisibleRange ({ 0.0, 20.0 }, nullptr);
    chordLane->flushPendingLayout();
    const auto before = xmlOf (chordsModel.getChords());
    // Each call adds to the selection, unlike selectOnlyMarker. The first chord stays out of it,
    // yet its end must follow F's new start.
    chordLane->selectMarker (chordLane->getMarker (1));
    chordLane->selectMarker (chordLane->getMarker (2));
    chordLane->selectMarker (chordLane->getMarker (3));

    chordLane->handleMenuResult (9); // "Tidy selected markers"
    const auto chords = chordsModel.getChords();
    ASSERT_EQ (chords.getNumChildren(), 4);
    for (int i = 0; i < chords.getNumChildren(); ++i)
    {
        SCOPED_TRACE (i);
        const float start = chords.getChild (i)[IDs::startTime], end = chords.getChild (i)[IDs::endTime];
        EXPECT_GT (end - start, 0.1f) << "no chord shrinks to nothing";
        if (i + 1 < chords.getNumChildren())
            EXPECT_FLOAT_EQ (end, (float) chords.getChild (i + 1)[IDs::startTime]) << "the lane stays tiled";
    }
    EXPECT_FLOAT_EQ ((float) chords.getChild (1)[IDs::startTime], 4.0f);
    // G at 4.2 s is nearest to the beat at 4, which F has already taken, so it is pushed to 4.0 +
    // 0.25. A:min at 4.3 s is nearest to 4.5, and that is also 0.25 s after G.
    EXPECT_FLOAT_EQ ((float) chords.getChild (2)[IDs::startTime], 4.25f) << "half a beat after the chord before";
    EXPECT_FLOAT_EQ ((float) chords.getChild (3)[IDs::startTime], 4.5f);
    EXPECT_FLOAT_EQ ((float) chords.getChild (0)[IDs::endTime], 4.0f);

    // The selection is as it was, and one undo puts every chord back.
    EXPECT_FALSE (chordLane->getMarker (0)->isSelected());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (chordLane->getMarker (i)->isSelected()) << i;
    EXPECT_EQ (undo.getUndoDescription(), "Tidy up timings");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (chordsModel.getChords()), before);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MarkerLanesTest, ChordTidyKeepsTheFloorOfThreePixelsWhereHalfABeatIsLess)
{
    // Zoomed out to 5 px per second, three pixels (0.6 s) are more than half a beat (0.25 s).
    makeLanes ({}, { makeMarker (0, 4.1f, "C:maj"), makeMarker (4.1f, 4.2f, "F:maj"), makeMarker (4.2f, 200, "G:maj") });
    viewArea.setVisibleRange ({ 0.0, 200.0 }, nullptr);
    chordLane->flushPendingLayout();
    // With nothing selected the tidy applies to the whole lane, and it must not leave a selection
    // behind.
    chordLane->tidyMarkerTimings ((int) SnappingValue::oneBeat, true);
    EXPECT_FLOAT_EQ ((float) chordsModel.getChords().getChild (1)[IDs::startTime], 4.0f);
    // F goes to the beat at 4.0, and G, which has the same nearest beat, is held three pixels
    // away: 3 / 5 = 0.6 s, so 4.6. The tolerance allows for rounding between pixels and time.
    EXPECT_NEAR ((float) chordsModel.getChords().getChild (2)[IDs::startTime], 4.6f, 0.01f);
    EXPECT_FALSE (chordLane->getMarker (1)->isSelected()) << "nothing was selected, nothing is";
}

// A repaint of part of the lane (the area a closed dialog uncovers) draws the same pixels there as
// a repaint of the whole lane: no seam where the uncovered area ends, for every label form
// (single-line symbols, stacked slash chords, "NC").
TEST_F (MarkerLanesTest, APartialRepaintMatchesAWholeOne)
{
    makeLanes ({}, { makeMarker (0, 2, "C:min"), makeMarker (2, 2.3f, "Bb:maj/5"), makeMarker (2.3f, 4, "Eb:maj"),
                     makeMarker (4, 4.35f, "G:min/b3"), makeMarker (4.35f, 5, "N"), makeMarker (5, 200, "F:maj7") });
    // At 100 px per second the two slash chords are only 30 and 35 px wide and the "N" is 65,
    // which gives the different label forms.
    viewArea.setVisibleRange ({ 0.0, 10.0 }, nullptr);
    chordLane->setBounds (0, 0, kWidth, 38);
    chordLane->requestMarkerLayout (true, true);
    chordLane->flushPendingLayout();
    const auto whole = lane_test::render (*chordLane);
    lane_test::savePng (whole, "chord_lane_whole.png");

    // Seams across the labels' lines and along their sides, as a dialog's edges leave them.
    const juce::Rectangle<int> uncovered[] = { { 0, 23, kWidth, 15 }, { 0, 12, kWidth, 26 }, { 0, 0, kWidth, 20 },
                                               { 230, 0, 300, 38 }, { 215, 19, 200, 19 } };
    for (const auto& area : uncovered)
    {
        SCOPED_TRACE (area.toString());
        // An Image assignment shares its pixels, so a real copy is needed to keep the whole
        // picture unchanged for the comparison.
        auto partial = whole.createCopy();
        {
            juce::Graphics g (partial);
            // With the clip set, the lane can change pixels only inside the area, over what is
            // already there. A difference therefore means that the lane draws something else when
            // it is asked for a part.
            g.reduceClipRegion (area);
            chordLane->paintEntireComponent (g, true);
        }
        // Grows to the smallest rectangle around all differing pixels: differences at (10, 3) and
        // (14, 5) give one of 5 by 3 at (10, 3). The failure message then shows where the seam
        // lies.
        juce::Rectangle<int> differing;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                if (whole.getPixelAt (x, y) != partial.getPixelAt (x, y))
                    differing = differing.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                    : differing.getUnion ({ x, y, 1, 1 });
        EXPECT_TRUE (differing.isEmpty()) << "differs in " << differing.toString();
        // On a difference, the spot is saved with 20 px more on either side, cut to the picture's
        // bounds; the area's corner in the name keeps the pictures of different areas apart.
        if (! differing.isEmpty())
            lane_test::savePng (partial.getClippedImage (differing.expanded (20, 0).getIntersection (whole.getBounds())),
                                "chord_lane_seam_" + juce::String (area.getX()) + "_" + juce::String (area.getY()) + ".png");
    }
}
