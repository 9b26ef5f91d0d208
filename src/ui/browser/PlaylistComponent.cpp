/*
 * Shows the active playlist and carries edits and playback requests between the screen and the
 * models. An edit of the rows arrives in the valueTree callbacks, which repeat it on the Playlist
 * and save the file; a change made to the Playlist elsewhere arrives in playlistChanged, which
 * rebuilds the rows from it. The flags updatingPlaylist and rebuildingRows keep one direction from
 * echoing back through the other. Starting a song goes through playSongAt, and currentSongFile
 * remembers which song counts as current, by file and not by row.
 */
#include "ui/browser/PlaylistComponent.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "model/SongDocument.h"
#include "model/practice/TransportModel.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

//==============================================================================
PlaylistToolbar::PlaylistToolbar()
{
    prevButton = std::make_unique<ArrowButton2> ("Play the previous song in the playlist", 0.0f, "Prev");
    nextButton = std::make_unique<ArrowButton2> ("Play the next song in the playlist", 0.5f, "Next");
    randomNextButton = std::make_unique<juce::TextButton> ("Random Next", "Randomly play song in playlist");
    advanceButton = std::make_unique<juce::TextButton> ("Adv: Off", "Automatically play the next song when playback reaches the end");
    randomButton = std::make_unique<juce::TextButton> ("Rand: Off", "Randomize playback order");

    if (auto* manager = getProgramCommandManager())
    {
        prevButton->setCommandToTrigger (manager, CommandIDs::playPreviousSong, true);
        nextButton->setCommandToTrigger (manager, CommandIDs::playNextSong, true);
        randomNextButton->setCommandToTrigger (manager, CommandIDs::playNextSong, true);
        randomButton->setCommandToTrigger (manager, CommandIDs::toggleRandomPlay, true);
    }
    // Tooltips stay the panel's own; the command descriptions would replace them.
    prevButton->setTooltip ("Play the previous song in the playlist");
    nextButton->setTooltip ("Play the next song in the playlist");
    randomNextButton->setTooltip ("Randomly play song in playlist");
    randomButton->setTooltip ("Randomize playback order");
    randomButton->onClick = [this] { setRandomShown (! randomButton->getToggleState()); };
    // Unlike the random button, whose handler changes the display at once, this one only passes
    // the opposite of the shown state to the model; the label follows through autoAdvanceChanged.
    advanceButton->onClick = [this]
    {
        if (auto* model = DataModelStore::TryGet<PlaylistsDataModel>())
            model->setAutoAdvance (! advanceButton->getToggleState());
    };

    for (juce::Button* b : { (juce::Button*) prevButton.get(), (juce::Button*) nextButton.get(), (juce::Button*) randomNextButton.get(),
                             (juce::Button*) advanceButton.get(), (juce::Button*) randomButton.get() })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    randomNextButton->setVisible (false);
    setAutoAdvanceShown (false);
    setRandomShown (false);
}

void PlaylistToolbar::setAutoAdvanceShown (bool on)
{
    advanceButton->setButtonText (on ? "Adv: On" : "Adv: Off");
    advanceButton->setToggleState (on, juce::dontSendNotification);
}

void PlaylistToolbar::setRandomShown (bool on)
{
    randomButton->setButtonText (on ? "Rand: On" : "Rand: Off");
    // With a notification this would run onClick, which flips the state again.
    randomButton->setToggleState (on, juce::dontSendNotification);
    prevButton->setVisible (! on);
    nextButton->setVisible (! on);
    randomNextButton->setVisible (on);
}

void PlaylistToolbar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface2));
}

void PlaylistToolbar::resized()
{
    auto r = getLocalBounds().reduced (2);
    // Shares its place with the two arrows, which are hidden whenever it shows. Each jmin keeps a
    // part within the space left: at a width of 300 the buttons at the right get 80 and then 107
    // pixels, not 140, because only 106 to 213 is still free.
    randomNextButton->setBounds (r.withWidth (juce::jmin (85, r.getWidth())));
    prevButton->setBounds (r.removeFromLeft (juce::jmin (50, r.getWidth())));
    r.removeFromLeft (juce::jmin (2, r.getWidth()));
    nextButton->setBounds (r.removeFromLeft (juce::jmin (50, r.getWidth())));
    r.removeFromLeft (juce::jmin (2, r.getWidth()));
    randomButton->setBounds (r.removeFromRight (juce::jmin (80, r.getWidth())));
    r.removeFromRight (juce::jmin (5, r.getWidth()));
    advanceButton->setBounds (r.removeFromRight (juce::jmin (140, r.getWidth())));
}

