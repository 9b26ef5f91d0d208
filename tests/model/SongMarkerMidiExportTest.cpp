/*
 * Checks the exporter that turns a song's timeline into a MIDI track of meta events, from single
 * texts and events up to the bytes on disk. Most tests fill a SongSpec, make the timeline models
 * from it and pass them through build(), which yields a sequence stamped in seconds. That sequence
 * is either compared as text through describe(), or converted to ticks and written to a temporary
 * folder, where the file is checked. The conversion has to come between building and writing,
 * because the file stores ticks. Tables of cases carry the edge values, and SCOPED_TRACE names the
 * failing row.
 */
#include "model/SongMarkerMidiExport.h"

#include "app/Identifiers.h"
#include "model/SongTimelineModels.h"
#include "support/TempFolder.h"
#include "support/TimelineSongs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
using namespace SongMarkerMidi;
using testing_support::SongSpec;
using testing_support::makeSong;

// Gathers the models and the range into the exporter's two arguments, so a test names just what it
// varies. The key comes from the chord model and not from a parameter, so a test sets it through
// SongSpec::key. With problems left null, a test receives no messages about events that were left
// out.
juce::MidiMessageSequence build (SongTimelineModels& m, double start, double end, double output, int flags,
                                 const juce::String& name = {}, int transpose = 0, juce::StringArray* problems = nullptr)
{
    return buildSongMarkerSequence ({ .beats = m.beats,
                                      .timeSignatures = m.timeSignatures,
                                      .chords = m.chords,
                                      .lyrics = m.lyrics,
                                      .notes = m.notes,
                                      .sections = m.sections },
                                    { .rangeStart = start,
                                      .rangeEnd = end,
                                      .outputStart = output,
                                      .flags = flags,
                                      .trackName = name,
                                      .keyName = m.chords.getKey().toStdString(),
                                      .transposeSemitones = transpose,
                                      .problems = problems });
}

/** "seconds kind text" per event: kind is the meta type in hex, text the event's text or, for
    tempo and time-signature events, their numbers. */
std::vector<std::string> describe (const juce::MidiMessageSequence& sequence)
{
    // One string per event lets a whole sequence be compared in one EXPECT_EQ, which also checks
    // order and count. For example, a 3/4 signature at 4 s reads "4.000 58 3/4".
    std::vector<std::string> out;
    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        juce::String text;
        // The tempo is compared in whole microseconds per quarter note, the unit the event stores,
        // so 120 BPM reads 500000. Rounding removes the floating-point error of going through
        // seconds.
        if (m.isTempoMetaEvent())
            text = juce::String (juce::roundToInt (m.getTempoSecondsPerQuarterNote() * 1.0e6));
        else if (m.isTimeSignatureMetaEvent())
        {
            // The second data byte holds the denominator as a power of two: 3 stands for 1 << 3 =
            // 8.
            const auto* d = m.getMetaEventData();
            text = juce::String (d[0]) + "/" + juce::String (1 << d[1]);
        }
        else if (m.isTextMetaEvent())
            text = m.getTextFromTextMetaEvent();
        out.push_back ((juce::String (m.getTimeStamp(), 3) + " " + juce::String::toHexString (m.getMetaEventType()) + " " + text)
                           .toStdString());
    }
    return out;
}

// Gives the file's bytes as hex without the spaces that toHexString puts between them. A file that
// cannot be read gives an empty string, so a comparison with expected bytes fails.
juce::String hexOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::String::toHexString (data.getData(), (int) data.getSize()).removeCharacters (" ");
}

/** Four bars of 2 s (4/4, then 7/8 from 4 s), a chord with a bass, sections, a lyric and a cue. */
SongSpec goldenSong()
{
    SongSpec s;
    // The bar line at 6 s closes the third bar and has no successor to give it a length. The
    // golden test relies on this for its one reported problem.
    s.bars = { 0.0, 2.0, 4.0, 6.0 };
    // The fourth number is the index in bars of the line where the signature starts: 4.0 s is
    // bars[2].
    s.signatures = { { 0.0, 4, 4, 0 }, { 4.0, 7, 8, 2 } };
    // The third above D is F sharp, so this chord is written as "Dmaj7/F#". "N" is written as
    // "NC".
    s.chords = { { 0.0, "D:maj7/3" }, { 2.0, "N" } };
    s.sections = { { 0.0, "Intro" }, { 4.0, "Verse" } };
    s.lyrics = { { 1.0, "la" } };
    s.notes = { { 5.0, "cue" } };
    s.key = "F#m";
    return s;
}

