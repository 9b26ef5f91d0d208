#pragma once

#include <juce_core/juce_core.h>

/** Ends every worker thread of a pool by itself, so that the pool's destructor finds them gone.

    juce::ThreadPool's destructor gives each worker 500 ms to end after telling it to, then
    cancels it; a cancelled worker aborts the process (JUCE's thread entry catches the unwinding
    and does not rethrow). An idle worker on a starved machine, or one still deleting its last
    job, can take that long. Call this just before the pool is destroyed: it removes the jobs
    (running ones are told to stop and get jobStopTimeoutMs), hands every worker a job that tells
    its own thread to end, and waits for the threads to finish, without a time-out once each has
    taken its job. A worker that takes no such job within jobStopTimeoutMs (a job that never
    ends) is left to the pool's destructor as before. Message thread or any thread that owns the
    pool; never from one of its workers. */
void endPoolWorkers (juce::ThreadPool& pool, int jobStopTimeoutMs);
