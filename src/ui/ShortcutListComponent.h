#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Every command that has a key, with its keys, as a list the user reads in the program (the
    keyboard map shows only the single keys). Built from the command manager's key mappings, so it
    shows the user's own keys. Message thread only.
*/
class ShortcutListComponent : public juce::Component,
                              private juce::ListBoxModel
{
public:
    struct Row
    {
        juce::String category, command, keys;
    };

    /** The rows of manager: commands with at least one key, in the manager's category order. */
    static std::vector<Row> collectShortcuts (juce::ApplicationCommandManager& manager);

    /** commandManager may be null (then the list is empty). */
    explicit ShortcutListComponent (juce::ApplicationCommandManager* commandManager);

    /** Reads the key mappings again (they may have changed since the list was made). */
    void refresh();
    const std::vector<Row>& getRows() const noexcept { return rows; }

    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getTooltipForRow (int row) override;

    juce::ApplicationCommandManager* commandManager = nullptr;
    std::vector<Row> rows;
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutListComponent)
};