// The whole expected file, with 960 ticks per quarter note (03 c0) and a track of 108 bytes (6c).
// Each event starts with its distance in ticks from the one before, seven bits to a byte. At 120
// BPM one second is 1920 ticks, or 8f 00. In the 7/8 bar 3.5 quarters fill 2 s, so one second is
// 1680 ticks, or 8d 10. A change to any event's length also changes the 6c.
const char* const kGoldenHex =
    "4d 54 68 64 00 00 00 06 00 01 00 01 03 c0 "
    "4d 54 72 6b 00 00 00 6c "
    "00 ff 03 04 53 6f 6e 67 "          // track name "Song"
    "00 ff 59 02 03 01 "                // F# minor: three sharps, minor
    "00 ff 51 03 07 a1 20 "             // 120 BPM
    "00 ff 58 04 04 02 18 08 "          // 4/4
    "00 ff 06 08 44 6d 61 6a 37 2f 46 23 " // "Dmaj7/F#"
    "00 ff 06 05 49 6e 74 72 6f "       // "Intro"
    "8f 00 ff 05 02 6c 61 "             // 1 s: lyric "la"
    "8f 00 ff 51 03 07 a1 20 "          // 2 s: 120 BPM again (a new bar)
    "00 ff 06 02 4e 43 "                // "NC"
    "9e 00 ff 51 03 08 b8 25 "          // 4 s: a 7/8 bar of 2 s, 105 BPM
    "00 ff 58 04 07 03 18 08 "          // 7/8
    "00 ff 06 05 56 65 72 73 65 "       // "Verse"
    "8d 10 ff 07 03 63 75 65 "          // 5 s: cue point "cue"
    "00 ff 2f 00";

TEST (SongMarkerMidiExport, GoldenFileOfEveryKindOfEvent)
{
    SongTimelineModels song (makeSong (goldenSong()));
    juce::StringArray problems;
    auto sequence = build (song, 0.0, 8.0, 0.0, everything, "Song", 0, &problems);
    // Replaces the seconds with ticks in place. The 120 is the tempo that holds until the first
    // tempo event.
    convertSecondsToTicks (sequence, 120.0);
    testing_support::TempFolder temp;
    const auto file = temp / "song.mid";
    ASSERT_TRUE (writeMidiFile (file, sequence));
    EXPECT_EQ (hexOf (file), juce::String (kGoldenHex).removeCharacters (" "));
    // The last bar line starts no bar, so it has no tempo: said, not written.
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].contains ("6.000 s")) << problems[0];
}

// Guards against a mistake shared by the writer and the hand-made bytes above: an independent
// parser has to find the same events.
TEST (SongMarkerMidiExport, AnotherMidiReaderReadsTheGoldenFile)
{
    SongTimelineModels song (makeSong (goldenSong()));
    auto sequence = build (song, 0.0, 8.0, 0.0, everything, "Song");
    convertSecondsToTicks (sequence, 120.0);
    testing_support::TempFolder temp;
    const auto file = temp / "song.mid";
    ASSERT_TRUE (writeMidiFile (file, sequence));

    // Prints the file type, resolution and track count, then one line per message: its type, its
    // delta time in ticks and its other values in alphabetical order of their names. That order
    // keeps the output stable. A message without values leaves a trailing space, which the
    // expected end_of_track line includes.
    const juce::String script =
        "import sys, mido\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
        "for m in f.tracks[0]:\n"
        "    d = m.dict(); d.pop('type'); t = d.pop('time')\n"
        "    print(m.type, t, ' '.join(str(d[k]) for k in sorted(d)))\n";
    juce::ChildProcess python;
    // Debian's interpreter, which the python3-mido package installs into.
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", script, file.getFullPathName() }));
    // Reading to the end waits for the process to finish, so the exit code below is final. The
    // output also holds Python's error text, which the failure message then shows.
    const auto output = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << output << "(python3-mido is one of the test packages)";
    EXPECT_EQ (output,
               "1 960 1\n"
               "track_name 0 Song\n"
               "key_signature 0 F#m\n"
               "set_tempo 0 500000\n"
               "time_signature 0 24 4 8 4\n" // clocks, denominator, 32nds, numerator
               "marker 0 Dmaj7/F#\n"
               "marker 0 Intro\n"
               "lyrics 1920 la\n"
               "set_tempo 1920 500000\n"
               "marker 0 NC\n"
               "set_tempo 3840 571429\n"
               "time_signature 0 24 8 8 7\n"
               "marker 0 Verse\n"
               "cue_marker 1680 cue\n"
               "end_of_track 0 \n");
}

