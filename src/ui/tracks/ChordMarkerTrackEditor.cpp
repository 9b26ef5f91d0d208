// The chord lane's marker property editor.
#include "ui/tracks/ChordLabelEditor.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/ChordNameFilter.h"
#include "ui/tracks/MarkerEditControl.h"

MarkerEditControl* ChordMarkerTrack::CreateMarkerEditor (MarkerTrack* track)
{
    return new MarkerEditControl (track, 1, true, false, true, getLabelSet(), new ChordLabelEditor (getLabelSet(), chords), false);
}

bool ChordMarkerTrack::configureEditor (MarkerEditControl* editor)
{
    auto* textPart = editor != nullptr ? editor->getLabelTextEditor() : nullptr;
    if (textPart == nullptr)
        return false;
    textPart->getCaption().setText ("Chord:", juce::dontSendNotification);
    textPart->getTextField().setFont (getMarkerFont (20));
    textPart->getTextField().setInputFilter (new ChordNameFilter ("ABCDEFGN-?", 10), true);
    return true;
}
