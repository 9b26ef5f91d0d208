/*
 * Brings settings written by earlier versions up to the current form. Three entry points work
 * independently: migrate goes by the settings version it is given, upgradeLabelSets by the version
 * property inside the label tree, and applyGpuRuntimeState by a flag remembered from its previous
 * call. Trees are passed by value, but a juce::ValueTree is a handle to shared data, so the
 * changes reach the caller's tree. None of them can be undone, as no undo manager is passed.
 */
#include "app/SettingsMigration.h"

#include "app/Identifiers.h"

namespace SettingsMigration
{
namespace
{
    const juce::Identifier kLabel ("Label");
    const juce::Identifier kName ("name");
    const juce::Identifier kColor ("color");
    const juce::Identifier kGpuRuntimeInstalled ("GpuRuntimeInstalled");

    // Keys that version 1 kept at the top of the file and later versions keep in a tree.
    const char* const kKeysMovedToUiState[] = {
        "CB.ShowTime", "CB.ShowBpm", "MirrorAudioDirForSongs", "AutoScroll", "ZoomRefPt",
        "MouseWheelAction", "SB.ActiveTab", "FB.ActiveDirTab", "OVR.ShowSections", "OVR.LargeText",
        "OVR.ShowWaveform"
    };

    const char* const kKeysMovedToWindowPos[] = {
        "BarRegionEditorPosition", "SettingsDlg", "SettingsDlg.ActiveTab", "MarkerEditorPosition",
        "LabelSetEditor", "LabelSetEditor.ApplyColors", "MainWindowPosition"
    };

    // The colour stays text all the way into the tree, so the mixed letter case in the tables
    // below is kept; compare such colours without regard to case.
    struct LabelEntry
    {
        const char* name;
        const char* colour;
    };

    const LabelEntry kSectionLettersV2[] = {
        { "Riff*", "ffAE9FFF" }, { "A*", "fff2cf49" }, { "B*", "FF7FFF5B" }, { "C*", "FF76C0FF" },
        { "D*", "FFFF82FE" },    { "E*", "FFDDFC6C" }, { "F*", "FFFFCF7E" }, { "G*", "FFFBB3B1" },
        { "H*", "FF98D3FF" },    { "I*", "ffBBDEFB" }, { "J*", "ffE3F2FD" }, { "K*", "FFC3C0C0" },
        { "L*", "FFEEEAEA" },    { "M*", "FFE0E0E0" },
    };

    const LabelEntry kLyricVoicesV3[] = {
        { "<default>", "FFFCF7B2" }, { "...", "FFFCF7B2" }, { "male", "ff3bb8eb" },
        { "female", "fff6a1e9" },    { "duet", "ffbd73ef" },
    };

    juce::ValueTree childOrCreate (juce::ValueTree parent, const juce::Identifier& type)
    {
        auto child = parent.getChildWithName (type);
        if (! child.isValid())
        {
            child = juce::ValueTree (type);
            parent.appendChild (child, nullptr);
        }
        return child;
    }

    // Adds without looking for existing labels of the same name, so a second run would duplicate
    // them. The version checks in upgradeLabelSets prevent that.
    template <size_t N>
    void appendLabels (juce::ValueTree scheme, const LabelEntry (&entries)[N])
    {
        for (auto& entry : entries)
        {
            juce::ValueTree label (kLabel);
            label.setProperty (kName, entry.name, nullptr);
            label.setProperty (kColor, entry.colour, nullptr);
            scheme.appendChild (label, nullptr);
        }
    }

