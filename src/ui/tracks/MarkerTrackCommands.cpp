// The marker lane's editing commands, context menu, clipboard and lab export.
#include "ui/tracks/MarkerTrack.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/MainView.h"
#include "app/SongDocumentDialogs.h"
#include "model/MarkerFileFormats.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerListEdits.h"
#include "ui/CommandIDs.h"

namespace
{
// Menu items of the lanes' section-by-section copies: the chord, notes and section lanes handle
// them; the generic lane only answers them.
constexpr juce::CommandID kSectionCopyIds[] = { 0x301402, 0x301403, 0x301404, 0x30140D, 0x30140E, 0x30140F };

// Ids of the lane's own menu items. From addLabelFirst on, each value is the base of a range and
// the index is added to it: 207 means label 7 of the replace menu, and 1003 means insert a copy of
// marker 3. handleMenuResult subtracts the base again, so the ranges must not overlap: it reads
// 100 ids per label range and 1000 per existing-marker range.
enum MenuIds
{
    addMarkerItem = 1,
    deleteSelectedItem = 2,
    editPropertiesItem = 3,
    deleteAllItem = 4,
    copyItem = 5,
    pasteItem = 6,
    tidyItem = 9,
    saveLabItem = 10,
    addLabelFirst = 100,
    replaceLabelFirst = 200,
    insertExistingFirst = 1000,
    replaceExistingFirst = 2000
};

// Must not exceed 100, the width of the label id ranges that handleMenuResult decodes.
constexpr int kMaxLabelItems = 100;
const juce::String kPasteUndoName ("Paste marker(s)");
const juce::String kDeleteUndoName ("Delete marker(s)");
const juce::String kReplaceTextUndoName ("Replace text");

// Adds one item per named label, with the label's index in its id. Without a label set the menu
// stays empty.
void addLabelMenuItems (const std::shared_ptr<MarkerLabelSet>& labelSet, int firstId, juce::PopupMenu& menu)
{
    if (labelSet == nullptr)
        return;
    const auto names = labelSet->getLabelNames (true);
    // A blank name is skipped but still uses up its index. With the names A, blank, B the ids are
    // firstId and firstId + 2, so B still maps back to label 2.
    for (int i = 0; i < juce::jmin (names.size(), kMaxLabelItems); ++i)
        if (names[i].isNotEmpty())
            menu.addItem (firstId + i, names[i]);
}
} // namespace

//==============================================================================
juce::ApplicationCommandTarget* MarkerTrack::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

// Each id listed here needs a case in both getCommandInfo and perform.
void MarkerTrack::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ CommandIDs::cut, CommandIDs::copy, CommandIDs::paste, CommandIDs::del, CommandIDs::selectAll });
}

// Supplies title, shortcut and enabled state. The enabled states depend on the selection, the
// marker count and the clipboard, which is why methods that change these end with
// commandStatusChanged().
void MarkerTrack::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    const auto key = [&result] (char c) { result.addDefaultKeypress (c, juce::ModifierKeys::commandModifier); };
    switch (id)
    {
        case CommandIDs::selectAll:
            result.setInfo ("Select All", {}, "Editing", 0);
            key ('a');
            result.setActive (objects.size() > 0);
            break;
        case CommandIDs::paste:
            result.setInfo ("Paste", {}, "Editing", 0);
            key ('v');
            // A time signature lane offers no cut, copy or paste, but its markers can still be
            // deleted.
            result.setActive (! timeSignatureLane && clipboard.getNumChildren() > 0);
            break;
        case CommandIDs::copy:
            result.setInfo ("Copy", {}, "Editing", 0);
            key ('c');
            result.setActive (! timeSignatureLane && currentMarker != nullptr);
            break;
        case CommandIDs::cut:
            result.setInfo ("Cut", {}, "Editing", 0);
            key ('x');
            result.setActive (! timeSignatureLane && currentMarker != nullptr);
            break;
        case CommandIDs::del:
            result.setInfo ("Delete", {}, "Editing", 0);
            key ('d');
            result.setActive (currentMarker != nullptr);
            break;
        default:
            break;
    }
}

