/*
 * Keeps a song's video in step with its audio. OpenVideo builds the window and attaches a
 * display-refresh callback; each refresh then runs updateVideoSync, which reads the clock, feeds
 * the picture and updates the window's controls. In the other direction, the window's callbacks
 * return through weak references and become commands or model changes. closeVideo takes all this
 * down again, also after a failed open and on destruction. Separately, window order and mouse
 * presses are tracked, so that a toggle button can tell whether the video was in front before the
 * click raised the main window.
 */
#include "ui/video/SongVideoController.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/DspDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/CommandIDs.h"

#include <cmath>

SongVideoController::SongVideoController (SongDocument& doc, TransportModel& t, DspDataModel& d, AudioDataModel& a,
                                          SongAudioPlayer* p, SectionsDataModel* s, juce::ApplicationCommandManager* c,
                                          juce::Component* main)
    : document (doc), transport (t), dsp (d), audio (a), player (p), sections (s), commands (c), mainWindow (main)
{
    showAlert = [] (const juce::String& title, const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
    };
    if (mainWindow != nullptr)
    {
        mainWindow->addComponentListener (this);
        // The true also asks for events from nested children, so mouseDown sees a press on a
        // button deep inside the main window.
        mainWindow->addMouseListener (this, true);
    }
    if (player != nullptr)
        player->invalidatePlaybackSnapshot();
    // Holds the player pointer by value and not this. Without a player it returns false, and
    // readSnapshot falls back to the transport's playhead.
    audioClock = [p = player] (PlaybackSnapshot& snapshot) { return p != nullptr && p->getPlaybackSnapshot (snapshot); };
}

SongVideoController::~SongVideoController()
{
    stopTimer();
    if (mainWindow != nullptr)
    {
        mainWindow->removeComponentListener (this);
        mainWindow->removeMouseListener (this);
    }
    if (player != nullptr)
        player->invalidatePlaybackSnapshot();
    closeVideo();
    // Callbacks posted with callAsync may still be waiting in the message queue. They hold weak
    // references and must find null from here on.
    masterReference.clear();
}

juce::Result SongVideoController::OpenVideo (const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("The selected video file does not exist.");

    // A failed player is not reused: the same file after a failure gets a new window. A working
    // window is kept for the same file and replaced for another.
    if (window != nullptr && (window->getPlaybackComponent().hasPlaybackFailed() || file != currentVideoFile))
        closeVideo();
    if (window != nullptr)
        return juce::Result::ok();

    video::VideoTimelineModels models;
    models.sections = sections;
    models.transport = &transport;
    models.beats = DataModelStore::TryGet<BeatsDataModel>();
    models.phraseTrainer = DataModelStore::TryGet<PhraseTrainerDataModel>();
    models.keyTrainer = DataModelStore::TryGet<KeyTrainerDataModel>();

    window = std::make_unique<video::VideoPlayerWindow> (video::NativeVideoBackend::automatic, true, createWindowCallbacks(), models);
    window->setControlsVisible (controlsVisible);

    const auto own = document.getVideoWindowState();
    // The document's own placement comes first; the one last stored in the application settings is
    // used when the document has none.
    auto placement = own;
    if (placement.isEmpty())
        if (auto* settings = AppSettings::getInstance())
            placement = settings->getText (IDs::WindowPos, IDs::videoWindowState);
    if (placement.isNotEmpty())
        window->restoreWindowStateFromString (placement);
    // This is the text saveWindowState compares with. It is read back from the window because the
    // window may adjust what it restores, which would otherwise look like a change by the user.
    // Without a placement of its own the document starts from an empty text, so the first save
    // gives it one.
    lastWindowState = own.isNotEmpty() ? window->getWindowStateAsString() : juce::String();

    if (const auto opened = window->openVideo (file); opened.failed())
    {
        closeVideo();
        return opened;
    }

    currentVideoFile = file;
    failureReported = false;
    loggedPresentation = {};
    window->setName ("Video - " + file.getFileName());
    // Added after the placement was restored, so restoring it does not start the settle timer.
    window->addComponentListener (this);
    vblank = std::make_unique<juce::VBlankAttachment> (window.get(), [this] { updateVideoSync(); });
    return juce::Result::ok();
}

