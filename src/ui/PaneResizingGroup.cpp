/*
 * Turns a list of panes into component bounds along one axis. layout() takes the fixed panes and
 * the gaps off the area, shares the rest among the proportional panes and places them all in list
 * order; resizeBarMoved() shifts space between a bar's two neighbours. The components' current
 * extents carry the state between the two: a fixed pane dragged wider starts the next layout at
 * that width, while a proportional one has its proportion adjusted on release.
 */
#include "ui/PaneResizingGroup.h"

namespace orvx
{
// The proportion comes from the unscaled size, so -25 gives 0.25 at any scale; a fixed size leaves
// it at 0. A fixed size of 100 at scale 1.5 becomes 150 px.
PaneResizingGroup::Pane::Pane (juce::Component* c, int minimum, int maximum, int sizeToUse, float scaleToUse)
    : component (c),
      minSize (juce::roundToInt ((float) minimum * scaleToUse)),
      maxSize (juce::roundToInt ((float) maximum * scaleToUse)),
      size (juce::roundToInt ((float) sizeToUse * scaleToUse)),
      proportion (sizeToUse < 0 ? (float) -sizeToUse / 100.0f : 0.0f),
      scale (scaleToUse)
{
}

PaneResizingGroup::PaneResizingGroup (int orientationToUse, int gapToUse)
    : gap (gapToUse), orientation (orientationToUse)
{
}

PaneResizingGroup::~PaneResizingGroup()
{
    // The bars belong to someone else and may outlive the group, so they must not keep a pointer
    // to it.
    clear();
}

void PaneResizingGroup::addPane (Pane pane)
{
    // Bars are recognised by their type. A null component fails the cast and is added without a
    // listener.
    if (auto* bar = dynamic_cast<PaneResizeBar*> (pane.component.getComponent()))
        if (! bar->hasListener (this))
            bar->addListener (this);
    panes.push_back (std::move (pane));
}

void PaneResizingGroup::clear()
{
    for (auto& p : panes)
        if (auto* bar = dynamic_cast<PaneResizeBar*> (p.component.getComponent()))
            bar->removeListener (this);
    panes.clear();
}

// Changes position and extent along the group's axis only; the other axis keeps its values.
void PaneResizingGroup::setSpan (juce::Component& c, int start, int extent) const
{
    if (isVertical())
        c.setBounds (c.getX(), start, c.getWidth(), extent);
    else
        c.setBounds (start, c.getY(), extent, c.getHeight());
}

void PaneResizingGroup::layout (juce::Rectangle<int> area)
{
    bounds = area;
    int freeSpace = isVertical() ? area.getHeight() : area.getWidth();

    // A fixed pane counts with the extent that placing gives it below. A component that was never
    // laid out has no extent yet and counts with the pane's size (not its minimum, which would let
    // the first layout overflow the area).
    for (const auto& p : panes)
    {
        if (p.isProportional() || p.component == nullptr)
            continue;
        const int current = extentOf (*p.component);
        freeSpace -= p.clamp (current != 0 ? current : p.size);
    }
    if (panes.size() >= 2)
        freeSpace -= ((int) panes.size() - 1) * gap;
    // Fixed panes that need more than the area leave 0 to share, not a negative amount.
    freeSpace = juce::jmax (0, freeSpace);

    // Proportions of the proportional panes are normalised to add up to 1.
    std::vector<size_t> collected;
    float sum = 0.0f;
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].isProportional())
        {
            collected.push_back (i);
            sum += panes[i].proportion;
        }
    // Proportions of 0.3 and 0.9 become 0.25 and 0.75. The results are stored, so the adjustments
    // made after a drag need not add up to 1 themselves.
    if (sum > 0.0f)
        for (auto i : collected)
            panes[i].proportion /= sum;

    // Shares: a pane whose share falls outside its range drops out and the rest start again.
    std::vector<bool> takingPart (collected.size(), true);
    std::vector<int> shares (collected.size(), 0);
    size_t counter = collected.size();
    // counter holds the panes still to be served in this pass. The last one takes the remainder,
    // so rounding loses no pixel: 101 px at 0.5 each gives 51, then 50. A pane without an extent
    // yet uses its size as the percentage instead of its normalised proportion.
    while (counter != 0)
    {
        int remainder = freeSpace;
        bool restarted = false;
        for (size_t k = 0; k < collected.size(); ++k)
        {
            if (! takingPart[k])
                continue;
            auto& p = panes[collected[k]];
            int share = 0;
            if (counter == 1)
                share = p.clamp (remainder);
            else if (p.component != nullptr && extentOf (*p.component) != 0)
                share = (int) ((float) freeSpace * p.proportion + 0.5f);
            else if (p.component != nullptr)
                share = (int) (0.5f + ((float) -p.size / 100.0f) * (float) freeSpace);

            // The pass starts over because the shares already given, and which pane comes last,
            // depend on who takes part. Each restart removes one pane, so the loop ends.
            if (share < p.minSize || share > p.maxSize)
            {
                takingPart[k] = false;
                counter = (size_t) std::count (takingPart.begin(), takingPart.end(), true);
                restarted = true;
                break;
            }
            shares[k] = share;
            --counter;
            remainder -= share;
        }
        if (! restarted)
            break;
    }

    // Placing reads the extents back from the components, so the shares must be applied first.
    for (size_t k = 0; k < collected.size(); ++k)
    {
        auto& p = panes[collected[k]];
        if (! takingPart[k] || p.component == nullptr)
            continue;
        if (isVertical())
            p.component->setSize (area.getWidth(), shares[k]);
        else
            p.component->setSize (shares[k], p.component->getHeight());
    }

    // Placing: panes are never shrunk to fit, so a too small area lets the last ones overflow.
    int position = isVertical() ? area.getY() : area.getX();
    for (auto& p : panes)
    {
        if (p.component == nullptr)
            continue;
        // Panes that dropped out of the sharing got no new extent; the one they have is brought
        // into their range here.
        const int current = extentOf (*p.component);
        const int extent = p.clamp (current != 0 ? current : p.size);
        if (isVertical())
            p.component->setBounds (area.getX(), position, area.getWidth(), extent);
        else
            p.component->setBounds (position, area.getY(), extent, area.getHeight());
        position += extent + gap;
    }

    if (onLayoutChanged)
        onLayoutChanged();
}

