/*
 * Shows and runs the stem rows in the audio track's header, where each row has a name, solo and
 * mute toggles, edges that drag its height and a body that drags its order. Player and stem model
 * callbacks decide when rows exist, and rebuildRows() creates them afresh from the mix and the
 * model. Row gestures go through the owning header, which writes heights, order and names to the
 * stems' trees and updates the waveform view. A rebuild destroys the row components, so menu
 * results and reorder notices that start in a row are posted to the message loop.
 */
#include "ui/AudioTrackHeader.h"

#include "app/CoreServices.h"
#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"
#include "model/MarkerLabelSet.h"
#include "ui/tracks/MarkerLabelSetEditor.h"
#include "ui/settings/ThemeColours.h"

// Text and toggle states are set without notification, so building a row neither renames a stem
// nor changes the mix. The label ignores the mouse, which leaves presses on the name to the row
// for dragging and the menu; mouseDoubleClick() opens its editor instead.
AudioTrackHeader::StemRowComponent::StemRowComponent (AudioTrackHeader& o, int track, int offset, int channels, const juce::String& name,
                                                      juce::Colour c, bool solo, bool muted)
    : trackIndex (track), channelOffset (offset), numChannels (channels), colour (c), owner (o)
{
    nameLabel.setWordWrap (true);
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setColour (juce::Label::textColourId, colour);
    nameLabel.setInterceptsMouseClicks (false, false);
    nameLabel.onTextChange = [this] { owner.renameStem (trackIndex, nameLabel.getText()); };
    addAndMakeVisible (nameLabel);

    soloButton.setClickingTogglesState (true);
    soloButton.setColour (ThemeColours::controlPrimary, juce::Colour (0xff14b031));
    soloButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff14b031));
    soloButton.setToggleState (solo, juce::dontSendNotification);
    // -1 stands for no solo, as it does in rebuildRows().
    soloButton.onClick = [this] { owner.stems.setSoloTrack (soloButton.getToggleState() ? trackIndex : -1); };
    muteButton.setClickingTogglesState (true);
    muteButton.setColour (ThemeColours::controlPrimary, juce::Colour (0xffce2d25));
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffce2d25));
    muteButton.setToggleState (muted, juce::dontSendNotification);
    muteButton.onClick = [this] { owner.stems.setTrackMute (trackIndex, muteButton.getToggleState(), nullptr, true); };
    for (auto* b : { &soloButton, &muteButton })
    {
        // Clicking a toggle must not take the keyboard focus away from the component that has it.
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
}

