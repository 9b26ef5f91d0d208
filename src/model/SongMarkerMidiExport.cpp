/*
 * Turns the song's models into MIDI meta events and writes them out as a file. The pass has three
 * steps that must run in order: buildSongMarkerSequence collects events stamped in output seconds
 * and sorts them, convertSecondsToTicks rewrites those stamps along the tempo events, and
 * writeMidiFile stores the result. The helpers share one mapping, output time = song time - shift.
 * Time signatures, chords and sections also carry what is already in force at the range start into
 * an opening event, so a cut from the middle of a song begins with the right context.
 */
#include "model/SongMarkerMidiExport.h"

#include "app/AtomicFileWrite.h"
#include "app/Identifiers.h"
#include "app/UserFiles.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/ExportChordSpelling.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "music/KeyNames.h"

#include <algorithm>
#include <cmath>

namespace SongMarkerMidi
{
namespace
{
// A tempo meta event holds its value in three bytes, so 2^24 - 1 is the ceiling; tempos slower
// than about 3.58 bpm are held there.
constexpr int kMaxMicrosecondsPerQuarter = 16777215;

/** A whole number 1..255 with nothing but blanks around it. */
bool readSignatureNumber (const juce::String& text, int& value)
{
    // The digits-only test refuses signs and decimal points ("-4", "4.5"), and the three-character
    // limit keeps getIntValue far from overflow. Leading zeros pass, so "004" reads as 4.
    const auto t = text.trim();
    if (t.isEmpty() || t.length() > 3 || ! t.containsOnly ("0123456789"))
        return false;
    // Written before the range check, so `value` can hold 0 or 256 and above when the result is
    // false; callers must look at the result first.
    value = t.getIntValue();
    return value >= 1 && value <= 255;
}

void addText (juce::MidiMessageSequence& sequence, double time, int type, const juce::String& text)
{
    sequence.addEvent (juce::MidiMessage::textMetaEvent (type, text), time);
}
} // namespace

// "7" and "5/" give 4/4, while "/8" fails on its empty numerator and "3/ " on its blank
// denominator, because only a truly empty text after the slash counts as missing.
bool parseTimeSignatureText (const juce::String& text, TimeSignatureText& result, juce::String& error)
{
    const auto slash = text.indexOfChar ('/');
    const auto after = slash < 0 ? juce::String() : text.substring (slash + 1);
    if (after.isEmpty())
    {
        result = {};
        return true;
    }
    // Both numbers are parsed into a local, so a failure in the second one leaves the caller's
    // `result` as it was.
    TimeSignatureText parsed;
    if (! readSignatureNumber (text.substring (0, slash), parsed.numerator)
        || ! readSignatureNumber (after, parsed.denominator))
    {
        error = "the time signature \"" + text + "\" is not two whole numbers from 1 to 255";
        return false;
    }
    result = parsed;
    return true;
}

juce::String chordMarkerText (const juce::String& chordLabel, const std::string& keyName, int transposeSemitones)
{
    const auto text = ExportChordSpelling::of (chordLabel.toStdString(), keyName, transposeSemitones).markerText();
    // The spelling comes back as a std::string; fromUTF8 is needed because juce::String's plain
    // char constructor expects ASCII.
    return juce::String::fromUTF8 (text.c_str());
}

bool addTempoEvent (juce::MidiMessageSequence& sequence, double time, double bpm)
{
    // Written as a negated comparison so that NaN is refused too; infinity passes that test and
    // needs the second one.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return false;
    // For example, 120 bpm gives 500000 and 140 bpm gives 428571 after rounding.
    const auto micros = std::clamp (std::llround (60000000.0 / bpm), 1LL, (long long) kMaxMicrosecondsPerQuarter);
    sequence.addEvent (juce::MidiMessage::tempoMetaEvent ((int) micros), time);
    return true;
}

void addTimeSignatureEvent (juce::MidiMessageSequence& sequence, double time, const TimeSignatureText& signature)
{
    // MIDI stores the denominator as a power of two: 4 becomes 2 and 8 becomes 3. The loop takes
    // the first power that reaches the denominator, so 6 is written as 3, the same as 8. With
    // denominators up to 255 it ends at 8 at the latest.
    int power = 0;
    while ((1 << power) < signature.denominator)
        ++power;
    const juce::uint8 bytes[] = { 0xff, 0x58, 0x04, (juce::uint8) signature.numerator, (juce::uint8) power, 0x18, 0x08 };
    sequence.addEvent (juce::MidiMessage (bytes, (int) sizeof (bytes)), time);
}

void addMarkerEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& text)
{
    addText (sequence, time, 0x06, text);
}

void addLyricEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& text)
{
    addText (sequence, time, 0x05, text);
}

void addCuePointEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& text)
{
    addText (sequence, time, 0x07, text);
}

void addChordMarkerEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& chordLabel,
                          const std::string& keyName, int transposeSemitones)
{
    addMarkerEvent (sequence, time, chordMarkerText (chordLabel, keyName, transposeSemitones));
}
} // namespace SongMarkerMidi

namespace
{
using namespace SongMarkerMidi;

// Accepts null so that the builders can report what they leave out without checking whether the
// caller wants to hear it.
void note (juce::StringArray* problems, const juce::String& text)
{
    if (problems != nullptr)
        problems->add (text);
}

/** One tempo event per change of the beat length along an exact beat grid. */
void addExactGridTempos (juce::MidiMessageSequence& sequence, const ExactBeatGrid& grid, double rangeStart,
                         double rangeEnd, double shift)
{
    // barStarts holds indices into the beat times: bars[b] runs from starts[b] up to starts[b +
    // 1], and the last start closes the grid. Hence one bar needs two starts.
    const auto& times = grid.getTimes();
    const auto& starts = grid.barStarts;
    if (! (rangeStart < rangeEnd) || starts.size() < 2 || grid.bars.empty())
        return;
    const size_t endIndex = std::min<size_t> (starts.back(), times.size());
    const size_t firstBeat = starts.front();
    if (endIndex <= firstBeat)
        return;

    // Finds the beat that is running at rangeStart: upper_bound gives the first later beat, and
    // one step back is the wanted one. With beats at 0.5, 1.0 and 1.5 and a start of 1.2 it points
    // at index 2, so i becomes 1. A start before the first beat falls back to firstBeat.
    const auto after = std::upper_bound (times.begin(), times.begin() + (std::ptrdiff_t) endIndex, rangeStart);
    size_t i = after == times.begin() ? firstBeat : (size_t) (after - times.begin()) - 1;
    i = std::clamp (i, firstBeat, endIndex - 1);
    size_t bar = 0;
    while (bar + 1 < grid.bars.size() && starts[bar + 1] <= i)
        ++bar;

    // The clamped values are at least 1, so -1 matches none of them and the first beat gets a
    // tempo event.
    long long lastWritten = -1;
    for (bool first = true; i < endIndex; ++i, first = false)
    {
        // The opening beat may have begun before the range, so its own time is replaced by
        // rangeStart for the end test.
        const double t = first ? rangeStart : times[i];
        if (t >= rangeEnd)
            break;
        // The bar index only moves forward along with i, which keeps the whole walk linear; it is
        // needed here for the denominator.
        while (bar + 1 < grid.bars.size() && starts[bar + 1] <= i)
            ++bar;
        // The grid's last beat has no following beat, hence no length.
        if (i + 1 >= times.size())
            break;
        // A beat is one denominator-th of a whole note, so a quarter note lasts denominator / 4
        // beats, and 1,000,000 / 4 gives the factor 250000. Eighth-note beats of 0.25 s give 8 *
        // 0.25 * 250000 = 500000, which is 120 quarter notes per minute.
        const double beatLength = times[i + 1] - times[i];
        const auto micros = std::clamp (std::llround (grid.bars[bar].denominator * beatLength * 250000.0), 1LL,
                                        (long long) kMaxMicrosecondsPerQuarter);
        if (micros != lastWritten)
        {
            // The opening tempo is stamped 0 rather than shifted, so it governs the tick
            // conversion from the very start of the output.
            sequence.addEvent (juce::MidiMessage::tempoMetaEvent ((int) micros), first ? 0.0 : times[i] - shift);
            lastWritten = micros;
        }
    }
}

void addBarListTempos (juce::MidiMessageSequence& sequence, BeatsDataModel& beats, double rangeStart,
                       double rangeEnd, double shift, juce::StringArray* problems)
{
    // The bar number found at rangeStart serves as the child index where the walk begins, with
    // negative numbers raised to 0. Later lookups overwrite `bar`, which is harmless because it
    // only seeds `child`.
    const auto barsTree = beats.getBeatTimingsTree();
    int bar = 0, beat = 1;
    float bpm = 0.0f;
    beats.getBarBeatAtTime (rangeStart, bar, beat, bpm);
    for (int child = std::max (0, bar); child < barsTree.getNumChildren(); ++child)
    {
        // Leaving the loop at the first time past the range relies on the bar lines being stored
        // in time order.
        const double v = barsTree.getChild (child).getProperty (IDs::time, 0.0);
        if (v >= rangeEnd)
            break;
        beats.getBarBeatAtTime (v, bar, beat, bpm);
        if (! addTempoEvent (sequence, v - shift, bpm))
            note (problems, "the bar line at " + juce::String (v, 3) + " s starts no bar with a tempo; no tempo written there");
    }
}

// Writes the signature in force at rangeStart first, then only the markers whose text differs from
// the one before, so repeated signatures add no events.
void addTimeSignatures (juce::MidiMessageSequence& sequence, TimeSignatureDataModel& model, double rangeStart,
                        double rangeEnd, double outputStart, double shift, juce::StringArray* problems)
{
    juce::String lastText;
    bool haveLast = false;
    auto write = [&] (const juce::String& text, double time)
    {
        TimeSignatureText signature;
        juce::String error;
        if (parseTimeSignatureText (text, signature, error))
            addTimeSignatureEvent (sequence, time, signature);
        else
            note (problems, error + " (at " + juce::String (time, 3) + " s); left out");
        // Remembered even when the text could not be read: the same bad text in a row is reported
        // once, and a good signature following it is written again.
        lastText = text;
        haveLast = true;
    };

    if (const auto current = model.getTimeSignatureMarkerAt ((float) rangeStart); current.isValid())
        write (current.getProperty (IDs::markerText).toString(), outputStart);
    for (const auto& marker : model.getState())
    {
        const double start = marker.getProperty (IDs::startTime, 0.0);
        if (start >= rangeEnd)
            break;
        // A marker at or before rangeStart was already covered by the lookup above.
        if (start <= rangeStart)
            continue;
        const auto text = marker.getProperty (IDs::markerText).toString();
        if (! haveLast || text != lastText)
            write (text, start - shift);
    }
}

// The chord sounding at rangeStart is not looked up directly; it is found as the predecessor of
// the first chord that starts later. A chord without a label counts as "N".
void addChords (juce::MidiMessageSequence& sequence, ChordsDataModel& model, double rangeStart, double rangeEnd,
                double outputStart, double shift, const std::string& keyName, int transpose)
{
    const auto list = model.getState().getChildWithName (IDs::Chords);
    bool firstAfterStart = true;
    for (int index = 0; index < list.getNumChildren(); ++index)
    {
        const auto chord = list.getChild (index);
        const double start = chord.getProperty (IDs::startTime, 0.0);
        // The tolerance keeps a chord that rounding has put a hair before the end from leaving a
        // marker there: with an end of 10, a start of 9.999995 is left out.
        if (start > rangeEnd || std::abs (start - rangeEnd) < 0.00001)
            break;
        if (start <= rangeStart)
            continue;
        // With chords at 0, 4 and 8 and a range from 5, the chord at 8 comes first, so the one at
        // 4 is written at outputStart. A chord exactly at rangeStart is skipped above and also
        // arrives here as the predecessor.
        if (firstAfterStart && index > 0)
            addChordMarkerEvent (sequence, outputStart, list.getChild (index - 1).getProperty (IDs::markerText, "N").toString(),
                                 keyName, transpose);
        firstAfterStart = false;
        addChordMarkerEvent (sequence, start - shift, chord.getProperty (IDs::markerText, "N").toString(), keyName, transpose);
    }
}

void addSections (juce::MidiMessageSequence& sequence, SectionsDataModel& model, double rangeStart, double rangeEnd,
                  double outputStart, double shift)
{
    SectionInfo info;
    // The section running at rangeStart opens the output. A start before song time 0 skips the
    // lookup, and when getSection returns false nothing is written.
    if (rangeStart >= 0.0 && model.getSection (model.getSectionIndexAt (rangeStart), info))
        addMarkerEvent (sequence, outputStart, info.markerText);
    const int count = model.getSectionTimings().getNumChildren();
    for (int index = 0; index < count; ++index)
    {
        if (! model.getSection (index, info))
            continue;
        if (info.startTime >= rangeEnd)
            break;
        // Strictly later only, since a section starting exactly at rangeStart is left to the
        // lookup above.
        if (info.startTime > rangeStart)
            addMarkerEvent (sequence, info.startTime - shift, info.markerText);
    }
}

/** Lyric lines and note markers: every child starting inside the range, as one kind of text event. */
void addTimedTexts (juce::MidiMessageSequence& sequence, const juce::ValueTree& tree, double rangeStart,
                    double rangeEnd, double shift, void (*add) (juce::MidiMessageSequence&, double, const juce::String&))
{
    for (const auto& child : tree)
    {
        const double start = child.getProperty (IDs::startTime, 0.0);
        if (start >= rangeEnd)
            break;
        // A text that began before the range is not carried in, unlike chords and sections, so a
        // start equal to rangeStart has to be accepted here.
        if (start >= rangeStart)
            add (sequence, start - shift, child.getProperty (IDs::markerText).toString());
    }
}
} // namespace

