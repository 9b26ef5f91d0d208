// lyrovant-cli export-midi and export-musicxml on a saved song, and what other programs make of
// the files: the MIDI file read back, the MusicXML score opened by MuseScore 3 and turned into
// LilyPond input by musicxml2ly, which LilyPond must compile.

#include "analysis/NoteExtraction.h"
#include "app/Identifiers.h"
#include "app/XmlFileWrite.h"
#include "model/SongDocumentFormat.h"
#include "support/TempFolder.h"
#include "support/TimelineSongs.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

#include <sys/stat.h>

namespace
{
using testing_support::makeSong;
using testing_support::SongSpec;

// Result of one child process. A default one, with exit code -1 and empty output, is what run
// returns when the process could not be started, so a check for 0 fails then too.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Starts the command through env, which sets the variables for this child alone and leaves the
// test process's own environment untouched. Since env is the program being started, a missing tool
// shows up as env's exit code 127 with its message in the output, not as a failed start.
Run run (const juce::StringArray& command, const juce::File& folder, int timeoutMs = 120000)
{
    // MuseScore and LilyPond run without a display of their own and keep their files here.
    juce::StringArray withEnvironment { "env", "QT_QPA_PLATFORM=offscreen", "HOME=" + folder.getFullPathName(),
                                        "XDG_RUNTIME_DIR=" + folder.getFullPathName() };
    withEnvironment.addArray (command);
    juce::ChildProcess process;
    Run r;
    if (! process.start (withEnvironment))
        return r;
    // The output is drained before waiting for the exit: a child that fills the pipe while nobody
    // reads blocks on its next write and would never finish. JUCE captures both stdout and stderr
    // by default, so error messages land here too.
    r.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
        process.kill();
    r.exitCode = (int) process.getExitCode();
    return r;
}

// Runs the program under test in the same environment as the external tools. Its path is a macro
// the build has to define. Arguments stay separate strings, so a path with a space, such as "with
// notes.song", needs no quoting.
Run cli (const juce::StringArray& args, const juce::File& folder)
{
    juce::StringArray command { LYROVANT_CLI_PATH };
    command.addArray (args);
    return run (command, folder);
}

/** Bars of 2 s in 4/4 at 120 BPM, a 7/8 bar (eighths of 2/7 s) at 4 s, 4/4 again from 6 s; chords
    with a bass; three sections. */
SongSpec generatedSong()
{
    SongSpec s;
    // Six times bound five measures: 10.0 closes the fifth bar and does not open a sixth, which is
    // why the score tests expect 5.
    s.bars = { 0.0, 2.0, 4.0, 6.0, 8.0, 10.0 };
    // The last value is the zero-based index of the bar where the signature starts: 4.0 is bars[2]
    // and 6.0 is bars[3]. Keep both in step when moving a bar.
    s.signatures = { { 0.0, 4, 4, 0 }, { 4.0, 7, 8, 2 }, { 6.0, 4, 4, 3 } };
    // A bass is given as a degree of its chord: /3 of F is A and /5 of Bb is F, which the MIDI
    // test expects back as "Fmaj/A" and "Bbmaj7/F". The chords at 1.0 and 3.0 change in the middle
    // of a bar.
    s.chords = { { 0.0, "C" }, { 1.0, "A:min7" }, { 2.0, "F:maj/3" }, { 3.0, "G:7" },
                 { 4.0, "D:min" }, { 6.0, "Bb:maj7/5" }, { 8.0, "C" } };
    s.sections = { { 0.0, "Intro" }, { 4.0, "Verse" }, { 8.0, "Chorus" } };
    // Lies between the chords at 0.0 and 1.0, so its place in the exported event order is
    // unambiguous.
    s.lyrics = { { 0.5, "first line" } };
    s.key = "C";
    return s;
}

/** Two note tracks (a melody with eighth triplets and a tie over a bar line, and a bass line) and
    drums on channel 10, as a MIDI file at 120 BPM. */
void writeNotes (const juce::File& file)
{
    juce::MidiFile midi;
    // 960 divides by three, so the triplet notes fall on whole ticks: each lasts 320, and they
    // start at 960, 1280 and 1600.
    midi.setTicksPerQuarterNote (960);
    // Takes starts and lengths in quarter-note beats and turns them into ticks by multiplying by
    // 960, which has to match the resolution set above.
    auto addTrack = [&] (const char* name, int channel, std::vector<std::tuple<double, double, int>> notes)
    {
        juce::MidiMessageSequence track;
        // Meta event type 3 is the track name; the score export uses it as the part name, as the
        // check for "Melody" shows.
        track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0);
        for (const auto& [startBeats, lengthBeats, pitch] : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 100), startBeats * 960);
            track.addEvent (juce::MidiMessage::noteOff (channel, pitch), (startBeats + lengthBeats) * 960);
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
    };
    juce::MidiMessageSequence tempo;
    // 500000 microseconds per quarter note, so a beat lasts 0.5 s and beat 4 is the song's second
    // bar at 2 s. The track holds no notes and must not count as a part: the score is expected to
    // have 3, not 4.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    midi.addTrack (tempo);
    const double third = 1.0 / 3.0;
    // The triplet fills beat 1 to 2. The long note runs from beat 2 to 5 and so crosses the bar
    // line at beat 4. The melody ends at beat 8, which is 4 s, just before the 7/8 bar.
    addTrack ("Melody", 1,
              { { 0, 1, 72 }, { 1, third, 74 }, { 1 + third, third, 76 }, { 1 + 2 * third, third, 77 },
                { 2, 3, 79 },                                     // a dotted half tied into bar 2
                { 5, 1, 77 }, { 6, 1, 76 }, { 7, 1, 74 } });
    // 36/7 beats are 18/7 s: the whole 2 s bar from beat 4 plus 4/7 s, or two eighths of 2/7 s.
    // The last note starts at beat 12, which is 6 s, where 4/4 returns.
    addTrack ("Bass", 2, { { 0, 2, 36 }, { 2, 2, 45 }, { 4, 36.0 / 7.0, 41 }, { 12, 4, 34 } }); // F: a bar, then two eighths of the 7/8 bar
    addTrack ("Drums", 10, { { 0, 0.5, 36 }, { 0, 0.5, 42 }, { 0.5, 0.5, 42 }, { 1, 0.5, 38 }, { 1, 0.5, 42 },
                             { 1.5, 0.5, 42 } });
    juce::FileOutputStream out (file);
    // JUCE opens an existing file positioned at its end, so without the rewind and truncate new
    // data would follow the old.
    out.setPosition (0);
    out.truncate();
    // Format 1 keeps the tracks separate but simultaneous, so the tempo in the first track holds
    // for the others.
    midi.writeTo (out, 1);
}

