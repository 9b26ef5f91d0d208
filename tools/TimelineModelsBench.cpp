// Measures the chord and lyric models on song-sized data:
//   - transposing a song of 1000 chord markers (the transpose itself plus a listener that re-spells
//     every chord root, as the chord lane does), target below 20 ms;
//   - importing 500 lines of LRC text as one undo step with colouring, target below 10 ms;
// plus the LRC export and the plain-text import for comparison. Prints the median and worst of
// repeated runs.
//   - loading a song with 100,000 and 1,000,000 markers of one kind (time signatures, chords,
//     sections, notes, lyric lines): parsing the file's text and binding the model, which must
//     stay linear (target: a million markers of any kind in seconds);
//   - long texts a damaged or hostile file may hold: a 10 MB chord label drawn as a chord
//     symbol, an LRC file of a million lines, an LRC line of a million characters and one of
//     100,000 time tags (target: seconds each).

#include "app/Identifiers.h"
#include "app/XmlReader.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/LrcFormat.h"
#include "model/LyricDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocumentFormat.h"
#include "model/TimeSignatureDataModel.h"
#include "music/ChordSymbolFormat.h"
#include "music/KeyNames.h"
#include "music/NoteNames.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 50;
constexpr int kChordCount = 1000;
constexpr int kLyricLineCount = 500;

struct Figures
{
    double medianMs = 0.0, worstMs = 0.0;
};

Figures measure (const std::function<void (int run)>& work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
    {
        const auto start = Clock::now();
        work (run);
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}

void report (const char* name, const Figures& f, double targetMs)
{
    if (targetMs > 0.0)
        std::printf ("%-44s median %8.3f ms   worst %8.3f ms   target < %.0f ms  %s\n", name, f.medianMs, f.worstMs,
                     targetMs, f.medianMs < targetMs ? "ok" : "SLOW");
    else
        std::printf ("%-44s median %8.3f ms   worst %8.3f ms\n", name, f.medianMs, f.worstMs);
}

juce::ValueTree makeChordList()
{
    static const char* const kProgression[] = { "C", "Am", "F", "G7", "Dm7", "E7", "Bb", "F#m7b5" };
    juce::ValueTree chords (IDs::Chords);
    for (int i = 0; i < kChordCount; ++i)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, i * 0.5, nullptr);
        marker.setProperty (IDs::endTime, (i + 1) * 0.5, nullptr);
        marker.setProperty (IDs::markerText, kProgression[i % 8], nullptr);
        chords.appendChild (marker, nullptr);
    }
    return chords;
}

/** Re-spells every chord root after a transpose, as a chord lane redraws its labels. */
struct RespellingLane : ChordsDataModel::Listener
{
    explicit RespellingLane (ChordsDataModel& m) : model (m) {}

    void transposeChanged (int, int, int, bool) override
    {
        const int total = model.getTotalTranspose();
        const auto key = model.getKey().toStdString();
        const auto keyRow = keySpellingRow (key);
        labels.clear();
        for (const auto& marker : model.getChords())
        {
            const auto text = marker.getProperty (IDs::markerText).toString().toStdString();
            const int root = noteNameToPitchClass (text.c_str(), false, false);
            const size_t rootLength = text.size() > 1 && (text[1] == '#' || text[1] == 'b') ? 2 : 1;
            const auto* name = pitchClassNameInKey ((root + total + 12) % 12, keyRow.value_or (0));
            labels.push_back (name + text.substr (rootLength));
        }
    }

    ChordsDataModel& model;
    std::vector<std::string> labels;
};

juce::String makeLrcText()
{
    juce::String text = "[ti:Benchmark]\n[ar:Nobody]\n[offset:+120]\n";
    for (int i = 0; i < kLyricLineCount; ++i)
    {
        const float t = 2.0f + static_cast<float> (i) * 1.73f;
        text << LrcFormat::formatTimeTag (t).dropLastCharacters (1) << "5]"
             << (i % 10 == 9 ? juce::String ("...") : "Line number " + juce::String (i) + " of the song") << "\n";
    }
    return text;
}

juce::ValueTree lyricScheme()
{
    juce::ValueTree scheme (IDs::LyricLabelSet);
    for (const auto& [name, colour] : { std::pair { "<default>", "FF91DCFB" }, { "...", "FF82E5EC" },
                                        { "male", "ff3bb8eb" }, { "female", "fff6a1e9" }, { "duet", "ffbd73ef" } })
    {
        juce::ValueTree label (IDs::Label);
        label.setProperty (IDs::name, name, nullptr);
        label.setProperty (IDs::color, colour, nullptr);
        scheme.appendChild (label, nullptr);
    }
    return scheme;
}
/** The song-file text of one marker list: count markers, one per second, inside the given
    elements (outermost first), as a saved song holds them (times are text). */
