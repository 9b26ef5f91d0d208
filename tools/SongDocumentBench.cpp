// Times saving and loading a large song document: 500 bars with an exact beat grid, 300 chords,
// 40 sections and 100 lyric lines. Prints the median of several runs of each.

#include "app/AppPaths.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/SongDocument.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
// Builds a detached Marker node. It joins a document only when the caller appends it, and the null
// undo manager keeps these edits out of any undo history.
juce::ValueTree marker (double start, double end, const juce::String& text)
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, start, nullptr)
     .setProperty (IDs::endTime, end, nullptr)
     .setProperty (IDs::markerText, text, nullptr)
     .setProperty (IDs::markerColor, "ff336699", nullptr);
    return m;
}

// Fills an open document with about 1000 s of song: 500 bars of 2 s, 300 chords of 3.3 s (990 s),
// 40 sections of 25 s and 100 lyric lines, one every 10 s.
void fillSong (SongDocument& doc)
{
    const double barSeconds = 2.0;
    auto beats = doc.getChildTree (IDs::Beats);
    juce::ValueTree timings (IDs::BeatTimings);
    juce::String grid;
    for (int bar = 0; bar < 500; ++bar)
    {
        // The bar numbers count from 0 while the beat is 1, so each entry marks the first beat of
        // its bar.
        juce::ValueTree entry (IDs::BarBeat);
        entry.setProperty (IDs::time, bar * barSeconds, nullptr).setProperty (IDs::bar, bar, nullptr).setProperty (IDs::beat, 1, nullptr);
        timings.appendChild (entry, nullptr);
        for (int beat = 0; beat < 4; ++beat)
            grid << juce::String (bar * barSeconds + beat * 0.5, 6) << " ";
    }
    beats.appendChild (timings, nullptr);
    // The grid is one string of 2000 times with six decimals, four per bar. Bar 1, beat index 2
    // gives 1 * 2.0 + 2 * 0.5, written as "3.000000".
    beats.setProperty (IDs::ExactBeatGrid, grid, nullptr);

    auto chords = doc.getChildTree (IDs::Tonal).getOrCreateChildWithName (IDs::Chords, nullptr);
    for (int i = 0; i < 300; ++i)
        chords.appendChild (marker (i * 3.3, (i + 1) * 3.3, i % 2 == 0 ? "Am7" : "G/B"), nullptr);

    auto sections = doc.getChildTree (IDs::Sections).getOrCreateChildWithName (IDs::SectionTimings, nullptr);
    for (int i = 0; i < 40; ++i)
        sections.appendChild (marker (i * 25.0, (i + 1) * 25.0, "Verse " + juce::String (i)), nullptr);

    auto lyric = doc.getChildTree (IDs::Lyric);
    // Each line ends 2 s before the next one starts, so the lyrics have gaps, unlike the chords
    // and sections, which follow on directly.
    for (int i = 0; i < 100; ++i)
        lyric.appendChild (marker (i * 10.0, i * 10.0 + 8.0, "A line of the song's lyrics, number " + juce::String (i)), nullptr);
}

// Sorts its own copy, so the caller's run order is kept. The input must not be empty; with 15
// values the result is element 7, the true middle.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile rootHolder;
    const auto root = rootHolder.getFile();
    root.createDirectory();
    // The root is redirected before any document exists, so paths taken from AppPaths lead into
    // the temporary folder.
    AppPaths::setRootForTesting (root);

    DataModelStore store;
    AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
    const auto media = root.getChildFile ("Music/Band/big.wav");
    media.create();

    SongDocument doc (audio, nullptr, 0);
    doc.createForMediaFile (media);
    fillSong (doc);
    // This save is not timed. It proves that the file can be written and leaves one on disk for
    // the loop to load.
    if (doc.save() != juce::FileBasedDocument::savedOk)
    {
        std::cerr << "ERROR: the first save failed" << std::endl;
        return 1;
    }

    const auto file = doc.getFile();
    std::vector<double> saves, loads;
    for (int run = 0; run < 15; ++run)
    {
        // A successful save clears the changed flag, so it is set again to start each round from a
        // modified document.
        doc.setChangedFlag (true);
        auto t0 = juce::Time::getMillisecondCounterHiRes();
        doc.save();
        saves.push_back (juce::Time::getMillisecondCounterHiRes() - t0);

        // The document is constructed before the clock restarts, so the load figure covers only
        // reading the file into it.
        SongDocument reopened (audio, &file, 0);
        t0 = juce::Time::getMillisecondCounterHiRes();
        const auto result = reopened.loadFromCurrentFile();
        loads.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        if (result.failed())
        {
            std::cerr << "ERROR: load failed: " << result.getErrorMessage() << std::endl;
            return 1;
        }
    }

    std::cout << "song file: " << file.getSize() << " bytes" << std::endl;
    std::cout << "save (median of 15): " << median (saves) << " ms (target < 50 ms)" << std::endl;
    std::cout << "load (median of 15): " << median (loads) << " ms (target < 50 ms)" << std::endl;

    AppPaths::setRootForTesting ({});
    root.deleteRecursively();
    return 0;
}