// Gives each test its own folder holding a saved song and a MIDI file of notes. GoogleTest builds
// a new fixture object per test, so files written by one test are not seen through another's
// members.
class ExportCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto xml = SongDocumentFormat::createSongXml (makeSong (generatedSong()));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs the exporter
        // on a song that was never saved.
        ASSERT_NE (xml, nullptr);
        ASSERT_TRUE (XmlFileWrite::writeXmlAtomically (*xml, song, 0).wasOk());
        writeNotes (notes);
    }

    // Must stay the first member: the three below are initialised from it, and C++ initialises
    // members in order of declaration.
    testing_support::TempFolder temp;
    juce::File folder = temp.get();
    juce::File song = temp / "generated.song";
    juce::File notes = temp / "notes.mid";
};

/** What MuseScore read: per measure its length in beats and the time signature shown, and the
    chord names it shows (root, name and bass as it writes them into its own file). */
struct MuseScoreReading
{
    // Each entry starts with the one-based measure number, as in "3:7/8", so a signature shown at
    // the wrong bar fails the comparison.
    std::vector<juce::String> timeSignatures; // "7/8" at each measure that shows one
    // Measures, time signatures, chords and rehearsal marks are read from the first staff alone;
    // otherwise a three-staff score would count its five measures as fifteen.
    int measures = 0;
    std::vector<juce::String> chords;          // "root name/bass" in tonal pitch classes
    std::vector<juce::String> rehearsals;
    int staves = 0;
    std::vector<int> tuplets, ties;              // per staff
    std::vector<juce::String> staffGroups;       // "pitched" or "percussion", per staff
    std::vector<juce::String> clefs;             // the first clef's type ("G", "F", "PERC"), per staff
};

