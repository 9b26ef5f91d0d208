/*
 * Shows the songs of one playlist as list rows and carries out their clicks and menu choices.
 * PlaylistExtListboxData turns the playlist into one item per song and follows the transport, so
 * that the current song's mark tells playing from paused; SongInPlaylistItem lays out and paints
 * one row from the track info it asks for by row number. Opening and playing go through the owning
 * panel, adding to other playlists through PlaylistMenuHelpers. Row numbers serve as song indices
 * in the playlist, so items and songs must keep the same order.
 */
#include "ui/browser/PlaylistSongList.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/FileManagerReveal.h"
#include "model/SongDocument.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/browser/PlaylistComponent.h"
#include "ui/browser/PlaylistMenuHelpers.h"
#include "ui/browser/PlaylistSelectDialog.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// The four marks drawn over a row's cover, 32 x 32: play, playing, pause, paused. The paused
// mark is the current song's colour with a play sign: it says what a click does, as the
// playing mark's bars say the song sounds (pause bars there would read as "playing").
const char* const kMarkSvgs[4] = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#000000" fill-opacity="0.55"/><path d="M12 9 L24 16 L12 23 Z" fill="#ffffff"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#1e90ff" fill-opacity="0.85"/><rect x="9" y="14" width="3" height="9" fill="#ffffff"/><rect x="14.5" y="9" width="3" height="14" fill="#ffffff"/><rect x="20" y="12" width="3" height="11" fill="#ffffff"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#000000" fill-opacity="0.55"/><rect x="10.5" y="9" width="4" height="14" fill="#ffffff"/><rect x="17.5" y="9" width="4" height="14" fill="#ffffff"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#1e90ff" fill-opacity="0.85"/><path d="M12 9 L24 16 L12 23 Z" fill="#ffffff"/></svg>)",
};

/** The default picture of a song without cover: a note, or a film frame for a video song. */
void drawDefaultSongPicture (juce::Graphics& g, juce::Rectangle<float> area, bool video, juce::Colour ink)
{
    // All shapes are fractions of one centred square of at most 48 pixels, so the picture keeps
    // its proportions in any area. The note's stem starts at 0.62 of the side and its head ends at
    // 0.3 + 0.34 = 0.64, so the two overlap and leave no gap.
    const float side = juce::jmin (area.getWidth(), area.getHeight(), 48.0f);
    auto box = area.withSizeKeepingCentre (side, side);
    g.setColour (ink);
    if (video)
    {
        g.drawRoundedRectangle (box.reduced (side * 0.1f, side * 0.2f), 3.0f, 2.0f);
        juce::Path play;
        play.addTriangle (box.getCentreX() - side * 0.12f, box.getCentreY() - side * 0.15f, box.getCentreX() - side * 0.12f,
                          box.getCentreY() + side * 0.15f, box.getCentreX() + side * 0.18f, box.getCentreY());
        g.fillPath (play);
        return;
    }
    const float stemX = box.getX() + side * 0.62f;
    g.fillEllipse (box.getX() + side * 0.3f, box.getY() + side * 0.62f, side * 0.34f, side * 0.26f);
    g.fillRect (stemX, box.getY() + side * 0.15f, side * 0.06f, side * 0.62f);
    g.fillRect (stemX, box.getY() + side * 0.15f, side * 0.22f, side * 0.08f);
}
} // namespace

//==============================================================================
PlaylistExtListboxData::PlaylistExtListboxData (PlaylistComponent& owningPanel) : panel (owningPanel)
{
    // The same property name is written in setPlaylist and read in getSongFile; the three have to
    // stay alike.
    uidProperty = "SongFile";
    // The icons keep the order of kMarkSvgs, and paint picks them by number: 0 play, 1 playing, 2
    // pause, 3 paused.
    for (size_t i = 0; i < icons.size(); ++i)
        icons[i] = juce::Drawable::createFromImageData (kMarkSvgs[i], strlen (kMarkSvgs[i]));
    transport = DataModelStore::TryGet<TransportModel>();
    if (transport != nullptr)
    {
        // Listeners hear of changes only, so the state at this moment is read once by hand. Any
        // state but Stopped counts as playing.
        paused = transport->getPlayState() == TransportModel::Stopped;
        transport->addListener (this);
    }
}

