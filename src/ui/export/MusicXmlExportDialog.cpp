/*
 * Lets the user choose which tracks go into a MusicXML export, in what order, on which staves and
 * how many octaves shifted, together with the target path and the snap, loop and chord name
 * settings. Track infos are copied into one ValueTree per row; the row widgets edit those trees
 * directly, and the result is read back from the trees in their current order. Track handles stay
 * outside the trees in a map keyed by row uid, so a row finds its track again wherever it has been
 * moved. ShowDialog wraps the dialog in a modal window without blocking and reports the choices
 * through the completion. Nothing here writes the MusicXML itself.
 */
#include "ui/export/MusicXmlExportDialog.h"

#include "ui/export/ExportDialogWindow.h"
#include "ui/settings/ThemeColours.h"

namespace
{
const juce::Identifier kRowType ("musicXmlExportRow");
// Property names of a row's tree. The list data's constructor writes them, the row widgets change
// them and getTracks() reads them back, so a new per-row setting has to be added in all of these
// places.
const juce::Identifier kDisplayName ("displayName"), kInstrumentName ("instrumentName"), kSelected ("selected"),
    kDrumTrack ("drumTrack"), kStaffLayout ("staffLayout"), kTransposeOctaves ("transposeOctaves");
// Limit in both directions, applied when tracks are loaded and again while the user types.
constexpr int kMaxOctaves = 12;

// Calls one of the parent's mouse handlers with the event converted to the parent's coordinates.
// The member pointer dispatches virtually, so an override in the row runs even though the type
// named is juce::Component. A widget without a parent ignores the event.
void forward (juce::Component& self, const juce::MouseEvent& e, void (juce::Component::*handler) (const juce::MouseEvent&))
{
    if (auto* parent = self.getParentComponent())
        (parent->*handler) (e.getEventRelativeTo (parent));
}
} // namespace

// Mouse presses and drags on a row's widgets act on the row (select it, drag it) first.
class ForwardingLabel : public juce::Label
{
public:
    void mouseMove (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseMove); }
    void mouseEnter (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseEnter); }
    void mouseExit (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseExit); }
    void mouseDown (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseDown); }
    // Unlike the other events, a release also reaches the label's own handler, after the row has
    // had it.
    void mouseUp (const juce::MouseEvent& e) override
    {
        forward (*this, e, &juce::Component::mouseUp);
        juce::Label::mouseUp (e);
    }
};

/** A row widget that hands entering, leaving and presses to the row before acting on them itself. */
template <typename Widget>
class ForwardingPresses : public Widget
{
public:
    void mouseEnter (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseEnter); }
    void mouseExit (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseExit); }
    // Only presses and releases go on to the widget's own handler. Entering and leaving are passed
    // to the row alone.
    void mouseDown (const juce::MouseEvent& e) override
    {
        forward (*this, e, &juce::Component::mouseDown);
        Widget::mouseDown (e);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        forward (*this, e, &juce::Component::mouseUp);
        Widget::mouseUp (e);
    }
};

class ForwardingToggleButton : public ForwardingPresses<juce::ToggleButton>
{
};
class ForwardingComboBox : public ForwardingPresses<juce::ComboBox>
{
};
class ForwardingTextEditor : public ForwardingPresses<juce::TextEditor>
{
};

// Grip at the left of a row. It has no drag logic of its own: each mouse event it overrides is
// handed to the row, including the drag that the other row widgets do not forward.
class DragHandleComponent : public juce::Component
{
public:
    void mouseEnter (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseEnter); }
    void mouseExit (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseExit); }
    void mouseDown (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseDown); }
    void mouseDrag (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseDrag); }
    void mouseUp (const juce::MouseEvent& e) override { forward (*this, e, &juce::Component::mouseUp); }

    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (juce::TextEditor::textColourId).withAlpha (0.45f));
        const auto centre = getLocalBounds().toFloat().getCentre();
        // Two columns of three dots, each 3 pixels wide. The offsets are top left corners, so the
        // columns cover -5 to -2 and 2 to 5, and the rows reach from -6.5 to 6.5, which leaves the
        // pattern centred.
        for (const float dx : { -5.0f, 2.0f })
            for (const float dy : { -6.5f, -1.5f, 3.5f })
                g.fillEllipse (centre.x + dx, centre.y + dy, 3.0f, 3.0f);
    }
};

