/*
 * Exercises the two export dialogs, the track list behind the MusicXML one, and the step from
 * checked rows to score parts. Most tests build a dialog directly, change its controls with
 * synchronous notifications and read back the options or the row tree. Two tests go through
 * ShowDialog, where the result arrives only in a callback and the window is found by its title.
 * Typed text and triggered clicks are delivered by the message loop, so pump has to run between
 * such an action and its check. The mp3 encoder check is a static shared by the audio dialogs,
 * which is why the fixture puts it back after each test.
 */
#include "RootScreenshot.h"
#include "SettingsTestSupport.h"

#include "analysis/NoteExtraction.h"
#include "model/NotesDataModel.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/export/ExportAudioDialog.h"
#include "ui/export/MusicXmlExportDialog.h"
#include "ui/export/SongExports.h"

using namespace settings_window_test;

// Builds the audio dialog and reaches its path editor from inside one named struct, so access
// granted to this struct is enough for the tests.
struct ExportAudioDialogTestAccess
{
    static std::unique_ptr<ExportAudioDialog> make (const juce::String& path, const AudioExportOptions& options, bool loop)
    {
        // A plain new runs the constructor from within this struct; std::make_unique would call it
        // from library code, which has no such access.
        return std::unique_ptr<ExportAudioDialog> (new ExportAudioDialog (path, options, loop));
    }
    // Runs the focus-lost handler directly, so no real keyboard focus is needed. The dialog must
    // have set the handler, since calling an empty std::function throws.
    static void leavePathField (ExportAudioDialog& d) { d.pathEditor.onFocusLost(); }
};

