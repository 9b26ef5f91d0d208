#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "ui/X11EventQueueWatch.h"

// The framework's display connection is only visible with its X headers, whose macros (None,
// Bool) must come after the test framework's.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct ClickCounter : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    int downs = 0, ups = 0;
};

/** Sends a left click to the window through the server, then makes the round trip an OpenGL
    thread makes: the click comes back with the reply and waits in Xlib's queue, the socket empty. */
void sendClickThatWaitsInTheQueue (::Display* display, ::Window window)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.display = display;
        e.xbutton.window = window;
        e.xbutton.root = DefaultRootWindow (display);
        e.xbutton.x = 40;
        e.xbutton.y = 30;
        e.xbutton.button = Button1;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        XSendEvent (display, window, False, ButtonPressMask | ButtonReleaseMask, &e);
    }
    XSync (display, False);
}
}

TEST (X11EventQueueWatch, AClickLeftInXlibsQueueByAnotherRoundTripReachesTheWindow)
{
    auto* system = juce::XWindowSystem::getInstance();
    ASSERT_NE (system->getDisplay(), nullptr) << "needs an X display (run under xvfb-run)";
    ClickCounter target;
    target.setBounds (100, 100, 200, 120);
    target.addToDesktop (0);
    target.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // mapped and painted

    X11EventQueueWatch watch;
    sendClickThatWaitsInTheQueue (system->getDisplay(), (::Window) target.getWindowHandle());
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ASSERT_GT (XEventsQueued (system->getDisplay(), QueuedAlready), 0);
    }
    // Nothing more arrives on the socket: only the watch can hand the click on.
    for (int i = 0; i < 100 && target.ups == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (target.downs, 1);
    EXPECT_EQ (target.ups, 1);
    EXPECT_FALSE (watch.drainWaitingEvents());
}