//==============================================================================
NumericTextFilter::NumericTextFilter (int min, int max) : minimum (min), maximum (max) {}

// Strips characters that cannot belong to the number. The signed set is allowed only when the
// input replaces the whole text and the minimum is negative. An empty editor counts as such a
// case, since 0 highlighted equals 0 in total, so "-" can start a number, but it is dropped when
// typed after "5" with nothing highlighted. The range is not checked here; the row's text handler
// clamps the value.
juce::String NumericTextFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    const bool replacingAll = editor.getHighlightedRegion().getLength() == editor.getTotalNumChars();
    return newInput.retainCharacters (replacingAll && minimum < 0 ? signedDigits : digits);
}

//==============================================================================
MusicXmlExportDialogListData::MusicXmlExportDialogListData (const std::vector<MusicXmlExportTrackInfo>& tracks)
{
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        // The uid comes from the starting index, not from the name, so two tracks with the same
        // name remain distinct. It does not change when rows are reordered, which is what keeps
        // the handle lookup correct.
        const auto uid = "musicXmlExportRow_" + juce::String ((int) i);
        juce::ValueTree row (kRowType);
        row.setProperty (uidProperty, uid, nullptr);
        row.setProperty (kDisplayName, t.displayName, nullptr);
        row.setProperty (kInstrumentName, t.part.instrumentName, nullptr);
        row.setProperty (kSelected, t.selected, nullptr);
        row.setProperty (kDrumTrack, t.part.drumTrack, nullptr);
        row.setProperty (kStaffLayout, t.part.staffLayout, nullptr);
        // An octave shift outside the limit is clamped on loading, for example 15 becomes 12.
        row.setProperty (kTransposeOctaves, juce::jlimit (-kMaxOctaves, kMaxOctaves, t.part.transposeOctaves), nullptr);
        trackHandleByUid[uid] = t.part.trackHandle;
        items.appendChild (row, nullptr);
    }
}

MusicXmlExportDialogListData::~MusicXmlExportDialogListData() = default;

ExtListboxItem* MusicXmlExportDialogListData::createItemComponent (int row, ExtListbox& owner)
{
    return new MusicXmlExportRowItem (owner, *this, row);
}

// A component may be reused for a different row, so after the base class has done its part the row
// item rereads its tree. Without this the widgets would show and edit the row they were bound to
// before.
ExtListboxItem* MusicXmlExportDialogListData::updateItemComponent (ExtListboxItem& existing, int row, bool selected)
{
    auto* item = ExtListboxContentData::updateItemComponent (existing, row, selected);
    if (auto* exportRow = dynamic_cast<MusicXmlExportRowItem*> (item))
        exportRow->refresh (row);
    return item;
}

// Rebuilds the track infos from the rows as they now stand, unselected ones included. The position
// in the result follows the order in the tree, not the order in which the tracks were passed in.
std::vector<MusicXmlExportTrackInfo> MusicXmlExportDialogListData::getTracks() const
{
    std::vector<MusicXmlExportTrackInfo> tracks;
    for (int i = 0; i < items.getNumChildren(); ++i)
    {
        const auto row = items.getChild (i);
        const auto handle = trackHandleByUid.find (row[uidProperty].toString());
        // A row whose uid has no handle, or a null one, cannot be exported and is left out.
        if (handle == trackHandleByUid.end() || handle->second == nullptr)
            continue;
        MusicXmlExportTrackInfo t;
        t.displayName = row[kDisplayName].toString();
        t.selected = row.getProperty (kSelected, false);
        t.part.drumTrack = row.getProperty (kDrumTrack, false);
        t.part.instrumentName = row[kInstrumentName].toString();
        t.part.staffLayout = row.getProperty (kStaffLayout, 0);
        t.part.transposeOctaves = row.getProperty (kTransposeOctaves, 0);
        t.part.trackHandle = handle->second;
        // The order is the row index, counted over skipped rows too, so the values ascend but can
        // have gaps: if row 1 of three is skipped, the others get 0 and 2.
        t.part.order = i;
        tracks.push_back (t);
    }
    return tracks;
}