// Has MuseScore convert the score to .mscx, its plain XML format, and collects what the tests
// compare from that file. If the conversion or parsing fails, the reading comes back empty and the
// caller's comparisons fail as well.
MuseScoreReading readWithMuseScore (const juce::File& score, const juce::File& folder)
{
    MuseScoreReading reading;
    const auto converted = folder.getChildFile (score.getFileNameWithoutExtension() + ".mscx");
    const auto r = run ({ "mscore3", "-o", converted.getFullPathName(), score.getFullPathName() }, folder);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a reading.
    EXPECT_TRUE (converted.existsAsFile()) << "mscore3 (package musescore3) did not convert the score: " << r.output;
    auto root = juce::parseXML (converted);
    if (root == nullptr)
        return reading;
    auto* scoreElement = root->getChildByName ("Score");
    if (scoreElement == nullptr)
        return reading;
    // Staves occur twice in the file: inside Part with their type, and directly under Score with
    // their music. The type is taken here and the contents below, so both lists run in staff
    // order.
    for (auto* part : scoreElement->getChildWithTagNameIterator ("Part"))
        for (auto* staff : part->getChildWithTagNameIterator ("Staff"))
            if (auto* type = staff->getChildByName ("StaffType"))
                reading.staffGroups.push_back (type->getStringAttribute ("group"));
    for (auto* staff : scoreElement->getChildWithTagNameIterator ("Staff"))
    {
        ++reading.staves;
        // A fresh entry per staff before its measures are walked; the loop below writes to back(),
        // which therefore always belongs to the current staff.
        reading.tuplets.push_back (0);
        reading.ties.push_back (0);
        reading.clefs.push_back ({});
        for (auto* measure : staff->getChildWithTagNameIterator ("Measure"))
        {
            // This takes the first voice of the measure; a measure without one gives a null start
            // and the loop is skipped.
            auto* voice = measure->getChildByName ("voice");
            for (auto* e = voice != nullptr ? voice->getFirstChildElement() : nullptr; e != nullptr; e = e->getNextElement())
            {
                // The isEmpty test keeps the staff's first clef and ignores later changes. A staff
                // without a clef element keeps an empty string.
                if (e->hasTagName ("Clef") && reading.clefs.back().isEmpty())
                    reading.clefs.back() = e->getChildElementAllSubText ("concertClefType", {});
                // One Tuplet element stands for the whole group, so three triplet eighths add 1,
                // not 3.
                reading.tuplets.back() += e->hasTagName ("Tuplet") ? 1 : 0;
                if (e->hasTagName ("Chord"))
                    for (auto* note : e->getChildWithTagNameIterator ("Note"))
                        for (auto* spanner : note->getChildWithTagNameIterator ("Spanner"))
                            reading.ties.back() += spanner->getStringAttribute ("type") == "Tie" && spanner->getChildByName ("next") != nullptr ? 1 : 0;
            }
        }
        if (reading.staves > 1)
            continue;
        for (auto* measure : staff->getChildWithTagNameIterator ("Measure"))
        {
            // Counted before the voice check, so that a measure without a voice still counts and
            // the numbers in timeSignatures stay right.
            ++reading.measures;
            auto* voice = measure->getChildByName ("voice");
            if (voice == nullptr)
                continue;
            for (auto* e : voice->getChildIterator())
            {
                if (e->hasTagName ("TimeSig"))
                    reading.timeSignatures.push_back (juce::String (reading.measures) + ":" + e->getChildElementAllSubText ("sigN", {})
                                                      + "/" + e->getChildElementAllSubText ("sigD", {}));
                if (e->hasTagName ("Harmony"))
                {
                    // The space is added even when the name is empty, so a plain C major reads "14
                    // " and F over A reads "13 /17". The expected list relies on those spaces.
                    auto text = e->getChildElementAllSubText ("root", {}) + " " + e->getChildElementAllSubText ("name", {});
                    if (e->getChildByName ("base") != nullptr)
                        text << "/" << e->getChildElementAllSubText ("base", {});
                    reading.chords.push_back (text);
                }
                if (e->hasTagName ("RehearsalMark"))
                    reading.rehearsals.push_back (e->getChildElementAllSubText ("text", {}));
            }
        }
    }
    return reading;
}

