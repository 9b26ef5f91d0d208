/*
 * Lets the user edit one time signature through two lists and four ways of re-laying beats, and
 * holds the result back until the edit is finished. The lists and the text value mirror each
 * other: a list change composes the text, and a changed text is parsed back into the lists.
 * setMarkers must run first: it locks the lane, notes the marker's tree and the undo position, and
 * fills the controls. finishEdit then either takes a provisional marker out again or hands the
 * choice to the time signature model through apply, and unlocks the lane. The last bar count is
 * shared by all editors in the process.
 */
#include "ui/tracks/TimeSigEditor.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "music/BeatTimings.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/MarkerTrack.h"
#include "ui/tracks/NumberBox.h"

namespace
{
constexpr int kRadioGroup = 1234;
// How far before a new marker setMarkers looks for the signature that was in force: for a marker
// at 10.0 s it asks at 9.91 s.
constexpr double kProvisionalLookBackSeconds = 0.09;
int lastBarCount = 8;

/** A whole number written in decimal digits (a fractional part is dropped), or -1. */
int readNumber (const juce::String& piece)
{
    // The first character must be a digit, so "-3" and ".5" give -1, while "7.5" passes and is cut
    // to 7.
    const auto t = piece.trim();
    if (t.isEmpty() || ! juce::CharacterFunctions::isDigit (t[0]) || ! t.containsOnly ("0123456789."))
        return -1;
    return t.getIntValue();
}

// Guards the parse result: the lists hold no id of -1, so an unreadable piece is turned down here
// together with numbers that are not offered.
bool hasItemId (const juce::ComboBox& box, int id)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemId (i) == id)
            return true;
    return false;
}
} // namespace

TimeSigEditor::TimeSigEditor (std::shared_ptr<MarkerLabelSet> set, TimeSignatureDataModel* model)
    : LabelTextEditor (std::move (set), 1),
      timeSigModel (model != nullptr ? model : DataModelStore::TryGet<TimeSignatureDataModel>())
{
    // The base's caption and text field stay, unseen: the lists stand for them.
    textField.setVisible (false);
    caption.setVisible (false);

    // Each item's id is the number it shows, so getSelectedId() can be used directly as numerator
    // or denominator. Ids start at 1 because a ComboBox uses 0 for "nothing selected".
    for (int n = 1; n <= 16; ++n)
        numeratorBox.addItem (juce::String (n), n);
    for (int d : { 2, 4, 8, 16 })
        denominatorBox.addItem (juce::String (d), d);
    numeratorBox.setSelectedId (4, juce::dontSendNotification);
    denominatorBox.setSelectedId (4, juce::dontSendNotification);
    numeratorBox.setEditableText (false);
    numeratorBox.setTooltip ("Modify the number of beats in a measure");
    denominatorBox.setTooltip ("Modify the time value of a beat");
    numeratorBox.onChange = [this] { composeText(); };
    denominatorBox.onChange = [this] { composeText(); };
    timeSigCaption.attachToComponent (&numeratorBox, true);
    slashLabel.setJustificationType (juce::Justification::centred);

    keepBarsToggle.setTooltip ("Use the existing bar lines and fit the number of beats to each bar");
    keepBeatsToggle.setTooltip ("Use the existing beats and adjust the bar lines to fit the number of beats.");
    fixedBpmToggle.setTooltip ("Compute new bar lines and beats using a fixed bpm");
    numBarsToggle.setTooltip ("Use a specified number of bars between two time signatures. This is only enabled when there "
                              "is another time signature after this one.");
    // Counts 0 to 3 in the order of the list below and is captured by value. selectOption indexes
    // its own array with the same numbers, so both orders must stay alike.
    int mode = 0;
    for (auto* t : { &keepBarsToggle, &keepBeatsToggle, &fixedBpmToggle, &numBarsToggle })
    {
        t->setRadioGroupId (kRadioGroup);
        t->onClick = [this, t, mode]
        {
            // Only a toggle that ends up on stores its mode, so one being switched off by the
            // radio group cannot overwrite the choice.
            if (t->getToggleState())
                distributionMode = mode;
        };
        ++mode;
    }
    // Matches distributionMode's initial value of 1; set quietly, so the click handler does not
    // run.
    keepBeatsToggle.setToggleState (true, juce::dontSendNotification);
    makeNumberBox (bpmSlider, 40.0, 250.0, 34);
    makeNumberBox (barsSlider, 1.0, 1000.0, 60);
    barsSlider.setValue (lastBarCount, juce::dontSendNotification);
    bpmSlider.addListener (this);
    barsSlider.addListener (this);

    // The four toggles need a common parent, since a JUCE radio group works among siblings. Their
    // bounds in resized() are therefore relative to the group.
    for (juce::Component* c : { (juce::Component*) &keepBarsToggle, (juce::Component*) &keepBeatsToggle,
                                (juce::Component*) &fixedBpmToggle, (juce::Component*) &bpmSlider,
                                (juce::Component*) &numBarsToggle, (juce::Component*) &barsSlider })
        distributionGroup.addAndMakeVisible (c);
    for (juce::Component* c : { (juce::Component*) &numeratorBox, (juce::Component*) &timeSigCaption,
                                (juce::Component*) &slashLabel, (juce::Component*) &denominatorBox,
                                (juce::Component*) &distributionGroup })
        addAndMakeVisible (c);
    textValue.addListener (this);
}