// Filters getTracks() and keeps its order. An empty result is a valid choice: it stands for a
// chord sheet without note parts.
std::vector<MusicXmlExportPartInfo> MusicXmlExportDialogListData::getSelectedParts() const
{
    std::vector<MusicXmlExportPartInfo> parts;
    for (const auto& t : getTracks())
        if (t.selected)
            parts.push_back (t.part);
    return parts;
}

//==============================================================================
MusicXmlExportColumns MusicXmlExportColumns::of (juce::Rectangle<int> area)
{
    MusicXmlExportColumns c;
    auto r = area.reduced (4, 2);
    c.handle = r.removeFromLeft (juce::jmin (16, r.getWidth()));
    r.removeFromLeft (juce::jmin (2, r.getWidth()));
    c.use = r.removeFromLeft (juce::jmin (36, r.getWidth()));
    c.transpose = r.removeFromRight (juce::jmin (100, r.getWidth()));
    r.removeFromRight (juce::jmin (8, r.getWidth()));
    c.staffLayout = r.removeFromRight (juce::jmin (120, r.getWidth()));
    r.removeFromRight (juce::jmin (8, r.getWidth()));
    c.name = r;
    return c;
}

// Creates the widgets, connects them to the row's tree and fills them through refresh(). Handlers
// must check `updating` and the tree's validity before writing, because the same widgets are also
// set from code and may have no row behind them.
MusicXmlExportRowItem::MusicXmlExportRowItem (ExtListbox& list, MusicXmlExportDialogListData& content, int rowNumber)
    : ExtListboxItem (list, content, rowNumber, 0),
      listData (content),
      dragHandle (std::make_unique<DragHandleComponent>()),
      useToggle (std::make_unique<ForwardingToggleButton>()),
      nameLabel (std::make_unique<ForwardingLabel>()),
      staffLayoutBox (std::make_unique<ForwardingComboBox>()),
      transposeEditor (std::make_unique<ForwardingTextEditor>())
{
    nameLabel->setJustificationType (juce::Justification::centredLeft);
    nameLabel->setFont (juce::Font (15.0f));
    // Combo box ids start at 1 because 0 means that nothing is selected. The tree stores the
    // layout as 0 to 3, which is the id minus one; refresh() and the change handler below convert
    // between the two and must be kept in step with this list.
    staffLayoutBox->addItem ("Treble Staff", 1);
    staffLayoutBox->addItem ("Bass Staff", 2);
    staffLayoutBox->addItem ("Grand Staff", 3);
    staffLayoutBox->addItem ("Drum Staff", 4);
    // The editor takes ownership of the filter.
    transposeEditor->setInputFilter (new NumericTextFilter (-kMaxOctaves, kMaxOctaves), true);
    transposeEditor->setJustification (juce::Justification::centred);

    useToggle->onClick = [this]
    {
        if (! updating && rowTree.isValid())
            rowTree.setProperty (kSelected, useToggle->getToggleState(), nullptr);
    };
    staffLayoutBox->onChange = [this]
    {
        if (updating || ! rowTree.isValid())
            return;
        const int id = staffLayoutBox->getSelectedId();
        // Also turns an empty selection, id 0, into layout 0, the treble staff.
        const int layout = id == 2 ? 1 : id == 3 ? 2 : id == 4 ? 3 : 0;
        rowTree.setProperty (kStaffLayout, layout, nullptr);
        if (layout == 3)
        {
            // Choosing the drum staff discards the octave shift. Going back to another staff does
            // not restore it; the shift starts again from 0.
            rowTree.setProperty (kTransposeOctaves, 0, nullptr);
            showStoredTranspose();
        }
        updateTransposeState();
    };
    transposeEditor->onTextChange = [this]
    {
        if (updating || ! rowTree.isValid())
            return;
        const auto text = transposeEditor->getText().trim();
        // Half-typed input is not stored, so the tree keeps its last number. When "-3" is typed,
        // "-" is skipped and only "-3" is written.
        if (text.isEmpty() || text == "-")
            return;
        // Whole octaves within reach of the keyboard: larger numbers are held at twelve.
        rowTree.setProperty (kTransposeOctaves, juce::jlimit (-kMaxOctaves, kMaxOctaves, text.getIntValue()), nullptr);
    };
    // The text is not corrected during typing, so it can differ from the stored value. After "15"
    // the tree holds 12, and Return or leaving the field rewrites the text to "12". An emptied
    // field gets its last stored number back in the same way.
    transposeEditor->onReturnKey = [this] { showStoredTranspose(); };
    transposeEditor->onFocusLost = [this] { showStoredTranspose(); };

    addAndMakeVisible (*dragHandle);
    addAndMakeVisible (*useToggle);
    addAndMakeVisible (*nameLabel);
    addAndMakeVisible (*staffLayoutBox);
    addAndMakeVisible (*transposeEditor);
    refresh (rowNumber);
}

