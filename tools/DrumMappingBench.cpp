/*
 * Times two separate workloads and turns the figures into one pass or fail. The first fills a
 * temporary folder with 200 presets, then alternates an update and a reload through one store. The
 * second builds a MIDI sequence repeatedly from generated hits held in memory. Each run adds a
 * time to a vector, and the vectors are reduced to a median and a worst case, which are printed
 * and compared with the targets.
 */
#include "DrumMappingBench.h"

#include "BenchSupport.h"
#include "music/NoteEventList.h"
#include "remote/drums/DrumMappingStore.h"
#include "remote/drums/DrumMidiSequence.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** This thread's processor time: what a run costs, apart from waiting for a busy machine's cores. */
double threadCpuMillis()
{
    // This clock counts for the calling thread alone, so both readings of a difference must be
    // taken on the same thread.
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

struct Figures
{
    double median = 0, worst = 0;
};

// Sorts its own copy, so the caller's run order is kept. The vector must not be empty. With an
// even count the median is the upper of the two middle values: index 15 of 30.
Figures summarise (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}
} // namespace

bool runDrumMappingBench()
{
    // The random suffix keeps benches running at the same time out of each other's folders.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("lyrovant-bench-drums-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    bool ok = true;
    {
        // The inner scope destroys the store before its folder is deleted.
        DrumMidi::MappingStore store (folder);
        std::vector<std::string> ids;
        for (int i = 0; i < 200; ++i)
        {
            DrumMidi::Mapping m;
            m.name = "Kit " + std::to_string (i);
            m.description = "A bench preset with a description of ordinary length.";
            m.notes[0] = 20 + i % 100;
            std::string id;
            if (store.CreateUserPreset (m, id).failed())
            {
                std::printf ("drum mappings: could not create the presets\n");
                return false;
            }
            ids.push_back (id);
        }

        std::vector<double> transact, reload;
        for (int run = 0; run < 30; ++run)
        {
            // Edits a copy of the stored mapping. The step of 7 spreads the updates over the
            // presets: 0, 7, 14 and so on, until run 29 wraps from 203 to 3.
            auto m = *store.FindMapping (ids[(size_t) (run * 7) % ids.size()]);
            m.notes[1] = 30 + run % 60;
            auto start = Clock::now();
            const auto result = store.UpdateUserPreset (m);
            transact.push_back (bench::msSince (start));
            ok = ok && result.wasOk();
            start = Clock::now();
            // Reload stands before ok so that it still runs, and is timed, after an earlier
            // failure.
            ok = store.Reload().wasOk() && ok;
            reload.push_back (bench::msSince (start));
        }
        const auto t = summarise (transact), r = summarise (reload);
        std::printf ("drum mappings, 200 presets:      Transact median %6.2f ms, worst %6.2f ms   (target < 150 ms)  %s\n",
                     t.median, t.worst, t.worst < 150.0 ? "ok" : "SLOW");
        std::printf ("                                 Reload   median %6.2f ms, worst %6.2f ms   (target < 50 ms)   %s\n",
                     r.median, r.worst, r.worst < 50.0 ? "ok" : "SLOW");
        // The store is held to its worst run, unlike the MIDI build below.
        ok = ok && t.worst < 150.0 && r.worst < 50.0;
    }
    folder.deleteRecursively();

    // 100,000 hits over ten minutes, every class and some other pitches, through a non-GM kit.
    auto hits = makeNoteEventList();
    // The fixed seed gives the same hits every time, so figures can be compared between runs.
    juce::Random random (42);
    for (int i = 0; i < 100000; ++i)
    {
        auto e = std::make_unique<NoteEvent>();
        e->startTime = random.nextFloat() * 600.0f;
        e->endTime = e->startTime + 0.05f + random.nextFloat() * 0.2f;
        // Every tenth hit gets pitch 37, and the others cycle through the first nine table
        // entries: i = 9 gives 37, i = 10 gives entry 1.
        e->pitch = i % 10 == 9 ? 37 : DrumMidi::kGeneralMidiNotes[(size_t) (i % 9)];
        e->velocity = random.nextFloat();
        hits->events.push_back (std::move (e));
    }
    hits->sortAndIndex();
    const auto& mapping = DrumMidi::GetBuiltInMappings()[1];
    std::vector<double> build, buildCpu;
    int events = 0;
    for (int run = 0; run < 15; ++run)
    {
        const auto cpu = threadCpuMillis();
        const auto start = Clock::now();
        // The sequence lives until the end of the pass, after both clocks are read, so freeing it
        // is not counted.
        const auto sequence = DrumMidi::BuildDrumMidiSequence ("Drums", *hits, 0.0, 0.0, 600.0, mapping, nullptr);
        build.push_back (bench::msSince (start));
        buildCpu.push_back (threadCpuMillis() - cpu);
        events = sequence->getNumEvents();
    }
    const auto b = summarise (build), c = summarise (buildCpu);
    // Judged on the median: a single run on a machine whose cores are all taken waits for one.
    std::printf ("drum hits to MIDI, 100,000 hits: median %6.2f ms (processor %6.2f ms), worst %6.2f ms, %d events"
                 "   (target median < 50 ms)  %s\n",
                 b.median, c.median, b.worst, events, b.median < 50.0 ? "ok" : "SLOW");
    return ok && b.median < 50.0;
}