namespace
{
// Only the addresses matter: they give three distinct track handles, and the zeros stored there
// are not read by these tests.
const int kHandles[3] = {};

// Makes rows named from "Track 1" upwards, with handles that repeat after three: rows 0 and 3
// share an address. A test that tells tracks apart by handle should therefore ask for at most
// three. Without handles each row gets a null one, which getTracks leaves out.
std::vector<MusicXmlExportTrackInfo> tracks (int count, bool withHandles = true)
{
    std::vector<MusicXmlExportTrackInfo> out;
    for (int i = 0; i < count; ++i)
    {
        MusicXmlExportTrackInfo t;
        t.displayName = "Track " + juce::String (i + 1);
        t.part.instrumentName = "Piano";
        t.part.trackHandle = withHandles ? &kHandles[i % 3] : nullptr;
        out.push_back (t);
    }
    return out;
}

/** The row component the list box shows for row r (made on demand). */
MusicXmlExportRowItem* rowItem (MusicXmlExportDialog& dialog, int r)
{
    // The list box has to learn its current row count before it is asked for a row. It can still
    // return null for a row that is out of view, and the cast gives null for another component
    // type, so callers check the result.
    dialog.trackList->list.updateContent();
    return dynamic_cast<MusicXmlExportRowItem*> (dialog.trackList->list.getComponentForRowNumber (r));
}

// Keeps a copy of the encoder check so that a test may replace it freely.
class ExportDialogsTest : public SettingsWindowFixture
{
protected:
    void TearDown() override
    {
        // The check is static and outlives the test; without this line a lambda returning false
        // would stay in force for later tests.
        ExportAudioDialog::mp3EncoderAvailable = savedEncoderCheck;
        SettingsWindowFixture::TearDown();
    }
    // Initialised while the fixture is constructed, which is before the test body can replace the
    // function.
    std::function<bool()> savedEncoderCheck = ExportAudioDialog::mp3EncoderAvailable;
};

// Follows rows through a move, an uncheck and a missing handle, comparing the item tree with what
// getTracks and getSelectedParts return.
TEST_F (ExportDialogsTest, TrackRowsKeepTheirOrderChecksAndHandles)
{
    MusicXmlExportDialogListData data (tracks (3));
    std::vector<juce::String> uids;
    for (const auto& row : data.items)
        uids.push_back (row["uid"].toString());
    // The uids are numbered from 0, while the display names start at 1.
    EXPECT_EQ (uids, (std::vector<juce::String> { "musicXmlExportRow_0", "musicXmlExportRow_1", "musicXmlExportRow_2" }));

    // The last row dragged to the top comes back first, with order 0.
    juce::SparseSet<int> last;
    // The end of the range is exclusive, so { 2, 3 } selects row 2 alone.
    last.addRange ({ 2, 3 });
    data.moveRows (last, 0, true);
    auto read = data.getTracks();
    ASSERT_EQ (read.size(), 3u);
    EXPECT_EQ (read[0].displayName, "Track 3");
    // The order comes from the position at reading time: Track 3 was built as the third row and
    // now reports 0, yet it still carries the handle it was built with.
    EXPECT_EQ (read[0].part.order, 0);
    EXPECT_EQ (read[0].part.trackHandle, &kHandles[2]);

    // An unchecked row stays in the tracks but is no part.
    data.items.getChild (1).setProperty ("selected", false, nullptr);
    // After the move the rows read Track 3, Track 1, Track 2, so the unchecked child 1 is Track 1.
    // Three tracks remain and two parts are selected.
    EXPECT_EQ (data.getTracks().size(), 3u);
    EXPECT_FALSE (data.getTracks()[1].selected);
    EXPECT_EQ (data.getSelectedParts().size(), 2u);

    // A row without a track shows but is never handed back.
    MusicXmlExportDialogListData orphans (tracks (2, false));
    EXPECT_EQ (orphans.items.getNumChildren(), 2);
    EXPECT_TRUE (orphans.getTracks().empty());
}

// Checks both directions of a row: stored values shown in the controls, and control changes
// written to the row's tree.
TEST_F (ExportDialogsTest, RowControlsWriteTheirTrack)
{
    auto list = tracks (3);
    list[1].part.drumTrack = true;
    // Layout 3 is the drum staff; the combo box ids lie one above the layout numbers, so this is
    // id 4 there.
    list[1].part.staffLayout = 3;
    // A stored layout of 7 shows as "Treble Staff" instead of leaving the box blank.
    list[2].part.staffLayout = 7;
    list[2].part.transposeOctaves = 40; // held at 12
    MusicXmlExportDialog dialog ("/tmp/x.musicxml", list, false, false, true, MusicXmlSnapResolution::sixteenths);
    // Row components exist only for rows in view, so the dialog gets a fixed size before they are
    // fetched.
    dialog.setSize (490, 400);
    // The list box owns the row components; these pointers are borrowed and end with the dialog.
    auto* row0 = rowItem (dialog, 0);
    auto* row1 = rowItem (dialog, 1);
    auto* row2 = rowItem (dialog, 2);
    ASSERT_NE (row0, nullptr);
    ASSERT_NE (row1, nullptr);
    ASSERT_NE (row2, nullptr);

    EXPECT_FALSE (row1->getStaffLayoutBox().isEnabled()); // a drum track keeps its drum staff
    EXPECT_EQ (row2->getStaffLayoutBox().getText(), "Treble Staff");
    EXPECT_EQ (row2->getTransposeEditor().getText(), "12");

    // The drum staff resets and locks the transposition; another layout frees it again.
    row0->getTransposeEditor().setText ("2", true);
    pump (20); // text changes arrive as messages
    EXPECT_EQ ((int) row0->rowTree["transposeOctaves"], 2);
    // The synchronous notification runs the handler before the next line, so no pump is needed
    // here, unlike for the text editor. Id 4 is stored as layout 3.
    row0->getStaffLayoutBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ ((int) row0->rowTree["staffLayout"], 3);
    EXPECT_EQ ((int) row0->rowTree["transposeOctaves"], 0);
    EXPECT_EQ (row0->getTransposeEditor().getText(), "0");
    EXPECT_FALSE (row0->getTransposeEditor().isEnabled());
    EXPECT_EQ (row0->getTransposeEditor().getTooltip(), "Drum sounds are not transposed.");
    // Id 3 is stored as layout 2, which is no drum staff, so the field is enabled and its
    // explanation disappears.
    row0->getStaffLayoutBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) row0->rowTree["staffLayout"], 2);
    EXPECT_TRUE (row0->getTransposeEditor().isEnabled());
    EXPECT_EQ (row0->getTransposeEditor().getTooltip(), "");

    // Typed transpositions: a lone "-" is not stored and Return shows the stored value; a number
    // beyond twelve octaves is held at twelve.
    struct Case
    {
        const char* typed;
        int stored;
        const char* shownAfterReturn;
    };
    const Case cases[] = { { "-", 0, "0" }, { "-3", -3, "-3" }, { "25", 12, "12" }, { "-99", -12, "-12" }, { "7", 7, "7" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Text and stored value are both set back to 0 without a notification, so a result of the
        // previous case cannot pass for one of this case.
        row0->getTransposeEditor().setText ("0", false);
        row0->rowTree.setProperty ("transposeOctaves", 0, nullptr);
        row0->getTransposeEditor().setText (c.typed, true);
        pump (20);
        EXPECT_EQ ((int) row0->rowTree["transposeOctaves"], c.stored);
        // Return rewrites the field from the stored value. For "25" the tree already holds 12, and
        // the field then reads "12"; for "-" the tree still holds 0, so "0" replaces the sign.
        row0->getTransposeEditor().onReturnKey();
        EXPECT_EQ (row0->getTransposeEditor().getText(), c.shownAfterReturn);
    }

    // The toggle writes "selected" to the row tree, which getSelectedParts reads: three tracks
    // less one leaves two.
    row0->getUseToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE ((bool) row0->rowTree["selected"]);
    EXPECT_EQ (dialog.getSelectedParts().size(), 2u);
}

