#pragma once

#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "ui/ExtraMarkerTrack.h"

#include <memory>

class BarTrack;
class ChordMarkerTrack;
class TransportModel;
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

/** An extra bar lane: its own beats and time-signature models (one 4/4 at 0 until a grid is
    given) and a bar lane on them, for a reference beat file. The song's bars stay untouched.
    Message thread only. */
class BarReferenceMarkerTrack : public ExtraMarkerTrack
{
public:
    /** viewArea and transport are the song's; they must outlive the lane. */
    BarReferenceMarkerTrack (const juce::String& name, ViewAreaDataModel* viewArea, TransportModel* transport);
    ~BarReferenceMarkerTrack() override;

    juce::Component& getComponent() override;
    Kind getKind() const override { return Kind::bars; }
    juce::String getLaneName() const override { return laneName; }
    void setBarGrid (const std::vector<TimeSignatureInfo>& timeSignatures, std::shared_ptr<const BeatTimings> bars,
                     double songLength, const juce::String& beatsFile) override;

    BeatsDataModel& getBeats() noexcept { return beats; }
    TimeSignatureDataModel& getTimeSignatures() noexcept { return signatures; }
    BarTrack& getTrack() noexcept { return *lane; }

private:
    juce::String laneName;
    BeatsDataModel beats;
    TimeSignatureDataModel signatures;
    std::unique_ptr<BarTrack> lane;

    JUCE_DECLARE_NON_COPYABLE (BarReferenceMarkerTrack)
};
