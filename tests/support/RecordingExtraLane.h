#pragma once

#include "analysis/ExtraLane.h"
#include "app/CoreServices.h"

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

/** Installs lane hooks in core services that make RecordingExtraLanes and note the lanes made
    and removed. */
struct ExtraLaneRecorder
{
    explicit ExtraLaneRecorder (CoreServices& servicesToUse) : services (servicesToUse)
    {
        services.addExtraLane = [this] (int kind, const juce::String& name) -> std::shared_ptr<ExtraLane>
        {
            auto lane = std::make_shared<RecordingExtraLane> ((ExtraLane::Kind) kind, name);
            made.push_back (lane);
            return lane;
        };
        services.removeExtraLane = [this] (const std::shared_ptr<ExtraLane>& lane) { removed.push_back (lane); };
    }

    ~ExtraLaneRecorder()
    {
        services.addExtraLane = {};
        services.removeExtraLane = {};
    }

    CoreServices& services;
    std::vector<std::shared_ptr<RecordingExtraLane>> made;
    std::vector<std::shared_ptr<ExtraLane>> removed;
};
} // namespace testing_support
