/*
 * Slides a panel in and out over one edge of its parent and lays out its title bar, content and
 * shadow strip. setShown() and a parent resize both take their target from boundsInParent(), so
 * the shown flag and panelWidth decide where the panel belongs. Mouse events arrive through a
 * desktop-wide listener, because a press beside the panel has to reach it too. A press on the grip
 * sets resizing, drags then change the bounds, and the release ends it.
 */
#include "ui/SlidingSidePanel.h"

#include "ui/settings/ThemeColours.h"

namespace
{
// Filled with pure white because makeIcon() recolours by replacing exactly that colour.
const char* const kPinSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48"><path d="M18 6 H30 L28 10 V22 L34 28 V30 H25 V42 L24 44 L23 42 V30 H14 V28 L20 22 V10 Z" fill="#ffffff"/></svg>)";
const char* const kCrossSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48"><path d="M10 14 L14 10 L24 20 L34 10 L38 14 L28 24 L38 34 L34 38 L24 28 L14 38 L10 34 L20 24 Z" fill="#ffffff"/></svg>)";

std::unique_ptr<juce::Drawable> makeIcon (const char* svg, juce::Colour colour)
{
    auto drawable = juce::Drawable::createFromImageData (svg, strlen (svg));
    // Parsing can yield null, which is passed on to the caller.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::white, colour);
    return drawable;
}
} // namespace

SidePanelHeader::SidePanelHeader (SlidingSidePanel& o) : owner (o)
{
    setName ("SidePanelHeader");
    setOpaque (true);
    addAndMakeVisible (label);
    addAndMakeVisible (pinButton);
    addAndMakeVisible (dismissButton);
    pinButton.setTooltip ("Dock the side panel");
    dismissButton.setTooltip ("Hide the side panel");
    // Gives the buttons their first images; JUCE makes the later calls when the look and feel
    // changes.
    lookAndFeelChanged();
}

void SidePanelHeader::lookAndFeelChanged()
{
    // The icons are built afresh from the SVG text, since a drawable that was already recoloured
    // has no white left to replace. DrawableButton keeps its own copies, so the local drawables
    // may be destroyed on return.
    const auto colour = findColour (ThemeColours::controlPrimary);
    auto pin = makeIcon (kPinSvg, colour);
    auto cross = makeIcon (kCrossSvg, colour);
    pinButton.setImages (pin.get());
    dismissButton.setImages (cross.get());
}

void SidePanelHeader::paint (juce::Graphics& g)
{
    g.fillAll (owner.getBackgroundColour());
}

void SidePanelHeader::resized()
{
    // Cells are cut from the right: a margin, then two squares as wide as the title bar is high.
    // In a 285-pixel header with height 30, dismiss gets x 245 to 275, pin 215 to 245 and the
    // label 10 to 205, before the icons are reduced.
    auto r = getLocalBounds();
    const int s = owner.getTitleBarHeight();
    r.removeFromRight (juce::jmin (10, r.getWidth()));
    dismissButton.setBounds (r.removeFromRight (juce::jmin (s, r.getWidth())).reduced (4));
    pinButton.setBounds (r.removeFromRight (juce::jmin (s, r.getWidth())).reduced (2));
    r.removeFromLeft (juce::jmin (10, r.getWidth()));
    r.removeFromRight (juce::jmin (10, r.getWidth()));
    label.setBounds (r);
}

//==============================================================================
SlidingSidePanel::SlidingSidePanel (const juce::String& panelTitle, int width, bool left, juce::Component* newContent, bool owned)
    : title (panelTitle), panelWidth (width), onLeft (left)
{
    setName ("SidePanel");
    juce::Desktop::getInstance().addGlobalMouseListener (&globalMouse);
    // The header must exist before setContent(), whose resized() call dereferences it.
    header = std::make_unique<SidePanelHeader> (*this);
    header->label.setText (title, juce::dontSendNotification);
    header->pinButton.onClick = [this] { if (onPin) onPin(); };
    // The callback is looked up at the click, so it can be assigned after construction. A set
    // onDismiss replaces the default hiding: the handler must call setShown (false) itself if the
    // panel is to slide away.
    header->dismissButton.onClick = [this] { if (onDismiss) onDismiss(); else setShown (false); };
    addAndMakeVisible (*header);
    if (newContent != nullptr)
        setContent (newContent, owned);
    setOpaque (false);
}

SlidingSidePanel::~SlidingSidePanel()
{
    // The listener lists hold plain pointers, so both registrations must end before this object
    // does.
    juce::Desktop::getInstance().removeGlobalMouseListener (&globalMouse);
    if (trackedParent != nullptr)
        trackedParent->removeComponentListener (this);
}

void SlidingSidePanel::setContent (juce::Component* newContent, bool owned)
{
    // The same component again changes nothing, not even who owns it.
    if (newContent == content.getComponent())
        return;
    // The old content leaves the child list before the reset below may delete it. Content that has
    // since moved to another parent is left there.
    if (content != nullptr && content->getParentComponent() == this)
        removeChildComponent (content.getComponent());
    ownedContent.reset();
    content = newContent;
    if (owned)
        ownedContent.reset (newContent);
    if (newContent != nullptr)
        addAndMakeVisible (newContent);
    resized();
}

