/*
 * Keeps the general settings as juce::Value members between two copies: loadValues fills them from
 * AppSettings when the page is built, and applyToSettings writes them back when called. The rows
 * made by createPropertyGroups share their source with these members, so an edit on screen changes
 * the member but not yet the settings. A new stem format goes through valueChanged, which resets
 * the quality and rebuilds the rows, because the list of qualities depends on the format. getValue
 * and findRow reach values and rows by name.
 */
#include "ui/settings/GeneralSettingsComponent.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "audio/AudioEngine.h"
#include "audio/LAMEEncoderAudioFormat.h"
#include "audio/SongAudioFormats.h"
#include "ui/settings/FilePathPropertyComponent.h"
#include "ui/settings/LabelPropertyComponent.h"

namespace
{
// loadValues and applyToSettings both use these constants, which keeps reading and writing on the
// same property. The first three live in the application settings tree, the mirror option in the
// UI state tree.
const juce::Identifier kAutoPitchNewSongs ("AutoPitchNewSongs");
const juce::Identifier kDownloadLyrics ("DownloadLyrics");
const juce::Identifier kDefaultSnapSetting ("DefaultSnapSetting");
const juce::Identifier kMirrorAudioDirForSongs ("MirrorAudioDirForSongs");

// Help texts, shown by each row's info button.
const char* const kSongDirHelp = "Set this to the directory you want to save your Lyrovant (.song) files to.";
const char* const kAudioDirHelp = "Set this to the directory that contains all your music audio files.";
const char* const kOtherDirHelp = "This can be set to another directory that contains audio files. The File Browser "
                                  "(in the side pane) will display this directory when its 'Other' button is activated.";
const char* const kPlaylistDirHelp = "Set this to the directory you want to save your Lyrovant Playlist (.lvpl) files to.";
const char* const kStemCacheHelp = "This is the directory where you want the generated Stem audio files to be saved.";
const char* const kSaveStemsHelp = "If checked, then Stems will be saved to the song's project folder; otherwise, stems will be "
                                   "saved to the 'Stem Cache Path' set above. If checked, any Stems saved to the 'Stem Cache "
                                   "Path' will automatically be migrated to the song's folder when the file is opened.";
const char* const kCopyAudioHelp = "If checked, the audio file will be copied to the song's project folder. This helps keep the "
                                   "song file completely self contained. Your original audio file still exists where it "
                                   "currently is.";
const char* const kCacheVideoHelp = "If checked, audio extracted from a video will be saved in the song's project folder for "
                                    "faster loading and to keep the song usable if the original video is unavailable. If "
                                    "unchecked, new extracted audio will not be cached; projects without cached audio will "
                                    "re-extract it from the original video whenever needed. Existing cached audio remains in "
                                    "use and is not deleted.";
// The formats named here repeat the labels of the "Stem save format" row in createPropertyGroups,
// so a change to one list needs the same change in the other.
const char* const kStemFormatHelp = "Select the format to use when saving stem files:\n  Flac: lossless, smaller than wav\n"
                                    "  Ogg: lossy but small\n  Wav: lossless but larger than flac\n";
const char* const kStemQualityHelp = "Select the quality for the audio format (not valid for all audio formats)\n";
const char* const kMirrorHelp = "When saving new songs, if this is checked, the song will be saved into a directory named the "
                                "same as the directory the audio file is in. This helps to keep song files a little more "
                                "organized.";
const char* const kZoomHelp = "When zooming the wave form:\n  Playhead: keep the area at the playhead in the same position\n"
                              "  View Left: keep the leftmost visible part of waveform at same position\n"
                              "  View Middle: keep the middle part of waveform at same position\n"
                              "  Mouse: keep the time under the mouse in the same position";
const char* const kWheelHelp = "This determines what happens when the mouse wheel is moved.";
const char* const kReverseWheelHelp = "Select this option to reverse the direction when scrolling with the mouse wheel.";
const char* const kAutoScrollHelp = "As the playhead moves across the wave form, select how you want the waveform to scroll:\n"
                                    "  Jump    : Scroll the waveform when the play head is about to go out of view\n"
                                    "  Continuous Scrolling: Keep the play head fixed and scroll the waveform under it\n"
                                    "  Don't   : if the playhead moves out of view, don't bother to keep it in view\n";
const char* const kOpenGLHelp = "Use OpenGL for rendering. You probably want to use this option when Auto Scroll is set to "
                                "'Continuous Scrolling' unless you experience rendering issues.";
const char* const kPromptHelp = "Select this option to be PROMPTED to save the current song if changes have been made.\n\n"
                                "If this is not checked and you've made changes, YOU need to explicitly save the document.";
const char* const kLoadLastHelp = "Select this option to automatically load the last saved song when Lyrovant is started.";
const char* const kCheckUpdatesHelp = "Select this option to ask at start-up whether a newer version of Lyrovant is available.";
const char* const kAutoPitchHelp = "Select to always adjust a song's tuning to A440 (same as clicking the 'Auto Pitch' button).";
const char* const kLyricsHelp = "Select this option to automatically try to find and download lyrics.";
const char* const kChordHelp = "Determines the default notation format used to display chord names on the Chord track for new songs.";
const char* const kSnapHelp = "Determines the initial snap setting for new songs. Existing songs keep their saved snap setting.";
const char* const kNumBarsHelp = "Select this option to display the number of bars in a section in the top-left corner of the "
                                 "section marker.";
const char* const kTrackHeightHelp = "Use to change the height of the various marker tracks";
const char* const kBottomHeightHelp = "Use to change the height of the bottom panel";
const char* const kGpuHelp = "Uses the GPU when the NVIDIA runtime is available. Otherwise uses the CPU.";
const char* const kOnLoadedHelp = "This determines what happens when an audio or song file has been loaded.";
const char* const kStartPlayingHelp = "When an audio or song file has been loaded, do you want to have it start playing "
                                      "immediately. This applies to new songs only; if the song has a saved position, then "
                                      "playback will not immediately start.";
const char* const kPlaylistLoadedHelp = "This determines what happens after a playlist in the Browser is double-clicked and loaded.";

// Scale factors are single-precision values; the choices hold exactly the floats stored.
juce::var scaleValue (float f) { return (double) f; }

// Narrows to float and widens again so that a loaded factor equals one of the choices. A stored
// 1.3 becomes the float nearest to it, about 1.29999995, which is just what scaleValue (1.3f)
// holds; the plain double 1.3 would differ from it.
juce::var readScale (const juce::var& v) { return scaleValue ((float) (double) v); }

juce::PropertyComponent* titleRow (const juce::String& name)
{
    return new LabelPropertyComponent (name, 25, true, juce::Font (16.0f, juce::Font::bold),
                                       juce::Justification::centredLeft);
}

// The row refers to the source of v and does not take a copy, so a click changes the page's member
// directly. The member must therefore be the one that applyToSettings reads.
juce::PropertyComponent* checkRow (juce::Value& v, const juce::String& name, const char* help)
{
    auto* row = new juce::BooleanPropertyComponent (v, name, {});
    row->setTooltip (help);
    return row;
}

// choices and values run in parallel and must have the same length: picking the label at position
// i stores values[i]. A stored value that is not in the list leaves the box without a selection.
juce::PropertyComponent* choiceRow (juce::Value& v, const juce::String& name, const juce::StringArray& choices,
                                    const juce::Array<juce::var>& values, const char* help)
{
    auto* row = new juce::ChoicePropertyComponent (v, name, choices, values);
    row->setTooltip (help);
    return row;
}

// Folder mode without a base folder and without list mode: the row stores a full path, a dropped
// file gives the folder it is in, and a new drop replaces the old path.
juce::PropertyComponent* folderRow (juce::Value& v, const juce::String& name, const char* help)
{
    auto* row = new FilePathPropertyComponent (v, name, true, "*", {}, false);
    row->setTooltip (help);
    return row;
}
}

