/*
 * Installs a thread creator into the JACK library that returns only when the new thread is already
 * running. createAndWaitUntilRunning hands a heap-allocated Start to the real creator with
 * runOnceStarted as entry point, then blocks on a future which the new thread fulfils before it
 * calls the library's own function.
 */
#include "audio/JackThreadStart.h"

#include <dlfcn.h>

#include <atomic>
#include <future>
#include <memory>

namespace jack_thread_start
{
namespace
{
std::atomic<CreateThread> underlyingCreate { pthread_create };

struct Start
{
    void* (*function) (void*);
    void* argument;
    std::promise<void> running;
};

void* runOnceStarted (void* raw)
{
    std::unique_ptr<Start> start (static_cast<Start*> (raw));
    auto* function = start->function;
    auto* argument = start->argument;
    start->running.set_value();
    start.reset();
    return function (argument);
}

int createAndWaitUntilRunning (pthread_t* thread, const pthread_attr_t* attributes, void* (*function) (void*), void* argument)
{
    auto* start = new Start { function, argument, {} };
    // Taken before the thread exists, because the thread deletes the Start. The future keeps the
    // shared state alive by itself.
    auto running = start->running.get_future();
    if (const int error = underlyingCreate.load() (thread, attributes, runOnceStarted, start); error != 0)
    {
        delete start; // no thread took it
        return error;
    }
    running.wait();
    return 0;
}
}

bool install (CreateThread create)
{
    // The same library the framework's JACK type opens; kept open, as it keeps our creator.
    void* library = dlopen ("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_LAZY);
    if (library == nullptr)
        return false;

    using SetCreator = void (*) (CreateThread);
    auto* setCreator = reinterpret_cast<SetCreator> (dlsym (library, "jack_set_thread_creator"));
    if (setCreator == nullptr)
        return false;

    // Stored first, since the library may call the new creator as soon as it is set.
    underlyingCreate.store (create);
    setCreator (createAndWaitUntilRunning);
    return true;
}
}
