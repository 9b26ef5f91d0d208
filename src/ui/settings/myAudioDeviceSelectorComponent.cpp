/*
 * Shows the manager's audio and MIDI devices as combo boxes and tick lists, and writes the user's
 * picks back. rebuildControls fills the controls from the manager; it runs at the end of the
 * constructor, on a change message and after a device type pick. In the other direction, an
 * onChange handler or a flipped row takes a copy of the current state, alters part of it and hands
 * it back. Device setups pass through applySetup, so a failure ends in reportDeviceError. Filling
 * a combo box sends no notification, otherwise a rebuild would set off the handlers and apply the
 * setup again.
 */
#include "ui/settings/myAudioDeviceSelectorComponent.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "audio/AudioEngine.h"
#include "audio/LvAudioDeviceManager.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/settings/mySimpleDeviceManagerInputLevelMeter.h"

namespace
{
// Item id of "<< none >>". Device items use their index plus one, so a negative id cannot clash
// with them, and 0 stays free because a combo box reports it when nothing is selected.
constexpr int kNoneId = -1;
}

/** The rows of one set of channels: the device's inputs (the device setup's input channels), or
    its outputs for the main or the metronome mask. A click anywhere on a row, a double-click or
    Return flips it. */
class myAudioDeviceSelectorComponent::ChannelSelectorListBox : public juce::ListBox, private juce::ListBoxModel
{
public:
    // The type decides which channel set currentSet reads and flipChannel writes, whether input or
    // output names are shown, and which limits apply. The metronome list shares the owner's output
    // limits with the main list.
    enum BoxType
    {
        audioInputChannels = 0,
        mainOutputChannels = 1,
        metronomeOutputChannels = 2
    };

    ChannelSelectorListBox (myAudioDeviceSelectorComponent& o, BoxType t, juce::String emptyText)
        : owner (o), type (t), noItemsText (std::move (emptyText))
    {
        // The list is its own model. It has no rows until refreshChannels has run, so the owner
        // calls that after building the list.
        setModel (this);
        setOutlineThickness (1);
    }

    // Reads the channels anew into two parallel arrays: the text of a row and the channel it
    // starts at. Both are emptied first, so without a device the list falls back to its empty
    // text. Ticks are not stored here; painting asks the manager for them.
    void refreshChannels()
    {
        rowNames.clear();
        rowFirstChannel.clear();
        if (auto* device = owner.manager.getCurrentAudioDevice())
        {
            const auto names = type == audioInputChannels ? device->getInputChannelNames() : device->getOutputChannelNames();
            // The metronome list leaves out channels the main mask uses, so a row number is not a
            // channel number. With eight outputs in pairs and channels 0 and 1 on main, rows 0, 1
            // and 2 start at channels 2, 4 and 6.
            const auto excluded = type == metronomeOutputChannels ? owner.manager.getMainOutputMask() : juce::BigInteger();
            for (int c = 0; c < names.size(); c += owner.stereoPairs ? 2 : 1)
            {
                if (excluded[c])
                    continue;
                rowFirstChannel.add (c);
                // With an odd number of channels the last one has no partner and keeps its own
                // name: three channels in pairs give one joined row and one single row.
                rowNames.add (owner.stereoPairs && c + 1 < names.size() ? channelPairName (names[c], names[c + 1]) : names[c]);
            }
        }
        // The row count may have changed, and even with the same count the names or ticks may
        // differ, so the list needs both calls.
        updateContent();
        repaint();
    }

    const juce::StringArray& getRowNames() const noexcept { return rowNames; }

    // Painting comes through here too, so the answer follows the manager's present state and a row
    // out of range counts as off.
    bool isRowEnabled (int row) const { return isRowOnIn (row, currentSet()); }

    /** How many rows the set switches on. */
    int countActiveRows (const juce::BigInteger& set) const
    {
        // Counts rows, not bits: a pair with one or both channels on counts once, and bits of
        // channels that have no row are left out.
        int n = 0;
        for (int row = 0; row < rowFirstChannel.size(); ++row)
            n += isRowOnIn (row, set) ? 1 : 0;
        return n;
    }

