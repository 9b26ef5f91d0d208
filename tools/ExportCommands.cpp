/*
 * Carries out the two export commands from argument list to written file. Both parse their
 * arguments into one shared structure, load the song, check the range, build the output in memory
 * and write it last, so a bad command line or an unreadable song stops the export before the
 * target is written. Failures leave as exceptions, a usage error for malformed arguments and a
 * plain error for the rest, and the return value is 0 on success. Problems met while building are
 * collected in a list and go to stderr, while the closing summary goes to stdout.
 */
#include "ExportCommands.h"

#include "AnalysisRunner.h"

#include "analysis/NoteExtraction.h"
#include "app/UserFiles.h"
#include "model/MusicXmlWriter.h"
#include "model/SongMarkerMidiExport.h"
#include "model/SongTimelineModels.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

using namespace AnalysisRunner;

namespace
{
/** The options every export shares: the song, the target and the range. */
struct ExportArguments
{
    juce::File song, target;
    // A negative end or at means the option was not given. That is unambiguous because
    // timeArgument refuses negative input.
    double start = 0.0, end = -1.0, at = -1.0;
    int transpose = 0;
    juce::String name;
    // export-musicxml only
    juce::File notes;
    int snap = 2;
    bool chordNames = true;
};

// Parses strictly: surrounding spaces are trimmed, then every remaining character must belong to
// the number.
double numberArgument (const std::string& option, const std::string& text)
{
    const auto t = juce::String (text).trim().toStdString();
    // The whole text is the number: "1-2" is no number, not 1.
    char* end = nullptr;
    const double value = std::strtod (t.c_str(), &end);
    // The character list keeps out forms strtod would accept, such as "inf", "nan" and "0x10". The
    // end pointer catches text made of allowed characters that is still no single number.
    if (t.empty() || t.find_first_not_of ("0123456789.-+eE") != std::string::npos || end != t.c_str() + t.size())
        throw CliUsageError (option + " takes a number, not \"" + text + "\"");
    // A number can be well formed and still overflow: "1e999" becomes infinity and is refused
    // here.
    if (! std::isfinite (value))
        throw CliUsageError (option + " takes a finite number");
    return value;
}

/** A time of the song or of the output, in seconds: 0 or more. */
double timeArgument (const std::string& option, const std::string& text)
{
    const double value = numberArgument (option, text);
    if (value < 0.0)
        throw CliUsageError (option + " takes a time of 0 or more");
    return value;
}

// Reads two positional arguments, then options in any order; a repeated option keeps its last
// value. An option that belongs to the other command, or a --snap value other than a single digit
// from 0 to 4, falls through to the unknown option error.
ExportArguments parseExportArguments (const std::string& command, const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw CliUsageError (command + " takes SONG OUT");
    ExportArguments a;
    a.song = fileFromArgument (args[0]);
    a.target = fileFromArgument (args[1]);
    // The file name is the default title, set before the loop so that --name or --title can
    // replace it.
    a.name = a.song.getFileNameWithoutExtension();
    for (size_t i = 2; i < args.size(); ++i)
    {
        const auto& option = args[i];
        // The one option without a value, so it is handled before the next argument is taken as
        // one.
        if (option == "--no-chords" && command == "export-musicxml")
        {
            a.chordNames = false;
            continue;
        }
        if (i + 1 >= args.size())
            throw CliUsageError ("unknown option for " + command + ": " + option);
        // Moves the index past the value, whatever it looks like, so the loop continues at the
        // next option.
        const auto& value = args[++i];
        if (option == "--start")
            a.start = timeArgument (option, value);
        else if (option == "--end")
            a.end = timeArgument (option, value);
        else if (option == "--at")
            a.at = timeArgument (option, value);
        else if (option == "--transpose" && command == "export-midi")
        {
            const double semitones = numberArgument (option, value);
            // Checked as a double before the cast: 1.5 differs from its floor and is refused, and
            // a huge number never reaches the int conversion.
            if (semitones != std::floor (semitones) || std::abs (semitones) > 24)
                throw CliUsageError ("--transpose takes whole semitones from -24 to 24");
            a.transpose = (int) semitones;
        }
        else if (option == (command == "export-midi" ? "--name" : "--title"))
            a.name = juce::String::fromUTF8 (value.c_str());
        else if (option == "--notes" && command == "export-musicxml")
            a.notes = fileFromArgument (value);
        else if (option == "--snap" && command == "export-musicxml" && value.size() == 1 && value[0] >= '0' && value[0] <= '4')
            a.snap = value[0] - '0';
        else
            throw CliUsageError ("unknown option for " + command + ": " + option);
    }
    return a;
}

/** The end of the song range to export (the song's end without --end); throws when the range is empty. */
double rangeEnd (const ExportArguments& a, const SongTimelineModels& song)
{
    const double end = a.end >= 0.0 ? a.end : song.getSongLength();
    // Equal times count as empty too: --start 30 --end 30 throws, as does a start at or after the
    // song's end when --end is absent.
    if (! (end > a.start))
        throw CliError ("the range to export is empty (" + std::to_string (a.start) + " s to " + std::to_string (end) + " s)");
    return end;
}

// Never returns null: a missing file and an unreadable one each throw with their own message.
std::unique_ptr<SongTimelineModels> loadSong (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CliError ("no such song file: " + file.getFullPathName().toStdString());
    juce::String error;
    auto song = SongTimelineModels::load (file, error);
    if (song == nullptr)
        throw CliError ("cannot read the song: " + error.toStdString());
    return song;
}
/** One part per track of a MIDI file that holds notes; a track playing on channel 10 is drums. */
std::vector<MusicXmlPart> readNoteTracks (const juce::File& file)
{
    juce::String error;
    const auto in = UserFiles::openForReading (file, error);
    if (in == nullptr)
        throw CliError ("cannot read the notes: " + error.toStdString());
    juce::MidiFile midi;
    if (! midi.readFrom (*in))
        throw CliError ("not a MIDI file: " + file.getFullPathName().toStdString());
    // Must come before the tracks are copied, because the note times below are used as seconds.
    midi.convertTimestampTicksToSeconds();

    std::vector<MusicXmlPart> parts;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // A copy, because pairing changes the sequence and the file hands out its tracks as const.
        juce::MidiMessageSequence track (*midi.getTrack (t));
        // Links each note-on to its note-off; the end times below are read through that link.
        track.updateMatchedPairs();
        MusicXmlPart part;
        // Numbered by position in the file, counting tracks without notes, so a file with notes
        // only in tracks 1 and 3 gives "Track 1" and "Track 3". A track name event replaces it.
        part.name = "Track " + juce::String (t + 1);
        for (const auto* holder : track)
        {
            const auto& m = holder->message;
            if (m.isTrackNameEvent())
                part.name = m.getTextFromTextMetaEvent();
            if (! m.isNoteOn())
                continue;
            // A single note on channel 10 makes the whole part a drum part.
            if (m.getChannel() == 10)
                part.drumTrack = true;
            // A note that is never released gets a quarter of a second, so it still has a length.
            const double end = holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp()
                                                                 : m.getTimeStamp() + 0.25;
            part.notes.push_back ({ m.getTimeStamp(), end, m.getNoteNumber() });
        }
        // Tracks that hold only tempo, names or other events give no part.
        if (! part.notes.empty())
        {
            part.staffLayout = part.drumTrack ? 3 : MusicXmlWriter::staffLayoutForRange (part.notes);
            parts.push_back (std::move (part));
        }
    }
    return parts;
}
} // namespace

