/*
 * Hands wheel events over a lane to the waveform view, in that view's coordinates, or to JUCE's
 * default handling without one.
 */
#include "ui/tracks/TrackBaseComponent.h"

#include "ui/WaveformView.h"
#include "ui/tracks/WorkAreaLink.h"

void TrackBaseComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (auto* view = WorkAreaLink::getWaveformView())
    {
        view->forwardMouseWheel (e.getEventRelativeTo (view), wheel);
        return;
    }
    Component::mouseWheelMove (e, wheel);
}
