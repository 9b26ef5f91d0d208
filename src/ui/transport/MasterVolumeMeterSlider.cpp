/*
 * Draws the master volume slider with a stereo level meter behind its track and fits it into a
 * toolbar. A timer drives tick, which pulls a reading from levelSource, smooths it into two stored
 * levels, updates the clip hold and repaints; paint then works from that stored state. The
 * slider's own value takes a separate path: the binding ties it to the masterVolume property, and
 * the toolbar item listens to the slider through SliderOscSenderListener. Whether the meters show
 * is read from the settings at construction and written back when it is changed.
 */
#include "ui/transport/MasterVolumeMeterSlider.h"

#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "audio/DspProcessor.h"
#include "playback/SongAudioPlayer.h"
#include "ui/transport/TransportUiSettings.h"

#include <cmath>

namespace
{
const juce::Identifier kMetersEnabled { "CB.MasterVolumeMetersEnabled" };
// Bottom of the meter scale. It must stay negative, because levelToProportion divides by its
// negation.
constexpr float kFloorDb = -48.0f;
} // namespace

//==============================================================================
MasterVolumeMeterSlider::MeterSlider::MeterSlider()
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setNumDecimalPlacesToDisplay (0);
    setRange (0.0, 1.0, 0.01);
    // A double-click, or a single click with Alt held, returns the volume to 1.0.
    setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    setTooltip ("Master volume");
    metersEnabled = TransportUiSettings::getBool (IDs::UiState, kMetersEnabled, true);
    levelSource = &MasterVolumeMeterSlider::readProgramLevels;
    startTimer (33);
}

MasterVolumeMeterSlider::MeterSlider::~MeterSlider()
{
    // The timer base is destroyed after the members, so ticks end here, while levelSource still
    // exists.
    stopTimer();
}

float MasterVolumeMeterSlider::MeterSlider::levelToProportion (float level)
{
    // Written as a negated test so that NaN lands here too, along with zero and negative levels
    // that have no logarithm.
    if (! (level > 0.0f))
        return 0.0f;
    // Gain is capped at 1 and the result at the floor, which keeps the proportion in 0 to 1. A
    // gain of 0.5 is about -6 dB, giving (-6 + 48) / 48, or roughly 0.875.
    const float db = juce::jmax (kFloorDb, 20.0f * std::log10 (juce::jmin (level, 1.0f)));
    return (db - kFloorDb) / -kFloorDb;
}

// Runs whether or not the meters are shown, so the levels are current when they are switched on.
// Without a source the reading is zeros and the bars fall away.
void MasterVolumeMeterSlider::MeterSlider::tick()
{
    const auto levels = levelSource ? levelSource() : Levels {};
    auto smooth = [] (float& level, float a, float b)
    {
        const float v = juce::jlimit (0.0f, 1.0f, juce::jmax (a, b));
        // Fast rise, slow fall: a jump from 0 to 1 shows 0.65, then about 0.88 on the next tick,
        // while silence after 1 shows 0.86, then about 0.74.
        level = v > level ? level + (v - level) * 0.65f : level * 0.86f;
    };
    smooth (levelLeft, levels.peakLeft, levels.rmsLeft);
    smooth (levelRight, levels.peakRight, levels.rmsRight);

    if (levels.clipCount == lastClipCount)
    {
        if (clipHold > 0)
            --clipHold;
    }
    else
    {
        lastClipCount = levels.clipCount;
        // Thirty ticks of 33 ms keep the mark up for about a second; another change of the count
        // during that time starts the hold afresh.
        clipHold = 30;
    }
    repaint();
}

void MasterVolumeMeterSlider::MeterSlider::setMetersEnabled (bool enabled)
{
    metersEnabled = enabled;
    TransportUiSettings::set (IDs::UiState, kMetersEnabled, metersEnabled);
    repaint();
}

void MasterVolumeMeterSlider::MeterSlider::mouseDown (const juce::MouseEvent& e)
{
    // A right click is kept from the base class, so opening the menu does not also move the
    // volume.
    if (e.mods.isRightButtonDown())
        showMeterMenu();
    else
        juce::Slider::mouseDown (e);
}

void MasterVolumeMeterSlider::MeterSlider::showMeterMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Enable Meters", true, metersEnabled);
    // The menu answers later, when the slider may already be gone; the safe pointer turns null in
    // that case.
    juce::Component::SafePointer<MeterSlider> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int result)
    {
        if (self != nullptr)
            self->meterMenuChosen (result);
    });
}

void MasterVolumeMeterSlider::MeterSlider::meterMenuChosen (int result)
{
    if (result == 1)
        setMetersEnabled (! metersEnabled);
}

