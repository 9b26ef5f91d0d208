/*
 * Draws notes as flags wide enough for their text and runs the lane that holds them, on top of the
 * shared marker lane. The lane keeps the line count of its tallest note as a property on its
 * marker tree, and both the lane's height and the vertical placing of each note's text are derived
 * from it. Replacing the state, adding or removing a note and editing its text all lead to a
 * recount, after the base class has done its part. A new count asks for a layout and has the
 * parent component arrange its children again.
 */
#include "ui/tracks/NotesMarkerTrack.h"

#include "app/Identifiers.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLabelSets.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/tracks/LabelTextEditor.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/SectionMarkerTrack.h"

#include <cmath>
#include <limits>

namespace
{
/** One beat: the lane's own snapping when the song says "Auto". */
constexpr int kNotesDefaultSnap = 4;
constexpr int kNoteEditorLines = 4; // the lines a note editor offers at least
constexpr int kMinNoteWidth = 6;
// The lower edge of the flag stops 8 pixels right of the note's time, and from there the outline
// slopes down to the tip, which marks the time itself.
constexpr float kTailInset = 8.0f;
constexpr float kTailHeight = 6.0f;

// Both the font height and the lane height are built on this value, so text and lane scale
// together. The result is cut to whole pixels: a scale of 1.25 gives 20.
int lineHeight()
{
    return (int) (16.0f * getMarkerTracksScaleFactorGlobal());
}

// Empty text gives no lines at all, and a trailing line break counts as one more, empty line.
juce::StringArray linesOf (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, "\n", {});
}

// The factory handed to the base class, through which the lane's markers become notes that share
// its undo manager.
GenericMarker* makeNoteMarker (const juce::ValueTree& tree, MarkerTrack& lane)
{
    return new NoteMarker (tree, &lane, lane.getUndoManager());
}
} // namespace

//==============================================================================
NoteMarker::NoteMarker (juce::ValueTree markerState, MarkerTrackBase* ownerLane, juce::UndoManager* um)
    : GenericMarker (markerState, ownerLane, um)
{
    outlineThickness = 2.0f;
    widthFromLabel = true;
    rounded = false;
}

MarkerHit NoteMarker::getHitZone (juce::Point<float> p)
{
    // Notes are moved, never resized: the whole flag is body.
    if (! shown || ! juce::Rectangle<float> (x, y, width, height).contains (p))
        return {};
    MarkerHit hit;
    hit.marker = this;
    hit.zone = MarkerHitZone::body;
    return hit;
}

float NoteMarker::getFontHeight() const
{
    return (float) lineHeight();
}

void NoteMarker::updateBounds (juce::Rectangle<int> trackBounds, bool positions, bool labels)
{
    if (owner == nullptr)
        return;
    // Only the start time is turned into pixels. The end time plays no part, because a note's
    // width comes from its text.
    if (positions)
    {
        x = (float) owner->durationToWidth (getStartTime());
        y = (float) trackBounds.getY();
        height = (float) trackBounds.getHeight();
    }
    if (labels || ! labelWidthValid)
    {
        const juce::Font font (getFontHeight());
        const auto text = getStoredText();
        const auto key = fontKey (font);
        // Measuring text is costly, so the width is kept until the font or the text changes. A
        // layout that asks only for positions still measures if there is no valid width yet.
        if (! labelWidthValid || key != labelFontKey || text != labelTextMeasured)
        {
            int widest = 0;
            // Each line is measured by itself and rounded up, so the longest one sets the width
            // and is not cut short.
            for (const auto& line : linesOf (text))
                widest = juce::jmax (widest, (int) std::ceil (font.getStringWidthFloat (line)));
            labelWidth = widest;
            labelFontKey = key;
            labelTextMeasured = text;
            labelWidthValid = true;
        }
    }
    // The 6 extra pixels are 3 on each side, matching the inset used in paint. A text 40 pixels
    // wide gives a flag of 46.
    width = (float) juce::jmax (kMinNoteWidth, labelWidth + 6);
}