// MuseScore names roots and basses by tonal pitch class: C 14, D 16, E 18, F 13, G 15, A 17,
// B 19, Bb 12.
const std::vector<juce::String> kChordsAsMuseScoreReadsThem {
    "14 ", "17 m7", "13 /17", "15 7", "16 m", "12 maj7/13", "14 ",
};
// Measures 2 and 5 are missing on purpose: they continue the signature before them and must not
// show it again.
const std::vector<juce::String> kTimeSignatures { "1:4/4", "3:7/8", "4:4/4" };

TEST_F (ExportCommandsTest, MuseScoreReadsTheScoreWithNoteTracks)
{
    const auto score = temp / "generated.musicxml";
    const auto r = cli ({ "export-musicxml", song.getFullPathName(), score.getFullPathName(), "--notes",
                          notes.getFullPathName(), "--snap", "1" }, folder);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("3 parts")) << r.output;

    const auto reading = readWithMuseScore (score, folder);
    EXPECT_EQ (reading.measures, 5);
    EXPECT_EQ (reading.staves, 3);
    EXPECT_EQ (reading.timeSignatures, kTimeSignatures);
    EXPECT_EQ (reading.chords, kChordsAsMuseScoreReadsThem);
    EXPECT_EQ (reading.rehearsals, (std::vector<juce::String> { "Intro", "Verse", "Chorus" }));
    // The melody's eighth triplets are one triplet, its long note one tie over the bar line; the
    // bass has one tie (a whole bar and two eighths); the drums sit on a percussion staff.
    EXPECT_EQ (reading.tuplets, (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ (reading.ties, (std::vector<int> { 1, 1, 0 }));
    EXPECT_EQ (reading.staffGroups, (std::vector<juce::String> { "pitched", "pitched", "percussion" }));

    // Each part's clef as written: the bass line (B flat 1 to A2) on the bass clef, not the treble's
    // ledger lines.
    auto root = juce::parseXML (score);
    ASSERT_NE (root, nullptr);
    juce::StringArray clefs;
    for (auto* part : root->getChildWithTagNameIterator ("part"))
        if (auto* clef = part->getChildByName ("measure")->getChildByName ("attributes")->getChildByName ("clef"))
            clefs.add (clef->getChildElementAllSubText ("sign", {}) + clef->getChildElementAllSubText ("line", {}));
    // The percussion clef has no line element, so its entry is the sign alone, while the others
    // join sign and line.
    EXPECT_EQ (clefs.joinIntoString (" "), "G2 F4 percussion");
    EXPECT_EQ (reading.clefs, (std::vector<juce::String> { "G", "F", "PERC" }));
}

// Without --notes the same song becomes a single staff, yet its measures, signatures and chords
// must read exactly as in the score with note tracks.
TEST_F (ExportCommandsTest, MuseScoreReadsTheChordSheet)
{
    const auto score = temp / "sheet.musicxml";
    const auto r = cli ({ "export-musicxml", song.getFullPathName(), score.getFullPathName() }, folder);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("chord sheet")) << r.output;

    const auto reading = readWithMuseScore (score, folder);
    EXPECT_EQ (reading.measures, 5);
    EXPECT_EQ (reading.staves, 1);
    EXPECT_EQ (reading.timeSignatures, kTimeSignatures);
    EXPECT_EQ (reading.chords, kChordsAsMuseScoreReadsThem);
}

