/*
 * Shared set-up for the beats tests: builders for value trees and exact grids, a listener that
 * turns callbacks into text, and a Song that links a beats model with its time signature model. A
 * test calls load or loadGrid, which binds a new tree and then clears the undo history, so the
 * first undo in a test acts on the test's own change.
 */
#pragma once

#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string>
#include <vector>

namespace beats_test
{
inline constexpr double kTime = 1.0e-4;

/** A "BeatTimings" tree with one "BarBeat" per time, bars numbered from `firstBar`. */
inline juce::ValueTree makeBeatTimingsTree (const std::vector<double>& times, int firstBar = 0)
{
    /* Passing nullptr as the undo manager keeps this building work out of any undo history. */
    juce::ValueTree tree (IDs::BeatTimings);
    for (size_t i = 0; i < times.size(); ++i)
    {
        juce::ValueTree child (IDs::BarBeat);
        child.setProperty (IDs::time, times[i], nullptr);
        child.setProperty (IDs::bar, firstBar + int (i), nullptr);
        child.setProperty (IDs::beat, 1, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

inline juce::ValueTree makeTimeSigsTree (const std::vector<TimeSignatureInfo>& signatures)
{
    juce::ValueTree tree (IDs::TimeSigs);
    for (const auto& s : signatures)
        tree.appendChild (TimeSignatureDataModel::createTimeSignatureMarker (s), nullptr);
    return tree;
}

inline std::vector<double> barTimes (const BeatTimings& t)
{
    std::vector<double> out;
    /* Entry times are float and widen here, so 0.1 does not come back as exactly 0.1 and
       comparisons need a tolerance. */
    for (const auto& e : t.entries)
        out.push_back (e.time);
    return out;
}

inline std::vector<double> evenTimes (double first, double step, int count)
{
    std::vector<double> out;
    /* Multiplying by the index keeps rounding errors from adding up over many beats. */
    for (int i = 0; i < count; ++i)
        out.push_back (first + step * i);
    return out;
}

/** Beats every `step` s from `first`; bars of `meter` beats starting at beat `firstBarBeat`. */
inline std::shared_ptr<const ExactBeatGrid> makeGrid (int beatCount, int numBars, uint32_t meter = 4,
                                                      uint32_t firstBarBeat = 0, double first = 0.0,
                                                      double step = 0.5, uint32_t denominator = 4)
{
    auto times = ExactBeatTimes::create (evenTimes (first, step, beatCount), 0, size_t (beatCount));
    std::vector<uint32_t> starts;
    /* There is one start more than there are bars: the last one closes the final bar. It needs a
       beat of its own, so beatCount must exceed firstBarBeat + numBars * meter; 24 beats with five
       4/4 bars close on index 20. */
    for (int b = 0; b <= numBars; ++b)
        starts.push_back (firstBarBeat + uint32_t (b) * meter);
    return ExactBeatGrid::create (times, starts, std::vector<BarMeter> (size_t (numBars), { meter, denominator, 0 }));
}

/** Records every callback as a short text. */
struct RecordingListener : BeatsDataModel::Listener
{
    /* All callbacks go into one list, so tests can compare the order across different kinds. */
    std::vector<std::string> events;
    std::shared_ptr<const BeatTimings> lastTimings;
    int beatChanges = 0;

    void beatTimingsChanged (std::shared_ptr<const BeatTimings> t, bool isPreview, bool isRefresh) override
    {
        lastTimings = t;
        ++beatChanges;
        events.push_back (std::string ("beats") + (isPreview ? " preview" : "") + (isRefresh ? " refresh" : ""));
    }
    /* Rounded, so a float tempo of 119.9999 reads "bpm 120" instead of being cut to 119. */
    void bpmChanged (float b) override { events.push_back ("bpm " + std::to_string (int (std::lround (b)))); }
    void avgBpmChanged (float b) override { events.push_back ("avg " + std::to_string (int (std::lround (b)))); }
    void snappingChanged (SnappingValue v) override { events.push_back ("snap " + std::to_string (int (v))); }
    void showGridChanged (bool s) override { events.push_back (std::string ("grid ") + (s ? "on" : "off")); }
};

/** A beats model wired to its time-signature model and a song undo manager: its own pair, or the
    pair of a registered model set. */
struct Song
{
    /* Declared first and so destroyed last, after an owned pair that was handed its address. */
    juce::UndoManager undo;

private:
    /* The references below are bound to these, and members are initialised in order of
       declaration, so the owners must come first. They stay null when the pair is passed in. */
    std::unique_ptr<TimeSignatureDataModel> ownTimeSigs;
    std::unique_ptr<BeatsDataModel> ownBeats;

public:
    TimeSignatureDataModel& timeSigs;
    BeatsDataModel& beats;
    juce::ValueTree beatsTree;

    Song()
        : ownTimeSigs (std::make_unique<TimeSignatureDataModel>()),
          ownBeats (std::make_unique<BeatsDataModel> (juce::ValueTree (IDs::Beats))),
          timeSigs (*ownTimeSigs),
          beats (*ownBeats)
    {
        link();
    }

    Song (BeatsDataModel& beatsModel, TimeSignatureDataModel& timeSigsModel)
        : timeSigs (timeSigsModel), beats (beatsModel)
    {
        link();
    }

    void link()
    {
        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);
    }

    /** Binds a song whose "BeatTimings" holds these bar lines (bars numbered from firstBar). */
    void load (const std::vector<double>& bars, double length,
               const std::vector<TimeSignatureInfo>& signatures = { { 0.0, 4, 4, 0, false } }, int firstBar = 0)
    {
        beatsTree = juce::ValueTree (IDs::Beats);
        /* The length has to be in the tree before it is bound, because it decides how far the bars
           are extended. */
        beatsTree.setProperty (IDs::audioLength, length, nullptr);
        beatsTree.appendChild (makeBeatTimingsTree (bars, firstBar), nullptr);
        beats.attachSongState (beatsTree, makeTimeSigsTree (signatures), &undo);
        undo.clearUndoHistory();
    }

    /** Binds an empty song of this length and installs the grid (meters become the markers). */
    void loadGrid (std::shared_ptr<const ExactBeatGrid> grid, double length)
    {
        load ({}, length, {});
        beats.setExactGrid (std::move (grid), nullptr);
        undo.clearUndoHistory();
    }

    std::vector<double> bars() const { return barTimes (*beats.getBeatTimings()); }
    /* The reference is good only while the model keeps this list; fetch it again after any change. */
    const BeatTimings& timings() const { return *beats.getBeatTimings(); }
};
}
