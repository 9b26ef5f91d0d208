#pragma once

#include "ui/video/VideoTimelineWidgets.h"
#include "video/players/NativeVideoPlayer.h"

#include <atomic>
#include <functional>

namespace video
{
/** Everything a user does in the video window leaves it through one of these (any may be empty:
    the window then skips that action; without onFilesDropped it takes no file drags). */
struct VideoPlayerWindowCallbacks
{
    std::function<void()> onClosed;
    std::function<bool (const juce::KeyPress&)> onKeyPressed;
    std::function<void (bool)> setPlaying;
    std::function<void (double)> seekTo;
    std::function<void (bool)> setScrubbing;
    std::function<void()> goToStart;
    std::function<void()> previousSection;
    std::function<void()> nextSection;
    std::function<void()> previousBar;
    std::function<void()> nextBar;
    std::function<void (int)> stepFrames;
    std::function<void (double)> setSpeed;
    std::function<double()> getFrameDuration;
    std::function<void (const juce::StringArray&, int, int)> onFilesDropped;
    std::function<void()> refreshCommands;
};
} // namespace video

/** What the window shows of the song's transport. */
struct VideoTransportState
{
    double position = 0.0;
    double duration = 0.0;
    double speed = 1.0;
    bool isPlaying = false;
    bool transportEnabled = false;
    bool frameStepEnabled = false;
    bool speedEnabled = true;
};

namespace video
{
enum VideoViewState : int
{
    noVideo = 0,
    opening = 1,
    ready = 2,
    failed = 3
};

/** A size rounded up to a multiple of 64 (0 for ≤ 0; huge sizes unchanged). */
int roundUpTo64 (int size);

/** The picture: owns the player, hands it the audio clock once per refresh and paints it. */
class VideoPlaybackComponent final : public juce::Component
{
public:
    VideoPlaybackComponent (NativeVideoBackend backend, bool nativePresentation);
    /** For tests: a given player. */
    explicit VideoPlaybackComponent (std::unique_ptr<NativeVideoPlayer> player);
    ~VideoPlaybackComponent() override;

    juce::Result openVideo (const juce::File& file);
    void closePlayback();
    /** Once per display refresh while the window shows and the audio clock is valid. */
    void presentSnapshot (const PlaybackSnapshot& snapshot);
    void setPresentationActive (bool active);

    bool hasPlaybackFailed() const { return getPlaybackState() == failed; }
    VideoViewState getPlaybackState() const { return (VideoViewState) state.load(); }

    double getDuration() const { return player->getDuration(); }
    double getCurrentVideoTime() const { return player->getCurrentVideoTime(); }
    bool isReady() const { return player->isReady(); }
    juce::String getBackendDescription() const { return player->getBackendDescription(); }
    juce::String getStatusText() const { return player->getStatusText(); }
    VideoPlaybackStats getStatistics() const { return player->getStatistics(); }
    VideoFormatInfo getFormatInfo() const { return player->getFormatInfo(); }
    NativeVideoPlayer& getPlayer() { return *player; }

    /** The native view's bounds for a display size inside an area (the whole area when unknown). */
    static juce::Rectangle<int> fitNativeView (juce::Rectangle<int> area, std::pair<double, double> displaySize);

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void setUp (bool nativePresentation);
    void layoutNativeView();
    void applyPresentation();

    std::unique_ptr<NativeVideoPlayer> player;
    std::atomic<int> state { noVideo };
    juce::Component* nativeView = nullptr;
    bool presentationActive = true;
};

class VideoControlPanel;

/** The video window: the picture above a control strip (scrub bar with sections and loop,
    transport buttons, frame steps, speed, full screen). It knows nothing of the song. */
class VideoPlayerWindow final : public juce::DocumentWindow,
                                public juce::FileDragAndDropTarget
{
public:
    VideoPlayerWindow (NativeVideoBackend backend, bool nativePresentation, VideoPlayerWindowCallbacks callbacks,
                       VideoTimelineModels models);
    /** For tests: a given player. */
    VideoPlayerWindow (std::unique_ptr<NativeVideoPlayer> player, VideoPlayerWindowCallbacks callbacks,
                       VideoTimelineModels models);
    ~VideoPlayerWindow() override;

    juce::Result openVideo (const juce::File& file);
    void showWindow();
    /** Leaves full screen and hides; does not call onClosed. */
    void hideWindow();
    void closeButtonPressed() override;

    void updateTransportState (const VideoTransportState& state);
    void setFullScreen (bool fullScreen);
    void toggleFullScreen() { setFullScreen (! isFullScreen()); }
    bool isFullScreen() const;
    void setControlsVisible (bool visible);
    bool areControlsVisible() const;
    void setPresentationActive (bool active);
    VideoPlaybackComponent& getPlaybackComponent();
    VideoControlPanel& getControlPanel();

    bool keyPressed (const juce::KeyPress& key) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return (bool) callbacks.onFilesDropped; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void lookAndFeelChanged() override;

    class Content;

private:
    void setUp (std::unique_ptr<VideoPlaybackComponent> playback, VideoTimelineModels models);

    VideoPlayerWindowCallbacks callbacks;
    Content* content = nullptr; // owned as the window's content
    juce::Rectangle<int> boundsBeforeFullScreen;
};

/** The control strip (laid out 86 px high). */
class VideoControlPanel final : public juce::Component
{
public:
    VideoControlPanel (const VideoPlayerWindowCallbacks& callbacks, const VideoTimelineModels& models);
    ~VideoControlPanel() override;

    std::function<void()> onToggleFullScreen;

    void setTransportState (const VideoTransportState& state);
    const VideoTransportState& getTransportState() const noexcept { return state; }
    void setFullScreenState (bool fullScreen);

    VideoScrubSlider& getScrubBar() noexcept { return scrub; }
    juce::Button& getPlayButton() noexcept { return *play; }
    juce::Button& getFullScreenButton() noexcept { return fullScreen; }
    juce::Slider& getSpeedSlider() noexcept { return speed; }
    /** The buttons by their names ("Play or pause", "Begin", "-1 frame", ...). */
    juce::Button* findButton (const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int kHeight = 86;

private:
    const VideoPlayerWindowCallbacks& callbacks;
    VideoTransportState state;
    VideoScrubSlider scrub;
    std::unique_ptr<juce::DrawableButton> play, begin, prevSection, nextSection, prevBar, nextBar;
    juce::TextButton minusFrame { "-1 frame" }, plusFrame { "+1 frame" };
    juce::Label speedLabel { {}, "Speed" };
    juce::Slider speed;
    juce::TextButton fullScreen { "Full screen" };
    int shownFullScreen = -1, shownPlaying = -1;
    bool wasPlayingBeforeScrub = false;
};
} // namespace video
