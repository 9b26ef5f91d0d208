/*
 * Checks how notes become MIDI events, MIDI files, lane markers and a MusicXML part, and how
 * markers turn back into notes. The MIDI tests that need notes build them with makeNote, pass
 * their addresses to the export and inspect either the sequence in memory or, through readBack,
 * the file as JUCE parses it. The extraction tests go through a NotesDataModel instead: they store
 * notes as markers beside one the user typed, then read or export that lane. Each test creates its
 * own model and temporary folder where it needs them, so no state passes between tests.
 */
#include "analysis/NoteExtraction.h"
#include "analysis/NoteMidiExport.h"
#include "app/Identifiers.h"
#include "model/NotesDataModel.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
NoteEvent makeNote (int pitch, float start, float end, std::vector<int8_t> bends = {})
{
    NoteEvent e;
    e.pitch = pitch;
    e.startTime = start;
    e.endTime = end;
    e.velocity = 1.0f;
    e.pitchBends = std::move (bends);
    return e;
}

struct Event
{
    double time;
    int noteOn;  // note number, -1 if not a note-on
    int noteOff; // note number, -1 if not a note-off
    bool wheel;
};

// Keeps note-ons, note-offs and wheel moves in sequence order and skips the rest, so another kind
// of event cannot upset the counts and indexes the caller relies on. The number that does not
// apply is -1 because 0 is a valid MIDI note.
std::vector<Event> eventsOf (const juce::MidiMessageSequence& seq)
{
    std::vector<Event> out;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (m.isNoteOn() || m.isNoteOff() || m.isPitchWheel())
            out.push_back ({ m.getTimeStamp(), m.isNoteOn() ? m.getNoteNumber() : -1, m.isNoteOff() ? m.getNoteNumber() : -1,
                             m.isPitchWheel() });
    }
    return out;
}