    void clearDataCache (Context& context)
    {
        const auto cache = context.getCacheFolder ? context.getCacheFolder() : juce::File();
        if (cache == juce::File())
            return; // getCacheFolder has logged why

        juce::Logger::writeToLog ("  Clearing data cache: " + cache.getFullPathName());

        // An empty folder holds nothing to clear; trashing it would only litter the trash.
        if (! cache.isDirectory() || cache.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            return;

        bool moved = false;
        // Clearing the cache is optional work: an exception counts as a failed move and is logged,
        // so it cannot stop the rest of migrate.
        try
        {
            moved = context.moveToTrash ? context.moveToTrash (cache) : cache.moveToTrash();
        }
        catch (...)
        {
            moved = false;
        }

        if (! moved)
            juce::Logger::writeToLog ("  Unable to delete Cache: " + cache.getFullPathName());
    }

    void removeFirstMinorChordLabel (juce::ValueTree labelSets)
    {
        auto chords = labelSets.getChildWithName (IDs::ChordLabelSet);
        // Either spelling is matched because upgradeLabelSets renames "*:m*" to "*m". Returning
        // straight after the removal matters, since the loop's iterator must not be used once the
        // child list has changed.
        for (auto label : chords)
        {
            const auto name = label[kName].toString();
            if (label.hasType (kLabel) && (name == "*:m*" || name == "*m"))
            {
                chords.removeChild (label, nullptr);
                return;
            }
        }
    }
}

void moveKeyToTree (juce::PropertiesFile& file, const juce::Identifier& key, juce::ValueTree tree)
{
    // Without this check an absent key would overwrite the tree's value with empty text. A key
    // that is present replaces the tree's value and arrives as text.
    if (! file.containsKey (key.toString()))
        return;

    tree.setProperty (key, file.getValue (key.toString()), nullptr);
    file.removeValue (key.toString());
}

void migrate (int v, Context& context)
{
    if (v < 2)
    {
        for (auto* key : kKeysMovedToUiState)
            moveKeyToTree (context.file, juce::Identifier (key), context.uiState);
        for (auto* key : kKeysMovedToWindowPos)
            moveKeyToTree (context.file, juce::Identifier (key), context.windowPos);
    }

    if (v <= 2)
    {
        if (context.appSettings[IDs::ThemeFilename].toString() == "Lyrovant.theme")
            context.appSettings.setProperty (IDs::ThemeFilename, juce::String(), nullptr);
        removeFirstMinorChordLabel (context.markerLabelSets);
    }

    // Version 5 and below clear the cache and turn OpenGL off, 6 and 7 only turn it off, 8 goes
    // straight to the step below, and 9 or later stops here.
    if (v < 6)
    {
        clearDataCache (context);
        context.appSettings.setProperty (IDs::UseOpenGL, false, nullptr);
    }
    else if (v <= 7)
    {
        context.appSettings.setProperty (IDs::UseOpenGL, false, nullptr);
    }
    else if (v >= 9)
    {
        return;
    }

    // Setting the bit with OR keeps the other options, and repeating it changes nothing: the
    // default 7 becomes 519 (7 + 512).
    const int options = context.appSettings.getProperty (IDs::MidiExpOptions, 7);
    context.appSettings.setProperty (IDs::MidiExpOptions, options | 0x200, nullptr);
}

void upgradeLabelSets (juce::ValueTree labelSets)
{
    if (! labelSets.isValid())
        return;

    // Read afresh before each step, because the steps raise it: a set without a version counts as
    // 1 and passes through 2 and 3 to 5.
    auto version = [&] { return (int) labelSets.getProperty (IDs::version, 1); };

    if (version() < 2)
    {
        labelSets.setProperty (IDs::version, 2, nullptr);
        appendLabels (childOrCreate (labelSets, IDs::SectionLabelSet), kSectionLettersV2);
    }

    if (version() < 3)
    {
        labelSets.setProperty (IDs::version, 3, nullptr);
        appendLabels (childOrCreate (labelSets, IDs::LyricLabelSet), kLyricVoicesV3);
    }

    if (version() <= 4)
    {
        labelSets.setProperty (IDs::version, 5, nullptr);
        for (auto label : labelSets.getChildWithName (IDs::ChordLabelSet))
        {
            const auto name = label[kName].toString();
            // Names are compared as plain text, not as patterns. The "*:m" label is recoloured
            // only while it still has the old colour, so a colour the user chose survives.
            if (name == "*:maj*")
                label.setProperty (kName, "*maj", nullptr);
            else if (name == "*:m*")
                label.setProperty (kName, "*m", nullptr);
            else if (name == "*:m" && label[kColor].toString().equalsIgnoreCase ("FFD8D8D8"))
                label.setProperty (kColor, "FFF7F7F7", nullptr);
        }
    }
}

void applyGpuRuntimeState (juce::ValueTree appSettings, bool runtimeExists)
{
    // Turns the GPU on only when the runtime newly appears. The remembered flag must be read
    // before it is overwritten below; afterwards a user who switches UseGpu off keeps that choice
    // while the runtime stays installed.
    if (runtimeExists && ! (bool) appSettings.getProperty (kGpuRuntimeInstalled, false)
        && ! (bool) appSettings.getProperty (IDs::UseGpu, false))
        appSettings.setProperty (IDs::UseGpu, true, nullptr);

    appSettings.setProperty (kGpuRuntimeInstalled, runtimeExists, nullptr);
}
}
