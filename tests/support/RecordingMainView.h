#pragma once

#include "model/MainView.h"

#include <functional>

namespace testing_support
{
/** The main window as a test sees it: shows the song `showing` gives (none while it is empty),
    says the program shuts down while `shuttingDown` is set, counts the command-state refreshes
    (running whenRefreshed, which may be empty, on each); zooming does nothing. */
class RecordingMainView : public MainView
{
public:
    void refreshCommandStatus() override
    {
        ++refreshes;
        if (whenRefreshed)
            whenRefreshed();
    }

    SongDocument* currentDocument() override { return showing ? showing() : nullptr; }
    bool isShuttingDown() const override { return shuttingDown; }

    void zoomToFit (int, double) override {}

    std::function<SongDocument*()> showing;
    bool shuttingDown = false;
    int refreshes = 0;
    std::function<void()> whenRefreshed;
};
} // namespace testing_support
