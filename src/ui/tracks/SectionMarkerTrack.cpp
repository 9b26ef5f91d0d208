/*
 * Extends the marker lane for song sections, with a bar count on each section and commands that
 * copy chords or notes from one section to others. Painting works out whether the count fits and
 * then gives the label the space after it. The copy commands use the time range of a section on
 * this lane but read and write markers, and the clipboard, of the chord or notes lane. Menu ids
 * offered here come back through handleMenuResult, which tries the chord and note commands before
 * the base class. While a gauge is shown, the main lane keeps its sub-section lane disabled.
 */
#include "ui/tracks/SectionMarkerTrack.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLabelSets.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
constexpr int kMinCountHeight = 30;

// Numbers start at 1 and are never reused while the program runs, so a lane's job filter depends
// on how many section lanes were created before it.
int nextSectionLaneNumber()
{
    static int number = 0;
    return ++number;
}

// Without a settings object the counts are shown.
bool showNumBars()
{
    if (const auto* settings = AppSettings::getInstance())
        return settings->getBool (IDs::AppSettings, IDs::ShowNumBarsInSection);
    return true;
}

// Handed to MarkerTrack as its marker factory, so the base class can create SectionMarker objects
// without knowing their type.
GenericMarker* makeSectionMarker (const juce::ValueTree& tree, MarkerTrack& lane)
{
    auto* marker = new SectionMarker (tree, &lane, lane.getUndoManager());
    marker->rounded = false;
    return marker;
}
} // namespace

//==============================================================================
SectionMarker::SectionMarker (juce::ValueTree markerState, MarkerTrackBase* ownerLane, juce::UndoManager* um)
    : GenericMarker (markerState, ownerLane, um)
{
}

// Places the count and the label behind it. For a body at 100, 200 wide, with a 60 wide label and
// a visible part of 0 to 500, o is 105 and f is 294, so the room is 294 + 3 - 105 = 192. That
// exceeds 60 / 2 + 10, so the count goes to 105 and the label to 119. With the visible left at 150
// the count sticks to the view at 151 instead.
SectionMarker::CountLayout SectionMarker::layoutCount (float mx, float mw, float visibleLeft, int visibleWidth, int labelWidth)
{
    CountLayout out;
    const float lw = (float) labelWidth;
    float o = juce::jmax (mx + 5.0f, visibleLeft + 1.0f);
    const float f = mx + juce::jmax (mw - 6.0f, 0.0f);
    // With its left edge in view, a body narrower than 12 pixels ends here, as does one scrolled
    // almost completely out to the left.
    if (o > f - 1.0f)
    {
        out.drawsNothing = true;
        return out;
    }
    const float visibleRight = visibleLeft + (float) visibleWidth;
    // Pulls the text left when a label would run past the visible right, but not beyond 4 pixels
    // inside the body. A body at 460 in a view ending at 500 with a 60 wide label gets max (439,
    // 464) = 464.
    if (lw + o >= visibleRight - 1.0f)
        o = juce::jmax (visibleRight - lw - 1.0f, mx + 4.0f);
    const float room = juce::jmax (f + 3.0f - o, 0.0f);
    if (room > (float) (labelWidth / 2 + 10))
    {
        out.drawsCount = true;
        out.countX = o;
        out.room = room;
        out.labelStart = o + 14.0f;
    }
    return out;
}

// A section without a numBars property reads as 0 and shows no count.
bool SectionMarker::wantsCount() const
{
    // The setting is read last: most markers of a long song are narrower than their label.
    return width > (float) labelWidth && height >= (float) kMinCountHeight && (int) state.getProperty (IDs::numBars, 0) > 0
           && showNumBars();
}

void SectionMarker::paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase)
{
    if (! shown)
        return;
    drawBody (g, colourIdBase, visibleLeft, visibleWidth);
    if (! wantsCount())
    {
        drawLabel (g, visibleLeft, visibleWidth);
        return;
    }

    // The count's room ends at the visible right, not at a far end no text box can hold.
    const auto visibleBody = visiblePart ({ x, y, width, height }, visibleLeft, visibleWidth);
    const auto layout = layoutCount (visibleBody.getX(), visibleBody.getWidth(), visibleLeft, visibleWidth, labelWidth);
    // The body is already drawn, so a section too narrow for text still appears, just without a
    // label.
    if (layout.drawsNothing)
        return;
    // Too little room for both texts, so the name wins over the count.
    if (! layout.drawsCount)
    {
        drawLabel (g, visibleLeft, visibleWidth);
        return;
    }

    const auto previousFont = g.getCurrentFont();
    g.setFont (AppLookAndFeel::getMarkerFont (juce::roundToInt (22.0f * getScaledFontFactor())));
    g.setColour (getLabelColour (getFillColour()));
    // Both edges are rounded and then subtracted, so the right edge stays where the layout put it.
    // A count at 105.4 with a room of 192.4 spans 105 to 298, while rounding the room alone would
    // end at 297.
    const int left = juce::roundToInt (layout.countX);
    countText.draw (g, juce::String ((int) state.getProperty (IDs::numBars, 0)),
                      { left, juce::roundToInt (y), juce::roundToInt (layout.countX + layout.room) - left,
                        juce::roundToInt (juce::jmax (height, 0.0f)) },
                      juce::Justification::topLeft, 3, 0.2f);
    // The label that follows must not inherit the larger count font.
    g.setFont (previousFont);

    // drawLabel starts a sticky label one pixel right of the visible left it is given.
    const float shiftedLeft = layout.labelStart - 1.0f;
    // The width shrinks by as much as the left edge moved, so the visible right stays put: a label
    // start of 119 in a view of 0 to 500 gives 118 and 382.
    drawLabel (g, shiftedLeft, visibleWidth - juce::roundToInt (shiftedLeft - visibleLeft));
}

