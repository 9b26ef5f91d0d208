// The song sheet's binding, rebuild scheduling, section rows and options. The rebuild itself is in
// SongSheetDataModelRebuild.cpp.
#include "model/practice/SongSheetDataModel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"

namespace
{
/** The "SongSheet" settings tree; an unattached one when the program has no settings (its
    reads give the defaults, its writes go nowhere). */
juce::ValueTree settingsTree()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getSongSheetTree();
    return juce::ValueTree (IDs::SongSheet);
}

/** The song's own text, or the song information's when the song has none. */
juce::String textOrSongInfo (const juce::String& text, juce::String (SongInfoDataModel::*songInfoText)() const)
{
    // The store is asked only when the song's own text is empty, so a missing song information
    // model throws only in that case.
    if (text.isNotEmpty())
        return text;
    return (DataModelStore::Get<SongInfoDataModel>()->*songInfoText)();
}
} // namespace

SongSheetDataModel::SongSheetDataModel() : songTree (IDs::songData) {}

// The timer and the two models refer to this object by reference or raw pointer, so all three are
// detached here. The audio and song information models must therefore outlive it. The bound trees
// need no such step, as a ValueTree's listeners go with the member that holds them.
SongSheetDataModel::~SongSheetDataModel()
{
    rebuildTimer.stopTimer();
    if (audioModel != nullptr)
        audioModel->removeListener (this);
    if (songInfoModel != nullptr)
        songInfoModel->removeListener (this);
}

void SongSheetDataModel::initialise()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* audio = DataModelStore::Get<AudioDataModel>();
    auto* songInfo = DataModelStore::Get<SongInfoDataModel>();
    // Both look-ups have succeeded by now; had one thrown, the old registrations would still
    // stand. Leaving the old models first lets initialise() run again, also after the store's
    // models were replaced.
    if (audioModel != nullptr)
        audioModel->removeListener (this);
    if (songInfoModel != nullptr)
        songInfoModel->removeListener (this);
    audioModel = audio;
    songInfoModel = songInfo;
    audioModel->addListener (this);
    songInfoModel->addListener (this);

    loadViewOptions();

    // A missing value reads as 100, which is also the initial level, so nothing is written then. A
    // stored 500 becomes 200 and is written back.
    setZoomLevel (settingsTree().getProperty (IDs::ZoomLevel, 100));

    if (auto* settings = AppSettings::getInstance())
    {
        pdfExportOptions = SongSheetPdfExportOptions::fromSettingsText (settings->getSongExportPdfOptions());
        textExportOptions = SongSheetTextExportOptions::fromSettingsText (settings->getSongExportTextOptions());
    }
}

void SongSheetDataModel::setSongState (juce::ValueTree newSongTree, juce::ValueTree newSectionsTree,
                                       juce::ValueTree newBeatsTree, juce::ValueTree newTonalTree,
                                       juce::ValueTree newLyricsTree, juce::ValueTree newTimeSigsTree,
                                       juce::ValueTree newNotesTree, double newSongLength)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listenToSongTrees (false);
    // Assigning to a ValueTree that has listeners carries them over to the new data. Detached
    // first, this model hears nothing from the trees during the swap, the reset callback and the
    // rebuild, so none of these schedules a further rebuild.
    songTree = std::move (newSongTree);
    sectionsTree = std::move (newSectionsTree);
    beatsTree = std::move (newBeatsTree);
    tonalTree = std::move (newTonalTree);
    lyricsTree = std::move (newLyricsTree);
    timeSigsTree = std::move (newTimeSigsTree);
    notesTree = std::move (newNotesTree);
    songLength = newSongLength;

    // The lists are emptied before the callback, so a listener that reads them in songSheetReset
    // does not find the previous song's rows or bars.
    hasChords = false;
    sectionRows.clear();
    bars.clear();
    noteMarkers.clear();
    lyricLines.clear();
    listeners.call ([this] (Listener& l) { l.songSheetReset (this); });

    rebuild();
    listenToSongTrees (true);
}

void SongSheetDataModel::listenToSongTrees (bool listen)
{
    // The loop goes over pointers because listeners belong to one ValueTree object: registered on
    // a copy, they would vanish with it. Each tree also reports changes anywhere below it. The
    // root songTree is not followed, so a change of its own name properties schedules nothing.
    for (auto* tree : { &sectionsTree, &timeSigsTree, &tonalTree, &notesTree, &lyricsTree, &beatsTree })
    {
        if (listen)
            tree->addListener (this);
        else
            tree->removeListener (this);
    }
}

