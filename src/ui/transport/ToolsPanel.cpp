#include "ui/transport/ToolsPanel.h"

#include "app/Identifiers.h"
#include "ui/transport/RowLayout.h"

ToolsPanel::ToolsPanel (DspDataModel& dsp, MetronomeDataModel& metronome, TransportModel& transport,
                        PhraseTrainerDataModel& phraseTrainer, juce::ApplicationCommandManager* commandManager)
    : tempo (dsp.getState().getPropertyAsValue (IDs::speed, nullptr)),
      pitch (dsp.getState()),
      metronomePanel (metronome, &transport),
      loopControl (phraseTrainer, transport, commandManager)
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
    setSize (600, 400);
}

ToolsPanel::~ToolsPanel() = default;

void ToolsPanel::showMetronomeOptions (const juce::Point<int>* screenPosition)
{
    metronomePanel.ShowOptionsDialog (screenPosition);
}

void ToolsPanel::layoutRow (juce::Rectangle<int> area)
{
    layoutComponentsInRow (area, { &speedGroup, &loopControl, &metronomePanel }, { kSpeedWidth, kLoopWidth, kMetronomeWidth },
                           getScaleFactor(), 30);
    // The speed group takes the row's top part (the pitch panel's place below stays free).
    const int r = juce::roundToInt (5.0f / getScaleFactor());
    speedGroup.setSize (speedGroup.getWidth(), juce::jmax (0, 100 - r));
    pitchGroup.setBounds (speedGroup.getX(), 100, speedGroup.getWidth(), 120);
    pitch.setBounds (pitchGroup.getLocalBounds().withSizeKeepingCentre (100, 32).translated (0, 4));
}

int ToolsPanel::contentWidth() const
{
    int right = 0;
    for (auto* c : { (const juce::Component*) &speedGroup, (const juce::Component*) &loopControl,
                     (const juce::Component*) &metronomePanel })
        right = juce::jmax (right, c->getRight());
    return right - 10;
}
