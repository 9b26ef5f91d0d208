#pragma once

#include <juce_events/juce_events.h>

/** Hands the framework X events that wait in Xlib's queue with nothing left on the socket.

    The framework reads X events when the connection's socket becomes readable. OpenGL contexts
    render on their own threads through the same connection, and any reply they wait for makes
    Xlib read the socket, moving whatever events came with it into its queue. The socket is then
    empty, the message thread is not woken, and those events (a mouse release, say) wait until
    some later event arrives: a button pressed while the pointer stands still never sees its
    release. This timer looks at the queue (without reading the socket) and, when events wait,
    runs the framework's own reader for them. Message thread; create once the desktop exists. */
class X11EventQueueWatch final : private juce::Timer
{
public:
    X11EventQueueWatch();
    ~X11EventQueueWatch() override;

    /** Runs the framework's reader if events wait in the queue; true if any did. */
    bool drainWaitingEvents();

private:
    void timerCallback() override;

    void* display = nullptr;
    int connection = -1;
};
