/*
 * Draws a playlist's summary and opens the dialog that edits its name and description. The
 * playlist's notifications drop the pictures and ask for a repaint; paint then fetches the cover
 * and the colours afresh, so what is shown is decided there. It takes the cover off the right side
 * first and fits the name, the description and the song count into what is left. An edit is
 * applied to the playlist that was shown at the double-click, even if the header shows another one
 * by then or is gone.
 */
#include "ui/browser/PlaylistHeader.h"

#include "ui/browser/PlaylistPropertiesDialog.h"
#include "ui/settings/ThemeColours.h"

PlaylistHeader::PlaylistHeader (bool coverColours) : useCoverColours (coverColours)
{
    colours = CoverColourScheme (findColour (ThemeColours::controlSurface));
}

PlaylistHeader::~PlaylistHeader()
{
    if (playlist != nullptr)
        playlist->removeListener (this);
}

void PlaylistHeader::setColours (juce::Colour colour)
{
    colours = CoverColourScheme (colour);
}

void PlaylistHeader::setPlaylist (std::shared_ptr<Playlist> newPlaylist)
{
    if (playlist != nullptr)
        playlist->removeListener (this);
    playlist = std::move (newPlaylist);
    if (playlist != nullptr)
        playlist->addListener (this);
    thumbnail = {};
    cover = {};
    repaint();
}

void PlaylistHeader::playlistChanged (int, int)
{
    // The playlist keeps a picture of its own made from the songs; unless it is cleared too, paint
    // would get the old one back.
    if (playlist != nullptr)
        playlist->clearThumbnail();
    thumbnail = {};
    cover = {};
    repaint();
}

void PlaylistHeader::trackInfoLoaded (std::shared_ptr<MusicTrackInfo>)
{
    thumbnail = {};
    cover = {};
    repaint();
}

