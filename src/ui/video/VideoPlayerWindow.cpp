/*
 * Builds the video window: a picture area above a panel of transport controls. The playback
 * component wraps a native player and hands it size, visibility and clock snapshots; the picture
 * advances only through presentSnapshot, which therefore has to be called regularly while the
 * window shows. The panel sends user actions out through the callbacks, and setTransportState
 * brings the real state back in without setting those callbacks off again. The window owns both
 * parts through Content, and its full-screen mode is the desktop's kiosk mode.
 */
#include "ui/video/VideoPlayerWindow.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

#include <cmath>

namespace video
{
namespace
{
// SVG fragments drawn on the 24 by 24 view box that makeIcon puts around them. They set no fill,
// so they take the white of the outer element.
const char* const kPlayIcon = "<path d=\"M18,12 l-12,7 l0,-14 Z\"/>";
const char* const kPauseIcon = "<rect x=\"14\" y=\"5\" width=\"3\" height=\"14\"/><rect x=\"7\" y=\"5\" width=\"3\" height=\"14\"/>";
const char* const kBeginIcon = "<path d=\"M2,12 l12,7 l0,-14 Z\"/><path d=\"M10,12 l12,7 l0,-14 Z\"/><rect x=\"2\" y=\"5\" width=\"2\" height=\"14\"/>";
const char* const kPrevSectionIcon = "<path d=\"M8,12 l12,7 l0,-14 Z\"/><rect x=\"8\" y=\"5\" width=\"2\" height=\"14\"/><rect x=\"4\" y=\"5\" width=\"2\" height=\"14\"/>";
const char* const kNextSectionIcon = "<path d=\"M16,12 l-12,7 l0,-14 Z\"/><rect x=\"14\" y=\"5\" width=\"2\" height=\"14\"/><rect x=\"18\" y=\"5\" width=\"2\" height=\"14\"/>";
const char* const kPrevBarIcon = "<path d=\"M6,12 l12,7 l0,-14 Z\"/><rect x=\"6\" y=\"5\" width=\"2\" height=\"14\"/>";
const char* const kNextBarIcon = "<path d=\"M18,12 l-12,7 l0,-14 Z\"/><rect x=\"16\" y=\"5\" width=\"2\" height=\"14\"/>";

// Returns a new drawable owned by the caller, or null when the text does not parse. The outer fill
// has to stay white, because replaceColour looks for exactly that colour to swap in the wanted
// one.
std::unique_ptr<juce::Drawable> makeIcon (const char* shapes, juce::Colour colour)
{
    const auto svg = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\" fill=\"#ffffff\">")
                     + shapes + "</svg>";
    auto xml = juce::parseXML (svg);
    auto drawable = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::white, colour);
    return drawable;
}

/** An image-fitted button with an SVG icon (and a toggled-on icon), drawn in "On ControlBar". */
class TransportIconButton final : public juce::DrawableButton
{
public:
    TransportIconButton (const juce::String& name, const char* normal, const char* toggledOn = nullptr)
        : juce::DrawableButton (name, juce::DrawableButton::ImageFitted), normalShapes (normal), onShapes (toggledOn)
    {
        refreshIcons();
    }

    // The colour is fixed in the drawables when they are made, so a theme change needs new ones
    // and not just a repaint.
    void lookAndFeelChanged() override
    {
        juce::DrawableButton::lookAndFeelChanged();
        refreshIcons();
    }

private:
    void refreshIcons()
    {
        const auto colour = AppLookAndFeel::getThemeColour (ThemeColours::onControlBar);
        auto normal = makeIcon (normalShapes, colour);
        auto on = onShapes != nullptr ? makeIcon (onShapes, colour) : nullptr;
        // The button makes its own copies, so the local drawables may go when this method ends.
        // The last argument is the image for the toggled-on state, null for buttons with a single
        // icon.
        setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    }

    // Pointers and not copies: the text must live as long as the button, since refreshIcons reads
    // it again at every theme change.
    const char* normalShapes;
    const char* onShapes;
};