TEST (NoteMidiExport, CutsNotesToTheRegionAndTimesThemFromItsStart)
{
    // Expected times count from the region's start. With a region from 1.5 to 3.0 s, the note from
    // 2.5 to 4.0 s begins at 2.5 - 1.5 = 1.0 and is cut at 3.0, which gives 1.5. The two edges
    // differ: a note ending exactly at the start stays with zero length, while one starting
    // exactly at the end is dropped.
    const struct
    {
        const char* name;
        NoteEvent note;
        std::vector<double> times; // note-on, note-off; empty: left out
    } cases[] = {
        { "a note across the region's start", makeNote (60, 1.0f, 2.0f), { 0.0, 0.5 } },
        { "a note ending at the region's start", makeNote (60, 1.0f, 1.5f), { 0.0, 0.0 } },
        { "a note starting at the region's end", makeNote (60, 3.0f, 3.5f), {} },
        { "a note across the region's end", makeNote (60, 2.5f, 4.0f), { 1.0, 1.5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The list holds plain pointers to notes owned by the cases array, so the notes must
        // outlive the call.
        const auto seq = NoteMidiExport::buildNoteSequence ({ &c.note }, { .regionStart = 1.5, .regionEnd = 3.0 });
        const auto events = eventsOf (*seq);
        if (c.times.empty())
        {
            EXPECT_TRUE (events.empty());
            continue;
        }
        // A fatal check, because the two reads after it would run past the end of a shorter list.
        ASSERT_EQ (events.size(), 2u);
        EXPECT_DOUBLE_EQ (events[0].time, c.times[0]);
        EXPECT_DOUBLE_EQ (events[1].time, c.times[1]);
    }
}

TEST (NoteMidiExport, CentresThePitchWheelOnceAfterABentNote)
{
    // Bends count thirds of a semitone, one value per bendStep: 3 is +1 semitone and 6 is +2. At
    // 0.1 s a step, the three values cover the note's 0.3 s.
    const auto bent = makeNote (60, 0.0f, 0.3f, { 0, 3, 6 });
    const auto plain = makeNote (62, 0.5f, 0.8f);
    // A second plain note shows that the centring is not repeated: the wheel is already centred
    // when this one starts.
    const auto plainAgain = makeNote (64, 1.0f, 1.3f);
    const auto seq = NoteMidiExport::buildNoteSequence ({ &bent, &plain, &plainAgain },
                                                         { .bendStep = 0.1, .includePitchBends = true, .regionEnd = 10.0 });
    std::vector<int> wheels;
    std::vector<double> wheelTimes;
    for (int i = 0; i < seq->getNumEvents(); ++i)
    {
        const auto& m = seq->getEventPointer (i)->message;
        if (m.isPitchWheel())
        {
            wheels.push_back (m.getPitchWheelValue());
            wheelTimes.push_back (m.getTimeStamp());
        }
    }
    // 0, +1 and +2 semitones (bend range 2) for the bent note, then one centre at 0.5 s.
    ASSERT_EQ (wheels.size(), 4u);
    // 8192 is the middle of the 14-bit wheel range, 0 to 16383, and so means no bend.
    EXPECT_EQ (wheels[0], 8192);
    EXPECT_EQ (wheels[1], juce::MidiMessage::pitchbendToPitchwheelPos (1.0f, 2.0f));
    // +2 semitones uses up the whole bend range of 2, so it lands on the highest wheel value.
    EXPECT_EQ (wheels[2], 16383);
    EXPECT_EQ (wheels[3], 8192);
    // The wheel is centred where the next note starts, not where the bent one ends at 0.3 s, so
    // the last bend holds through the gap.
    EXPECT_DOUBLE_EQ (wheelTimes[3], 0.5);
}

TEST (NoteMidiExport, LooksUpKeySignatures)
{
    // A name that is not a known key gives 0 and major, the same answer as C, so the result alone
    // does not tell the two apart. A# major and Gb minor would need more than seven accidentals,
    // and "bb" shows that case matters.
    const struct
    {
        const char* name;
        // Sharps count up and flats count down from 0: F#m has the three sharps of A major, Bb has
        // two flats.
        int sharpsOrFlats;
        bool minor;
    } cases[] = { { "F#m", 3, true }, { "Bb", -2, false }, { "A#", 0, false }, { "Gbm", 0, false }, { "", 0, false },
                  { "Cb", -7, false }, { "A#m", 7, true }, { "C", 0, false }, { "bb", 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto key = NoteMidiExport::getKeySignature (c.name);
        EXPECT_EQ (key.sharpsOrFlats, c.sharpsOrFlats);
        EXPECT_EQ (key.minor, c.minor);
    }
}

/** The file's note-on times in ticks and in seconds (through its own tempo), and its other facts. */
struct ReadBack
{
    // Both lists are filled in the same track and event order, so equal indexes mean the same
    // note.
    std::vector<double> ticks, seconds;
    bool hasProgramChange = false;
    juce::String trackName;
    int timeFormat = 0;
};

ReadBack readBack (const juce::File& file)
{
    ReadBack out;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // Not a fatal check, since those work only in functions returning void. After a failed read
    // the test is already marked as failed and goes on with what was parsed.
    EXPECT_TRUE (midi.readFrom (in));
    out.timeFormat = midi.getTimeFormat();
    // The conversion overwrites the timestamps in place, so the ticks have to be collected in the
    // first pass, before it runs; afterwards they are gone.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
            midi.convertTimestampTicksToSeconds();
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
            {
                if (e->message.isNoteOn())
                    (pass == 0 ? out.ticks : out.seconds).push_back (e->message.getTimeStamp());
                out.hasProgramChange = out.hasProgramChange || e->message.isProgramChange();
                if (e->message.isTrackNameEvent())
                    out.trackName = e->message.getTextFromTextMetaEvent();
            }
    }
    return out;
}

// Times are seconds: the file holds them as ticks at 960 a quarter note and the song's tempo.
TEST (NoteMidiExport, WritesSecondsAsTicksAtTheTempo)
{
    testing_support::TempFolder folder;
    const auto a = makeNote (60, 0.5f, 1.0f);
    const auto b = makeNote (64, 2.0f, 2.5f);
    // Ticks are seconds * bpm / 60 * 960. Note b starts at 2.0 s, which at 90 bpm is 3 quarter
    // notes or 2880 ticks, and at 137 bpm 4384 ticks.
    const struct
    {
        double bpm;
        double ticksOfB;
    } cases[] = { { 120.0, 3840.0 }, { 90.0, 2880.0 }, { 0.0, 3840.0 /* no tempo: 120 */ }, { 137.0, 4384.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        // The cases share one path, so from the second on the export also has to replace an
        // existing file.
        const auto file = (folder / "notes.mid");
        ASSERT_TRUE (NoteMidiExport::exportNotesAsMidiFile (file, { &a, &b }, { .regionEnd = 100.0 }, c.bpm));
        const auto back = readBack (file);
        EXPECT_EQ (back.timeFormat, 960);
        ASSERT_EQ (back.ticks.size(), 2u);
        EXPECT_DOUBLE_EQ (back.ticks[1], c.ticksOfB);
        // The tolerance is needed because MIDI stores the tempo as whole microseconds per quarter
        // note: 137 bpm is about 437956.2, and the lost fraction shifts the times a little.
        EXPECT_NEAR (back.seconds[0], 0.5, 0.001);
        EXPECT_NEAR (back.seconds[1], 2.0, 0.001);
        EXPECT_FALSE (back.hasProgramChange);
        EXPECT_TRUE (back.trackName.isEmpty());
    }
    ASSERT_TRUE (NoteMidiExport::exportNotesAsMidiFile ((folder / "named.mid"), { &a },
                                                        { .trackName = "Melody", .regionEnd = 100.0 }, 120.0));
    EXPECT_EQ (readBack ((folder / "named.mid")).trackName, "Melody");
}

TEST (NoteMidiExport, AFailedWriteLeavesNoFileAndNoTemporaryOne)
{
    testing_support::TempFolder folder;
    const auto a = makeNote (60, 0.5f, 1.0f);
    // The parent folder is never created, and the export has to report failure instead of making
    // it.
    const auto missingFolder = (folder / "missing").getChildFile ("notes.mid");
    EXPECT_FALSE (NoteMidiExport::exportNotesAsMidiFile (missingFolder, { &a }, { .regionEnd = 100.0 }, 120.0));
    EXPECT_FALSE (missingFolder.exists());

    // A target that is a folder cannot be replaced: it stays, and no temporary file is left.
    const auto folderTarget = (folder / "taken.mid");
    ASSERT_TRUE (folderTarget.createDirectory());
    EXPECT_FALSE (NoteMidiExport::exportNotesAsMidiFile (folderTarget, { &a }, { .regionEnd = 100.0 }, 120.0));
    EXPECT_TRUE (folderTarget.isDirectory());
    // findFiles leaves folders out, so taken.mid itself is not counted and 0 means nothing was
    // left beside it.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (NoteExtractionNames, NamesNotesAndReadsNamesBack)
{
    // The octave is the number / 12 - 1 and the remainder picks the letter: 58 gives 4 - 1 = 3
    // with remainder 10, hence A#3. Black keys are written as sharps.
    const struct
    {
        int number;
        const char* name;
    } cases[] = { { 60, "C4" }, { 58, "A#3" }, { 69, "A4" }, { 0, "C-1" }, { 127, "G9" }, { 61, "C#4" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (NoteExtraction::noteName (c.number), c.name);
        EXPECT_EQ (NoteExtraction::parseNoteName (c.name), c.number);
    }
    // Flats and a lower-case letter can be read although names are written with sharps, so text
    // may change on a round trip: Bb3 reads as 58, which is written A#3.
    for (const char* text : { "Bb3", "bb3", "Db4" })
        EXPECT_GT (NoteExtraction::parseNoteName (text), 0) << text;
    EXPECT_EQ (NoteExtraction::parseNoteName ("Bb3"), 58);
    // Failure is -1 because 0 is the valid note C-1. G#9 would be 128, one above the highest MIDI
    // note, and C4x and C1- show that trailing characters are refused.
    for (const char* text : { "", "A", "H4", "Verse", "C4x", "G#9", "C1-" })
        EXPECT_EQ (NoteExtraction::parseNoteName (text), -1) << text;
}

// Extracted notes go into the notes lane beside the user's own markers; a new extraction replaces
// only the last one's, in one undoable step.
TEST (NoteExtraction, ReplacesOnlyTheExtractedMarkersOfTheNotesLane)
{
    NotesDataModel notes;
    juce::UndoManager undo;
    // Passing no undo manager here and for the first extraction keeps both out of the history, so
    // the undo calls further down can revert only the second extraction.
    notes.addMarker (1.0f, "Solo", nullptr);

    auto first = makeNoteEventList();
    for (auto [pitch, start] : { std::pair { 60, 0.5f }, std::pair { 62, 1.5f } })
        first->events.push_back (std::make_unique<NoteEvent> (makeNote (pitch, start, start + 0.4f, { 0, 1, 1 })));
    first->sortAndIndex();
    NoteExtraction::replaceExtractedMarkers (notes, *first, 0.0116, nullptr);

    // Joins the labels in child order and reads the lane afresh at each call, so one comparison
    // covers which markers remain and whether they are in time order.
    const auto texts = [&]
    {
        juce::StringArray out;
        for (const auto& m : notes.getState())
            out.add (m[IDs::markerText].toString());
        return out.joinIntoString (" ");
    };
    EXPECT_EQ (texts(), "C4 Solo D4");

    auto second = makeNoteEventList();
    second->events.push_back (std::make_unique<NoteEvent> (makeNote (69, 2.0f, 2.5f)));
    second->sortAndIndex();
    // The caller opens the transaction. Removing C4 and D4 and adding A4 both fall into it, so one
    // undo reverses the two together.
    undo.beginNewTransaction (NoteExtraction::kUndoName);
    NoteExtraction::replaceExtractedMarkers (notes, *second, 0.0116, &undo);
    EXPECT_EQ (texts(), "Solo A4");
    EXPECT_EQ (undo.getUndoDescription(), NoteExtraction::kUndoName);
    undo.undo();
    EXPECT_EQ (texts(), "C4 Solo D4");
    undo.redo(); // the note comes back whole
    EXPECT_EQ (texts(), "Solo A4");
    // Child 1 is A4, after Solo at 1.0 s. The label alone would not show whether redo also
    // restored the stored pitch and end time.
    EXPECT_EQ ((int) notes.getState().getChild (1)[NoteExtraction::extractedNote], 69);
    EXPECT_FLOAT_EQ ((float) notes.getState().getChild (1)[IDs::endTime], 2.5f);
    undo.undo();
    EXPECT_EQ (texts(), "C4 Solo D4");
    EXPECT_EQ ((int) notes.getState().getChild (2)[NoteExtraction::extractedNote], 62);

    // Back from the lane: the extracted notes with their bends; a renamed note plays its new name.
    notes.getState().getChild (2).setProperty (IDs::markerText, "E4", nullptr);
    // Filled in by notesFromMarkers; starting from 0 shows that the 0.0116 checked below came out
    // of the lane.
    double step = 0.0;
    const auto back = NoteExtraction::notesFromMarkers (notes.getState(), step);
    ASSERT_EQ (back->events.size(), 2u);
    EXPECT_EQ (back->events[0]->pitch, 60);
    EXPECT_EQ (back->events[0]->pitchBends, (std::vector<int8_t> { 0, 1, 1 }));
    EXPECT_FLOAT_EQ (back->events[0]->endTime, 0.9f);
    // This marker was extracted as 62; its edited text, E4, decides the pitch.
    EXPECT_EQ (back->events[1]->pitch, 64);
    EXPECT_DOUBLE_EQ (step, 0.0116);

    testing_support::TempFolder folder;
    juce::String error;
    EXPECT_TRUE (NoteExtraction::exportMarkersAsMidi (notes.getState(), (folder / "lane.mid"), 100.0, "Em", "Song", error)) << error;
    // At 100 bpm, 0.5 s is 0.5 * 100 / 60 * 960 = 800 ticks and 1.5 s is 2400. Solo at 1.0 s would
    // add 1600 if it were taken for a note.
    EXPECT_EQ (readBack ((folder / "lane.mid")).ticks, (std::vector<double> { 800.0, 2400.0 }));

    // With only user markers there is nothing to export: the call fails with a message for the
    // user and creates no file.
    NotesDataModel userOnly;
    userOnly.addMarker (1.0f, "Solo", nullptr);
    EXPECT_FALSE (NoteExtraction::exportMarkersAsMidi (userOnly.getState(), (folder / "none.mid"), 100.0, {}, {}, error));
    EXPECT_TRUE (error.contains ("Extract Notes"));
    EXPECT_FALSE ((folder / "none.mid").exists());
}

// The extracted notes become one MusicXML part on the staff their range asks for; the user's own
// markers are not notes.
TEST (NoteExtraction, ExtractedNotesBecomeOneMusicXmlPartOnTheStaffTheirRangeAsksFor)
{
    struct Case
    {
        const char* what;
        std::vector<int> pitches;
        int staff;
    };
    // G3 is 55 and E4 is 64. The third line goes below the one and above the other, so neither
    // single staff holds it and it gets layout 2. An empty part falls back to 0.
    const Case cases[] = {
        { "a voice from G3 up", { 55, 67, 79 }, 0 },
        { "a bass line up to E4", { 28, 40, 64 }, 1 },
        { "a line crossing both", { 50, 72 }, 2 },
        { "nothing extracted", {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NotesDataModel notes;
        // Placed before the first note, so taking it for a note would change the count and shift
        // the indexes compared below.
        notes.addMarker (0.25f, "Solo", nullptr);
        auto found = makeNoteEventList();
        float start = 0.5f;
        for (int pitch : c.pitches)
        {
            found->events.push_back (std::make_unique<NoteEvent> (makeNote (pitch, start, start + 0.4f)));
            start += 0.5f;
        }
        found->sortAndIndex();
        NoteExtraction::replaceExtractedMarkers (notes, *found, 0.0116, nullptr);

        const auto part = NoteExtraction::musicXmlPartFromMarkers (notes.getState());
        EXPECT_EQ (part.name, "Notes");
        EXPECT_EQ (part.staffLayout, c.staff);
        ASSERT_EQ (part.notes.size(), c.pitches.size());
        for (size_t i = 0; i < c.pitches.size(); ++i)
        {
            EXPECT_EQ (part.notes[i].pitch, c.pitches[i]);
            // Starts advance by 0.5 s from 0.5. The tolerance covers lengths, as 0.4 has no exact
            // float value.
            EXPECT_NEAR (part.notes[i].start, 0.5 + 0.5 * (double) i, 1e-6);
            EXPECT_NEAR (part.notes[i].end - part.notes[i].start, 0.4, 1e-6);
        }
    }
}
} // namespace