void AudioTrackHeader::StemRowComponent::resized()
{
    const auto r = getLocalBounds();
    // The limit is 10 pixels per channel: a mono row needs a height of 10, a stereo row 20. The
    // channel count is tested first to keep the division valid.
    const bool roomy = numChannels > 0 && r.getHeight() / numChannels >= 10;
    soloButton.setVisible (roomy);
    muteButton.setVisible (roomy);
    // A row this low only shows its name where the last roomy layout put it.
    if (! roomy)
        return;
    const int s = (r.getHeight() - 2) / 2;
    // From a height of 34 up, "S" sits above "M". At height 40, s and size are 19: "S" starts at y
    // 3 and is 17 high, "M" starts at y 22 with 17 pixels left to it and is 15 high.
    if (s >= 16)
    {
        const int size = juce::jmin (s, 20);
        const int w = juce::jmin (r.getWidth(), size);
        const int h = juce::jmin (r.getHeight() - 4, size);
        const int below = juce::jmin (r.getHeight() - 4 - h, size); // what the "S" toggle leaves for the "M"
        soloButton.setBounds (r.getRight() + 1 - w, r.getY() + 3, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        muteButton.setBounds (r.getRight() + 1 - w, r.getY() + 3 + h, juce::jmax (0, w - 2), juce::jmax (0, below - 2));
        nameLabel.setBounds (r.withTrimmedRight (juce::jmin (r.getWidth(), size - 4)));
    }
    else
    {
        // Lower rows put "S" to the left of "M". At height 20 the size is 16 and, given enough
        // width, both toggles are 14 by 14. The label keeps the full width; it was added first, so
        // the toggles are drawn over it.
        const int size = juce::jlimit (10, 16, r.getHeight());
        const int w = juce::jmin (r.getWidth(), size);
        const int h = juce::jmin (r.getHeight() - 4, size);
        const int soloWidth = juce::jmin (r.getWidth() - w, size);
        muteButton.setBounds (r.getRight() + 1 - w, r.getY() + 3, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        soloButton.setBounds (r.getRight() + 1 - w - soloWidth, r.getY() + 3, juce::jmax (0, soloWidth - 2), juce::jmax (0, h - 2));
        nameLabel.setBounds (r);
    }
}

// The resize cursor covers the same four pixels at each edge that mouseDown() takes as an edge
// press, so the two tests must change together.
void AudioTrackHeader::StemRowComponent::mouseMove (const juce::MouseEvent& e)
{
    if (dragState == rowPressed || dragState == rowDragging)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (e.y < 4 || e.y > getHeight() - 4)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void AudioTrackHeader::StemRowComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
    {
        if (e.mods.isLeftButtonDown())
        {
            heightAtPress = getHeight();
            // In a row 40 pixels high, y 0 to 3 presses the top edge, 37 to 39 the bottom edge and
            // the rest the row itself. Nothing moves yet; mouseDrag() turns the pressed state into
            // a dragging one.
            dragState = e.y <= 3 ? topEdgePressed : e.y > getHeight() - 4 ? bottomEdgePressed : rowPressed;
        }
        return;
    }
    if (! isEnabled())
        return;
    // The callbacks hold a guarded pointer to the header and a copy of the track index, never this
    // row, because the row can be gone by the time the menu returns.
    juce::Component::SafePointer<AudioTrackHeader> header (&owner);
    const int track = trackIndex;
    owner.createRowMenu (track).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [header, track] (int result)
    {
        // After the menu has closed: hiding rebuilds the rows, this one included.
        juce::MessageManager::callAsync ([header, track, result]
        {
            if (header != nullptr)
                header->handleRowMenuResult (track, result);
        });
    });
}

void AudioTrackHeader::StemRowComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // Both positions are this row's coordinates now, so their difference is the pointer's travel
    // even while an edge drag moves the row.
    const int d = e.getMouseDownY() - e.y;
    // Travel under four pixels counts as a click, so a slightly shaky press neither resizes nor
    // reorders.
    const bool moved = std::abs (d) >= 4;
    switch (dragState)
    {
        case topEdgePressed:
        case bottomEdgePressed:
            if (moved)
            {
                dragState = dragState == topEdgePressed ? topEdgeDragging : bottomEdgeDragging;
                lastDragValue = getHeight();
            }
            break;
        case topEdgeDragging:
        case bottomEdgeDragging:
        {
            // d is positive upwards, and lastDragValue is the previous d plus the height at the
            // press, so delta is the travel since the last event, positive downwards. With a press
            // height of 40 and the pointer 7 and then 9 pixels down, d is -7 and then -9: the
            // first delta is 40 + 7 - 40 = 7 and the stored value 33, the second 33 + 9 - 40 = 2.
            const int delta = lastDragValue - d - heightAtPress;
            lastDragValue = d + heightAtPress;
            owner.resizeRowsAt (owner.indexOfRow (this), delta, dragState == topEdgeDragging);
            break;
        }
        case rowPressed:
            if (moved)
            {
                dragState = rowDragging;
                owner.beginRowDrag (this);
                // The container only carries the picture under the pointer. The drop position is
                // tracked by the header, so reordering works without a container too.
                if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                {
                    // Half of the image's height of 24 goes above the pointer, and its left edge
                    // lies 6 pixels right of the row's own.
                    const juce::Point<int> offset (6 - e.x, -12);
                    container->startDragging ("StemTrackHeader", this, juce::ScaledImage (createDragImage()), false, &offset, &e.source);
                }
                // Repeats mouseDrag() every 20 ms even while the pointer rests, which keeps the
                // drop index current.
                beginDragAutoRepeat (20);
            }
            break;
        case rowDragging:
            owner.updateDropIndex (e);
            break;
        default:
            break;
    }
}

