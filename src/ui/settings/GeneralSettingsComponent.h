#pragma once

#include "ui/settings/PropertyGroupComponent.h"
#include "ui/settings/SettingsPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The quality option names of a stem format ("flac", "ogg", "wav", "mp3"): the writer's
    options for that extension, none for formats without options or not available. */
juce::StringArray getQualityOptionsForFormat (const juce::String& formatName);

/** The "General" settings tab: one scrolling group of rows for folders, file and save options,
    the waveform view, other options and UI actions. The rows edit values held by the page; OK
    writes every value into AppSettings (applyToSettings), Cancel drops them. Choosing a stem
    format sets its default quality and rebuilds the rows (a format without quality options shows
    no quality row). Message thread only. */
class GeneralSettingsComponent : public juce::Component,
                                 public SettingsPage,
                                 private juce::Value::Listener
{
public:
    explicit GeneralSettingsComponent (AppSettings& settings);
    ~GeneralSettingsComponent() override;

    void applyToSettings (AppSettings& settings) override;

    /** The page's value for a key (the key names of the settings file). Asserts on unknown keys. */
    juce::Value& getValue (const juce::String& key);

    PropertyGroupComponent& getGroup() noexcept { return group; }

    /** The row with that label, or null. */
    juce::PropertyComponent* findRow (const juce::String& label) const;

    void resized() override;

private:
    void loadValues (AppSettings& settings);
    void createPropertyGroups();
    void valueChanged (juce::Value&) override;

    juce::Value songDir, audioDir, otherDir, playlistDir, stemCacheDir;
    juce::Value saveStemsToSongFolder, copyAudioToSongFolder, cacheExtractedVideoAudio, stemAudioFormat, stemFormatQ,
        mirrorAudioDirForSongs;
    juce::Value zoomRefPt, mouseWheelAction, reverseMouseWheel, autoScroll, useOpenGL;
    juce::Value promptToSave, loadLastSong, autoPitchNewSongs, downloadLyrics, chordNotationFormat, defaultSnapSetting,
        showNumBarsInSection, markerTracksScaleFactor, bottomPanelScaleFactor, useGpu;
    juce::Value onAudioSongLoadedShowTab, onAudioSongLoadedStartPlaying, onPlaylistLoadedShowTab;
    juce::Value cacheStems, spacebarPlaysFromLast; // no row shows them; written back on OK
    juce::Value checkForUpdates; // the inverse of the properties file's "DontAskIfAutoUpdate"

    juce::Viewport viewport;
    PropertyGroupComponent group { "General Settings" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneralSettingsComponent)
};
