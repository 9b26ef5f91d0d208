// Drum mappings: the built-in table, reading and writing one preset, and drum hits as a MIDI
// sequence.

#include "remote/drums/DrumMapping.h"
#include "remote/drums/DrumMidiSequence.h"

#include "music/NoteEventList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DrumMidi;

namespace
{
using Notes = std::array<int32_t, kNumClasses>;

// One expected preset, written out by hand so that the table returned by GetBuiltInMappings is
// checked against separate literals. The notes stand in class order: kick, snare, closed and open
// hi-hat, low, mid and high tom, crash, ride.
struct BuiltInRow
{
    const char* id;
    const char* name;
    Notes notes;
    const char* description;
};

// Row order matters: rows are compared with the built-in vector by index, and other tests pick
// presets 0, 1 and 5 by position. The Abbey Road name is split into two literals because a hex
// escape takes as many hex digits as follow, so \x93 would otherwise swallow the 80.
const BuiltInRow builtInRows[] = {
    { "builtin.general-midi", "General MIDI", { 36, 38, 42, 46, 43, 47, 50, 49, 51 }, "Original nine-class GM mapping." },
    { "builtin.bfd3", "BFD3", { 24, 26, 30, 34, 31, 35, 38, 72, 60 },
      "BFD3: closed/open hi-hat tip, Floor/Mid/High Tom hits, Crash 1 hit and Ride 1 bow." },
    { "builtin.superior-drummer-3", "Superior Drummer 3", { 36, 38, 42, 46, 43, 47, 48, 49, 51 },
      "Toontrack standard mapping: Floor Tom 1, Rack Toms 2/1, Cymbal 2 crash and ride bow tip. Library-specific or e-drum remaps may differ." },
    { "builtin.addictive-drums-2", "Addictive Drums 2", { 36, 38, 49, 57, 65, 69, 71, 77, 60 },
      "AD2 Standard keymap, sticks: closed hi-hat 1 tip, open D, Tom 4/2/1 open hits, Cymbal 1 hit and Ride 1 tip. Not the GM input preset." },
    { "builtin.ezdrummer-3", "EZdrummer 3", { 36, 38, 42, 46, 43, 47, 48, 49, 51 },
      "EZdrummer 3 standard mapping: closed tip/open edge 2 hi-hat, Floor Tom 1, Rack Toms 2/1, Crash 2 and ride bow tip. Custom input maps may differ." },
    { "builtin.abbey-road-50s-80s", "Abbey Road 50s\xe2\x80\x93" "80s", { 36, 38, 42, 78, 41, 45, 47, 55, 51 },
      "Native Instruments Abbey Road Drum VSTi 50s, 60s, 70s and 80s; closed hi-hat, primary crash and ride bow." },
    { "builtin.ssd55", "SSD5.5", { 36, 38, 42, 71, 41, 47, 48, 55, 51 },
      "Qualified acoustic kits; electronic templates without all nine classes are excluded." },
    { "builtin.modo-drum", "MODO DRUM", { 36, 38, 42, 46, 43, 47, 50, 49, 51 }, "" },
};

// Turns JSON text into a var for MappingFromVar. The check is non-fatal, so after a parse error
// the caller still goes on with whatever v holds; the message then shows the text that failed.
juce::var parse (const juce::String& text)
{
    juce::var v;
    EXPECT_TRUE (parsePresetText (text, v).wasOk()) << text;
    return v;
}

// A bare member without surrounding braces, so a row can put its own members in front and close
// the object with a single brace after it.
const char* nineNotes = R"("notes": {"kick": 36, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51})";
} // namespace

