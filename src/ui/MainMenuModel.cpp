/*
 * Fills the main menu bar with items tied to application command IDs and handles the picks that
 * are not commands. JUCE asks for the bar names, then for one menu by name, and each menu is built
 * from nothing at that moment, so no item state is kept here. Command items go through the command
 * manager, while analysis options and recent files come back as plain item IDs. Building and
 * selecting must therefore agree on the ID range and on which recent files list is in use.
 */
#include "ui/MainMenuModel.h"

#include "app/AppSettings.h"
#include "ui/AnalyzerCommands.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"

MainMenuModel::MainMenuModel (juce::ApplicationCommandManager* commandManager)
    : manager (commandManager)
{
    // A null argument falls back to the running program's manager. If that is null too, the model
    // still works, but addItem adds nothing and only items that are not commands appear.
    if (manager == nullptr)
        if (auto* commands = getProgramCommandManager())
            manager = commands;

    // Watching the manager lets JUCE refresh the menu bar when commands or their states change.
    if (manager != nullptr)
        setApplicationCommandManagerToWatch (manager);
}

MainMenuModel::~MainMenuModel()
{
    // Takes this model off the manager's listeners, since the manager is not owned here and may
    // outlive it.
    setApplicationCommandManagerToWatch (nullptr);
}

juce::StringArray MainMenuModel::getMenuBarNames()
{
    // Each name must match a branch in getMenuForIndex exactly, because the menu is picked by
    // text. A name without a branch opens an empty menu, while the order here can change freely.
    return { "File", "Edit", "View", "Metronome", "Bars", "Chords", "Sections", "Stems", "Lyrics", "Playlist", "Help" };
}

// An empty displayName makes JUCE show the command's own registered name; other text replaces only
// the label.
void MainMenuModel::addItem (juce::PopupMenu& menu, juce::CommandID id, const juce::String& displayName) const
{
    // The command manager leaves out a command that no target registered.
    if (manager != nullptr)
        menu.addCommandItem (manager, id, displayName);
}

juce::PopupMenu MainMenuModel::buildRecentFilesMenu() const
{
    juce::PopupMenu recent;
    // An explicitly set list wins over the settings' one. menuItemSelected resolves the list the
    // same way, so an ID made here points to the same file there.
    auto* list = recentFiles;
    if (list == nullptr)
        if (auto* settings = AppSettings::getInstance())
            list = &settings->getRecentFiles();

    // The two flags ask for full paths and leave out files that no longer exist. IDs follow the
    // position in the list, not in the menu: if the file at index 1 is missing, the third file
    // still gets 256 + 2 = 258.
    if (list != nullptr)
        list->createPopupMenuItems (recent, firstRecentFileItemId, true, true);

    // The clear command is offered only when at least one file is listed, so an empty list gives
    // an empty submenu.
    if (recent.getNumItems() > 0)
    {
        recent.addSeparator();
        addItem (recent, CommandIDs::clearRecentFiles);
    }
    return recent;
}

