#pragma once

/** Lowers the calling thread to the priority of a separation's helper threads: nice 10 above
    where it was (at most 19), so that they take only the cores the audio callback and the window
    leave, and a waking audio thread takes the core from them. Call it first thing on a thread the
    separation started, never on a caller's thread: an unprivileged thread cannot raise its
    priority again. */
void lowerHelperThreadPriority();