void PlaylistHeader::paint (juce::Graphics& g)
{
    if (playlist != nullptr && playlist->size() > 0)
    {
        thumbnail = playlist->getThumbnail();
        cover = thumbnail;
        // Until the first song's picture has been read, the colours stay as they were;
        // trackInfoLoaded later brings another paint.
        if (useCoverColours)
            if (auto info = playlist->getTrackInfo (0); info != nullptr && info->thumbnailRead)
                colours = info->colours;
    }

    auto b = getLocalBounds();
    const bool compact = b.getHeight() < 66;
    g.fillAll (colours.background);

    if (playlist == nullptr)
    {
        g.setColour (colours.background.contrasting (1.0f));
        g.setFont (16.0f);
        juce::AttributedString text;
        text.append ("\nNo playlist file.\n\nOpen a playlist from the Browser tab's Playlist dir.", juce::Font (16.0f),
                     colours.background.contrasting (1.0f));
        text.setJustification (juce::Justification::centredTop);
        text.setWordWrap (juce::AttributedString::byWord);
        text.draw (g, b.toFloat());
        return;
    }

    if (! playlist->getFile().existsAsFile())
    {
        g.setColour (colours.detailText);
        g.setFont (16.0f);
        g.drawText ("Playlist file not found!", b, juce::Justification::centred, false);
        return;
    }

    if (b.getWidth() > 190)
    {
        if (cover.isValid())
        {
            // The column keeps the picture's proportions at full height: in a header 86 high
            // without a margin, a cover of 200 by 100 gets 86 * 200 / 100 = 172 pixels, but never
            // more than the whole width.
            const int columnWidth = juce::jmin (b.getWidth(), (b.getHeight() - 2 * coverMargin) * cover.getWidth() / juce::jmax (1, cover.getHeight())
                                                                  + 2 * coverMargin);
            auto column = b.removeFromRight (columnWidth).reduced (coverMargin);
            column.setSize (juce::jmax (0, column.getWidth()), juce::jmax (0, column.getHeight()));
            g.drawImageWithin (cover, column.getX(), column.getY(), column.getWidth(), column.getHeight(),
                               juce::RectanglePlacement::centred);
        }
        else
        {
            g.setFont (12.0f);
            auto column = b.removeFromRight (juce::jmin (b.getHeight(), b.getWidth())).reduced (coverMargin);
            const auto ink = colours.background.contrasting (1.0f).withAlpha (0.1f);
            g.setColour (ink);
            g.drawRoundedRectangle (column.toFloat(), 4.0f, 2.0f);
            g.drawText ("No Cover", column, juce::Justification::centred, false);
        }
        b.removeFromRight (juce::jmin (5, b.getWidth()));
    }

    const auto& description = playlist->getDescription();
    // Measured after the cover is taken off: a header of 240 by 86 with a square cover and the gap
    // of 5 leaves 149 pixels, too few for the description.
    const bool showDescription = ! compact && description.isNotEmpty() && b.getHeight() > 60 && b.getWidth() > 150;

    juce::Rectangle<int> text (b.getX() + 4, b.getY() + 4, juce::jmax (0, b.getWidth() - 8), juce::jmax (0, b.getHeight() - 8));
    if (compact)
    {
        const int shift = juce::jmin (5, text.getHeight());
        text.setY (text.getY() + shift);
        text.setHeight (text.getHeight() - shift);
    }

    const int nameHeight = compact ? 22 : 26;
    g.setColour (colours.primaryText);
    g.setFont (juce::Font ((float) nameHeight, juce::Font::bold));
    const int nameTop = text.getY();
    g.drawFittedText (playlist->getName(), text.getX(), nameTop, text.getWidth(), nameHeight, juce::Justification::centredLeft, 1);
    text.removeFromTop (juce::jmin (nameHeight + 4, text.getHeight()));

    // In a header 86 high this is 4 + 26 + 4 = 34, so without a description the count line is
    // drawn at 38.
    int lineStart = nameTop + nameHeight + 4;
    if (showDescription)
    {
        juce::TextLayout layout;
        juce::AttributedString s;
        s.append (description, juce::Font (14.0f), colours.detailText);
        s.setJustification (juce::Justification::topLeft);
        layout.createLayout (s, (float) text.getWidth());
        const float remaining = (float) text.getHeight();
        // Keeps 14 pixels free below the description. In a header 86 high, 48 remain under the
        // name, so a long text gets 34 and the rest is cut off.
        const float drawn = juce::jmin (layout.getHeight(), remaining - juce::jmin (14.0f, remaining));
        auto area = juce::Rectangle<float> ((float) text.getX(), (float) text.getY(), (float) text.getWidth(), drawn);
        if (description.length() > 100)
            area = area.translated (0.0f, -6.0f);
        // The clip must end with this block, or the count line below would be cut off too. The
        // layout is drawn at its full height, so the clip alone decides where the text stops.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area.toNearestInt());
        layout.draw (g, area.withHeight (layout.getHeight()));
        lineStart = (int) area.getBottom();
    }

    const int countHeight = compact ? 16 : 18;
    g.setColour (colours.extraText);
    g.setFont ((float) countHeight);
    g.drawFittedText (juce::String (playlist->size()) + " songs - " + playlist->getDurationText(), text.getX(), lineStart + 4,
                      text.getWidth(), countHeight, juce::Justification::centredLeft, 1);
}

juce::String PlaylistHeader::refusedNameMessage (const juce::String& keptName)
{
    return "A playlist's name needs more than dots and blanks. The playlist keeps its name \"" + keptName + "\".";
}

void PlaylistHeader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (playlist == nullptr)
        return;
    // By the time the dialog is answered the header may be gone or show another playlist; target
    // keeps the edited one alive.
    juce::Component::SafePointer<PlaylistHeader> self (this);
    auto target = playlist;
    PlaylistPropertiesDialog::showDialog ("Edit Playlist", playlist->getName(), playlist->getDescription(),
        [self, target] (int result, juce::String name, juce::String description)
        {
            if (result != 1)
                return;
            // Set before the name is looked at, so that it is saved even when the name is
            // unchanged or refused.
            target->setDescription (description);
            if (name == target->getName())
                target->save();
            else if (! target->setName (name))
            {
                target->save();
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Edit Playlist",
                                                        PlaylistHeader::refusedNameMessage (target->getName()));
            }
            if (self != nullptr)
                self->repaint();
        },
        false);
}
