#pragma once

#include "music/BeatTimings.h"
#include "music/TimeSignatureInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

/** A lane beside the song's own lanes that shows an analysis result or a reference annotation
    from a model of its own, so that the song's chords, sections and bars stay untouched and two
    results can be compared. The program makes and shows them (AnalysisLanes::addExtraLane); the
    work area holds one reference and an analysis running into the lane another. Message thread
    only. */
class ExtraLane
{
public:
    enum class Kind
    {
        chords,
        sections,
        bars
    };

    virtual ~ExtraLane() = default;

    virtual Kind getKind() const = 0;

    /** The name the lane was made with (its header text); analysis jobs into it take it as their name. */
    virtual juce::String getLaneName() const = 0;

    /** Replaces the lane's markers (a "Chords" or "SectionTimings" list) through undo (may be
        null); the first marker is made to start at 0 and the last to end at the song's end. */
    virtual void setMarkers (juce::ValueTree markers, juce::UndoManager* undo) = 0;

    /** The lane's current marker list. */
    virtual juce::ValueTree getMarkers() const = 0;

    /** A bar lane's grid: its time signatures and bar lines over a song of songLength seconds,
        installed without undo; beatsFile names the file they came from. Other lanes ignore it. */
    virtual void setBarGrid (const std::vector<TimeSignatureInfo>& timeSignatures, std::shared_ptr<const BeatTimings> bars,
                             double songLength, const juce::String& beatsFile)
    {
        juce::ignoreUnused (timeSignatures, bars, songLength, beatsFile);
    }
};
