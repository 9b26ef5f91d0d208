/*
 * Lays lyric lines and section headings out in one column and scrolls it so that the current line
 * sits at the middle of the view. Positions are kept relative to the top of the column, and
 * painting adds the margin and the scroll offset, so scrolling needs no new layout. Text, font and
 * width changes lay the column out at once, whereas section changes only mark the headings as
 * stale until they are next asked for, at the latest by paint. Scrolling reads the line positions,
 * so layout has to come before it.
 */
#include "ui/lyrics/LyricComponent.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/LyricDataModel.h"

LyricComponent::LyricComponent()
{
    setWantsKeyboardFocus (false);
    // Neither this view nor its children take clicks, so they reach the parent, which can open its
    // menu.
    setInterceptsMouseClicks (false, false);
    sections = DataModelStore::TryGet<SectionsDataModel>();
    if (sections != nullptr)
        sections->addListener (this);
    headingsStale = true;
    repaint();
}

LyricComponent::~LyricComponent()
{
    if (sections != nullptr)
        sections->removeListener (this);
}

void LyricComponent::setLyricLines (const juce::StringArray& texts, const std::vector<juce::Colour>& colours)
{
    // layoutLines builds headings only when this list is empty, so clearing it makes the new
    // layout read the sections again.
    headings.clear();
    headingsStale = true;
    lines.assign ((size_t) texts.size(), {});
    for (int i = 0; i < texts.size(); ++i)
    {
        lines[(size_t) i].text = texts[i];
        // A line without a colour of its own takes a copy of the present colour for other lines; a
        // later setLineColours does not change that copy.
        lines[(size_t) i].colour = (size_t) i < colours.size() ? colours[(size_t) i] : otherLineColour;
    }
    layoutLines();
    if (currentLine >= (int) lines.size())
        scrollToLine (juce::jmax ((int) lines.size() - 1, 0));
    if (currentLine <= 0)
        scrollOffset = 0;
    repaint();
}

void LyricComponent::scrollToLine (int index)
{
    // Without lines there is nothing to limit the index to, so it is remembered as it is and
    // limited once lines arrive.
    if (lines.empty())
    {
        currentLine = juce::jmax (0, index);
        repaint();
        return;
    }

    index = juce::jlimit (0, (int) lines.size() - 1, index);
    const auto& line = lines[(size_t) index];
    // A line's y is the baseline of its first row, so taking off the ascent gives its top, and
    // half the height leads to its middle even when it wraps over several rows.
    const auto middle = (int) ((float) margin + ((float) line.y - font.getAscent()) + (float) (line.height / 2));
    // The offset is never positive, so lines above the reading height leave the column at its top.
    // With a reading height of 200, a middle at 500 gives -300 and a middle at 150 gives 0.
    const int target = -juce::jmax (0, middle - readingY);
    // Already in place, so an animation still running towards another line is stopped.
    if (target == scrollOffset)
    {
        stopTimer();
    }
    else
    {
        scrollStartTime = juce::Time::getCurrentTime();
        // Starting from the present offset lets a new target take over in the middle of an
        // animation without a jump.
        scrollFrom = scrollOffset;
        scrollTarget = target;
        scrollDuration = 0.2f;
        startTimerHz (60);
    }
    currentLine = index;
    repaint();
}

// Moves only the column and leaves the current line as it is. A duration of zero or less reaches
// the target on the first timer tick.
void LyricComponent::animateScroll (int from, int to, float seconds)
{
    scrollStartTime = juce::Time::getCurrentTime();
    scrollFrom = from;
    scrollTarget = to;
    scrollDuration = seconds;
    startTimerHz (60);
}

void LyricComponent::setLyricFont (const juce::Font& newFont)
{
    font = newFont;
    // The gap between lines grows with the font up to 42 pixels: height 30 gives 30, height 60
    // gives 42.
    lineGap = juce::jmin (42, (int) font.getHeight());
    layoutLines();
    scrollToLine (currentLine);
    repaint();
}

void LyricComponent::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    repaint();
}

void LyricComponent::setLineColours (juce::Colour current, juce::Colour other)
{
    currentLineColour = current;
    otherLineColour = other;
    repaint();
}

void LyricComponent::setUseLyricColours (bool use)
{
    useLyricColours = use;
    repaint();
}

void LyricComponent::timerCallback()
{
    const auto elapsed = (float) (juce::Time::getCurrentTime() - scrollStartTime).inSeconds();
    // Progress follows the clock and not the number of ticks, so late ticks do not lengthen the
    // scroll. From 0 to -300 in 0.2 seconds, the offset after 0.1 seconds is -150.
    const auto fraction = scrollDuration > 0.0f ? juce::jmin (elapsed / scrollDuration, 1.0f) : 1.0f;
    scrollOffset = (int) ((float) (scrollTarget - scrollFrom) * fraction + (float) scrollFrom);
    if (fraction >= 1.0f)
    {
        stopTimer();
        scrollOffset = scrollTarget;
    }
    repaint();
}

void LyricComponent::sectionsChanged (juce::ValueTree, juce::UndoManager*)
{
    // The layout waits for getHeadings, so several section changes before the next paint cost one
    // layout.
    headingsStale = true;
    repaint();
}

void LyricComponent::sectionMarkerChanged (juce::ValueTree)
{
    headingsStale = true;
    repaint();
}

void LyricComponent::buildSectionHeadings()
{
    headings.clear();
    if (sections == nullptr)
        return;
    const auto& list = sections->getSectionTimings();
    headings.resize ((size_t) list.getNumChildren());
    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        const auto marker = list.getChild (i);
        auto& h = headings[(size_t) i];
        h.name = marker[IDs::markerText].toString();
        h.colour = juce::Colour::fromString (marker[IDs::markerColor].toString());
        h.startTime = (float) marker[IDs::startTime];
        h.y = 0;
    }
}