juce::MidiMessageSequence buildSongMarkerSequence (const Sources& models, const SequenceOptions& options)
{
    const double rangeStart = options.rangeStart, rangeEnd = options.rangeEnd, outputStart = options.outputStart;
    const int flags = options.flags;
    const auto& keyName = options.keyName;
    auto* problems = options.problems;

    juce::MidiMessageSequence sequence;
    // With rangeStart 30 and outputStart 2 the shift is 28, and an event at song time 35 lands at
    // 7.
    const double shift = rangeStart - outputStart;

    if (options.trackName.isNotEmpty())
        sequence.addEvent (juce::MidiMessage::textMetaEvent (0x03, options.trackName), 0.0);
    if ((flags & keySignature) != 0)
    {
        const auto key = keySignatureFromKeyName (keyName);
        sequence.addEvent (juce::MidiMessage::keySignatureMetaEvent (key.fifths, key.minor), 0.0);
    }
    if ((flags & tempoMap) != 0)
    {
        // An exact beat grid takes precedence because it can follow tempo changes from beat to
        // beat; the bar list gives at most one tempo per bar line.
        const auto timings = models.beats.getBeatTimings();
        if (timings != nullptr && timings->exactGrid != nullptr)
            addExactGridTempos (sequence, *timings->exactGrid, rangeStart, rangeEnd, shift);
        else
            addBarListTempos (sequence, models.beats, rangeStart, rangeEnd, shift, problems);
    }
    if ((flags & SongMarkerMidi::timeSignatures) != 0)
        addTimeSignatures (sequence, models.timeSignatures, rangeStart, rangeEnd, outputStart, shift, problems);
    if ((flags & SongMarkerMidi::chords) != 0)
        addChords (sequence, models.chords, rangeStart, rangeEnd, outputStart, shift, keyName, options.transposeSemitones);
    if ((flags & SongMarkerMidi::sections) != 0)
        addSections (sequence, models.sections, rangeStart, rangeEnd, outputStart, shift);
    if ((flags & SongMarkerMidi::lyrics) != 0)
        addTimedTexts (sequence, models.lyrics.getState(), rangeStart, rangeEnd, shift, &addLyricEvent);
    if ((flags & noteMarkers) != 0)
        addTimedTexts (sequence, models.notes.getState(), rangeStart, rangeEnd, shift, &addCuePointEvent);

    // The steps append one kind of event after another, while convertSecondsToTicks walks forward
    // once and needs rising times.
    sequence.sort();
    return sequence;
}

