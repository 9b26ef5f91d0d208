#pragma once

#include <juce_core/juce_core.h>

class SongDocument;

/** The main window as the core reaches it: the song it shows, whether the program is going away,
    its command states (menus and buttons) and the zoom of its work area. The program implements
    it; CoreServices::mainView holds it, and without one there is no song, nothing is refreshed or
    zoomed. Message thread only. */
class MainView
{
public:
    virtual ~MainView() = default;

    /** The song document the window shows; null when none. */
    virtual SongDocument* currentDocument() = 0;

    /** True once the program's shutdown has begun: analyses and loads then start nothing new. */
    virtual bool isShuttingDown() const = 0;

    /** Asks for a refresh of the command states, asynchronously. */
    virtual void refreshCommandStatus() = 0;

    /** Zooms the work area to fit a range (the zoom command's id, the time it was asked at). */
    virtual void zoomToFit (int commandId, double time) = 0;

    /** Whether the window is still loading a song document (nothing new opens meanwhile). */
    virtual bool isDocumentLoading() const { return false; }

    /** Opens a song document in the window as the file opener does (start mode 2 plays it, 0 does
        not); false when refused or when there is no window. */
    virtual bool openSongDocument (const juce::File& songFile, int startMode)
    {
        juce::ignoreUnused (songFile, startMode);
        return false;
    }
};
