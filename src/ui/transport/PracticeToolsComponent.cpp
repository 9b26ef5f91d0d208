/*
 * Builds the practice tools row and hosts it in a floating window. The speed slider works on the
 * dsp tree's speed property, while the loop control and the metronome get their models directly,
 * so the three share no state here. The window is reached only through the caller's slot: a filled
 * slot means it is already open.
 */
#include "ui/transport/PracticeToolsComponent.h"

#include "app/Identifiers.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/RowLayout.h"

PracticeToolsComponent::PracticeToolsComponent (DspDataModel& dsp, TransportModel& transport, MetronomeDataModel& metronome,
                                                PhraseTrainerDataModel& phraseTrainer,
                                                juce::ApplicationCommandManager* commandManager)
    : tempo (dsp.getState().getPropertyAsValue (IDs::speed, nullptr)),
      loopControl (phraseTrainer, transport, commandManager),
      metronomePanel (metronome, &transport)
{
    addAndMakeVisible (tempoGroup);
    tempoGroup.addAndMakeVisible (tempo);
    addAndMakeVisible (loopControl);
    addAndMakeVisible (metronomePanel);
    setSize (700, 220);
}

void PracticeToolsComponent::resized()
{
    // At the initial 700 pixels the base widths add up to 650, which leaves 50 to spare: two gaps
    // of 25 and no margin, so the groups start at 0, 285 and 520.
    layoutComponentsInRow ({ 0, 0, getWidth(), 220 }, { &tempoGroup, &loopControl, &metronomePanel }, { 260, 210, 180 }, 1.0f, 30);
    tempo.setBounds (tempoGroup.getLocalBounds().reduced (10, 60));
}

void PracticeToolsComponent::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::surface0));
}

void PracticeToolsComponent::showWindow (FloatingToolWindow::OwnerSlot& slot, DspDataModel& dsp, TransportModel& transport,
                                         MetronomeDataModel& metronome, PhraseTrainerDataModel& phraseTrainer,
                                         juce::ApplicationCommandManager* commandManager)
{
    if (slot != nullptr)
    {
        slot->toFront (true);
        return;
    }
    auto* content = new PracticeToolsComponent (dsp, transport, metronome, phraseTrainer, commandManager);
    // The size is read before the content is handed to the window.
    const int w = content->getWidth(), h = content->getHeight();
    new FloatingToolWindow ("Tools", "ToolsWS", content, &slot, false, w, h, 100, 50, 10000, 10000, false, nullptr, false,
                            true, true, true, nullptr);
    // The sizes given above are the window's; the content keeps its own below the title bar.
    if (slot != nullptr)
        slot->setContentComponentSize (w, h);
}