juce::Rectangle<int> SlidingSidePanel::boundsInParent (const juce::Component& parent) const
{
    const auto p = parent.getLocalBounds();
    // A hidden panel keeps its full width just outside the edge; a shown one is cut to the
    // parent's width. With a parent 800 wide and a right-hand panel of 300, shown means x 500 to
    // 800 and hidden means x 800 to 1100.
    const int w = juce::jmax (0, panelWidth);
    if (! onLeft)
        return shown ? p.withLeft (p.getRight() - juce::jmin (w, p.getWidth())) : juce::Rectangle<int> (p.getRight(), p.getY(), w, p.getHeight());
    return shown ? p.withWidth (juce::jmin (w, p.getWidth())) : juce::Rectangle<int> (p.getX() - w, p.getY(), w, p.getHeight());
}

void SlidingSidePanel::setShown (bool newShown)
{
    // Without a parent there is no edge to slide from, so the state stays as it was and
    // onShownChanged is not called.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    shown = newShown;
    // The flag is set first because boundsInParent() reads it. The slide takes 250 ms and moves a
    // snapshot, so the content need not repaint at each step.
    juce::Desktop::getInstance().getAnimator().animateComponent (this, boundsInParent (*parent), 1.0f, 250, true, 1.0, 0.0);
    if (onShownChanged)
        onShownChanged (shown);
}

void SlidingSidePanel::parentHierarchyChanged()
{
    // JUCE also calls this when a more distant ancestor changes; only a new direct parent moves
    // the listener.
    auto* parent = getParentComponent();
    if (parent == trackedParent)
        return;
    if (trackedParent != nullptr)
        trackedParent->removeComponentListener (this);
    trackedParent = parent;
    if (trackedParent != nullptr)
        trackedParent->addComponentListener (this);
}

void SlidingSidePanel::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Bounds are relative to the parent, so only its size matters. The panel jumps to its place
    // without animation, and a hidden one stays just outside the new edge.
    if (wasResized && &c == trackedParent)
        setBounds (boundsInParent (c));
}

void SlidingSidePanel::moved()
{
    if (onMoved)
        onMoved();
}

void SlidingSidePanel::resized()
{
    // The strip comes off first, so header and content share what is left. A right-hand panel of
    // 300 x 600 has its shadow at x 0 to 15, the header below y 30 and the content under it.
    auto r = getLocalBounds();
    shadowArea = onLeft ? r.removeFromRight (juce::jmin (kShadowWidth, r.getWidth())) : r.removeFromLeft (juce::jmin (kShadowWidth, r.getWidth()));
    header->setBounds (r.removeFromTop (juce::jmin (titleBarHeight, r.getHeight())));
    if (content != nullptr)
        content->setBounds (r);
}

void SlidingSidePanel::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::SidePanel::backgroundColour);
    const auto shadow = findColour (juce::SidePanel::shadowBaseColour);
    // The gradient is strongest where the strip meets the body and fades to nothing at the outer
    // edge, which is why the panel is not opaque.
    const float inner = onLeft ? (float) shadowArea.getX() : (float) shadowArea.getRight();
    const float outer = onLeft ? (float) shadowArea.getRight() : (float) shadowArea.getX();
    g.setGradientFill (juce::ColourGradient (shadow.withAlpha (0.7f), inner, 0.0f, shadow.withAlpha (0.0f), outer, 0.0f, false));
    g.fillRect (shadowArea);
    auto body = getLocalBounds();
    if (onLeft)
        body.removeFromRight (shadowArea.getWidth());
    else
        body.removeFromLeft (shadowArea.getWidth());
    g.setColour (background);
    g.fillRect (body);
}

void SlidingSidePanel::globalMouseMove (const juce::MouseEvent& e)
{
    if (! shown)
        return;
    // The event may belong to another component, so its position is converted to the panel's
    // coordinates first.
    const auto p = e.getEventRelativeTo (this).getPosition();
    const bool nearEdge = p.x >= 0 && p.x < kShadowWidth + kResizeGripExtra && p.y >= 0 && p.y < getHeight();
    setMouseCursor (nearEdge ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void SlidingSidePanel::globalMouseDown (const juce::MouseEvent& e)
{
    if (! shown || e.eventComponent == nullptr)
        return;
    // A press in another window (a dialog, a menu) leaves the panel alone.
    if (e.eventComponent->getTopLevelComponent() != getTopLevelComponent())
        return;
    // On a right-hand panel a negative x lies beside it, and the press hides it directly, without
    // onDismiss. From 0 to 19 (the 15-pixel strip plus 5) a resize begins; further in, the press
    // is left to the panel's children.
    const auto p = e.getEventRelativeTo (this).getPosition();
    if (p.x < 0)
        setShown (false);
    else if (p.x < kShadowWidth + kResizeGripExtra)
    {
        resizing = true;
        boundsAtResizeStart = getBounds();
    }
}

void SlidingSidePanel::globalMouseDrag (const juce::MouseEvent& e)
{
    if (! resizing)
        return;
    if (! onLeft)
    {
        // The width is worked out from the bounds at the press, so rounding or clamping does not
        // add up over a drag. Starting at 300, a drag 50 to the left gives 350, and one 250 to the
        // right gives 50, raised to 100. The right edge stays put.
        const int right = boundsAtResizeStart.getRight();
        const int width = juce::jlimit (100, 550, boundsAtResizeStart.getWidth() - e.getDistanceFromDragStartX());
        setBounds (right - width, getY(), width, getHeight());
        // Stored so that the next slide or parent resize keeps the dragged width.
        panelWidth = width;
    }
    else
    {
        const int newRight = boundsAtResizeStart.getRight() + e.getDistanceFromDragStartX();
        const int x = juce::jmin (getX(), newRight);
        setBounds (x, getY(), juce::jmax (0, newRight - x), getHeight());
    }
}

void SlidingSidePanel::globalMouseUp (const juce::MouseEvent&)
{
    if (resizing)
    {
        resizing = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}
