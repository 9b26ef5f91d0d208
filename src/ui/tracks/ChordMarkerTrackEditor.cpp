// The chord lane's marker property editor.
#include "app/DataModelStore.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/tracks/ChordLabelEditor.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/ChordNameFilter.h"
#include "ui/tracks/MarkerEditControl.h"

// Builds the control around a ChordLabelEditor that gets the same label set and the track's
// chords. The playback lambda captures nothing, so it stays callable after the track has gone;
// with no piano bar in the store a label is not played.
MarkerEditControl* ChordMarkerTrack::CreateMarkerEditor (MarkerTrack* track)
{
    // Looked up at every call: the editor may outlive a piano bar taken down at shutdown.
    auto playOnPianoBar = [] (const juce::String& label, int transpose)
    {
        if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
            piano->playChord (label, transpose, true, 0.0);
    };
    return new MarkerEditControl (track, 1, true, false, true, getLabelSet(),
                                  new ChordLabelEditor (getLabelSet(), chords, playOnPianoBar), false);
}

bool ChordMarkerTrack::configureEditor (MarkerEditControl* editor)
{
    // A null editor and one without a label text part both give false, before anything is set.
    auto* textPart = editor != nullptr ? editor->getLabelTextEditor() : nullptr;
    if (textPart == nullptr)
        return false;
    textPart->getCaption().setText ("Chord:", juce::dontSendNotification);
    textPart->getTextField().setFont (getMarkerFont (20));
    // Passing true makes the text field the owner of the new filter.
    textPart->getTextField().setInputFilter (new ChordNameFilter ("ABCDEFGN-?", 10), true);
    return true;
}