void NoteMarker::paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase)
{
    if (! shown)
        return;
    // The tail takes at most the whole height, so a very low flag gets a body of 0 and not a
    // negative one.
    const float body = height - juce::jmin (height, kTailHeight);
    // A flag as wide as a very long text is cut to the visible area, as every marker's shapes are.
    const juce::Rectangle<float> whole (x, y, width, height);
    if (! isVisible (whole, visibleLeft, visibleWidth))
        return;
    const auto visibleFlag = visiblePart (whole, visibleLeft, visibleWidth);
    const float left = visibleFlag.getX(), right = visibleFlag.getRight();
    juce::Path flag;
    flag.startNewSubPath (left, y);
    flag.lineTo (right, y);
    flag.lineTo (right, y + body);
    // When the left side is cut off by the visible area, the inset point may lie left of the cut.
    // The jmax holds it at the cut edge so the outline does not double back.
    flag.lineTo (juce::jmax (left, x + kTailInset), y + body);
    flag.lineTo (left, y + height);
    flag.closeSubPath();
    const auto colour = getFillColour();
    g.setColour (colour);
    g.fillPath (flag);

    // The outline colours sit at fixed offsets from the base id: 3 for a selected note, 2
    // otherwise. Grey is used if the look and feel does not specify the colour.
    const int outlineId = colourIdBase + (selected ? 3 : 2);
    auto& lf = owner != nullptr ? owner->getTrackLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    g.setColour (lf.isColourSpecified (outlineId) ? lf.findColour (outlineId) : juce::Colours::grey);
    g.strokePath (flag, juce::PathStrokeType (2.0f));

    const float fontHeight = getFontHeight();
    const auto* lane = dynamic_cast<NotesMarkerTrack*> (owner);
    // With a font height of 16, a body of 50, t = 3 lines in the lane and u = 1 in this note, the
    // first baseline lies at 16 + 2 * 50 * 0.5 / 3 - 1, cut to 31. A note with all 3 lines starts
    // at 15.
    const int t = lane != nullptr ? lane->getNumTextLines() : 1;
    const int u = linesOf (getStoredText()).size();
    // Fewer lines than the lane holds sit lower, centred in the flag's body.
    const int baseline = (int) (fontHeight + (float) (t - u) * body * 0.5f / (float) t - 1.0f);
    // The fill is laid over white first, so the text contrasts with a translucent colour as it
    // would look on white.
    g.setColour (juce::Colours::white.overlaidWith (colour).contrasting (1.0f));
    g.setFont (juce::Font (fontHeight));
    juce::GlyphArrangement glyphs;
    // The text starts at the note's true position even when the flag is cut to the visible area.
    // The width allowed exceeds the widest measured line, so the lines fit without wrapping.
    glyphs.addJustifiedText (g.getCurrentFont(), getStoredText(), x + 3.0f, y + (float) baseline, width,
                             juce::Justification::left, -1.0f);
    glyphs.draw (g);
}

//==============================================================================
NotesMarkerTrack::NotesMarkerTrack (juce::ValueTree stateTree, NotesDataModel* notes, const juce::String& kindName,
                                    ViewAreaDataModel* viewAreaModel, BeatsDataModel* beatsModel, int backgroundId,
                                    const juce::String& title)
    : MarkerTrack (stateTree, { .markerKindName = kindName,
                                .viewArea = viewAreaModel,
                                .beats = beatsModel,
                                .markerFactory = makeNoteMarker,
                                .backgroundColourId = backgroundId,
                                .markerTitle = title,
                                .contiguous = false,
                                .jobFilter = "Notes",
                                .gaugeText = "Notes" }),
      notesModel (notes)
{
    // Used by the Alt click in the base class when the song leaves the choice of snapping to the
    // lane.
    defaultSnap = kNotesDefaultSnap;
    existingMarkerMenuInserts = true;
    // Without a program or label sets the lane still works, just with no label set assigned here.
    if (auto* app = getProgramAccess())
        if (auto* sets = app->getMarkerLabelSets())
            setLabelSet (sets->getLabelSet (IDs::NoteLabelSet));
    if (notesModel != nullptr)
        notesModel->addListener (this);
}

