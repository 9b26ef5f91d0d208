/*
 * Shows chord labels as formatted symbols in a marker lane and keeps them in step with the chords
 * model's key, transposition and notation. The tree holds the untransposed label; the lane pushes
 * its settings into each marker through configure, and the marker derives its shown text from
 * label and settings, so transposing never rewrites the song. Model callbacks store the new values
 * first and then refresh all the markers. Tidying and simplifying work the other way: they collect
 * markers into plain lists, hand these to the chord algorithms and write the results back as
 * undoable edits. The lane registers with the model at construction and deregisters in its
 * destructor, so a model that is given must outlive it.
 */
#include "ui/tracks/ChordMarkerTrack.h"

#include "analysis/chords/ChordBeatAlignment.h"
#include "analysis/chords/SimplifyChords.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLabelSets.h"
#include "model/SongDocument.h"
#include "model/practice/PianoBarDataModel.h"
#include "music/ChordLabels.h"
#include "music/ChordSymbolFormat.h"
#include "music/KeyNames.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/SectionMarkerTrack.h"

namespace
{
constexpr int kDefaultChordColourId = 0x2310014;
constexpr int kSimplifyOptionsCommand = 0x301406;

// Counts up for the life of the process, so the first lane gets 1 and a later lane never reuses a
// number. The counter has no lock and relies on lanes being made on one thread.
int nextChordLaneNumber()
{
    static int number = 0;
    return ++number;
}

// The factory signature carries only the tree and the lane, so the new marker still has default
// key, notation and transposition until the lane calls configure on it.
GenericMarker* makeChordMarker (const juce::ValueTree& tree, MarkerTrack& lane)
{
    auto* marker = new ChordMarker (tree, &lane, lane.getUndoManager());
    marker->rounded = false;
    return marker;
}
} // namespace

//==============================================================================
ChordMarker::ChordMarker (juce::ValueTree markerState, MarkerTrackBase* ownerLane, juce::UndoManager* um)
    : GenericMarker (markerState, ownerLane, um)
{
    fontScale = 0.8f;
    labelPlacement = labelLeft;
    // A provisional symbol, made with key index 0, notation 0 and no transposition; configure
    // replaces it with the lane's settings.
    displayText = formatChordSymbol (getStoredText(), 0, 0, false);
}

// The stacked lines, their font and the made flag are left at their defaults, so the copy builds
// its own on its first stacked drawing instead of sharing cached layout.
ChordMarker::ChordMarker (const ChordMarker& other)
    : GenericMarker (other), transpose (other.transpose), displayText (other.displayText),
      notationFormat (other.notationFormat), keyIndex (other.keyIndex)
{
    fontScale = other.fontScale;
}

const juce::StringArray& ChordMarker::getStackedLines()
{
    if (! stackedLinesMade)
    {
        // The formatter's stacked variant returns one string with line break characters; splitting
        // it there gives one entry per drawn line. The empty quote set keeps quote characters in a
        // label from joining lines.
        stackedLines.clearQuick();
        stackedLines.addTokens (formatChordSymbol (getShiftedLabel(), keyIndex, notationFormat, true),
                                juce::String::charToString (chordsymbol::kLineBreak), {});
        stackedLinesMade = true;
    }
    return stackedLines;
}

juce::String ChordMarker::getShiftedLabel() const
{
    // Read from the tree: a label change reaches this marker before the cached value has it.
    const auto label = state[IDs::markerText].toString();
    if (transpose == 0)
        return label;
    return juce::String (transposeChordName (label.toStdString(), transpose));
}

// The result is derived from transpose and notationFormat as they stand, so both must be set
// before the call. The lane is told only when the single-line symbol really differs, which keeps
// repeated calls from causing repeated layouts.
void ChordMarker::refreshDisplayText (int newKeyIndex, bool notifyLane)
{
    keyIndex = newKeyIndex;
    const auto shifted = getShiftedLabel();
    const auto symbol = formatChordSymbol (shifted, keyIndex, notationFormat, false);
    // The stacked form follows on its next drawing.
    stackedLines.clear();
    // Dropped even if the single-line symbol turns out equal, since the stacked form is formatted
    // separately from the same inputs.
    stackedLinesMade = false;
    if (symbol != displayText)
    {
        displayText = symbol;
        if (notifyLane)
            markerChanged();
    }
}