TimeSigEditor::~TimeSigEditor()
{
    textValue.removeListener (this);
    bpmSlider.removeListener (this);
    barsSlider.removeListener (this);
    // numeratorBox is declared after the caption and so is destroyed before it; the caption lets
    // go of it while both still exist.
    timeSigCaption.attachToComponent (nullptr, false);
    // A window torn down without closing (the lane goes first) must not leave the lane locked; the
    // song's undo manager may already be gone, so nothing else is touched.
    if (editing && lane != nullptr)
        lane->setEnabled (true);
}

int TimeSigEditor::getLastBarCount() noexcept { return lastBarCount; }
// Clamped to the range given to barsSlider: 0 becomes 1 and 5000 becomes 1000.
void TimeSigEditor::setLastBarCount (int count) noexcept { lastBarCount = juce::jlimit (1, 1000, count); }

// The beats belonging to the edited model win over the registered ones, so a model passed to the
// constructor is paired with its own beats. The result can be null, which callers check.
BeatsDataModel* TimeSigEditor::getBeats() const
{
    if (timeSigModel != nullptr && timeSigModel->getBeatsDataModel() != nullptr)
        return timeSigModel->getBeatsDataModel();
    return DataModelStore::TryGet<BeatsDataModel>();
}

void TimeSigEditor::selectAllText (bool grabFocus)
{
    if (grabFocus && numeratorBox.isShowing())
        numeratorBox.grabKeyboardFocus();
}

void TimeSigEditor::resized()
{
    const auto b = getLocalBounds();
    const auto r = b.reduced (5);
    // The 95 pixels on the left leave room for the attached caption. At the preferred width of 300
    // the numerator spans 100 to 160, the slash 160 to 174 and the denominator 174 to 234.
    numeratorBox.setBounds (r.getX() + 95, r.getY(), 60, 24);
    slashLabel.setBounds (numeratorBox.getRight(), r.getY(), 14, 24);
    denominatorBox.setBounds (slashLabel.getRight(), r.getY(), 60, 24);
    if (chooserButton != nullptr)
        chooserButton->setBounds (r.getRight() - 39, r.getY(), 24, 24);
    // At the preferred 300 by 194 the group is 262 by 134, enough for the last row, which ends at
    // 126. A smaller editor gives a size of 0 rather than a negative one.
    distributionGroup.setBounds (b.getX() + 19, b.getY() + 42, juce::jmax (0, b.getWidth() - 38), juce::jmax (0, b.getHeight() - 60));
    const int gw = distributionGroup.getWidth();
    keepBarsToggle.setBounds (8, 30, gw, 24);
    keepBeatsToggle.setBounds (8, 54, gw, 24);
    fixedBpmToggle.setBounds (8, 78, gw, 24);
    bpmSlider.setBounds (128, 78, 60, 24);
    numBarsToggle.setBounds (8, 102, gw, 24);
    barsSlider.setBounds (152, 102, 60, 24);
    // The sliders sit over their toggles' right part: keep them on top.
    bpmSlider.toFront (false);
    barsSlider.toFront (false);
}

