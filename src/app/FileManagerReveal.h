#pragma once

#include <juce_core/juce_core.h>

/** Opens a folder in the desktop's file manager.

    A file shows its folder; a missing file shows its folder when that exists. The folder goes to
    the opener program ("xdg-open") as one argument of its own: it never passes through a shell, so
    a name holding quotes, '$' or ';' is only ever a name. The opener runs detached (its own session,
    reaped at once), so the program neither waits for it nor leaves a zombie behind.

    Returns false when there is no folder to show or the opener could not be started.
    Any thread may call it. */
bool revealInFileManager (const juce::File& file, const juce::String& openerProgram = "xdg-open");

/** Opens a web page (an "http://" or "https://" address) or an existing local file with the
    desktop's default program, through the opener as one argument of its own (no shell), detached.
    Returns false for anything else, or when the opener could not be started. Any thread. */
bool openWithDesktop (const juce::String& addressOrPath, const juce::String& openerProgram = "xdg-open");
