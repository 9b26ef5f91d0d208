/*
 * Stacks property rows below a title and makes the group as tall as they need. setProperties()
 * takes over the rows and makes their info buttons; layoutProperties() then walks down the list
 * with a running y, giving long names extra height through rowLineCount(). The last area is
 * remembered, so replaced rows can be placed without waiting for a resize. paint() draws the title
 * from the layout made there, so both must use the same margins.
 */
#include "ui/settings/PropertyGroupComponent.h"

#include "ui/settings/AppLookAndFeel.h"

#include "ui/settings/ThemeColours.h"

namespace
{
constexpr int kRowX = 40;
constexpr int kInfoSize = 16;
constexpr int kGap = 10;

// Tells which rows hold a control that should stay one line high when the name wraps. Multi-line
// text editors and other row types may fill the taller row.
bool isSingleLineControlRow (juce::PropertyComponent& row)
{
    if (auto* text = dynamic_cast<juce::TextPropertyComponent*> (&row))
        return ! text->isTextEditorMultiLine();
    return dynamic_cast<juce::ChoicePropertyComponent*> (&row) != nullptr
        || dynamic_cast<juce::ButtonPropertyComponent*> (&row) != nullptr
        || dynamic_cast<juce::BooleanPropertyComponent*> (&row) != nullptr;
}
}

PropertyGroupComponent::PropertyGroupComponent (const juce::String& titleText)
{
    title.append (titleText, juce::Font (18.0f), juce::LookAndFeel::getDefaultLookAndFeel().findColour (ThemeColours::onSurface));
    title.setLineSpacing (5.0f);
    title.setJustification (juce::Justification::centredLeft);
    title.setWordWrap (juce::AttributedString::byWord);
}

PropertyGroupComponent::~PropertyGroupComponent()
{
    // Detaches the children before the owned arrays delete them.
    removeAllChildren();
}

void PropertyGroupComponent::setProperties (const PropertyListBuilder& newRows)
{
    // The order matters: children are detached first, then the buttons go before the rows whose
    // addresses they hold.
    removeAllChildren();
    infoButtons.clear();
    rows.clear();

    for (auto* row : newRows)
    {
        rows.add (row);
        addAndMakeVisible (row);
        const auto tip = row->getTooltip();
        if (tip.isNotEmpty())
        {
            auto* button = infoButtons.add (new InfoButton());
            button->setInfoText (tip);
            button->setOwnerRow (row);
            addAndMakeVisible (button);
        }
    }
    // New rows have no width yet; a second pass measures their names at their placed width.
    if (! lastArea.isEmpty())
    {
        layoutProperties (lastArea);
        layoutProperties (lastArea);
    }
}

InfoButton* PropertyGroupComponent::getInfoButtonFor (const juce::PropertyComponent* row) const
{
    for (auto* b : infoButtons)
        if (b->getOwnerRow() == row)
            return b;
    return nullptr;
}

int PropertyGroupComponent::rowLineCount (const juce::String& name, int rowWidth, int preferredHeight)
{
    // Below 2 pixels, half the width would be zero and the division below would fail.
    if (rowWidth < 2)
        return 0;
    const int nameWidth = juce::Font (14.0f, juce::Font::bold).getStringWidth (name);
    // At a row width of 300 the divisor is 150, so a 320 pixel name gives 2. If the real layout
    // wraps it to 4 lines, 3 extra lines win, and a row preferring 25 pixels becomes 100 high.
    const int estimate = nameWidth / juce::jmin (rowWidth / 2, 200);
    // The estimate alone can leave a name that wraps to one line more than the row has room for,
    // which the label would then cut.
    const int wrapped = AppLookAndFeel::layoutPropertyName (name, rowWidth, preferredHeight).getNumLines();
    return juce::jmax (estimate, wrapped - 1);
}

int PropertyGroupComponent::layoutProperties (juce::Rectangle<int> area)
{
    lastArea = area;
    const int width = area.getWidth();
    int y = kGap;
    if (headerHeight > 0)
        y = headerHeight + kGap;

    // The title has 20 pixels free on each side; the lower bound keeps the layout width positive
    // in a very narrow area.
    titleLayout.createLayout (title, (float) juce::jmax (1, width - 40));
    const int titleHeight = (int) std::ceil (titleLayout.getHeight());
    if (titleHeight > 0)
        y += titleHeight + kGap;

    for (auto* row : rows)
    {
        const int preferred = row->getPreferredHeight();
        const int lines = rowLineCount (row->getName(), row->getWidth(), preferred);
        const int h = (lines + 1) * preferred;

        // The button is centred at x 16 and so covers 8 to 24, clear of the rows that start at 40.
        if (auto* info = getInfoButtonFor (row))
            info->setBounds (juce::Rectangle<int> (kInfoSize, kInfoSize).withCentre ({ 16, y + h / 2 }));

        row->setBounds (kRowX, y, width - 50, h);

        // This has to follow setBounds(), since the row's own resize spreads its control over the
        // full height. In a row of 75 with a preferred height of 25, the control shrinks back to
        // 25 around its centre.
        if (lines > 0 && isSingleLineControlRow (*row))
        {
            // A name over several lines must not stretch the control: keep it at the preferred height.
            for (auto* child : row->getChildren())
                child->setBounds (child->getBounds().withSizeKeepingCentre (child->getWidth(), preferred));
        }
        y += row->getHeight() + kGap;
    }

    // The group is at least as tall as the area, so its background fills a viewport even with few
    // rows. The return value is the height in use, which can be smaller.
    setBounds (area.getX(), area.getY(), width, juce::jmax (y, area.getHeight()));
    return y;
}

void PropertyGroupComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface2));
    titleLayout.draw (g, juce::Rectangle<float> (20.0f, (float) headerHeight + 10.0f, (float) getWidth() - 40.0f,
                                                 titleLayout.getHeight()));
}

void PropertyGroupComponent::lookAndFeelChanged()
{
    title.setColour (findColour (ThemeColours::onSurface));
    // The laid-out text carries its own colour, so it is laid out again, at the last placed width
    // or, before any placement, at the current one.
    titleLayout.createLayout (title, (float) juce::jmax (1, (lastArea.isEmpty() ? getWidth() : lastArea.getWidth()) - 40));
    repaint();
}

void PropertyGroupComponent::resized()
{
    // Rows are placed by layoutProperties(), which the owning page calls from its own resize.
}