void ChordMarker::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    GenericMarker::valueTreePropertyChanged (tree, property);
    // Tree listeners also hear about changes in subtrees, so the tree is compared as well as the
    // property.
    if (tree == state && property == IDs::markerText)
        refreshDisplayText (keyIndex);
}

void ChordMarker::setMarkerText (const juce::String& text, juce::UndoManager* um)
{
    GenericMarker::setMarkerText (text, um);
    // Refreshes directly instead of counting on the property callback. If that callback has
    // already run, the symbol compares equal and the lane is not told twice.
    refreshDisplayText (keyIndex);
}

// The tests run from the roomiest form to the tightest. With a measured label width of 60, an area
// of 31 still takes the symbol, as the drawing may squeeze it to about half; at 30 the choice
// falls to the box width, where 6 pixels or fewer leave room only for a dash. The stored label is
// tested for "N", not the symbol, so the result does not depend on the notation.
ChordMarker::LabelForm ChordMarker::chooseLabelForm (float areaWidth, int measuredLabelWidth, int boxWidth,
                                                     const juce::String& storedLabel)
{
    if (areaWidth > (float) measuredLabelWidth * 0.5f)
        return LabelForm::symbol;
    if (boxWidth <= 6)
        return LabelForm::dash;
    if (storedLabel == "N")
        return LabelForm::noChordText;
    return LabelForm::stacked;
}

void ChordMarker::paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                              juce::Justification justification)
{
    const float s = getMarkerTracksScaleFactorGlobal();
    // The box starts below the area's top by a scaled offset and ends the same offset lower, less
    // 2 pixels. At scale 1, an area at y 0 with height 40 gives a box from 10 to 48. The height is
    // held at zero or more, so a very flat marker cannot turn the box upside down.
    const float drop = std::trunc (10.0f * s);
    const int x0 = juce::roundToInt (area.getX());
    const int y0 = juce::roundToInt (area.getY() + drop);
    const int x1 = juce::roundToInt (area.getRight());
    const int y1 = juce::roundToInt (area.getY() + drop + juce::jmax (area.getHeight() - 2.0f, 0.0f));
    const juce::Rectangle<int> box (x0, y0, x1 - x0, y1 - y0);

    switch (chooseLabelForm (area.getWidth(), labelWidth, box.getWidth(), state[IDs::markerText].toString()))
    {
        case LabelForm::symbol:
        {
            // A symbol that starts with the repeat sign is centred whatever justification the
            // caller asked for.
            const bool repeat = text.isNotEmpty() && text[0] == chordsymbol::kRepeat;
            labelText.draw (g, text, box, repeat ? juce::Justification::centred : justification, 3, 0.1f);
            return;
        }
        case LabelForm::dash:
            labelText.draw (g, "-", box, justification, 1, 0.1f);
            return;
        case LabelForm::noChordText:
            labelText.draw (g, "NC", box, justification, 3, 0.1f);
            return;
        case LabelForm::stacked:
            break;
    }

    const auto& lines = getStackedLines();
    int n = lines.size();
    const int bh = y1 - y0;
    const int lift = (int) std::trunc (20.0f * s);
    int u = 0;
    int top = y0;
    if (n > 3)
    {
        // lineText has three slots, so further lines are not drawn and the index below stays in
        // range.
        n = 3;
        u = (int) std::trunc ((float) bh * 0.33333334f);
        top -= lift;
    }
    else
    {
        // Without lines the whole height is used, which also avoids a division by zero.
        u = n > 0 ? bh / n : bh;
        if (n >= 2)
            top -= lift;
    }

    // The stacked form changes the context's font, so the caller's font is kept here and put back
    // at the end; the forms that return earlier never change it.
    const auto kept = g.getCurrentFont();
    g.setFont (stackedFont (u));
    if (n <= 1)
    {
        // At most one line: the line itself is the joined text.
        lineText[0].draw (g, lines.isEmpty() ? juce::String() : lines[0], box, justification, 3, 0.1f);
    }
    else
    {
        const auto lineJustification = juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::top);
        int lineTop = top;
        for (int i = 0; i < n; ++i)
        {
            lineText[(size_t) i].draw (g, lines[i], { x0, lineTop, x1 - x0, juce::jmax (u, 1) }, lineJustification, n, 0.1f);
            // The second line sits one pixel below the first line's height, while the third moves
            // up by 4 to close the stack. With a box height of 38 and three lines, u is 12; from a
            // top of -10 the lines start at -10, 3 and 11.
            lineTop += i == 0 ? u + 1 : u - 4;
        }
    }
    g.setFont (kept);
}