// The song has content of every kind, so the empty track shows that the flags decide what is
// written. What remains is the 14-byte header and a 4-byte track holding the end marker.
TEST (SongMarkerMidiExport, NothingToWriteGivesOnlyTheEndOfTrack)
{
    SongTimelineModels song (makeSong (goldenSong()));
    auto sequence = build (song, 0.0, 8.0, 0.0, 0);
    convertSecondsToTicks (sequence, 120.0);
    testing_support::TempFolder temp;
    ASSERT_TRUE (writeMidiFile (temp / "empty.mid", sequence));
    EXPECT_EQ (hexOf (temp / "empty.mid"), "4d546864000000060001000103c04d54726b0000000400ff2f00");
}

// An event's time in the file is its song time minus the range start plus the output start: the
// note at 10.5 s, with range start 10 and output start 4, lands at 4.5 s. The range end is
// exclusive, so the lyric, chord and section at 20 s are absent from ranges ending there.
TEST (SongMarkerMidiExport, RangesPickAndShiftTheEvents)
{
    SongSpec s;
    s.bars = { 0.0, 2.0, 4.0, 6.0, 8.0, 10.0, 12.0, 14.0, 16.0, 18.0, 20.0, 22.0, 24.0 };
    s.signatures = { { 0.0, 4, 4, 0 }, { 14.0, 3, 4, 7 } };
    s.chords = { { 0.0, "C" }, { 10.0, "F" }, { 12.0, "G" }, { 20.0, "A:min" } };
    s.sections = { { 0.0, "Intro" }, { 8.0, "Verse" }, { 16.0, "Chorus" }, { 20.0, "Bridge" } };
    s.lyrics = { { 9.0, "before" }, { 10.0, "first" }, { 15.0, "middle" }, { 20.0, "after" } };
    s.notes = { { 10.5, "take" } };
    SongTimelineModels song (makeSong (s));

    struct Case
    {
        const char* name;
        double start, end, output;
        int flags;
        std::vector<std::string> expected;
    };
    // In the tempo row, bars start at 10, 12 and 14 s. The bar holding the range start keeps its
    // true start, so its event lies at 10 - 11 = -1 s. The last one is a 3/4 bar: 2 s over three
    // quarters gives 666667 microseconds.
    const Case cases[] = {
        { "lyrics from the range start up to its end", 10.0, 20.0, 0.0, lyrics, { "0.000 5 first", "5.000 5 middle" } },
        { "the chord at the range start, then the chord changes", 10.0, 20.0, 0.0, chords,
          { "0.000 6 F", "2.000 6 G" } },
        { "a chord through the whole range gives nothing", 12.5, 19.0, 0.0, chords, {} },
        { "the section at the start, then the ones beginning inside", 10.0, 20.0, 0.0, sections,
          { "0.000 6 Verse", "6.000 6 Chorus" } },
        { "output start moves everything", 10.0, 20.0, 4.0, sections | noteMarkers,
          { "4.000 6 Verse", "4.500 7 take", "10.000 6 Chorus" } },
        { "the signature in force, then the changes", 10.0, 20.0, 0.0, timeSignatures, { "0.000 58 4/4", "4.000 58 3/4" } },
        { "bar tempos from the bar holding the range start", 11.0, 15.0, 0.0, tempoMap,
          { "-1.000 51 500000", "1.000 51 500000", "3.000 51 666667" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (describe (build (song, c.start, c.end, c.output, c.flags)), c.expected);
    }
}

TEST (SongMarkerMidiExport, TimeSignatureTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        int numerator, denominator;
    };
    // A text without a denominator gives 4/4 whatever its numerator, as "12" and "3/" show. The
    // numerator has to fit the event's single byte, so 256 is refused. The zeros in the failing
    // rows are not compared.
    const Case cases[] = {
        { "7/8", true, 7, 8 },     { "12", true, 4, 4 },      { "3/", true, 4, 4 },    { " 6 / 8 ", true, 6, 8 },
        { "x/4", false, 0, 0 },    { "4/0", false, 0, 0 },    { "4/x", false, 0, 0 },  { "99999999999/4", false, 0, 0 },
        { "-3/4", false, 0, 0 },   { "256/4", false, 0, 0 },  { "/4", false, 0, 0 },   { "3/4/4", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TimeSignatureText signature;
        juce::String error;
        ASSERT_EQ (parseTimeSignatureText (c.text, signature, error), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (signature.numerator, c.numerator);
            EXPECT_EQ (signature.denominator, c.denominator);
        }
        else
            EXPECT_TRUE (error.contains (c.text));
    }

    // The event's bytes end with 24 clocks per click and eight 32nd notes per quarter.
    juce::MidiMessageSequence sequence;
    // 8 is stored as its exponent 3, hence the bytes 07 03.
    addTimeSignatureEvent (sequence, 0.0, { 7, 8 });
    const auto& m = sequence.getEventPointer (0)->message;
    EXPECT_EQ (juce::String::toHexString (m.getRawData(), m.getRawDataSize()), "ff 58 04 07 03 18 08");
}

TEST (SongMarkerMidiExport, UnreadableTimeSignaturesAreLeftOutAndSaid)
{
    SongSpec s;
    s.bars = { 0.0, 2.0, 4.0, 6.0, 8.0 };
    s.signatures = { { 0.0, 4, 4, 0 }, { 2.0, 3, 4, 1 }, { 4.0, 3, 4, 2 }, { 6.0, 6, 8, 3 } };
    SongTimelineModels song (makeSong (s));
    // Damaged texts as a hand-edited file may hold them; the same text twice gives one event.
    auto tree = song.timeSignatures.getState();
    tree.getChild (1).setProperty (IDs::markerText, "three/4", nullptr);
    tree.getChild (2).setProperty (IDs::markerText, "three/4", nullptr);
    juce::StringArray problems;
    EXPECT_EQ (describe (build (song, 0.0, 8.0, 0.0, timeSignatures, {}, 0, &problems)),
               (std::vector<std::string> { "0.000 58 4/4", "6.000 58 6/8" }));
    // Two signatures carry the damaged text, but it is reported once.
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].contains ("three/4"));
}