MusicXmlExportRowItem::~MusicXmlExportRowItem() = default;

// Binds the item to row `r` and shows that row's values. Needed whenever the component is given
// another row.
void MusicXmlExportRowItem::refresh (int r)
{
    // A ValueTree refers to shared data, so writes through rowTree change the list's own row. An
    // index out of range gives an invalid tree, which makes the widget handlers do nothing.
    rowTree = r >= 0 && r < listData.items.getNumChildren() ? listData.items.getChild (r) : juce::ValueTree();
    // Keeps the handlers from writing back while the widgets are being filled. The previous value
    // of the flag returns when the scope ends, on the early return as well.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    if (! rowTree.isValid())
        return;
    nameLabel->setText (rowTree[kDisplayName].toString(), juce::dontSendNotification);
    nameLabel->setTooltip (rowTree[kDisplayName].toString());
    useToggle->setToggleState (rowTree.getProperty (kSelected, true), juce::dontSendNotification);
    const int layout = rowTree.getProperty (kStaffLayout, 0);
    staffLayoutBox->setSelectedId (layout == 1 ? 2 : layout == 2 ? 3 : layout == 3 ? 4 : 1, juce::dontSendNotification);
    transposeEditor->setText (juce::String ((int) rowTree.getProperty (kTransposeOctaves, 0)), false);
    // A drum track shows its staff layout but does not let the user change it.
    staffLayoutBox->setEnabled (! (bool) rowTree.getProperty (kDrumTrack, false));
    // Has to come after the staff box is set, because it reads the box rather than the tree.
    updateTransposeState();
}

// Locks the octave field while the drum staff is selected and explains why in a tooltip. It
// changes only the widget, not the stored octaves.
void MusicXmlExportRowItem::updateTransposeState()
{
    const bool drumStaff = staffLayoutBox->getSelectedId() == 4;
    transposeEditor->setEnabled (! drumStaff);
    transposeEditor->setTooltip (drumStaff ? "Drum sounds are not transposed." : "");
}

// Puts the stored octave count back into the editor, with `updating` set so that showing it is not
// taken for an edit.
void MusicXmlExportRowItem::showStoredTranspose()
{
    if (! rowTree.isValid())
        return;
    const juce::ScopedValueSetter<bool> guard (updating, true);
    transposeEditor->setText (juce::String ((int) rowTree.getProperty (kTransposeOctaves, 0)), false);
}

juce::ToggleButton& MusicXmlExportRowItem::getUseToggle() const { return *useToggle; }
juce::ComboBox& MusicXmlExportRowItem::getStaffLayoutBox() const { return *staffLayoutBox; }
juce::TextEditor& MusicXmlExportRowItem::getTransposeEditor() const { return *transposeEditor; }