    // Flips a row on a copy of the channel set, brings the copy within the limits, then hands it
    // to the manager. A row out of range is ignored. With stereo pairs the rows act like radio
    // buttons; without them several can be on, up to the maximum.
    void flipChannel (int row)
    {
        if (! juce::isPositiveAndBelow (row, rowFirstChannel.size()))
            return;
        const int c = rowFirstChannel[row];
        auto& manager = owner.manager;
        // Playback needs an output: the last row on stays on.
        if (type == mainOutputChannels && isRowOnIn (row, manager.getMainOutputMask())
            && countActiveRows (manager.getMainOutputMask()) <= 1)
            return;

        // Both are copies, so nothing changes until one of the set calls further down. The setup
        // is used only by the input list; the two output masks go to the manager directly.
        auto setup = manager.getAudioDeviceSetup();
        auto chans = currentSet();
        if (type == audioInputChannels)
            setup.useDefaultInputChannels = false;
        // These count channels. The pair branch halves them, because there one bit stands for two
        // channels.
        const int minChans = type == audioInputChannels ? owner.minInputs : owner.minOutputs;
        const int maxChans = type == audioInputChannels ? owner.maxInputs : owner.maxOutputs;

        if (owner.stereoPairs)
        {
            juce::Logger::writeToLog (" updatedChans: " + chans.toString (2));
            // Folds channels into pairs: bit p stands for channels 2p and 2p + 1, and either of
            // them is enough to set it. The 128 pairs cover channels 0 to 255.
            juce::BigInteger pairs;
            for (int p = 0; p < 128; ++p)
                if (chans[2 * p] || chans[2 * p + 1])
                    pairs.setBit (p);
            // The state before the flip tells old pairs from the new one. With pair 0 on, a
            // maximum of four channels and a click on pair 1, flipBit leaves pairs 0 and 1 on; the
            // loop then clears 0, which was on before, and keeps 1.
            const auto before = pairs;
            flipBit (pairs, c / 2, minChans / 2, maxChans / 2);
            // One pair at a time: only a pair that was just switched on stays on.
            for (int p = 0; p < 128; ++p)
                if (before[p] && pairs[p])
                    pairs.clearBit (p);
            // Unfolds the pairs into channels: pair 1 becomes channels 2 and 3. A pair that had
            // just one channel on comes back with both.
            chans.clear();
            for (int n = 0; n < 256; ++n)
                if (pairs[n / 2])
                    chans.setBit (n);
        }
        else
        {
            // Single channels need no folding: the row's channel is the bit, and flipBit alone
            // enforces the limits.
            flipBit (chans, c, minChans, maxChans);
        }

        // The pair rule can empty the main set. With pairs 0 and 1 both on, a click on pair 0
        // leaves 1, which the loop clears because it was on before. The clicked pair is then put
        // back, so the click ends with pair 0 alone.
        if (type == mainOutputChannels && countActiveRows (chans) == 0)
            chans.setRange (c, owner.stereoPairs ? 2 : 1, true);

        if (type == mainOutputChannels)
            manager.setMainOutputChannels (chans, false);
        else if (type == metronomeOutputChannels)
            manager.setMetronomeOutputChannels (chans, false);
        else
        {
            setup.inputChannels = chans;
            owner.applySetup (setup);
        }
        // Reads the rows again from the manager, so the list shows what was really set, even if a
        // setup was refused.
        refreshChannels();
    }

private:
    // Returned by value, so callers can change the result freely. Inputs live in the device setup,
    // while the two output masks are asked of the manager.
    juce::BigInteger currentSet() const
    {
        switch (type)
        {
            case audioInputChannels: return owner.manager.getAudioDeviceSetup().inputChannels;
            case mainOutputChannels: return owner.manager.getMainOutputMask();
            case metronomeOutputChannels: return owner.manager.getMetronomeOutputMask();
        }
        return {};
    }

    // A pair counts as on when either of its channels is. Asking for the bit after the last
    // channel is harmless, since a BigInteger reads as off beyond its highest set bit.
    bool isRowOnIn (int row, const juce::BigInteger& set) const
    {
        if (! juce::isPositiveAndBelow (row, rowFirstChannel.size()))
            return false;
        const int c = rowFirstChannel[row];
        return set[c] || (owner.stereoPairs && set[c + 1]);
    }

    /** Switches one channel (or pair): off only while more than the minimum are on; on after
        making room when the maximum is reached (the lowest one goes when the new one is above it,
        else the highest). */
    static void flipBit (juce::BigInteger& set, int index, int minCount, int maxCount)
    {
        // Counts bits of whatever the caller passes, channels or pairs, so index and both limits
        // must be in that same unit.
        const int active = set.countNumberOfSetBits();
        if (set[index])
        {
            // At the minimum the click has no effect. With a minimum of 1 and only bit 3 set,
            // flipping 3 leaves it set.
            if (active > minCount)
                set.clearBit (index);
            return;
        }
        if (active >= maxCount && active > 0)
        {
            // With a maximum of 2 and bits 0 and 1 set, flipping 5 drops 0 and gives 1 and 5. With
            // 3 and 4 set, flipping 1 drops 4 and gives 1 and 3.
            const int lowest = set.findNextSetBit (0);
            set.clearBit (index > lowest ? lowest : set.getHighestBit());
        }
        set.setBit (index);
    }

    int getNumRows() override { return rowNames.size(); }

