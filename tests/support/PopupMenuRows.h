#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
/** A menu as "text" rows (" -" after a greyed one), sub-menus' items under "Title/" (greyed with
    their sub-menu). */
inline juce::StringArray menuRows (const juce::PopupMenu& menu, const juce::String& prefix = {}, bool enabled = true)
{
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        if (item.subMenu != nullptr)
            rows.addArray (menuRows (*item.subMenu, prefix + item.text + "/", enabled && item.isEnabled));
        else
            rows.add (prefix + item.text + (enabled && item.isEnabled ? "" : " -"));
    }
    return rows;
}

/** The id of the item whose text is text, in the menu or a sub-menu; 0 when there is none. */
inline int menuItemId (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().subMenu == nullptr)
            return it.getItem().itemID;
    return 0;
}
} // namespace testing_support