// Notes extracted into the song's notes lane are a part of their own, before the MIDI file's tracks;
// the user's own note markers are not notes.
TEST_F (ExportCommandsTest, TheSongsExtractedNotesAreAPartOfTheScore)
{
    auto tree = makeSong (generatedSong());
    // A ValueTree is a handle to shared data, so markers appended to lane end up in tree, which is
    // what gets saved below.
    auto lane = tree.getChildWithName (IDs::Markers);
    // Has no extractedNote property, which sets it apart from the three notes that follow.
    lane.appendChild (testing_support::marker (IDs::Marker, 0.2, "Solo"), nullptr);
    for (auto [start, name, pitch] : { std::tuple { 0.0, "C5", 72 }, std::tuple { 0.5, "D5", 74 }, std::tuple { 1.0, "E5", 76 } })
    {
        auto note = testing_support::marker (IDs::Marker, start, name, start + 0.5);
        // This property marks the marker as an extracted note and carries its MIDI pitch; the
        // marker's name is just its label.
        note.setProperty (NoteExtraction::extractedNote, pitch, nullptr);
        lane.appendChild (note, nullptr);
    }
    const auto withNotes = temp / "with notes.song";
    auto xml = SongDocumentFormat::createSongXml (tree);
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (XmlFileWrite::writeXmlAtomically (*xml, withNotes, 0).wasOk());

    const auto score = temp / "own notes.musicxml";
    auto r = cli ({ "export-musicxml", withNotes.getFullPathName(), score.getFullPathName() }, folder);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // One part means the notes lane alone: "Solo" adds none.
    EXPECT_TRUE (r.output.contains ("1 parts")) << r.output;
    const auto text = score.loadFileAsString();
    EXPECT_TRUE (text.contains ("<part-name>Notes</part-name>")) << text.substring (0, 2000);
    for (const char* step : { "<step>C</step>", "<step>D</step>", "<step>E</step>" })
        EXPECT_TRUE (text.contains (step)) << step;

    // Writes to the same target again, so this run also replaces an existing score. The lane's
    // part plus the file's three note tracks make the 4 parts expected below.
    r = cli ({ "export-musicxml", withNotes.getFullPathName(), score.getFullPathName(), "--notes", notes.getFullPathName() }, folder);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("4 parts")) << r.output;
    const auto parts = score.loadFileAsString();
    EXPECT_LT (parts.indexOf ("<part-name>Notes</part-name>"), parts.indexOf ("<part-name>Melody</part-name>"));
}

TEST_F (ExportCommandsTest, LilyPondCompilesWhatMusicXml2lyMakesOfTheScores)
{
    for (const bool withNotes : { true, false })
    {
        SCOPED_TRACE (withNotes ? "with note tracks" : "chord sheet");
        // The two rounds need different stems, because the .ly and .pdf names are derived from
        // them: a PDF left by the first round would otherwise satisfy the check in the second.
        const auto score = temp / (withNotes ? "notes.musicxml" : "sheet.musicxml");
        juce::StringArray args { "export-musicxml", song.getFullPathName(), score.getFullPathName() };
        if (withNotes)
            args.addArray ({ "--notes", notes.getFullPathName() });
        ASSERT_EQ (cli (args, folder).exitCode, 0);

        const auto ly = temp / (score.getFileNameWithoutExtension() + ".ly");
        const auto converted = run ({ "musicxml2ly", "--output=" + ly.getFullPathName(), score.getFullPathName() }, folder);
        // Fatal, since LilyPond would have no input. The compile checks below are not, so a
        // failure with note tracks still lets the chord sheet be tried.
        ASSERT_EQ (converted.exitCode, 0) << "musicxml2ly (package lilypond): " << converted.output;
        // LilyPond's -o takes the name without an extension and adds .pdf itself.
        const auto compiled = run ({ "lilypond", "--loglevel=ERROR", "-o", (temp / score.getFileNameWithoutExtension()).getFullPathName(),
                                     ly.getFullPathName() }, folder);
        EXPECT_EQ (compiled.exitCode, 0) << compiled.output;
        EXPECT_TRUE ((temp / (score.getFileNameWithoutExtension() + ".pdf")).existsAsFile()) << compiled.output;
    }
}