    // The selection argument is ignored: here only the tick and the text's strength show a row's
    // state. A list box may ask to paint a row past the end; isRowEnabled then gives off and
    // rowNames an empty string.
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        g.fillAll (findColour (juce::ListBox::backgroundColourId));
        const auto on = isRowEnabled (row);
        // The tick box takes three quarters of the row and is centred in a square at its left. At
        // a height of 24 it is 18 wide with a margin of 3, and the text starts at 29.
        const int box = juce::roundToInt ((float) height * 0.75f);
        getLookAndFeel().drawTickBox (g, *this, (float) (height - box) / 2.0f, (float) (height - box) / 2.0f, (float) box,
                                      (float) box, on, true, true, false);
        g.setColour (findColour (juce::ListBox::textColourId).withMultipliedAlpha (on ? 1.0f : 0.6f));
        g.setFont ((float) height * 0.6f);
        g.drawText (rowNames[row], height + 5, 0, width - height - 5, height, juce::Justification::centredLeft, true);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override { flipChannel (row); }
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override { flipChannel (row); }
    void returnKeyPressed (int row) override { flipChannel (row); }

    // Drawn over the children because the list's viewport would cover anything painted beneath it.
    // The text is centred in the upper half of the list.
    void paintOverChildren (juce::Graphics& g) override
    {
        if (getNumRows() > 0)
            return;
        g.setColour (juce::Colour (0xff808080));
        g.setFont ((float) getRowHeight() * 0.5f);
        g.drawText (noItemsText, 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }

    myAudioDeviceSelectorComponent& owner;
    const BoxType type;
    const juce::String noItemsText;
    juce::StringArray rowNames;
    juce::Array<int> rowFirstChannel;
};

/** One row per MIDI input; the piano bar's device is ticked; a click, double-click or Return picks a row. */
class myAudioDeviceSelectorComponent::MidiInputList : public juce::ListBox, private juce::ListBoxModel
{
public:
    // Rows come from the owner's midiInputs, which rebuildControls fills; this list stores no
    // names, so the owner must call updateContent after changing them.
    explicit MidiInputList (myAudioDeviceSelectorComponent& o) : owner (o)
    {
        setModel (this);
        setOutlineThickness (1);
    }

