#pragma once

#include "video/players/NativeVideoPlayer.h"

#include <functional>

namespace video
{
/** The automatic player: the scheduled player first; the clocked player when the scheduled one
    cannot open a file, or fails later while it plays (it then takes over at the clock the
    scheduled one was given last). When both fail it says why for each and stays failed until the
    next open or close. No lock of its own: message thread only, like the players it holds. */
class AutomaticVideoPlayer final : public NativeVideoPlayer
{
public:
    using PlayerFactory = std::function<std::unique_ptr<NativeVideoPlayer>()>;

    /** makePrimary is called once, makeFallback at every fallback (the scheduled and the clocked
        player when empty). */
    explicit AutomaticVideoPlayer (PlayerFactory makePrimary = {}, PlayerFactory makeFallback = {});
    ~AutomaticVideoPlayer() override;

    juce::Result open (const juce::File& file) override;
    void close() override;
    void setPlaybackSnapshot (const PlaybackSnapshot& snapshot) override;
    void setPresentationEnabled (bool enabled) override;
    void setTargetSize (int width, int height) override;
    void setNativePresentationEnabled (bool enabled) override { primary->setNativePresentationEnabled (enabled); }
    void attachNativeSurface() override { primary->attachNativeSurface(); }
    void update() override;
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds) override;
    juce::Component* getNativeComponent() override { return primary->getNativeComponent(); }
    bool isPresentingNatively() const override { return active != nullptr && active->isPresentingNatively(); }
    double getDuration() const override { return active != nullptr ? active->getDuration() : 0.0; }
    double getCurrentVideoTime() const override { return active != nullptr ? active->getCurrentVideoTime() : 0.0; }
    bool isReady() const override { return active != nullptr && active->isReady(); }
    bool hasFailed() const override { return failed; }
    juce::String getBackendDescription() const override;
    juce::String getStatusText() const override;
    VideoPlaybackStats getStatistics() const override;
    VideoFormatInfo getFormatInfo() const override;
    std::pair<double, double> getDisplaySize() const override;

    /** Whether the fallback player is the one in charge. */
    bool isFallbackActive() const noexcept { return active != nullptr && active == fallback.get(); }

private:
    void startFallback();
    void applyPresentation();

    PlayerFactory makeFallback;
    std::unique_ptr<NativeVideoPlayer> primary, fallback;
    NativeVideoPlayer* active = nullptr;
    bool presentationEnabled = true, failed = false;
    juce::String reason;
    juce::File file;
    PlaybackSnapshot lastSnapshot;
    VideoPlaybackStats primaryStats;
    int targetWidth = 0, targetHeight = 0;
};
} // namespace video