bool TimeSigEditor::ListBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        return false;
    return juce::ComboBox::keyPressed (key);
}

//==============================================================================
void TimeSigEditor::selectOption (int mode)
{
    // The mode is an unchecked index and must be 0 to 3. As the toggle is set without
    // notification, its click handler stays silent and distributionMode has to be written here.
    juce::ToggleButton* toggles[] = { &keepBarsToggle, &keepBeatsToggle, &fixedBpmToggle, &numBarsToggle };
    toggles[mode]->setToggleState (true, juce::dontSendNotification);
    distributionMode = mode;
}

void TimeSigEditor::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &bpmSlider)
    {
        auto* beats = getBeats();
        const int average = beats != nullptr ? juce::roundToInt (beats->getAverageBpm()) : 0;
        // A tempo that rounds to the song's average does not count as a choice: with an average of
        // 120.3, 120 leaves the mode alone and 121 selects the fixed tempo. Without beats the
        // average counts as 0.
        if (juce::roundToInt (bpmSlider.getValue()) != average)
            selectOption (2);
    }
    else if (slider == &barsSlider)
    {
        selectOption (3);
    }
}

void TimeSigEditor::composeText()
{
    // Writing a text equal to the current one is no change for a juce::Value, so the round trip
    // through valueChanged ends once the text has its plain form.
    textValue = juce::String (numeratorBox.getSelectedId()) + "/" + juce::String (denominatorBox.getSelectedId());
}

void TimeSigEditor::valueChanged (juce::Value&)
{
    // Every "/" splits, so "" is one empty piece and "3/" has an empty denominator.
    const auto text = textValue.toString();
    const int slash = text.indexOfChar ('/');
    const auto numText = slash < 0 ? text : text.substring (0, slash);
    auto denText = juce::String ("4");
    if (slash >= 0)
    {
        // Only the piece between the first and second slash counts: "6/8/3" reads as 6 and 8.
        const auto rest = text.substring (slash + 1);
        const int next = rest.indexOfChar ('/');
        denText = next < 0 ? rest : rest.substring (0, next);
    }
    const int n = readNumber (numText), d = readNumber (denText);
    if (! hasItemId (numeratorBox, n) || ! hasItemId (denominatorBox, d))
    {
        // No reading ("", "3/", a word, 17/4): the lists keep the last signature they showed and
        // the text follows them again, so nothing unreadable can be committed.
        composeText();
        return;
    }
    // Keeps getNewInfo() in step with the text. apply() does not read it; it takes the numbers
    // from the lists.
    newInfo.numerator = n;
    newInfo.denominator = d;
    // Selected quietly and the text written in its plain form ("7" becomes "7/4") right here: a
    // list notification still pending when the next text arrives would write the old signature
    // over it.
    numeratorBox.setSelectedId (n, juce::dontSendNotification);
    denominatorBox.setSelectedId (d, juce::dontSendNotification);
    composeText();
}

