/*
 * Builds the row of channel strips, stems first and then the fixed Mix, Metronome and Keyboard
 * strips, along with the fader and flat button used inside them. User actions travel upwards: a
 * strip reports to the MixerComponent, which relays to its own listener. Values travel down
 * through setStripState or updateFromStemMixer, and fader and pan changes made that way are also
 * notified, asynchronously. The stem strips are created once in the constructor, and
 * applyStripLayout decides which of them show and in what order. Strip indices start at 0, while
 * the track numbers given to stem strips start at 1.
 */
#include "ui/transport/MixerComponent.h"

#include "audio/MultiMixer.h"
#include "model/MarkerLabelSet.h"
#include "ui/settings/ThemeColours.h"

#include <cmath>

//==============================================================================
juce::NormalisableRange<double> VolumeFader::logarithmicRange (float start, float end, float k)
{
    // Computed in float, as the faders have always mapped.
    const float span = std::exp2 (k) - 1.0f;
    // The first function turns a slider position x from 0 to 1 into a value, s + (e - s) * (2^(kx)
    // - 1) / (2^k - 1), and the second is its exact inverse; change them together. k must not be
    // 0, or span becomes 0 and both break down.
    return juce::NormalisableRange<double> (
        start, end,
        [k, span] (double s, double e, double x) { return (double) ((float) s + (float) (e - s) * (std::exp2 (k * (float) x) - 1.0f) / span); },
        [k, span] (double s, double e, double v) { return (double) (std::log2 (span * (float) (v - s) / (float) (e - s) + 1.0f) / k); });
}

const juce::NormalisableRange<double>& VolumeFader::sharedRange()
{
    // With k = 2 the span is 3, so half travel gives 2 * (2 - 1) / 3, about 0.67, and the value
    // 1.0 sits at about 66 % of the travel. Built once, on first use, and shared by the faders.
    static const auto range = logarithmicRange (0.0f, 2.0f, 2.0f);
    return range;
}

VolumeFader::VolumeFader (const juce::String& remoteName)
{
    setName (remoteName);
    // The range has to be set before the value, which the slider limits to whatever range it has
    // at that moment.
    setNormalisableRange (sharedRange());
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
    setDoubleClickReturnValue (true, 1.0);
    setValue (1.0, juce::dontSendNotification);
}

//==============================================================================
FlatTextButton::FlatTextButton (const juce::String& label, juce::Colour onColour) : juce::TextButton (label), on (onColour)
{
    // The state flips before onClick runs, so a click handler reads the new state from
    // getToggleState.
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

// Lit, whether toggled on or held down, means a fill in the on colour with white text; unlit text
// takes the on colour itself. Being disabled changes the text alone, so a disabled button that is
// on still shows its fill.
void FlatTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto surface = findColour (ThemeColours::surface2, true).brighter (0.2f);
    auto background = surface;
    auto textColour = on;
    if (getToggleState() || down)
    {
        background = on;
        textColour = juce::Colours::white;
    }
    else if (highlighted)
    {
        // Hovering replaces the surface colour with a fill of 20 % opacity, so what the parent
        // painted shows through.
        background = on.withAlpha (0.2f);
    }
    if (! isEnabled())
        textColour = juce::Colour (0xff555555);

    const auto r = getLocalBounds();
    g.setColour (background);
    g.fillRect (r);
    g.setColour (juce::Colours::grey.withAlpha (0.3f));
    g.drawHorizontalLine (0, 0.0f, (float) r.getWidth());
    g.setColour (juce::Colours::grey.withAlpha (0.1f));
    g.drawHorizontalLine (r.getBottom() - 1, 0.0f, (float) r.getWidth());
    // The text shrinks with the button: a height of 14 gives a font of 10, and from 19 upwards it
    // stays at 15.
    g.setFont (juce::Font ((float) juce::jmin (15, r.getHeight() - 4), juce::Font::bold));
    // A dark copy one pixel down and to the right acts as a shadow, so it must be drawn before the
    // text itself.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawText (getButtonText(), r.reduced (2).translated (1, 1), juce::Justification::centred, false);
    g.setColour (textColour);
    g.drawText (getButtonText(), r.reduced (2), juce::Justification::centred, false);
}

