/*
 * Marker lanes take their marker font from the application's look-and-feel, chosen by height.
 */
#include "ui/tracks/MarkerTrackBase.h"

#include "ui/settings/AppLookAndFeel.h"

juce::Font MarkerTrackBase::getMarkerFont (int height)
{
    return AppLookAndFeel::getMarkerFont (height);
}
