/*
 * Maps the command names a controller can send to application command ids. pairs() holds the data
 * in a fixed order, table() builds a hash map from it once, and find() searches that map.
 * isValueCommand() works on the id alone and does not consult the names, so a change to the ids
 * has to be matched there by hand.
 */
#include "remote/osc/OscCommandTable.h"

namespace OscCommands
{
// Built on the first call and then kept, so the returned reference can be held. The names are
// string literals and need no owner. The vector exists beside the map because an unordered_map
// does not keep the order of its entries.
const std::vector<std::pair<const char*, int>>& pairs()
{
    // Controller layouts rely on these names and ids: never change one. In the order the table is filled.
    static const std::vector<std::pair<const char*, int>> table {
        { "togglePlaying", 0x300030 }, { "loopEnable", 0x300050 }, { "metronomeEnable", 0x300100 },
        { "metronomeOnPlayEnable", 0x300104 }, { "countInEnable", 0x300103 },
        { "phraseTrainerEnable", 0x300101 }, { "keyTrainerEnable", 0x300102 }, { "showPiano", 0x20001c },
        { "showBottomPanel", 0x200006 }, { "stemMixerEnable", 0x301005 }, { "spacebarActionToggle", 0x301904 },
        { "playFromLastPos", 0x300031 }, { "gotoBeginningOfTrack", 0x300035 }, { "gotoEndOfTrack", 0x300042 },
        { "gotoPrevBar", 0x300039 }, { "gotoNextBar", 0x300038 }, { "gotoPrevSection", 0x300041 },
        { "gotoNextSection", 0x300040 }, { "gotoPrevSubSection", 0x300047 },
        { "gotoNextSubSection", 0x300048 }, { "gotoPrevNote", 0x300045 }, { "gotoNextNote", 0x300046 },
        { "loopSetToCurrentBar", 0x300054 }, { "loopSetToCurrentSection", 0x300055 },
        { "loopSetToCurrentSubSection", 0x300057 }, { "loopSetToCurrentNote", 0x300056 },
        { "zoomIn", 0x300071 }, { "zoomOut", 0x300072 }, { "zoomReset", 0x300073 }, { "scrollLeft", 0x300074 },
        { "scrollRight", 0x300075 }, { "halveBPM", 0x301020 }, { "doubleBPM", 0x301021 },
        { "shiftLeftBeats", 0x301022 }, { "shiftRightBeats", 0x301023 }, { "editBarTimes", 0x301024 },
        { "editBarsAsFixedBPM", 0x301025 }, { "modifyBarsInLoop", 0x301026 },
        { "sectionTrackTidyMarkers", 0x301300 }, { "sectionTrackDeleteAll", 0x301301 },
        { "subSectionTrackTidyMarkers", 0x301302 }, { "subSectionTrackDeleteAll", 0x301303 },
        { "chordTrackTidyMarkers", 0x301400 }, { "simplifyChords", 0x301405 },
        { "simplifyChordsDialog", 0x301406 }, { "chordTrackDeleteAll", 0x301401 },
        { "insertNoteAtPlayhead", 0x301500 }, { "moveLoopLeft", 0x301800 }, { "moveLoopRight", 0x301801 },
        { "moveLoopOneBarLeft", 0x301802 }, { "moveLoopOneBarRight", 0x301803 }, { "setSpeed_100", 0x301900 },
        { "setSpeed_75", 0x301901 }, { "setSpeed_50", 0x301902 }, { "setSpeed_25", 0x301903 },
        { "setSpeed_90", 0x301926 }, { "setSpeed_80", 0x301927 }, { "setSpeed_70", 0x301928 },
        { "setSpeed_60", 0x301929 }, { "setSpeed_40", 0x30192a }, { "setSpeed_30", 0x30192b },
        { "setSpeed_20", 0x30192c }, { "setSpeed_10", 0x30192d }, { "showAudioSettings", 0x200000 },
        { "showAboutWindow", 0x200001 }, { "showAppSettings", 0x200003 }, { "showUserGuide", 0x20000f },
        { "showVideosPage", 0x200019 }, { "showKeyboardHelp", 0x200011 }, { "computeAll", 0x301004 },
        { "computeBeats", 0x301001 }, { "computeChords", 0x301002 }, { "computeKey", 0x301003 },
        { "computeSections", 0x301000 }, { "movePlayheadToPrevBeat", 0x301905 },
        { "movePlayheadToNextBeat", 0x301906 }, { "movePlayheadToPrevNudge", 0x301907 },
        { "movePlayheadToNextNudge", 0x301908 }, { "extendLoopNextSection", 0x30190a },
        { "extendLoopPrevSection", 0x30190b }, { "extendLoopNextSubSection", 0x301922 },
        { "extendLoopPrevSubSection", 0x301923 }, { "extendLoopPrevNote", 0x30191e },
        { "extendLoopNextNote", 0x30191f }, { "extendLoopNextBar", 0x30190e },
        { "extendLoopPrevBar", 0x30190f }, { "extendLoopNextNudge", 0x301912 },
        { "extendLoopPrevNudge", 0x301913 }, { "reduceLoopNextSection", 0x301914 },
        { "reduceLoopPrevSection", 0x301915 }, { "reduceLoopNextSubSection", 0x301924 },
        { "reduceLoopPrevSubSection", 0x301925 }, { "reduceLoopPrevNote", 0x301920 },
        { "reduceLoopNextNote", 0x301921 }, { "reduceLoopNextBar", 0x301918 },
        { "reduceLoopPrevBar", 0x301919 }, { "reduceLoopNextNudge", 0x30191c },
        { "reduceLoopPrevNudge", 0x30191d }, { "showWaveformView", 0x200014 }, { "showStemsView", 0x200015 },
        { "showPitchView", 0x200016 }, { "showSongSheetView", 0x20001b }, { "viewContinuousScroll", 0x20001f },
        { "viewJumpScroll", 0x20001e }, { "viewNoScroll", 0x200020 }, { "showToolsPanel", 0x200017 },
        { "showAnalyzersPanel", 0x200018 }, { "showSongSheetOptionsDialog", 0x20001d },
        { "editSongInfo", 0x200100 }, { "windowToFront", 0x200021 }, { "keyTrainerPrev", 0x300108 },
        { "keyTrainerNext", 0x300109 }, { "phraseTrainerPrev", 0x300106 }, { "phraseTrainerNext", 0x300107 },
        { "clickPlaysChords", 0x30140a }, { "autoPlayChords", 0x30140b }, { "incSpeed1Bpm", 0x302100 },
        { "incSpeed5Bpm", 0x302101 }, { "decSpeed1Bpm", 0x302102 }, { "decSpeed5Bpm", 0x302103 },
        { "showTimeSignatureTrack", 0x200007 }, { "showSectionTrack", 0x200008 },
        { "showSubSectionTrack", 0x200012 }, { "showChordTrack", 0x200009 }, { "showNoteTrack", 0x20000a },
        { "showExtControllerTrack", 0x20000b }, { "showLyricTrack", 0x20001a }, { "showSidePanel", 0x200004 },
        { "dockSidePanel", 0x200005 }, { "showGridToggle", 0x300110 }, { "checkForNewVersion", 0x20000c }
    };
    return table;
}

// Derived wholly from pairs(), so a new command is added there and not here. The map is filled
// once, on the first call; later calls return the same object.
const std::unordered_map<juce::String, int>& table()
{
    static const std::unordered_map<juce::String, int> map = []
    {
        std::unordered_map<juce::String, int> m;
        // emplace() does not overwrite: if a name stood twice in pairs(), the first id would count
        // and the later one would be dropped silently.
        for (const auto& [name, id] : pairs())
            m.emplace (juce::String (name), id);
        return m;
    }();
    return map;
}

// 0 can stand for "no command" because no id in pairs() is 0; a new entry must keep it so. The
// lookup is exact: "zoomIn" gives 0x300071, "zoomin" gives 0.
int find (const juce::String& name)
{
    const auto& t = table();
    const auto it = t.find (name);
    return it == t.end() ? 0 : it->second;
}

// Has to be kept in step with pairs(): an id added inside one of the ranges becomes a value
// command without further change, and a switch added outside them is not one until it is listed
// here.
bool isValueCommand (int id)
{
    // Both ends belong to the range. 0x200004 to 0x20000b therefore covers showSidePanel up to
    // showExtControllerTrack, while the next id, 0x20000c (checkForNewVersion), is outside.
    const auto in = [id] (int from, int to) { return id >= from && id <= to; };
    // The ids are mostly those of commands that show or enable something, such as loopEnable
    // (0x300050) and showPiano (0x20001c). The four loopSetToCurrent commands (0x300054 to
    // 0x300057) count as well, but togglePlaying (0x300030) does not.
    return in (0x200004, 0x20000b) || id == 0x200012 || id == 0x20001a || id == 0x20001c || id == 0x300050
           || in (0x300054, 0x300057) || in (0x300100, 0x300104) || id == 0x300110 || id == 0x301005
           || in (0x30140a, 0x30140b) || id == 0x301904;
}
} // namespace OscCommands
