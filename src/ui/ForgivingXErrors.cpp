/*
 * Replaces Xlib's error handler, on the first call only, with one that ignores errors.
 */
#include "ui/ForgivingXErrors.h"

#include <X11/Xlib.h>

void forgiveXErrorsOutsideApplication()
{
    static const bool installed = []
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        return true;
    }();
    (void) installed;
}