PlaylistExtListboxData::~PlaylistExtListboxData()
{
    // The transport keeps a plain pointer to its listener, so this object has to leave the list
    // before it goes.
    if (transport != nullptr)
        transport->removeListener (this);
}

void PlaylistExtListboxData::playStateChanged (TransportModel::PlayState state)
{
    paused = state == TransportModel::Stopped;
    panel.repaintCurrentSong();
}

// Rebuilds the rows from scratch: the old ones are deleted first, then each song is appended in
// playlist order, so row n is song n. A null playlist leaves the list empty.
void PlaylistExtListboxData::setPlaylist (std::shared_ptr<Playlist> p)
{
    playlist = std::move (p);
    juce::SparseSet<int> all;
    all.addRange ({ 0, items.getNumChildren() });
    deleteRows (all);
    if (playlist == nullptr)
        return;
    for (int i = 0; i < playlist->size(); ++i)
    {
        juce::ValueTree item ("item");
        item.setProperty ("SongFile", playlist->getSongFile (i).getFullPathName(), nullptr);
        items.appendChild (item, nullptr);
        bool video = false;
        playlist->getSongInfo (i, nullptr, &video, nullptr);
        // Kept in the item so that painting a row without a cover can choose between the note and
        // the film frame without asking the playlist again.
        items.getChild (i).setProperty ("IsVideoBacked", video, nullptr);
    }
}

juce::File PlaylistExtListboxData::getSongFile (int row) const
{
    // A row out of range gives an invalid tree whose property reads as empty text, so the result
    // is an empty File.
    return juce::File (items.getChild (row)["SongFile"].toString());
}

// Null without a playlist or when the playlist has no info for the song; paint then shows a
// message in place of the song. The bare pointer carries no ownership, so the rows ask for it anew
// in each resize and paint and do not store it.
MusicTrackInfo* PlaylistExtListboxData::getTrackInfo (int row)
{
    if (playlist == nullptr)
        return nullptr;
    return playlist->getTrackInfo (row).get();
}

void PlaylistExtListboxData::openRow (int row, bool play)
{
    if (row >= 0 && row < items.getNumChildren())
        panel.openSongFile (getSongFile (row), play);
}

ExtListboxItem* PlaylistExtListboxData::createItemComponent (int row, ExtListbox& owner)
{
    return new SongInPlaylistItem (owner, *this, row);
}

void PlaylistExtListboxData::showPopupMenu (juce::PopupMenu& menu, const juce::SparseSet<int>& selected)
{
    const bool any = ! selected.isEmpty();
    // Distance from the first to the last selected row, not the number of rows: with rows 2 and 5
    // selected it is 5 - 2 + 1 = 4. It is 1 exactly when a single row is selected, which is what
    // the single-song entries need.
    const int span = any ? selected[selected.size() - 1] - selected[0] + 1 : 0;
    const bool one = span == 1;
    menu.addItem (openSong, "Open Song", one);
    menu.addItem (playSong, "Play Song", one);
    menu.addSeparator();
    menu.addItem (removeSongs, span > 1 ? "Remove Songs from Playlist" : "Remove Song from Playlist", any);
    menu.addSeparator();
    menu.addItem (showSong, "Show song in file manager", one);
    menu.addItem (showAudio, "Show audio/video in file manager", one);
    menu.addSeparator();
    auto* document = coreServices().currentDocument();
    // The current document must exist on disk, because a playlist refers to songs by their path.
    menu.addItem (addCurrentSong, "Add Current Song to Playlist",
                  playlist != nullptr && document != nullptr && document->getFile().existsAsFile());

    juce::PopupMenu sub;
    // Kept as a member because a chosen id is only an offset into this list: firstRecent + 1 means
    // menuPlaylists[1]. At most three entries are offered, and a playlist without a name appears
    // under its file name.
    menuPlaylists.clear();
    if (auto* model = panel.getModel())
        menuPlaylists = model->getRecentPlaylists();
    for (size_t i = 0; i < menuPlaylists.size() && i < 3; ++i)
        sub.addItem (firstRecent + (int) i, menuPlaylists[i]->getName().isNotEmpty() ? menuPlaylists[i]->getName()
                                                                                  : menuPlaylists[i]->getFile().getFileNameWithoutExtension());
    if (! menuPlaylists.empty())
        sub.addSeparator();
    sub.addItem (otherPlaylist, "Add to other playlist...");
    sub.addSeparator();
    sub.addItem (newPlaylist, "Create new playlist...");
    menu.addSubMenu ("Add to playlist", sub, any);
}