//==============================================================================
TrackMixComponent::TrackMixComponent()
{
    for (auto* c : std::initializer_list<juce::Component*> { &soloButton, &muteButton, &volumeFader, &panSlider })
        addAndMakeVisible (c);

    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
    panSlider.setDoubleClickReturnValue (true, 0.0);
    panSlider.setPopupDisplayEnabled (true, true, nullptr, 2000);
    panSlider.setValue (0.0, juce::dontSendNotification);

    // Volume arrives through the Slider::Listener interface, while pan, solo and mute use lambdas.
    // The listener is checked at each event, so a strip also works without one.
    volumeFader.addListener (this);
    panSlider.onValueChange = [this]
    {
        if (listener != nullptr)
            listener->trackPanChanged (trackNumber(), panSlider.getValue());
    };
    soloButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->trackSoloChanged (trackNumber(), soloButton.getToggleState());
    };
    muteButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->trackMuteChanged (trackNumber(), muteButton.getToggleState());
    };
}

TrackMixComponent::~TrackMixComponent()
{
    volumeFader.removeListener (this);
}

// Runs for values set by code with a notification too, not just for drags. Setting a value the
// fader already has sends nothing.
void TrackMixComponent::sliderValueChanged (juce::Slider* s)
{
    if (s == &volumeFader && listener != nullptr)
        listener->trackVolumeChanged (trackNumber(), (float) volumeFader.getValue());
}

void TrackMixComponent::setStemName (const juce::String& name)
{
    if (name == stemName)
        return;
    stemName = name;
    repaint();
}

// The fader's name follows the number, so track 1 has "stemTrack1Volume" and the Mix strip
// "stemTrack-1Volume".
void TrackMixComponent::setTrackIndex (int n)
{
    trackIndex = n;
    volumeFader.setName ("stemTrack" + juce::String (n) + "Volume");
}

void TrackMixComponent::setBandColour (juce::Colour c)
{
    colour = c;
    repaint();
}

// Silent for all four controls, unlike MixerComponent::resetAllStrips, which notifies fader and
// pan changes.
void TrackMixComponent::resetControls()
{
    volumeFader.setValue (1.0, juce::dontSendNotification);
    panSlider.setValue (0.0, juce::dontSendNotification);
    muteButton.setToggleState (false, juce::dontSendNotification);
    soloButton.setToggleState (false, juce::dontSendNotification);
}

void TrackMixComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (findColour (ThemeColours::surface2, true).brighter (0.1f), 0.0f, 0.0f,
                                             findColour (ThemeColours::surface1, true), 0.0f, (float) getHeight(), false));
    g.fillRect (getLocalBounds());
    // Uses the same inset of 5 and height of 24 that resized leaves free above the buttons; change
    // both together or the controls will cover the name.
    const auto band = getLocalBounds().reduced (5).removeFromTop (24);
    g.setColour (colour);
    g.fillRect (band);
    // Picks a text colour that stands out from the band, whatever colour the stem's label brings.
    g.setColour (colour.contrasting (1.0f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (stemName, band, juce::Justification::centred, 1);
}

// Takes slices from the top and gives the fader what remains. A strip 200 high has 190 inside the
// inset, and the band, buttons, pan and gaps use 93, which leaves 97 for the fader.
void TrackMixComponent::resized()
{
    auto r = getLocalBounds().reduced (5);
    r.removeFromTop (24);
    auto buttons = r.removeFromTop (30).reduced (4);
    if (soloButton.isVisible())
    {
        soloButton.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2).reduced (4));
        muteButton.setBounds (buttons.reduced (4));
    }
    else
    {
        // Without a solo button, mute sits centred at half the row's width and keeps the row's
        // full height of 22, against 14 when the two share it.
        muteButton.setBounds (buttons.withSizeKeepingCentre (buttons.getWidth() / 2, buttons.getHeight()));
    }
    r.removeFromTop (3);
    panSlider.setBounds (r.removeFromTop (30));
    r.removeFromTop (6);
    volumeFader.setBounds (r);
}

//==============================================================================
MixerComponent::MixerComponent (int numVisibleStrips, int numStrips)
{
    struct Fixed { TrackMixComponent* strip; const char* name; int track; };
    // Negative numbers keep the fixed strips apart from the stems, which count from 1.
    for (const auto& f : { Fixed { &mixStrip, "Mix", -1 }, Fixed { &metronomeStrip, "Metronome", -2 }, Fixed { &keyboardStrip, "Keyboard", -3 } })
    {
        f.strip->resetControls();
        f.strip->setStemName (f.name);
        f.strip->setTrackIndex (f.track);
        f.strip->setComponentID (juce::String (f.track));
        f.strip->hideSolo();
        f.strip->setListener (this);
    }
    for (int j = 0; j < numStrips; ++j)
    {
        // Held by pointer, so a strip keeps its address when the vector grows; as a child
        // component it must not move.
        auto strip = std::make_unique<TrackMixComponent>();
        strip->setComponentID (juce::String (j));
        strip->setListener (this);
        strips.push_back (std::move (strip));
    }
    // Has to come last, since the count is capped by the number of strips that exist.
    setNumVisibleStrips (numVisibleStrips);
}