// Plain clicks and edge drags end here as well; with no row being moved, finishRowDrag() leaves
// the order alone.
void AudioTrackHeader::StemRowComponent::mouseUp (const juce::MouseEvent&)
{
    dragState = idle;
    owner.finishRowDrag();
}

juce::Image AudioTrackHeader::StemRowComponent::createDragImage() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const float scale = display != nullptr ? (float) display->scale : 1.0f;
    const int w = juce::jmax (1, getWidth());
    // The bitmap is sized in the primary display's pixels: a row 100 wide at scale 2 gives 200 by
    // 48. The transform below lets the drawing code keep using unscaled coordinates. The width is
    // at least 1, so an image can be made even for a row without width.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt (24.0f * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto back = colour.contrasting();
    g.fillAll (back);
    g.setColour (back.contrasting());
    g.drawRect (0, 0, w, 24, 1);
    g.setColour (colour);
    g.setFont (nameLabel.getFont());
    g.drawFittedText (nameLabel.getText(), 0, 0, w, 24, juce::Justification::centred, 1);
    return image;
}

// The label gets no clicks of its own, so the row opens the editor. Its result arrives through
// onTextChange in renameStem().
void AudioTrackHeader::StemRowComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled() && ! e.mods.isPopupMenu())
        nameLabel.showEditor();
}

//==============================================================================
AudioTrackHeader::AudioTrackHeader (const juce::String& name, WaveformView* view, StemsDataModel& s, AudioDataModel& a)
    : TrackHeader (name, view, true, false, {}), stems (s), audio (a), waveformView (view)
{
    // The pointer is loaded once and kept, so the destructor deregisters from the very object
    // registered with here. Without a player the header still follows the stem model.
    player = coreServices().player.load();
    if (player != nullptr)
        player->addListener (this);
    stems.addListener (this);
    // When stems are already playing, no source change is due to announce them, so the rows are
    // built at once.
    if (player != nullptr && player->isPlayingStems())
    {
        showStems = true;
        rebuildRows();
    }
}

AudioTrackHeader::~AudioTrackHeader()
{
    stems.removeListener (this);
    if (player != nullptr)
        player->removeListener (this);
}

// An index without a row yields a default StemRow. The mute state is read from the button, not
// from the mix, so the button has to be up to date before anyone asks.
WaveformView::StemRow AudioTrackHeader::getStemRow (int index) const
{
    WaveformView::StemRow row;
    if (auto* r = getRow (index))
    {
        row.channelOffset = r->channelOffset;
        row.numChannels = r->numChannels;
        row.height = r->getHeight();
        row.muted = r->getMuteButton().getToggleState();
        row.colour = r->colour;
    }
    return row;
}

// Null for a stem without a row, such as a hidden one, so callers must check.
AudioTrackHeader::StemRowComponent* AudioTrackHeader::rowForTrack (int stem) const
{
    for (auto& r : rows)
        if (r->trackIndex == stem)
            return r.get();
    return nullptr;
}