// Does not open a first video: without a window it returns false, so OpenVideo must have run
// before. With a window, the document's path is compared with the open file, and a changed path is
// opened before anything is shown.
bool SongVideoController::showVideoWindow()
{
    if (window != nullptr)
    {
        const juce::File wanted (document.getVideoFilePath (true));
        if (wanted != currentVideoFile && OpenVideo (wanted).failed())
            return false;
    }
    if (window == nullptr || window->getPlaybackComponent().hasPlaybackFailed())
        return false;

    window->showWindow();
    // From here on saveWindowState also writes the application-wide placement. A window that was
    // opened but not shown leaves that setting alone.
    shownByController = true;
    document.setVideoWindowVisible (true);
    saveWindowState();
    updateVideoSync();
    if (commands != nullptr)
        commands->commandStatusChanged();
    return true;
}

void SongVideoController::closeVideoWindow()
{
    // closeButtonPressed also runs onClosed, which records the hidden state in the document. The
    // player stays open, so showing the window again needs no new open.
    if (window != nullptr && window->isVisible())
        window->closeButtonPressed();
}

bool SongVideoController::isVideoWindowVisible() const { return window != nullptr && window->isVisible(); }

bool SongVideoController::hasVideoFailed() const
{
    return window != nullptr && window->getPlaybackComponent().hasPlaybackFailed();
}

void SongVideoController::setControlsVisible (bool visible)
{
    // Remembered even without a window; OpenVideo applies it to the next one.
    controlsVisible = visible;
    if (window != nullptr)
        window->setControlsVisible (visible);
}

// The order matters. The refresh callback goes before the window it is attached to, the placement
// is read while the window still exists, and the listener is removed before hideWindow so that
// hiding cannot restart the settle timer. hideWindow does not call onClosed, so the document keeps
// its visible flag.
void SongVideoController::closeVideo()
{
    // Makes posted callbacks from mouseUp and componentBroughtToFront stale: one that captured 7
    // finds 8 and does nothing.
    ++clickCounter;
    clickedComponent = nullptr;
    frontChangePending = videoInFront = false;
    transport.setScrubbing (false);
    vblank.reset();
    stopTimer();
    if (window != nullptr)
    {
        saveWindowState();
        window->removeComponentListener (this);
        window->hideWindow();
        window.reset();
    }
    currentVideoFile = juce::File();
    failureReported = shownByController = false;
}

juce::String SongVideoController::failureAlertText (const juce::String& status)
{
    return (status.isNotEmpty() ? status : juce::String ("The video decoder could not display this file."))
           + "\n\nThe song audio remains available. Close this window and use View > Show Video Window to locate another video if needed.";
}

// Gives a position in either case. True means it was extrapolated from the audio snapshot to the
// present tick and held at zero or above; false means it is the transport's playhead and the
// snapshot must not be presented.
bool SongVideoController::readSnapshot (PlaybackSnapshot& snapshot, double& position) const
{
    snapshot = {};
    if (audioClock && audioClock (snapshot))
    {
        position = juce::jmax (0.0, video::extrapolatePlaybackPosition (snapshot, video::highResolutionTicks()));
        return true;
    }
    position = transport.getPlayheadTime();
    return false;
}