// Returns true after the two choices that change the list on show, removing songs and adding the
// current one, and false otherwise, also when songs went into another playlist.
bool PlaylistExtListboxData::popupMenuItemChosen (int id, const juce::SparseSet<int>& selected)
{
    // The paths are collected before the switch, while the selected row numbers still match the
    // items. One song document among them is enough to set songDocuments, which the helpers
    // receive as fromSongsTab.
    std::vector<juce::File> files;
    bool songDocuments = false;
    for (int i = 0; i < selected.size(); ++i)
    {
        files.push_back (getSongFile (selected[i]));
        songDocuments = songDocuments || files.back().hasFileExtension (".song;.lvsong");
    }
    const int first = selected.isEmpty() ? 0 : selected[0];
    auto* model = panel.getModel();

    switch (id)
    {
        case openSong:
        case playSong:
            openRow (first, id == playSong);
            return false;
        case removeSongs:
            deleteRows (selected);
            return true;
        case showSong:
        {
            auto f = getSongFile (first);
            // A song document inside a song folder is shown by its folder, so the user sees the
            // song as one thing and not the files within it.
            if (f.getParentDirectory().hasFileExtension (SongPaths::kSongFolderExtension))
                f = f.getParentDirectory();
            revealInFileManager (f);
            return false;
        }
        case showAudio:
            if (playlist != nullptr)
            {
                juce::File audio;
                playlist->getSongInfo (first, nullptr, nullptr, &audio);
                // The path stays empty if the playlist has no audio file to give, and then nothing
                // is revealed.
                if (audio != juce::File())
                    revealInFileManager (audio);
            }
            return false;
        case addCurrentSong:
            if (auto* document = coreServices().currentDocument(); playlist != nullptr && document != nullptr
                                                                   && document->getFile().existsAsFile())
            {
                playlist->addSong (document->getFile().getFullPathName(), -1, true);
                playlist->save();
                return true;
            }
            return false;
        case otherPlaylist:
            PlaylistMenuHelpers::selectFromAllPlaylistsAndAdd (model, files, false, songDocuments);
            return false;
        case newPlaylist:
            // Asked before the dialog opens, so that a refusal does not cost the user a name
            // already typed.
            if (! PlaylistMenuHelpers::confirmAddingFolders (files))
                return false;
            PlaylistMenuHelpers::createNewPlaylist (model, model != nullptr ? model->getPlaylistsFolder() : juce::File(),
                                                    playlist != nullptr ? playlist->getFile().getParentDirectory() : juce::File(),
                                                    files, false, songDocuments, &panel);
            return false;
        default:
            break;
    }

    // Ids from firstRecent on stand for the playlists put into the sub-menu by the last
    // showPopupMenu. Choosing the playlist that is already on show does nothing, which keeps its
    // songs from being added to it a second time.
    if (id >= firstRecent && id < firstRecent + (int) menuPlaylists.size())
    {
        auto target = menuPlaylists[(size_t) (id - firstRecent)];
        if (playlist != nullptr && target->getFile() == playlist->getFile())
            return false;
        if (! PlaylistMenuHelpers::confirmAddingFolders (files))
            return false;
        PlaylistMenuHelpers::addFilesAndReport (files, target, false, songDocuments);
    }
    return false;
}

//==============================================================================
SongInPlaylistItem::SongInPlaylistItem (ExtListbox& owner, PlaylistExtListboxData& data, int row)
    : ExtListboxItem (owner, data, row, ExtListboxContentData::fillSelection | ExtListboxContentData::showMenuButton),
      list (data)
{
    menuButtonMinWidth = 100;
}