TEST (DrumBuiltIns, TheEightPresetsAreExactlyTheTable)
{
    const auto& all = GetBuiltInMappings();
    // Fatal, because the loop below uses the same index for builtInRows, and a longer vector would
    // read past its end.
    ASSERT_EQ (all.size(), std::size (builtInRows));
    // Compares addresses, not contents. Other tests here keep references and pointers into this
    // vector, which relies on each call returning the same object.
    EXPECT_EQ (&all, &GetBuiltInMappings()) << "one vector for the whole run";
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE (builtInRows[i].id);
        EXPECT_EQ (all[i].id, builtInRows[i].id);
        EXPECT_EQ (all[i].name, builtInRows[i].name);
        EXPECT_EQ (all[i].notes, builtInRows[i].notes);
        EXPECT_EQ (all[i].description, builtInRows[i].description);
        EXPECT_TRUE (all[i].isBuiltIn);
        EXPECT_EQ (all[i].revision, 1);
        EXPECT_TRUE (all[i].sourcePresetId.empty());
        juce::StringArray warnings;
        // Warnings come back through the optional list and do not affect the result, so a clean
        // preset needs both checks.
        EXPECT_TRUE (ValidateMapping (all[i], &warnings).wasOk());
        EXPECT_TRUE (warnings.isEmpty()) << "no built-in maps two classes to one note";
    }
    // Counted in bytes: 14 for the part up to 50s, 3 for the dash and 3 for 80s make 20. A lost or
    // re-encoded dash would change the sum.
    EXPECT_EQ (all[5].name.size(), 20u) << "the en dash is three bytes";
    // The validation test depends on this default: it changes one note of a fresh mapping and
    // expects the other eight to be valid and distinct.
    EXPECT_EQ (Mapping().notes, all[0].notes) << "a fresh mapping has the General MIDI notes";
}

TEST (DrumPresetReading, EachBadPresetObjectFailsWithItsMessage)
{
    const juce::String notes (nineNotes);
    // Each failing row is meant to break one rule. The limits are tight: revision 2147483647 is
    // the largest int32 and reads, one more fails. Numbers written as 1.0 or 36.0 are refused
    // although their value is whole. Putting cowbell in place of kick keeps the count at nine, so
    // that row gets past the count check and fails on the missing kick instead.
    struct Row
    {
        juce::String preset;
        juce::String error; // empty: reads
    } rows[] = {
        { "[1]", "Invalid mapping identity." },
        { R"({"id": 5, "name": "Kit", "revision": 1, )" + notes + "}", "Invalid mapping identity." },
        { R"({"id": "user.a", "revision": 1, )" + notes + "}", "Invalid mapping identity." },
        { R"({"id": "user.a", "name": "Kit", "revision": 0, )" + notes + "}", "Invalid mapping revision." },
        { R"({"id": "user.a", "name": "Kit", "revision": 1.0, )" + notes + "}", "Invalid mapping revision." },
        { R"({"id": "user.a", "name": "Kit", "revision": "1", )" + notes + "}", "Invalid mapping revision." },
        { R"({"id": "user.a", "name": "Kit", "revision": 2147483648, )" + notes + "}", "Invalid mapping revision." },
        { R"({"id": "user.a", "name": "Kit", "revision": 2147483647, )" + notes + "}", {} },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "description": 3, )" + notes + "}", "Invalid mapping metadata." },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "sourcePresetId": null, )" + notes + "}", "Invalid mapping metadata." },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": [36]})", "A mapping must contain exactly nine drum classes." },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": {"kick": 36, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51, "cowbell": 56}})",
          "A mapping must contain exactly nine drum classes." },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": {"kick": 128, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51}})",
          "Invalid MIDI note for kick" },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": {"kick": -1, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51}})",
          "Invalid MIDI note for kick" },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": {"kick": 36.0, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51}})",
          "Invalid MIDI note for kick" },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": {"cowbell": 36, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51}})",
          "Invalid MIDI note for kick" },
        { R"({"id": "user.a", "name": "Kit", "revision": 1, "notes": {"kick": 36, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": true}})",
          "Invalid MIDI note for ride" },
        { R"({"id": "user.a", "name": "   ", "revision": 1, )" + notes + "}", "A mapping name is required." },
        { R"({"id": " user.a ", "name": "  Kit  ", "revision": 3, "description": "d", )" + notes + "}", {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.preset);
        Mapping m;
        // The JSON itself has to parse in each row, so an error message here comes from reading
        // the mapping. A successful result has an empty message, which is why an empty error field
        // means the row reads.
        const auto result = MappingFromVar (parse (row.preset), m);
        EXPECT_EQ (result.getErrorMessage(), row.error);
    }
    Mapping m;
    // Takes the last row by position, so the row with padded id and name must stay at the end of
    // the table.
    ASSERT_TRUE (MappingFromVar (parse (rows[std::size (rows) - 1].preset), m).wasOk());
    EXPECT_EQ (m.id, " user.a ") << "ids are taken as written";
    EXPECT_EQ (m.name, "Kit") << "names are trimmed";
    EXPECT_EQ (m.revision, 3);
    EXPECT_EQ (m.description, "d");
    // The preset text has no say in this here: a mapping read from a user preset comes out as not
    // built in.
    EXPECT_FALSE (m.isBuiltIn);
}