//==============================================================================
juce::String SongSheetDataModel::getSongName() const
{
    // The test is for presence, not content: an empty "songName" is returned as it is, whereas an
    // empty artist or album falls back to the song information.
    if (songTree.hasProperty (IDs::songName))
        return songTree[IDs::songName].toString();
    // currentDocument() is null without a main window and once shutdown has begun.
    if (const auto* document = coreServices().currentDocument())
        return document->getSongName();
    return {};
}

juce::String SongSheetDataModel::getArtistName() const
{
    return textOrSongInfo (songTree[IDs::artistNameMeta].toString(), &SongInfoDataModel::getArtist);
}

juce::String SongSheetDataModel::getAlbumName() const
{
    return textOrSongInfo (songTree[IDs::albumNameMeta].toString(), &SongInfoDataModel::getAlbum);
}

//==============================================================================
juce::ValueTree SongSheetDataModel::getSectionList() const
{
    // A "SectionTimings" child wins even when it has no markers. With neither child the result is
    // an invalid tree, whose getChild() gives invalid trees in turn.
    auto list = sectionsTree.getChildWithName (IDs::SectionTimings);
    return list.isValid() ? list : sectionsTree.getChildWithName (IDs::SubSectionTimings);
}

int SongSheetDataModel::getSectionRowForBar (int bar) const
{
    if (sectionRows.empty())
        return 0;
    // Rows are half-open: with rows 0..4 and 4..8, bar 4 belongs to the second.
    for (const auto& row : sectionRows)
        if (row.startBar <= bar && bar < row.endBar)
            return row.rowIndex;
    // With those rows and nine bars, closing bar 8 lies in no row, and 8 >= 9 - 1 picks the last
    // one. A bar in a gap between rows falls through to 0.
    if (bar >= (int) bars.size() - 1)
        return (int) sectionRows.size() - 1;
    return 0;
}

int SongSheetDataModel::getSectionRowAtTime (double seconds) const
{
    // A time before the song, such as -0.5, counts as 0. The result is 0 without rows too, so
    // check that rows exist before using it as an index.
    return getSectionRowForBar (getBarIndexAtTime (juce::jmax (seconds, 0.0)));
}

bool SongSheetDataModel::isBarInExpandedSection (int bar) const
{
    // Without rows no section can hide the bar (the row lookup then names a row that is not there).
    if (sectionRows.empty())
        return true;
    const int row = getSectionRowForBar (bar);
    return row >= 0 && ! isSectionCollapsed (row);
}

bool SongSheetDataModel::isSectionCollapsed (int row) const
{
    return juce::isPositiveAndBelow (row, (int) sectionRows.size()) && sectionRows[(size_t) row].collapsed;
}

void SongSheetDataModel::setSectionCollapsed (int row, bool collapsed)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! juce::isPositiveAndBelow (row, (int) sectionRows.size()) || sectionRows[(size_t) row].collapsed == collapsed)
        return;

    sectionRows[(size_t) row].collapsed = collapsed;
    // The rows are as old as the last rebuild: the marker may be gone since.
    auto marker = getSectionList().getChild (row);
    // Row n is written to the n-th child of the section list, so both must keep the same order.
    // The write also comes back through valueTreePropertyChanged, so a changed flag schedules a
    // rebuild.
    if (marker.isValid())
        marker.setProperty (IDs::collapsed, collapsed, nullptr);
    listeners.call ([this] (Listener& l) { l.sectionCollapseChanged (this); });
}

void SongSheetDataModel::expandAllSections()
{
    // Each row that changes sends its own sectionCollapseChanged. The size is read again on each
    // pass because those listeners run inside the loop and could change the rows.
    for (int row = 0; row < (int) sectionRows.size(); ++row)
        setSectionCollapsed (row, false);
    setRestoreCollapsed (-1);
}

void SongSheetDataModel::collapseAllSections()
{
    for (int row = 0; row < (int) sectionRows.size(); ++row)
        setSectionCollapsed (row, true);
}

// The sections model is looked up on each call, not kept like audioModel. This works before
// initialise(), but throws as the store does when that model is not registered. The three
// accessors below do the same.
int SongSheetDataModel::getRestoreCollapsed() const
{
    return DataModelStore::Get<SectionsDataModel>()->getRestoreCollapsed();
}

void SongSheetDataModel::setRestoreCollapsed (int row)
{
    DataModelStore::Get<SectionsDataModel>()->setRestoreCollapsed (row);
}

