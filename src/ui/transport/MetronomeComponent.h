#pragma once

#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/FloatingToolWindow.h"
#include "ui/transport/SliderWithDataModelListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SvgButton;

/** The click-sound and subdivision choices of the metronome (220 x 192): "Subdivisions:" and the
    sounds of the first beat, the other beats and the subdivisions. Message thread only. */
class MetronomeOptionsComponent : public juce::Component
{
public:
    explicit MetronomeOptionsComponent (MetronomeDataModel& metronome);

    juce::ComboBox& getSubdivisionBox() noexcept { return subdivisionBox; }
    /** Sound slot 1 (first beat), 2 (other beats) or 3 (subdivisions). */
    juce::ComboBox& getSoundBox (int slot) noexcept { return slot == 1 ? firstBeatBox : slot == 2 ? otherBeatBox : subdivisionSoundBox; }

    /** "None" then the click sounds, ids = sound number + 1. */
    static const juce::StringArray& soundNames();

private:
    MetronomeDataModel& metronome;
    juce::GroupComponent soundsGroup { "grp", "Sounds" };
    juce::Label subdivisionLabel { {}, "Subdivisions:" }, firstBeatLabel { {}, "Beat 1:" },
        otherBeatLabel { {}, "Other Beats:" }, subdivisionSoundLabel { {}, "Subdivisions:" };
    juce::ComboBox subdivisionBox { "cb" }, firstBeatBox { "cb" }, otherBeatBox { "cb" }, subdivisionSoundBox { "cb" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeOptionsComponent)
};

/** The Tools tab's metronome panel (180 x 220): power, "On Play", the metronome tempo (editable
    while stopped) with arrows, and "Options..." for the sounds window. Message thread only. */
class MetronomeComponent : public juce::Component,
                           private MetronomeDataModel::Listener,
                           private TransportModel::Listener,
                           private juce::Label::Listener
{
public:
    /** transport: null takes the registered "Transport". */
    explicit MetronomeComponent (MetronomeDataModel& metronome, TransportModel* transport = nullptr);
    ~MetronomeComponent() override;

    /** Opens the options window at a screen position (null: centred on the main window). */
    void ShowOptionsDialog (const juce::Point<int>* screenPosition);
    /** Opens an options window for the model into a slot of the caller's (the application's
        "Metronome Options..." command when there is no main window with its Tools tab). */
    static void showOptionsWindow (MetronomeDataModel& metronome, FloatingToolWindow::OwnerSlot& slot,
                                   const juce::Point<int>* screenPosition);

    juce::Button& getPowerButton() noexcept;
    juce::TextButton& getOnPlayButton() noexcept { return onPlayButton; }
    juce::Label& getBpmLabel() noexcept { return bpmLabel; }
    juce::Slider& getBpmArrows() noexcept { return bpmArrows.getSlider(); }
    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }
    FloatingToolWindow* getOptionsWindow() const noexcept { return optionsWindow.get(); }

private:
    void bpmChanged (float bpm, float speed) override;
    void enabledChanged (bool enabled) override;
    void autoOnPlayChanged (bool on) override;
    void playStateChanged (TransportModel::PlayState state) override;
    void labelTextChanged (juce::Label*) override;
    void updateEditability();

    FloatingToolWindow::OwnerSlot optionsWindow;
    TransportModel* transport;
    MetronomeDataModel& metronome;
    juce::GroupComponent group { "group", "Metronome" };
    std::unique_ptr<SvgButton> powerButton;
    juce::TextButton onPlayButton { "Text" };
    juce::Label bpmLabel { "label", "110" };
    SliderWithDataModelListener<float> bpmArrows;
    juce::TextButton optionsButton { "Outlined" };
    int playState = TransportModel::NoAudio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeComponent)
};
