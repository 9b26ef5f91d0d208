/*
 * Checks the application's menus by building them from a model and comparing a short text form
 * with expected strings. A stub target registers a fixed set of commands with a command manager,
 * the model builds each menu from that manager, and a recursive helper turns the popup menu into
 * text. Commands the manager does not know drop out of a menu, so the registered IDs and the
 * expected strings have to change together. The later tests put real files into a recent files
 * list and follow their item IDs from the submenu to the selection callback.
 */
#include "ui/MainMenuModel.h"

#include "support/TempFolder.h"
#include "ui/CommandIDs.h"

#include <gtest/gtest.h>

namespace
{
/** Registers the given IDs, each named by its hex code; all active. */
class StubTarget : public juce::ApplicationCommandTarget
{
public:
    explicit StubTarget (juce::Array<juce::CommandID> registered) : ids (std::move (registered)) {}
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    // Registering the target with a manager calls this once, then getCommandInfo for the IDs it
    // returned.
    void getAllCommands (juce::Array<juce::CommandID>& commands) override { commands.addArray (ids); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // The name must not be empty, since JUCE asserts on a nameless command when it is
        // registered. Flags of 0 leave the command enabled and unticked.
        info.setInfo ("0x" + juce::String::toHexString (id), {}, "Test", 0);
    }
    bool perform (const InvocationInfo&) override { return true; }

private:
    juce::Array<juce::CommandID> ids;
};

/** A menu written as text: item IDs in hex, "|" for separators, "[name: ...]" for submenus. */
std::string describe (const juce::PopupMenu& menu)
{
    std::string out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separates entries with one space and leaves none at the front, so the expected strings
        // match exactly.
        if (! out.empty())
            out += " ";
        // The order of the tests matters: separators and submenus are recognised before the item
        // ID is looked at. IDs from 256 to 0xfff become the word "recent", so 256 gives "recent"
        // while 0x1001 gives "1001". A submenu without items prints as "[Open Recent:]", with no
        // space after the colon.
        if (item.isSeparator)
            out += "|";
        else if (item.subMenu != nullptr)
            out += "[" + item.text.toStdString() + ":" + (item.subMenu->getNumItems() > 0 ? " " + describe (*item.subMenu) : "") + "]";
        else if (item.itemID >= 256 && item.itemID < 0x1000)
            out += "recent";
        else
            out += juce::String::toHexString (item.itemID).toStdString();
    }
    return out;
}

// The commands the fixture registers. An expected command missing here would vanish from its menu.
// The 5a.... IDs in the expected strings are absent on purpose: the model adds those as plain
// items, which need no registration.
juce::Array<juce::CommandID> allMenuIds()
{
    juce::Array<juce::CommandID> ids;
    for (juce::CommandID id : { 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1008, 0x1009 })
        ids.add (id);
    for (juce::CommandID id : { 0x100001, 0x100002, 0x100003, 0x100004, 0x100007, 0x100021, 0x100022, 0x100030, 0x100031, 0x100032,
                                0x100050, 0x100051, 0x100052, 0x200001, 0x200003, 0x200004, 0x200006, 0x200007, 0x200008, 0x200009,
                                0x20000a, 0x20000c, 0x20000f, 0x200010, 0x200011, 0x200012, 0x200013, 0x200014, 0x200015, 0x200019, 0x20001a,
                                0x20001c, 0x20001e, 0x20001f, 0x200020, 0x200080, 0x200100, 0x300059, 0x300076, 0x300077, 0x300078,
                                0x300100, 0x300103, 0x300104, 0x300105, 0x301000, 0x301001, 0x301002, 0x301004, 0x301006, 0x301007, 0x301008,
                                0x301020, 0x301021, 0x301022, 0x301023, 0x301024, 0x301025, 0x301026, 0x301030, 0x301031, 0x301300, 0x301400, 0x301406,
                                0x301407, 0x301408, 0x301409, 0x30140a, 0x30140b, 0x30140c, 0x305029, 0x30502a, 0x306000, 0x306001,
                                0x306002, 0x306003, 0x306004, 0x306005 })
        ids.add (id);
    return ids;
}

class MainMenuModelTest : public ::testing::Test
{
protected:
    // Runs after all members are built, so the target already holds its IDs when the manager asks
    // for them.
    MainMenuModelTest() { manager.registerAllCommandsForTarget (&target); }

    // Passes index 0 for every menu, so the model has to choose the menu by its name.
    std::string menu (const juce::String& name) { return describe (model.getMenuForIndex (0, name)); }

    testing_support::ScopedAppPaths paths;
    juce::ApplicationCommandManager manager;
    StubTarget target { allMenuIds() };
    juce::RecentlyOpenedFilesList recent;
    // Declared after the manager and the recent files list, so it is destroyed before both. The
    // list is not attached here; tests that need it call setRecentFiles.
    MainMenuModel model { &manager };
};
} // namespace

