#pragma once

#include <pthread.h>

/** Threads of the JACK library that have begun to run before the library's start call returns.

    The library (jackd2) waits about a second for a thread it starts to run; when a loaded machine
    has not run it by then, the library frees the thread's object and the thread, once it runs,
    crashes the process. It starts such a thread at every client open, so already the device scan
    at start-up, with no JACK server, can crash. The creator installed here returns only once the
    new thread runs, so the library's wait starts when its thread is already under way.
*/
namespace jack_thread_start
{
using CreateThread = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);

/** Gives the JACK library, when it is installed, a thread creator that starts each thread with
    `create` and waits until the thread runs. Any thread; threads the library starts later use it.
    False when there is no JACK library (nothing to do then). */
bool install (CreateThread create = pthread_create);
}