// Places the lines first as if there were no headings, then opens room for each heading. The line
// positions start afresh on every call, so the room made by an earlier layout does not add up.
void LyricComponent::layoutLines()
{
    if (lines.empty())
        return;

    const int textWidth = juce::jmax (0, getWidth() - 2 * margin);
    int y = (int) (font.getAscent() + 2.0f);
    for (auto& line : lines)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (font, line.text, 0.0f, 0.0f, (float) textWidth, juce::Justification::horizontallyCentred);
        const auto box = glyphs.getBoundingBox (0, -1, true);
        line.height = (int) box.getHeight();
        line.y = y;
        y = (int) ((float) lineGap + box.getHeight() + (float) y);
    }

    if (headings.empty())
    {
        buildSectionHeadings();
        headingsStale = false;
    }

    if (headings.empty())
        return;

    auto* lyrics = DataModelStore::TryGet<LyricDataModel>();
    const int advance = (int) (font.getHeight() * 1.5f);
    // Worked out for a font of height 30 and ascent 24: the heading's top goes 11 above the line's
    // old baseline and the line moves down by 45, which leaves the 24 pixel label clear above the
    // text.
    const int lift = (int) (font.getAscent() - font.getHeight() * 0.5f + 2.0f);
    const int count = (int) lines.size();
    for (auto& heading : headings)
    {
        int idx = 0;
        if (lyrics != nullptr)
        {
            idx = lyrics->getLineIndexAt (heading.startTime, 0);
            const auto [start, end] = lyrics->getLineTimeRange (idx);
            const bool holds = heading.startTime >= start && heading.startTime < end;
            // A section that begins in the second half of a line goes below it: for a line from 10
            // to 14 seconds, a start at 13 belongs to the next line and a start at 11 stays above
            // this one.
            if (holds && heading.startTime > (start + end) * 0.5f)
                ++idx;
            // A section after the last line's end goes below the last line.
            if (! holds && lyrics->getNumLines() > 0
                && heading.startTime >= lyrics->getLineTimeRange (lyrics->getNumLines() - 1).second)
                idx = count;
        }
        // An index equal to the count means below the last line; the limit also covers a model
        // that holds more lines than this view.
        idx = juce::jmin (idx, count);
        if (idx < count)
            heading.y = lines[(size_t) idx].y - lift;
        else
            heading.y = lines.back().y + lines.back().height + lineGap - lift;
        // Moves this line and those after it, so a second heading for the same line lands below
        // the first. Headings already placed are not moved, so the sections have to come in time
        // order.
        for (int i = idx; i < count; ++i)
            lines[(size_t) i].y += advance;
    }
}

const std::vector<LyricComponent::SectionHeading>& LyricComponent::getHeadings()
{
    if (headingsStale)
    {
        // An empty list is what makes layoutLines read the sections again.
        headings.clear();
        layoutLines();
        headingsStale = false;
    }
    return headings;
}

void LyricComponent::resized()
{
    readingY = getHeight() / 2;
    // Only the width affects how lines wrap, so a change of height alone skips the layout. The
    // scroll below is always renewed because the reading height follows the height.
    if (getWidth() != layoutWidth)
    {
        layoutWidth = getWidth();
        layoutLines();
    }
    scrollToLine (currentLine);
}

void LyricComponent::paint (juce::Graphics& g)
{
    getHeadings(); // sections changed since the last layout: place their headings and the lines again

    auto area = getLocalBounds().reduced (margin);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    g.fillAll (backgroundColour);

    if (lines.empty() || (lines.size() == 1 && lines.front().text == "..."))
    {
        g.setColour (otherLineColour);
        g.setFont (juce::Font (22.0f));
        g.drawText ("(no lyrics)", area, juce::Justification::centred, false);
        return;
    }

    g.setFont (font);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const int top = line.y + area.getY() + scrollOffset;
        // Lines wholly outside the view are skipped; since top is a baseline, the test leaves a
        // line's height to spare at the lower edge.
        if (top + line.height < area.getY() || top - line.height > area.getBottom())
            continue;
        const bool current = (int) i == currentLine;
        juce::Colour colour;
        if (useLyricColours)
            colour = current ? line.colour : line.colour.darker (0.9f);
        else
            colour = current ? currentLineColour : otherLineColour;
        g.setColour (colour);
        g.drawMultiLineText (line.text, area.getX(), top, area.getWidth(), juce::Justification::horizontallyCentred, 0.0f);
    }

    const int size = (int) (font.getHeight() * 0.8f);
    g.setFont (font.withHeight ((float) size));
    // The label is seven times as wide as it is high unless the view is narrower: a font of height
    // 30 gives a label of 168 by 24.
    const int boxWidth = juce::jmin (area.getWidth(), 7 * size);
    const int boxX = area.getX() + (area.getWidth() - boxWidth) / 2;
    for (const auto& heading : headings)
    {
        const int top = heading.y + area.getY() + scrollOffset;
        if (top + size < area.getY() || top - size > area.getBottom())
            continue;
        g.setColour (heading.colour);
        g.fillRoundedRectangle ((float) boxX, (float) top, (float) boxWidth, (float) size, (float) size * 0.5f);
        // Black or white, whichever reads better on the label as it shows over white.
        g.setColour (juce::Colours::white.overlaidWith (heading.colour).contrasting (1.0f));
        g.drawFittedText (heading.name, boxX + 5, top, boxWidth - 10, size, juce::Justification::centred, 1);
    }
}
