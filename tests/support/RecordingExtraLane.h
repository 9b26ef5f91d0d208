#pragma once

#include "analysis/AnalysisLanes.h"
#include "app/CoreServices.h"

#include <functional>
#include <memory>
#include <vector>

namespace testing_support
{
/** An extra lane that keeps what it is given: markers with their undo manager, or a bar grid. */
class RecordingExtraLane : public ExtraLane
{
public:
    RecordingExtraLane (Kind laneKind, juce::String laneName) : kind (laneKind), name (std::move (laneName)) {}

    Kind getKind() const override { return kind; }
    juce::String getLaneName() const override { return name; }
    void setMarkers (juce::ValueTree newMarkers, juce::UndoManager* undo) override
    {
        markers = newMarkers;
        lastUndo = undo;
    }
    juce::ValueTree getMarkers() const override { return markers; }
    void setBarGrid (const std::vector<TimeSignatureInfo>& signatures, std::shared_ptr<const BeatTimings> barList,
                     double length, const juce::String& file) override
    {
        timeSignatures = signatures;
        bars = std::move (barList);
        songLength = length;
        beatsFile = file;
    }

    Kind kind;
    std::vector<TimeSignatureInfo> timeSignatures;
    std::shared_ptr<const BeatTimings> bars;
    double songLength = 0.0;
    juce::String beatsFile;
    juce::String name;
    juce::ValueTree markers;
    juce::UndoManager* lastUndo = nullptr;
};

/** The analyses' lanes as a test sees them, installed in core services for its lifetime: extra
    lanes are RecordingExtraLanes, and the lanes made and removed and the chord-lane simplifying
    and tidying are noted. whenSimplifying runs on each simplify (may be empty). */
class ExtraLaneRecorder : public AnalysisLanes
{
public:
    explicit ExtraLaneRecorder (CoreServices& servicesToUse)
        : services (servicesToUse), previous (servicesToUse.analysisLanes)
    {
        services.analysisLanes = this;
    }

    ~ExtraLaneRecorder() override { services.analysisLanes = previous; }

    juce::ApplicationCommandTarget* getBeatGridLane() override { return nullptr; }
    void colourChordMarkers (juce::ValueTree&) override {}
    void simplifyChordLane() override
    {
        ++simplified;
        if (whenSimplifying)
            whenSimplifying();
    }
    void tidyChordLane() override { ++tidied; }
    void tidyLanes() override {}
    std::shared_ptr<ExtraLane> addExtraLane (ExtraLane::Kind kind, const juce::String& name) override
    {
        auto lane = std::make_shared<RecordingExtraLane> (kind, name);
        made.push_back (lane);
        return lane;
    }
    void removeExtraLane (const std::shared_ptr<ExtraLane>& lane) override { removed.push_back (lane); }

    CoreServices& services;
    AnalysisLanes* previous;
    std::vector<std::shared_ptr<RecordingExtraLane>> made;
    std::vector<std::shared_ptr<ExtraLane>> removed;
    int simplified = 0;
    int tidied = 0;
    std::function<void()> whenSimplifying;
};
} // namespace testing_support
