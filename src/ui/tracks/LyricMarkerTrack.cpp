/*
 * Draws and edits a song's lyric lines as contiguous markers in a lane. A change in the lyric
 * model replaces the lane's whole state, and in the other direction selecting a marker outside
 * playback sends its start time to the model. The text "..." links the parts: the marker paints it
 * as a bare outline, the label of that name writes it, and the text part of the editor puts it
 * back when a line has been emptied. The lane supplies the base class with a factory for its
 * markers and builds the property panel around its own text part.
 */
#include "ui/tracks/LyricMarkerTrack.h"

#include "app/Identifiers.h"
#include "model/LyricDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLabelSets.h"
#include "model/practice/TransportModel.h"
#include "ui/ProgramAccess.h"
#include "ui/tracks/MarkerEditControl.h"

namespace
{
/** The lane's own snapping when the song says "Auto": half a beat. */
constexpr int kLyricDefaultSnap = 8;

GenericMarker* makeLyricMarker (const juce::ValueTree& tree, MarkerTrack& lane)
{
    auto* marker = new LyricMarker (tree, &lane, lane.getUndoManager());
    // A line's words scroll out with the line.
    marker->stickyLabel = false;
    return marker;
}
} // namespace

//==============================================================================
LyricMarker::LyricMarker (juce::ValueTree markerState, MarkerTrackBase* ownerLane, juce::UndoManager* um)
    : GenericMarker (markerState, ownerLane, um)
{
    labelPlacement = labelLeft;
    rounded = false;
}

void LyricMarker::paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase)
{
    if (! shown)
        return;
    // The stored text decides, and the early return keeps the generic painting from running at all
    // for such a line.
    if (getStoredText() == kPlaceholder)
    {
        // The outline uses the third colour of the marker's group, or the fourth when selected.
        // Asking first whether the id is specified matters, because findColour on an unknown id
        // asserts and gives black.
        const int outlineId = colourIdBase + (selected ? 3 : 2);
        auto& lf = owner != nullptr ? owner->getTrackLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
        g.setColour (lf.isColourSpecified (outlineId) ? lf.findColour (outlineId) : juce::Colours::grey);
        // Truncating keeps the line to whole pixels: 1.5 gives 1, or 3 when selected. A value
        // under 1 becomes 0 here, which the minimum of 1 in drawRect makes visible again.
        const float thickness = std::trunc (selected ? outlineThickness * 2.0f : outlineThickness);
        // Drawn just inside the bounds: the lane's own border and the next line's body would
        // cover an outline on the edges themselves.
        const juce::Rectangle<float> whole (x, y, juce::jmax (width, 0.0f), height);
        if (isVisible (whole, visibleLeft, visibleWidth))
            g.drawRect (visiblePart (whole, visibleLeft, visibleWidth).reduced (0.0f, 1.0f), juce::jmax (thickness, 1.0f));
        return;
    }
    g.setFont (g.getCurrentFont().withHeight (getFontHeight()));
    GenericMarker::paint (g, visibleLeft, visibleWidth, colourIdBase);
}

void LyricMarker::paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                              juce::Justification justification)
{
    // Position and size are rounded separately, with halves away from zero: x 10.5 and width 20.4
    // give 11 and 20.
    const auto r = juce::Rectangle<float> (std::round (area.getX()), std::round (area.getY()), std::round (area.getWidth()),
                                           std::round (area.getHeight()))
                       .toNearestInt();
    labelText.draw (g, text, r, justification, 3, 0.5f);
}

float LyricMarker::getFontHeight() const
{
    return GenericMarker::getFontHeight() * 0.8f;
}

//==============================================================================
LyricMarkerTrack::LyricMarkerTrack (juce::ValueTree stateTree, LyricDataModel* lyrics, const juce::String& kindName,
                                    ViewAreaDataModel* viewAreaModel, BeatsDataModel* beatsModel, int backgroundId,
                                    const juce::String& title, TransportModel* transportModel)
    : MarkerTrack (stateTree, { .markerKindName = kindName,
                                .viewArea = viewAreaModel,
                                .beats = beatsModel,
                                .markerFactory = makeLyricMarker,
                                .backgroundColourId = backgroundId,
                                .markerTitle = title,
                                .contiguous = true,
                                .jobFilter = "Lyric",
                                .gaugeText = "Searching..." }),
      lyricModel (lyrics), transport (transportModel)
{
    defaultSnap = kLyricDefaultSnap;
    replaceLabelMenuTitle = "Replace color with";
    existingMarkerMenuInserts = true;
    gaugeIndeterminate = true; // a lyrics search has no progress estimate
    if (auto* app = getProgramAccess())
        if (auto* sets = app->getMarkerLabelSets())
            setLabelSet (sets->getLabelSet (IDs::LyricLabelSet));
    if (lyricModel != nullptr)
        lyricModel->addListener (this);
}