TEST (DrumPresetReading, ValidationChecksNameRevisionNotesAndWarnsOnSharedNotes)
{
    // Each row sets name, revision and one note on a fresh mapping. Index 8 with note 36 puts the
    // ride on the kick's note, which is valid but warns; index 8 with note 0 shows that the lowest
    // MIDI note is accepted.
    struct Row
    {
        const char* name;
        int32_t revision;
        int index;
        int32_t note;
        const char* error;
        bool warning;
    } rows[] = {
        { "Kit", 1, 0, 36, "", false },
        { " ", 1, 0, 36, "A mapping name is required.", false },
        { "Kit", 0, 0, 36, "Mapping revision must be positive.", false },
        { "Kit", 1, 3, 128, "MIDI notes must be integers from 0 to 127.", false },
        { "Kit", 1, 3, -1, "MIDI notes must be integers from 0 to 127.", false },
        { "Kit", 1, 8, 36, "", true },
        { "Kit", 1, 8, 0, "", false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + " " + juce::String (row.index) + "=" + juce::String (row.note));
        Mapping m;
        m.name = row.name;
        m.revision = row.revision;
        // Only this class changes; index 0 with note 36 writes the value already there, so those
        // rows test name and revision alone.
        m.notes[(size_t) row.index] = row.note;
        juce::StringArray warnings;
        EXPECT_EQ (ValidateMapping (m, &warnings).getErrorMessage(), row.error);
        // Rows that fail must leave the list empty too, so an error is not accompanied by a
        // warning.
        EXPECT_EQ (warnings.size(), row.warning ? 1 : 0);
        if (row.warning)
        {
            EXPECT_EQ (warnings[0], "Multiple classes use the same MIDI note; overlapping notes share a destination pad.");
        }
    }
}

