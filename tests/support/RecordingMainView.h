#pragma once

#include "model/MainView.h"

#include <functional>

namespace testing_support
{
/** The main window as a test sees it: counts the command-state refreshes (running whenRefreshed,
    which may be empty, on each); zooming does nothing. */
class RecordingMainView : public MainView
{
public:
    void refreshCommandStatus() override
    {
        ++refreshes;
        if (whenRefreshed)
            whenRefreshed();
    }

    void zoomToFit (int, double) override {}

    int refreshes = 0;
    std::function<void()> whenRefreshed;
};
} // namespace testing_support