MixerComponent::~MixerComponent() = default;

// Looks in the full set of strips, so a strip that is currently not shown is returned as well; an
// index out of range gives null.
TrackMixComponent* MixerComponent::getStrip (int index)
{
    return index >= 0 && index < (int) strips.size() ? strips[(size_t) index].get() : nullptr;
}

// Asking for 25 out of 20 strips gives 20, and a negative count gives none. A single stem gets no
// strip of its own: with n = 1 just the fixed strips show.
void MixerComponent::setNumVisibleStrips (int n)
{
    const int m = juce::jmin (n, (int) strips.size());
    std::vector<int> indices;
    for (int i = 0; i < m; ++i)
        indices.push_back (i);
    applyStripLayout (indices, m > 1);
}

// Indices without a strip are dropped: with 20 strips, {3, 25, 0} becomes {3, 0}. Unlike
// setNumVisibleStrips, one remaining index is enough to show the stems.
void MixerComponent::setStripOrder (const std::vector<int>& indices)
{
    std::vector<int> kept;
    for (int i : indices)
        if (i >= 0 && i < (int) strips.size())
            kept.push_back (i);
    applyStripLayout (kept, ! kept.empty());
}

void MixerComponent::applyStripLayout (const std::vector<int>& newOrder, bool show)
{
    // Repeating the current layout must change nothing, because going on would reset the names and
    // values of the strips.
    if (layoutApplied && newOrder == order && show == showStems)
        return;
    layoutApplied = true;
    order = newOrder;
    showStems = show;
    numVisible = (int) order.size();

    // This detaches the children without deleting them; the strips stay owned by this object.
    removeAllChildren();
    addAndMakeVisible (mixStrip);
    addAndMakeVisible (metronomeStrip);
    addAndMakeVisible (keyboardStrip);
    if (show)
    {
        for (int index : order)
        {
            auto& strip = *strips[(size_t) index];
            // A strip starts with default values and a number for a name until its real state
            // arrives: index 0 shows "1", has track number 1 and keeps the component ID "0".
            strip.resetControls();
            strip.setStemName (juce::String (index + 1));
            strip.setTrackIndex (index + 1);
            strip.setComponentID (juce::String (index));
            addAndMakeVisible (strip);
        }
    }
    setSize (getRequiredWidth(), getHeight());
    // setSize calls resized only when the size changes, and a mere reordering keeps the width, so
    // it is called here explicitly.
    resized();
    repaint();
}

// Covers the stems, a gap of a quarter strip and the three fixed strips, as resized places them.
// With a stripWidth of 80, four stems need 320 + 20 + 240 = 580.
int MixerComponent::getRequiredWidth() const
{
    return showStems ? stripWidth * numVisible + stripWidth / 4 + 3 * stripWidth : 3 * stripWidth;
}

// Mute is set silently, while a changed volume or pan reaches the listener later, from the message
// loop. An index without a strip is ignored.
void MixerComponent::setStripState (int index, const juce::String& name, float volume, float pan, bool muted)
{
    auto* strip = getStrip (index);
    if (strip == nullptr)
        return;
    strip->setStemName (name);
    strip->getFader().setValue (volume, juce::sendNotificationAsync);
    strip->getPan().setValue (pan, juce::sendNotificationAsync);
    strip->getMuteButton().setToggleState (muted, juce::dontSendNotification);
}

// Names go by position on screen, not by strip index: with the order {3, 0} the first name lands
// on strip 3. Strips beyond the end of the list keep the name they have.
void MixerComponent::setStemNames (const std::vector<juce::String>& names)
{
    if (! showStems)
        return;
    for (size_t i = 0; i < order.size() && i < names.size(); ++i)
        strips[(size_t) order[i]]->setStemName (names[i]);
}

