#include "ui/ReferenceMarkerTracks.h"

#include "app/Identifiers.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"

ChordReferenceMarkerTrack::ChordReferenceMarkerTrack (const juce::String& name, ViewAreaDataModel* viewArea,
                                                      BeatsDataModel* beats)
    : laneName (name),
      tonal (IDs::Tonal),
      model (tonal)
{
    lane = std::make_unique<ChordMarkerTrack> (model.getChords(), "Chords", viewArea, beats, &model,
                                               AppLookAndFeel::chordLaneGroup, "Chord", true);
    lane->finishSetup();
    lane->setState (model.getChords(), nullptr);
    model.addListener (this);
}

ChordReferenceMarkerTrack::~ChordReferenceMarkerTrack()
{
    model.removeListener (this);
    lane.reset();
}

juce::Component& ChordReferenceMarkerTrack::getComponent()
{
    return *lane;
}

void ChordReferenceMarkerTrack::setMarkers (juce::ValueTree markers, juce::UndoManager* undo)
{
    undoManager = undo;
    model.replaceChords (markers, undo);
}

void ChordReferenceMarkerTrack::chordsChanged (juce::ValueTree& chords, juce::UndoManager* undo)
{
    // Undo and redo swap the list back without an undo manager of their own.
    lane->setState (chords, undo != nullptr ? undo : undoManager);
}

//==================================================================================================
ExtraSectionMarkerTrack::ExtraSectionMarkerTrack (const juce::String& name, ViewAreaDataModel* viewArea,
                                                  BeatsDataModel* beats)
    : laneName (name),
      model (juce::ValueTree (IDs::Sections))
{
    model.setBeatsModel (beats);
    lane = std::make_unique<SectionMarkerTrack> (model.getSectionTimings(), "Sections", viewArea, beats,
                                                 AppLookAndFeel::sectionLaneGroup, "Section", true);
    lane->finishSetup();
    model.addListener (this);
}

ExtraSectionMarkerTrack::~ExtraSectionMarkerTrack()
{
    model.removeListener (this);
    lane.reset();
}

juce::Component& ExtraSectionMarkerTrack::getComponent()
{
    return *lane;
}

void ExtraSectionMarkerTrack::setMarkers (juce::ValueTree markers, juce::UndoManager* undo)
{
    undoManager = undo;
    model.replaceSectionTimings (markers, undo);
}

void ExtraSectionMarkerTrack::sectionsChanged (juce::ValueTree newList, juce::UndoManager* source)
{
    lane->setState (newList, source != nullptr ? source : undoManager);
}
