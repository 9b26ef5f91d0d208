// The framework's X window system (its display connection) is only visible with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "ui/X11EventQueueWatch.h"

namespace
{
// Short enough that a queued click or key is handled within a frame.
constexpr int kCheckIntervalMs = 10;
}

X11EventQueueWatch::X11EventQueueWatch()
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        display = system->getDisplay();
    if (display == nullptr)
        return;
    connection = ConnectionNumber (static_cast<::Display*> (display));
    startTimer (kCheckIntervalMs);
}

X11EventQueueWatch::~X11EventQueueWatch()
{
    stopTimer();
}

bool X11EventQueueWatch::drainWaitingEvents()
{
    if (display == nullptr)
        return false;
    int waiting = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: counts what Xlib holds without reading or flushing the socket.
        waiting = XEventsQueued (static_cast<::Display*> (display), QueuedAlready);
    }
    if (waiting <= 0)
        return false;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
}

void X11EventQueueWatch::timerCallback()
{
    drainWaitingEvents();
}
