// Measures the song exports on song-sized data:
//   - the MIDI file of markers of a song with 5,000 events (bars, time signatures, chords,
//     sections, lyric lines, note markers): build, ticks and the file, target below 50 ms;
//   - the MusicXML score of a ten-minute song with two note tracks (a melody of eighths with
//     triplet bars, a bass line) and a chord every two beats: document and file, target below
//     200 ms.
// Prints the median and maximum of repeated runs.

#include "BenchSupport.h"
#include "ExportsBench.h"
#include "app/Identifiers.h"
#include "model/MusicXmlWriter.h"
#include "model/SongMarkerMidiExport.h"
#include "model/SongTimelineModels.h"
#include "model/TimeSignatureDataModel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int kRuns = 30;

/** Runs the work kRuns times, prints its figures and says whether the median meets the target. */
bool measure (const char* name, double targetMs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back (bench::msSince (start));
    }
    bench::reportTimes (name, times, targetMs);
    std::nth_element (times.begin(), times.begin() + kRuns / 2, times.end());
    return times[kRuns / 2] < targetMs;
}

juce::ValueTree marker (double start, double end, const juce::String& text)
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, start, nullptr);
    m.setProperty (IDs::endTime, end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    return m;
}

/** Bars of 2 s (4/4 at 120 BPM), a 3/4 bar every 50 bars; a chord every two beats, a section
    every 16 bars, and lyric lines and note markers every `markerEvery` seconds. */
juce::ValueTree makeSong (int bars, double markerEvery)
{
    static const char* const progression[] = { "C", "A:min7", "F:maj/3", "G:7", "D:min", "Bb:maj7/5" };
    juce::ValueTree song ("SongData");
    juce::ValueTree beats (IDs::Beats), timings (IDs::BeatTimings), signatures (IDs::TimeSigs);
    double t = 0.0;
    for (int b = 0; b <= bars; ++b)
    {
        juce::ValueTree bar (IDs::BarBeat);
        bar.setProperty (IDs::time, t, nullptr);
        bar.setProperty (IDs::bar, b, nullptr);
        bar.setProperty (IDs::beat, 1, nullptr);
        timings.appendChild (bar, nullptr);
        if (b % 50 == 0 || b % 50 == 1)
            signatures.appendChild (TimeSignatureDataModel::createTimeSignatureMarker ({ t, b % 50 == 0 && b > 0 ? 3 : 4, 4, b }), nullptr);
        t += b % 50 == 0 && b > 0 ? 1.5 : 2.0;
    }
    const double end = t;
    beats.appendChild (timings, nullptr);
    song.appendChild (beats, nullptr);
    song.appendChild (signatures, nullptr);

    juce::ValueTree tonal (IDs::Tonal), chords (IDs::Chords);
    tonal.setProperty (IDs::Key, "F", nullptr);
    int i = 0;
    for (double c = 0.0; c < end; c += 1.0, ++i)
        chords.appendChild (marker (c, c + 1.0, progression[i % 6]), nullptr);
    tonal.appendChild (chords, nullptr);
    song.appendChild (tonal, nullptr);

    juce::ValueTree sections (IDs::Sections), sectionList (IDs::SectionTimings);
    for (double s = 0.0; s < end; s += 32.0)
        sectionList.appendChild (marker (s, std::min (end, s + 32.0), "Part " + juce::String ((int) (s / 32.0) + 1)), nullptr);
    sections.appendChild (sectionList, nullptr);
    song.appendChild (sections, nullptr);

    juce::ValueTree lyric (IDs::Lyric), notes (IDs::Markers);
    for (double l = 0.25; l < end; l += markerEvery)
    {
        lyric.appendChild (marker (l, l + markerEvery, "a line of the song"), nullptr);
        notes.appendChild (marker (l + 0.1, l + 0.1, "cue"), nullptr);
    }
    song.appendChild (lyric, nullptr);
    song.appendChild (notes, nullptr);
    return song;
}

/** A melody of eighths (every fourth bar eighth triplets) and a bass of quarters over `seconds`. */
std::vector<MusicXmlPart> makeParts (double seconds)
{
    MusicXmlPart melody, bass;
    melody.name = "Melody";
    bass.name = "Bass";
    bass.staffLayout = 1;
    for (double bar = 0.0; bar < seconds; bar += 2.0)
    {
        const bool triplets = (int) (bar / 2.0) % 4 == 3;
        const double step = triplets ? 1.0 / 6.0 : 0.25;
        int k = 0;
        for (double n = bar; n < bar + 2.0 - 1.0e-9; n += step, ++k)
            melody.notes.push_back ({ n, n + step * 0.9, 60 + (k * 5) % 12 });
        for (int q = 0; q < 4; ++q)
            bass.notes.push_back ({ bar + q * 0.5, bar + q * 0.5 + 0.45, 36 + q * 2 });
    }
    return { melody, bass };
}
} // namespace

int benchExports()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lyrovant-export-bench");
    folder.createDirectory();
    bool allOk = true;

    {
        // 1,000 bar lines, 40 signatures, 2,000 chords, 63 sections, 2 x 1,000 lyric lines and cues.
        SongTimelineModels song (makeSong (1000, 2.0));
        juce::MidiMessageSequence last;
        allOk = measure ("MIDI file of markers", 50.0, [&]
        {
            auto sequence = buildSongMarkerSequence ({ .beats = song.beats,
                                                       .timeSignatures = song.timeSignatures,
                                                       .chords = song.chords,
                                                       .lyrics = song.lyrics,
                                                       .notes = song.notes,
                                                       .sections = song.sections },
                                                     { .rangeEnd = song.getSongLength(),
                                                       .flags = SongMarkerMidi::everything,
                                                       .trackName = "Bench",
                                                       .keyName = "F" });
            convertSecondsToTicks (sequence, 120.0);
            writeMidiFile (folder.getChildFile ("bench.mid"), sequence);
            last = sequence;
        }) && allOk;
        std::printf ("MIDI export: %d events\n", last.getNumEvents());
    }
    {
        // Ten minutes: 300 bars of 2 s (with a 3/4 bar every 50).
        SongTimelineModels song (makeSong (300, 8.0));
        const auto parts = makeParts (song.getSongLength());
        MusicXmlExportSettings settings;
        settings.snap = MusicXmlSnapResolution::sixteenths;
        settings.title = "Bench";
        size_t bytes = 0;
        allOk = measure ("MusicXML score of a 10-minute song", 200.0, [&]
        {
            const auto document = MusicXmlWriter::createDocument ({ song.beats, song.timeSignatures, song.chords, song.sections },
                                                                  parts, settings);
            MusicXmlWriter::writeFile (folder.getChildFile ("bench.musicxml"), document);
            bytes = document.size();
        }) && allOk;
        std::printf ("MusicXML export: %.1f s, %zu + %zu notes, %zu bytes\n", song.getSongLength(), parts[0].notes.size(),
                     parts[1].notes.size(), bytes);
    }
    folder.deleteRecursively();
    return allOk ? 0 : 1;
}