// Calls the filter directly with an editor in a known state, because the answer depends on the
// text already there and on the selection.
TEST_F (ExportDialogsTest, TheTranspositionFieldLetsOnlyNumbersIn)
{
    juce::TextEditor editor;
    // A minimum below zero is what lets a sign in; the filter with minimum 0 further down drops
    // it.
    NumericTextFilter filter (-12, 12);
    struct Case
    {
        const char* existing;
        bool selectAll;
        const char* typed;
        const char* passes;
    };
    const Case cases[] = {
        { "", false, "-", "-" },       // an empty field takes a sign
        { "3", false, "-", "" },       // a sign after a digit is dropped
        { "3", true, "-4", "-4" },     // replacing the whole text may start with one
        { "", false, "1a2b", "12" },   // letters are dropped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.existing) + " + " + c.typed);
        editor.setText (c.existing, false);
        // Either the whole text is selected, so typing replaces it, or an empty range at the end
        // puts the caret after it. With "3" and the caret at the end, "-" would land behind a
        // digit and is dropped.
        editor.setHighlightedRegion (c.selectAll ? juce::Range<int> (0, editor.getTotalNumChars()) : juce::Range<int> (editor.getTotalNumChars(), editor.getTotalNumChars()));
        EXPECT_EQ (filter.filterNewText (editor, c.typed), c.passes);
    }
    NumericTextFilter positive (0, 12);
    editor.setText ("", false);
    // With a minimum of 0 the sign is dropped even in an empty field, and the digit still passes.
    EXPECT_EQ (positive.filterNewText (editor, "-5"), "5");
}

// Covers the dialog's opening state for different track counts, the fallbacks for unusable
// options, and the file name rule.
TEST_F (ExportDialogsTest, MusicXmlDialogSizesOptionsAndFileNames)
{
    struct SizeCase
    {
        int tracks, height;
        const char* description;
    };
    // The height grows by 34 per row between two limits. Eight rows give 282 + 272 + 8 = 562. Two
    // rows would give 358 and are raised to 402; twenty would give 970 and are held at 642.
    const SizeCase sizes[] = {
        { 0, 402, "No note tracks are currently available. Export will create a chord sheet only." },
        { 2, 402, "Drag rows by the handle" },
        { 8, 282 + 34 * 8 + 8, "Drag rows by the handle" },
        { 20, 642, "Drag rows by the handle" },
    };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE (s.tracks);
        MusicXmlExportDialog dialog ("/tmp/a.musicxml", tracks (s.tracks), true, true, true, MusicXmlSnapResolution::eighths);
        EXPECT_EQ (dialog.getWidth(), 490);
        EXPECT_EQ (dialog.getHeight(), s.height);
        EXPECT_TRUE (dialog.descriptionEditor.getText().startsWith (s.description));
    }

    // The loop toggle stays off and disabled here, and a snap value of 9 comes back as
    // thirty-seconds. The box and the getter must agree on that fallback.
    MusicXmlExportDialog noLoop ("/tmp/a.musicxml", {}, false, true, false, (MusicXmlSnapResolution) 9);
    EXPECT_FALSE (noLoop.limitToLoopToggle.isEnabled());
    EXPECT_FALSE (noLoop.limitToLoopToggle.getToggleState());
    EXPECT_FALSE (noLoop.chordNamesToggle.getToggleState());
    EXPECT_EQ (noLoop.snapBox.getText(), "1/32 notes (and triplets)");
    EXPECT_EQ (noLoop.getSnapResolution(), MusicXmlSnapResolution::thirtySeconds);

    // Only absolute paths are valid, whether they start with a slash, a drive letter or a double
    // backslash, and whatever system the test runs on. Spaces around the path are ignored; a
    // relative path is refused even when it names a folder.
    const std::pair<const char*, bool> names[] = {
        { "", false },           { "   ", false },           { "song.musicxml", false },  { "sub/song.musicxml", false },
        { "/home/me/song.musicxml", true }, { "  /tmp/x.musicxml ", true }, { "C:\\Music\\x.musicxml", true },
        { "\\\\server\\x.musicxml", true },
    };
    for (const auto& [name, valid] : names)
        EXPECT_EQ (MusicXmlExportDialog::isValidFilename (name), valid) << name;
}