void AudioTrackHeader::rebuildRows()
{
    // The drag state goes first, because movingRow points into the rows about to be destroyed.
    movingRow = nullptr;
    dropIndex = -1;
    rows.clear();
    totalChannels = 0;
    auto mix = audio.getStemsMix();
    if (! showStems || mix == nullptr)
    {
        afterRowsChanged();
        return;
    }

    std::vector<int> candidates;
    std::vector<int> offsets ((size_t) mix->getNumSources(), 0);
    int offset = 0, withSource = 0, mutedCount = 0, unmuted = -1;
    for (int i = 0; i < mix->getNumSources(); ++i)
    {
        // Every track of the mix moves the offset on, hidden ones and those without a source
        // included, so that a row's offset matches its place among the mix's channels. Channel
        // counts of 2, 1 and 2 give the offsets 0, 2 and 3.
        offsets[(size_t) i] = offset;
        const int k = mix->getTrackChannelCount (i);
        offset += juce::jmax (0, k);
        if (mix->hasSource (i))
        {
            ++withSource;
            if (mix->isMuted (i))
                ++mutedCount;
            else
                unmuted = i;
        }
        // Only tracks that are not hidden, have a source and have at least one channel get a row.
        if (! stems.isTrackIgnored (i) && mix->hasSource (i) && k > 0)
            candidates.push_back (i);
    }
    // The sort is stable, so tracks with equal order values stay in mix order.
    std::stable_sort (candidates.begin(), candidates.end(), [this] (int a, int b) { return stems.getTrackOrder (a) < stems.getTrackOrder (b); });
    // Solo is worked out from the mutes: if all sources but one are muted, that one is soloed.
    // With four sources and three muted, 4 == 3 + 1 holds and unmuted is the index left over.
    // Hidden tracks count too, since they are part of the mix.
    const int solo = withSource > 0 && withSource == mutedCount + 1 ? unmuted : -1;

    auto labels = stems.getLabelSet();
    const auto base = findColour (ThemeColours::audioWaveform, true);
    for (int g : candidates)
    {
        const auto name = stems.getTrackDisplayName (g);
        const auto colour = labels->getColourForText (name, base, true);
        auto row = std::make_unique<StemRowComponent> (*this, g, offsets[(size_t) g], mix->getTrackChannelCount (g), name, colour, g == solo,
                                                       mix->isMuted (g));
        // A stored scale that is zero or negative is replaced by 1, so the row keeps a usable
        // height.
        row->heightScale = stems.getTrackHeightScale (g) > 0.0 ? stems.getTrackHeightScale (g) : 1.0;
        totalChannels += row->numChannels;
        addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
    afterRowsChanged();
}

// The layout comes first, because getStemRow() reports heights taken from the rows' bounds. It
// also runs when the rows have just been removed, so that the waveform view drops its old picture.
void AudioTrackHeader::afterRowsChanged()
{
    resized();
    if (waveformView != nullptr)
    {
        waveformView->updateWaveformColours();
        waveformView->invalidateTiles();
    }
    repaint();
}

juce::Rectangle<int> AudioTrackHeader::getRowArea() const
{
    // The rows fill the name label's area below a band that keeps the header's name readable at
    // the top, and leave a strip free at the bottom.
    constexpr int kNameBand = 15, kBottomGap = 12;
    const auto& label = getNameLabel();
    const auto l = label.getBounds();
    const auto border = label.getBorderSize();
    const int inset = juce::jmin (l.getWidth(), 2);
    // A low label gives up the name band first, then the bottom gap, and the row area shrinks to
    // zero instead of going negative. A label 100 high, ignoring its border, leaves 100 - 15 - 12
    // = 73 pixels for rows.
    const int band = juce::jmin (l.getHeight(), kNameBand);
    const int gap = juce::jmin (l.getHeight() - band, kBottomGap);
    return { l.getX() + border.getLeft() + inset, l.getY() + band + border.getTop(),
             juce::jmax (0, l.getWidth() - border.getLeft() - inset - border.getRight()),
             juce::jmax (0, l.getHeight() - band - gap - border.getTop() - border.getBottom()) };
}

void AudioTrackHeader::resized()
{
    TrackHeader::resized();
    if (! showStems || audio.getStemsMix() == nullptr || totalChannels <= 0)
        return;
    const auto area = getRowArea();
    // One whole-pixel unit per channel, so that a row's scale always gives the same height.
    const int unit = area.getHeight() / totalChannels;
    if (unit <= 0)
        return;
    int y = area.getY();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& r = *rows[i];
        int h = juce::roundToInt (r.numChannels * r.heightScale * unit);
        // The last row takes what rounding and the whole-pixel unit leave over. Two stereo rows in
        // 205 pixels have a unit of 51: the first is 102 high, the last 103. Its own scale
        // therefore has no effect on its height here.
        if (i + 1 == rows.size())
            h = area.getBottom() - y;
        r.setBounds (area.getX(), y, area.getWidth(), juce::jmax (0, h));
        y += h;
    }
}

