#pragma once

#include "ui/tracks/ProgressMonitorSite.h"
#include "ui/transport/MixerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

class AudioStemController;

/** The stems panel: the mixer strips, the stems status and the buttons to generate stems, save
    them and show their folder. It never separates or saves itself: it asks its listener (the stem
    controller), which drives it back through the operations below. While a "Separate Tracks" job
    runs, a dimming cover lies over the whole panel and a gauge with an abort button over the
    "Stem Tracks" group, clear of the strips. Message thread only. */
class MixPanel : public juce::Component,
                 public ProgressMonitorSite
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void generateStemsRequested (const std::vector<std::string>& stems, int modelId) = 0;
        virtual void saveStemsRequested() = 0;
    };

    /** Attaches itself to the controller (may be null) for its lifetime. Follows the jobs of
        pool (the program's job pool when null; none without one), a separation already running
        included. */
    explicit MixPanel (AudioStemController* controller, ProgressMonitoredThreadPool* pool = nullptr);
    ~MixPanel() override;

    void setListener (Listener* l) { listener = l; }
    MixerComponent& getMixer() { return mixer; }

    void setNumStems (int n);
    void setStemOrder (const std::vector<int>& indices);
    void setStemStrip (int index, const juce::String& name, float volume, float pan, bool muted);
    void setStemChoices (const std::vector<std::string>& names);
    /** state: 0 no stems, 1 stems present, 2 stems playing, 3 external stems; 4 separating. */
    void setStemsStatus (int state, bool canSave, bool hasStemFiles);
    void refreshLayout();
    void setGenerateEnabled (bool on) { generateButton.setEnabled (on); }

    /** Opens the "Generate Stems" dialog; a choice goes to the listener. */
    void ShowGenerateStemsDialog();
    /** Runs the generate step as the dialog's "Generate" would (also used by the dialog). */
    void requestGeneration (const std::vector<std::string>& names, int quality);

    juce::String getStatusText() const { return statusValue.getText(); }
    juce::Button& getGenerateButton() { return generateButton; }
    juce::Button& getSaveButton() { return saveButton; }
    juce::Button& getShowFolderButton() { return showFolderButton; }

    /** The dimming cover while a separation runs (null otherwise). */
    juce::Component* getBlankingWindow() const { return blankingWindow.getParentComponent() != nullptr ? (juce::Component*) &blankingWindow : nullptr; }

    // ProgressMonitorSite: only the separation's gauge shows, over the dimmed panel.
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;
    void hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

    /** The panel's preferred size for a window. */
    juce::Rectangle<int> getPreferredBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    /** The panel came into view (its own or its tab's showing): the work area switches to its
        stems view (through "Show Stems"); already there, saved stems start playing. */
    void panelShown();

private:
    /** The "Generate Stems" command acts (true when the button is bound to no command). */
    bool generateCommandActive() const;

    /** Dims the panel and catches its clicks while a separation runs. */
    class BlankingWindow : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.4f)); }
    };

    AudioStemController* controller;
    Listener* listener = nullptr;
    std::vector<std::string> fourStemNames;
    MixerComponent mixer { 4, 20 };
    juce::GroupComponent group { "grp", "Stem Tracks" };
    juce::Label statusTitle { "l", "Status:" }, statusValue;
    juce::TextButton saveButton { "Save stems" }, generateButton { "Generate Stems..." }, showFolderButton { "Show Folder" };
    BlankingWindow blankingWindow;
};

/** The modal choice of stems to separate and the quality. */
class GenerateStemsDialog : public juce::Component
{
public:
    GenerateStemsDialog (const std::vector<std::string>& names, const juce::StringArray& last, int quality);
    std::vector<std::string> getChosenNames() const;
    int getQuality() const { return (int) qualitySlider.getValue(); }

    /** Shows the dialog; handler gets (chosen names, quality, 4), no names on Cancel. A note
        (the separation model is missing and where it goes) shows under the choice and keeps
        "Generate" greyed. */
    static void showDialog (const std::vector<std::string>& names, const juce::StringArray& last, int quality,
                            std::function<void (std::vector<std::string>, int, int)> handler,
                            const juce::String& missingModelNote = {});

private:
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::Label qualityTitle { "lblStemQualityTitle", "Stem Quality:" };
    juce::Slider qualitySlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label qualityHighLabel { "lblStemQualityHigh", "high (faster)" }, qualityHighestLabel { "lblStemQualityHigher", "highest" };
};