// Rounds to milliseconds first, so a length of zero or below half a millisecond gives an empty
// text, which paint takes as unknown. Seconds are then cut, not rounded: 245.9 gives "4:05". Hours
// appear from 3600 seconds on: 3725.4 gives "1:02:05".
juce::String SongInPlaylistItem::formatLength (float seconds)
{
    const int ms = juce::roundToInt (seconds * 1000.0f);
    if (ms == 0)
        return {};
    const int total = ms / 1000;
    if (total >= 3600)
        return juce::String::formatted ("%d:%02d:%02d", total / 3600, (total / 60) % 60, total % 60);
    return juce::String::formatted ("%d:%02d", total / 60, total % 60);
}

void SongInPlaylistItem::resized()
{
    ExtListboxItem::resized();
    auto r = getLocalBounds();
    // Without track info the picture area is left as it was; paint calls this method again once
    // there is info and the area is still empty.
    if (auto* info = list.getTrackInfo (row))
    {
        // These 16 and 3 pixels hold the row number and a gap. paint cuts the same amounts, so the
        // two must be changed together.
        r.removeFromLeft (juce::jmin (16, r.getWidth()));
        r.removeFromLeft (juce::jmin (3, r.getWidth()));
        int column = juce::jmin (r.getWidth(), r.getHeight());
        // The column follows the cover's shape, with 4 pixels of margin on each side. In a row 60
        // high, a 400 x 200 cover gives (60 - 8) * 400 / 200 + 8 = 112, so the picture gets 104 x
        // 52; without a cover the column is a square of 60. The jmax keeps an image height of 0
        // from dividing by zero.
        if (info->thumbnail.isValid())
            column = juce::jmin (r.getWidth(), (r.getHeight() - 8) * info->thumbnail.getWidth() / juce::jmax (1, info->thumbnail.getHeight()) + 8);
        auto area = r.removeFromLeft (column).reduced (4);
        iconArea = area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    }
}

void SongInPlaylistItem::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && ! e.mods.isAltDown())
    {
        // The menu works on the selection, so a row outside it is selected first. A selection that
        // already holds this row is kept, so the menu can act on several songs.
        if (! owner.isRowSelected (row))
            owner.selectRow (row);
        hover = false;
        owner.showPopupMenu();
        return;
    }
    // A press on the picture goes to the panel and does not reach the base class, so it is not
    // handled as an ordinary press on the row as well.
    if (iconArea.contains (e.getPosition()))
    {
        list.panel.songIconClicked (row);
        return;
    }
    ExtListboxItem::mouseDown (e);
}

