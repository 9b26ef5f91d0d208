/*
 * Opens its own connection to the X server, asks for GLX and a matching window configuration, and
 * closes it again; a display that cannot be opened counts as no.
 */
#include "video/players/OpenGLDisplayCheck.h"

// Xlib and GLX only: their macros (None, Bool, Status) must not meet the framework's headers.
#include <GL/glx.h>
#include <X11/Xlib.h>

bool displayOffersOpenGL()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool offered = false;
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension (display, &errorBase, &eventBase))
    {
        // None ends the pairs; the colour sizes are minimums of 8 bits a channel.
        const int attributes[] = { GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                   GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
        int count = 0;
        if (GLXFBConfig* configs = glXChooseFBConfig (display, DefaultScreen (display), attributes, &count))
        {
            offered = count > 0;
            XFree (configs);
        }
    }
    XCloseDisplay (display);
    return offered;
}
