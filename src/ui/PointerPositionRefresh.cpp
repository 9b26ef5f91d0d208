#include "ui/PointerPositionRefresh.h"

namespace
{
void refreshPointerPosition (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    if (mouse.isTouch() || mouse.isDragging() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    // The peer's own units, as an X motion event reaches it.
    const auto inPeer = peer->globalToLocal (mouse.getRawScreenPosition());
    if (! peer->getBounds().withZeroOrigin().toFloat().contains (inPeer))
        return;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::ModifierKeys::currentModifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}
} // namespace

void StalePointerWatch::mouseEnter (const juce::MouseEvent& event)
{
    // The source's position is the pointer's own (asked of the X server); the event's is the one
    // the framework worked out.
    if (event.source.isTouch() || event.getScreenPosition().toFloat().getDistanceFrom (event.source.getScreenPosition()) <= 1.0f)
        return;
    juce::MessageManager::callAsync ([target = juce::Component::SafePointer<juce::Component> (&window)]
    {
        if (target != nullptr)
            refreshPointerPosition (*target);
    });
}