TEST_F (ExportCommandsTest, MidiExportOfASavedSong)
{
    const auto midiFile = temp / "markers.mid";
    const auto r = cli ({ "export-midi", song.getFullPathName(), midiFile.getFullPathName(), "--name", "Generated" }, folder);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    juce::FileInputStream in (midiFile);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // Names, chords, sections, lyrics and time signatures share one track; the ASSERT also guards
    // the getTrack (0) below.
    ASSERT_EQ (midi.getNumTracks(), 1);
    std::vector<juce::String> texts;
    int timeSignatures = 0;
    for (const auto* holder : *midi.getTrack (0))
    {
        // JUCE counts every text-like meta event here, including track names, lyrics and markers,
        // so the list mixes them in event order.
        if (holder->message.isTextMetaEvent())
            texts.push_back (holder->message.getTextFromTextMetaEvent());
        timeSignatures += holder->message.isTimeSignatureMetaEvent() ? 1 : 0;
    }
    // The --name text comes first, then events by time. At equal times the chord precedes the
    // section: "C" before "Intro" at 0.0 and "Dmin" before "Verse" at 4.0.
    EXPECT_EQ (texts, (std::vector<juce::String> { "Generated", "C", "Intro", "first line", "Amin7", "Fmaj/A", "G7",
                                                   "Dmin", "Verse", "Bbmaj7/F", "C", "Chorus" }));
    EXPECT_EQ (timeSignatures, 3);
}

// What sits beside an export under the name an earlier writer used for its temporary is the
// user's: a link to another file, their own file, a FIFO (which made the export hang).
TEST_F (ExportCommandsTest, FilesPlantedBesideAnExportAreLeftAlone)
{
    const auto victim = temp / "victim.txt";
    ASSERT_TRUE (victim.replaceWithText ("the user's text"));
    ASSERT_TRUE (victim.createSymbolicLink (temp / "a.mid.part", true));
    ASSERT_TRUE ((temp / "b.musicxml.part").replaceWithText ("the user's part"));
    ASSERT_EQ (::mkfifo ((temp / "c.mid.part").getFullPathName().toRawUTF8(), 0600), 0);

    // Each target meets one kind of neighbour: a.mid the link, b.musicxml the plain file, c.mid
    // the FIFO.
    for (const auto* name : { "a.mid", "b.musicxml", "c.mid" })
    {
        SCOPED_TRACE (name);
        const auto target = temp / name;
        const juce::String command = target.hasFileExtension ("mid") ? "export-midi" : "export-musicxml";
        const auto r = cli ({ command, song.getFullPathName(), target.getFullPathName() }, folder);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // A writer that wrote through the planted link and then renamed it would leave the target
        // as a link to the victim.
        EXPECT_FALSE (target.isSymbolicLink());
        EXPECT_GT (target.getSize(), 0);
    }
    EXPECT_EQ (victim.loadFileAsString(), "the user's text");
    EXPECT_EQ ((temp / "b.musicxml.part").loadFileAsString(), "the user's part");
    EXPECT_TRUE ((temp / "a.mid.part").isSymbolicLink());
}