// Runs a command on the current selection; returning true marks the command as handled, so it is
// not offered to the next target.
bool MarkerTrack::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case CommandIDs::del:
            deleteSelectedMarkers();
            return true;
        case CommandIDs::cut:
            // The copy has to come first, because deleting empties the selection it reads.
            copySelectedMarkers();
            deleteSelectedMarkers();
            return true;
        case CommandIDs::copy:
            copySelectedMarkers();
            return true;
        case CommandIDs::paste:
            // Pastes where the mouse last went down in the lane. The limit of -1 means no end was
            // given, and snapping is on.
            pasteMarkers ((float) xToTime (mouseDownPos.x), kPasteUndoName, -1.0f, false, true, false);
            return true;
        case CommandIDs::selectAll:
            setAllMarkersSelected (true);
            return true;
        default:
            break;
    }
    return std::find (std::begin (kSectionCopyIds), std::end (kSectionCopyIds), info.commandID) != std::end (kSectionCopyIds);
}

// Delete and backspace are consumed even when nothing is selected. Escape is consumed only while a
// marker is being dragged; otherwise it returns false and the key travels on to the parent
// components.
bool MarkerTrack::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
    {
        deleteSelectedMarkers();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && draggedMarker.marker != nullptr)
    {
        cancelDrag();
        return true;
    }
    return false;
}

//==============================================================================
void MarkerTrack::deleteSelectedMarkers()
{
    // A running drag still refers to its marker, so nothing is deleted until the drag has ended or
    // been cancelled.
    if (draggedMarker.marker != nullptr)
        return;
    deleteMarkers (getSelectedMarkers());
}