// Gives the quality names of a format in the order the format itself defines, since the settings
// store a position in this list. The name may come with or without its dot, except for mp3, which
// is matched without one. An unknown format gives an empty list, and the page then shows no
// quality row.
juce::StringArray getQualityOptionsForFormat (const juce::String& formatName)
{
    if (formatName == "mp3")
    {
        // The LAME format may be absent; the result is then an empty list, the same as for a
        // format without quality options.
        if (auto* lame = getLameEncoderFormat())
            return lame->getQualityOptions();
        return {};
    }
    // The lookup goes by extension, so "flac" becomes ".flac" while ".flac" is passed on
    // unchanged.
    const auto extension = formatName.startsWithChar ('.') ? formatName : "." + formatName;
    if (auto* format = SongAudioFormats::findFormatForExtension (extension))
        return format->getQualityOptions();
    return {};
}

GeneralSettingsComponent::GeneralSettingsComponent (AppSettings& settings)
{
    // Must come before createPropertyGroups, which reads the stem format to decide which qualities
    // to offer and whether to show a quality row at all.
    loadValues (settings);

    // The false leaves ownership with this component: group is a member, and the viewport must not
    // delete it.
    viewport.setViewedComponent (&group, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    // Starting sizes until the component gets its bounds; resized then sets the viewport and lays
    // out the rows anew.
    group.setSize (600, 590);
    viewport.setSize (600, 700);

    createPropertyGroups();
    // Registered after loading, so that filling in the stored format does not count as a change.
    // Otherwise valueChanged would run for it and replace the user's stored quality with the
    // format's default.
    stemAudioFormat.addListener (this);
}

GeneralSettingsComponent::~GeneralSettingsComponent()
{
    stemAudioFormat.removeListener (this);
}

// Copies the settings into the members. Each member that applyToSettings writes has to be filled
// here first: an unset Value converts to false, zero or an empty string, and applying the page
// would overwrite the stored setting with that.
void GeneralSettingsComponent::loadValues (AppSettings& s)
{
    const juce::Identifier app (IDs::AppSettings), ui (IDs::UiState);
    songDir = s.getSongDir();
    audioDir = s.getAudioDir();
    playlistDir = s.getPlaylistDir();
    otherDir = s.getOtherDir();
    // Falls back to the default folder only when the property is missing from the tree; a property
    // that is present but empty stays empty.
    stemCacheDir = s.getAppSettingsTree().getProperty (IDs::StemCacheDir, AppSettings::getDefaultDir ("StemCacheDir")).toString();

    saveStemsToSongFolder = s.getBool (app, IDs::SaveStemsToSongFolder);
    copyAudioToSongFolder = s.getBool (app, IDs::CopyAudioToSongFolder);
    cacheExtractedVideoAudio = s.getBool (app, IDs::CacheExtractedVideoAudio);
    stemAudioFormat = s.getText (app, IDs::StemAudioFormat);
    // A position in the list from getQualityOptionsForFormat, not a bit rate or a level. It has a
    // meaning only together with the format loaded above.
    stemFormatQ = s.getInt (app, IDs::StemFormatQ);
    // Read from the UI state and not from the application settings like its neighbours;
    // applyToSettings writes it back to the same place.
    mirrorAudioDirForSongs = s.getBool (ui, kMirrorAudioDirForSongs);

    zoomRefPt = s.getZoomRefPoint();
    mouseWheelAction = s.getMouseWheelAction();
    reverseMouseWheel = s.getBool (app, IDs::ReverseMouseWheel);
    autoScroll = s.getAutoScroll();
    useOpenGL = s.getBool (app, IDs::UseOpenGL);

    promptToSave = s.getBool (app, IDs::PromptToSave);
    loadLastSong = s.getBool (app, IDs::LoadLastSong);
    // The properties file holds the opt-out the update dialog writes: no value means "check".
    checkForUpdates = s.getPropertiesFile().getValue (IDs::DontAskIfAutoUpdate.toString()).isEmpty();
    autoPitchNewSongs = s.getBool (app, kAutoPitchNewSongs);
    downloadLyrics = s.getBool (app, kDownloadLyrics);
    chordNotationFormat = s.getChordNotationFormat();
    defaultSnapSetting = s.getInt (app, kDefaultSnapSetting);
    showNumBarsInSection = s.getBool (app, IDs::ShowNumBarsInSection);
    // Both factors pass through readScale, because a double that is not exactly a float's value
    // would match none of the choices in their rows.
    markerTracksScaleFactor = readScale (s.getSetting (app, IDs::MarkerTracksScaleFactor));
    bottomPanelScaleFactor = readScale (s.getSetting (app, IDs::BottomPanelScaleFactor));
    useGpu = s.getBool (app, IDs::UseGpu);

    onAudioSongLoadedShowTab = s.getBool (app, IDs::OnAudioSongLoadedShowTab);
    onAudioSongLoadedStartPlaying = s.getBool (app, IDs::OnAudioSongLoadedStartPlaying);
    onPlaylistLoadedShowTab = s.getBool (app, IDs::OnPlaylistLoadedShowTab);

    // These two have no row on the page. They are loaded because applyToSettings writes them back,
    // which without this would turn a stored true into false; getValue can also reach them.
    cacheStems = (bool) s.getAppSettingsTree().getProperty (IDs::CacheStems, false);
    spacebarPlaysFromLast = (bool) s.getAppSettingsTree().getProperty (IDs::SpacebarPlaysFromLast, false);
}

// Builds the whole list anew, at construction and again after a change of stem format. The rows
// carry no state that counts, since the edited values live in the members, so edits not yet
// applied survive a rebuild.
void GeneralSettingsComponent::createPropertyGroups()
{
    PropertyListBuilder rows;
    rows.add (titleRow ("File Paths"));
    rows.add (folderRow (songDir, "Song Path", kSongDirHelp));
    rows.add (folderRow (audioDir, "Audio Path", kAudioDirHelp));
    rows.add (folderRow (otherDir, "Other Audio Path", kOtherDirHelp));
    rows.add (folderRow (playlistDir, "Playlist Path", kPlaylistDirHelp));
    rows.add (folderRow (stemCacheDir, "Stem Cache Path", kStemCacheHelp));

    rows.add (titleRow ("File/Save Options"));
    rows.add (checkRow (saveStemsToSongFolder, "Save Stems to Song project", kSaveStemsHelp));
    rows.add (checkRow (copyAudioToSongFolder, "Copy audio to Song project", kCopyAudioHelp));
    rows.add (checkRow (cacheExtractedVideoAudio, "Cache video audio in Song project", kCacheVideoHelp));
    // The strings stored are the format names without a dot, the form that
    // getQualityOptionsForFormat completes to an extension.
    rows.add (choiceRow (stemAudioFormat, "Stem save format", { "flac", "ogg", "wav" }, { "flac", "ogg", "wav" },
                         kStemFormatHelp));
    // Asked on each rebuild, so the row fits the format chosen at that moment. Without any
    // qualities the row is left out, while stemFormatQ keeps its value and is still written by
    // applyToSettings.
    const auto qualities = getQualityOptionsForFormat (stemAudioFormat.toString());
    if (! qualities.isEmpty())
    {
        // The stored value is the position of the name, so a format with three qualities gets the
        // values 0, 1 and 2.
        juce::Array<juce::var> indices;
        for (int i = 0; i < qualities.size(); ++i)
            indices.add (i);
        rows.add (choiceRow (stemFormatQ, "Stem save Quality", qualities, indices, kStemQualityHelp));
    }
    rows.add (checkRow (mirrorAudioDirForSongs, "Songs mirror audio dir", kMirrorHelp));

    rows.add (titleRow ("Waveform View"));
    // Here the stored number equals the position of the label, so a new choice belongs at the end;
    // inserting one would change the meaning of numbers already stored.
    rows.add (choiceRow (zoomRefPt, "Zoom Reference Point", { "Playhead", "View Left", "View Middle", "Mouse" },
                         { 0, 1, 2, 3 }, kZoomHelp));
    rows.add (choiceRow (mouseWheelAction, "Mouse Wheel Action", { "Zoom", "Scroll" }, { 0, 1 }, kWheelHelp));
    rows.add (checkRow (reverseMouseWheel, "Reverse mouse wheel", kReverseWheelHelp));
    // The values do not follow the order of the labels: "Don't" is shown last but stored as 0, and
    // "Continuous Scrolling", second in the list, is stored as 2.
    rows.add (choiceRow (autoScroll, "Auto Scroll", { "Jump when near right edge", "Continuous Scrolling", "Don't" },
                         { 1, 2, 0 }, kAutoScrollHelp));
    rows.add (checkRow (useOpenGL, "Use OpenGL", kOpenGLHelp));

    rows.add (titleRow ("Other"));
    rows.add (checkRow (promptToSave, "Prompt to Save song", kPromptHelp));
    rows.add (checkRow (loadLastSong, "Load Last Saved Song", kLoadLastHelp));
    rows.add (checkRow (checkForUpdates, "Check for updates at start-up", kCheckUpdatesHelp));
    rows.add (checkRow (autoPitchNewSongs, "Auto Adjust Pitch", kAutoPitchHelp));
    rows.add (checkRow (downloadLyrics, "Auto Download Lyrics", kLyricsHelp));
    // Shown in another order than stored: "Roman" comes second but has the value 2, "Nashville"
    // comes third with the value 1.
    rows.add (choiceRow (chordNotationFormat, "Chord Notation", { "Normal", "Roman", "Nashville" }, { 0, 2, 1 }, kChordHelp));
    // The stored numbers are not positions. The first five labels have 0 to 4, "1/8" jumps to 8,
    // and the rest run on to 18 for "1/64 Triplet", while "Bar if close" stands last with the
    // value 5. The numbers 6 and 7 are not offered. Labels may be moved only together with their
    // values.
    rows.add (choiceRow (defaultSnapSetting, "Default Snap Setting",
                         { "None", "Auto", "Bar", "Half note", "Beat", "1/8", "1/16", "1/32", "1/64", "1/128",
                           "1/2 Triplet", "1/4 Triplet", "1/8 Triplet", "1/16 Triplet", "1/32 Triplet", "1/64 Triplet",
                           "Bar if close" },
                         { 0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 5 }, kSnapHelp));
    rows.add (checkRow (showNumBarsInSection, "Sections show num bars", kNumBarsHelp));
    // The choices are made from float literals by scaleValue, matching what readScale yields on
    // loading. Writing 1.3 as a double here would leave the box empty for a stored 1.3f.
    rows.add (choiceRow (markerTracksScaleFactor, "Track UI Height", { "normal", "a bit bigger", "bigger", "even bigger" },
                         { scaleValue (1.0f), scaleValue (1.3f), scaleValue (1.6f), scaleValue (2.0f) }, kTrackHeightHelp));
    rows.add (choiceRow (bottomPanelScaleFactor, "Bottom Panel UI Height", { "normal", "a bit bigger", "bigger" },
                         { scaleValue (1.0f), scaleValue (1.2f), scaleValue (1.5f) }, kBottomHeightHelp));
    rows.add (checkRow (useGpu, "Use NVIDIA GPU for stem separation", kGpuHelp));

    rows.add (titleRow ("UI Actions"));
    // A yes or no setting shown as two named actions: the values are booleans, so applyToSettings
    // treats it like a tick box.
    rows.add (choiceRow (onAudioSongLoadedShowTab, "On Audio/Song Loaded", { "Do nothing", "Show Song Info tab" },
                         { false, true }, kOnLoadedHelp));
    rows.add (checkRow (onAudioSongLoadedStartPlaying, "On Audio/Song Loaded Start Playing", kStartPlayingHelp));
    rows.add (choiceRow (onPlaylistLoadedShowTab, "On Playlist Loaded", { "Do nothing", "Show Playlist tab" },
                         { false, true }, kPlaylistLoadedHelp));

    // Hands over the complete new set of rows. Pointers obtained from findRow before this call
    // must not be used after it.
    group.setProperties (rows);
}

// Only stemAudioFormat has this component as its listener, so edits to other values do not come
// here. The old quality index belongs to the previous format's list and could point past the end
// of the new one, hence the reset to the default of the new format.
void GeneralSettingsComponent::valueChanged (juce::Value& v)
{
    if (v.refersToSameSourceAs (stemAudioFormat))
        stemFormatQ = AudioEngine::defaultQualityIndexForExtension (stemAudioFormat.toString());
    // Value listeners are called asynchronously, so the row that made the choice is no longer in its
    // callback. Rebuild now: the old quality row must go before it sees a quality index its format
    // lacks, which its choice box would write back as "nothing selected".
    createPropertyGroups();
    // The new rows have no positions yet, and the size of this component has not changed, so the
    // layout has to be asked for explicitly.
    resized();
}

void GeneralSettingsComponent::resized()
{
    viewport.setBounds (getLocalBounds());
    // Leaves 10 pixels free at the right: a page 600 wide lays its rows out in an area of 590.
    group.layoutProperties ({ 0, 0, getWidth() - 10, getHeight() });
    group.layoutProperties ({ 0, 0, getWidth() - 10, getHeight() });
}

// Returns the first row whose name equals the label exactly, or null. "Stem save Quality" gives
// null while the chosen format has no qualities. Look a row up again after a change of format,
// because the rows are then new objects.
juce::PropertyComponent* GeneralSettingsComponent::findRow (const juce::String& label) const
{
    for (int i = 0; i < group.getNumRows(); ++i)
        if (group.getRow (i)->getName() == label)
            return group.getRow (i);
    return nullptr;
}

// Gives the live member, not a copy, so a write through the reference shows in the bound row and
// is stored by the next applyToSettings. Setting "StemAudioFormat" triggers valueChanged later,
// from the message loop; a "StemFormatQ" set right after it is then replaced by the format's
// default.
juce::Value& GeneralSettingsComponent::getValue (const juce::String& key)
{
    const std::pair<const char*, juce::Value*> table[] = {
        { "SongDir", &songDir }, { "AudioDir", &audioDir }, { "OtherDir", &otherDir }, { "PlaylistDir", &playlistDir },
        { "StemCacheDir", &stemCacheDir }, { "SaveStemsToSongFolder", &saveStemsToSongFolder },
        { "CopyAudioToSongFolder", &copyAudioToSongFolder }, { "CacheExtractedVideoAudio", &cacheExtractedVideoAudio },
        { "StemAudioFormat", &stemAudioFormat }, { "StemFormatQ", &stemFormatQ },
        { "MirrorAudioDirForSongs", &mirrorAudioDirForSongs }, { "ZoomRefPt", &zoomRefPt },
        { "MouseWheelAction", &mouseWheelAction }, { "ReverseMouseWheel", &reverseMouseWheel },
        { "AutoScroll", &autoScroll }, { "UseOpenGL", &useOpenGL }, { "PromptToSave", &promptToSave },
        { "LoadLastSong", &loadLastSong }, { "AutoPitchNewSongs", &autoPitchNewSongs },
        { "DownloadLyrics", &downloadLyrics }, { "ChordNotationFormat", &chordNotationFormat },
        { "DefaultSnapSetting", &defaultSnapSetting }, { "ShowNumBarsInSection", &showNumBarsInSection },
        { "MarkerTracksScaleFactor", &markerTracksScaleFactor }, { "BottomPanelScaleFactor", &bottomPanelScaleFactor },
        { "UseGpu", &useGpu }, { "OnAudioSongLoadedShowTab", &onAudioSongLoadedShowTab },
        { "OnAudioSongLoadedStartPlaying", &onAudioSongLoadedStartPlaying },
        { "OnPlaylistLoadedShowTab", &onPlaylistLoadedShowTab }, { "CacheStems", &cacheStems },
        { "SpacebarPlaysFromLast", &spacebarPlaysFromLast }, { "CheckForUpdates", &checkForUpdates },
    };
    // The comparison is on the text and is case sensitive; the keys are unique, so the order of
    // the table does not matter.
    for (auto& [name, value] : table)
        if (key == name)
            return *value;
    // An unknown key stops a debug build. Otherwise the caller gets a shared placeholder tied to
    // no setting: writes to it are not applied, but they stay visible to the next caller with an
    // unknown key.
    jassertfalse;
    static juce::Value none;
    return none;
}

// Writes all members back, changed or not, so a setting altered elsewhere since loadValues is
// overwritten with the page's value. Settings with a setter of their own go through it, the others
// straight into the tree.
void GeneralSettingsComponent::applyToSettings (AppSettings& s)
{
    // A ValueTree is a handle to shared data, so setting properties on this local variable changes
    // the settings themselves. The nullptr in each call means that no undo manager records the
    // change.
    auto app = s.getAppSettingsTree();
    auto asBool = [] (const juce::Value& v) { return (bool) v.getValue(); };

    app.setProperty (IDs::AudioDir, audioDir.toString(), nullptr);
    app.setProperty (IDs::SongDir, songDir.toString(), nullptr);
    app.setProperty (IDs::PlaylistDir, playlistDir.toString(), nullptr);
    app.setProperty (IDs::OtherDir, otherDir.toString(), nullptr);

    app.setProperty (IDs::UseOpenGL, asBool (useOpenGL), nullptr);
    app.setProperty (IDs::SpacebarPlaysFromLast, asBool (spacebarPlaysFromLast), nullptr);
    app.setProperty (IDs::PromptToSave, asBool (promptToSave), nullptr);
    app.setProperty (IDs::LoadLastSong, asBool (loadLastSong), nullptr);
    // The tick box is the reverse of the stored opt-out, and loadValues tests only whether the
    // entry is empty. Ticked must therefore remove the entry: a stored false would be the text
    // "0", which is not empty and would read as opted out. Unticked stores "1", which loads as
    // unticked again.
    if (asBool (checkForUpdates))
        s.getPropertiesFile().removeValue (IDs::DontAskIfAutoUpdate.toString());
    else
        s.getPropertiesFile().setValue (IDs::DontAskIfAutoUpdate.toString(), true);
    app.setProperty (kAutoPitchNewSongs, asBool (autoPitchNewSongs), nullptr);
    app.setProperty (kDownloadLyrics, asBool (downloadLyrics), nullptr);

    s.setChordNotationFormat ((int) chordNotationFormat.getValue());
    app.setProperty (kDefaultSnapSetting, (int) defaultSnapSetting.getValue(), nullptr);

    s.setShowNumBarsInSection (asBool (showNumBarsInSection));
    s.setUseGpu (asBool (useGpu));

    app.setProperty (IDs::SaveStemsToSongFolder, asBool (saveStemsToSongFolder), nullptr);
    app.setProperty (IDs::CopyAudioToSongFolder, asBool (copyAudioToSongFolder), nullptr);
    app.setProperty (IDs::CacheExtractedVideoAudio, asBool (cacheExtractedVideoAudio), nullptr);
    app.setProperty (IDs::StemCacheDir, stemCacheDir.toString(), nullptr);
    app.setProperty (IDs::CacheStems, asBool (cacheStems), nullptr);

    // Format and quality go in one call, because the index is a position in the list of just this
    // format.
    s.setStemAudioFormat (stemAudioFormat.toString(), (int) stemFormatQ.getValue());

    // The value is narrowed to float before it is widened for the setter, so the number handed
    // over is again exactly one of the floats offered in the row.
    s.setMarkerTracksScaleFactor ((double) (float) (double) markerTracksScaleFactor.getValue());
    s.setBottomPanelScaleFactor ((float) (double) bottomPanelScaleFactor.getValue());

    s.getUiStateTree().setProperty (kMirrorAudioDirForSongs, asBool (mirrorAudioDirForSongs), nullptr);

    // The numbers handed over are the values of the choice rows, not the positions of the labels:
    // "Don't" passes 0 although it is the third entry.
    s.setAutoScroll ((int) autoScroll.getValue());
    s.setZoomRefPoint ((int) zoomRefPt.getValue());
    s.setMouseWheelAction ((int) mouseWheelAction.getValue());

    app.setProperty (IDs::ReverseMouseWheel, asBool (reverseMouseWheel), nullptr);
    app.setProperty (IDs::OnAudioSongLoadedShowTab, asBool (onAudioSongLoadedShowTab), nullptr);
    app.setProperty (IDs::OnAudioSongLoadedStartPlaying, asBool (onAudioSongLoadedStartPlaying), nullptr);
    app.setProperty (IDs::OnPlaylistLoadedShowTab, asBool (onPlaylistLoadedShowTab), nullptr);
}
