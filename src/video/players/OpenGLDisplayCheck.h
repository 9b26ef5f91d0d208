#pragma once

/** Whether the X display the program draws on offers OpenGL windows: its server has the GLX
    extension and a double-buffered RGBA configuration for windows. The framework's context
    reports every attachment on X as made and crashes on its render thread where there is none,
    so this is asked before attaching. Opens and closes a connection of its own; any thread. */
bool displayOffersOpenGL();