const juce::Font& ChordMarker::stackedFont (int u)
{
    // The optional is tested too, so the first call makes a font whatever u is. A marker without
    // an owner takes the chord-symbol font directly at height u, without the lane's enlargement.
    if (u != stackedFontHeight || ! stackedLineFont.has_value())
    {
        stackedLineFont = owner != nullptr ? owner->getMarkerFont (u) : AppLookAndFeel::getChordSymbolFont ((float) u);
        stackedFontHeight = u;
    }
    return *stackedLineFont;
}

//==============================================================================
ChordMarkerTrack::ChordMarkerTrack (juce::ValueTree stateTree, const juce::String& kindName, ViewAreaDataModel* viewAreaModel,
                                    BeatsDataModel* beatsModel, ChordsDataModel* model, int backgroundId,
                                    const juce::String& title, bool isContiguous)
    : MarkerTrack (stateTree, { .markerKindName = kindName,
                                .viewArea = viewAreaModel,
                                .beats = beatsModel,
                                .markerFactory = makeChordMarker,
                                .backgroundColourId = backgroundId,
                                .markerTitle = title,
                                .contiguous = isContiguous,
                                .jobFilter = "Chord " + juce::String (nextChordLaneNumber()),
                                .gaugeText = "Analyzing Chords:" }),
      chords (model)
{
    defaultSnap = (int) SnappingValue::oneBeat;
    chordLane = true;
    defaultChordColour = AppLookAndFeel::getThemeColour (kDefaultChordColourId);
    if (chords != nullptr)
    {
        // A negative index from the model becomes 0, so the formatter is never given a negative
        // key from here.
        keyIndex = juce::jmax (0, chords->getKeyIndex());
        totalTranspose = chords->getTotalTranspose();
    }
    if (auto* app = getProgramAccess())
        if (auto* sets = app->getMarkerLabelSets())
            setLabelSet (sets->getLabelSet (IDs::ChordLabelSet));
    if (chords != nullptr)
        chords->addListener (this);
}

ChordMarkerTrack::~ChordMarkerTrack()
{
    if (chords != nullptr)
        chords->removeListener (this);
}

// Notation and transposition are assigned before refreshDisplayText because it reads them while
// formatting. The key is passed as an argument and stored by the marker itself.
void ChordMarkerTrack::configure (ChordMarker& marker, bool notifyLane) const
{
    marker.notationFormat = chords != nullptr ? chords->getChordNotationFormat() : 0;
    marker.transpose = totalTranspose;
    marker.refreshDisplayText (keyIndex, notifyLane);
}

// Uses the lane's stored key and transposition, so callers update those fields first. The layout
// is requested as well, because new symbols can have other widths.
void ChordMarkerTrack::refreshAllSymbols()
{
    for (auto* m : objects)
        if (auto* chord = dynamic_cast<ChordMarker*> (m))
            configure (*chord);
    requestMarkerLayout (false, true);
    repaint();
}

juce::Font ChordMarkerTrack::getMarkerFont (int height)
{
    // The height is enlarged by 2.5 and cut to a whole number: 12 gives 30, and 13 gives 32 rather
    // than 32.5.
    return AppLookAndFeel::getChordSymbolFont ((float) (int) ((float) height * 2.5f));
}

void ChordMarkerTrack::setState (juce::ValueTree newState, juce::UndoManager* um)
{
    MarkerTrack::setState (newState, um);
    recolourWhiteChords();
    refreshAllSymbols();
}

