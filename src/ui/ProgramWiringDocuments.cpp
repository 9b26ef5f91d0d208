/*
 * Three adapters turn the song documents' requests into calls on whatever the program access
 * returns at that moment. Each holds only the ProgramAccess reference, so nothing needs refreshing
 * when a window, player or work area comes or goes. installIn() hands out raw pointers to adapters
 * this object owns, so the services must not use them after it is destroyed.
 */
#include "ui/ProgramWiringDocuments.h"

#include "ui/CommandIDs.h"

#include "model/AnalysisRunFactory.h"
#include "model/SongDocument.h"
#include "model/SongPlayback.h"
#include "model/SongWindow.h"
#include "model/WorkAreaLanes.h"
#include "playback/SongAudioPlayer.h"
#include "services/FileOpener.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformWorkArea.h"

class ProgramWiringDocuments::Lanes final : public WorkAreaLanes
{
public:
    explicit Lanes (ProgramAccess& a) : app (a) {}

    bool hasWorkArea() const override { return app.getWaveformWorkArea() != nullptr; }

    void setTracksEnabledState (const LaneStates& states) override
    {
        // Without a work area the states are dropped; nothing here keeps them for one that appears
        // later.
        if (auto* area = app.getWaveformWorkArea())
            area->setTracksEnabledState (states);
    }

    bool isTrackVisible (int laneKind) const override
    {
        auto* area = app.getWaveformWorkArea();
        return area != nullptr && area->isTrackVisible (laneKind);
    }

    void setTrackVisible (int laneKind, bool visible) override
    {
        if (auto* area = app.getWaveformWorkArea())
            area->setTrackVisible (laneKind, visible);
    }

private:
    ProgramAccess& app;
};

class ProgramWiringDocuments::Playback final : public SongPlayback
{
public:
    explicit Playback (ProgramAccess& a) : app (a) {}

    void play() override
    {
        // Playback starts through the main component and not on the player, so without a window
        // nothing starts even if a player exists.
        if (auto* mainWindow = app.getMainWindow())
            if (auto* content = mainWindow->getMainComponent())
                content->startPlaying();
    }

    bool playerIsAtEnd() const override
    {
        auto* player = app.getSongAudioPlayer();
        // Unlike the other queries here, this one answers true when its object is missing: no
        // player counts as a player at its end.
        return player == nullptr || player->isAtEnd();
    }

    void switchPlayerSource (bool stems) override
    {
        auto* player = app.getSongAudioPlayer();
        if (player == nullptr)
            return;
        if (stems)
            player->switchToStemAudio();
        else
            player->switchToSongAudio();
    }

private:
    ProgramAccess& app;
};

class ProgramWiringDocuments::Window final : public SongWindow
{
public:
    explicit Window (ProgramAccess& a) : app (a) {}

    // A new song opens on its waveform ("Show Waveform", which does nothing where it cannot act).
    void showWaveform() override
    {
        // The true makes the call asynchronous: the command runs from the message loop after this
        // method has returned.
        if (auto* commands = app.getCommandManager())
            commands->invokeDirectly (CommandIDs::showWaveform, true);
    }
    bool reextractVideoAudio (SongDocument& document) override
    {
        auto* opener = app.getFileOpener();
        return opener != nullptr && opener->reextractVideoAudio (document);
    }

    juce::Result showVideoWindow (SongDocument& document) override
    {
        auto* mainWindow = app.getMainWindow();
        // A missing window is reported as success, so the caller sees no error where there is
        // merely nothing to show the video in.
        if (mainWindow == nullptr)
            return juce::Result::ok();
        return mainWindow->showVideoWindow (document, juce::File (document.getVideoFilePath (true)));
    }

    void focusContent() override
    {
        if (auto* mainWindow = app.getMainWindow())
            if (auto* content = mainWindow->getMainComponent())
                content->grabKeyboardFocus();
    }

    bool isCurrentDocument (const SongDocument& document) const override
    {
        // Compares addresses, so another object for the same song is not the current one, and
        // without a current document the answer is false.
        return app.getCurrentDocument() == &document;
    }

private:
    ProgramAccess& app;
};

ProgramWiringDocuments::ProgramWiringDocuments (ProgramAccess& app)
    : lanes (std::make_unique<Lanes> (app)),
      playback (std::make_unique<Playback> (app)),
      window (std::make_unique<Window> (app))
{
}

// Defined here because the header only declares the nested classes, and unique_ptr needs them
// complete to delete them.
ProgramWiringDocuments::~ProgramWiringDocuments() = default;

void ProgramWiringDocuments::installIn (SongDocumentServices& services)
{
    services.lanes = lanes.get();
    services.playback = playback.get();
    services.window = window.get();
}