// Runs the whole dialog: OK with an unusable name keeps it open, and Escape then closes it with a
// result of 0.
TEST_F (ExportDialogsTest, MusicXmlDialogHandsBackItsChoicesAndKeepsABadNameOpen)
{
    // The starting values differ from the expected ones, so a callback that never ran or left out
    // a value is noticed.
    int calls = 0, result = -1;
    juce::String path;
    std::vector<MusicXmlExportTrackInfo> got;
    bool limit = true;
    MusicXmlSnapResolution snap {};
    // The callback writes to locals of this test by reference, so the window has to be gone before
    // the test returns.
    MusicXmlExportDialog::ShowDialog ("song.musicxml", tracks (2), false, true, true, MusicXmlSnapResolution::sixtyFourths,
                                      [&] (int r, const juce::String& p, const std::vector<MusicXmlExportTrackInfo>& t, bool l, bool,
                                           MusicXmlSnapResolution s)
                                      {
                                          ++calls;
                                          result = r;
                                          path = p;
                                          got = t;
                                          limit = l;
                                          snap = s;
                                      });
    pump (100);
    // A SafePointer turns null when the window is deleted, which is how the closing is observed
    // below.
    juce::Component::SafePointer<juce::DialogWindow> window (findDialog ("Export Song as MusicXML"));
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getOkButton().getButtonText(), "Export");
    auto* dialog = dynamic_cast<MusicXmlExportDialog*> (panel->getContent());
    ASSERT_NE (dialog, nullptr);

    // A bare file name is refused with a warning and the dialog stays.
    panel->getOkButton().triggerClick();
    // triggerClick only posts the click; the refusal and its alert happen while the loop runs.
    pump (300);
    EXPECT_NE (window, nullptr);
    EXPECT_EQ (calls, 0);
    // Comparing the whole array demands exactly one alert. Dismissing it also clears the way for
    // Escape to reach the dialog.
    EXPECT_EQ (dismissAlerts(), juce::StringArray { "Export Error" });

    ui_test::takeScreenshot ("export_musicxml_dialog.png");
    // The key enters through the window's peer, taking the same route as one from the keyboard.
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    // Waits in steps of 10 ms for at most about a second and stops as soon as the window is gone.
    for (int i = 0; i < 100 && window != nullptr; ++i)
        pump (10);
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (calls, 1);
    // Cancelling still calls back once, with result 0 and the current choices, including the name
    // that OK had refused.
    EXPECT_EQ (result, 0);
    EXPECT_EQ (path, "song.musicxml");
    EXPECT_EQ (got.size(), 2u);
    EXPECT_FALSE (limit);
    EXPECT_EQ (snap, MusicXmlSnapResolution::sixtyFourths);
}