void MusicXmlExportRowItem::resized()
{
    ExtListboxItem::resized();
    const auto c = MusicXmlExportColumns::of (getLocalBounds());
    dragHandle->setBounds (c.handle);
    useToggle->setBounds (c.use.reduced (3));
    nameLabel->setBounds (c.name);
    staffLayoutBox->setBounds (c.staffLayout.reduced (0, 2));
    transposeEditor->setBounds (c.transpose.reduced (0, 2));
}

//==============================================================================
namespace
{
// Ties a combo box id to a resolution and its text. The same table fills the box and translates
// the selection back, so a new resolution needs only an entry here with a unique id above 0.
struct SnapItem
{
    int id;
    MusicXmlSnapResolution value;
    const char* text;
};
const SnapItem kSnapItems[] = {
    { 1, MusicXmlSnapResolution::eighths, "1/8 notes (and triplets)" },
    { 2, MusicXmlSnapResolution::sixteenths, "1/16 notes (and triplets)" },
    { 3, MusicXmlSnapResolution::thirtySeconds, "1/32 notes (and triplets)" },
    { 4, MusicXmlSnapResolution::sixtyFourths, "1/64 notes (and triplets)" },
    { 5, MusicXmlSnapResolution::finest, "Finest (most detail)" },
};
} // namespace

