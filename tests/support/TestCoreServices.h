#pragma once

#include "app/CoreServices.h"
#include "support/RecordingMainView.h"

namespace testing_support
{
/** A fresh CoreServices, installed for the object's lifetime: a test fills only the members it
    needs (pool, dialogs, audio objects, hooks) and the previous services return afterwards. */
class TestCoreServices : public CoreServices
{
public:
    TestCoreServices() : scope (*this) {}

    /** Makes `window` the main view, showing the songs `showing` gives (none while it is empty). */
    void showSongs (std::function<SongDocument*()> showing)
    {
        window.showing = std::move (showing);
        mainView = &window;
    }

    RecordingMainView window;

private:
    CoreServices::Scope scope;
};
}