// The first child decides for the lane: unless its colour is white, nothing is touched. If it is
// white, each child whose colour is missing or differs from the default gets the default colour,
// without an undo step.
void ChordMarkerTrack::recolourWhiteChords()
{
    if (parent.getNumChildren() == 0)
        return;
    if (GenericMarker::colourFromText (parent.getChild (0)[IDs::markerColor].toString(), juce::Colours::transparentBlack)
        != juce::Colours::white)
        return;

    // A display repair, not an edit: the song must not count as changed for it.
    auto* document = coreServices().currentDocument();
    // Must be read before the colours are written, since those writes can themselves mark the
    // document as changed.
    const bool wasChanged = document != nullptr && document->hasChangedSinceSaved();

    const auto colourText = defaultChordColour.toString();
    for (auto child : parent)
        if (! child.hasProperty (IDs::markerColor)
            || GenericMarker::colourFromText (child[IDs::markerColor].toString()) != defaultChordColour)
            child.setProperty (IDs::markerColor, colourText, nullptr);

    // The flag is cleared only if the document was unchanged before the repair, so earlier unsaved
    // edits still count.
    if (document != nullptr && ! wasChanged)
        document->setChangedFlag (false);
}

// The copy carries over transposition, notation, key and symbol, so it needs no configure call.
GenericMarker* ChordMarkerTrack::cloneMarker (GenericMarker* marker)
{
    if (auto* chord = dynamic_cast<ChordMarker*> (marker))
        return new ChordMarker (*chord);
    return MarkerTrack::cloneMarker (marker);
}

GenericMarker* ChordMarkerTrack::createNewObject (const juce::ValueTree& tree)
{
    // A chord made when it comes into view shows the lane's key, notation and transposition.
    auto* marker = MarkerTrack::createNewObject (tree);
    if (auto* chord = dynamic_cast<ChordMarker*> (marker))
    {
        // No layout request is wanted while the marker is still being made; its bounds are updated
        // directly in the next step instead.
        configure (*chord, false);
        chord->updateBounds (getLocalBounds(), true, true);
    }
    return marker;
}

void ChordMarkerTrack::newObjectAdded (GenericMarker* marker)
{
    // Configured ahead of the base call, so the base already works with the lane's symbol rather
    // than the provisional one.
    if (auto* chord = dynamic_cast<ChordMarker*> (marker))
        configure (*chord);
    MarkerTrack::newObjectAdded (marker);
}