// Recolours the existing rows in place, without a rebuild, from the text their labels show now.
void AudioTrackHeader::refreshTrackColours()
{
    auto labels = stems.getLabelSet();
    const auto base = findColour (ThemeColours::audioWaveform, true);
    for (auto& r : rows)
    {
        r->colour = labels->getColourForText (r->getNameLabel().getText(), base, true);
        r->getNameLabel().setColour (juce::Label::textColourId, r->colour);
    }
    if (waveformView != nullptr)
        waveformView->updateWaveformColours();
    repaint();
}

void AudioTrackHeader::editLabelSet()
{
    juce::Component::SafePointer<AudioTrackHeader> safe (this);
    MarkerLabelSetEditor::showDialog ("Audio Label-Color Scheme Editor", stems.getLabelSet(), nullptr, this,
                                      "Refresh track colors and re-order as above",
                                      [safe] (int, bool apply, MarkerLabelSet*)
                                      {
                                          // The dialog's callback can come after the header is
                                          // gone, hence the guarded pointer. Nothing changes
                                          // unless the edit was applied.
                                          if (! apply || safe == nullptr)
                                              return;
                                          safe->refreshTrackColours();
                                          if (safe->showStems)
                                              safe->stems.sortTracks();
                                      },
                                      "Stems");
}

// Each row holds its own copy of the scale, so the trees are written first and the rebuild then
// reads the new values back.
void AudioTrackHeader::resetTrackHeights()
{
    if (! showStems)
        return;
    for (auto& r : rows)
    {
        auto t = stems.getTrackTree (r->getTrackIndex());
        if (t.isValid())
            t.setProperty (IDs::StemHeightScale, 1.0, nullptr); // view state: no undo step
    }
    rebuildRows();
}

void AudioTrackHeader::sortTracks()
{
    stems.sortTracks();
}

// setBounds() with unchanged bounds would not trigger resized(), so each row's layout is run
// directly.
void AudioTrackHeader::relayoutRows()
{
    for (auto& r : rows)
        r->resized();
}

// Runs inside the name label's own text callback, so the rows are recoloured and not rebuilt: a
// rebuild would destroy that label. An unchanged name returns early and sends no notice. The
// colour is refreshed because it depends on the name.
void AudioTrackHeader::renameStem (int stem, const juce::String& newName)
{
    auto t = stems.getTrackTree (stem);
    if (! t.isValid() || stems.getTrackDisplayName (stem) == newName)
        return;
    t.setProperty (IDs::StemDisplayName, newName, nullptr);
    const auto stemName = stems.getTrackName (stem);
    stems.callListeners ([&] (StemsDataModel::Listener& l) { l.trackNameChanged (stem, stemName, newName); });
    refreshTrackColours();
}

// Item 1 hides the clicked track and 1000 + i shows hidden track i, so track 3 has the ID 1003.
// handleRowMenuResult() decodes the same numbers. The separator is added once, before the first
// hidden track.
juce::PopupMenu AudioTrackHeader::createRowMenu (int trackIndex) const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Hide Track", trackIndex >= 0);
    bool separated = false;
    for (int i = 0; i < stems.getTrackCount(); ++i)
    {
        if (! stems.isTrackIgnored (i))
            continue;
        if (! separated && menu.getNumItems() == 1)
            menu.addSeparator();
        separated = true;
        menu.addItem (1000 + i, "Show Track " + stems.getTrackDisplayName (i));
    }
    return menu;
}

// A dismissed menu returns 0, which matches neither branch.
void AudioTrackHeader::handleRowMenuResult (int trackIndex, int result)
{
    if (result == 1)
        stems.setTrackIgnored (trackIndex, true, nullptr, true);
    else if (result >= 1000)
        stems.setTrackIgnored (result - 1000, false, nullptr, true);
}

void AudioTrackHeader::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, bool isStems)
{
    // A null source removes the rows even when it is announced as stems.
    showStemRows (isStems && source != nullptr);
}

void AudioTrackHeader::showStemRows (bool playingStems)
{
    getNameLabel().setJustificationType (playingStems ? juce::Justification::topLeft : juce::Justification::centredLeft);
    showStems = playingStems;
    movingRow = nullptr;
    dropIndex = -1;
    rebuildRows();
}

