/*
 * Gives every command one number that menus, key mappings and command targets can pass around as a
 * plain juce::CommandID. The standard editing entries copy JUCE's own values, so framework code
 * and the application mean the same command by them. The rest are written out as hexadecimal
 * literals, so adding, moving or deleting a line changes no other value. The high digits separate
 * broad areas and the lower ones the groups within them, but some neighbouring groups interleave
 * in one block, so a free number has to be looked for in the whole list. Nothing here runs; the
 * numbers only have to be unique and non-zero.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Application command IDs, grouped by range. The main component, the main window, the
    application object, the analysis commands and the stem mixer share these ranges, so every ID
    is listed here once, even those another target registers. */
namespace CommandIDs
{
// An unscoped enum with a fixed underlying type converts to juce::CommandID without a cast. Two
// names with the same number would still compile here; the clash would surface only as a duplicate
// case label in a switch, or as one command standing in for another. Zero must stay unused,
// because JUCE's command manager does not accept it as a command ID.
enum : juce::CommandID
{
    // The framework's standard editing IDs.
    quit = juce::StandardApplicationCommandIDs::quit,
    // Shortened because delete is a C++ keyword; the name follows JUCE's own.
    del = juce::StandardApplicationCommandIDs::del,
    cut = juce::StandardApplicationCommandIDs::cut,
    copy = juce::StandardApplicationCommandIDs::copy,
    paste = juce::StandardApplicationCommandIDs::paste,
    selectAll = juce::StandardApplicationCommandIDs::selectAll,
    undo = juce::StandardApplicationCommandIDs::undo,
    redo = juce::StandardApplicationCommandIDs::redo,

    // Song files (application object and main window).
    openSongFile = 0x100001,
    // JUCE's KeyPressMappingSet writes key assignments to XML by command number, not by name.
    // Renumbering an entry would therefore detach assignments saved that way, while renaming one
    // would not.
    openAudioFile = 0x100002,
    saveSong = 0x100003,
    saveSongCopyTo = 0x100004,
    clearRecentFiles = 0x100007,

    // Export, lyric import and export, song file locations.
    exportAudio = 0x100020,
    exportLyricLrc = 0x100021,
    exportLyricText = 0x100022,
    exportSongSheetPdf = 0x100023,
    exportSongText = 0x100024,
    exportMusicXml = 0x100025,
    importLyricLrc = 0x100030,
    importLyricText = 0x100031,
    downloadLyrics = 0x100032,
    showSongInExplorer = 0x100050,
    showMediaInExplorer = 0x100051,
    replaceMedia = 0x100052,

    // Application object: windows and dialogs.
    audioSettings = 0x200000,
    showAbout = 0x200001,
    showSettings = 0x200003,
    // This group shares the 0x2000xx block with the panels and lanes below. The numbers between
    // showSettings (0x200003) and this one, 0x200004 to 0x20000b, belong to that group, so the
    // next free value cannot be read from either group alone.
    checkForNewVersion = 0x20000c,
    showDocumentation = 0x20000f,
    externalConnections = 0x200010,
    showKeyboardHelp = 0x200011,
    karaokeWindow = 0x200013,
    videoTutorials = 0x200019,
    showVideoWindow = 0x200080,

    // Panels, lanes, viewers, scrolling.
    sidePanel = 0x200004,
    dockSidePanel = 0x200005,
    bottomPanel = 0x200006,
    timeSignatureTrack = 0x200007,
    sectionTrack = 0x200008,
    chordTrack = 0x200009,
    noteTrack = 0x20000a,
    extControlTrack = 0x20000b,
    // Sits between showKeyboardHelp (0x200011) and karaokeWindow (0x200013) of the group above,
    // which is why the numbers jump here.
    subSectionTrack = 0x200012,
    showWaveform = 0x200014,
    showStems = 0x200015,
    showPitches = 0x200016,
    showToolsPanel = 0x200017,
    showAnalyzersPanel = 0x200018,
    lyricTrack = 0x20001a,
    showSongSheet = 0x20001b,
    toggleOnscreenPiano = 0x20001c,
    songSheetOptions = 0x20001d,
    scrollMinimum = 0x20001e,
    scrollContinuous = 0x20001f,
    scrollNone = 0x200020,
    mainWindowToFront = 0x200021,

