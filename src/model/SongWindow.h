#pragma once

#include <juce_core/juce_core.h>

class SongDocument;

/** The main window as a song document reaches it. The program implements it; without a main
    window every call does nothing and the queries answer false. Message thread only.
*/
class SongWindow
{
public:
    virtual ~SongWindow() = default;

    /** Shows the waveform viewer (the "Show Waveform" command), for a new song. */
    virtual void showWaveform() = 0;

    /** The window's content takes the keyboard focus. */
    virtual void focusContent() = 0;

    /** Whether document is the window's current one. */
    virtual bool isCurrentDocument (const SongDocument& document) const = 0;

    /** Extracts a video song's audio again from its video; false when nothing was started. */
    virtual bool reextractVideoAudio (SongDocument& document) = 0;

    /** Opens the current video song's video in its window and shows it; the failure's text
        otherwise. Without a window: ok, nothing shown. */
    virtual juce::Result showVideoWindow (SongDocument& document) { juce::ignoreUnused (document); return juce::Result::ok(); }
};
