/*
 * Turns a song and the notes of its parts into one MusicXML partwise score string, and writes such
 * a string to disk. Bars become measures counted in whole divisions, and positionOf maps song
 * seconds onto that scale beat by beat. ScoreBuilder first fills its measures, beats, chord names
 * and section marks, in that order, because each step reads the ones before it. For each part it
 * then snaps notes to a grid, tiles every staff with chords and rests, splits these into note
 * values and appends the XML to one shared string.
 */
#include "model/MusicXmlWriter.h"

#include "app/AtomicFileWrite.h"
#include "app/Identifiers.h"
#include "app/UserFiles.h"
#include "app/XmlText.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/ExportChordSpelling.h"
#include "model/SectionsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "music/ChordLabels.h"
#include "music/KeyNames.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace MusicXmlWriter
{
namespace
{
// Divisions in a whole note. The tables in typeName and noteValues give a quarter 96 divisions, so
// they hold only while kDivisionsPerQuarter is 96.
constexpr int kWhole = 4 * kDivisionsPerQuarter;

/** One written measure: a bar of the song. */
struct Measure
{
    // Song time in seconds; position and length below count the same bar in divisions.
    double start = 0.0, end = 0.0;
    int numerator = 4, denominator = 4;
    int beats = 4;            ///< beats written (fewer than the numerator in a pick-up bar)
    std::vector<double> beatTimes; ///< beats + 1 times, the last one the bar's end
    long long position = 0;   ///< divisions from the score's start
    int length = kWhole;      ///< divisions
    double quarterBpm = 120.0;
    // Divisions per written beat, such as 48 for an eighth. The division leaves no remainder
    // because makeMeasures limits the denominator to powers of two up to 64.
    int beatLength() const { return kWhole / denominator; }
};

/** One beat of the score, for the straight-or-triplet choice. */
struct Beat
{
    long long position = 0;
    int length = kDivisionsPerQuarter;
};

/** A stretch of one staff: a chord of pitches (empty for a rest) from start to end, in divisions. */
struct Item
{
    // The end is exclusive: within a staff an item begins exactly where the one before it ends.
    long long start = 0, end = 0;
    std::vector<int> pitches;
    bool continued = false; ///< the rest of the note before, cut at a bar line or a triplet beat
};

/** One staff's items, and for each beat of the score whether it is written in triplets. */
struct Staff
{
    std::vector<Item> items;
    // Indexed like ScoreBuilder::beats, so an index from beatIndexAt can be used here directly.
    std::vector<bool> tripletBeats;
};

/** A piece of an item as written: a note value, maybe a triplet, maybe tied on. */
struct Piece
{
    long long start = 0;
    int duration = 0;     ///< divisions it takes
    int shownValue = 0;   ///< divisions of its note value (duration x 3/2 in a triplet)
    bool triplet = false, tupletStart = false, tupletStop = false;
    bool tieStart = false, tieStop = false;
    // A rest filling its whole measure. It gets no note value, so shownValue stays 0 and
    // writePiece leaves out the type element.
    bool measureRest = false;
    // Points into the Staff the piece was cut from, so that staff must stay alive and unchanged
    // while the piece is used. Null for a measure rest, an empty list for other rests.
    const std::vector<int>* pitches = nullptr;
};

// Rounds up to a power of two, at most 64, since a beat type has to be a plain note value: 3
// becomes 4, 8 stays 8 and 100 becomes 64.
int clampDenominator (int d)
{
    int p = 1;
    while (p < d && p < 64)
        p <<= 1;
    return p;
}

// Grid step in divisions: 48, 24, 12, 6 or 3 from eighths to finest. Each is a multiple of 3,
// which keeps the two-thirds step of a triplet whole. A value outside the enum falls through to
// the thirty-second step.
int straightStep (MusicXmlSnapResolution snap)
{
    switch (snap)
    {
        case MusicXmlSnapResolution::eighths: return kDivisionsPerQuarter / 2;
        case MusicXmlSnapResolution::sixteenths: return kDivisionsPerQuarter / 4;
        case MusicXmlSnapResolution::thirtySeconds: return kDivisionsPerQuarter / 8;
        case MusicXmlSnapResolution::sixtyFourths: return kDivisionsPerQuarter / 16;
        case MusicXmlSnapResolution::finest: return kDivisionsPerQuarter / 32;
    }
    return kDivisionsPerQuarter / 8;
}

// Works on the UTF-8 bytes one at a time. That is sound because the five escaped characters are
// ASCII and no byte of a multi-byte character can equal one of them. Characters that XML forbids
// are taken out first, as escaping cannot make them legal.
std::string escape (const juce::String& text)
{
    std::string out;
    for (const char c : XmlText::withoutForbiddenCharacters (text).toStdString())
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

/** Note value names of the divisions a value takes (dotted values included). */
const char* typeName (int value, bool& dotted)
{
    struct Value
    {
        int divisions;
        const char* name;
        bool dotted;
    };
    // Holds the same lengths as the list in noteValues. Change both together: a length missing
    // here would be written as a plain quarter by the fallback below.
    static const Value values[] = {
        { 384, "whole", false }, { 288, "half", true },   { 192, "half", false },  { 144, "quarter", true },
        { 96, "quarter", false }, { 72, "eighth", true },  { 48, "eighth", false }, { 36, "16th", true },
        { 24, "16th", false },   { 18, "32nd", true },    { 12, "32nd", false },   { 9, "64th", true },
        { 6, "64th", false },    { 3, "128th", false },
    };
    for (const auto& v : values)
        if (v.divisions == value)
        {
            dotted = v.dotted;
            return v.name;
        }
    dotted = false;
    return "quarter";
}

/** Splits a length (a multiple of 3 divisions) that begins `offset` divisions into its measure (or
    triplet beat) into note values: at each place the longest value that fits and that the place is
    a multiple of, so that values fall on their own beats (an eighth, then a quarter, then a half). */
std::vector<int> noteValues (int length, int offset)
{
    // Longest first, so the first match in the loop is the longest value that fits.
    static const int values[] = { 384, 288, 192, 144, 96, 72, 48, 36, 24, 18, 12, 9, 6, 3 };
    std::vector<int> out;
    // The offset must be a multiple of 3 as well: then the value 3 at least matches in every
    // round, the length shrinks and the loop ends. Example: length 144 at offset 48 gives 48
    // first, since 48 is no multiple of 144, 96 or 72, then 96 at offset 96, an eighth followed by
    // a quarter.
    while (length >= 3)
    {
        for (const int v : values)
            if (v <= length && offset % v == 0)
            {
                out.push_back (v);
                length -= v;
                offset += v;
                break;
            }
    }
    return out;
}

// Expects a pitch of 0 or more, as a negative remainder would index outside the tables. Pitch 61
// is C sharp 4 with sharps and D flat 4 with flats. Neither table spells a note across the C
// boundary (no C flat or B sharp), so the octave follows from the pitch alone.
void pitchSpelling (int pitch, bool flats, char& step, int& alter, int& octave)
{
    static const char sharpSteps[] = { 'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B' };
    static const int sharpAlters[] = { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
    static const char flatSteps[] = { 'C', 'D', 'D', 'E', 'E', 'F', 'G', 'G', 'A', 'A', 'B', 'B' };
    static const int flatAlters[] = { 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0 };
    const int pc = pitch % 12;
    step = flats ? flatSteps[pc] : sharpSteps[pc];
    alter = flats ? flatAlters[pc] : sharpAlters[pc];
    octave = pitch / 12 - 1;
}

/** Where a General MIDI drum sound sits on a percussion staff, and whether it gets a cross head. */
void drumDisplay (int key, char& step, int& octave, bool& cross)
{
    struct Slot
    {
        char step;
        int octave;
        bool cross;
    };
    static const std::map<int, Slot> slots {
        { 35, { 'E', 4, false } }, { 36, { 'F', 4, false } }, { 37, { 'C', 5, true } },  { 38, { 'C', 5, false } },
        { 39, { 'D', 5, true } },  { 40, { 'C', 5, false } }, { 41, { 'A', 4, false } }, { 42, { 'G', 5, true } },
        { 43, { 'G', 4, false } }, { 44, { 'D', 4, true } },  { 45, { 'B', 4, false } }, { 46, { 'G', 5, true } },
        { 47, { 'D', 5, false } }, { 48, { 'E', 5, false } }, { 49, { 'A', 5, true } },  { 50, { 'F', 5, false } },
        { 51, { 'F', 5, true } },  { 52, { 'A', 5, true } },  { 53, { 'F', 5, true } },  { 55, { 'A', 5, true } },
        { 57, { 'A', 5, true } },  { 59, { 'F', 5, true } },
    };
    if (const auto it = slots.find (key); it != slots.end())
    {
        step = it->second.step;
        octave = it->second.octave;
        cross = it->second.cross;
        return;
    }
    // A key outside the table still gets a place, a cross head on C5, so the note is not lost.
    step = 'C';
    octave = 5;
    cross = true;
}

// Names the instruments in the part list. Its keys are the same as those in drumDisplay, and other
// keys share one general name there.
const char* drumName (int key)
{
    static const std::map<int, const char*> names {
        { 35, "Acoustic Bass Drum" }, { 36, "Bass Drum" },     { 37, "Side Stick" },      { 38, "Snare" },
        { 39, "Hand Clap" },          { 40, "Electric Snare" }, { 41, "Low Floor Tom" },  { 42, "Closed Hi-Hat" },
        { 43, "High Floor Tom" },     { 44, "Pedal Hi-Hat" },  { 45, "Low Tom" },         { 46, "Open Hi-Hat" },
        { 47, "Low-Mid Tom" },        { 48, "Hi-Mid Tom" },    { 49, "Crash Cymbal" },    { 50, "High Tom" },
        { 51, "Ride Cymbal" },        { 52, "Chinese Cymbal" }, { 53, "Ride Bell" },      { 55, "Splash Cymbal" },
        { 57, "Crash Cymbal 2" },     { 59, "Ride Cymbal 2" },
    };
    const auto it = names.find (key);
    return it != names.end() ? it->second : "Percussion";
}

// The staffLayout codes are 0 for a treble staff, 1 for bass, 2 for a grand staff and 3 for
// percussion. A drum track is percussion whatever its layout says.
bool isDrumPart (const MusicXmlPart& part) { return part.drumTrack || part.staffLayout == 3; }

/** The drum sounds a part uses, each an instrument of the part. */
std::vector<int> drumKeys (const MusicXmlPart& part)
{
    // Each key is kept once and in ascending order, because build makes an instrument id from
    // every key and ids in an XML document must be unique.
    std::vector<int> keys;
    for (const auto& n : part.notes)
        if (n.pitch >= 0 && n.pitch <= 127 && std::find (keys.begin(), keys.end(), n.pitch) == keys.end())
            keys.push_back (n.pitch);
    std::sort (keys.begin(), keys.end());
    return keys;
}

/** The measures of the song's bars that overlap the range. */
std::vector<Measure> makeMeasures (const Song& song, double rangeStart, double rangeEnd)
{
    std::vector<Measure> measures;
    // The timing entries are the bar lines: entry i begins a bar and entry i + 1 ends it, so at
    // least two are needed for one bar.
    const auto timings = song.beats.getBeatTimings();
    if (timings == nullptr || timings->size() < 2)
        return measures;
    const auto* grid = timings->exactGrid.get();
    // May be null. The grid supplies signature, pick-up offset and beat times for the bars it
    // covers; other bars ask for the signature by time and divide their length evenly.
    long long position = 0;
    for (size_t i = 0; i + 1 < timings->size(); ++i)
    {
        Measure m;
        m.start = timings->entries[i].time;
        m.end = timings->entries[i + 1].time;
        // Leaves out bars without a positive length and bars that are over when the range begins.
        // A bar the range merely touches is written whole, so the score can start before
        // rangeStart and end after rangeEnd.
        if (! (m.end > m.start) || m.end <= rangeStart + 1.0e-6)
            continue;
        // A negative rangeEnd means no end limit. The small tolerance keeps a bar that starts on
        // the range's end, give or take rounding, out of the score.
        if (rangeEnd >= 0.0 && m.start >= rangeEnd - 1.0e-6)
            break;
        // Beats missing at the front of a pick-up bar: a 4/4 bar with a lead of 3 is written with
        // one beat.
        int lead = 0;
        if (grid != nullptr && i < grid->getNumBars())
        {
            m.numerator = (int) grid->bars[i].numerator;
            m.denominator = (int) grid->bars[i].denominator;
            lead = (int) grid->bars[i].leadingOffset;
        }
        else
        {
            // Asks slightly after the bar line, so that the answer is the signature of this bar
            // even if the stored times differ by a rounding error.
            const auto signature = song.beats.getTimeSignatureAtTime (m.start + 1.0e-4);
            m.numerator = signature.numerator;
            m.denominator = signature.denominator;
        }
        // Keeps later arithmetic valid: the numerator is at least 1, and the beat count then has a
        // non-empty range to be clamped to.
        m.numerator = std::clamp (m.numerator, 1, 64);
        m.denominator = clampDenominator (std::max (1, m.denominator));
        m.beats = std::clamp (m.numerator - lead, 1, m.numerator);
        for (int k = 0; k < m.beats; ++k)
            m.beatTimes.push_back (grid != nullptr && i < grid->getNumBars()
                                       ? grid->getBeatPositionTime (i, lead + k)
                                       : m.start + (m.end - m.start) * k / m.beats);
        // The closing time lets positionOf read beat k + 1 even for the last beat.
        m.beatTimes.push_back (m.end);
        m.length = m.beats * m.beatLength();
        m.position = position;
        // Advances for kept bars only, so the first written measure is at 0 and the measures
        // follow each other without gaps, even where a bar was skipped.
        position += m.length;
        // The bar holds 4 x beats / denominator quarters, and 60 times that over its seconds is
        // the tempo. Four quarter beats in 2 s give 960 / 8 = 120; six eighth beats in 1.5 s give
        // 1440 / 12 = 120 too.
        m.quarterBpm = 240.0 * m.beats / ((m.end - m.start) * m.denominator);
        measures.push_back (std::move (m));
    }
    return measures;
}

/** Divisions from the score's start of a song time, inside the measures (clamped to them). */
double positionOf (const std::vector<Measure>& measures, double t)
{
    // Needs at least one measure. Handling both ends first also means that the search below cannot
    // return the first measure, so stepping back by one is valid.
    if (t <= measures.front().start)
        return (double) measures.front().position;
    if (t >= measures.back().end)
        return (double) (measures.back().position + measures.back().length);
    const auto it = std::upper_bound (measures.begin(), measures.end(), t,
                                      [] (double time, const Measure& m) { return time < m.start; });
    const auto& m = *(it - 1);
    const auto beat = std::upper_bound (m.beatTimes.begin(), m.beatTimes.end(), t) - m.beatTimes.begin() - 1;
    // The clamp covers a time before the first beat time or after the last one, which would
    // otherwise index outside beatTimes.
    const auto k = std::clamp<long> ((long) beat, 0L, (long) m.beats - 1);
    const double from = m.beatTimes[(size_t) k], to = m.beatTimes[(size_t) k + 1];
    const double fraction = to > from ? std::clamp ((t - from) / (to - from), 0.0, 1.0) : 0.0;
    // Linear within each beat, so uneven beats in a live recording still land on beat lines.
    // Example: in a 4/4 measure at position 384 with beats at 2.0, 2.5 and 3.0 s, the time 2.75 is
    // halfway through beat 1 and gives 384 + 1.5 x 96 = 528.
    return (double) m.position + (k + fraction) * m.beatLength();
}

// Good for one build only: the collected lists and the output are appended to without being
// cleared, and build moves the output away at its end.
class ScoreBuilder
{
public:
    ScoreBuilder (const Song& s, const MusicXmlExportSettings& st, juce::StringArray* p)
        : song (s), settings (st), problems (p)
    {
    }

    // The parts are read through pointers and not copied, so inputParts must stay unchanged until
    // this returns.
    std::string build (const std::vector<MusicXmlPart>& inputParts)
    {
        measures = makeMeasures (song, settings.rangeStart, settings.rangeEnd);
        // The rest of the class reads measures.front() and measures.back() without a check, so the
        // list must not be empty from here on. The stand-by measure lasts 2 s, which matches its
        // default tempo of 120.
        if (measures.empty())
        {
            note ("the song has no bars; the score holds one empty 4/4 measure");
            Measure m;
            m.beatTimes = { 0.0, 0.5, 1.0, 1.5, 2.0 };
            m.end = 2.0;
            measures.push_back (m);
        }
        // Flattens the measures into one list of beats for beatIndexAt. It has to be filled before
        // collectHarmonies, which snaps chord positions to it.
        for (const auto& m : measures)
            for (int k = 0; k < m.beats; ++k)
                beats.push_back ({ m.position + (long long) k * m.beatLength(), m.beatLength() });

        // Must be known before the harmonies are collected, because spell uses the key to choose
        // note names.
        keyName = song.chords.getKey().toStdString();
        flats = isFlatKey (keyName);
        collectHarmonies();
        collectSections();

        out.reserve (1 << 20);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
               "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
               "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
               "<score-partwise version=\"4.0\">\n";
        if (settings.title.isNotEmpty())
            out += "  <work>\n    <work-title>" + escape (settings.title) + "</work-title>\n  </work>\n";
        out += "  <identification>\n    <encoding>\n      <software>Lyrovant</software>\n    </encoding>\n  </identification>\n";

        std::vector<const MusicXmlPart*> parts;
        for (const auto& p : inputParts)
            parts.push_back (&p);
        // With no parts given, an empty part gives the chord names and section marks a staff to
        // stand on. It is declared in this scope because parts keeps a pointer to it until the
        // last writePart.
        MusicXmlPart chordSheet;
        chordSheet.name = "Chords";
        if (parts.empty())
            parts.push_back (&chordSheet);

        out += "  <part-list>\n";
        // Part ids count from P1 and are built again in writePart from the same index; the two
        // must agree or the parts lose their entries in this list.
        for (size_t i = 0; i < parts.size(); ++i)
        {
            const auto id = "P" + std::to_string (i + 1);
            out += "    <score-part id=\"" + id + "\">\n      <part-name>" + escape (parts[i]->name) + "</part-name>\n";
            // Drum sounds are instruments of the part on MIDI channel 10, one per key.
            if (isDrumPart (*parts[i]))
            {
                const auto keys = drumKeys (*parts[i]);
                for (const int key : keys)
                    out += "      <score-instrument id=\"" + id + "-I" + std::to_string (key) + "\">\n        <instrument-name>"
                           + drumName (key) + "</instrument-name>\n      </score-instrument>\n";
                // A second loop, because MusicXML wants a part's score instruments ahead of its
                // MIDI instruments. The midi-unpitched number counts from 1, so key 36 is written
                // as 37.
                for (const int key : keys)
                    out += "      <midi-instrument id=\"" + id + "-I" + std::to_string (key) + "\">\n        <midi-channel>10</midi-channel>\n"
                           "        <midi-unpitched>" + std::to_string (key + 1) + "</midi-unpitched>\n      </midi-instrument>\n";
            }
            out += "    </score-part>\n";
        }
        out += "  </part-list>\n";
        // Chord names, section marks and tempos belong to the whole score and are written with the
        // first part alone.
        for (size_t i = 0; i < parts.size(); ++i)
            writePart (*parts[i], (int) i + 1, i == 0);
        out += "</score-partwise>\n";
        return std::move (out);
    }

private:
    struct Harmony
    {
        // In divisions from the score's start. The list is in ascending order, which lets
        // writePart go through it once with a counter.
        long long position;
        ExportChordSpelling chord;
    };
    struct Rehearsal
    {
        // Index into measures. At most one entry exists per measure, since collectSections
        // overwrites the text when two sections fall on the same one.
        size_t measure;
        juce::String text;
    };

    void note (const juce::String& text)
    {
        if (problems != nullptr)
            problems->add (text);
    }

    // The exclusive end of the score in divisions, one past the last place where something can
    // sound.
    long long scoreEnd() const { return measures.back().position + measures.back().length; }

    // Index of the last beat starting at or before the position. Positions before the score give
    // 0, and the score's end gives the last beat, so the result is a valid index as long as there
    // are beats.
    size_t beatIndexAt (long long position) const
    {
        const auto it = std::upper_bound (beats.begin(), beats.end(), position,
                                          [] (long long p, const Beat& b) { return p < b.position; });
        return it == beats.begin() ? 0 : (size_t) (it - beats.begin()) - 1;
    }

    size_t measureIndexAt (long long position) const
    {
        const auto it = std::upper_bound (measures.begin(), measures.end(), position,
                                          [] (long long p, const Measure& m) { return p < m.position; });
        return it == measures.begin() ? 0 : (size_t) (it - measures.begin()) - 1;
    }

    // A beat shorter than the chosen step is its own step: with eighths chosen, a sixteenth beat
    // of 24 divisions uses 24 instead of 48. The step therefore divides the beat evenly and each
    // beat line lies on the grid.
    int stepOf (const Beat& beat) const { return std::min (straightStep (settings.snap), beat.length); }

    // Three triplet steps replace two straight ones, so the beat must hold an even number of
    // straight steps. With eighths chosen, a quarter beat (96 = 2 x 48) can be a triplet and an
    // eighth beat of 48 cannot.
    bool tripletsFit (const Beat& beat) const { return beat.length % (2 * stepOf (beat)) == 0; }

    // Rounds relative to the beat the position is in, and may round up onto the next beat's line.
    // With a step of 12, position 103 in the beat at 96 is 7 / 12 of a step in and becomes 108.
    long long snapStraight (double position) const
    {
        const auto& beat = beats[beatIndexAt ((long long) std::floor (position))];
        const int step = stepOf (beat);
        return beat.position + (long long) std::llround ((position - (double) beat.position) / step) * step;
    }

    void collectHarmonies()
    {
        if (! settings.chordNames)
            return;
        const auto list = song.chords.getState().getChildWithName (IDs::Chords);
        const double first = measures.front().start, last = measures.back().end;
        // The latest chord that starts at or before the first measure. It still sounds when the
        // score opens, so it is put at position 0 below even if it began outside the range.
        juce::ValueTree inForce;
        for (const auto& chord : list)
        {
            // The two early exits rely on the chords being in start order: the first one at or
            // past the end ends the search, and each earlier one replaces the chord in force.
            const double start = chord.getProperty (IDs::startTime, 0.0);
            if (start >= last)
                break;
            if (start <= first + 1.0e-6)
            {
                inForce = chord;
                continue;
            }
            add (snapStraight (positionOf (measures, start)), chord);
        }
        // Inserted at the front to keep the list ascending, as all entries added above lie at 0 or
        // later.
        if (inForce.isValid())
            harmonies.insert (harmonies.begin(), { 0, spell (inForce) });
        // Two chords snapped onto one place: the later one is what sounds there.
        std::vector<Harmony> kept;
        for (auto& h : harmonies)
        {
            // Replacing the entry leaves each position once, so two names are not written over
            // each other.
            if (! kept.empty() && kept.back().position == h.position)
                kept.back() = h;
            else
                kept.push_back (h);
        }
        // A no-chord ends the chord before it (left out, that chord would seem to go on); with
        // nothing sounding before it, it says nothing.
        harmonies.clear();
        // Compares with the last entry kept, not with the previous one in the list, so a run of
        // no-chords shrinks to its first.
        for (auto& h : kept)
            if (! h.chord.noChord || (! harmonies.empty() && ! harmonies.back().chord.noChord))
                harmonies.push_back (h);
    }

    ExportChordSpelling spell (const juce::ValueTree& chord) const
    {
        // A chord without text is read as "N".
        return ExportChordSpelling::of (chord.getProperty (IDs::markerText, "N").toString().toStdString(), keyName, 0);
    }

    void add (long long position, const juce::ValueTree& chord)
    {
        harmonies.push_back ({ std::min (position, scoreEnd() - 1), spell (chord) });
    }

    void collectSections()
    {
        const int count = song.sections.getSectionTimings().getNumChildren();
        SectionInfo info;
        for (int i = 0; i < count; ++i)
        {
            // Sections that start before the first measure are left out too; unlike a chord, a
            // section already running gets no mark at the opening.
            if (! song.sections.getSection (i, info) || info.startTime >= measures.back().end - 1.0e-6)
                continue;
            if (info.startTime < measures.front().start - 1.0e-6)
                continue;
            // The measure whose start lies nearest the section's start.
            const auto position = positionOf (measures, info.startTime);
            size_t m = measureIndexAt ((long long) position);
            // More than half a measure in means the next one is nearer: in a 384-division measure,
            // 200 divisions in moves to the next and exactly 192 stays. The last measure has no
            // next one and keeps the mark.
            if (m + 1 < measures.size() && position - (double) measures[m].position > 0.5 * measures[m].length)
                ++m;
            if (! rehearsals.empty() && rehearsals.back().measure == m)
                rehearsals.back().text = info.markerText;
            else
                rehearsals.push_back ({ m, info.markerText });
        }
    }

    // -- notes ------------------------------------------------------------------------------------

    /** The notes of one staff as items that cover the score from start to end (rests between). */
    Staff makeStaff (const std::vector<MusicXmlNote>& notes, bool carriesHarmonies)
    {
        const double first = measures.front().start, last = measures.back().end;
        struct Span
        {
            double start, end;
            int pitch;
        };
        std::vector<Span> spans;
        int outside = 0;
        for (const auto& n : notes)
        {
            // Drops notes that touch the score only at its edge, and notes without a positive
            // length, as neither has a time to be written at. A note that reaches over an edge is
            // kept, and positionOf trims it to the score.
            if (n.end <= first || n.start >= last || ! (n.end > n.start))
            {
                ++outside;
                continue;
            }
            spans.push_back ({ positionOf (measures, n.start), positionOf (measures, n.end), n.pitch });
        }
        if (outside > 0)
            note (juce::String (outside) + " notes lie outside the exported measures and are left out");

        // Each beat takes the straight grid or its triplets, whichever its note edges fit better.
        std::vector<double> straightError (beats.size()), tripletError (beats.size());
        // Adds an edge's distance from the nearest straight step and from the nearest triplet step
        // to the totals of its beat. With a step of 12, an edge at 32 is 4 away from the straight
        // 36 and exactly on a triplet step of 8.
        auto weigh = [&] (double p)
        {
            const size_t b = beatIndexAt ((long long) std::floor (p));
            const double offset = p - (double) beats[b].position;
            const int step = stepOf (beats[b]);
            const double tripletStep = step * 2.0 / 3.0;
            straightError[b] += std::abs (offset - std::round (offset / step) * step);
            tripletError[b] += std::abs (offset - std::round (offset / tripletStep) * tripletStep);
        };
        for (const auto& s : spans)
        {
            weigh (s.start);
            weigh (s.end);
        }
        // Triplets must fit more than twice as well to be chosen. A beat without edges, or with
        // edges exactly on both grids, has two zero errors and stays straight.
        std::vector<bool> triplet (beats.size(), false);
        for (size_t b = 0; b < beats.size(); ++b)
            triplet[b] = tripletsFit (beats[b]) && tripletError[b] < 0.5 * straightError[b];
        // Uses the grid chosen for the beat, so it may run only after the choice above.
        // Multiplying by 2 before dividing by 3 is exact because each straight step is a multiple
        // of 3.
        auto snap = [&] (double p)
        {
            const size_t b = beatIndexAt ((long long) std::floor (p));
            const int step = triplet[b] ? stepOf (beats[b]) * 2 / 3 : stepOf (beats[b]);
            return std::min (scoreEnd(), beats[b].position + (long long) std::llround ((p - (double) beats[b].position) / step) * step);
        };
        auto stepAt = [&] (long long p)
        {
            const size_t b = beatIndexAt (p);
            return triplet[b] ? stepOf (beats[b]) * 2 / 3 : stepOf (beats[b]);
        };

        // Notes that start together form a chord that lasts until the next chord starts.
        std::map<long long, std::pair<long long, std::vector<int>>> chords;
        for (const auto& s : spans)
        {
            const long long start = snap (s.start);
            // A note close to the end can round onto the end itself, where there is no place left
            // to write it.
            if (start >= scoreEnd())
                continue;
            // At least one step long, so a short note whose edges round to the same place is not
            // lost: with a step of 12, a note from 96 to 96 is written from 96 to 108.
            long long end = std::max (snap (s.end), start + stepAt (start));
            auto& chord = chords[start];
            // The chord lasts as long as its longest note. A new map entry starts with an end of
            // 0, so the first maximum simply takes the note's end.
            chord.first = std::max (chord.first, std::min (end, scoreEnd()));
            // The same pitch twice in one chord is written once.
            if (std::find (chord.second.begin(), chord.second.end(), s.pitch) == chord.second.end())
                chord.second.push_back (s.pitch);
        }

        std::vector<Item> items;
        long long at = 0;
        auto rest = [&] (long long from, long long to)
        {
            if (to > from)
                items.push_back ({ from, to, {} });
        };
        for (auto it = chords.begin(); it != chords.end(); ++it)
        {
            const auto next = std::next (it);
            // A staff has one voice, so a note still sounding when the next chord starts is cut
            // there: with notes at 0 to 192 and 96 to 144, the first is written as 0 to 96.
            const long long end = next == chords.end() ? it->second.first : std::min (it->second.first, next->first);
            rest (at, it->first);
            std::sort (it->second.second.begin(), it->second.second.end());
            items.push_back ({ it->first, end, it->second.second });
            at = end;
        }
        // Fills up to the end of the score. A staff without notes becomes one long rest here,
        // which the cutting below divides into measures.
        rest (at, scoreEnd());

        // Cut items where a triplet beat begins or ends, at bar lines, and rests at chord changes.
        std::vector<long long> cuts;
        for (const auto& m : measures)
            cuts.push_back (m.position);
        // Both ends of a triplet beat are cuts, so an item inside it lies wholly within it and can
        // be written with triplet values, while its neighbours keep straight ones.
        for (size_t b = 0; b < beats.size(); ++b)
            if (triplet[b])
            {
                cuts.push_back (beats[b].position);
                cuts.push_back (beats[b].position + beats[b].length);
            }
        std::vector<long long> restCuts;
        // Cutting rests puts a chord name on a rest of its own. Inside a triplet beat only a chord
        // on the beat's start cuts, because other straight-grid places would not fit the triplet
        // values; writeHarmony then gives the distance as an offset.
        if (carriesHarmonies)
            for (const auto& h : harmonies)
                if (const auto b = beatIndexAt (h.position); ! triplet[b] || beats[b].position == h.position)
                    restCuts.push_back (h.position);
        // The search in cutAt needs sorted lists. Repeated entries do no harm, since it looks for
        // the first cut strictly after the current place.
        std::sort (cuts.begin(), cuts.end());
        std::sort (restCuts.begin(), restCuts.end());

        std::vector<Item> cutItems;
        for (const auto& item : items)
        {
            long long from = item.start;
            auto cutAt = [&] (const std::vector<long long>& list, long long limit)
            {
                const auto c = std::upper_bound (list.begin(), list.end(), from);
                return c != list.end() && *c < limit ? *c : limit;
            };
            while (from < item.end)
            {
                long long to = cutAt (cuts, item.end);
                if (item.pitches.empty())
                    to = std::min (to, cutAt (restCuts, item.end));
                // Every slice but the first is marked as continued, and piecesOf ties it to the
                // slice before. Two separate notes of equal pitch are not marked and so stay
                // untied.
                cutItems.push_back ({ from, to, item.pitches, from > item.start });
                from = to;
            }
        }
        return { std::move (cutItems), std::move (triplet) };
    }

    /** Note values of the items in one measure, with ties, triplets and measure rests marked. */
    std::vector<Piece> piecesOf (const Staff& staff, size_t& next, const Measure& m) const
    {
        const auto& items = staff.items;
        std::vector<Piece> pieces;
        const long long measureEnd = m.position + m.length;
        // The caller's counter moves on from measure to measure, so measures must be passed in
        // score order, with one counter for each staff. No item reaches past the measure, since
        // makeStaff cut them at the bar lines.
        for (; next < items.size() && items[next].start < measureEnd; ++next)
        {
            const auto& item = items[next];
            const bool rest = item.pitches.empty();
            // A rest cut at a chord change inside the bar does not match here and is written as
            // ordinary rests.
            if (rest && item.start == m.position && item.end == measureEnd)
            {
                Piece p;
                p.start = item.start;
                p.duration = m.length;
                p.measureRest = true;
                pieces.push_back (p);
                continue;
            }
            const size_t b = beatIndexAt (item.start);
            const bool inTriplet = staff.tripletBeats[b];
            const int length = (int) (item.end - item.start);
            // The item after this one is the rest of the same note if it is marked as continued,
            // even when it belongs to the next measure. That lets a tie cross the bar line.
            const bool tiedOn = next + 1 < items.size() && items[next + 1].continued;
            long long at = item.start;
            // In a triplet beat the length and the offset within the beat are scaled by 3/2 into
            // shown values; otherwise the offset counts from the bar line. Example: 64 divisions
            // at offset 32 become 96 at 48, which splits into two values of 48, two tied eighths.
            const auto values = inTriplet ? noteValues (length * 3 / 2, (int) (item.start - beats[b].position) * 3 / 2)
                                          : noteValues (length, (int) (item.start - m.position));
            for (size_t v = 0; v < values.size(); ++v)
            {
                Piece p;
                p.start = at;
                p.shownValue = values[v];
                // Scales back to the time taken: a shown eighth of 48 lasts 32 divisions in a
                // triplet.
                p.duration = inTriplet ? values[v] * 2 / 3 : values[v];
                p.triplet = inTriplet;
                // The bracket opens with the piece on the beat's start and closes with the piece
                // that reaches its end; one piece that fills the beat gets both marks.
                p.tupletStart = inTriplet && at == beats[b].position;
                p.tupletStop = inTriplet && at + p.duration == beats[b].position + beats[b].length;
                p.pitches = &item.pitches;
                if (! rest)
                {
                    // Ties join the values of one item as well as the slices of one note. Rests
                    // are left out, as they are not tied.
                    p.tieStop = v > 0 || item.continued;
                    p.tieStart = v + 1 < values.size() || tiedOn;
                }
                at += p.duration;
                pieces.push_back (p);
            }
        }
        return pieces;
    }

    // -- writing ----------------------------------------------------------------------------------

    void writePart (const MusicXmlPart& part, int number, bool first)
    {
        const bool drums = isDrumPart (part);
        partId = "P" + std::to_string (number);
        const bool grand = ! drums && part.staffLayout == 2;
        // Drum pitches name sounds rather than heights, so they are not moved.
        const int octaves = drums ? 0 : std::clamp (part.transposeOctaves, -12, 12);

        // The split between the staves uses the pitch after the octave shift: on a grand staff,
        // below middle C (60) goes to the lower one. Staves other than grand have all their notes
        // in upper.
        std::vector<MusicXmlNote> upper, lower;
        // A copy, so the shift leaves the caller's notes alone.
        for (auto n : part.notes)
        {
            if (! drums)
            {
                n.pitch += 12 * octaves;
                // Folds by whole octaves, which keeps the note name: 144 becomes 132 and then 120.
                while (n.pitch > 127)
                    n.pitch -= 12;
                while (n.pitch < 0)
                    n.pitch += 12;
            }
            (grand && n.pitch < 60 ? lower : upper).push_back (n);
        }

        // The staves are snapped separately, so one may use triplets in a beat where the other is
        // straight. Only the top staff of the first part has its rests cut at chord changes.
        const int staves = grand ? 2 : 1;
        std::vector<Staff> staffs;
        for (int s = 0; s < staves; ++s)
            staffs.push_back (makeStaff (s == 0 ? upper : lower, first && s == 0));

        out += "  <part id=\"P" + std::to_string (number) + "\">\n";
        std::vector<size_t> next ((size_t) staves, 0);
        const Measure* previous = nullptr;
        size_t harmony = 0, rehearsal = 0;
        // No real tempo is near -1, so the first measure gets a tempo mark.
        double lastTempo = -1.0;
        for (size_t mi = 0; mi < measures.size(); ++mi)
        {
            const auto& m = measures[mi];
            out += "    <measure number=\"" + std::to_string (mi + 1) + "\""
                   + (m.beats < m.numerator ? " implicit=\"yes\"" : "") + ">\n";
            writeAttributes (m, previous, drums, grand, ! drums && part.staffLayout == 1);
            if (first)
            {
                if (rehearsal < rehearsals.size() && rehearsals[rehearsal].measure == mi)
                    out += "      <direction placement=\"above\">\n        <direction-type>\n          <rehearsal>"
                           + escape (rehearsals[rehearsal++].text) + "</rehearsal>\n        </direction-type>\n      </direction>\n";
                // Compares with the last tempo written, not with the previous measure's, so a slow
                // drift is noticed too: 120, 120.3, 120.6 writes a new mark at the third. The
                // printed number is rounded, while the sound tempo keeps two decimals.
                if (std::abs (m.quarterBpm - lastTempo) >= 0.5)
                {
                    lastTempo = m.quarterBpm;
                    const auto bpm = juce::String (m.quarterBpm, 2).toStdString();
                    out += "      <direction placement=\"above\">\n        <direction-type>\n          <metronome>\n"
                           "            <beat-unit>quarter</beat-unit>\n            <per-minute>"
                           + std::to_string ((int) std::lround (m.quarterBpm)) + "</per-minute>\n          </metronome>\n"
                           "        </direction-type>\n        <sound tempo=\"" + bpm + "\"/>\n      </direction>\n";
                }
            }
            for (int s = 0; s < staves; ++s)
            {
                // The second staff covers the same time as the first, so the writing position is
                // taken back by the measure's length.
                if (s > 0)
                    out += "      <backup>\n        <duration>" + std::to_string (m.length) + "</duration>\n      </backup>\n";
                const auto pieces = piecesOf (staffs[(size_t) s], next[(size_t) s], m);
                for (const auto& p : pieces)
                {
                    // In MusicXML a harmony stands ahead of the note it goes with, so the names
                    // that fall before this piece's end are written first. The loop takes several
                    // if one long note lasts through several chords.
                    if (first && s == 0)
                        while (harmony < harmonies.size() && harmonies[harmony].position < p.start + p.duration)
                            writeHarmony (harmonies[harmony++], p.start);
                    writePiece (p, s + 1, grand, drums);
                }
            }
            out += "    </measure>\n";
            previous = &m;
        }
        out += "  </part>\n";
    }

    void writeAttributes (const Measure& m, const Measure* previous, bool drums, bool grand, bool bassClef)
    {
        const bool newTime = previous == nullptr || previous->numerator != m.numerator || previous->denominator != m.denominator;
        // Attributes are written for the first measure and then only where the time signature
        // changes.
        if (previous != nullptr && ! newTime)
            return;
        out += "      <attributes>\n";
        if (previous == nullptr)
        {
            // Divisions, key, staves and clef are stated once and stay in force for the part. The
            // blocks follow the order MusicXML requires: divisions, key, time, staves, clef.
            const auto key = keySignatureFromKeyName (keyName);
            out += "        <divisions>" + std::to_string (kDivisionsPerQuarter) + "</divisions>\n";
            out += "        <key>\n          <fifths>" + std::to_string (drums ? 0 : key.fifths) + "</fifths>\n          <mode>"
                   + (key.minor ? "minor" : "major") + "</mode>\n        </key>\n";
        }
        out += "        <time>\n          <beats>" + std::to_string (m.numerator) + "</beats>\n          <beat-type>"
               + std::to_string (m.denominator) + "</beat-type>\n        </time>\n";
        if (previous == nullptr)
        {
            if (grand)
                out += "        <staves>2</staves>\n"
                       "        <clef number=\"1\">\n          <sign>G</sign>\n          <line>2</line>\n        </clef>\n"
                       "        <clef number=\"2\">\n          <sign>F</sign>\n          <line>4</line>\n        </clef>\n";
            else if (drums)
                out += "        <clef>\n          <sign>percussion</sign>\n        </clef>\n";
            else if (bassClef)
                out += "        <clef>\n          <sign>F</sign>\n          <line>4</line>\n        </clef>\n";
            else
                out += "        <clef>\n          <sign>G</sign>\n          <line>2</line>\n        </clef>\n";
        }
        out += "      </attributes>\n";
    }

    void writeHarmony (const Harmony& h, long long pieceStart)
    {
        // A note name as "<root-step>" and "<root-alter>" (or bass-): its letter and accidentals.
        auto writeNote = [this] (const char* element, const std::string& name)
        {
            int alter = 0;
            // Starts after the letter and adds up the accidentals, so "Bb" gives -1 and "F##"
            // gives 2.
            for (size_t i = 1; i < name.size(); ++i)
                alter += name[i] == '#' ? 1 : name[i] == 'b' ? -1 : 0;
            out += std::string ("        <") + element + ">\n          <" + element + "-step>" + name.substr (0, 1) + "</"
                   + element + "-step>\n";
            if (alter != 0)
                out += std::string ("          <") + element + "-alter>" + std::to_string (alter) + "</" + element + "-alter>\n";
            out += std::string ("        </") + element + ">\n";
        };
        if (h.chord.noChord)
        {
            // MusicXML needs a root even here; an empty display text keeps it from showing.
            out += "      <harmony print-frame=\"no\">\n        <root>\n          <root-step text=\"\">C</root-step>\n"
                   "        </root>\n        <kind text=\"N.C.\">none</kind>\n";
            // In divisions from the start of the piece that follows: a chord at 144 over a piece
            // starting at 96 gets an offset of 48.
            if (h.position > pieceStart)
                out += "        <offset>" + std::to_string (h.position - pieceStart) + "</offset>\n";
            out += "      </harmony>\n";
            return;
        }
        out += "      <harmony>\n";
        writeNote ("root", h.chord.root);
        // A copy is shortened for display, because harmonyKind below needs the full quality to
        // find its entry.
        auto shown = h.chord.quality;
        abbreviateChordQuality (shown);
        out += "        <kind text=\"" + escape (juce::String::fromUTF8 ((shown + h.chord.variant).c_str())) + "\">"
               + harmonyKind (h.chord.quality) + "</kind>\n";
        // A bass that does not begin with a letter from A to G cannot be written as a bass step
        // and is left out.
        if (! h.chord.bass.empty() && h.chord.bass[0] >= 'A' && h.chord.bass[0] <= 'G')
            writeNote ("bass", h.chord.bass);
        if (h.position > pieceStart)
            out += "        <offset>" + std::to_string (h.position - pieceStart) + "</offset>\n";
        out += "      </harmony>\n";
    }

    void writePiece (const Piece& p, int staff, bool grand, bool drums)
    {
        // Staff numbers are needed only when a part has two staves. The voice equals the staff
        // number, which keeps the two staves' notes apart.
        const auto staffLine = grand ? "        <staff>" + std::to_string (staff) + "</staff>\n" : std::string();
        const auto voice = "        <voice>" + std::to_string (staff) + "</voice>\n";
        if (p.measureRest || p.pitches == nullptr || p.pitches->empty())
        {
            out += "      <note>\n";
            out += p.measureRest ? "        <rest measure=\"yes\"/>\n" : "        <rest/>\n";
            out += "        <duration>" + std::to_string (p.duration) + "</duration>\n" + voice;
            if (! p.measureRest)
                writeValue (p);
            out += staffLine;
            writeNotations (p, false);
            out += "      </note>\n";
            return;
        }
        // Each pitch is a note element of its own. Those after the first carry the chord element,
        // so they share the first one's start and do not move the time on. The order of the
        // elements below is the one MusicXML prescribes for a note.
        for (size_t i = 0; i < p.pitches->size(); ++i)
        {
            const int pitch = (*p.pitches)[i];
            out += "      <note>\n";
            if (i > 0)
                out += "        <chord/>\n";
            bool cross = false;
            if (drums)
            {
                char step;
                int octave;
                drumDisplay (pitch, step, octave, cross);
                out += std::string ("        <unpitched>\n          <display-step>") + step + "</display-step>\n"
                       "          <display-octave>" + std::to_string (octave) + "</display-octave>\n        </unpitched>\n";
            }
            else
            {
                char step;
                int alter, octave;
                pitchSpelling (pitch, flats, step, alter, octave);
                out += std::string ("        <pitch>\n          <step>") + step + "</step>\n";
                if (alter != 0)
                    out += "          <alter>" + std::to_string (alter) + "</alter>\n";
                out += "          <octave>" + std::to_string (octave) + "</octave>\n        </pitch>\n";
            }
            out += "        <duration>" + std::to_string (p.duration) + "</duration>\n";
            if (p.tieStop)
                out += "        <tie type=\"stop\"/>\n";
            if (p.tieStart)
                out += "        <tie type=\"start\"/>\n";
            // The same id form as in the part list, so the note finds its drum sound there.
            if (drums)
                out += "        <instrument id=\"" + partId + "-I" + std::to_string (pitch) + "\"/>\n";
            out += voice;
            writeValue (p);
            if (cross)
                out += "        <notehead>x</notehead>\n";
            out += staffLine;
            writeNotations (p, i == 0);
            out += "      </note>\n";
        }
    }

    void writeValue (const Piece& p)
    {
        bool dotted = false;
        const char* type = typeName (p.shownValue, dotted);
        out += std::string ("        <type>") + type + "</type>\n";
        if (dotted)
            out += "        <dot/>\n";
        // Three in the time of two: the type above names the shown value, and this ratio accounts
        // for the shorter duration.
        if (p.triplet)
            out += "        <time-modification>\n          <actual-notes>3</actual-notes>\n"
                   "          <normal-notes>2</normal-notes>\n        </time-modification>\n";
    }

    void writeNotations (const Piece& p, bool firstOfChord)
    {
        // One bracket mark is enough for a chord, so it goes on the first note; ties concern every
        // pitch and are written on each. A rest has no first note and is let through by its
        // missing or empty pitches.
        const bool tuplet = (p.tupletStart || p.tupletStop) && (firstOfChord || p.pitches == nullptr || p.pitches->empty());
        if (! tuplet && ! p.tieStart && ! p.tieStop)
            return;
        out += "        <notations>\n";
        // These draw the curve, while the tie elements in writePiece join the sound; a tied note
        // needs both.
        if (p.tieStop)
            out += "          <tied type=\"stop\"/>\n";
        if (p.tieStart)
            out += "          <tied type=\"start\"/>\n";
        if (tuplet && p.tupletStart)
            out += "          <tuplet type=\"start\" bracket=\"yes\"/>\n";
        if (tuplet && p.tupletStop)
            out += "          <tuplet type=\"stop\"/>\n";
        out += "        </notations>\n";
    }

    // References to the caller's objects, which must outlive the builder; createDocument uses the
    // builder up within one call.
    const Song& song;
    const MusicXmlExportSettings& settings;
    // May be null: note then drops its message.
    juce::StringArray* problems;
    std::vector<Measure> measures;
    std::vector<Beat> beats;
    std::vector<Harmony> harmonies;
    std::vector<Rehearsal> rehearsals;
    std::string keyName;
    // The part being written now. writePart sets it before any piece, because the drum instrument
    // ids start with it.
    std::string partId;
    bool flats = false;
    std::string out;
};
} // namespace

// Chooses the staffLayout code from the lowest and highest pitch. Treble is tested first, so a
// part within 55 to 64, or one without notes, gets 0. A range of 40 to 64 gives bass (1), and 40
// to 67 fits neither and gives a grand staff (2).
int staffLayoutForRange (const std::vector<MusicXmlNote>& notes)
{
    constexpr int lowestTreble = 55, highestBass = 64; // G3 and E4
    if (notes.empty())
        return 0;
    const auto [low, high] = std::minmax_element (notes.begin(), notes.end(),
                                                  [] (const auto& a, const auto& b) { return a.pitch < b.pitch; });
    return low->pitch >= lowestTreble ? 0 : high->pitch <= highestBass ? 1 : 2;
}

// Expects the quality before abbreviation, matched exactly and with case. An unknown quality gives
// "other", and the chord stays readable through the kind text that writeHarmony adds. The returned
// pointers are to literals and stay valid.
const char* harmonyKind (const std::string& quality)
{
    static const std::map<std::string, const char*> kinds {
        { "", "major" },           { "maj", "major" },          { "min", "minor" },         { "m", "minor" },
        { "aug", "augmented" },    { "dim", "diminished" },     { "7", "dominant" },        { "maj7", "major-seventh" },
        { "min7", "minor-seventh" }, { "m7", "minor-seventh" }, { "dim7", "diminished-seventh" },
        { "hdim7", "half-diminished" }, { "m7b5", "half-diminished" }, { "minmaj7", "major-minor" },
        { "mm7", "major-minor" },  { "6", "major-sixth" },      { "maj6", "major-sixth" },  { "min6", "minor-sixth" },
        { "m6", "minor-sixth" },   { "9", "dominant-ninth" },   { "maj9", "major-ninth" },  { "min9", "minor-ninth" },
        { "m9", "minor-ninth" },   { "11", "dominant-11th" },   { "maj11", "major-11th" },  { "min11", "minor-11th" },
        { "m11", "minor-11th" },   { "13", "dominant-13th" },   { "maj13", "major-13th" },  { "min13", "minor-13th" },
        { "m13", "minor-13th" },   { "sus2", "suspended-second" }, { "sus4", "suspended-fourth" },
        { "sus", "suspended-fourth" }, { "5", "power" },        { "aug7", "augmented-seventh" },
    };
    const auto it = kinds.find (quality);
    return it != kinds.end() ? it->second : "other";
}

std::string createDocument (const Song& song, const std::vector<MusicXmlPart>& parts,
                            const MusicXmlExportSettings& settings, juce::StringArray* problems)
{
    ScoreBuilder builder (song, settings, problems);
    return builder.build (parts);
}

juce::Result writeFile (const juce::File& requested, const std::string& document)
{
    // Rejected here so that the message can name the folder.
    if (requested.isDirectory())
        return juce::Result::fail ("a folder has that name: " + requested.getFullPathName());
    return AtomicFileWrite::writeBytes (requested, document.data(), document.size());
}
} // namespace MusicXmlWriter