NotesMarkerTrack::~NotesMarkerTrack()
{
    // The destructor uses the model, so the model has to outlive the lane.
    if (notesModel != nullptr)
        notesModel->removeListener (this);
}

void NotesMarkerTrack::notesChanged (juce::ValueTree& markers, juce::UndoManager* source)
{
    // The change's own undo manager is preferred, and the lane's is used when the model passes
    // none.
    setState (markers, source != nullptr ? source : undoManager);
}

void NotesMarkerTrack::setState (juce::ValueTree newState, juce::UndoManager* um)
{
    // The base class goes first, because the recount reads the lane's marker tree and must see the
    // new one.
    MarkerTrack::setState (newState, um);
    updateNumTextLines();
}

int NotesMarkerTrack::getNumTextLines() const
{
    // A tree without the property counts as one line. The lower limit also protects the division
    // by this number in paint.
    return juce::jmax (1, (int) parent.getProperty (IDs::NotesNumTextLines, 1));
}

int NotesMarkerTrack::getPreferredHeight() const
{
    // Two lines at a line height of 16 give 40 pixels. The 8 extra leave room for the 6-pixel
    // tail.
    return getNumTextLines() * lineHeight() + 8;
}

// Takes the largest line count among all notes, so notes of 1, 3 and 2 lines give 3, and removing
// the tallest lets the lane shrink again.
void NotesMarkerTrack::updateNumTextLines()
{
    int count = 1;
    for (const auto& child : parent)
        count = juce::jmax (count, linesOf (child[IDs::markerText].toString()).size());
    // Most edits leave the count alone and stop here, which spares the layout work below.
    if (count == (int) parent.getProperty (IDs::NotesNumTextLines, 1))
        return;
    // A display setting saved with the song, not an edit of its own.
    parent.setProperty (IDs::NotesNumTextLines, count, nullptr);
    requestMarkerLayout (true, true);
    // The lane's new height takes effect only when its parent lays out again. The parent's own
    // size has not changed, so its resized is called directly.
    if (auto* p = getParentComponent())
        p->resized();
}

// Continues the numbering of the notes before t. After "Cue 9" comes "Cue 10", and notes without a
// closing number are passed over. If no note to continue is found, or t is -1, the text is the
// number of notes plus one.
juce::String NotesMarkerTrack::makeNextNoteText (double t) const
{
    if (t != -1.0)
    {
        for (int i = findMarkerIndexAtTime (t, -1); i >= 0; --i)
        {
            const auto text = parent.getChild (i)[IDs::markerText].toString();
            if (text.isEmpty())
                continue;
            // A note that begins with a digit ends the search, and the plain count is used.
            if (juce::CharacterFunctions::isDigit (text[0]))
                break;
            if (text.length() > 1 && juce::CharacterFunctions::isDigit (text.getLastCharacter()))
            {
                // Walks back over the closing digits to separate them from the text. Leading zeros
                // are lost, because the digits pass through an int: "A07" is followed by "A8".
                int split = text.length();
                while (split > 0 && juce::CharacterFunctions::isDigit (text[split - 1]))
                    --split;
                const auto digits = text.substring (split);
                // A number too long for an int falls back to counting the notes.
                if (digits.length() > 9)
                    break;
                return text.substring (0, split) + juce::String (digits.getIntValue() + 1);
            }
        }
    }
    return juce::String (objects.size() + 1);
}