juce::PopupMenu MainMenuModel::getMenuForIndex (int, const juce::String& name)
{
    using namespace CommandIDs;
    juce::PopupMenu menu;

    // Adds a run of commands under their registered names, in the order given. Items needing
    // another label call addItem directly.
    auto items = [this, &menu] (std::initializer_list<juce::CommandID> ids)
    {
        for (auto id : ids)
            addItem (menu, id);
    };

    if (name == "File")
    {
        items ({ openAudioFile, openSongFile });
        menu.addSubMenu ("Open Recent", buildRecentFilesMenu(), true);
        items ({ saveSong, saveSongCopyTo });
        menu.addSeparator();
        items ({ exportAudio, exportMusicXml });
        menu.addSeparator();
        items ({ showSongInExplorer, showMediaInExplorer, replaceMedia });
        menu.addSeparator();
        items ({ quit });
    }
    else if (name == "Edit")
    {
        items ({ undo, redo });
        menu.addSeparator();
        items ({ cut, copy, paste, del, selectAll });
        menu.addSeparator();
        items ({ keysNavigateNotes });
        items ({ extractNotes, exportNotesMidi });
        menu.addSeparator();
        items ({ songInfo });
        menu.addSeparator();
        items ({ externalConnections, showSettings });
    }
    else if (name == "View")
    {
        items ({ timeSignatureTrack, sectionTrack, subSectionTrack, chordTrack, noteTrack, lyricTrack });
        menu.addSeparator();
        items ({ showWaveform, showStems });
        menu.addSeparator();
        items ({ toggleOnscreenPiano, bottomPanel, sidePanel });
        menu.addSeparator();
        items ({ karaokeWindow, showVideoWindow });
        menu.addSeparator();

        juce::PopupMenu scrolling;
        for (auto id : { scrollMinimum, scrollContinuous, scrollNone })
            addItem (scrolling, id);
        menu.addSubMenu ("View scrolling", scrolling);
        menu.addSeparator();

        juce::PopupMenu zoom;
        // These short labels complete the submenu title, as in "Zoom to fit" then "loop".
        addItem (zoom, zoomToFitSection, "current Section");
        addItem (zoom, zoomToFitNotes, "current Notes");
        addItem (zoom, zoomToFitLoop, "loop");
        menu.addSubMenu ("Zoom to fit", zoom);
    }
    else if (name == "Metronome")
    {
        addItem (menu, toggleMetronome, "Play Metronome");
        addItem (menu, metronomeOptions, "Options...");
        menu.addSeparator();
        addItem (menu, toggleCountIn, "Enable Count-in");
        addItem (menu, metronomeOnPlay, "Enable on Play");
    }
    else if (name == "Bars")
    {
        items ({ halveBpm, doubleBpm, shiftBeatsLeft, shiftBeatsRight });
        menu.addSeparator();
        items ({ modifyBarsInLoop });
        menu.addSeparator();
        items ({ editBarTimes, editAsFixedBpm });
        menu.addSeparator();
        items ({ reanalyseBeats });
        // The option items carry their own IDs instead of going through addItem, and a pick is
        // taken by performOptionItem in menuItemSelected.
        AnalyzerCommands::addBeatOptionItems (menu);
    }
    else if (name == "Chords")
    {
        items ({ traditionalNotation, romanNotation, nashvilleNotation });
        menu.addSeparator();
        items ({ autoPlayChords, clickPlaysChords, autoTidyChords });
        menu.addSeparator();
        items ({ tidyChords, simplifyChordsDialog });
        menu.addSeparator();
        items ({ reanalyseChords });
        AnalyzerCommands::addChordOptionItems (menu);
    }
    else if (name == "Sections")
    {
        items ({ tidySections });
        menu.addSeparator();
        items ({ reanalyseSections });
        AnalyzerCommands::addSectionOptionItems (menu);
        menu.addSeparator();
        items ({ reRunAllAlgorithms });
    }
    else if (name == "Stems")
    {
        addItem (menu, generateStems, "Generate Stems...");
        items ({ saveStems, openStemsFolder });
        menu.addSeparator();
        items ({ showStemsMixer, 0x305028 /* the stem model's "Toggle the Stem Mixer On/Off" */ });
        menu.addSeparator();
        items ({ stereoAsMono, stemColourBackground });
    }
    else if (name == "Lyrics")
    {
        items ({ downloadLyrics, importLyricLrc, importLyricText });
        menu.addSeparator();
        items ({ exportLyricLrc, exportLyricText });
    }
    else if (name == "Playlist")
    {
        items ({ playNextSong, playPreviousSong, playFromTop });
        menu.addSeparator();
        items ({ toggleAutoAdvance, toggleRandomPlay });
        menu.addSeparator();
        items ({ showPlaylist });
    }
    else if (name == "Help")
    {
        items ({ showKeyboardHelp, showDocumentation, videoTutorials });
        menu.addSeparator();
        items ({ checkForNewVersion });
        menu.addSeparator();
        items ({ showAbout });
    }

    return menu;
}

void MainMenuModel::menuItemSelected (int menuItemID, int)
{
    // The options get the first look at the ID; a true result means the pick is dealt with and
    // must not also be read as a recent file.
    if (AnalyzerCommands::performOptionItem (menuItemID))
        return;

    // Command items are carried out by the command manager; the analysis options and recent files
    // arrive here to act on.
    juce::RecentlyOpenedFilesList* list = recentFiles;
    if (list == nullptr)
        if (auto* settings = AppSettings::getInstance())
            list = &settings->getRecentFiles();
    // A missing list counts as zero files, which makes the range below empty so that no ID passes.
    const int count = list != nullptr ? list->getNumFiles() : 0;

    // With three files, 256 to 258 pass and 259 is ignored. The callback is tested because calling
    // an empty std::function throws, and it receives the item ID itself, not the index.
    if (menuItemID >= firstRecentFileItemId && menuItemID < firstRecentFileItemId + count && onRecentFileSelected)
        onRecentFileSelected (menuItemID);
}
