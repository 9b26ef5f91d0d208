#include "ui/AudioTrackHeader.h"

#include "app/CoreServices.h"
#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"
#include "model/MarkerLabelSet.h"
#include "ui/tracks/MarkerLabelSetEditor.h"
#include "ui/settings/ThemeColours.h"

AudioTrackHeader::StemRowComponent::StemRowComponent (AudioTrackHeader& o, int track, int offset, int channels, const juce::String& name,
                                                      juce::Colour c, bool solo, bool muted)
    : trackIndex (track), channelOffset (offset), numChannels (channels), colour (c), owner (o)
{
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setColour (juce::Label::textColourId, colour);
    nameLabel.setInterceptsMouseClicks (false, false);
    nameLabel.setMinimumHorizontalScale (0.6f);
    nameLabel.onTextChange = [this] { owner.renameStem (trackIndex, nameLabel.getText()); };
    addAndMakeVisible (nameLabel);

    soloButton.setClickingTogglesState (true);
    soloButton.setColour (ThemeColours::controlPrimary, juce::Colour (0xff14b031));
    soloButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff14b031));
    soloButton.setToggleState (solo, juce::dontSendNotification);
    soloButton.onClick = [this] { owner.stems.setSoloTrack (soloButton.getToggleState() ? trackIndex : -1); };
    muteButton.setClickingTogglesState (true);
    muteButton.setColour (ThemeColours::controlPrimary, juce::Colour (0xffce2d25));
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffce2d25));
    muteButton.setToggleState (muted, juce::dontSendNotification);
    muteButton.onClick = [this] { owner.stems.setTrackMute (trackIndex, muteButton.getToggleState(), nullptr, true); };
    for (auto* b : { &soloButton, &muteButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
}

void AudioTrackHeader::StemRowComponent::resized()
{
    const auto r = getLocalBounds();
    const bool roomy = numChannels > 0 && r.getHeight() / numChannels >= 10;
    soloButton.setVisible (roomy);
    muteButton.setVisible (roomy);
    if (! roomy)
    {
        nameLabel.setBounds (r);
        return;
    }
    const int s = (r.getHeight() - 2) / 2;
    if (s >= 16)
    {
        const int size = juce::jmin (s, 20);
        const int w = juce::jmin (r.getWidth(), size);
        const int h = juce::jmin (r.getHeight() - 4, size);
        soloButton.setBounds (r.getRight() + 1 - w, r.getY() + 3, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        muteButton.setBounds (r.getRight() + 1 - w, r.getY() + 3 + h, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        nameLabel.setBounds (r.withTrimmedRight (juce::jmin (r.getWidth(), size - 4)));
    }
    else
    {
        const int size = juce::jlimit (10, 16, r.getHeight());
        const int w = juce::jmin (r.getWidth(), size);
        const int h = juce::jmin (r.getHeight() - 4, size);
        muteButton.setBounds (r.getRight() + 1 - w, r.getY() + 3, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        soloButton.setBounds (r.getRight() + 1 - 2 * w, r.getY() + 3, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        nameLabel.setBounds (r);
    }
}

void AudioTrackHeader::StemRowComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() || ! isEnabled())
        return;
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

void AudioTrackHeader::StemRowComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled() && ! e.mods.isPopupMenu())
        nameLabel.showEditor();
}

//==============================================================================
AudioTrackHeader::AudioTrackHeader (const juce::String& name, WaveformView* view, StemsDataModel& s, AudioDataModel& a)
    : TrackHeader (name, view, true, false, {}), stems (s), audio (a), waveformView (view)
{
    player = coreServices().player.load();
    if (player != nullptr)
        player->addListener (this);
    stems.addListener (this);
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

AudioTrackHeader::StemRowComponent* AudioTrackHeader::rowForTrack (int stem) const
{
    for (auto& r : rows)
        if (r->trackIndex == stem)
            return r.get();
    return nullptr;
}

void AudioTrackHeader::rebuildRows()
{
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
        if (! stems.isTrackIgnored (i) && mix->hasSource (i) && k > 0)
            candidates.push_back (i);
    }
    std::stable_sort (candidates.begin(), candidates.end(), [this] (int a, int b) { return stems.getTrackOrder (a) < stems.getTrackOrder (b); });
    const int solo = withSource > 0 && withSource == mutedCount + 1 ? unmuted : -1;

    auto labels = stems.getLabelSet();
    const auto base = findColour (ThemeColours::audioWaveform, true);
    for (int g : candidates)
    {
        const auto name = stems.getTrackDisplayName (g);
        const auto colour = labels->getColourForText (name, base, true);
        auto row = std::make_unique<StemRowComponent> (*this, g, offsets[(size_t) g], mix->getTrackChannelCount (g), name, colour, g == solo,
                                                       mix->isMuted (g));
        row->heightScale = stems.getTrackHeightScale (g) > 0.0 ? stems.getTrackHeightScale (g) : 1.0;
        totalChannels += row->numChannels;
        addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
    afterRowsChanged();
}

void AudioTrackHeader::afterRowsChanged()
{
    getNameLabel().setVisible (rows.empty());
    resized();
    if (waveformView != nullptr)
    {
        waveformView->updateWaveformColours();
        waveformView->invalidateTiles();
    }
    repaint();
}

void AudioTrackHeader::resized()
{
    TrackHeader::resized();
    if (rows.empty() || totalChannels <= 0)
        return;
    // The rows stack over the whole header, as the stem lanes do over the whole view.
    auto area = getLocalBounds().withTrimmedRight (getMenuButton().isVisible() ? getMenuButton().getWidth() + 2 : 0).reduced (2, 0);
    double units = 0.0;
    for (auto& r : rows)
        units += r->numChannels * r->heightScale;
    const double unit = units > 0.0 ? area.getHeight() / units : 0.0;
    int y = area.getY();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& r = *rows[i];
        int h = juce::roundToInt (r.numChannels * r.heightScale * unit);
        if (i + 1 == rows.size())
            h = area.getBottom() - y;
        r.setBounds (area.getX(), y, area.getWidth(), juce::jmax (0, h));
        y += h;
    }
}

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
                                          if (! apply || safe == nullptr)
                                              return;
                                          safe->refreshTrackColours();
                                          if (safe->showStems)
                                              safe->stems.sortTracks();
                                      },
                                      "Stems");
}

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

void AudioTrackHeader::handleRowMenuResult (int trackIndex, int result)
{
    if (result == 1)
        stems.setTrackIgnored (trackIndex, true, nullptr, true);
    else if (result >= 1000)
        stems.setTrackIgnored (result - 1000, false, nullptr, true);
}

void AudioTrackHeader::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, bool isStems)
{
    getNameLabel().setJustificationType (isStems ? juce::Justification::topLeft : juce::Justification::centredLeft);
    showStems = isStems && source != nullptr;
    rebuildRows();
}

void AudioTrackHeader::stemMuteChanged (int stem, bool muted)
{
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

void AudioTrackHeader::tracksReordered()
{
    if (showStems && audio.getStemsMix() != nullptr)
        rebuildRows();
}

void AudioTrackHeader::trackIgnoredChanged (int, bool)
{
    if (waveformView != nullptr)
        waveformView->stemIgnoredChanged();
    if (showStems)
        rebuildRows();
}

void AudioTrackHeader::stemsMixerChanged (std::shared_ptr<MultiMixer>, bool)
{
    if (showStems)
        rebuildRows();
}
