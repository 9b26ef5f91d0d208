#include "ui/transport/ControlBar.h"

#include "app/DataModelStore.h"
#include "model/practice/MetronomeDataModel.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/CountInOptionsPopup.h"

ControlBar::ControlBar (DspDataModel& dspModel, TransportModel& transportModel, BeatsDataModel& beatsModel,
                        ChordsDataModel& chords, juce::ApplicationCommandManager& manager)
    : commandManager (manager), transport (transportModel), beats (beatsModel), dsp (dspModel)
{
    leftToolbar = std::make_unique<juce::Toolbar>();
    rightToolbar = std::make_unique<juce::Toolbar>();
    factory = std::make_unique<ControlBarItemFactory> (dsp, commandManager);

    addAndMakeVisible (*leftToolbar);
    factory->toolbarIndex = 0;
    leftToolbar->addDefaultItems (*factory);
    addAndMakeVisible (*rightToolbar);
    factory->toolbarIndex = 1;
    rightToolbar->addDefaultItems (*factory);
    for (auto* toolbar : { leftToolbar.get(), rightToolbar.get() })
    {
        toolbar->setStyle (juce::Toolbar::iconsWithText);
        toolbar->setWantsKeyboardFocus (false);
    }

    if (auto* snapItem = dynamic_cast<ComboBoxToolbarItem*> (findItem (ControlBarItemFactory::snapTo)))
    {
        snapCombo = &snapItem->getComboBox();
        snapCombo->addListener (this);
        snapCombo->setSelectedId ((int) beats.getSnapping() + 1, juce::sendNotificationAsync);
    }

    readout = std::make_unique<TimeAndOverviewItem> (beats, transport, chords, dsp);
    addAndMakeVisible (*readout);

    if (auto* options = dynamic_cast<juce::Button*> (findItem (ControlBarItemFactory::countInOptions)))
        options->onClick = [this] { showCountInOptions(); };

    transport.addListener (this);
    beats.addListener (this);
    readout->setEnabled (transport.getPlayState() != TransportModel::NoAudio);
    if (auto* play = dynamic_cast<juce::Button*> (findItem (ControlBarItemFactory::play)))
        play->setToggleState (false, juce::dontSendNotification);
}

ControlBar::~ControlBar()
{
    transport.removeListener (this);
    beats.removeListener (this);
    if (snapCombo != nullptr)
        snapCombo->removeListener (this);
    // The toolbars' items refer to the factory's models, not to the factory: the order only
    // mirrors construction.
    leftToolbar->clear();
    rightToolbar->clear();
    factory.reset();
    rightToolbar.reset();
    readout.reset();
    leftToolbar.reset();
}

juce::ToolbarItemComponent* ControlBar::findItem (int itemId) const
{
    for (auto* toolbar : { leftToolbar.get(), rightToolbar.get() })
        for (int i = 0; i < toolbar->getNumItems(); ++i)
            if (toolbar->getItemId (i) == itemId)
                return toolbar->getItemComponent (i);
    return nullptr;
}

void ControlBar::setViewerButtons (int viewer, bool enableWave)
{
    auto* waveItem = findItem (ControlBarItemFactory::wave);
    auto* mixerItem = findItem (ControlBarItemFactory::mixer);
    if (viewer == 0 && waveItem != nullptr)
        waveItem->setToggleState (true, juce::dontSendNotification);
    if (viewer == 1 && mixerItem != nullptr)
        mixerItem->setToggleState (true, juce::dontSendNotification);
    if (waveItem != nullptr)
        waveItem->setEnabled (enableWave);
}

void ControlBar::showCustomisationDialog()
{
    leftToolbar->showCustomisationDialog (*factory, 15);
}

void ControlBar::showCountInOptions()
{
    auto* metronome = DataModelStore::Get<MetronomeDataModel>();
    juce::PopupMenu menu;
    menu.addCustomItem (-1, std::make_unique<CountInOptionsPopup> (*metronome), nullptr);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (findItem (ControlBarItemFactory::countInOptions)));
}

void ControlBar::playStateChanged (TransportModel::PlayState state)
{
    readout->setEnabled (state != TransportModel::NoAudio);
    if (auto* play = findItem (ControlBarItemFactory::play))
        play->setToggleState (state == TransportModel::Playing, juce::dontSendNotification);
}

void ControlBar::snappingChanged (SnappingValue value)
{
    if (snapCombo != nullptr)
        snapCombo->setSelectedId ((int) value + 1, juce::sendNotificationAsync);
}

void ControlBar::comboBoxChanged (juce::ComboBox* box)
{
    if (box == snapCombo && snapCombo->getSelectedId() > 0)
        beats.setSnapping ((SnappingValue) (snapCombo->getSelectedId() - 1), nullptr);
}

void ControlBar::resized()
{
    auto area = getLocalBounds();
    const int h = area.getHeight(), w = area.getWidth();
    const int thickness = juce::jmin (h, leftToolbar->getStyle() == juce::Toolbar::iconsWithText ? 46 : 36);
    const int side = juce::jmax (100, (w - 270) / 2);
    const int y = area.getY() + (h - thickness) / 2;

    const int leftWidth = juce::jmin (w, side);
    leftToolbar->setBounds (area.getX(), y, leftWidth, thickness);
    area.removeFromLeft (leftWidth);
    const int rightWidth = juce::jmin (area.getWidth(), side);
    rightToolbar->setBounds (area.getRight() - rightWidth, y, rightWidth, thickness);
    area.removeFromRight (rightWidth);

    area.removeFromTop (juce::jmin (area.getHeight(), 5));
    area.removeFromBottom (juce::jmin (area.getHeight(), 5));
    readout->setBounds (area);
}

void ControlBar::paint (juce::Graphics& g)
{
    AppLookAndFeel::drawControlBarBackground (g, getHeight());
    if (leftToolbar->getNumItems() == 0)
    {
        g.setColour (juce::Colours::white);
        g.setFont (14.0f);
        g.drawText ("No icons found", getLocalBounds(), juce::Justification::centred, true);
    }
}