// Leaves the keyboard focus with the window, so that after a click on a control the keys still
// reach VideoPlayerWindow::keyPressed.
void forgoFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

// Gives the next multiple of 64: 682 becomes (682 + 63) / 64 = 11, times 64 = 704, while 960 stays
// 960. Small resizes therefore often leave the player's target size unchanged. Zero and negative
// sizes give 0.
int roundUpTo64 (int size)
{
    if (size <= 0)
        return 0;
    // Guards the addition below. The largest size that passes on is 2147483583, and 63 more still
    // fits in an int; bigger sizes come back unrounded.
    if (size > 2147483583)
        return size;
    return (size + 63) / 64 * 64;
}

//==============================================================================
VideoPlaybackComponent::VideoPlaybackComponent (NativeVideoBackend backend, bool nativePresentation)
    : player (createNativeVideoPlayer (backend))
{
    setUp (nativePresentation);
}

VideoPlaybackComponent::VideoPlaybackComponent (std::unique_ptr<NativeVideoPlayer> p) : player (std::move (p))
{
    // A player handed in from outside runs without native presentation, so its picture comes
    // through paint.
    setUp (false);
}

void VideoPlaybackComponent::setUp (bool nativePresentation)
{
    // Holds because paint first fills the whole area with black; JUCE then does not draw what lies
    // behind.
    setOpaque (true);
    player->setNativePresentationEnabled (nativePresentation);
    nativeView = player->getNativeComponent();
    if (nativeView != nullptr)
    {
        forgoFocus (*nativeView);
        // Added without being made visible. This class only places the view and leaves showing it
        // to others.
        addChildComponent (nativeView);
    }
    forgoFocus (*this);
}

VideoPlaybackComponent::~VideoPlaybackComponent()
{
    // The order matters: playback stops, then the view leaves the child list, and only then is the
    // player it came from destroyed.
    closePlayback();
    if (nativeView != nullptr)
        removeChildComponent (nativeView);
    player.reset();
}

void VideoPlaybackComponent::applyPresentation()
{
    // Both conditions are needed: the window wants a picture, and the component is really on
    // screen. isShowing also depends on the parents and on a minimised window, changes that do not
    // call visibilityChanged here, so presentSnapshot repeats this check each time.
    player->setPresentationEnabled (presentationActive && isShowing());
}

juce::Result VideoPlaybackComponent::openVideo (const juce::File& file)
{
    player->setTargetSize (roundUpTo64 (getWidth()), roundUpTo64 (getHeight()));
    const auto result = player->open (file);
    // A successful open only means that opening has begun. presentSnapshot moves the state on to
    // ready or failed once the player reports it.
    state.exchange (result.wasOk() ? opening : failed);
    layoutNativeView();
    applyPresentation();
    repaint();
    return result;
}

// Can run twice in a row, from the window's destructor and then from this component's own, so a
// player must accept being closed again.
void VideoPlaybackComponent::closePlayback()
{
    player->setPresentationEnabled (false);
    player->close();
    state.exchange (noVideo);
    repaint();
}

// Performs one step of the picture. Layout, visibility and size are brought up to date before the
// player gets the snapshot and updates, and the player's condition is read afterwards. While it
// reports neither failed nor ready, the earlier state stays.
void VideoPlaybackComponent::presentSnapshot (const PlaybackSnapshot& snapshot)
{
    layoutNativeView();
    applyPresentation();
    player->attachNativeSurface();
    player->setTargetSize (roundUpTo64 (getWidth()), roundUpTo64 (getHeight()));
    player->setPlaybackSnapshot (snapshot);
    player->update();
    // Failure is tested first, so a player that reports both counts as failed.
    if (player->hasFailed())
        state.exchange (failed);
    else if (player->isReady())
        state.exchange (ready);
    // A native view shows its frames by itself; otherwise the new frame appears only through
    // paint.
    if (! player->isPresentingNatively())
        repaint();
}