    int getNumRows() override { return owner.getMidiInputNames().size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowSelected) override
    {
        if (rowSelected)
            g.fillAll (findColour (juce::TextEditor::highlightColourId).withMultipliedAlpha (0.3f));
        // Asked again for each painted row, so a repaint is enough to move the tick after
        // flipMidiInput. The tick is separate from the list's own row selection, which only tints
        // the background.
        const bool ticked = row == owner.getTickedMidiInputRow();
        const int box = juce::roundToInt ((float) height * 0.75f);
        getLookAndFeel().drawTickBox (g, *this, (float) (height - box) / 2.0f, (float) (height - box) / 2.0f, (float) box,
                                      (float) box, ticked, true, true, false);
        g.setColour (findColour (juce::ListBox::textColourId).withMultipliedAlpha (ticked ? 1.0f : 0.6f));
        g.setFont ((float) height * 0.6f);
        g.drawText (owner.getMidiInputNames()[row], height + 5, 0, width - height - 5, height, juce::Justification::centredLeft, true);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override { owner.flipMidiInput (row); }
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override { owner.flipMidiInput (row); }
    void returnKeyPressed (int row) override { owner.flipMidiInput (row); }

    void paintOverChildren (juce::Graphics& g) override
    {
        if (getNumRows() > 0)
            return;
        g.setColour (juce::Colour (0xff808080));
        g.setFont ((float) getRowHeight() * 0.5f);
        g.drawText ("(No MIDI inputs available)", 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }

private:
    myAudioDeviceSelectorComponent& owner;
};

myAudioDeviceSelectorComponent::myAudioDeviceSelectorComponent (LvAudioDeviceManager& m, int minIn, int maxIn, int minOut,
                                                                int maxOut, bool midiIn, bool midiOut, bool pairs, bool,
                                                                bool hideAdvancedOptions)
    : manager (m), minInputs (minIn), maxInputs (maxIn), minOutputs (minOut), maxOutputs (maxOut), stereoPairs (pairs), showMidiOutput (midiOut), hideAdvanced (hideAdvancedOptions),
      showMidiInputs (midiIn)
{
    // A replaceable function, called on each rebuild. If it is emptied, the list is treated as
    // having no inputs.
    listMidiInputs = [] { return juce::MidiInput::getAvailableDevices(); };
    midiInputList = std::make_unique<MidiInputList> (*this);
    addChildComponent (*midiInputList);
    addChildComponent (midiInputLabel);
    midiInputList->setVisible (showMidiInputs);
    midiInputLabel.setVisible (showMidiInputs);
    midiInputLabel.setJustificationType (juce::Justification::topRight);
    // Comes after midiInputList is built, because setPianoBarModel repaints that list without a
    // null check. The model itself may be null.
    setPianoBarModel (DataModelStore::TryGet<PianoBarDataModel>());
    // With a single device type there is nothing to choose, so the combo box is never made visible
    // and resized gives it no row.
    if (manager.getAvailableDeviceTypes().size() > 1)
    {
        addAndMakeVisible (typeChoice);
        addAndMakeVisible (typeLabel);
        typeLabel.attachToComponent (&typeChoice, true);
        typeChoice.onChange = [this] { applyDeviceTypeChoice(); };
    }
    addAndMakeVisible (outputChoice);
    addAndMakeVisible (outputLabel);
    outputLabel.attachToComponent (&outputChoice, true);
    outputChoice.onChange = [this] { applyOutputDeviceChoice(); };

    // The framework's test sound on the open outputs.
    addChildComponent (testButton);
    testButton.onClick = [this] { manager.playTestSound(); };

    // Only devices with a control panel of their own show these two (none on this platform's
    // usual devices).
    controlPanelButton.setTooltip ("Opens the device's own control panel");
    controlPanelButton.onClick = [this] { showControlPanel(); };
    addChildComponent (controlPanelButton);
    resetButton.setTooltip ("Resets the audio interface - sometimes needed after changing a device's properties in its "
                            "custom control panel");
    resetButton.onClick = [this] { resetDevice(); };
    addChildComponent (resetButton);

    addChildComponent (bufferChoice);
    bufferChoice.setVisible (! hideAdvanced);
    // An attached label joins the parent of its combo box and follows its position and visibility,
    // so it is neither added here nor placed in resized.
    bufferLabel.attachToComponent (&bufferChoice, true);
    bufferChoice.onChange = [this] { applyBufferSizeChoice(); };

    // Must exist before rebuildControls, which uses this list without a null check. The input
    // list, in contrast, is made and removed as the device requires.
    channelList = std::make_unique<ChannelSelectorListBox> (*this, ChannelSelectorListBox::mainOutputChannels,
                                                            "(no audio output channels found)");
    addAndMakeVisible (*channelList);
    addAndMakeVisible (channelsLabel);
    channelsLabel.setJustificationType (juce::Justification::topRight);

    addChildComponent (midiOutputChoice);
    midiOutputChoice.setVisible (showMidiOutput);
    midiOutputLabel.attachToComponent (&midiOutputChoice, true);
    midiOutputChoice.onChange = [this] { applyMidiOutputChoice(); };

    // Also replaceable. The default box is asynchronous, so reportDeviceError returns at once and
    // does not hold up the caller.
    showDeviceError = [] (const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK"); };

    // Registered last, when the controls that rebuildControls touches have been built. The first
    // fill is done by hand, since no change message is needed to bring it about.
    manager.addChangeListener (this);
    rebuildControls();
}

myAudioDeviceSelectorComponent::~myAudioDeviceSelectorComponent()
{
    // The manager is held by reference and must outlive this component; without this call it would
    // keep a pointer to a destroyed listener.
    manager.removeChangeListener (this);
}

void myAudioDeviceSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildControls();
}

// Refills the controls from the manager in one pass. Safe to repeat, because each combo box is
// cleared first. The device scan comes before updateInputControls, which reads names from the same
// type, and resized comes last, when it is settled which rows are visible.
void myAudioDeviceSelectorComponent::rebuildControls()
{
    const auto& types = manager.getAvailableDeviceTypes();
    typeChoice.clear (juce::dontSendNotification);
    for (int i = 0; i < types.size(); ++i)
        typeChoice.addItem (types[i]->getTypeName(), i + 1);
    // setText selects the item with the same text if there is one, so getSelectedId later gives
    // the index plus one that applyDeviceTypeChoice expects.
    typeChoice.setText (manager.getCurrentAudioDeviceType(), juce::dontSendNotification);

    outputChoice.clear (juce::dontSendNotification);
    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        // A device type must be scanned before it is asked for names; scanning on each rebuild
        // also picks up devices that have come or gone.
        type->scanForDevices();
        const auto names = type->getDeviceNames (false);
        for (int i = 0; i < names.size(); ++i)
            outputChoice.addItem (names[i], i + 1);
    }
    auto* device = manager.getCurrentAudioDevice();
    outputChoice.setText (device != nullptr ? device->getName() : juce::String(), juce::dontSendNotification);

    testButton.setVisible (device != nullptr);
    // Both buttons depend on this one flag, so resized needs to test only one of them.
    const bool hasPanel = device != nullptr && device->hasControlPanel() && ! hideAdvanced;
    controlPanelButton.setVisible (hasPanel);
    resetButton.setVisible (hasPanel);

    bufferChoice.clear (juce::dontSendNotification);
    if (device != nullptr)
    {
        // A device that does not know its rate yet reports 0.
        const auto rate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
        // The id is the buffer size itself, which lets applyBufferSizeChoice use it directly. 512
        // samples at 48000 Hz read as "512 samples (10.7 ms)".
        for (auto size : device->getAvailableBufferSizes())
            bufferChoice.addItem (juce::String (size) + " samples (" + juce::String (size * 1000.0 / rate, 1) + " ms)", size);
        bufferChoice.setSelectedId (device->getCurrentBufferSizeSamples(), juce::dontSendNotification);
    }

    // Without an open device, or with no more outputs than the minimum, there is nothing to choose.
    const bool showOutputs = device != nullptr && maxOutputs > 0 && minOutputs < device->getOutputChannelNames().size();
    channelList->setVisible (showOutputs);
    channelsLabel.setVisible (showOutputs);
    // Refreshed even while hidden, so the row names match the device whether or not the list is on
    // show.
    channelList->refreshChannels();
    updateInputControls (manager.getCurrentDeviceTypeObject(), device);

    midiInputs = listMidiInputs ? listMidiInputs() : juce::Array<juce::MidiDeviceInfo>();
    midiInputList->updateContent();
    midiInputList->repaint();

    // The MIDI output choice: "<< none >>", then the devices; the default output selected.
    midiOutputs = juce::MidiOutput::getAvailableDevices();
    midiOutputChoice.clear (juce::dontSendNotification);
    midiOutputChoice.addItem ("<< none >>", kNoneId);
    midiOutputChoice.addSeparator();
    // If this output is not among the devices, nothing gets selected and the combo box id stays 0,
    // which applyMidiOutputChoice turns into an empty identifier.
    const auto current = manager.getDefaultMidiOutputIdentifier();
    for (int i = 0; i < midiOutputs.size(); ++i)
    {
        midiOutputChoice.addItem (midiOutputs[i].name, i + 1);
        if (current.isNotEmpty() && midiOutputs[i].identifier == current)
            midiOutputChoice.setSelectedId (i + 1, juce::dontSendNotification);
    }
    if (showMidiOutput)
        applyMidiOutputChoice(); // a default output that is gone is cleared
    // Rows appear and vanish although the component's size stays the same, so the layout has to be
    // asked for here.
    resized();
}

// Accepts null, which unticks the rows. The device name is read once, here; a rebuild does not ask
// the model again, so a later change there needs another call.
void myAudioDeviceSelectorComponent::setPianoBarModel (PianoBarDataModel* model)
{
    pianoBar = model;
    selectedMidiInput = pianoBar != nullptr ? pianoBar->getMidiInputDeviceName() : juce::String();
    midiInputList->repaint();
}

juce::StringArray myAudioDeviceSelectorComponent::getMidiInputNames() const
{
    juce::StringArray names;
    for (const auto& d : midiInputs)
        names.add (d.name);
    return names;
}

int myAudioDeviceSelectorComponent::getTickedMidiInputRow() const
{
    // Matches by name, so the tick survives a rebuild in which the rows change order. The result
    // is -1 when nothing is picked or the named input is not in the list.
    return selectedMidiInput.isEmpty() ? -1 : getMidiInputNames().indexOf (selectedMidiInput);
}

void myAudioDeviceSelectorComponent::flipMidiInput (int row)
{
    if (! juce::isPositiveAndBelow (row, midiInputs.size()))
        return;
    // A copy, so the name and identifier passed to the model do not depend on midiInputs staying
    // unchanged during the call.
    const auto device = midiInputs[row];
    // Clicking the ticked row unticks it, but the piano bar keeps that device.
    selectedMidiInput = row == getTickedMidiInputRow() ? juce::String() : device.name;
    if (pianoBar != nullptr)
        pianoBar->setMidiInputDevice (device.name, device.identifier);
    midiInputList->repaint();
}

// Creates the input controls when the device calls for them and removes them otherwise. Their
// being null is the sign other methods test, so the choice, its label and the meter must be made
// and reset together: resized tests inputChoice alone before using the meter. Either argument may
// be null.
void myAudioDeviceSelectorComponent::updateInputControls (juce::AudioIODeviceType* type, juce::AudioIODevice* device)
{
    // The input device choice and its meter: only where the type opens inputs separately.
    if (maxInputs > 0 && type != nullptr && type->hasSeparateInputsAndOutputs())
    {
        if (inputChoice == nullptr)
        {
            inputChoice = std::make_unique<juce::ComboBox>();
            inputChoice->onChange = [this] { applyInputDeviceChoice(); };
            addAndMakeVisible (*inputChoice);
            inputLabel = std::make_unique<juce::Label> (juce::String(), "Input:");
            inputLabel->attachToComponent (inputChoice.get(), true);
            inputLevelMeter = std::make_unique<mySimpleDeviceManagerInputLevelMeter> (manager);
            addAndMakeVisible (*inputLevelMeter);
        }
        const auto names = type->getDeviceNames (true);
        inputChoice->clear (juce::dontSendNotification);
        for (int i = 0; i < names.size(); ++i)
            inputChoice->addItem (names[i], i + 1);
        inputChoice->addItem ("<< none >>", kNoneId);
        // The index is -1 without a device or when the type does not find it among its inputs;
        // that selects "<< none >>". Index 0 becomes id 1.
        const int index = device != nullptr ? type->getIndexOfDevice (device, true) : -1;
        inputChoice->setSelectedId (index < 0 ? kNoneId : index + 1, juce::dontSendNotification);
    }
    else
    {
        inputLabel.reset();
        inputChoice.reset();
        inputLevelMeter.reset();
    }

    // The same rule as for the outputs: with a minimum of 0 a two-channel device gets rows, with a
    // minimum of 2 it gets none because both channels are needed anyway.
    if (device != nullptr && maxInputs > 0 && minInputs < device->getInputChannelNames().size())
    {
        if (inputChannelList == nullptr)
        {
            inputChannelList = std::make_unique<ChannelSelectorListBox> (*this, ChannelSelectorListBox::audioInputChannels,
                                                                         "(no audio input channels found)");
            addAndMakeVisible (*inputChannelList);
            inputChannelsLabel = std::make_unique<juce::Label> (juce::String(), "Active input channels:");
            inputChannelsLabel->setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (*inputChannelsLabel);
        }
        inputChannelList->refreshChannels();
    }
    else
    {
        inputChannelsLabel.reset();
        inputChannelList.reset();
    }
}

// Tells whether the rows are offered to the user. It can be false while getChannelRowNames still
// returns names, since the hidden list is refreshed too.
bool myAudioDeviceSelectorComponent::hasChannelRows() const
{
    return channelList->isVisible();
}

juce::StringArray myAudioDeviceSelectorComponent::getChannelRowNames() const
{
    return channelList->getRowNames();
}

bool myAudioDeviceSelectorComponent::isChannelRowOn (int row) const
{
    return channelList->isRowEnabled (row);
}

void myAudioDeviceSelectorComponent::flipChannelRow (int row)
{
    channelList->flipChannel (row);
}

// The input list may not exist. The three input methods then answer with no rows, off, or do
// nothing, so callers need no check of their own.
juce::StringArray myAudioDeviceSelectorComponent::getInputChannelRowNames() const
{
    return inputChannelList != nullptr ? inputChannelList->getRowNames() : juce::StringArray();
}

bool myAudioDeviceSelectorComponent::isInputChannelRowOn (int row) const
{
    return inputChannelList != nullptr && inputChannelList->isRowEnabled (row);
}

void myAudioDeviceSelectorComponent::flipInputChannelRow (int row)
{
    if (inputChannelList != nullptr)
        inputChannelList->flipChannel (row);
}

// Joins two names and leaves out the shared start of the second, compared without regard to case:
// "input 1" and "input 2" share "input " and give "input 1 + 2". Without a shared start the names
// stay whole, as in "Left + Right".
juce::String myAudioDeviceSelectorComponent::channelPairName (const juce::String& first, const juce::String& second)
{
    juce::String common;
    // Stops one short of the whole first name, so two equal names share all but the last letter at
    // most; "Out" and "Out" are then cut back to nothing shared and give "Out + Out".
    for (int j = 0; j < first.length(); ++j)
        if (first.substring (0, j).equalsIgnoreCase (second.substring (0, j)))
            common = first.substring (0, j);
    // Cut at a space, or "input 11" and "input 12" would give "input 11 + 2".
    while (common.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (common.getLastCharacter()))
        common = common.dropLastCharacters (1);
    return first.trim() + " + " + second.substring (common.length()).trim();
}

// The single way a changed device setup reaches the manager from this component. A returned error
// text and a thrown exception end up in the same string, and an empty one means success.
void myAudioDeviceSelectorComponent::applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    juce::String error;
    try
    {
        error = manager.setAudioDeviceSetup (setup, true);
    }
    catch (const std::exception& e)
    {
        error = "Exception when applying audio device settings: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "Unknown exception when applying audio device settings.";
    }
    reportDeviceError ("Error when trying to open audio device!", error);
}

// An empty message means success, so callers can pass a result straight in without testing it. The
// log is written even when no function is set to show the error.
void myAudioDeviceSelectorComponent::reportDeviceError (const juce::String& title, const juce::String& message)
{
    if (message.isEmpty())
        return;
    juce::Logger::writeToLog (title);
    juce::Logger::writeToLog (message);
    if (showDeviceError)
        showDeviceError (title, message);
}

// Closes and reopens the device, and if that fails asks the engine for another way. Returns an
// empty string on success, otherwise a text for reportDeviceError. A restart is not tried when
// closing threw.
juce::String myAudioDeviceSelectorComponent::restartAudioDevice()
{
    juce::String error;
    try
    {
        manager.closeAudioDevice();
    }
    catch (const std::exception& e)
    {
        error = "Exception while closing the audio device: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "Unknown exception while closing the audio device.";
    }
    if (error.isEmpty())
    {
        try
        {
            manager.restartLastAudioDevice();
        }
        catch (const std::exception& e)
        {
            error = "Exception while restarting the audio device: " + juce::String (e.what());
        }
        catch (...)
        {
            error = "Unknown exception while restarting the audio device.";
        }
    }
    // restartLastAudioDevice gives no result here, so success is judged by the outcome: no
    // exception, and a device that exists and is open.
    auto* device = manager.getCurrentAudioDevice();
    if (error.isEmpty() && device != nullptr && device->isOpen())
        return {};

    if (auto* engine = coreServices().audioEngine.load())
    {
        engine->notifyAudioDeviceStopped();
        // The default device is tried only when restoring returns false. If either succeeds, an
        // earlier error text is dropped, because sound is available again.
        if (engine->restoreAudioDevice() || engine->fallBackToDefaultDevice())
            return {};
    }
    return error.isNotEmpty() ? error
                              : juce::String ("Lyrovant couldn't restart the audio device. Please reconnect it or select another device.");
}

// Returns true only when the device reports a change that calls for a restart; no device, no
// change and an exception all give false.
bool myAudioDeviceSelectorComponent::openDeviceControlPanel()
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;