// The notes extracted into the notes lane are the song's note track: the dialog offers them as
// one row, and the checked row becomes a part with the staff and octave chosen in it.
TEST_F (ExportDialogsTest, TheSongsExtractedNotesAreOfferedAsAPart)
{
    // Starts from an empty model, then adds a marker of the user's own, so the row found later can
    // only come from the extracted notes.
    NotesDataModel notes;
    EXPECT_TRUE (SongExports::noteTrackRows (&notes).empty());
    notes.addMarker (0.1f, "Solo", nullptr);
    EXPECT_TRUE (SongExports::noteTrackRows (&notes).empty()) << "the user's own markers are no notes";
    EXPECT_TRUE (SongExports::noteTrackRows (nullptr).empty());

    auto found = makeNoteEventList();
    // Both pitches lie below E4, which is 64, so the suggested layout is the bass staff.
    for (auto [pitch, start] : { std::pair { 48, 0.5f }, std::pair { 52, 1.0f } })
    {
        auto note = std::make_unique<NoteEvent>();
        note->pitch = pitch;
        note->startTime = start;
        note->endTime = start + 0.4f;
        // The list takes ownership, so note is empty after this line.
        found->events.push_back (std::move (note));
    }
    // The events were pushed straight into the vector, so the list is sorted and indexed before it
    // is handed on.
    found->sortAndIndex();
    NoteExtraction::replaceExtractedMarkers (notes, *found, 0.0116, nullptr);

    auto rows = SongExports::noteTrackRows (&notes);
    // A row stands for a track, not for a note: two notes give one row.
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].displayName, "Notes");
    EXPECT_EQ (rows[0].part.staffLayout, 1) << "a line below E4 sits on the bass staff";
    // The handle is the model's own address, which partsOfRows uses to match a row with its notes.
    EXPECT_EQ (rows[0].part.trackHandle, &notes);
    EXPECT_TRUE (rows[0].selected);

    rows[0].part.staffLayout = 2;
    rows[0].part.transposeOctaves = 1;
    rows[0].part.instrumentName = "Cello";
    // The copy differs from the real row in its handle alone, so nothing else can explain why it
    // is left out.
    auto foreign = rows[0];
    foreign.part.trackHandle = &kHandles[0];
    const auto parts = SongExports::partsOfRows ({ foreign, rows[0] }, &notes);
    ASSERT_EQ (parts.size(), 1u) << "a row of a track that is not there is left out";
    EXPECT_EQ (parts[0].name, "Cello");
    EXPECT_EQ (parts[0].staffLayout, 2);
    EXPECT_EQ (parts[0].transposeOctaves, 1);
    // The "Solo" marker is still in the model but does not count as a note.
    ASSERT_EQ (parts[0].notes.size(), 2u);
    // The pitch is still 52 although the row asks for one octave up: the shift travels in
    // transposeOctaves and is not applied to the notes.
    EXPECT_EQ (parts[0].notes[1].pitch, 52);

    rows[0].selected = false;
    EXPECT_TRUE (SongExports::partsOfRows (rows, &notes).empty()) << "an unchecked row is omitted";
}

// Opens the dialog once per format and stored quality and compares the list, the options and the
// path.
TEST_F (ExportDialogsTest, AudioDialogQualityListsFollowTheFormat)
{
    // Makes the outcome independent of whether the machine has an encoder.
    ExportAudioDialog::mp3EncoderAvailable = [] { return false; };
    struct Case
    {
        const char* format;
        int storedQuality;
        bool enabled;
        int selected;  // index selected in the quality list
        int handedOn;  // quality in the options
        bool problem;
    };
    // A stored quality of -1 asks for the format's default, index 5 for flac and 9 for ogg. Wav
    // has nothing to choose, so the list is disabled with no selection, yet the options carry 0
    // and not the box's -1.
    const Case cases[] = {
        { "wav", -1, false, -1, 0, false },
        { "flac", -1, true, 5, 5, false },
        { "ogg", -1, true, 9, 9, false },
        { "flac", 2, true, 2, 2, false },
        { "flac", 99, true, 8, 8, false },    // a stored index past the list is held at its end
        { "mp3", -1, false, -1, 0, true },    // without the encoder: said, never quality -1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " " + juce::String (c.storedQuality));
        // The path ends in .flac in every case, so the last check shows the extension being
        // adapted to the format.
        auto dialog = ExportAudioDialogTestAccess::make ("/tmp/song.flac", { false, c.format, c.storedQuality }, true);
        pump (50);
        EXPECT_EQ (dialog->qualityBox.isEnabled(), c.enabled);
        EXPECT_EQ (dialog->qualityBox.getSelectedItemIndex(), c.selected);
        EXPECT_EQ (dialog->getOptions().quality, c.handedOn);
        EXPECT_EQ (dialog->getOptions().format, c.format);
        EXPECT_EQ (dialog->getProblem().isNotEmpty(), c.problem);
        EXPECT_EQ (dialog->pathEditor.getText(), juce::String ("/tmp/song.") + c.format);
    }
}

