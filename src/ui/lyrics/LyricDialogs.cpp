/*
 * Shows three dialogs that gather lyrics or track details without blocking the message loop. The
 * ShowDialog methods create the content on the heap and pass it to launch, which frames it in a
 * panel, puts the window at its remembered place, makes it modal and returns. When the window
 * closes, the completion first gets the result with the texts read from the content, and then the
 * placement is stored under the dialog's key. Callbacks reach the content through a SafePointer
 * and hand over empty texts when it is gone.
 */
#include "ui/lyrics/LyricDialogs.h"

#include "app/AppSettings.h"
#include "model/LyricFileDecoding.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// Null without program access. In that case launch has no main window to centre on and leaves the
// window where it was created.
juce::Component* mainWindowComponent()
{
    auto* program = getProgramAccess();
    return program != nullptr ? program->getMainWindowComponent() : nullptr;
}

// Without settings this is an invalid tree. Reading a property from it gives an empty value, which
// launch takes as no stored placement; launch tests isValid before it writes.
juce::ValueTree windowPosTree()
{
    auto* settings = AppSettings::getInstance();
    return settings != nullptr ? settings->getWindowPosTree() : juce::ValueTree();
}

/** Rows of height 24 with a label of at most 70 px and an editor beside it, 10 px apart. */
void layoutRows (juce::Rectangle<int>& area, std::initializer_list<std::pair<juce::Label*, juce::TextEditor*>> rows)
{
    // The gap goes before every row but the first, so none trails the last one. Since area is
    // taken by reference, the caller goes on laying out below the rows. Heights are held to what
    // is left: with 40 px the first row gets 24, the gap 10, the second row 6 and a third one
    // nothing.
    bool first = true;
    for (const auto& [label, editor] : rows)
    {
        if (! first)
            area.removeFromTop (juce::jmin (10, area.getHeight()));
        first = false;
        auto row = area.removeFromTop (juce::jmin (24, area.getHeight()));
        label->setBounds (row.removeFromLeft (juce::jmin (70, row.getWidth())));
        editor->setBounds (row);
    }
}

// Tells launch how much of a stored window state to use: whole restores the size along with the
// position, positionOnly keeps the size the window was just created with.
enum class Placement { whole, positionOnly };

/** Frames content, opens the window without blocking and keeps its placement under key. */
juce::DialogWindow* launch (juce::Component* content, const juce::String& windowTitle, bool resizable,
                            const juce::String& key, Placement placement, std::function<bool (bool)> onOkClose,
                            std::function<void (int)> whenClosed)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    // The panel is created here but handed over by setOwned below, so the window deletes it;
    // nothing in this function may delete it.
    auto* panel = new DialogPanelWithOkClose (content, 10, lf.findColour (ThemeColours::surface2), true, true);
    panel->setWantsKeyboardFocus (false);
    panel->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    panel->onClose = std::move (onOkClose);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = windowTitle;
    options.dialogBackgroundColour = lf.findColour (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (panel);
    options.componentToCentreAround = mainWindowComponent();
    options.escapeKeyTriggersCloseButton = true;
    // Drawn by the program, so the title shows whatever the desktop draws around windows.
    options.useNativeTitleBar = false;
    options.resizable = resizable;
    auto* window = options.create();

    // The stored state is text such as "120 80 500 600" for x, y, width and height. With
    // positionOnly and exactly four parts, the last two are replaced by the new window's size: for
    // a window created 370 by 470 the string becomes "120 80 370 470". A state with another number
    // of parts is restored as it stands. With nothing stored, the window is centred on the main
    // window if there is one.
    const auto stored = windowPosTree()[juce::Identifier (key)].toString();
    auto parts = juce::StringArray::fromTokens (stored, false);
    parts.removeEmptyStrings();
    if (stored.isNotEmpty() && placement == Placement::positionOnly && parts.size() == 4)
    {
        parts.set (2, juce::String (window->getWidth()));
        parts.set (3, juce::String (window->getHeight()));
        window->restoreWindowStateFromString (parts.joinIntoString (" "));
    }
    else if (stored.isNotEmpty())
    {
        window->restoreWindowStateFromString (stored);
    }
    else if (auto* main = mainWindowComponent())
    {
        window->centreAroundComponent (main, window->getWidth(), window->getHeight());
    }

    // Modal callbacks run before the modal manager deletes the window, which the last argument of
    // enterModalState asks for. That order lets the completion still read the editors.
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, key, whenClosed] (int result)
    {
        // The completion may itself do away with the window, so the pointer is looked up again
        // after it. The null undo manager keeps placement changes out of any undo history.
        if (whenClosed)
            whenClosed (result);
        if (auto* w = safeWindow.getComponent())
            if (auto tree = windowPosTree(); tree.isValid())
                tree.setProperty (juce::Identifier (key), w->getWindowStateAsString(), nullptr);
    }), true);
    return window;
}
} // namespace

