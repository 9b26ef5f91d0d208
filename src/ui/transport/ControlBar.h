#pragma once

#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/transport/AudioDeviceNotice.h"
#include "ui/transport/ControlBarItems.h"
#include "ui/transport/TimeAndOverviewItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip along the top of the main window: a toolbar at the left (saving, transport, count-in,
    navigation, loop, Space mode, tempo and pitch), one at the right (view switches, video, snap-to,
    grid, master volume, panels) and the readout between them. Command buttons follow their
    commands' enabled and ticked states through the command manager.

    A right-click on a toolbar (its buttons and spaces) offers "Customise Toolbar...", the
    framework's customisation dialog for the left toolbar. The item set and style chosen there are
    kept in the settings' "UiState" ("CB.LeftToolbar", "CB.ToolbarStyle") and restored by the next
    control bar.

    Message thread only; the models and the command manager must outlive the control bar. */
class ControlBar : public juce::Component,
                   private TransportModel::Listener,
                   private BeatsDataModel::Listener,
                   private juce::ComboBox::Listener
{
public:
    ControlBar (DspDataModel& dsp, TransportModel& transport, BeatsDataModel& beats, ChordsDataModel& chords,
                juce::ApplicationCommandManager& commandManager);
    ~ControlBar() override;

    /** The first item with this id, left toolbar first; null when none. */
    juce::ToolbarItemComponent* findItem (int itemId) const;

    /** The work area's main viewer changed: 0 waveform, 1 mixer; enableWave: the waveform may be shown. */
    void setViewerButtons (int viewer, bool enableWave);

    /** The framework's customisation dialog for the left toolbar (not blocking; a second call
        brings the open dialog to the front). When it closes, the chosen items and style are
        stored and the bar is laid out again. */
    void showCustomisationDialog();
    /** The open customisation dialog; null when none is open. */
    juce::Component* getCustomisationDialog() const noexcept { return customiser.getComponent(); }
    /** The right-click menu of the toolbars: its one item opens the customisation dialog. */
    void showToolbarMenu();
    /** Opens the count-in options popup at its button. */
    void showCountInOptions();

    TimeAndOverviewItem& getReadout() noexcept { return *readout; }
    /** Takes the readout's place while the audio device is unavailable; a click opens the audio
        settings. */
    AudioDeviceNotice& getDeviceNotice() noexcept { return deviceNotice; }
    juce::Toolbar& getLeftToolbar() noexcept { return *leftToolbar; }
    juce::Toolbar& getRightToolbar() noexcept { return *rightToolbar; }
    ComboBoxNoButton* getSnapCombo() const noexcept { return snapCombo.getComponent(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Right-clicks on the toolbars arrive here (the bar listens to them). */
    void mouseDown (const juce::MouseEvent&) override;

private:
    void playStateChanged (TransportModel::PlayState state) override;
    void snappingChanged (SnappingValue value) override;
    void comboBoxChanged (juce::ComboBox*) override;

    /** Binds what items created after construction need: the count-in options' click handler,
        the snap-to combo when the bound one has gone, the play and view buttons' states. */
    void connectItems();
    void customisationFinished();
    void restoreLeftToolbar();

    juce::ApplicationCommandManager& commandManager;
    TransportModel& transport;
    BeatsDataModel& beats;
    DspDataModel& dsp;
    std::unique_ptr<juce::Toolbar> leftToolbar;
    std::unique_ptr<TimeAndOverviewItem> readout;
    AudioDeviceNotice deviceNotice;
    std::unique_ptr<juce::Toolbar> rightToolbar;
    // Safe: the customisation dialog may delete the item that holds it.
    juce::Component::SafePointer<ComboBoxNoButton> snapCombo;
    std::unique_ptr<ControlBarItemFactory> factory;
    juce::Component::SafePointer<juce::Component> customiser;
    int shownViewer = -1; ///< the last setViewerButtons viewer; -1 before the first call
    bool waveEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlBar)
};