TEST (DrumPresetReading, TheFileTextReadsBackAndKeepsTheKeyOrder)
{
    // A copy, so the edits below do not reach the shared built-in table that other tests compare
    // against.
    Mapping m = GetBuiltInMappings()[1];
    m.id = "user.x";
    m.isBuiltIn = false;
    m.revision = 7;
    m.sourcePresetId = "builtin.bfd3";
    // The accented letter is two UTF-8 bytes, so the round trip also covers text outside ASCII.
    // The space after \xa9 ends the escape, so no split literal is needed.
    m.name = "Caf\xc3\xa9 kit";
    const auto text = MappingToFileText (m);
    EXPECT_TRUE (text.contains ("\r\n"));
    // With all CR LF pairs removed, a newline that is left must have been a lone LF.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n")) << "every line ends in CR LF";
    const auto keys = { "\"schemaVersion\"", "\"preset\"", "\"id\"", "\"name\"", "\"revision\"", "\"sourcePresetId\"",
                        "\"description\"", "\"notes\"", "\"kick\"", "\"snare\"", "\"closed_hi_hat\"", "\"open_hi_hat\"",
                        "\"low_tom\"", "\"mid_tom\"", "\"high_tom\"", "\"crash\"", "\"ride\"" };
    // Starting at -1 lets a key sit at position 0, yet a missing key still fails, since indexOf
    // gives -1 and -1 is not greater than -1.
    int last = -1;
    for (const auto* key : keys)
    {
        // The keys are searched with their quotes, otherwise id would be found inside mid_tom or
        // other words. Positions must strictly rise, which pins the order in which the members are
        // written.
        const int at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_FALSE (text.contains ("isBuiltIn"));
    Mapping back;
    // The file wraps the mapping in an outer object beside schemaVersion, while MappingFromVar
    // takes the inner object, so the preset member is picked out first.
    ASSERT_TRUE (MappingFromVar (parse (text)["preset"], back).wasOk());
    // Comparing the one-line form checks all the fields it writes at once, without an equality
    // operator on the mapping.
    EXPECT_EQ (MappingToOneLineJson (back), MappingToOneLineJson (m));

    // Empty optional fields are left out of the JSON rather than written as empty strings. The
    // reader accepts their absence, as the revision 2147483647 row above shows.
    m.sourcePresetId.clear();
    m.description.clear();
    const auto bare = MappingToOneLineJson (m);
    EXPECT_FALSE (bare.contains ("sourcePresetId"));
    EXPECT_FALSE (bare.contains ("description"));
}

//==============================================================================
namespace
{
// Builds a note list from tuples of pitch, amplitude, start and end. The hits stay in the order
// given, with no sorting or checking, so tests can pass unsorted, NaN or out-of-range values
// straight to the builder.
std::shared_ptr<NoteEventList> hitList (std::initializer_list<std::tuple<int, float, float, float>> hits)
{
    auto list = makeNoteEventList();
    for (auto [pitch, amplitude, start, end] : hits)
    {
        auto e = std::make_unique<NoteEvent>();
        e->pitch = pitch;
        e->velocity = amplitude;
        e->startTime = start;
        e->endTime = end;
        list->events.push_back (std::move (e));
    }
    return list;
}

// A flattened MIDI event for comparing with literals. The status is the raw first byte: 0x99 is a
// note-on and 0x89 a note-off, both on channel 10.
struct Played
{
    double time;
    int status;
    int note;
    int velocity;
};

// Copies the events in sequence order and drops meta events such as a track name, which have no
// note or velocity. Callers that care about meta events must check the sequence itself.
std::vector<Played> eventsOf (const juce::MidiMessageSequence& seq)
{
    std::vector<Played> out;
    for (auto* holder : seq)
        if (! holder->message.isMetaEvent())
            out.push_back ({ holder->message.getTimeStamp(), holder->message.getRawData()[0], holder->message.getNoteNumber(),
                             holder->message.getVelocity() });
    return out;
}
} // namespace

TEST (DrumMidiSequence, OneHitPerRowCutShiftedAndTranslated)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A hit is cut to the range, moved so that the range start becomes zero, then shifted by the
    // offset. For the hit from 0.2 to 1.0 with range start 0.5 and offset 3, the start is cut to
    // 0.5 and lands at 3.0, and the end lands at 1.0 - 0.5 + 3 = 3.5. Velocity is amplitude times
    // 127, rounded and held to 1..127: 0.5 gives 63.5 and so 64, and 0 gives 1, because a note-on
    // with velocity 0 would count as a note-off.
    struct Row
    {
        const char* what;
        int pitch;
        float amplitude, start, end;
        double offset, rangeStart, rangeEnd;
        const char* mapping;
        std::vector<Played> expected;
        // An unmapped pitch is counted but still played at its own number, whereas hits with a bad
        // time or pitch are counted and left out.
        uint64_t unmapped, badTime, badPitch;
    } rows[] = {
        { "inside the range", 36, 1.0f, 1.0f, 1.2f, 0.0, 0.5, 10.0, "builtin.general-midi",
          { { 0.5, 0x99, 36, 127 }, { 0.7, 0x89, 36, 0 } }, 0, 0, 0 },
        { "starts before the range", 38, 1.0f, 0.2f, 1.0f, 3.0, 0.5, 10.0, "builtin.general-midi",
          { { 3.0, 0x99, 38, 127 }, { 3.5, 0x89, 38, 0 } }, 0, 0, 0 },
        { "crosses the range end", 42, 1.0f, 9.0f, 12.0f, 1.0, 0.5, 10.0, "builtin.general-midi",
          { { 9.5, 0x99, 42, 127 }, { 10.5, 0x89, 42, 0 } }, 0, 0, 0 },
        { "starts at the range end", 36, 1.0f, 10.0f, 11.0f, 0.0, 0.5, 10.0, "builtin.general-midi", {}, 0, 0, 0 },
        { "ends before the range", 36, 1.0f, 0.1f, 0.4f, 0.0, 0.5, 10.0, "builtin.general-midi", {}, 0, 0, 0 },
        { "ends at the range start", 36, 1.0f, 0.1f, 0.5f, 0.0, 0.5, 10.0, "builtin.general-midi", {}, 0, 0, 0 },
        { "zero length", 36, 1.0f, 2.0f, 2.0f, 0.0, 0.5, 10.0, "builtin.general-midi", {}, 0, 0, 0 },
        { "amplitude 0", 36, 0.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi",
          { { 1.0, 0x99, 36, 1 }, { 2.0, 0x89, 36, 0 } }, 0, 0, 0 },
        { "amplitude 0.5 rounds away from zero", 36, 0.5f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi",
          { { 1.0, 0x99, 36, 64 }, { 2.0, 0x89, 36, 0 } }, 0, 0, 0 },
        { "amplitude 2", 36, 2.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi",
          { { 1.0, 0x99, 36, 127 }, { 2.0, 0x89, 36, 0 } }, 0, 0, 0 },
        { "amplitude NaN", 36, nan, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi",
          { { 1.0, 0x99, 36, 1 }, { 2.0, 0x89, 36, 0 } }, 0, 0, 0 },
        { "kick through BFD3", 36, 1.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.bfd3",
          { { 1.0, 0x99, 24, 127 }, { 2.0, 0x89, 24, 0 } }, 0, 0, 0 },
        { "ride through Addictive Drums 2", 51, 1.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.addictive-drums-2",
          { { 1.0, 0x99, 60, 127 }, { 2.0, 0x89, 60, 0 } }, 0, 0, 0 },
        { "pitch 37 passes through, counted", 37, 1.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.bfd3",
          { { 1.0, 0x99, 37, 127 }, { 2.0, 0x89, 37, 0 } }, 1, 0, 0 },
        { "NaN start skipped, counted", 36, 1.0f, nan, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi", {}, 0, 1, 0 },
        { "infinite end skipped, counted", 36, 1.0f, 1.0f, inf, 0.0, 0.0, 10.0, "builtin.general-midi", {}, 0, 1, 0 },
        { "pitch 128 skipped, counted", 128, 1.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi", {}, 0, 0, 1 },
        { "pitch -1 skipped, counted", -1, 1.0f, 1.0f, 2.0f, 0.0, 0.0, 10.0, "builtin.general-midi", {}, 0, 0, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Stays null when no preset has the row's id, for instance after a typing error in the
        // table; the assertion below stops before it is dereferenced.
        const Mapping* mapping = nullptr;
        for (const auto& m : GetBuiltInMappings())
            if (m.id == row.mapping)
                mapping = &m;
        ASSERT_NE (mapping, nullptr);
        const auto hits = hitList ({ { row.pitch, row.amplitude, row.start, row.end } });
        uint64_t unmapped = 0;
        BuildCounts counts;
        // The unmapped count is asked for twice, through the separate pointer and through the
        // counts struct, and both must agree with the row. Both start afresh for each row.
        const auto seq = BuildDrumMidiSequence ({}, *hits, row.offset, row.rangeStart, row.rangeEnd, *mapping, &unmapped, &counts);
        ASSERT_NE (seq, nullptr);
        const auto played = eventsOf (*seq);
        // Fatal, because the loop below reads both lists with one index.
        ASSERT_EQ (played.size(), row.expected.size());
        // eventsOf hides meta events, so the full event count is needed to show that an empty name
        // adds none.
        EXPECT_EQ (seq->getNumEvents(), (int) row.expected.size()) << "no track name, no meta event";
        for (size_t i = 0; i < played.size(); ++i)
        {
            // The hit times are floats widened to double, so 1.2f is not exactly 1.2 and the
            // result is only close to the literal.
            EXPECT_NEAR (played[i].time, row.expected[i].time, 1.0e-6);
            EXPECT_EQ (played[i].status, row.expected[i].status);
            EXPECT_EQ (played[i].note, row.expected[i].note);
            EXPECT_EQ (played[i].velocity, row.expected[i].velocity);
        }
        EXPECT_EQ (unmapped, row.unmapped);
        EXPECT_EQ (counts.unmapped, row.unmapped);
        EXPECT_EQ (counts.badTime, row.badTime);
        EXPECT_EQ (counts.badPitch, row.badPitch);
    }
}

TEST (DrumMidiSequence, TrackNameSortingPairsAndANullCounter)
{
    const auto& gm = GetBuiltInMappings()[0];
    const auto empty = makeNoteEventList();
    // No hits and no name give a valid, empty sequence rather than a null pointer.
    EXPECT_EQ (BuildDrumMidiSequence ({}, *empty, 0.0, 0.0, 10.0, gm, nullptr)->getNumEvents(), 0);

    // Listed out of time order, two overlapping snares and a pitch no class has, without a counter.
    const auto hits = hitList ({ { 38, 1.0f, 3.0f, 3.5f }, { 38, 0.5f, 1.0f, 2.0f }, { 38, 0.5f, 1.5f, 2.5f }, { 60, 1.0f, 0.5f, 0.7f } });
    const auto seq = BuildDrumMidiSequence ("Drums", *hits, 0.0, 0.0, 10.0, gm, nullptr);
    // One name event plus an on and an off for each of four hits makes nine. It is a lower bound
    // because matching can insert a further note-off where the snares from 1.0 to 2.0 and 1.5 to
    // 2.5 overlap.
    ASSERT_GE (seq->getNumEvents(), 9);
    const auto& first = seq->getEventPointer (0)->message;
    EXPECT_TRUE (first.isTextMetaEvent());
    // Meta event type 3 is the track name in the Standard MIDI File format.
    EXPECT_EQ (first.getMetaEventType(), 3);
    EXPECT_EQ (first.getTextFromTextMetaEvent(), "Drums");
    double last = 0.0;
    int ons = 0;
    // Starts at 1 to skip the track name at index 0, which was checked above.
    for (int i = 1; i < seq->getNumEvents(); ++i)
    {
        const auto* holder = seq->getEventPointer (i);
        EXPECT_GE (holder->message.getTimeStamp(), last) << "sorted by time";
        last = holder->message.getTimeStamp();
        if (holder->message.isNoteOn())
        {
            ++ons;
            ASSERT_NE (holder->noteOffObject, nullptr) << "each note-on is paired";
            // Strictly later, so no note has zero length, even where an overlap ends the first
            // snare at the start of the second.
            EXPECT_GT (holder->noteOffObject->message.getTimeStamp(), holder->message.getTimeStamp());
        }
    }
    EXPECT_EQ (ons, 4) << "overlapping hits of one class both appear (the matching may end the first early)";
}

TEST (DrumMidiSequence, TheResultIsTheSequencesOwnSortAndMatchingOfTheHitsInListOrder)
{
    // Overlapping hits of few notes, out of time order, with equal times, through a kit that maps
    // two classes to one note: built the plain way (every message added in list order, then the
    // sequence's sort and matching), the result must be the same message for message and pair
    // for pair.
    juce::Random random (7);
    auto hits = makeNoteEventList();
    for (int i = 0; i < 3000; ++i)
    {
        auto e = std::make_unique<NoteEvent>();
        // Times fall on a grid of 400 steps of 0.05, so 3000 hits are bound to share start times,
        // which tests how ties are ordered.
        e->startTime = (float) random.nextInt (400) * 0.05f;
        // Lengths run from 0 to 5 steps, so some hits have zero length and must be dropped.
        e->endTime = e->startTime + (float) random.nextInt (6) * 0.05f;
        // Every seventh hit has pitch 37, which belongs to no class, so pitches that pass through
        // unchanged are mixed with mapped ones.
        e->pitch = i % 7 == 0 ? 37 : kGeneralMidiNotes[(size_t) random.nextInt (kNumClasses)];
        e->velocity = random.nextFloat();
        hits->events.push_back (std::move (e));
    }
    auto kit = GetBuiltInMappings()[0];
    kit.notes[2] = kit.notes[3]; // closed and open hi-hat on one pad
    // Hits start anywhere from 0 to just under 20, so this range leaves some wholly outside on
    // either side and cuts others at its edges.
    const double offset = 1.5, start = 2.0, end = 15.0;
    const auto built = BuildDrumMidiSequence ("Kit", *hits, offset, start, end, kit, nullptr);

    juce::MidiMessageSequence plain;
    plain.addEvent (juce::MidiMessage::textMetaEvent (3, "Kit"), 0.0);
    for (const auto& e : hits->events)
    {
        // Widened before any subtraction; the times are later compared for exact equality, so the
        // precision and order of the arithmetic count.
        const double s = e->startTime, en = e->endTime;
        // A hit that ends exactly at the range start passes this line, but then has on and off
        // both 0 and is dropped by the length check below.
        if (s >= end || en < start)
            continue;
        const double on = s < start ? 0.0 : std::min (s, end) - start;
        const double off = std::min (en, end) - start;
        if (! (off > on))
            continue;
        const auto cls = std::find (kGeneralMidiNotes.begin(), kGeneralMidiNotes.end(), e->pitch);
        // The position in the class list is also the index into the kit's notes; a pitch that is
        // not found keeps its own number.
        const int note = cls == kGeneralMidiNotes.end() ? e->pitch : kit.notes[(size_t) (cls - kGeneralMidiNotes.begin())];
        const int velocity = std::clamp ((int) std::lround (e->velocity * 127.0f), 1, 127);
        // On before off, hit by hit in list order. Events with equal times keep their insertion
        // order through the stable sort, so another order here would change the expected result.
        plain.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), on + offset);
        plain.addEvent (juce::MidiMessage::noteOff (10, note, (juce::uint8) 0), off + offset);
    }
    // Sorting must come first: the matching looks forward from each note-on for the next event of
    // the same note, and inserts a note-off if it meets another note-on first.
    plain.sort();
    plain.updateMatchedPairs();

    ASSERT_EQ (built->getNumEvents(), plain.getNumEvents());
    int paired = 0, ons = 0, offs = 0;
    for (int i = 0; i < plain.getNumEvents(); ++i)
    {
        const auto* a = built->getEventPointer (i);
        const auto* b = plain.getEventPointer (i);
        // Exact on purpose, unlike the tolerance used for the hand-written rows, since both sides
        // should do the same arithmetic.
        ASSERT_EQ (a->message.getTimeStamp(), b->message.getTimeStamp()) << i;
        ASSERT_EQ (juce::MemoryBlock (a->message.getRawData(), (size_t) a->message.getRawDataSize()),
                   juce::MemoryBlock (b->message.getRawData(), (size_t) b->message.getRawDataSize())) << i;
        // The two sequences own different event objects, so pairs are compared by index instead of
        // by pointer. An event without a partner gives -1 on both sides.
        ASSERT_EQ (built->getIndexOf (a->noteOffObject), plain.getIndexOf (b->noteOffObject)) << i;
        paired += a->noteOffObject != nullptr ? 1 : 0;
        ons += a->message.isNoteOn() ? 1 : 0;
        offs += a->message.isNoteOff() ? 1 : 0;
    }
    // Guards the random data itself: with too few paired notes, the comparison above would prove
    // little.
    EXPECT_GT (paired, 1000);
    // Each kept hit adds one note-on and one note-off, so a surplus of note-offs can only come
    // from the matching.
    EXPECT_GT (offs, ons) << "overlaps made the matching insert note-offs";
}
