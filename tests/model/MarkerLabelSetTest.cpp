/*
 * Tests label sets, ordered lists of name patterns with colours, which decide the colour of a
 * marker from its text. The fixture loads the built-in schemes into a MarkerLabelSets, and tests
 * either use one of its sets or build a small MarkerLabelSet over their own ValueTree. From there
 * they follow lookup, editing, recolouring of markers with undo, and listener notification.
 * ValueTree copies are handles to shared data, so many checks look at a tree the test still holds
 * after the set has changed it.
 */
#include <gtest/gtest.h>
#include "app/DefaultLabelSets.h"

#include "app/Identifiers.h"
#include "model/MarkerLabelSets.h"

namespace
{
juce::ValueTree defaultSchemes()
{
    auto xml = juce::parseXML (DefaultLabelSets::getXmlText());
    // Failed parsing gives an invalid tree instead of dereferencing a null pointer.
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::ValueTree marker (const juce::String& text, const juce::String& colour = {})
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::markerText, text, nullptr);
    // Without a colour the property stays absent, which differs from holding an empty string.
    if (colour.isNotEmpty())
        m.setProperty (IDs::markerColor, colour, nullptr);
    return m;
}

juce::String argb (juce::Colour c)
{
    // Colour::toString gives lower-case hex, so upper-casing lets the result be compared with the
    // tables.
    return c.toString().toUpperCase();
}

// The two counters are separate because some edits raise labelSetChanged without
// labelSetCommitted.
struct RecordingListener : MarkerLabelSet::Listener
{
    int changed = 0, committed = 0;
    void labelSetChanged (juce::ValueTree&) override { ++changed; }
    void labelSetCommitted (juce::ValueTree&) override { ++committed; }
};

class MarkerLabelSetTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so edits to the loaded schemes don't carry
    // over to the next one.
    void SetUp() override { ASSERT_TRUE (sets.load (defaultSchemes())); }
    MarkerLabelSets sets;
};
}