int runExportMidi (const std::vector<std::string>& args)
{
    auto a = parseExportArguments ("export-midi", args);
    const auto song = loadSong (a.song);
    const double end = rangeEnd (a, *song);
    // Without --at the events keep their song times: --start 30 leaves the range start at 30 s,
    // and adding --at 0 moves it to 0.
    const double at = a.at >= 0.0 ? a.at : a.start;

    juce::StringArray problems;
    auto sequence = buildSongMarkerSequence ({ .beats = song->beats,
                                               .timeSignatures = song->timeSignatures,
                                               .chords = song->chords,
                                               .lyrics = song->lyrics,
                                               .notes = song->notes,
                                               .sections = song->sections },
                                             { .rangeStart = a.start,
                                               .rangeEnd = end,
                                               .outputStart = at,
                                               .flags = SongMarkerMidi::everything,
                                               .trackName = a.name,
                                               .keyName = song->chords.getKey().toStdString(),
                                               .transposeSemitones = a.transpose,
                                               .problems = &problems });
    // The sequence is built in seconds, and this changes it in place, so it has to run before the
    // file is written. The tempo passed is the one at the range start.
    convertSecondsToTicks (sequence, song->beats.getBpmAtTime ((float) a.start));
    for (const auto& p : problems)
        std::cerr << "lyrovant-cli: warning: " << p << std::endl;
    if (const auto written = writeMidiFile (a.target, sequence); written.failed())
        throw CliError (written.getErrorMessage().toStdString());
    std::cout << a.target.getFullPathName() << ": " << sequence.getNumEvents() << " events" << std::endl;
    return 0;
}

int runExportMusicXml (const std::vector<std::string>& args)
{
    auto a = parseExportArguments ("export-musicxml", args);
    const auto song = loadSong (a.song);
    // An --end at or before --start is refused; without --end the score runs to its last bar (a
    // song without bars still gives a score of one empty measure).
    if (a.end >= 0.0)
        rangeEnd (a, *song);
    // The song's own extracted notes first, as the export dialog offers them, then --notes' tracks.
    std::vector<MusicXmlPart> parts;
    if (auto own = NoteExtraction::musicXmlPartFromMarkers (song->notes.getState()); ! own.notes.empty())
        parts.push_back (std::move (own));
    // A default-constructed file means --notes was not given.
    if (a.notes != juce::File())
        for (auto& part : readNoteTracks (a.notes))
            parts.push_back (std::move (part));

    MusicXmlExportSettings settings;
    settings.rangeStart = a.start;
    // Stays negative without --end, unlike in the MIDI export, which passes on the resolved song
    // length.
    settings.rangeEnd = a.end;
    settings.chordNames = a.chordNames;
    // The cast relies on the parser having limited the value to 0 to 4.
    settings.snap = (MusicXmlSnapResolution) a.snap;
    settings.title = a.name;
    juce::StringArray problems;
    const auto document = MusicXmlWriter::createDocument ({ song->beats, song->timeSignatures, song->chords, song->sections },
                                                          parts, settings, &problems);
    // Printed before writing, so the warnings appear even when the write then fails.
    for (const auto& p : problems)
        std::cerr << "lyrovant-cli: warning: " << p << std::endl;
    if (const auto written = MusicXmlWriter::writeFile (a.target, document); written.failed())
        throw CliError (written.getErrorMessage().toStdString());
    std::cout << a.target.getFullPathName() << ": " << (parts.empty() ? juce::String ("chord sheet") : juce::String ((int) parts.size()) + " parts")
              << std::endl;
    return 0;
}