void SongInPlaylistItem::paint (juce::Graphics& g)
{
    ExtListboxItem::paint (g);
    auto* info = list.getTrackInfo (row);
    const auto groupTitle = findColour (ThemeColours::groupTitle);
    const auto onSurface = findColour (ThemeColours::onSurface);
    auto r = getLocalBounds();
    // Keeps 30 pixels on the right free of text for the menu button.
    if ((flags & ExtListboxContentData::showMenuButton) != 0)
        r.removeFromRight (juce::jmin (30, r.getWidth()));

    // No track info: the row tells whether the song document itself is missing or only its audio
    // file, by looking for the document on disk. The number gets 30 pixels here, since no picture
    // column has to line up with it.
    if (info == nullptr)
    {
        g.setColour (groupTitle);
        g.setFont (16.0f);
        g.drawText (juce::String (row + 1), r.removeFromLeft (juce::jmin (30, r.getWidth())), juce::Justification::centredRight, true);
        r.removeFromLeft (juce::jmin (5, r.getWidth()));
        const auto songFile = list.getSongFile (row);
        const auto text = songFile.existsAsFile() ? "Audio file not found for song: \n" + songFile.getFileName()
                                                  : "Song file not found: \n" + songFile.getFileName();
        g.drawFittedText (text, r, juce::Justification::centred, 2);
        return;
    }

    // resized may have run before the track info was there and left the area empty, so it is
    // worked out now, before the picture and the marks need it.
    if (iconArea.isEmpty())
        resized();

    const auto dim = onSurface.withAlpha (0.4f);
    g.setColour (onSurface.withAlpha (0.6f));
    g.setFont (18.0f);
    // The number may be squeezed to 0.3 of its width, so that longer ones still fit into 16
    // pixels.
    g.drawFittedText (juce::String (row + 1), r.removeFromLeft (juce::jmin (16, r.getWidth())), juce::Justification::centred, 1, 0.3f);
    r.removeFromLeft (juce::jmin (3, r.getWidth()));

    if (info->thumbnail.isValid())
    {
        g.drawImageWithin (info->thumbnail, iconArea.getX(), iconArea.getY(), iconArea.getWidth(), iconArea.getHeight(),
                           juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (findColour (ThemeColours::surface2).contrasting (1.0f).withAlpha (0.1f));
        g.drawRoundedRectangle (iconArea.toFloat(), 4.0f, 2.0f);
        drawDefaultSongPicture (g, iconArea.reduced (4).toFloat(), (bool) list.items.getChild (row)["IsVideoBacked"],
                                onSurface.withAlpha (0.5f));
    }

    const bool current = row == list.panel.getCurrentSongIndex();
    // Under the mouse the mark shows what a click would do, otherwise what the song is doing.
    // Current and playing: pause when hovered, else the bars; current and paused: play when
    // hovered, else the paused mark. Other rows show play when hovered and no mark at all
    // otherwise.
    juce::Drawable* mark = nullptr;
    if (current)
        mark = (hover ? list.icons[list.paused ? 0 : 2] : list.icons[list.paused ? 3 : 1]).get();
    else if (hover)
        mark = list.icons[0].get();
    // The marks are 32 x 32, so 16 pixels off the centre puts them in the middle of the picture.
    if (mark != nullptr)
        mark->drawAt (g, (float) iconArea.getCentreX() - 16.0f, (float) iconArea.getCentreY() - 16.0f, 1.0f);

    // Adds back the two margins of 4 that resized took off, so the text starts where the picture
    // column ends: 104 + 8 = 112.
    const int column = juce::jmin (iconArea.getWidth() + 8, r.getWidth());
    // Taken before the picture is cut off, so the test below is on picture and text together. At
    // 141 pixels with a square picture column of 60, the text gets 141 - 60 - 5 - 10 = 66.
    const int widthForPictureAndText = r.getWidth();
    r.removeFromLeft (column);
    r.removeFromLeft (juce::jmin (5, r.getWidth()));
    auto text = r.withWidth (juce::jmax (0, r.getWidth() - 10));
    const auto& tags = info->tags;

    if (widthForPictureAndText > 140)
    {
        const int top = getLocalBounds().getY();
        g.setColour (groupTitle);
        g.setFont (18.0f);
        g.drawFittedText (tags.title, text.getX(), top + 5, text.getWidth(), 18, juce::Justification::centredLeft, 1);
        int next = top + 23;
        const auto line2 = tags.artist + " - " + tags.album;
        // The separator alone is 3 characters long, so anything longer means that an artist or an
        // album is known.
        if (line2.length() > 3)
        {
            g.setColour (onSurface);
            g.setFont (16.0f);
            g.drawFittedText (line2, text.getX(), next, text.getWidth(), 16, juce::Justification::centredLeft, 1);
            next = top + 39;
        }
        const auto length = formatLength (tags.lengthSeconds);
        // getIntValue reads the leading digits, so "1999-05-01" counts as 1999 and an empty or
        // wordy tag as 0, which hides the year.
        const bool hasYear = tags.year.getIntValue() >= 1900;
        juce::String line3 = length;
        // A length standing alone gets a label to explain it; beside a genre or year it needs
        // none, as in "4:05 - Rock - 1999".
        if (length.isNotEmpty() && tags.genre.isEmpty() && ! hasYear)
            line3 = "Duration: " + length;
        if (tags.genre.isNotEmpty())
            line3 << " - " << tags.genre;
        if (hasYear)
            line3 << " - " << tags.year;
        g.setColour (dim);
        g.setFont (12.0f);
        g.drawFittedText (line3, text.getX(), next, text.getWidth(), 20, juce::Justification::centredLeft, 1);
    }
    else if (r.getWidth() > 40)
    {
        g.setColour (groupTitle);
        juce::AttributedString s;
        s.append (tags.title, juce::Font (16.0f), groupTitle);
        s.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (s, (float) text.getWidth());
        // Moves the text down by 19 - 16 * 0.8 = 6.2 pixels from the top of the row.
        layout.draw (g, text.toFloat().withTrimmedTop (19.0f - 16.0f * 0.8f));
    }
}