void VideoPlaybackComponent::setPresentationActive (bool active)
{
    presentationActive = active;
    applyPresentation();
}

// Finds the largest centred rectangle with the video's proportions. For an area of 960 by 600 and
// a 1920 by 1080 video the scale is min (0.5, 0.556) = 0.5, which gives 960 by 540 placed 30
// pixels down.
juce::Rectangle<int> VideoPlaybackComponent::fitNativeView (juce::Rectangle<int> area, std::pair<double, double> display)
{
    const auto [w, h] = display;
    const int W = area.getWidth(), H = area.getHeight();
    // The whole area is used when it is empty or when the video's size is unknown or not finite,
    // which also keeps the divisions below away from zero.
    if (W < 1 || H < 1 || ! std::isfinite (w) || ! std::isfinite (h) || w <= 0.0 || h <= 0.0)
        return area;
    const double scale = std::min (W / w, H / h);
    // The limits keep rounding from going past the area or down to nothing: a 10000 by 10 video in
    // 100 by 100 has a height of 0.1, which rounds to 0 and is raised to 1.
    const int width = juce::jlimit (1, W, (int) std::round (scale * w));
    const int height = juce::jlimit (1, H, (int) std::round (scale * h));
    return { area.getX() + (W - width) / 2, area.getY() + (H - height) / 2, width, height };
}

void VideoPlaybackComponent::layoutNativeView()
{
    if (nativeView == nullptr)
        return;
    const auto bounds = fitNativeView (getLocalBounds(), player->getDisplaySize());
    // Runs at every refresh, so bounds that have not changed are left alone.
    if (nativeView->getBounds() != bounds)
        nativeView->setBounds (bounds);
}

void VideoPlaybackComponent::visibilityChanged() { applyPresentation(); }

void VideoPlaybackComponent::resized()
{
    player->setTargetSize (roundUpTo64 (getWidth()), roundUpTo64 (getHeight()));
    layoutNativeView();
}

void VideoPlaybackComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    player->paint (g, getLocalBounds());
    // The player's own report decides whether text is drawn, and the stored state only chooses the
    // words. If the state is still ready while the player is not, the text stays empty.
    if (! player->isReady())
    {
        juce::String text;
        switch (getPlaybackState())
        {
            case noVideo: text = "No video loaded"; break;
            case opening: text = "Opening video..."; break;
            case failed:
                text = "Unable to display this video";
                if (const auto status = player->getStatusText(); status.isNotEmpty())
                    text << "\n" << status;
                break;
            case ready: break;
        }
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.setFont (18.0f);
        g.drawFittedText (text, getLocalBounds().reduced (30), juce::Justification::centred, 4);
    }
    g.setColour (juce::Colour (0xff808080).withAlpha (0.7f));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