// Sets up the widgets from the caller's values. The track list holds a reference to the list data,
// so the data must be constructed first and outlive the list; members are initialised in the order
// of their declaration, not of this initialiser list.
MusicXmlExportDialog::MusicXmlExportDialog (const juce::String& path, const std::vector<MusicXmlExportTrackInfo>& tracks,
                                            bool loopRegionAvailable, bool limitToLoopRegion, bool outputChordNames,
                                            MusicXmlSnapResolution snap)
    : listData (std::make_unique<MusicXmlExportDialogListData> (tracks)),
      trackList (std::make_unique<ExtListboxDraggable> (*listData))
{
    for (auto* c : std::initializer_list<juce::Component*> { &descriptionGroup, &saveToLabel, &filenameEditor, &browseButton,
                                                             &limitToLoopToggle, &chordNamesToggle, &snapLabel, &snapBox,
                                                             &descriptionEditor, &handleHeading, &useHeading, &trackHeading,
                                                             &staffLayoutHeading, &transposeHeading, trackList.get() })
        addAndMakeVisible (c);

    showExportDescription (descriptionEditor,
                           tracks.empty() ? "No note tracks are currently available. Export will create a chord sheet only."
                                          : "Drag rows by the handle to reorder parts. Uncheck rows to omit them from the "
                                            "MusicXML export. Don't select any rows for a chord sheet.");

    for (auto* heading : { &handleHeading, &useHeading, &trackHeading, &staffLayoutHeading, &transposeHeading })
    {
        heading->setJustificationType (juce::Justification::centredLeft);
        heading->setFont (juce::Font (15.0f));
        heading->setColour (juce::Label::textColourId, findColour (juce::TableHeaderComponent::textColourId));
    }
    handleHeading.setText ({}, juce::dontSendNotification);

    saveToLabel.attachToComponent (&filenameEditor, true);
    snapLabel.attachToComponent (&snapBox, true);

    // Without a loop region the toggle is both disabled and off, even if the caller asked for the
    // limit, so the completion cannot report a loop that does not exist.
    limitToLoopToggle.setEnabled (loopRegionAvailable);
    limitToLoopToggle.setToggleState (loopRegionAvailable && limitToLoopRegion, juce::dontSendNotification);
    chordNamesToggle.setToggleState (outputChordNames, juce::dontSendNotification);

    // Id 3, the 1/32 resolution, is preselected if the requested value is not in the table.
    // getSnapResolution() falls back to the same one.
    int snapId = 3;
    for (const auto& item : kSnapItems)
    {
        snapBox.addItem (item.text, item.id);
        if (item.value == snap)
            snapId = item.id;
    }
    snapBox.setSelectedId (snapId, juce::dontSendNotification);
    snapBox.setTooltip ("Notes and rests are snapped to this straight/triplet resolution. For the cleanest result, quantize before exporting.");

    trackList->list.setRowHeight (34);
    trackList->list.setColour (juce::ListBox::backgroundColourId, findColour (ThemeColours::surface2));
    trackList->list.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
    trackList->list.setOutlineThickness (1);

    browseButton.setTooltip ("Click to change the filename for the MusicXML file");
    browseButton.onClick = [this]
    {
        // The chooser is kept in a member because it must stay alive while its window is open.
        // Passing *this as owner makes the callback conditional on the dialog still existing, so
        // the captured `this` is valid when it runs.
        launchExportFileChooser (chooser, *this, "Export to MusicXML", filenameEditor.getText(), "*.musicxml",
                                 [this] (const juce::File& chosen) { filenameEditor.setText (chosen.getFullPathName(), true); });
    };

    filenameEditor.setText (path, true);
    filenameEditor.setWantsKeyboardFocus (true);
    // Return and Escape in the file name reach the dialog frame: Export and Cancel.
    filenameEditor.setEscapeAndReturnKeysConsumed (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // The height grows with the number of tracks within limits. Two tracks give 76, raised to 120,
    // for a total of 402; six give 212 and a total of 494; eleven give 382, cut to 360, for a
    // total of 642.
    setSize (490, 282 + juce::jmin (juce::jmax (34 * (int) tracks.size() + 8, 120), 360));
}

// The track list goes before the rows it shows: it is declared after them.
MusicXmlExportDialog::~MusicXmlExportDialog() = default;

// Tests only whether the trimmed text looks like an absolute path: a leading slash or backslash,
// or a colon as second character as in "C:". A bare "song.musicxml" and an empty text fail. The
// disk is not consulted, so a folder that does not exist passes.
bool MusicXmlExportDialog::isValidFilename (const juce::String& text)
{
    const auto t = text.trim();
    return t.startsWithChar ('/') || t.startsWithChar ('\\') || (t.length() > 1 && t[1] == ':');
}

// Check made before an export is accepted. The warning is shown asynchronously, so false is
// returned at once, while the message is still open.
bool MusicXmlExportDialog::isFilenameValid() const
{
    if (isValidFilename (filenameEditor.getText()))
        return true;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export Error",
                                            "Please choose a valid MusicXML filename.");
    return false;
}

std::vector<MusicXmlExportTrackInfo> MusicXmlExportDialog::getTracks() const
{
    return listData != nullptr ? listData->getTracks() : std::vector<MusicXmlExportTrackInfo>();
}

std::vector<MusicXmlExportPartInfo> MusicXmlExportDialog::getSelectedParts() const
{
    return listData != nullptr ? listData->getSelectedParts() : std::vector<MusicXmlExportPartInfo>();
}

MusicXmlSnapResolution MusicXmlExportDialog::getSnapResolution() const
{
    for (const auto& item : kSnapItems)
        if (item.id == snapBox.getSelectedId())
            return item.value;
    return MusicXmlSnapResolution::thirtySeconds;
}