void SongVideoController::updateVideoSync()
{
    if (window == nullptr || ! window->isVisible())
        return;
    auto& view = window->getPlaybackComponent();
    if (view.hasPlaybackFailed())
    {
        // While another dialog is open (the start-up tip, a question) the alert waits: a second
        // modal window goes on the desktop behind the first, and so behind this window.
        if (! failureReported && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
        {
            // Set before the alert opens, so later refreshes do not open it again. OpenVideo and
            // closeVideo reset it for the next video.
            failureReported = true;
            if (showAlert)
                showAlert ("Unable to Play Video", failureAlertText (view.getStatusText()));
        }
        return;
    }

    PlaybackSnapshot snapshot;
    double position = 0.0;
    // Without a snapshot the picture gets no new clock, but the controls below still follow the
    // transport's playhead.
    if (readSnapshot (snapshot, position))
        view.presentSnapshot (snapshot);
    // How the picture reaches the screen, once per change (OpenGL, or the image after a GL failure).
    if (view.isReady() && view.getBackendDescription() != loggedPresentation)
    {
        loggedPresentation = view.getBackendDescription();
        juce::Logger::writeToLog ("Video presentation: " + loggedPresentation + " - " + view.getStatusText());
    }

    VideoTransportState state;
    state.position = position;
    // The audio length decides; the video's own duration serves only while that length is zero. A
    // 180 s song with a 200 s video gives 180.
    state.duration = audio.getAudioLength() > 0.0 ? audio.getAudioLength() : view.getDuration();
    state.speed = dsp.speed.get();
    state.isPlaying = transport.getPlayState() == TransportModel::Playing;
    const bool hasAudio = audio.getCurrentSource() != nullptr;
    state.transportEnabled = hasAudio;
    state.frameStepEnabled = hasAudio && view.isReady();
    state.speedEnabled = hasAudio;
    window->updateTransportState (state);
}

double SongVideoController::getFrameDuration() const
{
    // Only a finite, positive value is taken, since stepFrames multiplies by it: zero would leave
    // the playhead where it is, and NaN would reach the transport.
    if (window != nullptr)
        if (const double f = window->getPlaybackComponent().getStatistics().frameDuration; std::isfinite (f) && f > 0.0)
            return f;
    return 1.0 / 30.0;
}

void SongVideoController::invoke (int commandId)
{
    if (commands != nullptr)
        commands->invokeDirectly (commandId, false);
}

// The position is read before the pause, so the step counts from where the clock stood at the
// request. At 10.0 s with frames of 0.04 s, a count of -1 gives 9.96 s.
void SongVideoController::stepFrames (int count)
{
    PlaybackSnapshot snapshot;
    double position = 0.0;
    readSnapshot (snapshot, position);
    // playResume works as a toggle, so it is sent only while playing; sent while paused, it would
    // start playback.
    if (transport.getPlayState() == TransportModel::Playing)
        invoke (CommandIDs::playResume);
    const double target = position + count * getFrameDuration();
    juce::Logger::writeToLog ("Video frame step to " + juce::String (target, 4) + " s");
    transport.setPlayheadTime (target, nullptr, false);
}

video::VideoPlayerWindowCallbacks SongVideoController::createWindowCallbacks()
{
    juce::WeakReference<SongVideoController> self (this);
    // Wraps a function so that it receives the live controller as its first argument and does
    // nothing once the controller is gone. Callbacks that must return a value test the weak
    // reference themselves.
    auto with = [self] (auto f)
    {
        return [self, f] (auto&&... args)
        {
            if (auto* c = self.get())
                f (*c, args...);
        };
    };

    video::VideoPlayerWindowCallbacks cb;
    cb.onClosed = with ([] (SongVideoController& c)
    {
        c.transport.setScrubbing (false);
        // closeButtonPressed has already left full screen, so the full-screen test does not skip
        // this save.
        c.saveWindowState();
        c.document.setVideoWindowVisible (false);
        if (c.commands != nullptr)
            c.commands->commandStatusChanged();
    });
    cb.onKeyPressed = [self] (const juce::KeyPress& key)
    {
        auto* c = self.get();
        if (c == nullptr || c->commands == nullptr || c->commands->getKeyMappings() == nullptr)
            return false;
        return c->commands->getKeyMappings()->keyPressed (key, c->window.get());
    };
    cb.setPlaying = with ([] (SongVideoController& c, bool playing)
    {
        // The command toggles, so a request for the state the transport already has is dropped.
        if (playing != (c.transport.getPlayState() == TransportModel::Playing))
            c.invoke (CommandIDs::playResume);
    });
    cb.seekTo = with ([] (SongVideoController& c, double seconds) { c.transport.setPlayheadTime (seconds, nullptr, false); });
    cb.setScrubbing = with ([] (SongVideoController& c, bool scrubbing) { c.transport.setScrubbing (scrubbing); });
    cb.goToStart = with ([] (SongVideoController& c) { c.invoke (CommandIDs::gotoStart); });
    cb.previousSection = with ([] (SongVideoController& c) { c.invoke (CommandIDs::gotoPreviousSection); });
    cb.nextSection = with ([] (SongVideoController& c) { c.invoke (CommandIDs::gotoNextSection); });
    cb.previousBar = with ([] (SongVideoController& c) { c.invoke (CommandIDs::gotoPreviousBar); });
    cb.nextBar = with ([] (SongVideoController& c) { c.invoke (CommandIDs::gotoNextBar); });
    cb.stepFrames = with ([] (SongVideoController& c, int n) { c.stepFrames (n); });
    cb.setSpeed = with ([] (SongVideoController& c, double value)
    {
        // Held within 0.1 to 2.0: a value of 3.0 becomes 2.0, and 0.05 becomes 0.1.
        const float speed = juce::jlimit (0.1f, 2.0f, (float) value);
        // An unchanged speed is still written when the state has no speed property yet, so that
        // choosing the default value is stored too.
        if (speed != c.dsp.speed.get() || ! c.dsp.getState().hasProperty (IDs::speed))
            c.dsp.setSpeed (speed, nullptr);
    });
    cb.getFrameDuration = [self]
    {
        auto* c = self.get();
        return c != nullptr ? c->getFrameDuration() : 1.0 / 30.0;
    };
    cb.onFilesDropped = [self] (const juce::StringArray& files, int x, int y)
    {
        if (auto* c = self.get(); c != nullptr && c->onFilesDropped)
            c->onFilesDropped (files, x, y);
    };
    cb.refreshCommands = with ([] (SongVideoController& c)
    {
        if (c.commands != nullptr)
            c.commands->commandStatusChanged();
    });
    return cb;
}

// Writes to two places under different rules: the settings once the window has been shown, the
// document whenever the text differs from the last one. Full screen is skipped, as its bounds
// would replace the windowed placement.
void SongVideoController::saveWindowState()
{
    if (window == nullptr || window->isFullScreen())
        return;
    const auto text = window->getWindowStateAsString();
    if (shownByController && text.isNotEmpty())
        if (auto* settings = AppSettings::getInstance())
            settings->setSetting (IDs::WindowPos, IDs::videoWindowState, text);
    if (text != lastWindowState)
    {
        lastWindowState = text;
        document.setVideoWindowState (text);
    }
}

void SongVideoController::timerCallback()
{
    // JUCE timers repeat, so this makes it a single save per settled move.
    stopTimer();
    saveWindowState();
}

// In front means in front of the main window; other windows are passed over. The walk starts at
// the front and the first of the two decides: with main at index 0, video at 1 and a dialog at 2,
// the result is true.
bool SongVideoController::isVideoWindowInFront() const
{
    if (window == nullptr || ! window->isVisible() || window->isMinimised())
        return false;
    // The desktop lists its windows from the back to the front.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* c = desktop.getComponent (i);
        if (c == window.get())
            return true;
        if (c == mainWindow)
            return false;
    }
    return false;
}