TEST_F (ExportDialogsTest, AudioDialogExtensionFollowsTheFormatOnceTheFieldIsLeft)
{
    auto dialog = ExportAudioDialogTestAccess::make ("/tmp/a/song.flac", { false, "flac", 3 }, true);
    pump (50);
    EXPECT_EQ (dialog->qualityBox.getSelectedItemIndex(), 3);

    // Another format: the path follows, and the new format's default quality applies.
    dialog->formatBox.setSelectedId (2, juce::sendNotificationSync);
    // Id 2 is ogg. Index 3, chosen for flac, is not carried over to the new list.
    pump (50);
    EXPECT_EQ (dialog->pathEditor.getText(), "/tmp/a/song.ogg");
    EXPECT_EQ (dialog->qualityBox.getSelectedItemIndex(), 9);

    // Typing leaves the text alone until the field is left.
    dialog->pathEditor.setText ("/tmp/a/other.w", true);
    EXPECT_EQ (dialog->pathEditor.getText(), "/tmp/a/other.w");
    ExportAudioDialogTestAccess::leavePathField (*dialog);
    // A half-typed ".w" is replaced and not added to, giving "other.ogg".
    EXPECT_EQ (dialog->pathEditor.getText(), "/tmp/a/other.ogg");
    dialog->pathEditor.setText ("/tmp/a/noextension", true);
    // Return has the same effect as leaving the field; a name without an extension gets one
    // appended.
    dialog->pathEditor.onReturnKey();
    EXPECT_EQ (dialog->pathEditor.getText(), "/tmp/a/noextension.ogg");
}

// The stored wish for the loop counts only when a loop is available.
TEST_F (ExportDialogsTest, AudioDialogLoopChoice)
{
    struct Case
    {
        bool loopAvailable, loopOnly;
        bool loopEnabled, loopChosen;
    };
    const Case cases[] = {
        { true, true, true, true },
        { true, false, true, false },
        { false, true, false, false }, // no loop to export: the whole song
        { false, false, false, false },
    };
    for (const auto& c : cases)
    {
        auto dialog = ExportAudioDialogTestAccess::make ("/tmp/song.wav", { c.loopOnly, "wav", 0 }, c.loopAvailable);
        EXPECT_EQ (dialog->loopToggle.isEnabled(), c.loopEnabled);
        EXPECT_EQ (dialog->getOptions().loopOnly, c.loopChosen);
        // The two toggles are opposites, so one of them is on in each case.
        EXPECT_EQ (dialog->allToggle.getToggleState(), ! c.loopChosen);
    }
}

// Takes the audio dialog through a refused OK and, after a change of format, an accepted one.
TEST_F (ExportDialogsTest, AudioDialogRefusesMp3WithoutItsEncoderAndHandsBackOnOk)
{
    ExportAudioDialog::mp3EncoderAvailable = [] { return false; };
    int calls = 0, result = -1;
    juce::String path;
    AudioExportOptions options;
    ExportAudioDialog::ShowDialog ("/tmp/song.wav", { false, "mp3", -1 }, [&] (int r, const juce::String& p, const AudioExportOptions& o)
    {
        ++calls;
        result = r;
        path = p;
        options = o;
    });
    pump (150);
    juce::Component::SafePointer<juce::DialogWindow> window (findDialog ("Export Audio"));
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent());
    auto* dialog = dynamic_cast<ExportAudioDialog*> (panel->getContent());
    ASSERT_NE (dialog, nullptr);
    // The path was given as .wav and already follows the mp3 format when the dialog opens.
    EXPECT_EQ (dialog->pathEditor.getText(), "/tmp/song.mp3");
    EXPECT_EQ (dialog->qualityBox.getTextWhenNothingSelected(), "lame is not installed");

    panel->getOkButton().triggerClick();
    // The refused OK leaves the window open and does not run the callback.
    pump (300);
    EXPECT_NE (window, nullptr);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (dismissAlerts(), juce::StringArray { "Export Error" });

    // Id 1 is flac, which needs no mp3 encoder, so the same button now succeeds.
    dialog->formatBox.setSelectedId (1, juce::sendNotificationSync);
    pump (100);
    ui_test::takeScreenshot ("export_audio_dialog.png");
    panel->getOkButton().triggerClick();
    for (int i = 0; i < 100 && window != nullptr; ++i)
        pump (10);
    EXPECT_EQ (calls, 1);
    // OK reports 1, while Escape reported 0 in the MusicXML dialog.
    EXPECT_EQ (result, 1);
    EXPECT_EQ (path, "/tmp/song.flac");
    EXPECT_EQ (options.format, "flac");
    // The quality was passed as -1, so flac's default index 5 is handed back.
    EXPECT_EQ (options.quality, 5);
}
} // namespace