// Adds up ticks gap by gap, each at the rate in force since the previous event. At 120 bpm the
// rate is 1920 ticks per second, so an event at 2 s lands on 3840; if it sets 60 bpm, an event at
// 3 s lands on 4800. The sequence must be sorted, and converted once only, because the stamps are
// replaced in place.
void convertSecondsToTicks (juce::MidiMessageSequence& sequence, double initialBpm)
{
    if (! (initialBpm > 0.0) || ! std::isfinite (initialBpm))
        initialBpm = 120.0;
    double rate = initialBpm / 60.0 * kTicksPerQuarterNote;
    double previous = 0.0, ticks = 0.0;
    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto& message = sequence.getEventPointer (i)->message;
        const double time = std::max (0.0, message.getTimeStamp());
        ticks += (time - previous) * rate;
        message.setTimeStamp (ticks);
        previous = time;
        // The rate changes only after the tempo event has its own stamp, because the gap leading
        // up to it still runs at the old tempo.
        if (message.isTempoMetaEvent())
            rate = kTicksPerQuarterNote / message.getTempoSecondsPerQuarterNote();
    }
}

// Expects stamps already in ticks; seconds would be written as if they were ticks. The whole file
// is built in memory first, so a failure while making the MIDI data never reaches the target.
juce::Result writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& sequence)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicksPerQuarterNote);
    midi.addTrack (sequence);
    juce::MemoryOutputStream bytes;
    if (! midi.writeTo (bytes, 1))
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the MIDI data could not be made");
    return AtomicFileWrite::writeBytes (file, bytes.getData(), bytes.getDataSize());
}