//==============================================================================
SectionMarkerTrack::SectionMarkerTrack (juce::ValueTree stateTree, const juce::String& kindName, ViewAreaDataModel* viewAreaModel,
                                        BeatsDataModel* beatsModel, int backgroundId, const juce::String& title, bool isContiguous)
    : MarkerTrack (stateTree, { .markerKindName = kindName,
                                .viewArea = viewAreaModel,
                                .beats = beatsModel,
                                .markerFactory = makeSectionMarker,
                                .backgroundColourId = backgroundId,
                                .markerTitle = title,
                                .contiguous = isContiguous,
                                .jobFilter = "Section " + juce::String (nextSectionLaneNumber()),
                                .gaugeText = "Analyzing Sections:" })
{
    defaultSnap = (int) SnappingValue::bar;
    // Without a program object or its label sets, the lane keeps the label set it got from the
    // base class.
    if (auto* app = getProgramAccess())
        if (auto* sets = app->getMarkerLabelSets())
            setLabelSet (sets->getLabelSet (IDs::SectionLabelSet));
}

SectionMarkerTrack::~SectionMarkerTrack() = default;

juce::Range<float> SectionMarkerTrack::sectionRange (GenericMarker* section)
{
    // A reversed section counts as empty at its start.
    return section->getTimeRange();
}

// The copied markers go to the chord lane's own clipboard, from which pasteChordsToSection takes
// them. Chords pass false as the last argument and notes pass true, here and in the copy to all
// named sections, so both ways of copying agree.
void SectionMarkerTrack::copyChordsInSection (GenericMarker* section)
{
    if (section == nullptr || chordTrack == nullptr)
        return;
    const auto r = sectionRange (section);
    chordTrack->copyMarkersInRange (r.getStart(), r.getEnd(), false);
}

void SectionMarkerTrack::pasteChordsToSection (GenericMarker* section)
{
    if (section == nullptr || chordTrack == nullptr || chordTrack->getClipboard().getNumChildren() == 0)
        return;
    const auto r = sectionRange (section);
    chordTrack->pasteMarkersAt (r.getStart(), r.getEnd(), "Paste Chords to Section");
}

void SectionMarkerTrack::copyChordsToAllNamedSections (GenericMarker* section)
{
    copyToAllNamedSections (chordTrack, section, false, "Copy chords to all named sections");
}

void SectionMarkerTrack::copyNotesInSection (GenericMarker* section)
{
    if (section == nullptr || notesTrack == nullptr)
        return;
    const auto r = sectionRange (section);
    notesTrack->copyMarkersInRange (r.getStart(), r.getEnd(), true);
}