// Stacks the widgets from the top; each position derives from the one above, and jmax keeps sizes
// from going negative in a small window. The snap box ends at 126, so `g` is 136, the headings'
// strip starts at 204 and the list at 230. The list takes the remaining height less a margin of 5,
// which is 167 in a dialog 402 high.
void MusicXmlExportDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    filenameEditor.setBounds (60, 8, juce::jmax (0, w - 99), 24);
    browseButton.setBounds (filenameEditor.getRight() + 4, 8, 30, 24);
    limitToLoopToggle.setBounds (60, filenameEditor.getBottom() + 6, juce::jmax (0, w - 65), 24);
    chordNamesToggle.setBounds (60, limitToLoopToggle.getBottom() + 8, juce::jmax (0, w - 65), 24);
    snapBox.setBounds (95, chordNamesToggle.getBottom() + 8, juce::jmax (0, juce::jmin (w - 100, 230)), 24);
    const int g = snapBox.getBottom() + 10;
    descriptionGroup.setBounds (5, g, juce::jmax (0, w - 10), 58);
    descriptionEditor.setBounds (15, g + 10, juce::jmax (0, w - 30), 38);
    // The strip has the same x and width as the track list below, so that the headings stand over
    // the row columns.
    const auto c = MusicXmlExportColumns::of ({ 5, g + 68, juce::jmax (0, w - 10), 22 });
    handleHeading.setBounds (c.handle);
    useHeading.setBounds (c.use);
    trackHeading.setBounds (c.name);
    staffLayoutHeading.setBounds (c.staffLayout);
    transposeHeading.setBounds (c.transpose);
    trackList->setBounds (5, g + 94, juce::jmax (0, w - 10), juce::jmax (0, h - 5 - (g + 94)));
}

void MusicXmlExportDialog::paint (juce::Graphics& g)
{
    // The column split trimmed 2 pixels above and below the headings. Adding them back gives the
    // full strip of 22.
    const auto band = juce::Rectangle<int> (trackList->getX(), trackHeading.getY() - 2, trackList->getWidth(),
                                            trackHeading.getHeight() + 4);
    g.setColour (findColour (juce::TableHeaderComponent::backgroundColourId));
    g.fillRect (band);
    g.setColour (findColour (ThemeColours::surface2).withAlpha (0.35f));
    for (auto* heading : { &useHeading, &trackHeading, &staffLayoutHeading, &transposeHeading })
        g.drawVerticalLine (heading->getX() - 4, (float) band.getY(), (float) band.getBottom());
}

//==============================================================================
void MusicXmlExportDialog::ShowDialog (const juce::String& path, const std::vector<MusicXmlExportTrackInfo>& tracks,
                                       bool loopRegionAvailable, bool limitToLoopRegion, bool outputChordNames,
                                       MusicXmlSnapResolution snap, Completion completion)
{
    auto* dialog = new MusicXmlExportDialog (path, tracks, loopRegionAvailable, limitToLoopRegion, outputChordNames, snap);
    auto* panel = new DialogPanelWithOkClose (dialog, 10, dialog->findColour (ThemeColours::surface2), true, true);
    panel->setOkText ("Export");
    // The window can be deleted while callbacks are still pending, so they hold a SafePointer,
    // which becomes null with the dialog, and not the raw pointer.
    juce::Component::SafePointer<MusicXmlExportDialog> safe (dialog);
    // Cancelling is always accepted. Confirming also needs a valid file name, and a bad one brings
    // up the warning.
    panel->onClose = [safe] (bool ok) { return ! ok || (safe != nullptr && safe->isFilenameValid()); };

    // Runs when the modal state ends, whatever the result. If the dialog still exists, its current
    // choices are passed on even after Cancel, so the completion must look at the result before
    // using them. If it is gone, the completion gets result 0 and empty values.
    auto onEnd = [completion = std::move (completion), safe] (int result)
    {
        // Calling an empty std::function would throw.
        if (! completion)
            return;
        if (safe == nullptr)
            completion (0, {}, {}, false, false, MusicXmlSnapResolution::thirtySeconds);
        else
            completion (result, safe->filenameEditor.getText(), safe->getTracks(), safe->limitToLoopToggle.getToggleState(),
                        safe->chordNamesToggle.getToggleState(), safe->getSnapResolution());
    };
    openExportDialogWindow (panel, "Export Song as MusicXML", juce::ModalCallbackFunction::create (std::move (onEnd)), true);
    // Focus is requested from a later message, once this call has returned and the window is up,
    // since a component has to be showing to take the keyboard focus. The dialog may have been
    // closed by then, hence the null check.
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe != nullptr)
                                             safe->filenameEditor.grabKeyboardFocus();
                                     });
}