void MasterVolumeMeterSlider::MeterSlider::paintMeter (juce::Graphics& g, juce::Rectangle<float> area, float level) const
{
    area = area.reduced (1.0f, 0.0f);
    // Also guards the divisions by the width further down.
    if (area.isEmpty())
        return;
    g.setColour (juce::Colours::black.brighter (0.1f).withAlpha (0.75f));
    g.fillRect (area);

    const float w = area.getWidth();
    // With the 48 dB scale, -3 dB sits at 45/48 (0.9375) of the width and -1 dB at 47/48 (about
    // 0.979).
    const float x3 = area.getX() + w * levelToProportion (std::pow (10.0f, -3.0f / 20.0f));
    const float x1 = area.getX() + w * levelToProportion (std::pow (10.0f, -1.0f / 20.0f));
    const float filled = levelToProportion (level) * w;
    if (filled > 0.5f)
    {
        // The gradient spans the full area rather than the filled part, so a colour stays at its
        // level while the bar grows over it.
        juce::ColourGradient gradient (juce::Colours::lime.darker (0.5f).withAlpha (0.85f), area.getX(), 0.0f,
                                       (clipHold != 0 ? juce::Colours::red.brighter (0.35f) : juce::Colours::red).withAlpha (0.92f),
                                       area.getRight(), 0.0f, false);
        gradient.addColour ((x3 - area.getX()) / w, juce::Colours::yellow.withAlpha (0.88f));
        gradient.addColour ((x1 - area.getX()) / w, juce::Colours::red.withAlpha (0.92f));
        g.setGradientFill (gradient);
        g.fillRect (area.withWidth (filled));
    }
    g.setColour (juce::Colours::red.withAlpha (0.25f));
    g.fillRect (juce::Rectangle<float> (x1, area.getY(), area.getRight() - x1, area.getHeight()));
}

void MasterVolumeMeterSlider::MeterSlider::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    if (metersEnabled)
    {
        // At a height of 34 the bars take rows 2 to 14 and 20 to 32, and the 6 pixels trimmed
        // between them match the track drawn from 14 to 20. The jmin calls keep the slices inside
        // very low areas.
        auto meterArea = juce::Rectangle<int> (x, y + 2, w, juce::jmax (h - 4, 0));
        const int half = juce::jmax (4, meterArea.getHeight() / 2);
        auto upper = meterArea.removeFromTop (juce::jmin (meterArea.getHeight(), half));
        auto lower = meterArea.removeFromTop (juce::jmin (meterArea.getHeight(), half));
        upper.removeFromBottom (juce::jmin (3, upper.getHeight()));
        lower.removeFromTop (juce::jmin (3, lower.getHeight()));
        paintMeter (g, upper.toFloat(), levelLeft);
        paintMeter (g, lower.toFloat(), levelRight);
    }

    const float trackY = (float) y + (float) h * 0.5f - 3.0f;
    const float valueX = (float) x + (float) w * (float) valueToProportionOfLength (getValue());
    g.setColour (findColour (juce::Slider::backgroundColourId).withAlpha (0.85f));
    g.fillRoundedRectangle ((float) x, trackY, (float) w, 6.0f, 1.5f);
    if (valueX - (float) x > 0.5f)
    {
        g.setColour (findColour (juce::Slider::trackColourId).withAlpha (0.95f));
        g.fillRoundedRectangle ((float) x, trackY, valueX - (float) x, 6.0f, 1.5f);
    }

    const auto thumb = juce::Rectangle<float> (16.0f, 8.0f).withCentre ({ valueX, (float) y + (float) h * 0.5f });
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (thumb.translated (1.0f, 1.0f), 3.0f);
    g.setColour (findColour (juce::Slider::thumbColourId));
    g.fillRoundedRectangle (thumb, 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (thumb, 3.0f, 1.0f);

    if (metersEnabled && clipHold != 0)
    {
        // At normal widths the mark is 2 pixels wide and leaves 1 pixel free at the right edge.
        const int markW = juce::jmin (w, 4);
        g.setColour (juce::Colours::red.brighter (0.25f));
        g.fillRect (x + w - markW + 1, y + 2, markW - 2, h - 4);
    }
}

//==============================================================================
MasterVolumeMeterSlider::MasterVolumeMeterSlider (int id, DspDataModel& dsp)
    : juce::ToolbarItemComponent (id, "Master Volume", false),
      SliderOscSenderListener ("volume"),
      binding (slider, dsp.getState().getPropertyAsValue (IDs::masterVolume, nullptr), 1.0)
{
    addAndMakeVisible (slider);
    slider.addListener (this);
}

MasterVolumeMeterSlider::~MasterVolumeMeterSlider()
{
    slider.removeListener (this);
}

bool MasterVolumeMeterSlider::getToolbarItemSizes (int, bool isVertical, int& preferredSize, int& minSize, int& maxSize)
{
    // Returning false keeps the item out of vertical toolbars.
    if (isVertical)
        return false;
    preferredSize = 200;
    minSize = 120;
    maxSize = 220;
    return true;
}

void MasterVolumeMeterSlider::contentAreaChanged (const juce::Rectangle<int>& area)
{
    // Size comes first, since centring works from the current size.
    slider.setSize (area.getWidth() - 2, juce::jmin (area.getHeight() - 2, 34));
    slider.setCentrePosition (area.getCentre());
}

MasterVolumeMeterSlider::Levels MasterVolumeMeterSlider::readProgramLevels()
{
    // Loaded once into a local, so the null test and the call use the same pointer.
    auto* player = coreServices().player.load();
    if (player == nullptr)
        return {};
    const auto l = player->getDspProcessor().getOutputLevels();
    // The values are matched by position, so their order must follow the fields of Levels.
    return { l.peakLeft, l.peakRight, l.rmsLeft, l.rmsRight, l.clipCount };
}