VideoControlPanel::VideoControlPanel (const VideoPlayerWindowCallbacks& cb, const VideoTimelineModels& models)
    : callbacks (cb), scrub (models, cb.refreshCommands)
{
    setOpaque (true);
    // Start values until the first real state arrives; the setTransportState call at the end of
    // the constructor applies them to the controls.
    state.transportEnabled = false;
    state.frameStepEnabled = false;
    state.speedEnabled = true;

    scrub.setSliderStyle (juce::Slider::LinearHorizontal);
    scrub.setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 24);
    scrub.setTextValueSuffix (" s");
    scrub.setNumDecimalPlacesToDisplay (3);
    // A stand-by range; setTransportState replaces it as soon as a duration above one second is
    // known.
    scrub.setRange (0.0, 1.0);
    scrub.setEnabled (false);
    scrub.setTooltip ("Drag the section lane to seek; Shift-drag for one-frame-per-pixel fine scrubbing; drag loop markers to adjust the loop");
    scrub.frameLengthSource = cb.getFrameDuration;
    scrub.onDragStart = [this]
    {
        // Saved before the pause is requested, because the next state update will report paused
        // and overwrite isPlaying.
        wasPlayingBeforeScrub = state.isPlaying;
        if (callbacks.setPlaying) callbacks.setPlaying (false);
        if (callbacks.setScrubbing) callbacks.setScrubbing (true);
    };
    scrub.onValueChange = [this]
    {
        // Only a held mouse button or a fine scrub seeks from here. Other value changes are left
        // out, and onDragEnd sends the final value in any case.
        if ((scrub.isMouseButtonDown() || scrub.isFineScrubbing()) && callbacks.seekTo)
            callbacks.seekTo (scrub.getValue());
    };
    // The last seek goes out while scrubbing is still on and before playback resumes, so play
    // continues from the released position. If the song was paused before the drag, it stays
    // paused.
    scrub.onDragEnd = [this]
    {
        if (callbacks.seekTo) callbacks.seekTo (scrub.getValue());
        if (callbacks.setScrubbing) callbacks.setScrubbing (false);
        if (callbacks.setPlaying) callbacks.setPlaying (wasPlayingBeforeScrub);
    };

    play = std::make_unique<TransportIconButton> ("Play or pause", kPlayIcon, kPauseIcon);
    begin = std::make_unique<TransportIconButton> ("Begin", kBeginIcon);
    prevSection = std::make_unique<TransportIconButton> ("Previous section", kPrevSectionIcon);
    nextSection = std::make_unique<TransportIconButton> ("Next section", kNextSectionIcon);
    prevBar = std::make_unique<TransportIconButton> ("Previous bar", kPrevBarIcon);
    nextBar = std::make_unique<TransportIconButton> ("Next bar", kNextBarIcon);
    play->setTooltip ("Play or pause (Space)");
    begin->setTooltip ("Rewind to the beginning of the track");
    prevSection->setTooltip ("Go to the previous section");
    nextSection->setTooltip ("Go to the next section");
    prevBar->setTooltip ("Go to the previous bar");
    nextBar->setTooltip ("Go to the next bar");
    minusFrame.setTooltip ("Pause and display the previous video frame");
    plusFrame.setTooltip ("Pause and display the next video frame");
    fullScreen.setTooltip ("Fill the current display and hide window decorations");
    // findButton matches on these names. They stay the same when setFullScreenState changes the
    // text on the button.
    minusFrame.setName ("-1 frame");
    plusFrame.setName ("+1 frame");
    fullScreen.setName ("Full screen");
    prevSection->setConnectedEdges (juce::Button::ConnectedOnRight);
    prevBar->setConnectedEdges (juce::Button::ConnectedOnRight);
    nextSection->setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextBar->setConnectedEdges (juce::Button::ConnectedOnLeft);

    play->onClick = [this]
    {
        // The local copy flips at once, so a second click before the next update asks for the
        // opposite again. The next setTransportState puts the real state in its place.
        state.isPlaying = ! state.isPlaying;
        if (callbacks.setPlaying) callbacks.setPlaying (state.isPlaying);
    };
    // The callbacks may be left empty, and calling an empty std::function would throw.
    auto call = [] (const std::function<void()>& f) { if (f) f(); };
    begin->onClick = [this, call] { call (callbacks.goToStart); };
    prevSection->onClick = [this, call] { call (callbacks.previousSection); };
    nextSection->onClick = [this, call] { call (callbacks.nextSection); };
    prevBar->onClick = [this, call] { call (callbacks.previousBar); };
    nextBar->onClick = [this, call] { call (callbacks.nextBar); };
    minusFrame.onClick = [this] { if (callbacks.stepFrames) callbacks.stepFrames (-1); };
    plusFrame.onClick = [this] { if (callbacks.stepFrames) callbacks.stepFrames (1); };
    fullScreen.onClick = [this] { if (onToggleFullScreen) onToggleFullScreen(); };

    speedLabel.setJustificationType (juce::Justification::centredRight);
    speed.setSliderStyle (juce::Slider::LinearHorizontal);
    speed.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 24);
    speed.setRange (0.1, 2.0, 0.01);
    speed.setNumDecimalPlacesToDisplay (2);
    speed.setTextValueSuffix ("x");
    speed.setValue (1.0, juce::dontSendNotification);
    speed.setDoubleClickReturnValue (true, 1.0);
    speed.setTooltip ("Playback speed from 0.1x to 2.0x; double-click to reset");
    // Reached by user changes only, since setTransportState sets the slider without notification.
    // Otherwise each update from the model would come back as a new speed request.
    speed.onValueChange = [this] { if (callbacks.setSpeed) callbacks.setSpeed (speed.getValue()); };

    for (auto* c : std::initializer_list<juce::Component*> { &scrub, play.get(), begin.get(), prevSection.get(), nextSection.get(),
                                                             prevBar.get(), nextBar.get(), &minusFrame, &plusFrame, &speedLabel,
                                                             &speed, &fullScreen })
    {
        forgoFocus (*c);
        addAndMakeVisible (c);
    }
    setTransportState (state);
}