LyricMarkerTrack::~LyricMarkerTrack()
{
    // The model is not owned, so it must still exist when the lane goes.
    if (lyricModel != nullptr)
        lyricModel->removeListener (this);
}

void LyricMarkerTrack::lyricsChanged (LyricDataModel&, juce::ValueTree& lyrics, juce::UndoManager* undo)
{
    // An undo manager that comes with the change replaces the lane's; null keeps the present one.
    setState (lyrics, undo != nullptr ? undo : undoManager);
}

void LyricMarkerTrack::paint (juce::Graphics& g)
{
    MarkerTrack::paint (g);
    // Full contrast gives black or white, whichever stands out from the background, so the 20 %
    // border shows on light and dark lanes. It is drawn last, over what the base painted.
    g.setColour (findColour (backgroundColourId).contrasting (1.0f).withAlpha (0.2f));
    g.drawRect (getLocalBounds(), 1);
}

void LyricMarkerTrack::setCurrentMarker (GenericMarker* marker)
{
    // A null marker reaches the base but leaves the model's current line as it was. Without a
    // transport each selected marker counts.
    MarkerTrack::setCurrentMarker (marker);
    // While playing the lyrics follow the playhead, not the selection.
    if (marker != nullptr && lyricModel != nullptr
        && (transport == nullptr || transport->getPlayState() != TransportModel::Playing))
        lyricModel->updateCurrentLine (marker->getStartTime());
}

void LyricMarkerTrack::markerAdded (GenericMarker* marker, bool fromScratch)
{
    if (marker == nullptr || ! fromScratch || marker->getState()[IDs::markerText].toString() == LyricMarker::kPlaceholder)
        return;
    // A marker that is alone in the lane starts without words, further ones with "text". This
    // write goes through the undo manager, unlike the one in initNewMarkerState.
    marker->getState().setProperty (IDs::markerText, objects.size() == 1 ? LyricMarker::kPlaceholder : "text",
                                    undoManager);
}

void LyricMarkerTrack::applyLabel (const juce::String& labelName, const juce::String& colourText, GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    // A colour label keeps the line's words; only the placeholder label replaces them.
    if (labelName == LyricMarker::kPlaceholder)
        marker->getState().setProperty (IDs::markerText, labelName, undoManager);
    // The colour is written in both cases, so the placeholder label changes words and colour
    // together.
    marker->getState().setProperty (IDs::markerColor, colourText, undoManager);
}

void LyricMarkerTrack::initNewMarkerState (juce::ValueTree tree, float time)
{
    // The base runs first, so the text set here wins over one it may have set.
    MarkerTrack::initNewMarkerState (tree, time);
    tree.setProperty (IDs::markerText, "text", nullptr);
}

void LyricMarkerTrack::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    MarkerTrack::showProgressGauge (task);
    setEnabled (false);
}

//==============================================================================
void LyricMarkerEditor::setMarkers (MarkerEditControl* editor, const std::vector<GenericMarker*>& markers, int passThrough)
{
    LabelTextEditor::setMarkers (editor, markers, passThrough);
    // Refilled at each change of target. The panel calls prepareFinish before it moves on, so that
    // call still sees the line being left.
    edited.clear();
    for (auto* m : markers)
        if (m != nullptr)
            edited.push_back (m->getState());
}

// The panel applies pending typing before it calls this, so an emptied field has already reached
// the tree. With several lines edited at once, empty texts stay empty.
void LyricMarkerEditor::prepareFinish (int)
{
    // Not an undo step of its own: it completes the edit that emptied the line.
    if (edited.size() == 1 && edited.front().isValid() && edited.front()[IDs::markerText].toString().isEmpty())
        edited.front().setProperty (IDs::markerText, LyricMarker::kPlaceholder, nullptr);
}

MarkerEditControl* LyricMarkerTrack::CreateMarkerEditor (MarkerTrack* track)
{
    // In order: one text line, previous and next buttons, no OK and Cancel, no "Change all", the
    // text part (owned by the panel from here on) and no delete button.
    return new MarkerEditControl (track, 1, true, false, false, getLabelSet(), new LyricMarkerEditor (getLabelSet(), 1), false);
}
