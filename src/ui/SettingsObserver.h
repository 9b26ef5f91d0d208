#pragma once

#include <juce_data_structures/juce_data_structures.h>

class AppSettings;
class ChordsDataModel;
class ViewAreaDataModel;

/** The views and view models that show a setting, following the settings as any other observer:
    the waveform's stem drawing, the section lane's bar counts, the bottom panel's and the lanes'
    scale, the chord notation and the scrolling, zoom and mouse-wheel modes. It listens to the
    settings' "AppSettings" and "UiState" trees; the main window's views are reached through the
    program access, so nothing is drawn differently while there is no main window (the window reads
    the settings when it is built). The models must outlive it. Message thread only. */
class SettingsObserver : private juce::ValueTree::Listener
{
public:
    SettingsObserver (AppSettings& settings, ChordsDataModel& chords, ViewAreaDataModel& viewArea);
    ~SettingsObserver() override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void applyToModels (const juce::Identifier& key, const juce::var& value);
    void applyToMainWindow (const juce::Identifier& key, const juce::var& value);

    juce::ValueTree appTree, uiTree;
    ChordsDataModel& chords;
    ViewAreaDataModel& viewArea;

    JUCE_DECLARE_NON_COPYABLE (SettingsObserver)
};
