#pragma once

#include "app/MainView.h"

#include <functional>

namespace testing_support
{
/** The main window as a test sees it: shows the song `showing` gives (none while it is empty),
    says the program shuts down while `shuttingDown` is set, counts the command-state refreshes
    (running whenRefreshed, which may be empty, on each), is loading while `loading` is set and
    opens song documents through `opening` (refused while it is empty); zooming does nothing. */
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

    bool isDocumentLoading() const override { return loading; }
    bool openSongDocument (const juce::File& songFile, int startMode) override
    {
        return opening ? opening (songFile, startMode) : false;
    }

    std::function<SongDocument*()> showing;
    bool shuttingDown = false;
    int refreshes = 0;
    std::function<void()> whenRefreshed;
    bool loading = false;
    std::function<bool (const juce::File&, int)> opening;
};
} // namespace testing_support