void MixerComponent::updateStripColours (MarkerLabelSet* labels)
{
    if (labels == nullptr)
        return;
    for (int index : order)
    {
        auto& strip = *strips[(size_t) index];
        // The label is looked up by the strip's name, so names must be set first. A name that is
        // not in the label set leaves the band colour as it was.
        if (labels->getLabelIndex (strip.getStemName()) >= 0)
            strip.setBandColour (labels->getColourForText (strip.getStemName(), juce::Colours::grey).withAlpha (0.8f));
    }
}

void MixerComponent::updateFromStemMixer (MultiMixer* mixer)
{
    if (mixer == nullptr || ! showStems || mixer->getNumSources() == 0)
        return;
    for (int index : order)
        updateStrip (index, mixer);
    // Cleared after the strips are refreshed and before solo is worked out again, so a solo that
    // has ended does not stay lit.
    for (int index : order)
        strips[(size_t) index]->getSoloButton().setToggleState (false, juce::dontSendNotification);

    // Solo shows as every other stem muted.
    int withSource = 0, muted = 0, unmuted = -1;
    for (int i = 0; i < mixer->getNumSources(); ++i)
        if (mixer->hasSource (i))
        {
            ++withSource;
            if (mixer->isMuted (i))
                ++muted;
            else
                unmuted = i;
        }
    // With four sources, three of them muted, 4 == 3 + 1 and the open one lights up; with two
    // open, 4 is not 2 + 1. Just this count makes unmuted the one open source, and the search
    // makes sure that it has a visible place in the order.
    if (withSource > 0 && withSource == muted + 1 && std::find (order.begin(), order.end(), unmuted) != order.end())
        strips[(size_t) unmuted]->getSoloButton().setToggleState (true, juce::dontSendNotification);
}

// A strip without a matching source in the mixer keeps its present values.
void MixerComponent::updateStrip (int index, MultiMixer* mixer)
{
    auto* strip = getStrip (index);
    if (strip == nullptr || mixer == nullptr || index >= mixer->getNumSources())
        return;
    strip->getFader().setValue (mixer->getGain (index), juce::sendNotificationAsync);
    strip->getPan().setValue (mixer->getPan (index), juce::sendNotificationAsync);
    strip->getMuteButton().setToggleState (mixer->isMuted (index), juce::dontSendNotification);
}

// Covers the strips in the current order; the fixed strips keep their settings. Changed faders and
// pans notify the listener afterwards, the buttons do not.
void MixerComponent::resetAllStrips()
{
    for (int index : order)
    {
        auto& strip = *strips[(size_t) index];
        strip.getFader().setValue (1.0, juce::sendNotificationAsync);
        strip.getPan().setValue (0.0, juce::sendNotificationAsync);
        strip.getMuteButton().setToggleState (false, juce::dontSendNotification);
        strip.getSoloButton().setToggleState (false, juce::dontSendNotification);
    }
}

// The track number passes through unchanged, and without a listener the event is dropped. The
// three relays below work the same way.
void MixerComponent::trackVolumeChanged (int track, float volume)
{
    if (listener != nullptr)
        listener->trackVolumeChanged (track, volume);
}

void MixerComponent::trackPanChanged (int track, double pan)
{
    if (listener != nullptr)
        listener->trackPanChanged (track, pan);
}

void MixerComponent::trackMuteChanged (int track, bool muted)
{
    if (listener != nullptr)
        listener->trackMuteChanged (track, muted);
}

void MixerComponent::trackSoloChanged (int track, bool solo)
{
    if (listener != nullptr)
        listener->trackSoloChanged (track, solo);
}

void MixerComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface1, true));
    if (showStems)
    {
        g.setColour (juce::Colour (0xff808080).darker (0.4f));
        // Centres the line in the gap that resized leaves after the stems: with a stripWidth of 80
        // and four stems the gap runs from 323 to 343 and the line from 332 to 334. Below a height
        // of 100 it shrinks to nothing.
        g.fillRect (stripWidth / 8 + stripWidth * numVisible + 2, 50, 2, juce::jmax (0, getHeight() - 100));
    }
}

void MixerComponent::resized()
{
    auto r = getLocalBounds().reduced (3);
    // Each call cuts the next strip off the left end of what remains, so the order of the calls is
    // the order on screen.
    auto place = [&] (TrackMixComponent& strip) { strip.setBounds (r.removeFromLeft (stripWidth).reduced (1, 0)); };
    if (showStems)
    {
        for (int index : order)
            place (*strips[(size_t) index]);
        r.removeFromLeft (stripWidth / 4);
    }
    place (mixStrip);
    place (metronomeStrip);
    place (keyboardStrip);
}
