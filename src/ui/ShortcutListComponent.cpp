/*
 * Lists the commands that have keys, three columns to a row. refresh() takes a snapshot of the
 * command manager's mappings into rows, and the list box callbacks read only that snapshot, so a
 * changed key appears after the next refresh(). The command manager is kept as a plain pointer and
 * must still exist whenever refresh() is called.
 */
#include "ui/ShortcutListComponent.h"

#include "ui/settings/ThemeColours.h"

std::vector<ShortcutListComponent::Row> ShortcutListComponent::collectShortcuts (juce::ApplicationCommandManager& manager)
{
    std::vector<Row> result;
    auto* mappings = manager.getKeyMappings();
    if (mappings == nullptr)
        return result;
    for (const auto& category : manager.getCommandCategories())
        for (const auto id : manager.getCommandsInCategory (category))
        {
            const auto* info = manager.getCommandForID (id);
            if (info == nullptr)
                continue;
            juce::StringArray keys;
            // A command with several keys still makes one row, its key descriptions joined by
            // commas; one without keys makes none.
            for (const auto& key : mappings->getKeyPressesAssignedToCommand (id))
                keys.add (key.getTextDescription());
            if (! keys.isEmpty())
                result.push_back ({ category, info->shortName, keys.joinIntoString (", ") });
        }
    return result;
}

ShortcutListComponent::ShortcutListComponent (juce::ApplicationCommandManager* manager) : commandManager (manager)
{
    list.setModel (this);
    list.setRowHeight (22);
    addAndMakeVisible (list);
    refresh();
}

void ShortcutListComponent::refresh()
{
    rows = commandManager != nullptr ? collectShortcuts (*commandManager) : std::vector<Row>();
    // updateContent picks up a new row count; the repaint is for rows whose text changed while the
    // count stayed the same.
    list.updateContent();
    list.repaint();
}

void ShortcutListComponent::resized()
{
    list.setBounds (getLocalBounds());
}

int ShortcutListComponent::getNumRows()
{
    return (int) rows.size();
}

void ShortcutListComponent::paintListBoxItem (int index, juce::Graphics& g, int width, int height, bool)
{
    // The list box may ask for a row past the end, for instance when the list has become shorter,
    // so the index is checked before use.
    if (! juce::isPositiveAndBelow (index, (int) rows.size()))
        return;
    const auto& row = rows[(size_t) index];
    if (index % 2 == 1)
        g.fillAll (findColour (ThemeColours::controlSurface).withAlpha (0.35f));
    auto r = juce::Rectangle<int> (0, 0, width, height).reduced (8, 0);
    // Both widths are taken from the full row before anything is cut off. A 416 pixel row leaves
    // 400 after the margins: 80 at the right for the category, 120 beside it for the keys, and the
    // remaining 200 for the command.
    const int keysWidth = r.getWidth() * 3 / 10, categoryWidth = r.getWidth() / 5;
    g.setFont (juce::Font ((float) height * 0.62f));
    g.setColour (findColour (ThemeColours::onSurface).withAlpha (0.6f));
    g.drawText (row.category, r.removeFromRight (categoryWidth), juce::Justification::centredLeft, true);
    g.setColour (findColour (ThemeColours::onSurface));
    g.drawText (row.keys, r.removeFromRight (keysWidth).reduced (6, 0), juce::Justification::centredLeft, true);
    g.drawText (row.command, r, juce::Justification::centredLeft, true);
}

juce::String ShortcutListComponent::getTooltipForRow (int index)
{
    // The same range check as in painting; an empty string means no tooltip.
    if (! juce::isPositiveAndBelow (index, (int) rows.size()))
        return {};
    const auto& row = rows[(size_t) index];
    return row.command + ": " + row.keys;
}
