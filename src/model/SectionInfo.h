#pragma once

#include <juce_core/juce_core.h>

/** One main section as SectionsDataModel::getSection reports it (MIDI export, remote control). */
struct SectionInfo
{
    int index = -1;
    float startTime = 0.0f;  ///< seconds
    float endTime = 0.0f;    ///< seconds
    juce::String markerText;
    juce::String markerColor;  ///< the framework colour's text form
};
