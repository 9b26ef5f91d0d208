#pragma once

#include "analysis/ExtraLane.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace juce { class ApplicationCommandTarget; }

/** The lanes an analysis acts on after it ran, as the program shows them: the bar lane that carries
    out the beat-grid commands, the chord lane that is coloured, simplified and tidied, the lane
    tidying after the analysis sequence, and the extra lanes a result can go into. The program
    implements it (the work area's lanes); CoreServices::analysisLanes holds it, and without one
    the analyses leave the song's lanes as the models made them. Message thread only. */
class AnalysisLanes
{
public:
    virtual ~AnalysisLanes() = default;

    /** The work area's bar lane, which carries out the beat-grid commands (halve/double, shifts,
        edit modes) for the application as well; null while there is none. */
    virtual juce::ApplicationCommandTarget* getBeatGridLane() = 0;

    /** Colours new chord markers by the chord label scheme (before they go into a model or lane). */
    virtual void colourChordMarkers (juce::ValueTree& chords) = 0;

    /** Simplifies all chords of the main chord lane (by "SimplifyChords") and tidies their timings
        to beats, recording on the lane's undo manager without a transaction of their own (after a
        chord re-analysis). */
    virtual void simplifyChordLane() = 0;
    virtual void tidyChordLane() = 0;

    /** Tidies the section and chord lanes to bars and beats after the analysis sequence. */
    virtual void tidyLanes() = 0;

    /** Makes an extra lane of a kind with the given header name and shows it under the song's
        lanes; null when the program offers none. */
    virtual std::shared_ptr<ExtraLane> addExtraLane (ExtraLane::Kind kind, const juce::String& name) = 0;

    /** Takes an extra lane away again (a failed or stopped analysis into it). */
    virtual void removeExtraLane (const std::shared_ptr<ExtraLane>& lane) = 0;
};