void SectionMarkerTrack::pasteNotesToSection (GenericMarker* section)
{
    if (section == nullptr || notesTrack == nullptr || notesTrack->getClipboard().getNumChildren() == 0)
        return;
    const auto r = sectionRange (section);
    // Opening a transaction before and after the paste keeps it apart from earlier and later edits
    // as a step of its own.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Paste notes to section");
    notesTrack->pasteMarkersAt (r.getStart(), r.getEnd(), "Paste Notes to Section");
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void SectionMarkerTrack::copyNotesToAllNamedSections (GenericMarker* section)
{
    copyToAllNamedSections (notesTrack, section, true, "Copy Notes to all named sections");
}

// Copies the section's range once and pastes it into every other section with exactly the same
// name. The lane's clipboard is replaced on the way, even when no other section matches. All
// pastes belong to the one transaction opened at the start, so a single undo takes them back
// together.
void SectionMarkerTrack::copyToAllNamedSections (MarkerTrack* lane, GenericMarker* section, bool rangeOrigin,
                                                 const juce::String& undoName)
{
    if (section == nullptr || lane == nullptr)
        return;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (undoName);

    const auto name = section->getState()[IDs::markerText].toString();
    const auto source = sectionRange (section);
    lane->copyMarkersInRange (source.getStart(), source.getEnd(), rangeOrigin);
    lane->deselectAllMarkers();

    // Copies of the targets first: pasting re-lays out the chord lane, never this one, but a
    // stable list keeps the walk independent of either.
    std::vector<juce::ValueTree> targets;
    // Trees compare by identity, not by content, so only the source section itself is left out,
    // and another section with equal properties still counts as a target.
    for (const auto& tree : parent)
        if (tree != section->getState() && tree[IDs::markerText].toString() == name)
            targets.push_back (tree);
    for (auto& tree : targets)
    {
        const float start = tree[IDs::startTime];
        // A reversed target counts as empty at its start, as in sectionRange: a start of 30 and an
        // end of 28 give 30 to 30.
        const float end = juce::jmax (start, (float) tree[IDs::endTime]);
        // The name is empty because the transaction opened above already carries it.
        lane->pasteMarkersAt (start, end, {});
        lane->deselectAllMarkers();
    }

    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void SectionMarkerTrack::addChordSectionItems (juce::PopupMenu& menu) const
{
    // Paste is greyed out while the chord lane's clipboard is empty. The menu is built anew for
    // each use, so this reflects the last copy.
    const bool canPaste = chordTrack != nullptr && chordTrack->getClipboard().getNumChildren() > 0;
    juce::PopupMenu sub;
    sub.addItem (copyChordsInSectionItem, "Copy Chords in Section");
    sub.addItem (pasteChordsToSectionItem, "Paste Chords to Section", canPaste);
    sub.addItem (copyChordsToAllNamedItem, "Copy Chords in Section to All Named Sections");
    menu.addSubMenu ("Copy/Paste Chords by Section", sub);
}

void SectionMarkerTrack::addNoteSectionItems (juce::PopupMenu& menu) const
{
    const bool canPaste = notesTrack != nullptr && notesTrack->getClipboard().getNumChildren() > 0;
    juce::PopupMenu sub;
    sub.addItem (copyNotesInSectionItem, "Copy Notes in Section");
    sub.addItem (pasteNotesToSectionItem, "Paste Notes to Section", canPaste);
    sub.addItem (copyNotesToAllNamedItem, "Copy Notes in Section to All Named Sections");
    menu.addSubMenu ("Copy/Paste Note Markers by Section", sub);
}

// Returns whether the id is one of the note commands, not whether anything was done. With no
// section at the time it still returns true, so handleMenuResult does not pass the id on to the
// base class.
bool SectionMarkerTrack::performNoteSectionItem (int itemId, double time)
{
    if (itemId != copyNotesInSectionItem && itemId != pasteNotesToSectionItem && itemId != copyNotesToAllNamedItem)
        return false;
    auto* section = getMarkerAtTime (time);
    if (section == nullptr)
        return true;
    if (itemId == copyNotesInSectionItem)
        copyNotesInSection (section);
    else if (itemId == pasteNotesToSectionItem)
        pasteNotesToSection (section);
    else
        copyNotesToAllNamedSections (section);
    return true;
}

// Follows the same return rule as performNoteSectionItem, for the chord ids.
bool SectionMarkerTrack::performChordSectionItem (int itemId, double time)
{
    if (itemId != copyChordsInSectionItem && itemId != pasteChordsToSectionItem && itemId != copyChordsToAllNamedItem)
        return false;
    auto* section = getMarkerAtTime (time);
    if (section == nullptr)
        return true;
    if (itemId == copyChordsInSectionItem)
        copyChordsInSection (section);
    else if (itemId == pasteChordsToSectionItem)
        pasteChordsToSection (section);
    else
        copyChordsToAllNamedSections (section);
    return true;
}

void SectionMarkerTrack::addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place)
{
    // Only the main lane offers the section copy commands, and the note commands also need a notes
    // lane.
    if (place == LaneMenuPlace::afterDelete && mainLane)
    {
        menu.addSeparator();
        addChordSectionItems (menu);
        if (notesTrack != nullptr)
            addNoteSectionItems (menu);
    }
    if (place == LaneMenuPlace::afterTidy)
        menu.addItem (CommandIDs::zoomToFitSection, "Zoom to fit Section");
}

//==============================================================================
void SectionMarkerTrack::tidyMarkerTimings (int, bool newTransaction)
{
    // Section starts always go to bar lines, whatever the song snaps to.
    MarkerTrack::tidyMarkerTimings ((int) SnappingValue::bar, newTransaction);
}

void SectionMarkerTrack::handleMenuResult (int itemId)
{
    // The section is found from the stored mouse-down position, since the pointer has moved on to
    // the menu item by the time the result arrives.
    if (performChordSectionItem (itemId, xToTime (mouseDownPos.x)) || performNoteSectionItem (itemId, xToTime (mouseDownPos.x)))
        return;
    MarkerTrack::handleMenuResult (itemId);
}

// Disables the sub-section lane for as long as the gauge is up. hideProgressGauge tests the same
// condition and enables it again, so the two must stay paired.
void SectionMarkerTrack::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    MarkerTrack::showProgressGauge (task);
    if (mainLane && subSectionTrack != nullptr)
        subSectionTrack->setEnabled (false);
}

void SectionMarkerTrack::hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    MarkerTrack::hideProgressGauge (task);
    if (mainLane && subSectionTrack != nullptr)
        subSectionTrack->setEnabled (true);
}