    // Blocks the program's windows while the device's own panel is open.
    juce::Component blocker;
    blocker.setOpaque (true);
    blocker.addToDesktop (0);
    blocker.enterModalState (false);

    bool changed = false;
    // Both handlers swallow the exception so that the blocker is taken down below in every case;
    // otherwise the modal state would not be ended by the explicit call.
    try
    {
        changed = device->showControlPanel();
    }
    catch (const std::exception& e)
    {
        reportDeviceError ("Error when trying to open audio device control panel!",
                           "Exception while opening the device control panel: " + juce::String (e.what()));
    }
    catch (...)
    {
        reportDeviceError ("Error when trying to open audio device control panel!",
                           "Unknown exception while opening the device control panel.");
    }
    blocker.exitModalState (0);
    blocker.removeFromDesktop();
    return changed;
}

void myAudioDeviceSelectorComponent::showControlPanel()
{
    if (! openDeviceControlPanel())
        return;
    // An empty result shows nothing, so a successful restart is silent.
    reportDeviceError ("Error when trying to restart audio device!", restartAudioDevice());
    if (auto* window = getTopLevelComponent())
        window->toFront (true);
}

void myAudioDeviceSelectorComponent::resetDevice()
{
    reportDeviceError ("Error when trying to restart audio device!", restartAudioDevice());
}