// Clicking a button in the main window can raise that window before the command runs, so the
// present order would give the wrong answer. If the button, or a child of it, took the last press,
// the order noted in mouseDown is used. Menus, keys and other calls use the present order.
bool SongVideoController::isVideoWindowActiveFor (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    if (window == nullptr || ! window->isVisible() || window->isMinimised())
        return false;
    auto* button = info.originatingComponent;
    if (info.invocationMethod == juce::ApplicationCommandTarget::InvocationInfo::fromButton && button != nullptr
        && clickedComponent != nullptr
        && (button == clickedComponent.getComponent() || button->isParentOf (clickedComponent.getComponent())))
        return inFrontAtMouseDown;
    return isVideoWindowInFront();
}

// startTimer restarts a running countdown: events at 0, 100 and 250 ms lead to one save at about
// 650 ms.
void SongVideoController::componentMovedOrResized (juce::Component& c, bool moved, bool resized)
{
    // Stored once the move or resize has ended, not at every step of it.
    if (window != nullptr && &c == window.get() && (moved || resized))
        startTimer (kPlacementSettleMs);
}

void SongVideoController::componentVisibilityChanged (juce::Component&) { videoInFront = isVideoWindowInFront(); }

void SongVideoController::componentBroughtToFront (juce::Component& c)
{
    // A raise that comes before its mouseDown is noted here with the order from before it. A raise
    // while a button is already held is not noted, and a second one cannot overwrite the saved
    // order while the first is pending.
    if (&c == mainWindow && ! juce::Desktop::getInstance().getMainMouseSource().isDragging() && ! frontChangePending)
    {
        savedFrontState = videoInFront;
        frontChangePending = true;
        juce::WeakReference<SongVideoController> self (this);
        const auto counter = clickCounter;
        // If no press follows, the raise did not come from a click and the saved order is dropped.
        // A press raises the counter, which makes this callback stale.
        juce::MessageManager::callAsync ([self, counter]
        {
            if (auto* controller = self.get(); controller != nullptr && controller->clickCounter == counter)
                controller->frontChangePending = false;
        });
    }
    videoInFront = isVideoWindowInFront();
}

void SongVideoController::mouseDown (const juce::MouseEvent& e)
{
    ++clickCounter;
    // When the press has already raised the main window, the live order is too late, so the order
    // saved before the raise is used.
    inFrontAtMouseDown = frontChangePending ? savedFrontState : isVideoWindowInFront();
    frontChangePending = false;
    clickedComponent = e.originalComponent;
}

void SongVideoController::mouseUp (const juce::MouseEvent&)
{
    juce::WeakReference<SongVideoController> self (this);
    const auto counter = clickCounter;
    // Cleared by a posted message and not at once, so that a command set off by this click can
    // still find the component. A newer press changes the counter and keeps its own component.
    juce::MessageManager::callAsync ([self, counter]
    {
        if (auto* controller = self.get(); controller != nullptr && controller->clickCounter == counter)
            controller->clickedComponent = nullptr;
    });
}