// A name whose bytes are not UTF-8 was written under another name and reported as a third.
TEST_F (ExportCommandsTest, ATargetNameThatIsNotUtf8IsRefused)
{
    const auto out = temp / "names";
    ASSERT_TRUE (out.createDirectory());
    // Through the shell: the process starter takes text, not bytes.
    const auto r = run ({ "sh", "-c", "exec \"$0\" export-midi \"$1\" \"$2/$(printf 'bad\\377\\376.mid')\"",
                          LYROVANT_CLI_PATH, song.getFullPathName(), out.getFullPathName() },
                        folder);
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("bad\\xff\\xfe.mid")) << r.output;
    EXPECT_TRUE (r.output.contains ("not UTF-8")) << r.output;
    // The folder must stay empty, which also rules out a file written under an altered name.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Runs a table of failing calls. Exit code 2 stands for a command line that is itself wrong, 1 for
// a well-formed one that cannot be carried out, such as a missing song or an empty range.
TEST_F (ExportCommandsTest, ErrorsAreOneLineAndAFailingExitCode)
{
    const auto garbage = temp / "garbage.song";
    ASSERT_TRUE (garbage.replaceWithText ("not a song"));
    const auto notMidi = temp / "garbage.mid";
    ASSERT_TRUE (notMidi.replaceWithText ("not MIDI"));
    // Shared by most cases as the target, and never created, so one check after the loop covers
    // them together.
    const auto out = (temp / "out").getFullPathName();
    // Opening a FIFO without a writer for reading would wait for one forever.
    const auto fifo = temp / "notes.fifo";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // An empty range covers both equal ends (5 to 5) and reversed ones (4 to 2). "1-2" has to be
    // refused as a whole and not read as 1. An out-of-range --snap value is reported as an unknown
    // option, although --snap 1 is accepted.
    const Case cases[] = {
        { "no target", { "export-midi", song.getFullPathName() }, 2, "export-midi takes SONG OUT" },
        { "missing song", { "export-midi", (temp / "none.song").getFullPathName(), out }, 1, "no such song file" },
        { "not a song", { "export-musicxml", garbage.getFullPathName(), out }, 1, "cannot read the song" },
        { "range not a number", { "export-midi", song.getFullPathName(), out, "--start", "soon" }, 2, "--start takes a number" },
        { "empty range", { "export-midi", song.getFullPathName(), out, "--start", "5", "--end", "5" }, 1, "the range to export is empty" },
        { "transpose too far", { "export-midi", song.getFullPathName(), out, "--transpose", "30" }, 2, "--transpose takes whole semitones" },
        { "snap out of range", { "export-musicxml", song.getFullPathName(), out, "--snap", "7" }, 2, "unknown option for export-musicxml: --snap" },
        { "notes not MIDI", { "export-musicxml", song.getFullPathName(), out, "--notes", notMidi.getFullPathName() }, 1, "not a MIDI file" },
        { "target folder missing", { "export-midi", song.getFullPathName(), (temp / "no/such.mid").getFullPathName() }, 1, "cannot write" },
        { "target is a folder", { "export-musicxml", song.getFullPathName(), folder.getFullPathName() }, 1, "a folder has that name" },
        { "a number with a tail", { "export-midi", song.getFullPathName(), out, "--start", "1-2" }, 2, "--start takes a number" },
        { "negative output start", { "export-midi", song.getFullPathName(), out, "--at", "-2" }, 2, "--at takes a time of 0 or more" },
        { "negative end", { "export-musicxml", song.getFullPathName(), out, "--end", "-1" }, 2, "--end takes a time of 0 or more" },
        { "empty score range", { "export-musicxml", song.getFullPathName(), out, "--start", "4", "--end", "2" }, 1,
          "the range to export is empty" },
        { "notes from a FIFO", { "export-musicxml", song.getFullPathName(), out, "--notes", fifo.getFullPathName() }, 1,
          "cannot read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = cli (c.args, folder);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // The final newline is trimmed first, so any newline left means that the message took more
        // than one line.
        EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << r.output;
    }
    EXPECT_FALSE (juce::File (out).exists());
}
} // namespace