TEST_F (MarkerLabelSetTest, SectionTextsTakeTheColourOfTheFirstMatchingPattern)
{
    struct Case
    {
        const char* text;
        const char* colour;
    };
    // Matching ignores case and the first hit in list order wins. "Outro" has no wildcard, so
    // "Outro 2" misses it and drops to "<default>", as does the empty text.
    static const Case kCases[] = {
        { "verse 2", "FF64C864" },  { "VERSE", "FF64C864" },     { "Verse-B", "FF64C864" },
        { "Outro 2", "FFE4E4E4" },  // matches nothing: the "<default>" entry
        { "Outro", "FFE8E8E8" },    { "Bridge 2", "FFFFC857" },  // "Bridge*" comes before "B*"
        { "B", "FF7EDC72" },        { "chorus", "FF5A9FE8" },    { "Pre-Chorus 1", "FFA9CFF5" },
        { "TODO fix", "FFFF3B30" }, { "", "FFE4E4E4" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        // Black is the fallback for sets without a default entry; seeing it here would mean that
        // "<default>" was not found.
        EXPECT_EQ (argb (sets.sectionLabelSet->getColourForText (c.text, juce::Colours::black)), c.colour);
    }
}

TEST_F (MarkerLabelSetTest, WildcardsMatchOneOrManyCharactersAndFallBackWithoutDefault)
{
    juce::ValueTree scheme (IDs::NoteLabelSet);
    MarkerLabelSet set (scheme);
    // Index -1 appends, so "V?" is entry 0 and "*solo*" entry 1.
    set.addLabel ("V?", "FF000001", false, -1);
    set.addLabel ("*solo*", "FF000002", false, -1);

    struct Case
    {
        const char* text;
        const char* colour;
    };
    // A ? stands for exactly one character, so both "V" and "V12" miss. A * may also stand for
    // nothing, which is why "soloist" matches. Misses get the blue passed in, since this set has
    // no default entry.
    static const Case kCases[] = {
        { "V1", "FF000001" }, { "v2", "FF000001" },          { "V12", "FF0000FF" },
        { "V", "FF0000FF" },  { "Sax SOLO end", "FF000002" }, { "soloist", "FF000002" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (argb (set.getColourForText (c.text, juce::Colour (0xff0000ffu))), c.colour);
    }
    EXPECT_EQ (set.getLabelIndex ("v9"), 0);
    EXPECT_EQ (set.getLabelIndex ("nothing"), -1);
}

TEST_F (MarkerLabelSetTest, ChordColonIsIgnoredInTextsAndStoredNames)
{
    auto tree = defaultSchemes();
    auto chord = tree.getChildWithName (IDs::ChordLabelSet);
    juce::ValueTree label (IDs::Label);
    label.setProperty (IDs::name, "G:maj7", nullptr).setProperty (IDs::color, "FF123456", nullptr);
    // Placed first, so that no pattern of the built-in scheme can match "Gmaj7" before it.
    chord.addChild (label, 0, nullptr);

    MarkerLabelSets loaded;
    ASSERT_TRUE (loaded.load (tree));
    // label still refers to the node inside tree, so this shows that load rewrites stored names in
    // the caller's tree and not in a private copy.
    EXPECT_EQ (label[IDs::name].toString(), "Gmaj7");
    EXPECT_EQ (argb (loaded.chordLabelSet->getColourForText ("G:maj7", {})), "FF123456");
    EXPECT_EQ (argb (loaded.chordLabelSet->getColourForText ("Gmaj7", {})), "FF123456");
    EXPECT_EQ (argb (loaded.chordLabelSet->getColourForText ("A:min", {})), "FFE1E8C9");

    loaded.chordLabelSet->addLabel ("C:m", "FF000003", false, -1);
    // Names added later lose the colon as well, which keeps them comparable with names that came
    // in through load.
    EXPECT_TRUE (loaded.chordLabelSet->getRawLabelNames().contains ("Cm"));
}

TEST_F (MarkerLabelSetTest, FirstLabelOfAnEmptySchemeIsEmptyAndWhite)
{
    juce::ValueTree scheme (IDs::ChordLabelSet);
    MarkerLabelSet set (scheme);
    // The starting "x" proves that the name is overwritten even when there is no label to take it
    // from.
    juce::String name = "x", colour;
    set.getFirstLabel (name, colour);
    EXPECT_EQ (name, "");
    EXPECT_EQ (colour, "0xFFFFFFFF");

    auto m = marker ("C");
    set.applyDefaultColour (m);
    // The marker receives the colour text with its 0x prefix, unlike assignMarkerColours, which
    // writes bare lower-case digits.
    EXPECT_EQ (m[IDs::markerColor].toString(), "0xFFFFFFFF");
}

TEST_F (MarkerLabelSetTest, AddLabelWithReplaceMatchingRecoloursTheMatchingEntry)
{
    auto& set = *sets.sectionLabelSet;
    const int count = set.getState().getNumChildren();
    // With the third argument true, the new name is first looked up as a marker text would be.
    // "Verse 3" matches "Verse*", so that entry takes the colour, keeps its pattern, and nothing
    // is added.
    set.addLabel ("Verse 3", "FF010203", true, -1);

    EXPECT_EQ (set.getState().getNumChildren(), count);
    juce::String colour;
    ASSERT_TRUE (set.getLabelColourText ("Verse*", colour));
    EXPECT_EQ (colour, "FF010203");

    // Nothing matches "Zebra", and "<default>" doesn't count as a match, so a new entry goes in at
    // index 2.
    set.addLabel ("Zebra", "FF040506", true, 2);
    EXPECT_EQ (set.getState().getNumChildren(), count + 1);
    EXPECT_EQ (set.getState().getChild (2)[IDs::name].toString(), "Zebra");
}

TEST_F (MarkerLabelSetTest, DisplayNamesDropWildcardsAndBracketedNames)
{
    juce::ValueTree scheme (IDs::SectionLabelSet);
    MarkerLabelSet set (scheme);
    for (auto* name : { "Intro*", "<default>", "<none>", " Ver?se* ", "" })
        set.addLabel (name, "FFFFFFFF", false, -1);

    EXPECT_EQ (set.getLabelNames (false), juce::StringArray ({ "Intro", "<default>", "", "Verse", "" }));
    EXPECT_EQ (set.getLabelNames (true), juce::StringArray ({ "Intro", "<default>", "<none>", "Verse", "" }));

    juce::String display, colour;
    set.getLabelTextAt (0, display, colour);
    EXPECT_EQ (display, "Intro");
    // Surrounding spaces are ignored, but the angle brackets are required.
    EXPECT_TRUE (MarkerLabelSet::isDefaultLabel ("  <default> "));
    EXPECT_FALSE (MarkerLabelSet::isDefaultLabel ("default"));
}

TEST_F (MarkerLabelSetTest, AssignMarkerColoursUsesFirstEntryThenDefaultAndIsUndoable)
{
    juce::ValueTree list (IDs::SectionTimings);
    for (auto* text : { "Intro", "Bridge 2", "Outro 2", "Chorus" })
        list.appendChild (marker (text, "ff000000"), nullptr);

    juce::UndoManager undo;
    // All four colour writes land in this transaction, so the single undo below has to restore
    // every marker.
    undo.beginNewTransaction();
    sets.sectionLabelSet->assignMarkerColours (list, &undo);

    EXPECT_EQ (list.getChild (0)[IDs::markerColor].toString(), "ffffd66b");
    EXPECT_EQ (list.getChild (1)[IDs::markerColor].toString(), "ffffc857");
    // "Outro 2" matches no pattern and takes the colour of the "<default>" entry.
    EXPECT_EQ (list.getChild (2)[IDs::markerColor].toString(), "ffe4e4e4");
    EXPECT_EQ (list.getChild (3)[IDs::markerColor].toString(), "ff5a9fe8");

    undo.undo();
    for (const auto& m : list)
        EXPECT_EQ (m[IDs::markerColor].toString(), "ff000000");

    // Without a default entry, unmatched markers keep their colour.
    juce::ValueTree scheme (IDs::WaveformLabelSet);
    MarkerLabelSet stems (scheme);
    stems.addLabel ("drums*", "FFE44662", false, -1);
    juce::ValueTree tracks (IDs::Markers);
    tracks.appendChild (marker ("Drums L", "ff111111"), nullptr);
    tracks.appendChild (marker ("Keys", "ff222222"), nullptr);
    // A null undo manager applies the colours without recording them.
    stems.assignMarkerColours (tracks, nullptr);
    EXPECT_EQ (tracks.getChild (0)[IDs::markerColor].toString(), "ffe44662");
    EXPECT_EQ (tracks.getChild (1)[IDs::markerColor].toString(), "ff222222");
}

TEST_F (MarkerLabelSetTest, ApplyingToATrackIsOneNamedUndoStepAndRepaints)
{
    juce::ValueTree list (IDs::SectionTimings);
    list.appendChild (marker ("Verse", "ff64c864"), nullptr);  // already right: not rewritten
    list.appendChild (marker ("Solo", "ff000000"), nullptr);

    juce::UndoManager undo;
    int repaints = 0;
    // A lane bundles marker handles, an undo manager and a repaint callback. The handles share
    // data with list, so changes made through the lane can be read back from it.
    MarkerLabelSet::TrackMarkers lane { { list.getChild (0), list.getChild (1) }, &undo, [&] { ++repaints; } };
    sets.sectionLabelSet->applyColourSchemeToTrack (lane);

    // One call for the lane as a whole, although it holds two markers.
    EXPECT_EQ (repaints, 1);
    EXPECT_EQ (list.getChild (1)[IDs::markerColor].toString(), "ffc77dff");
    // No transaction was begun here: applying the scheme opens and names its own, which gives an
    // undo menu something to show.
    EXPECT_EQ (undo.getUndoDescription(), "Apply color scheme to track");

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (list.getChild (1)[IDs::markerColor].toString(), "ff000000");
    EXPECT_EQ (list.getChild (0)[IDs::markerColor].toString(), "ff64c864");
}

TEST_F (MarkerLabelSetTest, ReplacingLabelsNotifiesOnceAndTreeEditsNotifyChanged)
{
    auto& set = *sets.noteLabelSet;
    RecordingListener listener;
    set.addListener (&listener);

    juce::ValueTree source (IDs::NoteLabelSet);
    // An extra property on the source shows that replacing carries over the properties of the
    // scheme as well as its labels.
    source.setProperty ("extra", 1, nullptr);
    juce::ValueTree label (IDs::Label);
    label.setProperty (IDs::name, "Fill*", nullptr).setProperty (IDs::color, "FF00FF00", nullptr);
    source.appendChild (label, nullptr);

    set.replaceLabels (source);
    // Replacing touches both a property and the labels, yet listeners must hear of it once and not
    // once per tree edit.
    EXPECT_EQ (listener.changed, 1);
    EXPECT_EQ (listener.committed, 1);
    EXPECT_EQ (set.getRawLabelNames(), juce::StringArray ({ "Fill*" }));
    EXPECT_TRUE (set.getState().hasProperty ("extra"));
    EXPECT_FALSE (set.getState().getChild (0) == label);  // a deep copy, not the source's child

    // Setting a single colour counts as a change but not as a commit, so code that waits for
    // labelSetCommitted won't see it.
    set.setColourAt (0, juce::Colours::red);
    EXPECT_EQ (listener.changed, 2);
    EXPECT_EQ (listener.committed, 1);

    // Colours are paired with labels by index. The set has one label, so green has no partner and
    // is ignored; the whole call gives one change and one commit.
    set.setLabelColours ({ juce::Colours::blue, juce::Colours::green });
    EXPECT_EQ (set.getLabelColours(), juce::Array<juce::Colour> ({ juce::Colours::blue }));
    EXPECT_EQ (listener.changed, 3);
    EXPECT_EQ (listener.committed, 2);

    // The listener dies with this function while the set lives on in the fixture, so it must be
    // taken off first.
    set.removeListener (&listener);
}

TEST_F (MarkerLabelSetTest, LoadFromXmlOnlyAcceptsTheSchemesOwnType)
{
    auto& set = *sets.timeSigLabelSet;
    juce::XmlElement other ("ChordLabelSet");
    // The tag name has to equal the type of the scheme. A mismatch returns false before anything
    // is touched, leaving the six built-in labels.
    EXPECT_FALSE (set.loadFromXml (other));
    EXPECT_EQ (set.getRawLabelNames().size(), 6);

    juce::XmlElement own ("TimeSigLabelSet");
    auto* label = own.createNewChildElement ("Label");
    label->setAttribute ("name", "5/4");
    label->setAttribute ("color", "0xff112233");
    EXPECT_TRUE (set.loadFromXml (own));
    // An accepted load replaces the old labels instead of adding to them.
    EXPECT_EQ (set.getRawLabelNames(), juce::StringArray ({ "5/4" }));
    EXPECT_EQ (argb (set.getColourForText ("5/4", {})), "FF112233");
}

TEST_F (MarkerLabelSetTest, ColourTextsIgnoreCaseAndNonHexCharacters)
{
    juce::ValueTree scheme (IDs::NoteLabelSet);
    MarkerLabelSet set (scheme);
    // Characters that aren't hex digits are skipped, and the 0 of a 0x prefix adds nothing to the
    // value, so all three spellings give the same colour.
    set.addLabel ("a", "0xFFaabbcc", false, -1);
    set.addLabel ("b", "ffAABBCC", false, -1);
    set.addLabel ("c", "#ff-aa-bb-cc", false, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (set.getColourAt (i), juce::Colour (0xffaabbccu));
    // An index past the end gives a default Colour, which is transparent black.
    EXPECT_EQ (set.getColourAt (7), juce::Colour());
}

TEST_F (MarkerLabelSetTest, CollectMatchingMarkersFindsEveryMatch)
{
    juce::ValueTree list (IDs::SectionTimings);
    for (auto* text : { "Verse 1", "Chorus", "verse 2" })
        list.appendChild (marker (text), nullptr);

    juce::Array<juce::ValueTree> found;
    // Here the pattern is the argument and the texts come from the markers, the reverse of a
    // colour lookup. Results keep list order, so "verse 2" comes second.
    sets.sectionLabelSet->collectMatchingMarkers (list, "Verse*", found);
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[1][IDs::markerText].toString(), "verse 2");

    juce::Array<juce::ValueTree> fromLane;
    // Collecting just reads the markers, so the lane needs neither an undo manager nor a repaint
    // callback.
    MarkerLabelSet::TrackMarkers lane;
    lane.markers = { list.getChild (1), list.getChild (2) };
    sets.sectionLabelSet->collectMatchingMarkers (lane, "verse*", fromLane);
    ASSERT_EQ (fromLane.size(), 1);
    // Comparing ValueTrees with == tests identity, so the result is the marker itself and edits to
    // it would reach the list.
    EXPECT_EQ (fromLane[0], list.getChild (2));
}