void NotesMarkerTrack::convertSelectedMarkersToBars()
{
    const auto& selected = getSelectedMarkers();
    if (selected.empty() || beats == nullptr)
        return;
    // The start times are copied out first, so the bars are built from a fixed list whatever the
    // change to the beats sets off.
    std::vector<float> times;
    for (auto* m : selected)
        times.push_back (m->getStartTime());
    // The range runs from the first selected start to the last. The jmax keeps its end from
    // falling before its start, and a single marker gives an empty range at its own time.
    const juce::Range<double> range (times.front(), juce::jmax (times.back(), times.front()));
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Convert selected markers to bars");
    beats->replaceBeatsInRange (range, times, true, undoManager, true);
    if (undoManager != nullptr)
    {
        // The step is given its name again after the write and then closed, so the next edit
        // starts a step of its own.
        undoManager->setCurrentTransactionName ("Convert selected markers to bars");
        undoManager->beginNewTransaction();
    }
}

void NotesMarkerTrack::paint (juce::Graphics& g)
{
    MarkerTrack::paint (g);
    g.setColour (findColour (backgroundColourId).contrasting (1.0f).withAlpha (0.2f));
    g.drawRect (getLocalBounds(), 1);
}

void NotesMarkerTrack::addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place)
{
    // Called with a place in the menu, and adds this lane's items for that place. The section
    // items appear only when a section lane is attached.
    if (place == LaneMenuPlace::afterDelete && sectionTrack != nullptr)
    {
        menu.addSeparator();
        sectionTrack->addNoteSectionItems (menu);
    }
    if (place == LaneMenuPlace::afterEditProperties)
    {
        menu.addSeparator();
        menu.addItem (convertToBarsItem, "Convert selected markers to bars", ! getSelectedMarkers().empty());
    }
    if (place == LaneMenuPlace::afterTidy)
    {
        menu.addItem (CommandIDs::zoomToFitNotes, "Zoom to fit Notes", ! objects.isEmpty());
        // The two commands need the command manager, so without one they and their separator are
        // left out.
        if (auto* commands = getProgramCommandManager())
        {
            menu.addSeparator();
            menu.addCommandItem (commands, CommandIDs::extractNotes);
            menu.addCommandItem (commands, CommandIDs::exportNotesMidi);
        }
    }
}

void NotesMarkerTrack::handleMenuResult (int itemId)
{
    // The lane's own item is tried first, then the section lane's, and the base class gets what
    // neither has handled. The position used is the one mouseDown stored before it opened the
    // menu.
    if (itemId == convertToBarsItem)
    {
        convertSelectedMarkersToBars();
        return;
    }
    // The section items act on the section lane's section at the menu time.
    if (sectionTrack != nullptr && sectionTrack->performNoteSectionItem (itemId, xToTime (mouseDownPos.x)))
        return;
    MarkerTrack::handleMenuResult (itemId);
}

MarkerEditControl* NotesMarkerTrack::CreateMarkerEditor (MarkerTrack* track)
{
    return new MarkerEditControl (track, getNumTextLines(), true, false, true, labelSet, nullptr, true);
}

bool NotesMarkerTrack::configureEditor (MarkerEditControl* editor)
{
    if (editor == nullptr || editor->getEditor() == nullptr)
        return false;
    // The editor offers at least 4 lines and grows with the lane: a lane of 2 lines gives 4, one
    // of 6 gives 6.
    editor->getEditor()->setNumLines (juce::jmax (kNoteEditorLines, getNumTextLines()));
    return true;
}

void NotesMarkerTrack::initNewMarkerState (juce::ValueTree tree, float time)
{
    MarkerTrack::initNewMarkerState (tree, time);
    // Set after the base class has filled in the new state, so the numbered text is the one that
    // stays.
    tree.setProperty (IDs::markerText, makeNextNoteText (time), nullptr);
}

void NotesMarkerTrack::newObjectAdded (GenericMarker* marker)
{
    MarkerTrack::newObjectAdded (marker);
    updateNumTextLines();
}

void NotesMarkerTrack::objectRemoved (GenericMarker* marker)
{
    MarkerTrack::objectRemoved (marker);
    updateNumTextLines();
}

void NotesMarkerTrack::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    MarkerTrack::valueTreePropertyChanged (tree, property);
    // Only a text change can alter the line count. The write of the count itself also arrives here
    // and is passed over, so a recount does not set off another.
    if (property == IDs::markerText)
        updateNumTextLines();
}