//==============================================================================
LyricTitleAlbumArtistDialog::LyricTitleAlbumArtistDialog (const TrackTexts& texts)
{
    setName ("Info for Lyrics");
    hintLabel.setText ("If search fails, try removing extraneous text (i.e. \"[Explicit]\",\n"
                       "track numbers, etc). Note: If your audio files have meta tags, \n"
                       "this information will be retrieved from them.",
                       juce::dontSendNotification);
    hintLabel.setJustificationType (juce::Justification::topLeft);
    // The false argument fills the editors without sending a text change to listeners.
    titleEditor.setText (texts.title, false);
    albumEditor.setText (texts.album, false);
    artistEditor.setText (texts.artist, false);
    titleEditor.setName ("title");
    albumEditor.setName ("album");
    artistEditor.setName ("artist");
    useDurationToggle.setToggleState (true, juce::dontSendNotification);
    // The controls have different types, and a braced list in a range-for needs one common type,
    // hence the casts to Component*.
    for (juce::Component* c : { (juce::Component*) &hintLabel, (juce::Component*) &titleLabel, (juce::Component*) &albumLabel,
                                (juce::Component*) &artistLabel, (juce::Component*) &titleEditor, (juce::Component*) &albumEditor,
                                (juce::Component*) &artistEditor, (juce::Component*) &useDurationToggle })
        addAndMakeVisible (c);
    setSize (400, 240);
}

TrackTexts LyricTitleAlbumArtistDialog::getTexts() const
{
    return { titleEditor.getText(), albumEditor.getText(), artistEditor.getText() };
}

bool LyricTitleAlbumArtistDialog::confirmOk()
{
    // The album may stay empty; only title and artist are required. The warning opens
    // asynchronously, so false is returned at once and the dialog stays open behind the message.
    if (titleEditor.isEmpty() || artistEditor.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Lyric Download",
                                                "You need to specify both Title and Artist", "Ok", this);
        return false;
    }
    return true;
}

void LyricTitleAlbumArtistDialog::resized()
{
    // At the initial 400 by 240 the area is 380 by 220. The hint takes 55 and the gap 20; the
    // three rows with two gaps take 92, which leaves 53. After another gap of 10 the toggle gets
    // its 24, with 19 to spare.
    auto area = getLocalBounds().reduced (10);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    hintLabel.setBounds (area.removeFromTop (juce::jmin (55, area.getHeight())));
    area.removeFromTop (juce::jmin (20, area.getHeight()));
    layoutRows (area, { { &titleLabel, &titleEditor }, { &albumLabel, &albumEditor }, { &artistLabel, &artistEditor } });
    area.removeFromTop (juce::jmin (10, area.getHeight()));
    // Indents the toggle by the label width, so it lines up with the editors above it.
    const int left = juce::jmin (70, area.getWidth());
    useDurationToggle.setBounds (area.removeFromTop (juce::jmin (24, area.getHeight())).withTrimmedLeft (left));
}

juce::DialogWindow* LyricTitleAlbumArtistDialog::ShowDialog (const juce::String& windowTitle, const TrackTexts& texts,
                                                             Completion completion)
{
    auto* dialog = new LyricTitleAlbumArtistDialog (texts);
    juce::Component::SafePointer<LyricTitleAlbumArtistDialog> safe (dialog);
    // Closing without OK passes unchecked. With OK, confirmOk decides, and content that no longer
    // exists doesn't hold the window open.
    return launch (dialog, windowTitle, false, "LyDwnWS", Placement::whole,
                   [safe] (bool ok) { return ! ok || safe == nullptr || safe->confirmOk(); },
                   [safe, completion] (int result)
                   {
                       if (completion)
                           completion (result, safe != nullptr ? safe->getTexts() : TrackTexts {},
                                       safe != nullptr && safe->getUseDuration());
                   });
}

//==============================================================================
const char* const LyricImportDialog::placeholderText = "<type or paste lyrics here>";

LyricImportDialog::LyricImportDialog (LyricDataModel* model, const juce::String& kind, const juce::String& pattern)
    : lyricModel (model), fileKind (kind), filePattern (pattern)
{
    setName ("Import Lyrics");
    // The kind appears in the caption here and also ends the placement key in ShowDialog, so
    // dialogs of different kinds remember their positions separately.
    importButton.setButtonText ("Import Lyrics from " + fileKind + " File...");
    importButton.onClick = [this] { chooseLyricFile(); };
    // Multi-line without word wrap: a long lyric line stays on one row. Return has to be enabled
    // separately to start a new line.
    lyricEditor.setMultiLine (true, false);
    lyricEditor.setReturnKeyStartsNewLine (true);
    lyricEditor.setFont (juce::Font (16.0f));
    lyricEditor.setText (placeholderText, false);
    lyricEditor.setName ("lyrics");
    addAndMakeVisible (importButton);
    addAndMakeVisible (lyricLabel);
    addAndMakeVisible (lyricEditor);
    setSize (350, 400);
}