//==============================================================================
void TimeSigEditor::setMarkers (MarkerEditControl* editor, const std::vector<GenericMarker*>& markers, int passThrough)
{
    // Only the first marker is edited. Without an editor or a marker nothing is locked and no edit
    // starts.
    if (editor == nullptr || markers.empty() || markers.front() == nullptr)
        return;
    propertyEditor = editor;
    // Nothing typed or picked is written into the marker while the dialog is open.
    editor->setValueHandlingSuspended (true);
    lane = editor->getTrack();
    undoManager = lane != nullptr ? lane->getUndoManager() : nullptr;
    if (lane != nullptr)
        lane->setEnabled (false);
    editing = true;

    editedTree = markers.front()->getState();
    // A detached snapshot: apply() builds the committed signature from it, so the start time is
    // the one the marker had when the dialog opened.
    scratchTree = editedTree.createCopy();
    const double t = (double) scratchTree[IDs::startTime];
    newInfo = TimeSignatureDataModel::timeSignatureFromMarker (scratchTree);

    const bool added = passThrough > 0;
    if (added)
    {
        // This transaction holds the provisional marker; Cancel undoes it and nothing else.
        provisionalParent = editedTree.getParent();
        provisionalUndoCount = undoManager != nullptr ? undoManager->getUndoDescriptions().size() : -1;
    }
    // The second half covers a repeated call for the same marker with passThrough 0: it stays
    // provisional until finishEdit clears provisionalParent, so Cancel still removes it.
    isNew = added || (provisionalParent.isValid() && editedTree.getParent() == provisionalParent && provisionalUndoCount >= 0);

    if (timeSigModel != nullptr)
    {
        if (isNew)
        {
            // The provisional marker already sits at t: the signature before it is the old one.
            timeSigModel->getTimeSignatureAt (t - kProvisionalLookBackSeconds, oldInfo);
            // The lookup was made slightly earlier, so the start is moved back to the marker: the
            // old signature is described as if it began at t.
            oldInfo.startTime = t;
        }
        else
        {
            timeSigModel->getTimeSignatureAt (t, oldInfo);
        }
    }

    numeratorBox.setSelectedId (newInfo.numerator, juce::dontSendNotification);
    denominatorBox.setSelectedId (newInfo.denominator, juce::dontSendNotification);
    if (auto* beats = getBeats())
        bpmSlider.setValue (beats->getBpmAtTime ((float) t), juce::dontSendNotification);
    barsSlider.setValue (lastBarCount, juce::dontSendNotification);
    selectOption (1);
}

// A tree without a parent has been taken out of its lane, so it is reported as invalid even though
// the handle still holds its data.
juce::ValueTree TimeSigEditor::findEditedTree() const
{
    return editedTree.isValid() && editedTree.getParent().isValid() ? editedTree : juce::ValueTree();
}

bool TimeSigEditor::removeProvisionalMarker()
{
    auto* um = undoManager;
    const bool stillThere = provisionalParent.isValid() && editedTree.getParent() == provisionalParent;
    provisionalParent = {};
    if (! stillThere)
        return true; // already gone (an undo took it out)
    if (um == nullptr)
    {
        // Without undo there is no transaction to take back: the marker is simply removed.
        auto parent = editedTree.getParent();
        parent.removeChild (editedTree, nullptr);
        return true;
    }
    // An unchanged count means the provisional transaction is still the newest. With 5
    // descriptions noted at opening, 5 now allows an undo, while 6 means a later edit would be
    // undone instead.
    if (um->getUndoDescriptions().size() == provisionalUndoCount)
    {
        // Actions in the current transaction mean it is still open and can be taken back by
        // itself. A count of 0 means a new transaction was already begun, so the marker lies in
        // the last finished one.
        if (um->getNumActionsInCurrentTransaction() > 0)
            um->undoCurrentTransactionOnly();
        else
            um->undo();
        return editedTree.getParent() != provisionalParent;
    }
    // Later edits stand on top of it: they stay, and the marker goes as a step of its own.
    um->beginNewTransaction ("Cancel Time Signature");
    auto parent = editedTree.getParent();
    parent.removeChild (editedTree, um);
    // Closes the removal step so that the next edit does not join it.
    um->beginNewTransaction();
    return true;
}