void myAudioDeviceSelectorComponent::applyDeviceTypeChoice()
{
    // Undoes the plus one of the item ids. With nothing selected the id is 0 and the index -1,
    // which the range check rejects.
    const int index = typeChoice.getSelectedId() - 1;
    const auto& types = manager.getAvailableDeviceTypes();
    if (juce::isPositiveAndBelow (index, types.size()))
        manager.setCurrentAudioDeviceType (types[index]->getTypeName(), true);
    // Rebuilt at once, without waiting for a change message: the output names and the input
    // controls depend on the device type.
    rebuildControls();
}

void myAudioDeviceSelectorComponent::applyOutputDeviceChoice()
{
    // Starting from the present setup keeps the other fields, such as the buffer size, as they
    // are.
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = outputChoice.getText();
    applySetup (setup);
}

void myAudioDeviceSelectorComponent::applyInputDeviceChoice()
{
    if (inputChoice == nullptr)
        return;
    auto setup = manager.getAudioDeviceSetup();
    // "<< none >>" has a negative id and must become an empty name; its text would otherwise be
    // taken for a device.
    setup.inputDeviceName = inputChoice->getSelectedId() < 0 ? juce::String() : inputChoice->getText();
    // A channel choice made by flipChannel belongs to the former device, so the new one starts
    // with its default channels.
    setup.useDefaultInputChannels = true;
    applySetup (setup);
}

