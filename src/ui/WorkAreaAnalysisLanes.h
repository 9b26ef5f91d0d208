#pragma once

#include "analysis/AnalysisLanes.h"

#include <functional>
#include <memory>

class MarkerLabelSet;
class WaveformWorkArea;

/** The analyses' lanes as the work area shows them: colouring new chord markers by the chord label
    scheme, simplifying and tidying the chord lane after a chord re-analysis, tidying the lanes after
    the analysis sequence, and making and removing extra lanes. Every call does nothing (or gives
    null) while there is no work area. Message thread only. */
class WorkAreaAnalysisLanes final : public AnalysisLanes
{
public:
    /** workArea gives the current work area (null while there is none); chordLabels the chord label
        scheme (may give null). */
    WorkAreaAnalysisLanes (std::function<WaveformWorkArea*()> workArea,
                           std::function<std::shared_ptr<MarkerLabelSet>()> chordLabels);

    juce::ApplicationCommandTarget* getBeatGridLane() override;
    void colourChordMarkers (juce::ValueTree& chords) override;
    void simplifyChordLane() override;
    void tidyChordLane() override;
    void tidyLanes() override;
    std::shared_ptr<ExtraLane> addExtraLane (ExtraLane::Kind kind, const juce::String& name) override;
    void removeExtraLane (const std::shared_ptr<ExtraLane>& lane) override;

private:
    WaveformWorkArea* area() const;

    std::function<WaveformWorkArea*()> workArea;
    std::function<std::shared_ptr<MarkerLabelSet>()> chordLabels;
};