void LyricImportDialog::resized()
{
    // The button and label keep their heights while the editor takes the rest: at 350 by 400 it is
    // 330 by 324 from y 66, ending 10 px above the bottom edge.
    importButton.setBounds (10, 10, getWidth() - 20, 24);
    lyricLabel.setBounds (10, 40, getWidth() - 20, 24);
    lyricEditor.setBounds (10, 66, getWidth() - 20, getHeight() - 76);
}

bool LyricImportDialog::loadLyricFile (const juce::File& file)
{
    juce::String text;
    const auto read = LyricFileDecoding::readLyricFile (file, text);
    // Leaves before the editor is touched, so text already typed survives a failed load. The log
    // gets the actual reason, the message box a fixed hint.
    if (read.failed())
    {
        juce::Logger::writeToLog ("Lyric import: " + read.getErrorMessage());
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could Not Import Lyrics",
                                                "The lyric file could not be read or displayed. Try saving it as UTF-8, "
                                                "or paste the lyrics into the dialog.",
                                                "Ok", this);
        return false;
    }
    // Replaces the whole editor content, typed text included, and notifies listeners of the
    // change.
    lyricEditor.setText (text, true);
    return true;
}

void LyricImportDialog::chooseLyricFile()
{
    auto* settings = AppSettings::getInstance();
    const juce::File folder (settings != nullptr ? settings->getLyricImportTextDir() : juce::String());
    // Kept in a member because launchAsync returns at once and the chooser must live until its
    // callback has run. Without settings the folder is an empty File, so no starting folder is
    // given.
    chooser = std::make_unique<juce::FileChooser> ("Select lyric file...", folder, filePattern);
    juce::Component::SafePointer<LyricImportDialog> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              // A cancelled chooser gives an empty File. The SafePointer covers
                              // the dialog being closed while the chooser is still open.
                              const auto file = fc.getResult();
                              if (safe == nullptr || file == juce::File())
                                  return;
                              // The folder is remembered before loading, so it is kept even when
                              // the file can't be read.
                              if (auto* s = AppSettings::getInstance())
                                  s->setLyricImportTextDir (file.getParentDirectory().getFullPathName());
                              safe->loadLyricFile (file);
                          });
}

juce::DialogWindow* LyricImportDialog::ShowDialog (LyricDataModel* model, const juce::String& windowTitle,
                                                   const juce::String& kind, const juce::String& pattern,
                                                   Completion completion)
{
    auto* dialog = new LyricImportDialog (model, kind, pattern);
    juce::Component::SafePointer<LyricImportDialog> safe (dialog);
    auto* window = launch (dialog, windowTitle, true, "ImpLy" + kind, Placement::positionOnly, {},
                           [safe, completion] (int result)
                           {
                               // An untouched editor hands over placeholderText itself, so the
                               // receiver has to compare the text with it.
                               if (completion)
                                   completion (result, safe != nullptr ? safe->lyricEditor.getText() : juce::String());
                           });
    // Done after launch, because a component can take keyboard focus only once it is showing. With
    // the placeholder selected, the first key or paste replaces it.
    dialog->lyricEditor.selectAll();
    dialog->lyricEditor.grabKeyboardFocus();
    return window;
}

//==============================================================================
SongInfoDialog::SongInfoDialog (const juce::String& title, const juce::String& album, const juce::String& artist)
{
    setName ("Info for Lyrics");
    titleEditor.setText (title, false);
    albumEditor.setText (album, false);
    artistEditor.setText (artist, false);
    for (juce::Component* c : { (juce::Component*) &titleLabel, (juce::Component*) &albumLabel, (juce::Component*) &artistLabel,
                                (juce::Component*) &titleEditor, (juce::Component*) &albumEditor, (juce::Component*) &artistEditor })
        addAndMakeVisible (c);
    // Three rows of 24 and two gaps of 10 need 92 px; the margins leave 110 of the 130.
    setSize (400, 130);
}

void SongInfoDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    layoutRows (area, { { &titleLabel, &titleEditor }, { &albumLabel, &albumEditor }, { &artistLabel, &artistEditor } });
}

juce::DialogWindow* SongInfoDialog::ShowDialog (const juce::String& windowTitle, const juce::String& title, const juce::String& album,
                                                const juce::String& artist, Completion completion)
{
    auto* dialog = new SongInfoDialog (title, album, artist);
    juce::Component::SafePointer<SongInfoDialog> safe (dialog);
    // There are no required fields here, so the close check agrees to OK and Close alike.
    return launch (dialog, windowTitle, false, "SInfoWS", Placement::whole, [] (bool) { return true; },
                   [safe, completion] (int result)
                   {
                       if (completion)
                           completion (result, safe != nullptr ? safe->titleEditor.getText() : juce::String(),
                                       safe != nullptr ? safe->albumEditor.getText() : juce::String(),
                                       safe != nullptr ? safe->artistEditor.getText() : juce::String());
                   });
}