VideoControlPanel::~VideoControlPanel() = default;

juce::Button* VideoControlPanel::findButton (const juce::String& name)
{
    // The speed label and the sliders are not buttons and cannot be found here. An unknown name
    // gives null.
    for (auto* b : std::initializer_list<juce::Button*> { play.get(), begin.get(), prevSection.get(), nextSection.get(),
                                                          prevBar.get(), nextBar.get(), &minusFrame, &plusFrame, &fullScreen })
        if (b->getName() == name)
            return b;
    return nullptr;
}

void VideoControlPanel::setTransportState (const VideoTransportState& s)
{
    // A negative shownPlaying means that no state has been shown yet, so the first call sets the
    // play icon in any case.
    const bool first = shownPlaying < 0;
    state = s;
    // The timeline gets the true duration, or 0 when it is unknown, while the slider range is at
    // least one second so that it is not empty. A duration of 0 gives d = 0 and top = 1; 180 gives
    // 180 for both.
    const double d = std::isfinite (s.duration) && s.duration > 0.0 ? s.duration : 0.0;
    const double top = std::max (d, 1.0);
    if (scrub.getMaximum() != top)
        scrub.setRange (0.0, top);
    scrub.setTimelineDuration (d);
    // During a drag the thumb belongs to the user, and the running clock must not pull it away.
    // Otherwise the position is held within the range: 185 with a top of 180 shows 180, and a
    // negative or NaN position shows 0.
    if (! scrub.isMouseButtonDown() && ! scrub.isFineScrubbing())
        scrub.setValue (std::isfinite (s.position) && s.position > 0.0 ? std::min (s.position, top) : 0.0, juce::dontSendNotification);
    if (first || shownPlaying != (int) s.isPlaying)
    {
        shownPlaying = (int) s.isPlaying;
        play->setToggleState (s.isPlaying, juce::dontSendNotification);
    }
    for (auto* c : std::initializer_list<juce::Component*> { play.get(), begin.get(), prevSection.get(), nextSection.get(),
                                                             prevBar.get(), nextBar.get(), &scrub })
        c->setEnabled (s.transportEnabled);
    minusFrame.setEnabled (s.frameStepEnabled);
    plusFrame.setEnabled (s.frameStepEnabled);
    speed.setEnabled (s.speedEnabled);
    speed.setValue (s.speed, juce::dontSendNotification);
}

void VideoControlPanel::setFullScreenState (bool isFull)
{
    // Called with every transport update, so the text and tooltip are touched only when the mode
    // has changed.
    if (shownFullScreen == (int) isFull)
        return;
    shownFullScreen = (int) isFull;
    fullScreen.setButtonText (isFull ? "Exit full screen" : "Full screen");
    fullScreen.setTooltip (isFull ? "Return to the previous window size and position (Esc)"
                                  : "Fill the current display and hide window decorations");
}

void VideoControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::surface2));
}

void VideoControlPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    scrub.setBounds (area.removeFromTop (34));
    area.removeFromTop (6);
    auto row = area.removeFromTop (30);
    // Takes no more than what is left of the row, so in a narrow window the later controls shrink,
    // down to nothing, and do not overlap.
    auto take = [&row] (int width) { return row.removeFromLeft (std::min (width, row.getWidth())); };
    play->setBounds (take (34));
    take (12);
    begin->setBounds (take (34));
    take (12);
    prevSection->setBounds (take (34));
    nextSection->setBounds (take (34));
    take (12);
    prevBar->setBounds (take (34));
    nextBar->setBounds (take (34));
    take (8);
    minusFrame.setBounds (take (68));
    take (4);
    plusFrame.setBounds (take (68));
    // Taken from the right before the speed controls are placed, so the speed slider is the first
    // to give way. In a panel 720 wide the row has 704; the controls on the left use 388, this
    // button and its gap 120 and the label 50, which leaves the slider 146 of its 220.
    fullScreen.setBounds (row.removeFromRight (std::min (112, row.getWidth())));
    row.removeFromRight (std::min (8, row.getWidth()));
    speedLabel.setBounds (take (50));
    speed.setBounds (take (220));
}

//==============================================================================
class VideoPlayerWindow::Content final : public juce::Component
{
public:
    Content (std::unique_ptr<VideoPlaybackComponent> p, const VideoPlayerWindowCallbacks& callbacks, const VideoTimelineModels& models)
        : playback (std::move (p)), panel (callbacks, models)
    {
        addAndMakeVisible (*playback);
        addAndMakeVisible (panel);
    }
    ~Content() override = default;

    void resized() override
    {
        auto area = getLocalBounds();
        // A hidden panel takes no space and the picture fills the window. The minimum keeps the
        // panel within a window lower than its usual height.
        if (panel.isVisible())
            panel.setBounds (area.removeFromBottom (std::min (area.getHeight(), VideoControlPanel::kHeight)));
        playback->setBounds (area);
    }

    std::unique_ptr<VideoPlaybackComponent> playback;
    VideoControlPanel panel;
};

VideoPlayerWindow::VideoPlayerWindow (NativeVideoBackend backend, bool nativePresentation, VideoPlayerWindowCallbacks cb,
                                      VideoTimelineModels models)
    : juce::DocumentWindow ("Video", juce::Colour (0xff101114), juce::DocumentWindow::allButtons, true),
      callbacks (std::move (cb))
{
    setUp (std::make_unique<VideoPlaybackComponent> (backend, nativePresentation), models);
}

VideoPlayerWindow::VideoPlayerWindow (std::unique_ptr<NativeVideoPlayer> player, VideoPlayerWindowCallbacks cb,
                                      VideoTimelineModels models)
    : juce::DocumentWindow ("Video", juce::Colour (0xff101114), juce::DocumentWindow::allButtons, true),
      callbacks (std::move (cb))
{
    setUp (std::make_unique<VideoPlaybackComponent> (std::move (player)), models);
}

void VideoPlayerWindow::setUp (std::unique_ptr<VideoPlaybackComponent> playback, VideoTimelineModels models)
{
    setUsingNativeTitleBar (true);
    setWantsKeyboardFocus (true);
    content = new Content (std::move (playback), callbacks, models);
    content->panel.onToggleFullScreen = [this] { toggleFullScreen(); };
    content->panel.setFullScreenState (false);
    // The window now owns the content and deletes it. The content member stays a plain pointer for
    // access and must not be deleted separately.
    setContentOwned (content, false);
    setResizable (true, true);
    setResizeLimits (720, 320, 7680, 4320);
    centreWithSize (960, 682);
}

VideoPlayerWindow::~VideoPlayerWindow()
{
    // The desktop refers to its kiosk component, so full screen has to end before this window goes
    // away. Playback is then closed while the content still exists, and clearing the content
    // deletes it.
    if (isFullScreen())
        setFullScreen (false);
    if (content != nullptr)
        content->playback->closePlayback();
    clearContentComponent();
    content = nullptr;
}