bool SongSheetDataModel::getAutoExpand() const
{
    return DataModelStore::Get<SectionsDataModel>()->getAutoExpand();
}

void SongSheetDataModel::setAutoExpand (bool autoExpand)
{
    DataModelStore::Get<SectionsDataModel>()->setAutoExpand (autoExpand);
}

//==============================================================================
void SongSheetDataModel::loadViewOptions()
{
    // store is false, so values just read are not written straight back.
    setViewOptions (SongSheetViewOptions::fromSettingsTree (settingsTree()), false);
}

void SongSheetDataModel::setViewOptions (const SongSheetViewOptions& options, bool store)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! store && options == viewOptions)
        return;

    // This must be compared before the assignment below, which would leave the options compared
    // with themselves.
    const bool needsRebuild = options.differsStructurallyFrom (viewOptions);
    viewOptions = options;
    if (needsRebuild)
        scheduleRebuild();
    // Listeners hear of the options before a scheduled rebuild has run: until songSheetRebuilt,
    // the bars and rows still follow the old options.
    listeners.call ([this] (Listener& l) { l.viewOptionsChanged (viewOptions); });
    if (store)
        storeViewOptions();
}

void SongSheetDataModel::storeViewOptions()
{
    auto tree = settingsTree();
    viewOptions.writeToSettingsTree (tree);
}

void SongSheetDataModel::setZoomLevel (int percent)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int limited = juce::jlimit (kMinZoomLevel, kMaxZoomLevel, percent);
    // The limited value is compared, so asking for 300 at level 200 neither writes nor notifies.
    if (limited == zoomLevel)
        return;
    zoomLevel = limited;
    settingsTree().setProperty (IDs::ZoomLevel, zoomLevel, nullptr);
    listeners.call ([this] (Listener& l) { l.zoomLevelChanged (this); });
}

//==============================================================================
void SongSheetDataModel::scheduleRebuild()
{
    // While updates are held back, the request is only remembered and a waiting timer is stopped;
    // endUpdate() asks again. Otherwise changes at 0, 10 and 25 ms share one rebuild at about 30
    // ms.
    if (updateSuspendCount > 0)
    {
        rebuildPending = true;
        rebuildTimer.stopTimer();
        return;
    }
    // A running timer is left alone, so the first change of a burst sets the time of the rebuild.
    if (! rebuildTimer.isTimerRunning())
        rebuildTimer.startTimer (kRebuildDelayMs);
}

void SongSheetDataModel::beginUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++updateSuspendCount;
}

void SongSheetDataModel::endUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (updateSuspendCount <= 0)
        return;
    // Only the outermost endUpdate gets here: after two beginUpdate calls the first one leaves the
    // count at 1. The count is already 0 when scheduleRebuild() runs, so it starts the timer
    // instead of setting the flag again, and the rebuild follows after the usual delay.
    if (--updateSuspendCount == 0 && rebuildPending)
    {
        rebuildPending = false;
        scheduleRebuild();
    }
}

//==============================================================================
void SongSheetDataModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Bookkeeping of the bar and snapping edits: nothing the sheet shows.
    if (property == IDs::addedBar || property == IDs::Snapping)
        return;
    scheduleRebuild();
}

void SongSheetDataModel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // The rebuild is only scheduled, so listeners told on the next line still see the bars and
    // rows from before the change.
    scheduleRebuild();
    listeners.call ([this, &parent] (Listener& l) { l.songTreeChildrenChanged (this, parent, true); });
}

void SongSheetDataModel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    scheduleRebuild();
    listeners.call ([this, &parent] (Listener& l) { l.songTreeChildrenChanged (this, parent, false); });
}

void SongSheetDataModel::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    // A reorder sends no callback of its own; listeners learn of it from songSheetRebuilt.
    scheduleRebuild();
}

void SongSheetDataModel::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, double lengthSeconds,
                                             bool, int)
{
    // A new source of exactly the same length leaves the sheet alone. For another length,
    // getSongLength() changes at once, while the bars follow with the rebuild.
    if (lengthSeconds == songLength)
        return;
    songLength = lengthSeconds;
    scheduleRebuild();
}

void SongSheetDataModel::songInfoChanged (SongInfoDataModel*)
{
    // The artist and album getters read the song information when called, so the new texts are
    // available at once; songSheetRebuilt tells listeners to fetch them.
    scheduleRebuild();
}
