#include "ui/transport/ToolsPanel.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/RowLayout.h"

ToolsPanel::ToolsPanel (DspDataModel& dsp, MetronomeDataModel& metronome, TransportModel& transport,
                        PhraseTrainerDataModel& phraseTrainer, juce::ApplicationCommandManager* commandManager)
    : tempo (dsp.getState().getPropertyAsValue (IDs::speed, nullptr)),
      pitch (dsp.getState()),
      metronomePanel (metronome, &transport),
      loopControl (phraseTrainer, transport, commandManager),
      songBinding (songFader, dsp.getState().getPropertyAsValue (IDs::songVolume, nullptr), 1.0),
      metronomeBinding (metronomeFader, metronome.getState().getPropertyAsValue (IDs::MetronomeVolume, nullptr), 1.0),
      keyboardBinding (keyboardFader,
                       DataModelStore::Get<PianoBarDataModel>()->getState().getPropertyAsValue (IDs::PB_Volume, nullptr), 1.0),
      panBinding (panSlider, dsp.getState().getPropertyAsValue (IDs::isoPan, nullptr), 0.0)
{
    setName ("ToolsPanel");
    setWantsKeyboardFocus (false);
    auto& row = getContent();
    row.addAndMakeVisible (metronomePanel);
    row.addAndMakeVisible (loopControl);
    row.addAndMakeVisible (speedGroup);
    speedGroup.setTextLabelPosition (juce::Justification::centred);
    speedGroup.setBounds (0, 8, 290, 70);
    speedGroup.addAndMakeVisible (tempo);
    tempo.setName ("speed");
    // Wider than its group on purpose: the group clips the slider's outer margins.
    tempo.setBounds (2, 25, 315, 55);
    row.addAndMakeVisible (pitchGroup);
    pitchGroup.setTextLabelPosition (juce::Justification::centred);
    pitchGroup.addAndMakeVisible (pitch);

    row.addAndMakeVisible (volumeGroup);
    volumeGroup.setTextLabelPosition (juce::Justification::centred);
    volumeGroup.setBounds (0, 8, 125, 212);
    panSlider.setName ("pan");
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 50, 20);
    panSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    panSlider.setPopupDisplayEnabled (true, true, nullptr, 2000);
    panBinding.show(); // the range was set after the binding showed the value
    const int faderX[] = { 5, 45, 85 };
    VolumeFader* const faders[] = { &songFader, &metronomeFader, &keyboardFader };
    for (int i = 0; i < 3; ++i)
    {
        faders[i]->setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
        faders[i]->setBounds (faderX[i], 50, 35, 130);
        volumeGroup.addAndMakeVisible (faders[i]);
    }
    panSlider.setBounds (48, 190, 67, 20);
    volumeGroup.addAndMakeVisible (panSlider);
    for (auto* label : { &songLabel, &metronomeLabel, &keyboardLabel, &panLabel })
        volumeGroup.addAndMakeVisible (label);
    AppLookAndFeel::configureLabel (songLabel, &songFader, false);
    AppLookAndFeel::configureLabel (metronomeLabel, &metronomeFader, false);
    AppLookAndFeel::configureLabel (keyboardLabel, &keyboardFader, false);
    AppLookAndFeel::configureLabel (panLabel, &panSlider, true);
    for (auto* label : { &metronomeLabel, &keyboardLabel })
        label->setBorderSize (juce::BorderSize<int> (1, 0, 1, 0));
    setSize (600, 400);
}

ToolsPanel::~ToolsPanel() = default;

void ToolsPanel::showMetronomeOptions (const juce::Point<int>* screenPosition)
{
    metronomePanel.ShowOptionsDialog (screenPosition);
}

void ToolsPanel::layoutRow (juce::Rectangle<int> area)
{
    layoutComponentsInRow (area, { &speedGroup, &loopControl, &metronomePanel, &volumeGroup },
                           { kSpeedWidth, kLoopWidth, kMetronomeWidth, kVolumeWidth }, getScaleFactor(), 30);
    // The speed group takes the row's top part (the pitch panel's place below stays free).
    const int r = juce::roundToInt (5.0f / getScaleFactor());
    speedGroup.setSize (speedGroup.getWidth(), juce::jmax (0, 100 - r));
    pitchGroup.setBounds (speedGroup.getX(), 100, speedGroup.getWidth(), 120);
    pitch.setBounds (pitchGroup.getLocalBounds().withSizeKeepingCentre (100, 32).translated (0, 4));
    const int volumeY = juce::jmin (volumeGroup.getY(), kRowHeight);
    volumeGroup.setBounds (volumeGroup.getX(), volumeY, volumeGroup.getWidth(), juce::jmax (0, kRowHeight - volumeY));
}

int ToolsPanel::contentWidth() const
{
    int right = 0;
    for (auto* c : { (const juce::Component*) &speedGroup, (const juce::Component*) &loopControl,
                     (const juce::Component*) &metronomePanel, (const juce::Component*) &volumeGroup })
        right = juce::jmax (right, c->getRight());
    return right - 10;
}