void ChordMarkerTrack::tidyMarkerTimings (int snapValue, bool newTransaction)
{
    // Only one-beat snapping with a beats model uses the chord alignment below; other snap values
    // take the general marker tidying.
    if (snapValue != (int) SnappingValue::oneBeat || beats == nullptr)
    {
        MarkerTrack::tidyMarkerTimings (snapValue, newTransaction);
        return;
    }
    if (objects.isEmpty())
        return;

    // The chords to tidy: the selected ones (all when none or all are selected) and, for a
    // selection that starts inside a bar, the chords of that bar before it, so the bar is tidied
    // as a whole. The selection itself is left as the user made it.
    std::vector<GenericMarker*> working;
    const auto selected = getSelectedMarkers();
    if (selected.empty() || (int) selected.size() == objects.size())
    {
        for (int i = 0; i < objects.size(); ++i)
            if (auto* m = getMarker (i))
                working.push_back (m);
    }
    else
    {
        working = selected;
        const auto timings = beats->getBeatTimings();
        const int first = objects.indexOf (selected.front());
        if (timings != nullptr && ! timings->empty() && first > 0)
        {
            const auto bar = timings->findBarAt (selected.front()->getStartTime());
            // Walks back until a chord lies in another bar. If a bar has chords on beats 1 to 4
            // and the selection starts at beat 3, beats 2 and 1 are added and the last chord of
            // the previous bar ends the loop. Inserting at the front keeps the list in time order,
            // provided the lane's markers are in that order.
            for (int i = first - 1; i >= 0; --i)
            {
                auto* m = getMarker (i);
                if (m == nullptr || timings->findBarAt (m->getStartTime()) != bar)
                    break;
                working.insert (working.begin(), m);
            }
        }
    }

    std::vector<ChordTimingEntry> entries;
    for (auto* m : working)
        if (m->draggable)
        {
            const double start = (double) m->getState()[IDs::startTime];
            entries.push_back ({ m->getState(), start, start, -1, -1 });
        }

    // Aligning and closing gaps fall between two transaction starts, so one undo reverts both.
    // Without newTransaction they join whatever transaction the caller has open.
    if (newTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction ("Tidy up timings");
    // Successive chords stay at least three pixels apart at the lane's zoom.
    assignBeatPositionsToChords (entries, widthToDuration (3), undoManager, *beats);
    closeGaps (undoManager);
    requestMarkerLayout (true, true);
    if (newTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction();
    repaint();
}

void ChordMarkerTrack::applyLabel (const juce::String&, const juce::String& colourText, GenericMarker* marker)
{
    // A label only colours a chord; its name is no chord.
    if (marker != nullptr)
        marker->getState().setProperty (IDs::markerColor, colourText, undoManager);
}

void ChordMarkerTrack::initNewMarkerState (juce::ValueTree tree, float time)
{
    MarkerTrack::initNewMarkerState (tree, time);
    // Written after the base call, so "C" stands whatever label the base may have set. It fills in
    // a state being made, hence no undo manager.
    tree.setProperty (IDs::markerText, "C", nullptr);
}

void ChordMarkerTrack::simplifyChordMarkers (bool withUndo, bool all)
{
    if (withUndo && undoManager != nullptr)
        undoManager->beginNewTransaction ("simplify chords");

    auto& selected = getSelectedMarkers();
    // Decided before the selection is widened: selected is a reference, so after
    // setAllMarkersSelected it may no longer show what the user had chosen.
    const bool deselectAtEnd = selected.empty() || (int) selected.size() == objects.size();
    if (all || selected.empty())
        setAllMarkersSelected (true);

    // Filled in step, so both lists have the same order and length until SimplifyChords merges
    // segments.
    std::vector<GenericMarker*> markers;
    std::vector<ChordClassifier::LabeledSegment> segments;
    for (auto* m : getSelectedMarkers())
    {
        if (! m->draggable)
            continue;
        markers.push_back (m);
        const auto range = m->getTimeRange();
        segments.push_back ({ range.getStart(), range.getEnd(), m->getState()[IDs::markerText].toString().toStdString() });
    }

    // Without settings (tests), the settings table's defaults: sevenths kept, bass shown.
    const auto* settings = AppSettings::getInstance();
    // The limit keeps a stored value outside 0 to 3 from being cast to a level that does not
    // exist.
    const int level = juce::jlimit (0, 3, settings != nullptr ? settings->getInt (IDs::AppSettings, IDs::SimplifyChords) : 2);
    const bool showBass = settings == nullptr || settings->getBool (IDs::AppSettings, IDs::SimplifyChordsShowBass);
    SimplifyChords (segments, (Chords::SimplifyChordsTo) level, showBass);

    std::vector<GenericMarker*> merged;
    // Pairs markers with the remaining segments by start time, relying on both being in time
    // order. If markers start at 0, 2 and 4 and the segments left start at 0 and 4, the first
    // marker takes segment 0, the marker at 2 does not match 4 and counts as merged, and the
    // marker at 4 takes segment 1.
    size_t i = 0;
    for (auto* m : markers)
    {
        if (i < segments.size() && std::abs ((double) m->getStartTime() - segments[i].startTime) < kSameTimeSeconds)
        {
            const juce::String label (segments[i].label);
            // Unchanged labels are skipped, so they add nothing to the undo step. The undo manager
            // is passed even without withUndo, which only decides whether the edits get a
            // transaction of their own.
            if (label != m->getState()[IDs::markerText].toString())
                m->setMarkerText (label, undoManager);
            ++i;
        }
        else
        {
            merged.push_back (m);
        }
    }
    // Deleted only after the pairing loop, which still reads the markers through raw pointers.
    for (auto* m : merged)
        deleteMarker (m);

    requestMarkerLayout (true, true);
    if (deselectAtEnd)
        deselectAllMarkers();
    if (withUndo && undoManager != nullptr)
        undoManager->beginNewTransaction();
    repaint();
}

void ChordMarkerTrack::addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place)
{
    // Called for more than one place in the menu: after the delete item come the section items, if
    // there is a section lane, and any other place gets the simplify items.
    if (place == LaneMenuPlace::afterDelete)
    {
        if (sectionTrack != nullptr)
        {
            menu.addSeparator();
            sectionTrack->addChordSectionItems (menu);
        }
        return;
    }
    menu.addItem (simplifySelectedItem, "Simplify Selected Chords", objects.size() > 0);
    // The options dialog is an application command: greyed while the command cannot run.
    bool optionsActive = false;
    if (auto* commands = getProgramCommandManager())
    {
        juce::ApplicationCommandInfo info (kSimplifyOptionsCommand);
        // The lookup also fills info with the command's current state, so the disabled flag is
        // meaningful only when a target was found.
        if (commands->getTargetForCommand (kSimplifyOptionsCommand, info) != nullptr)
            optionsActive = (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }
    menu.addItem (simplifyOptionsItem, "Simplify Chords Options...", optionsActive);
}

void ChordMarkerTrack::handleMenuResult (int itemId)
{
    // The time comes from where the mouse went down, not from where the pointer is when an item is
    // chosen. The section lane is asked first and ends the handling by returning true.
    const double t = xToTime (mouseDownPos.x);
    if (sectionTrack != nullptr && sectionTrack->performChordSectionItem (itemId, t))
        return;
    switch (itemId)
    {
        case addChordItem:
            addMarker ((float) t, -1, -1, nullptr);
            return;
        case simplifySelectedItem:
            simplifyChordMarkers (true, false);
            return;
        case simplifyOptionsItem:
            // Passing true invokes the command asynchronously, so this handler returns before the
            // command runs.
            if (auto* commands = getProgramCommandManager())
                commands->invokeDirectly (kSimplifyOptionsCommand, true);
            return;
        default:
            MarkerTrack::handleMenuResult (itemId);
    }
}

//==============================================================================
void ChordMarkerTrack::keyChanged (const juce::String&, int newTotalTranspose, const juce::String& key)
{
    // The index comes from the last argument, and the first is ignored. A name that gives -1
    // leaves the lane as it is, and a repeat of the current values costs no refresh.
    const int index = keyNameToIndex (key.toStdString());
    if (index == -1 || (index == keyIndex && newTotalTranspose == totalTranspose))
        return;
    keyIndex = index;
    totalTranspose = newTotalTranspose;
    refreshAllSymbols();
}

void ChordMarkerTrack::transposeChanged (int pitchTranspose, int userTranspose, int, bool pitchChangesTranspose)
{
    // The pitch shift counts only when it is meant to move the chords: user 2 and pitch -1 give 1
    // with the flag set and 2 without it. The octave argument is left out, as moving by whole
    // octaves does not change a chord's name.
    const int total = userTranspose + (pitchChangesTranspose ? pitchTranspose : 0);
    if (total == totalTranspose)
        return;
    totalTranspose = total;
    refreshAllSymbols();
}

void ChordMarkerTrack::chordNotationFormatChanged (int)
{
    // The argument is not needed, because configure asks the model for the format; the model must
    // therefore already hold the new one when it calls.
    refreshAllSymbols();
}

//==============================================================================
namespace
{
bool clickPlaysChords (const juce::MouseEvent& e)
{
    const auto* settings = AppSettings::getInstance();
    const auto& m = e.mods;
    return settings != nullptr && settings->getClickPlaysChords() && m.isLeftButtonDown() && ! m.isShiftDown()
           && ! m.isCtrlDown() && ! m.isAltDown();
}
} // namespace

void ChordMarkerTrack::mouseDown (const juce::MouseEvent& e)
{
    MarkerTrack::mouseDown (e);
    // Checked after the base press, which may change the selection, so the chord played is the one
    // selected as a result of this click.
    if (! clickPlaysChords (e) || getSelectedMarkers().size() != 1)
        return;
    // The stored label goes out with the transposition beside it; passing the transposed symbol
    // instead would shift the chord twice.
    if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
        piano->playChord (getSelectedMarkers().front()->getState()[IDs::markerText].toString(), totalTranspose, true, 0.0);
}

void ChordMarkerTrack::mouseUp (const juce::MouseEvent& e)
{
    MarkerTrack::mouseUp (e);
    // A release's modifiers carry the button that went up.
    if (! clickPlaysChords (e))
        return;
    // An empty label releases the sounding chord. The selection is not consulted, so the release
    // works even if it changed during the press.
    if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
        piano->playChord ({}, totalTranspose, true, 0.0);
}