juce::String markerListText (int count, const juce::StringArray& elements, bool timeSignatures)
{
    juce::MemoryOutputStream text;
    for (const auto& e : elements)
        text << "<" << e << ">";
    for (int i = 0; i < count; ++i)
    {
        text << "<Marker startTime=\"" << juce::String (i) << "\" endTime=\"" << juce::String (i + 1);
        if (timeSignatures)
            text << "\" markerText=\"" << (i % 2 == 0 ? "4/4" : "3/4") << "\" barNumber=\"" << juce::String (i);
        else
            text << "\" markerText=\"Marker " << juce::String (i);
        text << "\"/>";
    }
    for (int e = elements.size(); --e >= 0;)
        text << "</" << elements[e] << ">";
    return text.toString();
}

juce::ValueTree parseTree (const juce::String& text)
{
    const auto read = XmlReader::parse (text, SongDocumentFormat::kXmlLimits);
    return read.wasOk() ? juce::ValueTree::fromXml (*read.xml) : juce::ValueTree();
}

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Parses and binds one song's list of count markers of each kind; prints the seconds of each. */
void measureLargeSongLoad (int count)
{
    struct Kind
    {
        const char* name;
        juce::StringArray elements;
        bool timeSignatures;
        std::function<size_t (juce::ValueTree)> bind; // returns what the model now holds
    };
    juce::UndoManager undo;
    const Kind kinds[] = {
        { "time signatures", { "TimeSigs" }, true, [&] (juce::ValueTree tree)
          {
              TimeSignatureDataModel timeSigs;
              BeatsDataModel beats { juce::ValueTree (IDs::Beats) };
              beats.setTimeSignatureDataModel (&timeSigs);
              // A bar line under every marker, so the bars are built against every signature.
              juce::ValueTree beatsTree (IDs::Beats);
              juce::ValueTree timings (IDs::BeatTimings);
              for (int i = 0; i <= count; ++i)
                  timings.appendChild (juce::ValueTree (IDs::BarBeat)
                                           .setProperty (IDs::time, (double) i, nullptr)
                                           .setProperty (IDs::bar, i, nullptr)
                                           .setProperty (IDs::beat, 1, nullptr),
                                       nullptr);
              beatsTree.appendChild (timings, nullptr);
              beatsTree.setProperty (IDs::audioLength, (double) count, nullptr);
              beats.attachSongState (beatsTree, tree, &undo);
              TimeSignatureInfo info;
              timeSigs.getTimeSignatureAt (count * 0.5, info);
              return timeSigs.getTimeSignatures().size();
          } },
        { "chords", { "Tonal", "Chords" }, false, [&] (juce::ValueTree tree)
          {
              ChordsDataModel chords;
              ChordsDataModel::Hooks hooks;
              hooks.songLength = [] { return 0.0; };
              chords.setHooks (hooks);
              chords.setChordsState (tree, &undo);
              return size_t (chords.getChords().getNumChildren());
          } },
        { "sections", { "Sections", "SectionTimings" }, false, [&] (juce::ValueTree tree)
          {
              SectionsDataModel sections;
              sections.setSectionsState (tree, &undo);
              return size_t (tree.getChildWithName (IDs::SectionTimings).getNumChildren());
          } },
        { "notes", { "Markers" }, false, [&] (juce::ValueTree tree)
          {
              NotesDataModel notes { juce::ValueTree (IDs::Markers) };
              notes.setNotesState (tree, &undo);
              return size_t (notes.getMarkerIndexAt (count * 0.5) + 1);
          } },
        { "lyric lines", { "Lyric" }, false, [&] (juce::ValueTree tree)
          {
              LyricDataModel lyrics;
              lyrics.setLyricState (tree, &undo);
              return size_t (lyrics.getNumLines());
          } },
    };

    for (const auto& kind : kinds)
    {
        const auto text = markerListText (count, kind.elements, kind.timeSignatures);
        auto start = Clock::now();
        const auto tree = parseTree (text);
        const double parseSeconds = secondsSince (start);
        start = Clock::now();
        const auto held = kind.bind (tree);
        const double bindSeconds = secondsSince (start);
        std::printf ("load %7d %-16s parse %6.2f s   bind %6.2f s   holds %zu%s\n", count, kind.name, parseSeconds,
                     bindSeconds, held, parseSeconds + bindSeconds < 10.0 ? "" : "  SLOW");
        std::fflush (stdout);
    }
}

/** Times fn once and prints it against the target of a few seconds. */
void reportLongText (const char* what, const std::function<size_t()>& fn)
{
    const auto start = Clock::now();
    const auto size = fn();
    const double seconds = secondsSince (start);
    std::printf ("%-44s %6.2f s   result %zu%s\n", what, seconds, size, seconds < 5.0 ? "" : "  SLOW");
    std::fflush (stdout);
}

