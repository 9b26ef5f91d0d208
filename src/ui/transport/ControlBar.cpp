/*
 * Lays out two toolbars around a central readout and keeps their buttons in step with the
 * transport and beats models. One factory fills both toolbars, and its toolbarIndex has to be set
 * before default items are requested. The left toolbar can be customised; its items and style are
 * stored and restored at the next construction. Customising can replace item components, so
 * connectItems hooks up the handlers again and replays the current play state and viewer. Model
 * callbacks look items up by id each time, since an item may have been removed.
 */
#include "ui/transport/ControlBar.h"

#include "app/DataModelStore.h"
#include "ui/CommandIDs.h"
#include "model/practice/MetronomeDataModel.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/CountInOptionsPopup.h"
#include "ui/transport/TransportUiSettings.h"

namespace
{
const juce::Identifier kLeftToolbar { "CB.LeftToolbar" };
const juce::Identifier kToolbarStyle { "CB.ToolbarStyle" };
// Must not be 0, which the popup menu returns when it is dismissed without a choice.
constexpr int kCustomiseItem = 1;

/** Whether a right-click on c (or the part of an item it belongs to) offers the customisation:
    the toolbars, their spaces and their buttons; the combo box and sliders keep their own. */
bool offersCustomisation (juce::Component* c)
{
    // The walk goes outwards from the clicked component, so an item decides before its toolbar is
    // reached. Negative ids are the framework's own separators and spacers.
    for (; c != nullptr; c = c->getParentComponent())
    {
        if (dynamic_cast<juce::Toolbar*> (c) != nullptr)
            return true;
        if (auto* item = dynamic_cast<juce::ToolbarItemComponent*> (c))
            return item->getItemId() < 0 || dynamic_cast<ButtonToolbarItemComponent*> (item) != nullptr;
    }
    return false;
}

juce::Toolbar::ToolbarItemStyle storedStyle()
{
    const auto stored = TransportUiSettings::get (IDs::UiState, kToolbarStyle);
    // An unset value would convert to 0, which is iconsOnly; the type test sends it to the default
    // instead. Numbers other than the two styles below also end as iconsWithText.
    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isString())
    {
        const int v = (int) stored;
        if (v == juce::Toolbar::iconsOnly || v == juce::Toolbar::textOnly)
            return (juce::Toolbar::ToolbarItemStyle) v;
    }
    return juce::Toolbar::iconsWithText;
}
} // namespace

ControlBar::ControlBar (DspDataModel& dspModel, TransportModel& transportModel, BeatsDataModel& beatsModel,
                        ChordsDataModel& chords, juce::ApplicationCommandManager& manager)
    : commandManager (manager), transport (transportModel), beats (beatsModel), dsp (dspModel)
{
    leftToolbar = std::make_unique<juce::Toolbar>();
    rightToolbar = std::make_unique<juce::Toolbar>();
    factory = std::make_unique<ControlBarItemFactory> (dsp, commandManager);

    addAndMakeVisible (*leftToolbar);
    // The index tells the factory which toolbar's default set to give, so it is set before each
    // addDefaultItems.
    factory->toolbarIndex = 0;
    leftToolbar->addDefaultItems (*factory);
    restoreLeftToolbar();
    addAndMakeVisible (*rightToolbar);
    factory->toolbarIndex = 1;
    rightToolbar->addDefaultItems (*factory);
    const auto style = storedStyle();
    for (auto* toolbar : { leftToolbar.get(), rightToolbar.get() })
    {
        toolbar->setStyle (style);
        toolbar->setWantsKeyboardFocus (false);
        // With true, clicks on the items nested in the toolbar reach mouseDown as well.
        toolbar->addMouseListener (this, true);
    }

    readout = std::make_unique<TimeAndOverviewItem> (beats, transport, chords, dsp);
    addAndMakeVisible (*readout);
    addChildComponent (deviceNotice);
    deviceNotice.onClick = [this] { commandManager.invokeDirectly (CommandIDs::audioSettings, true); };

    // The readout has to exist by now: connectItems calls playStateChanged, which uses it.
    connectItems();
    transport.addListener (this);
    beats.addListener (this);
    readout->setEnabled (transport.getPlayState() != TransportModel::NoAudio);
    if (auto* play = dynamic_cast<juce::Button*> (findItem (ControlBarItemFactory::play)))
        play->setToggleState (false, juce::dontSendNotification);
}

ControlBar::~ControlBar()
{
    // The dialog works on the left toolbar and the factory: it goes first.
    if (auto* dialog = customiser.getComponent())
    {
        customiser = nullptr;
        delete dialog;
    }
    transport.removeListener (this);
    beats.removeListener (this);
    for (auto* toolbar : { leftToolbar.get(), rightToolbar.get() })
        toolbar->removeMouseListener (this);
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
    // The left toolbar is searched first and the first match wins. The result is null when the
    // item is in neither toolbar, so callers check it.
    for (auto* toolbar : { leftToolbar.get(), rightToolbar.get() })
        for (int i = 0; i < toolbar->getNumItems(); ++i)
            if (toolbar->getItemId (i) == itemId)
                return toolbar->getItemComponent (i);
    return nullptr;
}