void myAudioDeviceSelectorComponent::applyBufferSizeChoice()
{
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = bufferChoice.getSelectedId();
    applySetup (setup);
}

// Turns the id into an identifier: id 1 gives the first output, while 0 (nothing selected) and the
// negative none id fall outside the range and give an empty one, which clears the default output.
void myAudioDeviceSelectorComponent::applyMidiOutputChoice()
{
    const int id = midiOutputChoice.getSelectedId();
    const auto identifier = juce::isPositiveAndBelow (id - 1, midiOutputs.size()) ? midiOutputs[id - 1].identifier : juce::String();
    // rebuildControls calls this as well, so setting an unchanged output again is avoided; a
    // change message from that could lead straight to another rebuild.
    if (manager.getDefaultMidiOutputIdentifier() != identifier)
        manager.setDefaultMidiOutputDevice (identifier);
}

int myAudioDeviceSelectorComponent::channelListHeight (int numRows) const
{
    // Devices with many channels scroll within 100 pixels, so the MIDI rows below stay in view;
    // never less than two rows.
    constexpr int kMaxChannelListHeight = 100;
    // The 2 makes room for the one-pixel outline above and below. If rowHeight were 24, one row
    // would give 50, four rows 98 and eight rows 102.
    return juce::jmax (2 * rowHeight, juce::jmin (numRows * rowHeight, kMaxChannelListHeight)) + 2;
}