    // Song information, section expansion, song-sheet zoom.
    songInfo = 0x200100,
    expandAllSections = 0x200101,
    collapseAllSections = 0x200102,
    autoExpandSections = 0x200103,
    // The two ends are 9 apart, so 0x200110 to 0x200119 spans ten numbers with both ends counted.
    // The eight in between have no name here; keep new commands out of them.
    songSheetZoomFirst = 0x200110,
    songSheetZoomLast = 0x200119,

    // Play and navigation.
    playResume = 0x300030,
    playFromLast = 0x300031,
    pausePlaying = 0x300034,
    gotoStart = 0x300035,
    setLastPlayFrom = 0x300036,
    gotoNextBar = 0x300038,
    gotoPreviousBar = 0x300039,
    // The numbers are hexadecimal, so 0x300039 is not directly followed by 0x300040: 0x30003a to
    // 0x30003f lie between and are unused in this list.
    gotoNextSection = 0x300040,
    gotoPreviousSection = 0x300041,
    gotoEnd = 0x300042,
    gotoPreviousNoteOrSubSection = 0x300043,
    gotoNextNoteOrSubSection = 0x300044,
    gotoPreviousNote = 0x300045,
    gotoNextNote = 0x300046,
    gotoPreviousSubSection = 0x300047,
    gotoNextSubSection = 0x300048,

    // Loop setting.
    toggleLoop = 0x300050,
    loopBar = 0x300054,
    loopSection = 0x300055,
    loopBetweenNotes = 0x300056,
    loopSubSection = 0x300057,
    loopNoteOrSubSection = 0x300058,
    keysNavigateNotes = 0x300059,

    // Zoom and scrolling.
    zoomIn = 0x300071,
    zoomOut = 0x300072,
    zoomReset = 0x300073,
    scrollLeft = 0x300074,
    scrollRight = 0x300075,
    zoomToFitSection = 0x300076,
    zoomToFitNotes = 0x300077,
    zoomToFitLoop = 0x300078,

    // Application object: metronome and trainers.
    toggleMetronome = 0x300100,
    togglePhraseTrainer = 0x300101,
    toggleKeyTrainer = 0x300102,
    toggleCountIn = 0x300103,
    metronomeOnPlay = 0x300104,
    metronomeOptions = 0x300105,
    phraseTrainerPreviousTempo = 0x300106,
    phraseTrainerNextTempo = 0x300107,
    keyTrainerPreviousKey = 0x300108,
    keyTrainerNextKey = 0x300109,

    // Next to the trainer commands in number but not in subject; 0x30010a to 0x30010f are unused
    // between them.
    toggleGrid = 0x300110,

    // Analysis commands.
    reanalyseSections = 0x301000,
    reanalyseBeats = 0x301001,
    reanalyseChords = 0x301002,
    reanalyseKey = 0x301003,
    reRunAllAlgorithms = 0x301004,
    toggleStemActivation = 0x301005,
    generateStems = 0x301006,
    saveStems = 0x301007,
    openStemsFolder = 0x301008,
    halveBpm = 0x301020,
    doubleBpm = 0x301021,
    shiftBeatsLeft = 0x301022,
    shiftBeatsRight = 0x301023,
    editBarTimes = 0x301024,
    editAsFixedBpm = 0x301025,
    modifyBarsInLoop = 0x301026,
    extractNotes = 0x301030,
    exportNotesMidi = 0x301031,

    // Section and sub-section editing.
    tidySections = 0x301300,
    deleteAllSections = 0x301301,
    tidySubSections = 0x301302,
    deleteAllSubSections = 0x301303,

