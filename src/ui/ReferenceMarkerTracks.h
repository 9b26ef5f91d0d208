#pragma once

#include "model/ChordsDataModel.h"
#include "model/SectionsDataModel.h"
#include "ui/ExtraMarkerTrack.h"

#include <memory>

class BeatsDataModel;
class ChordMarkerTrack;
class SectionMarkerTrack;
class ViewAreaDataModel;

/** An extra chord lane: its own chords model on a "Tonal" tree of its own and a chord marker lane
    on that model's list, for a chord analysis asked for in a new lane or a chord label file. The
    song's chords stay untouched. Message thread only. */
class ChordReferenceMarkerTrack : public ExtraMarkerTrack,
                                  private ChordsDataModel::Listener
{
public:
    /** viewArea and beats are the song's; they must outlive the lane. */
    ChordReferenceMarkerTrack (const juce::String& name, ViewAreaDataModel* viewArea, BeatsDataModel* beats);
    ~ChordReferenceMarkerTrack() override;

    juce::Component& getComponent() override;
    Kind getKind() const override { return Kind::chords; }
    juce::String getLaneName() const override { return laneName; }
    void setMarkers (juce::ValueTree markers, juce::UndoManager* undo) override;
    juce::ValueTree getMarkers() const override { return model.getChords(); }

    ChordsDataModel& getModel() noexcept { return model; }
    ChordMarkerTrack& getTrack() noexcept { return *lane; }

private:
    void chordsChanged (juce::ValueTree& chords, juce::UndoManager* undo) override;

    juce::String laneName;
    juce::ValueTree tonal;
    ChordsDataModel model;
    juce::UndoManager* undoManager = nullptr;
    std::unique_ptr<ChordMarkerTrack> lane;

    JUCE_DECLARE_NON_COPYABLE (ChordReferenceMarkerTrack)
};

/** An extra section lane: its own sections model, attached to the song's beats model, and a
    section marker lane on its list, for a section analysis asked for in a new lane or a section
    label file. The song's sections stay untouched. Message thread only. */
class ExtraSectionMarkerTrack : public ExtraMarkerTrack,
                                private SectionsDataModel::Listener
{
public:
    ExtraSectionMarkerTrack (const juce::String& name, ViewAreaDataModel* viewArea, BeatsDataModel* beats);
    ~ExtraSectionMarkerTrack() override;

    juce::Component& getComponent() override;
    Kind getKind() const override { return Kind::sections; }
    juce::String getLaneName() const override { return laneName; }
    void setMarkers (juce::ValueTree markers, juce::UndoManager* undo) override;
    juce::ValueTree getMarkers() const override { return model.getSectionTimings(); }

    SectionsDataModel& getModel() noexcept { return model; }
    SectionMarkerTrack& getTrack() noexcept { return *lane; }

private:
    void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;

    juce::String laneName;
    mutable SectionsDataModel model;
    juce::UndoManager* undoManager = nullptr;
    std::unique_ptr<SectionMarkerTrack> lane;

    JUCE_DECLARE_NON_COPYABLE (ExtraSectionMarkerTrack)
};