juce::Result VideoPlayerWindow::openVideo (const juce::File& file) { return content->playback->openVideo (file); }

void VideoPlayerWindow::showWindow()
{
    // On a hidden window this only sets the wish, because isShowing is still false. The next
    // presentSnapshot after the window appears switches the picture on.
    content->playback->setPresentationActive (true);
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void VideoPlayerWindow::hideWindow()
{
    // Full screen ends before the window is hidden, so the windowed bounds are back when the
    // placement is saved or the window is shown again.
    if (isFullScreen())
        setFullScreen (false);
    content->panel.setFullScreenState (false);
    content->playback->setPresentationActive (false);
    setVisible (false);
}

// Only this path tells the owner through onClosed, after the window is hidden. hideWindow alone
// stays silent, which lets an owner take the window down without it counting as closed by the
// user.
void VideoPlayerWindow::closeButtonPressed()
{
    hideWindow();
    if (callbacks.onClosed)
        callbacks.onClosed();
}

void VideoPlayerWindow::updateTransportState (const VideoTransportState& state)
{
    content->panel.setTransportState (state);
    // Asked anew with each update, so the button follows even when full screen ended by some other
    // way than setFullScreen.
    content->panel.setFullScreenState (isFullScreen());
}

bool VideoPlayerWindow::isFullScreen() const
{
    return juce::Desktop::getInstance().getKioskModeComponent() == this;
}

void VideoPlayerWindow::setFullScreen (bool wanted)
{
    if (wanted == isFullScreen())
        return;
    if (wanted)
    {
        // Saved before the switch, since getBounds afterwards would give the full-screen size.
        boundsBeforeFullScreen = getBounds();
        juce::Desktop::getInstance().setKioskModeComponent (this, false);
    }
    else
    {
        juce::Desktop::getInstance().setKioskModeComponent (nullptr, true);
        // An empty rectangle means that no bounds were saved, and the window then keeps those it
        // has.
        if (boundsBeforeFullScreen.getWidth() > 0 && boundsBeforeFullScreen.getHeight() > 0)
            setBounds (boundsBeforeFullScreen);
    }
    // Shows the mode the desktop reports and not the wanted one, in case the switch did not
    // happen.
    content->panel.setFullScreenState (isFullScreen());
}

void VideoPlayerWindow::setControlsVisible (bool visible)
{
    content->panel.setVisible (visible);
    // Changing a child's visibility does not lay out its parent in JUCE, so this call gives the
    // panel's space to the picture or takes it back.
    content->resized();
}

bool VideoPlayerWindow::areControlsVisible() const { return content->panel.isVisible(); }

void VideoPlayerWindow::setPresentationActive (bool active) { content->playback->setPresentationActive (active); }

VideoPlaybackComponent& VideoPlayerWindow::getPlaybackComponent() { return *content->playback; }

VideoControlPanel& VideoPlayerWindow::getControlPanel() { return content->panel; }

bool VideoPlayerWindow::keyPressed (const juce::KeyPress& key)
{
    // Escape is used up here only in full screen; at other times it goes to the callback like the
    // other keys. Without a callback the result is false and the key counts as unhandled.
    if (key == juce::KeyPress::escapeKey && isFullScreen())
    {
        setFullScreen (false);
        return true;
    }
    return callbacks.onKeyPressed ? callbacks.onKeyPressed (key) : false;
}

void VideoPlayerWindow::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (callbacks.onFilesDropped)
        callbacks.onFilesDropped (files, x, y);
}

void VideoPlayerWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();
    repaint();
    // The pointer is null once the destructor has cleared the content. A repaint is enough for the
    // panel, which reads its background colour at every paint, while the icon buttons rebuild
    // their own images.
    if (content != nullptr)
        content->panel.repaint();
}
} // namespace video