    // Chord editing, notation and chord playback options.
    tidyChords = 0x301400,
    deleteAllChords = 0x301401,
    simplifyAllChords = 0x301405,
    simplifyChordsDialog = 0x301406,
    traditionalNotation = 0x301407,
    romanNotation = 0x301408,
    nashvilleNotation = 0x301409,
    // Counting goes on in hexadecimal here: 0x301409 is followed by 0x30140a, not by 0x301410.
    clickPlaysChords = 0x30140a,
    autoPlayChords = 0x30140b,
    autoTidyChords = 0x30140c,

    insertNoteMarker = 0x301500,

    // Moving the loop.
    moveLoopLeft = 0x301800,
    moveLoopRight = 0x301801,
    moveLoopBarLeft = 0x301802,
    moveLoopBarRight = 0x301803,

    // Speed presets, beat steps, nudges, loop edges.
    speed100 = 0x301900,
    speed75 = 0x301901,
    speed50 = 0x301902,
    speed25 = 0x301903,
    spacebarAction = 0x301904,
    gotoPreviousBeat = 0x301905,
    gotoNextBeat = 0x301906,
    nudgePlayheadBackward = 0x301907,
    nudgePlayheadForward = 0x301908,
    startPlaying = 0x301909,
    // Whether a command moves the loop's start or its end cannot be computed from the number.
    // 0x30190a moves the end and 0x30190b the start, but the next pair is the other way round:
    // 0x30190c is the start and 0x30190d the end. Code that handles these has to name each one.
    expandLoopEndNextSection = 0x30190a,
    expandLoopStartPrevSection = 0x30190b,
    expandLoopStartPrevNoteOrSub = 0x30190c,
    expandLoopEndNextNoteOrSub = 0x30190d,
    expandLoopEndNextBar = 0x30190e,
    expandLoopStartPrevBar = 0x30190f,
    expandLoopEndBit = 0x301912,
    expandLoopStartBit = 0x301913,
    reduceLoopStartNextSection = 0x301914,
    reduceLoopEndPrevSection = 0x301915,
    reduceLoopStartNextNoteOrSub = 0x301916,
    reduceLoopEndPrevNoteOrSub = 0x301917,
    reduceLoopEndPrevBar = 0x301918,
    reduceLoopStartNextBar = 0x301919,
    reduceLoopEndBit = 0x30191c,
    reduceLoopStartBit = 0x30191d,
    expandLoopStartPrevNote = 0x30191e,
    expandLoopEndNextNote = 0x30191f,
    reduceLoopStartNextNote = 0x301920,
    reduceLoopEndPrevNote = 0x301921,
    expandLoopEndNextSub = 0x301922,
    expandLoopStartPrevSub = 0x301923,
    reduceLoopEndPrevSub = 0x301924,
    reduceLoopStartNextSub = 0x301925,
    // These continue the presets at 0x301900 to 0x301903, which already hold 100, 75, 50 and 25.
    // The steps of ten therefore skip 50: speed60 is 0x301929 and speed40 follows at 0x30192a. A
    // formula such as 90 minus ten times the offset gives 60 at offset 3, but 50 instead of 40 at
    // offset 4.
    speed90 = 0x301926,
    speed80 = 0x301927,
    speed70 = 0x301928,
    speed60 = 0x301929,
    speed40 = 0x30192a,
    speed30 = 0x30192b,
    speed20 = 0x30192c,
    speed10 = 0x30192d,

    // Speed by BPM.
    speedPlus1Bpm = 0x302100,
    speedPlus5Bpm = 0x302101,
    speedMinus1Bpm = 0x302102,
    speedMinus5Bpm = 0x302103,

    // Stem tracks.
    resetTrackHeights = 0x305026,
    resetTrackOrdering = 0x305027,
    stereoAsMono = 0x305029,
    stemColourBackground = 0x30502a,
    showStemsMixer = 0x30502b,

    // Playlist.
    playPreviousSong = 0x306000,
    playNextSong = 0x306001,
    toggleRandomPlay = 0x306002,
    playFromTop = 0x306003,
    showPlaylist = 0x306004,
    toggleAutoAdvance = 0x306005,
};
} // namespace CommandIDs
