#pragma once

#include <juce_core/juce_core.h>

/** "Move to Trash" the way Linux desktops expect it: the file goes to the trash's "files" folder
    and a ".trashinfo" record with its original path and deletion time goes to "info", so the
    desktop's trash can restore it.

    The trash is $XDG_DATA_HOME/Trash (default ~/.local/share/Trash). Message thread.
*/
namespace FreedesktopTrash
{
    /** The trash folder in use (the override when set). */
    juce::File getTrashFolder();

    /** Makes every later call use this trash folder; an empty File returns to the real one.
        Tests only. */
    void setTrashFolderForTesting (const juce::File& folder);

    /** Moves a file or folder into the trash; false (nothing moved, no record left) on failure. */
    bool moveToTrash (const juce::File& file);

    /** The ".trashinfo" text for a file deleted at the given local time. */
    juce::String makeTrashInfo (const juce::File& original, juce::Time deletedAt);
}