int AudioTrackHeader::indexOfRow (const StemRowComponent* row) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row)
            return (int) i;
    return -1;
}

// Moves the border between two neighbouring rows by delta, positive downwards. A top edge is the
// bottom edge of the row above, so both cases become an upper and a lower row. The first row's top
// edge has no row above it and does nothing.
void AudioTrackHeader::resizeRowsAt (int row, int delta, bool topEdge)
{
    constexpr int kMinRowHeight = 15;
    const int upperIndex = topEdge ? row - 1 : row;
    const int lowerIndex = upperIndex + 1;
    if (row < 0 || row >= (int) rows.size() || upperIndex < 0)
        return;
    auto& upper = *rows[(size_t) upperIndex];
    auto* lower = lowerIndex < (int) rows.size() ? rows[(size_t) lowerIndex].get() : nullptr;

    const int upperHeight = upper.getHeight();
    bool lowerAtLeast = false;
    // The upper row's minimum is checked first: at height 40 a delta of -30 is cut to -25, leaving
    // 15. Otherwise the lower row is checked: with heights 40 and 30 a delta of 20 would leave it
    // 10, so it gets 15 and the upper row 55.
    if (upperHeight + delta < kMinRowHeight)
        delta = kMinRowHeight - upperHeight;
    else
        lowerAtLeast = lower != nullptr && lower->getHeight() - delta < kMinRowHeight;

    if (lowerAtLeast)
    {
        // The lower row keeps its bottom and the least height; the upper one takes the rest.
        const int bottom = lower->getBottom();
        upper.setSize (upper.getWidth(), upperHeight + lower->getHeight() - kMinRowHeight);
        lower->setBounds (lower->getX(), bottom - kMinRowHeight, lower->getWidth(), kMinRowHeight);
    }
    else
    {
        upper.setSize (upper.getWidth(), upperHeight + delta);
        if (lower != nullptr)
            lower->setBounds (lower->getX(), lower->getY() + delta, lower->getWidth(), juce::jmax (0, lower->getHeight() - delta));
    }

    // Heights become scales of the per-channel unit; too small an area keeps the old scales.
    const int h = getRowArea().getHeight();
    const int unit = totalChannels > 0 ? h / totalChannels : 0;
    if (h <= 0 || unit <= 0)
        return;
    for (auto& r : rows)
    {
        if (r->numChannels <= 0)
            continue;
        // This reverses the calculation in resized(): with a unit of 50, a stereo row 120 high
        // gets the scale 120 / (2 * 50) = 1.2, which gives 120 again at the next layout. All rows
        // are stored, not just the two that changed.
        r->heightScale = (double) r->getHeight() / (double) (r->numChannels * unit);
        auto t = stems.getTrackTree (r->trackIndex);
        if (t.isValid())
            t.setProperty (IDs::StemHeightScale, r->heightScale, nullptr); // view state: no undo step
    }
    if (waveformView != nullptr)
        waveformView->invalidateTiles();
}

void AudioTrackHeader::beginRowDrag (StemRowComponent* row)
{
    movingRow = row;
    dropIndex = -1;
}

void AudioTrackHeader::updateDropIndex (const juce::MouseEvent& e)
{
    updateDropIndexAt (e.getEventRelativeTo (this).getPosition());
}

// dropIndex is the gap the row would go into: 0 is above the first row, i + 1 below row i, and -1
// means no target. Leaving the header resets it to -1, so a release out there keeps the order.
void AudioTrackHeader::updateDropIndexAt (juce::Point<int> p)
{
    if (movingRow == nullptr)
        return;
    int index = -1;
    if (showStems && getLocalBounds().contains (p))
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto b = rows[i]->getBounds();
            if (p.y >= b.getY() && p.y < b.getBottom())
            {
                // The lower half of a row means the gap below it: over a first row spanning y 20
                // to 60, y 50 gives index 1 and y 30 gives 0.
                index = (int) i + (p.y > b.getCentreY() ? 1 : 0);
                break;
            }
        }
    if (index != dropIndex)
    {
        dropIndex = index;
        repaint();
    }
}