void measureLongTexts()
{
    const juce::String longLabel = "C:maj7(" + juce::String::repeatedString ("9", 10 * 1000 * 1000) + ")";
    reportLongText ("chord symbol of a 10 MB label", [&] { return (size_t) formatChordSymbol (longLabel, 0, 0, true).length(); });

    juce::MemoryOutputStream manyLines;
    for (int i = 0; i < 1000 * 1000; ++i)
        manyLines << LrcFormat::formatTimeTag (i * 0.01f) << "line " << i << "\n";
    const auto manyLinesText = manyLines.toString();
    reportLongText ("parse an LRC of 1,000,000 lines", [&] { return LrcFormat::parse (manyLinesText).lines.size(); });
    reportLongText ("import an LRC of 1,000,000 lines", [&]
    {
        juce::UndoManager undo;
        LyricDataModel lyrics;
        lyrics.setLyricState (juce::ValueTree (IDs::Lyric), &undo);
        lyrics.importLrc (manyLinesText, 20000.0f);
        return (size_t) lyrics.getNumLines();
    });

    // Two bytes a character in UTF-8, as most lyrics beyond English are.
    const auto longLine = "[00:01.00]" + juce::String::repeatedString (juce::String::charToString (0xe4), 1000 * 1000);
    reportLongText ("parse an LRC line of 1,000,000 characters",
                    [&] { return (size_t) LrcFormat::parse (longLine).lines.back().text.length(); });

    juce::MemoryOutputStream manyTags;
    for (int i = 0; i < 100 * 1000; ++i)
        manyTags << LrcFormat::formatTimeTag (i * 0.01f);
    manyTags << "chorus";
    const auto manyTagsText = manyTags.toString();
    reportLongText ("parse an LRC line of 100,000 time tags", [&] { return LrcFormat::parse (manyTagsText).lines.size(); });
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    initKeySpellingMap();

    // --markers N: only the load of N markers of each kind.
    if (argc == 3 && juce::String (argv[1]) == "--markers")
    {
        measureLargeSongLoad (juce::String (argv[2]).getIntValue());
        return 0;
    }
    // --texts: only the long texts.
    if (argc == 2 && juce::String (argv[1]) == "--texts")
    {
        measureLongTexts();
        return 0;
    }

    // Chords: each run transposes by one more semitone through the undo manager.
    {
        juce::UndoManager undo;
        ChordsDataModel chords;
        ChordsDataModel::Hooks hooks;
        hooks.songLength = [] { return kChordCount * 0.5; };
        chords.setHooks (hooks);

        juce::ValueTree tonal (IDs::Tonal);
        tonal.setProperty (IDs::Key, "C", nullptr);
        tonal.appendChild (makeChordList(), nullptr);
        chords.setChordsState (tonal, &undo);

        RespellingLane lane (chords);
        chords.addListener (&lane);
        report ("transpose 1000 chord markers", measure ([&] (int run)
        {
            undo.beginNewTransaction ("Transpose");
            chords.setUserTranspose ((run % 11) + 1, &undo);
        }), 20.0);

        report ("replace 1000 chord markers", measure ([&] (int)
        {
            undo.beginNewTransaction ("Chords");
            chords.replaceChords (makeChordList(), &undo);
        }), 0.0);
        chords.removeListener (&lane);
    }

    // Lyrics: the import replaces 500 lines by 500 lines each run.
    {
        juce::UndoManager undo;
        LyricDataModel lyrics;
        lyrics.setLyricLabelSet (std::make_shared<MarkerLabelSet> (lyricScheme()));
        lyrics.setLyricState (juce::ValueTree (IDs::Lyric), &undo);

        const auto lrc = makeLrcText();
        bool ok = true;
        report ("import 500 LRC lines (one undo step)", measure ([&] (int) { ok = lyrics.importLrc (lrc, 900.0f) && ok; }), 10.0);
        if (! ok || lyrics.getNumLines() < kLyricLineCount)
            std::printf ("ERROR: the LRC import did not produce the expected lines\n");

        juce::String exported;
        report ("export 500 LRC lines", measure ([&] (int) { exported = lyrics.exportLrc(); }), 0.0);

        juce::StringArray plain;
        for (int i = 0; i < kLyricLineCount; ++i)
            plain.add ("Plain line " + juce::String (i));
        const auto plainText = plain.joinIntoString ("\n");
        report ("import 500 plain-text lines", measure ([&] (int) { lyrics.importPlainLyrics (plainText, 900.0f); }), 0.0);
    }

    // Huge marker lists, as a damaged or hostile song may hold.
    for (const int count : { 100000, 1000000 })
        measureLargeSongLoad (count);
    measureLongTexts();

    return 0;
}