TEST (SongMarkerMidiExport, ChordMarkerTexts)
{
    struct Case
    {
        const char* label;
        const char* key;
        int transpose;
        const char* expected;
    };
    // A bass equal to the root is dropped, as in "A:min/1". Transposing happens before spelling: C
    // sharp plus 2 semitones is D sharp, written Eb.
    const Case cases[] = {
        { "N", "C", 0, "NC" },
        { "", "C", 0, "NC" },
        { "D:maj7/3", "F#m", 0, "Dmaj7/F#" },
        { "A:min/1", "C", 0, "Amin" },
        { "G:7b9", "C", 0, "G7" },                   // alterations are not written
        { "C#:7", "", 2, "Eb7" },                    // transposed roots come out flat
        { "A#:min", "Bb", 0, "Bbmin" },              // the key spells the root
        { "C:maj/5", "no such key", 0, "Cmaj/G" },   // an unknown key spells as C major
        { "E:min/b3", "Em", 0, "Emin/G" },
        { "C:maj~add9", "C", 0, "Cmajadd9" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (chordMarkerText (c.label, c.key, c.transpose), c.expected);
    }
}

TEST (SongMarkerMidiExport, SecondsBecomeTicksAlongTheTempoEvents)
{
    struct Case
    {
        const char* name;
        double initialBpm;
        std::vector<std::pair<double, double>> tempos; // time, bpm
        double markerTime;
        double expectedTicks;
    };
    // At 120 BPM a quarter lasts 0.5 s, so 1.5 s is 3 quarters, or 2880 ticks. In the second row
    // the first second gives 1920 ticks and the next, at 60 BPM, gives 960.
    const Case cases[] = {
        { "120 BPM before any tempo event", 120.0, {}, 1.5, 2880.0 },
        { "a tempo event changes the rate", 120.0, { { 1.0, 60.0 } }, 2.0, 1920.0 + 960.0 },
        { "a zero initial tempo counts as 120", 0.0, {}, 1.5, 2880.0 },
        { "times before the file start count as 0", 120.0, {}, -3.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiMessageSequence sequence;
        for (const auto& [t, bpm] : c.tempos)
            addTempoEvent (sequence, t, bpm);
        addMarkerEvent (sequence, c.markerTime, "x");
        convertSecondsToTicks (sequence, c.initialBpm);
        // The marker is the latest event in every row, so it is the last in the sequence.
        EXPECT_NEAR (sequence.getEventPointer (sequence.getNumEvents() - 1)->message.getTimeStamp(), c.expectedTicks, 1.0e-6);
    }

    juce::MidiMessageSequence sequence;
    EXPECT_FALSE (addTempoEvent (sequence, 0.0, 0.0));
    EXPECT_FALSE (addTempoEvent (sequence, 0.0, -5.0));
    EXPECT_FALSE (addTempoEvent (sequence, 0.0, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE (addTempoEvent (sequence, 0.0, 1.0));
    // 1 BPM would need 60,000,000 microseconds per quarter, but the event has three bytes for it,
    // so the value stops at 16777215.
    EXPECT_EQ (sequence.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 16777215 / 1.0e6);
}

// With an exact grid the tempo comes from the beat lengths, and an event is written where the
// tempo changes, not at every bar. The first event sits at 0 even when the output starts later, as
// the third row shows with output start 2.
TEST (SongMarkerMidiExport, ExactGridTemposFollowTheBeatLengths)
{
    struct Case
    {
        const char* name;
        double start, end, output;
        bool slowerSecondHalf;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "a steady grid gives one event at 0", 0.0, 100.0, 0.0, false, { "0.000 51 500000" } },
        { "a slower half adds one event", 0.0, 100.0, 0.0, true, { "0.000 51 500000", "8.000 51 750000" } },
        { "a range inside the slower half", 9.0, 12.0, 2.0, true, { "0.000 51 750000" } },
        { "a range past the grid's last beat reads nothing beyond it", 50.0, 60.0, 0.0, true, { "0.000 51 750000" } },
        { "an empty range gives nothing", 5.0, 5.0, 0.0, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<double> times;
        // 33 beats: the first 16 are 0.5 s apart, and from 8 s on they are 0.5 or 0.75 s apart.
        // The slower grid ends at 8 + 16 * 0.75 = 20 s, so the range from 50 to 60 s lies past it
        // and takes the last tempo.
        for (int i = 0; i < 33; ++i)
            times.push_back (i < 16 ? i * 0.5 : 8.0 + (i - 16) * (c.slowerSecondHalf ? 0.75 : 0.5));
        std::vector<uint32_t> starts;
        // Nine starts for eight bars: the last one, 32, is the index of the final beat and closes
        // the eighth bar.
        for (uint32_t b = 0; b <= 8; ++b)
            starts.push_back (b * 4);
        auto grid = ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), starts,
                                           std::vector<BarMeter> (8, { 4, 4, 0 }));
        ASSERT_NE (grid, nullptr);
        SongSpec s;
        // These two bar lines end at 2 s, so a tempo change at 8 s can come only from the grid.
        s.bars = { 0.0, 2.0 };
        SongTimelineModels song (makeSong (s));
        ASSERT_TRUE (song.beats.setExactGrid (grid, nullptr));
        EXPECT_EQ (describe (build (song, c.start, c.end, c.output, tempoMap)), c.expected);
    }
}

TEST (SongMarkerMidiExport, TheFileIsReplacedWholeOrNotAtAll)
{
    testing_support::TempFolder temp;
    juce::MidiMessageSequence sequence;
    addMarkerEvent (sequence, 0.0, "x");

    // A longer old file leaves no bytes behind.
    const auto file = temp / "out.mid";
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old ", 100)));
    ASSERT_TRUE (writeMidiFile (file, sequence));
    // Header, track header, a one-letter marker and the end of track make 31 bytes, against the
    // 400 of the old text.
    EXPECT_EQ (file.getSize(), 14 + 8 + 5 + 4);

    // A folder of that name, or a missing folder, fail without touching anything.
    const auto folder = temp / "folder.mid";
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (writeMidiFile (folder, sequence));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (writeMidiFile (temp / "missing/out.mid", sequence));
    // Counts files, not folders, so out.mid has to be the only one: a failed write may not leave a
    // partial or temporary file here.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (SongMarkerMidiExport, ALinkIsWrittenThroughAndAFifoIsLeftAlone)
{
    testing_support::TempFolder temp;
    juce::MidiMessageSequence sequence;
    addMarkerEvent (sequence, 0.0, "x");

    const auto file = temp / "out.mid";
    ASSERT_TRUE (file.replaceWithText ("old"));
    const auto link = temp / "link.mid";
    ASSERT_TRUE (file.createSymbolicLink (link, false));
    ASSERT_TRUE (writeMidiFile (link, sequence));
    // Putting a new file in the link's place would turn it into a plain file and leave the target
    // old. Both the link and the target's size are checked for that reason.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (file.getSize(), 14 + 8 + 5 + 4);

    const auto fifo = temp / "pipe.mid";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a pipe for writing normally blocks until a reader comes, so the writer has to refuse
    // it without waiting, or this test would hang.
    EXPECT_FALSE (writeMidiFile (fifo, sequence));
    struct stat info {};
    // lstat looks at the directory entry itself, so this shows that the pipe was not replaced by a
    // regular file.
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}
} // namespace