void PaneResizingGroup::resizeBarMoved (PaneResizeBar& bar, int phase, const juce::MouseEvent&)
{
    auto it = std::find_if (panes.begin(), panes.end(), [&] (const Pane& p) { return p.component == &bar; });
    // A bar at either end, or one not in the list, has no pair of neighbours to resize.
    if (it == panes.end() || it == panes.begin() || std::next (it) == panes.end())
        return;
    auto& previous = *std::prev (it);
    auto& next = *std::next (it);
    if (previous.component == nullptr || next.component == nullptr)
        return;

    // A press only records the starting extents, which the release needs for its ratio.
    if (phase == PaneResizeBar::pressed)
    {
        for (auto* p : { &previous, &next })
            if (p->isProportional())
                p->sizeAtDragStart = extentOf (*p->component);
        return;
    }

    auto& prevComp = *previous.component;
    auto& nextComp = *next.component;
    const int prevStart = startOf (prevComp);
    const int nextFarEdge = startOf (nextComp) + extentOf (nextComp);

    // The bar has already moved itself, so its position is the wanted boundary. With neighbours of
    // 100 px each, no gap and the bar dragged from 100 to 130, newPrevious is 130 and newNext 70.
    // If the next pane's minimum is 80, newNext becomes 80 and newPrevious 120, which keeps the
    // total of 200.
    int newPrevious = previous.clamp (startOf (bar) - prevStart - gap);
    const int total = extentOf (prevComp) + extentOf (nextComp);
    const int newNext = next.clamp (total - newPrevious);
    newPrevious = total - newNext;

    setSpan (prevComp, prevStart, newPrevious);
    const int barStart = prevStart + newPrevious + gap;
    // Puts the bar back on the boundary when a limit stopped it short of the mouse.
    setSpan (bar, barStart, extentOf (bar));
    const int nextStart = barStart + extentOf (bar) + gap;
    setSpan (nextComp, nextStart, juce::jmax (0, nextFarEdge - nextStart));

    const auto index = (size_t) std::distance (panes.begin(), it);
    const auto numPanes = panes.size();
    if (onLayoutChanged)
        onLayoutChanged();
    // The callback may have rebuilt the panes; then the drag no longer concerns them.
    if (phase != PaneResizeBar::released || panes.size() != numPanes || panes[index].component != &bar)
        return;

    // Done once, on release: the ratio is relative to the press, so applying it on each drag would
    // multiply it repeatedly. A pane of 0.5 dragged from 100 to 120 px becomes 0.6.
    for (auto* p : { &panes[index - 1], &panes[index + 1] })
        if (p->isProportional() && p->sizeAtDragStart > 0 && p->component != nullptr)
            p->proportion *= (float) extentOf (*p->component) / (float) p->sizeAtDragStart;
}
} // namespace orvx