// The drag state is copied and cleared before any early return, so no drop mark stays on screen.
// Without a moving row, from is -1 and the order is kept.
void AudioTrackHeader::finishRowDrag()
{
    const int from = indexOfRow (movingRow);
    const int to = dropIndex;
    movingRow = nullptr;
    dropIndex = -1;
    repaint();
    // Dropping a row just above or just below itself leaves the order as it is.
    if (from < 0 || to < 0 || to == from || to == from + 1)
        return;

    auto moving = std::move (rows[(size_t) from]);
    rows.erase (rows.begin() + from);
    // Taking the row out shifts later gaps down by one. With A B C D, moving A (from 0) to gap 3
    // inserts at 2 and gives B C A D; moving D (from 3) to gap 1 inserts at 1 and gives A D B C.
    rows.insert (rows.begin() + (to > from ? to - 1 : to), std::move (moving));
    // Every row's position is written, not just the moved one's, since the move shifts its
    // neighbours as well.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto t = stems.getTrackTree (rows[i]->trackIndex);
        if (t.isValid())
            t.setProperty (IDs::StemOrder, (int) i, nullptr); // display order: no undo step
    }
    resized();
    if (waveformView != nullptr)
    {
        waveformView->updateWaveformColours();
        waveformView->invalidateTiles();
    }
    // The mixer strips follow the new order too; told after this gesture has ended, because the
    // rows are rebuilt then (the dragged one included).
    juce::Component::SafePointer<AudioTrackHeader> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->stems.callListeners ([] (StemsDataModel::Listener& l) { l.tracksReordered(); });
    });
}

void AudioTrackHeader::paint (juce::Graphics& g)
{
    TrackHeader::paint (g);
    if (! showStems || rows.empty())
        return;
    const auto separator = getNameLabel().findColour (ThemeColours::surface2).brighter (0.2f);
    const juce::Colour drop (0xff32cd32);
    // Gap 0 has no row above it, so its mark goes on the first row's top edge; the loop below
    // draws the other gaps on the bottom edge of the row before them.
    if (dropIndex == 0)
    {
        g.setColour (drop);
        g.fillRect (rows.front()->getX(), rows.front()->getY(), rows.front()->getWidth(), 2);
    }
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto b = rows[i]->getBounds();
        const bool here = dropIndex == (int) i + 1;
        g.setColour (here ? drop : separator);
        g.fillRect (b.getX(), b.getBottom() - (here ? 2 : 1), b.getWidth(), here ? 2 : 1);
    }
    // Covers the strip that getRowArea() leaves free under the last row.
    const int below = rows.back()->getBottom();
    if (below < getHeight())
    {
        g.setColour (findColour (ThemeColours::surface2));
        g.fillRect (0, below, getWidth(), getHeight() - below);
    }
}

void AudioTrackHeader::stemMuteChanged (int stem, bool muted)
{
    // The button is set before the waveform view is told, because getStemRow() reads the mute
    // state from it. No notification is sent, or onClick would write the mute back to the model.
    if (auto* r = rowForTrack (stem))
        r->getMuteButton().setToggleState (muted, juce::dontSendNotification);
    if (waveformView != nullptr)
        waveformView->stemMuteChanged();
}

void AudioTrackHeader::stemSoloChanged (int stem, bool solo)
{
    if (auto* r = rowForTrack (stem))
        r->getSoloButton().setToggleState (solo, juce::dontSendNotification);
}

// Also reached through the call posted by finishRowDrag(), so the dragged row is replaced only
// after its mouse handling is over.
void AudioTrackHeader::tracksReordered()
{
    if (showStems && audio.getStemsMix() != nullptr)
        rebuildRows();
}

void AudioTrackHeader::trackIgnoredChanged (int, bool)
{
    // The view is told whether or not rows are showing; the rows themselves change only during
    // stem playback.
    if (waveformView != nullptr)
        waveformView->stemIgnoredChanged();
    if (showStems)
        rebuildRows();
}

// A new mix can have other channel counts and offsets, which the rows copied when they were built,
// so they are made anew.
void AudioTrackHeader::stemsMixerChanged (std::shared_ptr<MultiMixer>, bool)
{
    if (showStems)
        rebuildRows();
}