void ControlBar::setViewerButtons (int viewer, bool enableWave)
{
    // Both values are kept so that connectItems can apply them again to new items after a
    // customisation.
    shownViewer = viewer;
    waveEnabled = enableWave;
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
    // One dialog at a time: a second request brings the open one to the front.
    if (auto* open = customiser.getComponent())
    {
        open->toFront (true);
        return;
    }

    // "Restore to default set of items" asks the factory for the left toolbar's set.
    factory->toolbarIndex = 0;
    leftToolbar->showCustomisationDialog (*factory, juce::Toolbar::allCustomisationOptionsEnabled);
    // The framework's dialog has just entered its modal state; its end is ours to follow.
    customiser = juce::Component::getCurrentlyModalComponent();
    jassert (dynamic_cast<juce::DialogWindow*> (customiser.getComponent()) != nullptr);
    // The framework's white would hide the items' light labels: show them on the bar's own surface.
    if (auto* dialog = dynamic_cast<juce::DialogWindow*> (customiser.getComponent()))
        dialog->setBackgroundColour (AppLookAndFeel::getThemeColour (ThemeColours::controlBarSurface));
    if (customiser != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback (
            customiser, juce::ModalCallbackFunction::create ([safe = SafePointer<ControlBar> (this)] (int)
                                                             {
                                                                 // The bar may be destroyed before the dialog's end
                                                                 // is reported; the safe pointer is null then.
                                                                 if (safe != nullptr)
                                                                     safe->customisationFinished();
                                                             }));
}

void ControlBar::showToolbarMenu()
{
    juce::PopupMenu menu;
    menu.addItem (kCustomiseItem, TRANS ("Customise Toolbar..."));
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe = SafePointer<ControlBar> (this)] (int result)
                        {
                            if (safe != nullptr && result == kCustomiseItem)
                                safe->showCustomisationDialog();
                        });
}

void ControlBar::mouseDown (const juce::MouseEvent& e)
{
    // Receives clicks on the bar itself and, through the mouse listener, on the toolbars'
    // contents. While the dialog is open, a right-click raises it instead of showing the menu.
    if (! e.mods.isPopupMenu())
        return;
    if (auto* open = customiser.getComponent())
        open->toFront (true);
    else if (e.originalComponent == this || offersCustomisation (e.originalComponent))
        showToolbarMenu();
}

void ControlBar::customisationFinished()
{
    customiser = nullptr;
    TransportUiSettings::set (IDs::UiState, kLeftToolbar, leftToolbar->toString());
    TransportUiSettings::set (IDs::UiState, kToolbarStyle, (int) leftToolbar->getStyle());
    // The bar's height follows the left toolbar's style; both toolbars show the same style.
    rightToolbar->setStyle (leftToolbar->getStyle());
    // The dialog may have added or removed items, so handlers and states are applied again before
    // the new layout.
    connectItems();
    resized();
    repaint();
}

void ControlBar::restoreLeftToolbar()
{
    // A toolbar's saved string begins with "TB:", so an unset or unrelated value leaves the
    // default items in place.
    const auto stored = TransportUiSettings::get (IDs::UiState, kLeftToolbar).toString();
    if (stored.startsWith ("TB:"))
        leftToolbar->restoreFromString (*factory, stored);
}

void ControlBar::connectItems()
{
    // Each occurrence of the item gets the handler, where findItem would return just the first.
    for (auto* toolbar : { leftToolbar.get(), rightToolbar.get() })
        for (int i = 0; i < toolbar->getNumItems(); ++i)
            if (toolbar->getItemId (i) == ControlBarItemFactory::countInOptions)
                if (auto* options = dynamic_cast<juce::Button*> (toolbar->getItemComponent (i)))
                    options->onClick = [this] { showCountInOptions(); };

    if (snapCombo == nullptr)
        if (auto* snapItem = dynamic_cast<ComboBoxToolbarItem*> (findItem (ControlBarItemFactory::snapTo)))
        {
            snapCombo = &snapItem->getComboBox();
            snapCombo->addListener (this);
            // Combo ids are the snapping value plus 1, because id 0 means that nothing is
            // selected.
            snapCombo->setSelectedId ((int) beats.getSnapping() + 1, juce::sendNotificationAsync);
        }

    // Items may be new, so the present play state is pushed to them rather than waiting for the
    // next change.
    playStateChanged (transport.getPlayState());
    if (shownViewer >= 0)
        setViewerButtons (shownViewer, waveEnabled);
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
    // Without a device nothing plays: the notice says so where the position would show.
    const bool noDevice = state == TransportModel::DeviceUnavailable;
    deviceNotice.setVisible (noDevice);
    readout->setVisible (! noDevice);
    if (auto* play = findItem (ControlBarItemFactory::play))
        play->setToggleState (state == TransportModel::Playing, juce::dontSendNotification);
}

void ControlBar::snappingChanged (SnappingValue value)
{
    // The selection is reported later to comboBoxChanged, which takes the 1 off again: value 3
    // becomes id 4 and returns to the model as 3.
    if (snapCombo != nullptr)
        snapCombo->setSelectedId ((int) value + 1, juce::sendNotificationAsync);
}

void ControlBar::comboBoxChanged (juce::ComboBox* box)
{
    if (box != nullptr && box == snapCombo.getComponent() && snapCombo->getSelectedId() > 0)
        beats.setSnapping ((SnappingValue) (snapCombo->getSelectedId() - 1), nullptr);
}

void ControlBar::resized()
{
    auto area = getLocalBounds();
    const int h = area.getHeight(), w = area.getWidth();
    // Labels under the icons need 46 pixels, the other styles 36; a lower bar limits both.
    const int thickness = juce::jmin (h, leftToolbar->getStyle() == juce::Toolbar::iconsWithText ? 46 : 36);
    // The middle keeps 270 pixels while each side has at least 100. At width 1000 each side gets
    // 365; at 400 the sides take 100 each and the middle 200; at 150 the left takes 100, the right
    // 50 and the middle nothing.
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
    // The readout and the notice share one place; playStateChanged shows one and hides the other.
    readout->setBounds (area);
    deviceNotice.setBounds (area);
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
