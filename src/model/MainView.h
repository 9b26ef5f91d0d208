#pragma once

/** The main window as the core reaches it: its command states (menus and buttons) and the zoom of
    its work area. The program implements it; CoreServices::mainView holds it, and without one
    nothing is refreshed or zoomed. Message thread only. */
class MainView
{
public:
    virtual ~MainView() = default;

    /** Asks for a refresh of the command states, asynchronously. */
    virtual void refreshCommandStatus() = 0;

    /** Zooms the work area to fit a range (the zoom command's id, the time it was asked at). */
    virtual void zoomToFit (int commandId, double time) = 0;
};
