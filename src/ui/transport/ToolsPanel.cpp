/*
 * Builds a row of practice and volume controls, ties its sliders to model properties and lays the
 * row out. The constructor puts the groups and panels into the base class's content component and
 * gives the inner controls fixed coordinates. layoutRow then places the outer members, and
 * contentWidth derives the used width from where they ended up. Slider values travel through
 * juce::Value objects taken from the models' state trees, not through methods of this class.
 */
#include "ui/transport/ToolsPanel.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/RowLayout.h"

// The null undo manager given to getPropertyAsValue keeps changes made through these Values out of
// undo. Members are initialised in declaration order, so the faders and the pan slider exist
// before the bindings that refer to them.
ToolsPanel::ToolsPanel (DspDataModel& dsp, MetronomeDataModel& metronome, TransportModel& transportModel,
                        PhraseTrainerDataModel& phraseTrainer, KeyTrainerDataModel& keyTrainer, ChordsDataModel& chords,
                        juce::ApplicationCommandManager* commandManager)
    : tempo (dsp.getState().getPropertyAsValue (IDs::speed, nullptr)),
      pitch (dsp, chords, 270),
      metronomePanel (metronome, &transportModel),
      loopControl (phraseTrainer, transportModel, commandManager),
      phraseTrainerPanel (*DataModelStore::Get<BeatsDataModel>(), phraseTrainer, transportModel),
      keyTrainerPanel (keyTrainer, transportModel),
      songBinding (songFader, dsp.getState().getPropertyAsValue (IDs::songVolume, nullptr), 1.0),
      metronomeBinding (metronomeFader, metronome.getState().getPropertyAsValue (IDs::MetronomeVolume, nullptr), 1.0),
      keyboardBinding (keyboardFader,
                       DataModelStore::Get<PianoBarDataModel>()->getState().getPropertyAsValue (IDs::PB_Volume, nullptr), 1.0),
      panBinding (panSlider, dsp.getState().getPropertyAsValue (IDs::isoPan, nullptr), 0.0),
      transport (transportModel)
{
    setName ("ToolsPanel");
    setWantsKeyboardFocus (false);
    auto& row = getContent();
    row.addAndMakeVisible (metronomePanel);
    row.addAndMakeVisible (loopControl);
    row.addAndMakeVisible (phraseTrainerPanel);
    row.addAndMakeVisible (keyTrainerPanel);
    row.addAndMakeVisible (speedGroup);
    speedGroup.setTextLabelPosition (juce::Justification::centred);
    speedGroup.setBounds (0, 8, 290, 70);
    speedGroup.addAndMakeVisible (tempo);
    tempo.setName ("speed");
    // Wider than its group on purpose: the group clips the slider's outer margins.
    tempo.setBounds (2, 25, 315, 55);
    row.addAndMakeVisible (pitch);

    row.addAndMakeVisible (volumeGroup);
    volumeGroup.setTextLabelPosition (juce::Justification::centred);
    volumeGroup.setBounds (0, 8, 125, 212);
    panSlider.setName ("pan");
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 50, 20);
    // The modifier argument adds a second gesture: a single click with Alt held also resets the
    // slider.
    panSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    // With no text box, this popup is where the number shows, on dragging and on hovering.
    panSlider.setPopupDisplayEnabled (true, true, nullptr, 2000);
    panBinding.show(); // the range was set after the binding showed the value
    // Faders are 35 wide at a pitch of 40, which leaves gaps of 5; the last ends at 120 inside the
    // group's 125.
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
    controller = std::make_unique<PlayroomController> (&loopControl, &phraseTrainerPanel, &keyTrainerPanel, &tempo, &pitch,
                                                      phraseTrainer, keyTrainer, transport);
    // A size change calls resized() at once, so this comes after the children and the controller
    // exist.
    setSize (600, 400);
}

ToolsPanel::~ToolsPanel()
{
    // The controller holds pointers to the panels and sliders, so it must go before they are
    // destroyed.
    controller.reset();
}

void ToolsPanel::stepTrainer (bool forward)
{
    if (controller != nullptr && transport.isLooping())
        controller->step (forward ? 1 : -1);
}

void ToolsPanel::showMetronomeOptions (const juce::Point<int>* screenPosition)
{
    metronomePanel.ShowOptionsDialog (screenPosition);
}

void ToolsPanel::layoutRow (juce::Rectangle<int> area)
{
    // Components and base widths are matched by position, so both lists must keep the same order.
    layoutComponentsInRow (area, { &speedGroup, &loopControl, &phraseTrainerPanel, &metronomePanel, &volumeGroup },
                           { kSpeedWidth, kLoopWidth, kTrainerWidth, kMetronomeWidth, kVolumeWidth }, getScaleFactor(), 30);
    // The speed group takes the row's top part with the pitch panel below it; the phrase
    // trainer likewise over the key trainer.
    const int r = juce::roundToInt (5.0f / getScaleFactor());
    // At scale 1, r is 5 and the group is 95 high; at scale 0.5, r is 10 and it is 90. The clamp
    // stops a tiny scale from giving a negative height.
    speedGroup.setSize (speedGroup.getWidth(), juce::jmax (0, 100 - r));
    pitch.setBounds (speedGroup.getX(), 100, speedGroup.getWidth(), 120);
    phraseTrainerPanel.setSize (phraseTrainerPanel.getWidth(), juce::jmax (0, 147 - r));
    // Ends at 147 + 73 = 220, level with the pitch panel's 100 + 120.
    keyTrainerPanel.setBounds (phraseTrainerPanel.getX(), 147, phraseTrainerPanel.getWidth(), 73);
    // Keeps the group's bottom edge at kRowHeight; a group starting below that gets height 0.
    const int volumeY = juce::jmin (volumeGroup.getY(), kRowHeight);
    volumeGroup.setBounds (volumeGroup.getX(), volumeY, volumeGroup.getWidth(), juce::jmax (0, kRowHeight - volumeY));
}

int ToolsPanel::contentWidth() const
{
    int right = 0;
    // The pitch panel and key trainer are left out because layoutRow gives them the x and width of
    // the members above them.
    for (auto* c : { (const juce::Component*) &speedGroup, (const juce::Component*) &loopControl,
                     (const juce::Component*) &phraseTrainerPanel, (const juce::Component*) &metronomePanel,
                     (const juce::Component*) &volumeGroup })
        right = juce::jmax (right, c->getRight());
    return right - 10;
}