//==============================================================================
PlaylistComponent::PlaylistComponent()
{
    listContainer.list.setRowHeight (60);
    model = DataModelStore::TryGet<PlaylistsDataModel>();
    songInfo = DataModelStore::TryGet<SongInfoDataModel>();
    if (model != nullptr)
        model->addListener (this);
    if (songInfo != nullptr)
        songInfo->addListener (this);
    addAndMakeVisible (header);
    addAndMakeVisible (toolbar);
    addAndMakeVisible (listContainer);
    if (model != nullptr)
    {
        toolbar.setAutoAdvanceShown (model->getAutoAdvance());
        toolbar.setRandomShown (model->getRandomize());
        if (auto active = model->getActivePlaylist())
            activePlaylistChanged (active);
    }
}

PlaylistComponent::~PlaylistComponent()
{
    listData.items.removeListener (this);
    if (songInfo != nullptr)
        songInfo->removeListener (this);
    if (model != nullptr)
        model->removeListener (this);
    if (playlist != nullptr)
        playlist->removeListener (this);
    listContainer.list.setModel (nullptr);
}

void PlaylistComponent::rebuildRows()
{
    // The listener is off while the rows are refilled, or each new row would be taken for an edit
    // and added to the playlist again.
    listData.items.removeListener (this);
    listData.setPlaylist (playlist);
    // The recorded steps belong to the old rows, and undoing one would edit rows it was not made
    // on.
    listData.undoManager.clearUndoHistory();
    listData.items.addListener (this);
}

void PlaylistComponent::activePlaylistChanged (const std::shared_ptr<Playlist>& p)
{
    if (playlist != nullptr)
        playlist->removeListener (this);
    // currentSongFile stays as it is, so a song that is also in the new playlist is still found as
    // the current one.
    playlist = p;
    if (playlist != nullptr)
        playlist->addListener (this);
    header.setPlaylist (playlist);
    rebuildRows();
    listContainer.list.updateContent();
    listContainer.list.repaint();
}

void PlaylistComponent::currentSongChanged (int index, bool)
{
    const auto file = playlist != nullptr && index >= 0 ? playlist->getSongFile (index) : juce::File();
    if (file != currentSongFile)
    {
        currentSongFile = file;
        repaint();
    }
    if (index == -1)
    {
        listContainer.list.deselectAllRows();
        listContainer.list.scrollToEnsureRowIsOnscreen (0);
    }
    else
    {
        listContainer.list.selectRow (index);
    }
}

void PlaylistComponent::playlistChanged (int change, int index)
{
    // The change came from an edit of the rows, which already show it. Rebuilding them would also
    // clear the undo history, and the edit just made could not be undone.
    if (updatingPlaylist)
        return;
    // Stays set past rebuildRows, which has the listener on again when it returns, so that nothing
    // done to the rows below is taken for an edit.
    rebuildingRows = true;
    rebuildRows();
    listContainer.list.updateContent();
    listContainer.list.repaint();
    if (change == Playlist::songAdded)
        listContainer.list.selectRow (index);
    rebuildingRows = false;
    header.repaint();
}

void PlaylistComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The listener also hears of changes deeper in the tree; only direct children of items are
    // songs.
    if (rebuildingRows || playlist == nullptr || parent != listData.items)
        return;
    const juce::ScopedValueSetter<bool> updating (updatingPlaylist, true);
    // The index is read from the tree after the insertion, so a row that an undo puts back at 3
    // also returns to 3 in the playlist.
    playlist->addSong (child["SongFile"].toString(), parent.indexOf (child), true);
    playlist->save();
}

void PlaylistComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index)
{
    if (rebuildingRows || playlist == nullptr || parent != listData.items)
        return;
    const juce::ScopedValueSetter<bool> updating (updatingPlaylist, true);
    playlist->removeSong (index);
    playlist->save();
}

void PlaylistComponent::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (rebuildingRows || playlist == nullptr || parent != listData.items)
        return;
    const juce::ScopedValueSetter<bool> updating (updatingPlaylist, true);
    playlist->moveSong (oldIndex, newIndex);
    playlist->save();
    header.repaint();
}

juce::File PlaylistComponent::loadedSongFile() const
{
    if (coreServices().isShuttingDown())
        return {};
    auto* document = coreServices().currentDocument();
    return document != nullptr ? document->getFile() : juce::File();
}

bool PlaylistComponent::openSongFile (const juce::File& file, bool play)
{
    bool result = false;
    if (playlist != nullptr)
        if (const int index = playlist->indexOfSong (file); index >= 0)
            result = playSongAt (index, play, false);
    listContainer.list.deselectAllRows();
    listContainer.list.repaint();
    return result;
}

bool PlaylistComponent::playSongAt (int index, bool play, bool fromPlaylist)
{
    if (playlist == nullptr || model == nullptr)
        return false;
    const auto file = playlist->getSongFile (index);
    bool result = true;
    // A song that is already loaded is not loaded again. It is started only from Stopped, so one
    // that is playing runs on undisturbed.
    if (file == loadedSongFile())
    {
        // Must come before togglePlayback, which does nothing while no song is current. Without
        // play, the song does not count as current.
        currentSongFile = play ? file : juce::File();
        model->setPlayingFromPlaylist (fromPlaylist);
        auto* transport = DataModelStore::TryGet<TransportModel>();
        if (play && transport != nullptr && transport->getPlayState() == TransportModel::Stopped)
            togglePlayback();
    }
    else
    {
        // Set before the call, so that whoever asks for the current row during it gets the new
        // song; taken back if the call fails.
        currentSongFile = play ? file : juce::File();
        result = model->playSongAt (index, play, fromPlaylist);
        if (! result)
            currentSongFile = juce::File();
    }
    listContainer.list.deselectAllRows();
    listContainer.list.repaint();
    return result;
}

// Looks the file up each time instead of keeping a row, so a song moved from row 5 to row 2 is
// still found. If the file is listed twice, the first row is returned.
int PlaylistComponent::getCurrentSongIndex() const
{
    if (playlist == nullptr || currentSongFile == juce::File())
        return -1;
    for (int i = 0; i < playlist->size(); ++i)
        if (playlist->getSongFile (i) == currentSongFile)
            return i;
    return -1;
}

void PlaylistComponent::togglePlayback()
{
    if (playlist == nullptr || currentSongFile == juce::File())
        return;
    // The command runs asynchronously: playback has not changed yet when this returns.
    if (auto* manager = getProgramCommandManager())
        manager->invokeDirectly (CommandIDs::playResume, true);
    listContainer.list.deselectAllRows();
    listContainer.list.repaint();
}

void PlaylistComponent::repaintCurrentSong()
{
    listContainer.list.repaintRow (getCurrentSongIndex());
}

void PlaylistComponent::songIconClicked (int row)
{
    listContainer.list.deselectAllRows();
    if (row != getCurrentSongIndex())
    {
        playSongAt (row, true, true);
    }
    else
    {
        if (model != nullptr)
            model->setPlayingFromPlaylist (true);
        togglePlayback();
    }
}

void PlaylistComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface1));
}

void PlaylistComponent::resized()
{
    auto r = getLocalBounds();
    // At a height of 400 the header takes 90, the toolbar 22 and the list the remaining 288,
    // before their margins. The header ends up 86 high, so it does not turn compact, which happens
    // below 66.
    header.setBounds (r.removeFromTop (juce::jmin (90, r.getHeight())).reduced (2));
    toolbar.setBounds (r.removeFromTop (juce::jmin (22, r.getHeight())).reduced (4, 0));
    listContainer.setBounds (r.reduced (2));
    listContainer.list.getViewport()->setSingleStepSizes (0, 15);
}