TEST_F (MainMenuModelTest, MenuBarNamesInOrder)
{
    EXPECT_EQ (model.getMenuBarNames(), juce::StringArray ({ "File", "Edit", "View", "Metronome", "Bars", "Chords", "Sections",
                                                              "Stems", "Lyrics", "Playlist", "Help" }));
}

TEST_F (MainMenuModelTest, MenusListTheirItemsInOrder)
{
    // The list is still empty, which is why File shows "[Open Recent:]" with nothing inside.
    model.setRecentFiles (&recent);
    struct Case
    {
        const char* name;
        std::string items;
    };
    const Case cases[] = {
        { "File", "100002 100001 [Open Recent:] 100003 100004 | 100050 100051 100052 | 1001" },
        { "Edit", "1008 1009 | 1003 1004 1005 1002 1006 | 300059 301030 301031 | 200100 | 200010 200003" },
        { "View", "200007 200008 200012 200009 20000a 20001a | 200014 200015 | 20001c 200006 200004 | 200013 200080 | "
                  "[View scrolling: 20001e 20001f 200020] | [Zoom to fit: 300076 300077 300078]" },
        { "Metronome", "300100 300105 | 300103 300104" },
        { "Bars", "301020 301021 301022 301023 | 301026 | 301024 301025 | 301001 5a0003" },
        // The analysis options are plain items; "Re-run all algorithms" is the application's command.
        { "Chords", "301407 301408 301409 | 30140b 30140a 30140c | 301400 301406 | 301002 [Chord Method: 5a0020 5a0021 5a0022] 5a0001" },
        { "Sections", "301300 | 301000 [Section Method: 5a0010 5a0011 5a0012] 5a0002 | 301004" },
        { "Stems", "301006 301007 301008 | 305029 30502a" },
        { "Lyrics", "100032 100030 100031 | 100021 100022" },
        { "Playlist", "306001 306000 306003 | 306005 306002 | 306004" },
        { "Help", "200011 20000f 200019 | 20000c | 200001" },
        { "Nope", "" },
    };
    // A mismatch does not stop the loop, so one run reports every menu that differs, each under
    // its name. The unknown name "Nope" must give an empty menu.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (menu (c.name), c.items);
    }
}

TEST_F (MainMenuModelTest, DisplayNamesReplaceShortNamesWhereGiven)
{
    // The stub names its commands by hex code, so the words expected below can only come from the
    // model. Without a display name the first item would read "0x300100".
    const auto metronome = model.getMenuForIndex (3, "Metronome");
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (metronome); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "Play Metronome", "Options...", "Enable Count-in", "Enable on Play" }));
}

TEST_F (MainMenuModelTest, UnregisteredCommandsAreLeftOut)
{
    juce::ApplicationCommandManager empty;
    MainMenuModel bare { &empty };
    bare.setRecentFiles (&recent);
    // With no command registered only the submenu and a separator remain. File has two separators,
    // but JUCE does not add one directly after another, so they collapse into one.
    EXPECT_EQ (describe (bare.getMenuForIndex (0, "File")), "[Open Recent:] |");
}

TEST_F (MainMenuModelTest, OpenRecentListsExistingFilesThenClearRecentFiles)
{
    model.setRecentFiles (&recent);
    auto kept = paths.root().getChildFile ("kept.song");
    auto gone = paths.root().getChildFile ("gone.song");
    ASSERT_TRUE (kept.replaceWithText ("x"));
    // The list puts the newest file first, so adding the kept file last makes it entry 0 with item
    // ID 256. The other file is never written to disk and must not appear in the submenu.
    recent.addFile (gone);
    recent.addFile (kept);

    auto file = model.getMenuForIndex (0, "File");
    for (juce::PopupMenu::MenuItemIterator it (file); it.next();)
    {
        if (it.getItem().subMenu == nullptr)
            continue;
        EXPECT_TRUE (it.getItem().isEnabled);
        EXPECT_EQ (describe (*it.getItem().subMenu), "recent | 100007");
        juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu);
        // The iterator has no current item until next() succeeds, so the test stops here if the
        // submenu is empty.
        ASSERT_TRUE (sub.next());
        EXPECT_EQ (sub.getItem().text, kept.getFullPathName());
        EXPECT_EQ (sub.getItem().itemID, 256) << "the first list entry";
    }
}

TEST_F (MainMenuModelTest, OnlyRecentFileItemsReachTheHandler)
{
    model.setRecentFiles (&recent);
    auto a = paths.root().getChildFile ("a.song");
    auto b = paths.root().getChildFile ("b.song");
    a.replaceWithText ("x");
    b.replaceWithText ("x");
    recent.addFile (a);
    recent.addFile (b);

    juce::Array<int> chosen;
    model.onRecentFileSelected = [&chosen] (int id) { chosen.add (id); };
    // Two files occupy 256 and 257. The other IDs probe the edges: 255 is one below the range, 258
    // is one past the last entry, so the upper limit follows the length of the list, and 0x300030
    // lies far above it.
    for (int id : { 255, 256, 257, 258, 0x300030 })
        model.menuItemSelected (id, 0);
    EXPECT_EQ (chosen, juce::Array<int> ({ 256, 257 }));
}
