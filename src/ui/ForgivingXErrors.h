#pragma once

/** Lets a program that is not a JUCE application (a test or bench program) show windows on an X
    server without a window manager. JUCE looks some atoms up only if they exist and then uses
    atom 0 for window properties; its applications install an X error handler that forgives the
    errors, while any other program keeps Xlib's, which ends the process at the first one. This
    installs a forgiving handler once. Message thread, before the first window. */
void forgiveXErrorsOutsideApplication();
