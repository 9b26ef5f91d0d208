/*
 * Three kinds of extra lane, for chords, sections and bars, each joining data models of its own to
 * the component that shows them. In the chord and section lanes, setMarkers replaces the model's
 * list, the model calls back through its listener interface, and the callback hands the list to
 * the component. Both remember the undo manager of the latest setMarkers for callbacks that bring
 * none. The bar lane has no listener; setBarGrid fills its two linked models, and its component
 * was given the beats model when it was built.
 */
#include "ui/ReferenceMarkerTracks.h"

#include "app/Identifiers.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/BarTrack.h"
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
    // The listener is added only on the next line, so the lane gets its first list directly
    // instead of through chordsChanged.
    lane->setState (model.getChords(), nullptr);
    model.addListener (this);
}

ChordReferenceMarkerTrack::~ChordReferenceMarkerTrack()
{
    // Unregister first: chordsChanged dereferences lane, which is null after the reset below.
    model.removeListener (this);
    lane.reset();
}

juce::Component& ChordReferenceMarkerTrack::getComponent()
{
    return *lane;
}

void ChordReferenceMarkerTrack::setMarkers (juce::ValueTree markers, juce::UndoManager* undo)
{
    // Stored before the replacement, so that a chordsChanged call made during it already falls
    // back to the new manager.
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
    // A change without a manager of its own uses the one from the latest setMarkers, which is null
    // until setMarkers has been called.
    lane->setState (newList, source != nullptr ? source : undoManager);
}

//==================================================================================================
BarReferenceMarkerTrack::BarReferenceMarkerTrack (const juce::String& name, ViewAreaDataModel* viewArea,
                                                  TransportModel* transport)
    : laneName (name),
      beats (juce::ValueTree (IDs::Beats)),
      signatures (juce::ValueTree (IDs::TimeSigs))
{
    beats.setTimeSignatureDataModel (&signatures);
    juce::ValueTree tree (IDs::TimeSigs);
    // A default-constructed signature gives the lane one entry to draw from before setBarGrid is
    // called.
    tree.appendChild (TimeSignatureDataModel::createTimeSignatureMarker ({}), nullptr);
    signatures.replaceTimeSignatures (tree, nullptr, false);
    lane = std::make_unique<BarTrack> (viewArea, transport, &beats);
}

BarReferenceMarkerTrack::~BarReferenceMarkerTrack()
{
    lane.reset();
    // signatures is declared after beats and is therefore destroyed before it; clearing the link
    // keeps beats from pointing at a dead model. The lane goes even earlier because it holds a
    // pointer to beats.
    beats.setTimeSignatureDataModel (nullptr);
}

juce::Component& BarReferenceMarkerTrack::getComponent()
{
    return *lane;
}

void BarReferenceMarkerTrack::setBarGrid (const std::vector<TimeSignatureInfo>& timeSignatures,
                                          std::shared_ptr<const BeatTimings> bars, double songLength,
                                          const juce::String& beatsFile)
{
    // The list is built afresh on each call and replaces the old one whole, so a second grid does
    // not add to the first.
    juce::ValueTree tree (IDs::TimeSigs);
    for (const auto& info : timeSignatures)
        tree.appendChild (TimeSignatureDataModel::createTimeSignatureMarker (info), nullptr);
    signatures.replaceTimeSignatures (tree, nullptr, true);
    beats.setSampleRate (44100.0f);
    beats.setAudioLength (songLength);
    beats.applyBeatTimings (std::move (bars), false, nullptr, true);
    // Written straight into the state without an undo manager, so the file name is not an undoable
    // step.
    beats.getState().setProperty (IDs::BeatsFilename, beatsFile, nullptr);
}
