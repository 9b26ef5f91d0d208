/*
 * Plays a video through a primary player and changes to a fallback when the primary cannot open
 * the file or fails while playing. The active pointer names the player in charge, or is null when
 * there is none, and most calls are passed to it. Size, presentation flag and last snapshot are
 * remembered here so that a fallback created later starts in the same state. Failures are noticed
 * in update(), which therefore has to be called regularly. The change goes one way until the next
 * open() or close().
 */
#include "video/players/AutomaticVideoPlayer.h"

#include "video/players/ClockedVideoPlayer.h"
#include "video/players/ScheduledVideoPlayer.h"

#include <algorithm>

namespace video
{
// Either factory may be empty, which selects the built-in player. The primary is made at once and
// kept for the object's life, while the fallback is made only when it is needed.
AutomaticVideoPlayer::AutomaticVideoPlayer (PlayerFactory makePrimary, PlayerFactory fallbackFactory)
    : makeFallback (fallbackFactory ? std::move (fallbackFactory)
                                    : PlayerFactory ([] { return std::make_unique<ClockedVideoPlayer>(); })),
      primary (makePrimary ? makePrimary() : std::make_unique<ScheduledVideoPlayer>())
{
    jassert (primary != nullptr);
}

AutomaticVideoPlayer::~AutomaticVideoPlayer() { close(); }

juce::Result AutomaticVideoPlayer::open (const juce::File& f)
{
    // Clears the reason, failure flag and statistics of the previous file, and drops its fallback,
    // so each file starts with the primary again.
    close();
    const auto opened = primary->open (f);
    if (opened.wasOk())
    {
        active = primary.get();
        file = f;
        applyPresentation();
        return opened;
    }

    // The primary is closed before the fallback opens the same file.
    primary->close();
    fallback = makeFallback();
    fallback->setTargetSize (targetWidth, targetHeight);
    const auto fallbackOpened = fallback->open (f);
    if (fallbackOpened.wasOk())
    {
        active = fallback.get();
        // A reason next to an active player marks fallback playback; getStatusText() relies on
        // this.
        reason = opened.getErrorMessage();
        file = f;
        applyPresentation();
        return fallbackOpened;
    }

    fallback->close();
    failed = true;
    reason = "Scheduled player failed: " + opened.getErrorMessage() + "\nClocked player failed: " + fallbackOpened.getErrorMessage();
    return juce::Result::fail (reason);
}

void AutomaticVideoPlayer::close()
{
    primary->close();
    if (fallback != nullptr)
        fallback->close();
    fallback.reset();
    active = nullptr;
    reason = {};
    file = juce::File();
    primaryStats = {};
    failed = false;
}

// Takes over in mid-playback, and needs the file that open() stored. Success or failure, the
// primary stays closed afterwards.
void AutomaticVideoPlayer::startFallback()
{
    // Status and counters are read before close(), while they still describe the failed playback.
    reason = primary->getStatusText();
    primaryStats = primary->getStatistics();
    primary->close();
    active = nullptr;
    fallback = makeFallback();
    fallback->setTargetSize (targetWidth, targetHeight);
    if (const auto opened = fallback->open (file); opened.wasOk())
    {
        active = fallback.get();
        // Hands over the latest known playback state, so the new player need not wait for the next
        // snapshot.
        fallback->setPlaybackSnapshot (lastSnapshot);
    }
    else
    {
        reason << "; Clocked player fallback also failed: " << opened.getErrorMessage();
        failed = true;
    }
    applyPresentation();
}

void AutomaticVideoPlayer::update()
{
    // The active player goes first, so a failure that it meets in this very call is handled below.
    if (active != nullptr)
        active->update();

    // If the file has gone, a fallback could not open it either, so the failed primary stays
    // active and keeps reporting its own status.
    if (active == primary.get() && primary->hasFailed() && file.existsAsFile())
    {
        startFallback();
    }
    else if (active != nullptr && active == fallback.get() && fallback->hasFailed())
    {
        // No player is left to try. The text is fetched before closing and added to the primary's
        // reason, so the status shows both causes.
        const auto status = fallback->getStatusText();
        fallback->close();
        active = nullptr;
        if (reason.isNotEmpty())
            reason << "; ";
        reason << status;
        failed = true;
        applyPresentation();
    }
}

// Lets at most one player present: each is enabled only if presentation is wanted and it is the
// active one. It must run after every change of the active pointer or of the flag.
void AutomaticVideoPlayer::applyPresentation()
{
    primary->setPresentationEnabled (presentationEnabled && active == primary.get());
    if (fallback != nullptr)
        fallback->setPresentationEnabled (presentationEnabled && active == fallback.get());
}

void AutomaticVideoPlayer::setPlaybackSnapshot (const PlaybackSnapshot& s)
{
    // Stored even with no active player, because startFallback() passes it on.
    lastSnapshot = s;
    if (active != nullptr)
        active->setPlaybackSnapshot (s);
}

void AutomaticVideoPlayer::setPresentationEnabled (bool enabled)
{
    presentationEnabled = enabled;
    applyPresentation();
}

void AutomaticVideoPlayer::setTargetSize (int width, int height)
{
    // Negative sizes become 0. The primary gets the size whether active or not, and a fallback
    // created later receives the stored values.
    targetWidth = std::max (0, width);
    targetHeight = std::max (0, height);
    primary->setTargetSize (targetWidth, targetHeight);
    if (fallback != nullptr)
        fallback->setTargetSize (targetWidth, targetHeight);
}

void AutomaticVideoPlayer::paint (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // With no active player the area is filled black, so no old picture remains there.
    if (active != nullptr)
        return active->paint (g, bounds);
    g.setColour (juce::Colours::black);
    g.fillRect (bounds);
}

juce::String AutomaticVideoPlayer::getBackendDescription() const
{
    return active != nullptr ? active->getBackendDescription() : juce::String ("Automatic video backend");
}

juce::String AutomaticVideoPlayer::getStatusText() const
{
    // The reason is empty while the primary plays. With no active player it holds the failure
    // text, or is empty if nothing was opened.
    if (active != nullptr)
        return reason.isNotEmpty() ? "Clocked player fallback - scheduled player unavailable: " + reason : active->getStatusText();
    return reason.isNotEmpty() ? reason : juce::String ("No video loaded");
}

VideoPlaybackStats AutomaticVideoPlayer::getStatistics() const
{
    if (active == nullptr)
        return {};
    auto s = active->getStatistics();
    // Counters run on across the change of player: 120 frames presented by the primary and 30 by
    // the fallback give 150. Peaks such as the queue depth take the larger value, since adding
    // them would describe a state that never occurred.
    if (active == fallback.get())
    {
        const auto& p = primaryStats;
        s.framesPresented += p.framesPresented;
        s.framesDecoded += p.framesDecoded;
        s.framesDroppedLate += p.framesDroppedLate;
        s.ticksWithoutNewFrame += p.ticksWithoutNewFrame;
        s.starvedTicks += p.starvedTicks;
        s.decodeErrors += p.decodeErrors;
        s.presentationRetries += p.presentationRetries;
        s.presentationFailures += p.presentationFailures;
        s.seeks += p.seeks;
        s.rateAdjustments += p.rateAdjustments;
        s.deviceLossEvents += p.deviceLossEvents;
        s.recoveriesStarted += p.recoveriesStarted;
        s.recoveriesSucceeded += p.recoveriesSucceeded;
        s.recoveriesFailed += p.recoveriesFailed;
        s.maxQueueDepth = std::max (s.maxQueueDepth, p.maxQueueDepth);
        s.lastRecoverySeconds = std::max (s.lastRecoverySeconds, p.lastRecoverySeconds);
        s.maxRecoverySeconds = std::max (s.maxRecoverySeconds, p.maxRecoverySeconds);
    }
    return s;
}

VideoFormatInfo AutomaticVideoPlayer::getFormatInfo() const { return active != nullptr ? active->getFormatInfo() : VideoFormatInfo(); }

std::pair<double, double> AutomaticVideoPlayer::getDisplaySize() const
{
    return active != nullptr ? active->getDisplaySize() : std::pair<double, double> {};
}

std::unique_ptr<NativeVideoPlayer> createNativeVideoPlayer (NativeVideoBackend backend)
{
    // Values outside the listed ones also get the automatic player.
    switch (backend)
    {
        case NativeVideoBackend::clocked: return std::make_unique<ClockedVideoPlayer>();
        case NativeVideoBackend::scheduled: return std::make_unique<ScheduledVideoPlayer>();
        case NativeVideoBackend::automatic:
        default: return std::make_unique<AutomaticVideoPlayer>();
    }
}
} // namespace video