// Deletes the given markers as one undo step. Markers that canDeleteMarker refuses stay in the
// lane but lose their selection.
void MarkerTrack::deleteMarkers (std::vector<GenericMarker*> toDelete)
{
    // The vector is a copy: every deletion changes the lane's own selection list.
    if (toDelete.empty())
        return;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (kDeleteUndoName);
    for (auto* m : toDelete)
    {
        // Deleting one marker may already have removed a later one in the list. The lookup
        // compares pointers only, so a stale entry is skipped without being dereferenced.
        if (! objects.contains (m))
            continue;
        m->setSelected (false);
        m->markerChanged();
        if (canDeleteMarker (m))
            deleteMarker (m);
    }
    // The result is dropped on purpose: the call is made for its effect on the lane's selection
    // list, before the current marker is checked.
    getSelectedMarkers();
    if (currentMarker != nullptr && ! currentMarker->isSelected())
        setCurrentMarker (nullptr);
    commandStatusChanged();
    // Opens an unnamed transaction so that later edits do not join the deletion's undo step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

//==============================================================================
void MarkerTrack::copySelectedMarkers()
{
    // The clipboard is not part of the undo history, hence the null undo manager here and in the
    // appends below.
    clipboard.removeAllChildren (nullptr);
    // Forget the range of an earlier copyMarkersInRange; otherwise pasteMarkersAt would fit these
    // markers to bars of an unrelated range.
    clipFromRange = clipHasSourceRange = false;
    clipFromRangeStart = 0.0f;
    clipSourceRange = {};
    // The markers must be copied: a ValueTree node has a single parent, so appending the original
    // would move it out of the lane.
    for (auto* m : getSelectedMarkers())
        clipboard.appendChild (m->getState().createCopy(), nullptr);
    commandStatusChanged();
}

// Fills the clipboard with the markers of the range a to b and returns how many were taken. The
// selection is cleared and the old clipboard is lost even when the range holds no marker. Both
// loops stop early, so they rely on the markers being in time order.
int MarkerTrack::copyMarkersInRange (float a, float b, bool rangeOrigin)
{
    deselectAllMarkers();
    clipboard.removeAllChildren (nullptr);
    clipFromRange = clipHasSourceRange = false;
    clipFromRangeStart = 0.0f;
    clipSourceRange = {};
    for (const auto& m : MarkerListEdits::markers (parent))
    {
        const float s = MarkerListEdits::startOf (m), e = MarkerListEdits::endOf (m);
        if (contiguous)
        {
            // Contiguous markers count as soon as they overlap the range, and the copy is trimmed
            // to it: for the range 10 to 20, a marker from 8 to 12 is stored as 10 to 12.
            if (s < b && e > a)
            {
                auto copy = m.createCopy();
                const float cs = juce::jmax (s, a), ce = juce::jmin (e, b);
                copy.setProperty (IDs::startTime, cs, nullptr);
                copy.setProperty (IDs::endTime, ce, nullptr);
                // Trimming can leave a sliver. A marker from 8 to 10.005 would give 0.005 s in the
                // range 10 to 20, and it is dropped.
                if (ce - cs > 0.01f)
                    clipboard.appendChild (copy, nullptr);
            }
            // This marker reaches past the range, so the ones after it start too late to overlap.
            if (b < e)
                break;
        }
        else
        {
            if (s > b)
                break;
            // Free markers are chosen by start time alone and are copied whole. A marker at a is
            // taken, one exactly at b is not, so adjoining ranges never take the same marker
            // twice.
            if (a <= s && s < b)
                clipboard.appendChild (m.createCopy(), nullptr);
        }
    }
    // Keeps the gap before the first marker. For the range 10 to 20 with its first marker at 12, a
    // paste in a free lane that asks for the range origin measures from 10 instead of 12.
    if (rangeOrigin && clipboard.getNumChildren() > 0)
    {
        clipFromRange = true;
        clipFromRangeStart = a;
    }
    if (clipboard.getNumChildren() > 0)
    {
        clipHasSourceRange = true;
        clipSourceRange = { a, b };
    }
    commandStatusChanged();
    return clipboard.getNumChildren();
}

// Pastes into the range a to b with a as the exact start: snapping is off, so no tidying follows
// either.
void MarkerTrack::pasteMarkersAt (float a, float b, const juce::String& undoName)
{
    float limit = b;
    bool fit = false;
    // Only contiguous markers copied from a range are fitted by bars: the end then comes from
    // comparing the source range with the target range. In other cases b itself is the limit.
    if (contiguous && clipHasSourceRange && beats != nullptr)
    {
        limit = beats->fitRangeByBars (clipSourceRange, { a, b });
        fit = true;
    }
    pasteMarkers (a, undoName, limit, true, false, fit);
}

// Places the clipboard at time t and selects what was pasted. limit is the end of the target,
// where a negative value stands for the song end in a free lane. rangeOrigin matters in free lanes
// only, fit in contiguous ones only. An empty clipboard changes nothing and opens no undo step.
void MarkerTrack::pasteMarkers (float t, const juce::String& undoName, float limit, bool rangeOrigin, bool snap, bool fit)
{
    if (clipboard.getNumChildren() == 0)
        return;
    // With an empty name no transaction is started or ended here, so the paste joins the one the
    // caller has open.
    const bool named = undoManager != nullptr && undoName.isNotEmpty();
    if (named)
        undoManager->beginNewTransaction (undoName);

    // Same rule as getEffectiveSnap: a song setting of 1 hands over to the lane's defaultSnap, and
    // without beats the value is 0.
    const int songSnap = beats != nullptr ? (int) beats->getSnapping() : 0;
    const int snapValue = songSnap == 1 ? defaultSnap : songSnap;
    // A lane without a length yet gets 100 s as its end, so that the paste has room.
    const float songEnd = (float) (totalRange.getEnd() > 0.0 ? totalRange.getEnd() : 100.0);
    GenericMarker* following = nullptr;

    if (contiguous)
    {
        // Contiguous lanes snap to a close bar even when the snap value is 0; the free branch
        // below leaves t alone in that case. Snapping must come before makePlacement, which works
        // from the final t.
        if (snap && beats != nullptr)
            t = beats->snapTime (t, snapValue == 0 ? SnappingValue::barIfClose : (SnappingValue) snapValue, snapTolerance);
        // The old selection has to go first, because the selection is read back below to find the
        // last pasted marker.
        deselectAllMarkers();
        const float origin = MarkerListEdits::startOf (clipboard.getChild (0));
        const auto pasted = MarkerListEdits::pasteContiguous (parent, clipboard, t, limit, fit, songEnd,
                                                              MarkerListEdits::makePlacement (beats, origin, t), undoManager);
        for (int i = pasted.getStart(); i < pasted.getEnd(); ++i)
            if (auto* m = getMarker (i))
                selectMarker (m);
        // The marker after the block joins the tidying, so the block's end snaps too.
        auto& selected = getSelectedMarkers();
        if (! selected.empty())
        {
            following = getMarkerAtTime (selected.back()->getTimeRange().getEnd());
            // following is kept only if it gets selected here. If it was selected already it is
            // reset to null, so the deselection at the end does not touch it.
            if (following != nullptr && ! following->isSelected())
                selectMarker (following);
            else
                following = nullptr;
        }
        requestMarkerLayout (true, true);
    }
    else
    {
        if (snap && beats != nullptr && snapValue != 0)
            t = beats->snapTime (t, (SnappingValue) snapValue, snapTolerance);
        const float origin = rangeOrigin && clipFromRange ? clipFromRangeStart
                                                          : MarkerListEdits::startOf (clipboard.getChild (0));
        // A negative limit is replaced by the song end here; the contiguous branch hands it over
        // unchanged.
        const auto pasted = MarkerListEdits::pasteFree (parent, clipboard, t, limit < 0.0f ? songEnd : limit,
                                                        MarkerListEdits::makePlacement (beats, origin, t), undoManager);
        // The result is a list of trees, so each one is looked up by its current index to find its
        // marker.
        for (const auto& tree : pasted)
            if (auto* m = getMarker (indexOf (tree)))
                selectMarker (m);
    }

    if (snap && snapValue != 0)
        tidyMarkerTimings (snapValue, false);
    // It was selected for the tidying only; the user should be left with just the pasted block
    // selected.
    if (following != nullptr)
        deselectMarker (following);
    commandStatusChanged();
    if (named)
        undoManager->beginNewTransaction();
}

//==============================================================================
int MarkerTrack::getEffectiveSnap() const
{
    const int songSnap = beats != nullptr ? (int) beats->getSnapping() : 0;
    return songSnap == 1 ? defaultSnap : songSnap;
}

// Builds the menu for the current selection, clipboard and lane kind. Items carry either a MenuIds
// value or a CommandIDs value, and handleMenuResult accepts both. addLaneMenuItems is called at
// three fixed places to add further entries.
juce::PopupMenu MarkerTrack::createContextMenu()
{
    const auto& selected = getSelectedMarkers();
    const bool hasCurrent = currentMarker != nullptr;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    // A time signature's text is its meter: replacing it would leave the bars laid out for the old one.
    if (! selected.empty() && ! chordLane && ! timeSignatureLane)
    {
        juce::PopupMenu replace;
        addLabelMenuItems (labelSet, replaceLabelFirst, replace);
        menu.addSubMenu (replaceLabelMenuTitle, replace);
    }

    juce::PopupMenu existing;
    // The same list serves two purposes, and the id base alone tells handleMenuResult whether to
    // insert a copy or to replace the text.
    const int existingFirst = existingMarkerMenuInserts ? insertExistingFirst : replaceExistingFirst;
    juce::StringArray seen;
    for (int i = 0; i < objects.size(); ++i)
    {
        auto text = parent.getChild (i)[IDs::markerText].toString();
        // Chord texts are shown in a shorter form: "N" becomes "NC" and "C:maj" becomes "Cmaj".
        // Other lanes show the text the marker itself reports.
        if (chordLane)
            text = text == "N" ? juce::String ("NC") : text.removeCharacters (":");
        else
            withMarker (i, [&text] (GenericMarker& m) { text = m.getMarkerText(); });
        // Each text is listed once, under the index of its first marker: Verse, Chorus, Verse
        // gives two items, with indexes 0 and 1.
        if (seen.contains (text))
            continue;
        seen.add (text);
        existing.addItem (existingFirst + i, text);
    }
    menu.addSubMenu (existingMarkerMenuInserts ? "Insert copy of existing marker" : "Replace text from existing marker", existing);

    if (chordLane)
    {
        menu.addItem (addMarkerItem + 10, "Add a Chord...");
    }
    else
    {
        juce::PopupMenu add;
        addLabelMenuItems (labelSet, addLabelFirst, add);
        menu.addSubMenu ("Add a " + markerTitle + " marker", add);
    }

    menu.addItem (editPropertiesItem, "Edit marker properties...", hasCurrent);
    addLaneMenuItems (menu, LaneMenuPlace::afterEditProperties);

    menu.addSeparator();
    if (! timeSignatureLane)
    {
        menu.addItem (CommandIDs::cut, "Cut", hasCurrent);
        menu.addItem (CommandIDs::copy, "Copy", hasCurrent);
        menu.addItem (pasteItem, "Paste (over write) markers", clipboard.getNumChildren() > 0);
    }
    menu.addItem (CommandIDs::del, "Delete", hasCurrent);
    addLaneMenuItems (menu, LaneMenuPlace::afterDelete);

    menu.addSeparator();
    menu.addItem (deleteAllItem, "Delete all markers", objects.size() > 1);
    if (! timeSignatureLane)
    {
        menu.addSeparator();
        menu.addItem (tidyItem, "Tidy selected markers", objects.size() > 1);
    }
    addLaneMenuItems (menu, LaneMenuPlace::afterTidy);

    const auto* settings = AppSettings::getInstance();
    // The lab export is offered only when the DevMode setting is above 0.
    if (settings != nullptr && settings->getInt (IDs::AppSettings, IDs::DevMode) > 0)
        menu.addItem (saveLabItem, "Save to lab file");
    commandStatusChanged();
    return menu;
}

void MarkerTrack::showContextMenu()
{
    auto menu = createContextMenu();
    if (! isShowing())
        return;
    // The menu returns at once and answers later, by which time the lane may have been deleted;
    // the safe pointer is then null and the result is ignored.
    juce::Component::SafePointer<MarkerTrack> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

// Carries out a menu choice. The id ranges are tested first, so command ids handled by the switch
// must lie outside them. A dismissed menu yields 0, which matches nothing.
void MarkerTrack::handleMenuResult (int id)
{
    // The time comes from where the mouse was pressed, not from where it was when the menu item
    // was picked.
    const float t = (float) xToTime (mouseDownPos.x);
    auto replaceSelectedTexts = [this] (const juce::String& text, const juce::String& colour, bool asLabel)
    {
        if (undoManager != nullptr)
            undoManager->beginNewTransaction (kReplaceTextUndoName);
        // Loops over a copy, since changing a marker may alter the lane's selection list.
        for (auto* m : std::vector<GenericMarker*> (getSelectedMarkers()))
        {
            if (asLabel)
                applyLabel (text, colour, m);
            else
            {
                m->getState().setProperty (IDs::markerText, text, undoManager);
                m->getState().setProperty (IDs::markerColor, colour, undoManager);
            }
        }
        if (undoManager != nullptr)
            undoManager->beginNewTransaction();
    };

    if (id >= addLabelFirst && id < addLabelFirst + 100)
    {
        addMarker (t, id - addLabelFirst, -1, nullptr);
        return;
    }
    if (id >= replaceLabelFirst && id < replaceLabelFirst + 100)
    {
        // The menu does not offer this for time signatures, but the id alone does not prove that,
        // so the lane kind is tested again.
        if (labelSet == nullptr || timeSignatureLane)
            return;
        juce::String name, colour;
        labelSet->getLabelAt (id - replaceLabelFirst, name, colour);
        replaceSelectedTexts (name, colour, true);
        return;
    }
    if (id >= insertExistingFirst && id < replaceExistingFirst)
    {
        if (auto* source = getMarker (id - insertExistingFirst))
            addMarker (t, -1, -1, source);
        return;
    }
    if (id >= replaceExistingFirst && id < replaceExistingFirst + 1000)
    {
        if (timeSignatureLane)
            return;
        if (auto* source = getMarker (id - replaceExistingFirst))
            replaceSelectedTexts (source->getState()[IDs::markerText].toString(),
                                  juce::Colour::fromString (source->getState()[IDs::markerColor].toString()).toString(), false);
        return;
    }

    switch (id)
    {
        case addMarkerItem:
            addMarker (t, -1, -1, nullptr);
            break;
        case deleteSelectedItem:
        case CommandIDs::del:
            deleteSelectedMarkers();
            break;
        case deleteAllItem:
            deleteAllMarkers();
            break;
        case editPropertiesItem:
            if (! getSelectedMarkers().empty())
                editMarkerInDialog (getSelectedMarkers(), 0);
            break;
        case copyItem:
        case CommandIDs::copy:
            // Menu results arrive as plain numbers, so the enabled states set in getCommandInfo do
            // not guard them; the lane kind is checked here instead.
            if (! timeSignatureLane)
                copySelectedMarkers();
            break;
        case CommandIDs::cut:
            if (! timeSignatureLane)
            {
                copySelectedMarkers();
                deleteSelectedMarkers();
            }
            break;
        case pasteItem:
        case CommandIDs::paste:
            if (! timeSignatureLane)
                pasteMarkers (t, kPasteUndoName, -1.0f, false, true, false);
            break;
        case tidyItem:
        {
            int s = getEffectiveSnap();
            if (s == (int) SnappingValue::songSetting && beats != nullptr)
                s = (int) beats->getSnapping();
            tidyMarkerTimings (s, true);
            break;
        }
        case saveLabItem:
            exportLabFile ({}, parent, chordLane);
            break;
        case CommandIDs::zoomToFitSection:
        case CommandIDs::zoomToFitNotes:
            if (auto* view = coreServices().mainView)
                view->zoomToFit (id, t);
            break;
        default:
            break;
    }
}

//==============================================================================
juce::String& MarkerTrack::lastLabPath()
{
    // One path for all lanes, kept while the program runs. It is returned by reference so that
    // exportLabFile can assign to it.
    static juce::String path;
    return path;
}

// Asks for a file and writes the tree to it. The suggested name is the given path, else the tree's
// LabFilename, else the last path used. The result is false both when the user cancels and when
// writing fails.
bool MarkerTrack::exportLabFile (juce::String path, const juce::ValueTree& tree, bool chords)
{
    if (path.isEmpty())
        path = tree.getProperty (IDs::LabFilename, lastLabPath()).toString();
    auto& dialogs = coreServices().getDialogs();
    // juce::File expects an absolute path, so a relative one is replaced by an empty file.
    auto file = dialogs.chooseFileToSave ("Save to lab file", juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File(),
                                          "*.lab");
    if (file == juce::File())
        return false;
    // The name that was picked had no extension: "song" turns into "song.lab", a different file
    // from the one chosen, so an existing one needs its own confirmation.
    if (file.getFileExtension().isEmpty())
    {
        file = file.withFileExtension (".lab");
        if (file.existsAsFile())
        {
            const auto message = juce::String ("There's already a file called: FLNM").replace ("FLNM", file.getFullPathName())
                                 + "\n\nAre you sure you want to overwrite it?";
            if (! dialogs.askOkCancel ("File already exists", message, "Overwrite", "Cancel"))
                return false;
        }
    }
    // Remembered before writing, so the next export suggests this path even if the write fails.
    lastLabPath() = file.getFullPathName();
    return writeLabFile (file, tree, chords);
}

// Writes without asking for a name. A failure is shown to the user, with the writer's error text
// if there is one, and reported as false.
bool MarkerTrack::writeLabFile (const juce::File& file, const juce::ValueTree& tree, bool chords)
{
    juce::String error;
    if (MarkerFileFormats::writeLabFile (file, tree, chords, error))
        return true;
    coreServices().getDialogs().showWarning ("Couldn't write to the file",
                                                   file.getFullPathName() + (error.isNotEmpty() ? "\n\n" + error : juce::String()));
    return false;
}