// Cuts rows from the top of the area in display order, so a hidden control takes no space and
// moving a block moves its row. The lists take at most the height that is left.
void myAudioDeviceSelectorComponent::resized()
{
    // The left column holds the labels: a third of the width, up to 200. A width of 450 gives 150,
    // a width of 900 gives 200.
    const int left = juce::jmin (200, getWidth() / 3);
    auto area = getLocalBounds().withTrimmedLeft (left).withTrimmedRight (10).withTrimmedTop (10);
    auto nextRow = [&] (juce::Component& c)
    {
        c.setBounds (area.removeFromTop (rowHeight));
        area.removeFromTop (rowHeight / 3);
    };
    if (typeChoice.isVisible())
        nextRow (typeChoice);
    {
        auto row = area.removeFromTop (rowHeight);
        // The button is cut off before the combo box takes the rest. In a row 300 wide it gets 70,
        // of which 8 are the gap; without it the combo box fills the row.
        if (testButton.isVisible())
            testButton.setBounds (row.removeFromRight (juce::jmin (70, row.getWidth() / 3)).withTrimmedLeft (8));
        outputChoice.setBounds (row);
        area.removeFromTop (rowHeight / 3);
    }
    if (inputChoice != nullptr)
    {
        auto row = area.removeFromTop (rowHeight);
        inputLevelMeter->setBounds (row.removeFromRight (juce::jmin (70, row.getWidth() / 3)).withTrimmedLeft (8));
        inputChoice->setBounds (row);
        area.removeFromTop (rowHeight / 3);
    }
    if (bufferChoice.isVisible())
        nextRow (bufferChoice);
    if (controlPanelButton.isVisible())
    {
        auto row = area.removeFromTop (rowHeight);
        // Two equal buttons while there is room: a row of 300 gives 140 each. In a row of 200 the
        // first gets 100 and, after the gap, the second just the remaining 92.
        const int w = juce::jmin (140, row.getWidth() / 2);
        controlPanelButton.setBounds (row.removeFromLeft (w));
        row.removeFromLeft (8);
        resetButton.setBounds (row.removeFromLeft (w));
        area.removeFromTop (rowHeight / 3);
    }
    if (channelList->isVisible())
    {
        const int listHeight = juce::jmin (area.getHeight(), channelListHeight (channelList->getRowNames().size()));
        channelList->setBounds (area.removeFromTop (listHeight));
        channelList->setRowHeight (rowHeight);
        // This label is not attached to its list, so it is placed by hand, after the list has its
        // bounds.
        channelsLabel.setBounds (0, channelList->getY(), left - 4, rowHeight);
        area.removeFromTop (rowHeight / 3);
    }
    if (inputChannelList != nullptr)
    {
        const int inputsHeight = juce::jmin (area.getHeight(), channelListHeight (inputChannelList->getRowNames().size()));
        inputChannelList->setBounds (area.removeFromTop (inputsHeight));
        inputChannelList->setRowHeight (rowHeight);
        // Centred on its list, unlike the output label at the top of its own.
        inputChannelsLabel->setBounds (0, inputChannelList->getBounds().getCentreY() - rowHeight / 2, left - 4, rowHeight);
        area.removeFromTop (rowHeight / 3);
    }
    if (showMidiInputs)
    {
        // Unlike the channel lists there is no limit of 100 pixels here, only the height left. At
        // least two rows are kept, which leaves room for the text of an empty list.
        const int midiHeight = juce::jmin (area.getHeight(), rowHeight * juce::jmax (2, midiInputs.size()) + 2);
        midiInputList->setBounds (area.removeFromTop (midiHeight));
        midiInputList->setRowHeight (rowHeight);
        midiInputLabel.setBounds (0, midiInputList->getY(), left - 4, rowHeight * 2);
        area.removeFromTop (rowHeight / 3);
    }
    if (midiOutputChoice.isVisible())
        nextRow (midiOutputChoice);
}