bool TimeSigEditor::finishEdit (bool cancelled)
{
    if (! editing)
        return true;
    // Cleared before any work, so a second call returns at once and neither commits nor cancels
    // twice.
    editing = false;
    if (cancelled)
    {
        if (isNew)
            removeProvisionalMarker();
    }
    else
    {
        apply();
    }
    // Forgets the lane tree, so a later setMarkers call cannot mistake an ordinary marker for this
    // provisional one.
    provisionalParent = {};
    if (lane != nullptr)
        lane->setEnabled (true);
    return true;
}

void TimeSigEditor::apply()
{
    auto* um = undoManager;
    auto* beats = getBeats();
    // A marker that left the lane meanwhile (an undo took it out, it was deleted) has nothing
    // left to confirm: the property editor closes itself then, which is no "Ok".
    const bool markerThere = isNew ? provisionalParent.isValid() && editedTree.getParent() == provisionalParent
                                   : findEditedTree().isValid();
    if (um == nullptr || timeSigModel == nullptr || beats == nullptr || ! markerThere)
    {
        if (isNew)
            removeProvisionalMarker();
        return;
    }
    const int num = numeratorBox.getSelectedId(), den = denominatorBox.getSelectedId();
    const double bpm = bpmSlider.getValue();
    const int bars = juce::roundToInt (barsSlider.getValue());
    // Remembered on every commit that gets this far, whichever distribution mode is chosen.
    lastBarCount = bars;

    auto info = TimeSignatureDataModel::timeSignatureFromMarker (scratchTree);
    if (num > 0)
        info.numerator = num;
    if (den > 0)
        info.denominator = den;

    const auto markerColour = propertyEditor != nullptr ? propertyEditor->getMarkerColour() : juce::Colours::white;
    const auto colourText = propertyEditor != nullptr ? propertyEditor->getColourValue().toString() : juce::String();
    // A colour picked in the property editor wins; with no colour text the marker's own colour
    // stays, and white stands in when there is no property editor.
    const auto colour = colourText.isEmpty() ? markerColour : GenericMarker::colourFromText (colourText, markerColour);

    const auto timings = beats->getBeatTimings();
    const auto nearest = beats->findNearestBar (info.startTime);
    // True when no existing bar lies within 0.1 s of the signature. For a start at 12.0 s, a bar
    // at 12.05 gives false and one at 12.25 gives true. The null and end checks come first because
    // the last test dereferences the iterator.
    info.addedBar = timings == nullptr || nearest == timings->entries.end()
                    || std::abs ((float) nearest->time - (float) info.startTime) >= (float) 0.1;

    if (! isNew)
    {
        // Starts a fresh transaction so the colour write does not join an earlier edit. Colours
        // are compared as values, not as text, so another spelling of the same colour writes
        // nothing.
        um->beginNewTransaction();
        if (auto tree = findEditedTree(); tree.isValid() && GenericMarker::colourFromText (tree[IDs::markerColor].toString()) != colour)
            tree.setProperty (IDs::markerColor, colour.toString(), um);
    }
    else
    {
        // The provisional marker must go before the real signature is added, or both would stand
        // at the same time in the lane.
        removeProvisionalMarker();
        timeSigModel->addTimeSignature (info, um, false);
    }

    timeSigModel->performTimeSignatureChange (isNew, oldInfo, info, distributionMode, bpm, bars, um);

    // The colour of a new signature is applied to the marker the lane now shows, without the undo
    // manager, so it adds no action to the history. The exact start comparison keeps a marker that
    // merely covers this time from being recoloured.
    if (isNew && lane != nullptr)
        if (auto* m = lane->getMarker (lane->findMarkerIndexAtTime (info.startTime)))
            if (m->getStartTime() == (float) info.startTime && m->getMarkerColour() != colour)
                m->setMarkerColour (colour, nullptr);
    um->beginNewTransaction();
}
