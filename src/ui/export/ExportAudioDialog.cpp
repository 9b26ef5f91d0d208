/*
 * Lets the user choose the file, format, quality and range of an audio export and hands the
 * choices to a completion callback. The format box drives the rest: a change runs formatChanged,
 * which rewrites the path's extension and refills the quality list. The stored quality waits in
 * pendingQualityIndex until the first fill, which happens asynchronously after construction. On
 * Ok, ShowDialog's handler applies the extension once more, then checks the encoder and the path.
 */
#include "ui/export/ExportAudioDialog.h"

#include "app/DataModelStore.h"
#include "audio/AudioEngine.h"
#include "audio/LAMEEncoderAudioFormat.h"
#include "model/practice/TransportModel.h"
#include "ui/export/ExportDialogWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

namespace
{
const char* const kNoEncoder = "MP3 needs the LAME encoder (\"lame\"), which is not installed.";

/** The quality options of the format that writes files of an extension, from the program's
    format list (a list of its own without a running program). */
juce::StringArray qualityOptionsOf (const juce::String& format)
{
    // Falls through to the list below when the program, its engine or a matching format is
    // missing. The lookup wants the extension with its dot, hence "." + format.
    if (auto* access = getProgramAccess())
        if (auto* engine = access->getAudioEngine())
            if (auto* f = engine->getFormatManager().findFormatForFileExtension ("." + format))
                return f->getQualityOptions();
    static juce::AudioFormatManager fallback;
    // The fallback manager lives across calls, so the formats are registered only while it is
    // empty; registering them again would add duplicates.
    if (fallback.getNumKnownFormats() == 0)
        fallback.registerBasicFormats();
    if (auto* f = fallback.findFormatForFileExtension ("." + format))
        return f->getQualityOptions();
    return {};
}
} // namespace

// Held in a reassignable function, so the answer can be replaced without touching the encoder
// lookup itself.
std::function<bool()> ExportAudioDialog::mp3EncoderAvailable = [] { return getLameEncoderFormat() != nullptr; };

ExportAudioDialog::ExportAudioDialog (const juce::String& path, const AudioExportOptions& options, bool loopAvailable)
{
    addAndMakeVisible (descriptionGroup);
    addAndMakeVisible (descriptionEditor);
    showExportDescription (descriptionEditor, "Before exporting, be sure to apply all settings the way you want it--what you "
                                              "hear when you press Play in Lyrovant is how the audio will sound when exported.");

    // An attached label places itself to the left of its component and follows it, which is why
    // this one and the format and quality labels get no bounds below.
    saveToLabel.attachToComponent (&pathEditor, true);
    addAndMakeVisible (saveToLabel);
    addAndMakeVisible (pathEditor);
    addAndMakeVisible (browseButton);
    // The extension follows the format once the user is done with the field, not per keystroke.
    pathEditor.onFocusLost = [this] { applyExtension(); };
    pathEditor.onReturnKey = [this] { applyExtension(); };
    // Return then also reaches the dialog frame, which takes it as Ok.
    pathEditor.setEscapeAndReturnKeysConsumed (false);
    browseButton.setTooltip ("Click to change the folder to save audio to");
    browseButton.onClick = [this]
    {
        launchExportFileChooser (chooser, *this, "Save Audio", pathEditor.getText(), "*." + formatBox.getText(),
                                 [this] (const juce::File& chosen)
                                 {
                                     // The chosen name may carry another extension or none, so it
                                     // goes through the same correction as a typed one.
                                     pathEditor.setText (chosen.getFullPathName(), true);
                                     applyExtension();
                                 });
    };

    // Must be set before the format box reports its first change, because formatChanged uses this
    // index once and then resets it to -1.
    pendingQualityIndex = options.quality;

    formatLabel.attachToComponent (&formatBox, true);
    addAndMakeVisible (formatLabel);
    addAndMakeVisible (formatBox);
    formatBox.setTooltip ("Select the audio format");
    formatBox.addItem ("flac", 1);
    formatBox.addItem ("ogg", 2);
    formatBox.addItem ("mp3", 3);
    formatBox.addItem ("wav", 4);
    formatBox.setEditableText (false);
    // The notification is asynchronous, so it arrives after onChange is assigned on the next line
    // and the path has been filled in; formatChanged then does the first fill of the quality list.
    formatBox.setText (options.format, juce::sendNotificationAsync);
    formatBox.onChange = [this] { formatChanged(); };

    qualityLabel.attachToComponent (&qualityBox, true);
    addAndMakeVisible (qualityLabel);
    addAndMakeVisible (qualityBox);
    qualityBox.setTooltip ("Select the audio quality");
    qualityBox.setEditableText (false);

    addAndMakeVisible (exportLabel);
    // The shared group id makes the two toggles exclusive, so getOptions needs to read only
    // loopToggle.
    allToggle.setRadioGroupId (1235);
    loopToggle.setRadioGroupId (1235);
    allToggle.setTooltip ("Export all audio");
    loopToggle.setTooltip ("Export just audio in loop");
    addAndMakeVisible (allToggle);
    addAndMakeVisible (loopToggle);
    loopToggle.setEnabled (loopAvailable);

    setSize (450, 210);
    descriptionGroup.setBounds (0, 0, 450, 72);
    descriptionEditor.setBounds (descriptionGroup.getBounds().reduced (5));
    // The rows below hang from the group's bottom edge, here 72: the path row starts at 96, and
    // the last toggle ends at 72 + 106 + 24 = 202, inside the height of 210.
    const int t = descriptionGroup.getBottom();
    pathEditor.setBounds (60, t + 24, 340, 24);
    browseButton.setBounds (pathEditor.getRight() + 4, t + 24, 30, 24);
    formatBox.setBounds (255, t + 64, 150, 24);
    qualityBox.setBounds (255, t + 94, 150, 24);
    exportLabel.setBounds (8, t + 64, 80, 24);
    allToggle.setBounds (28, t + 86, 80, 24);
    loopToggle.setBounds (28, t + 106, 110, 24);

    pathEditor.setText (path, true);
    // Only while the transport loops can the loop be chosen: a stored "loop only" without one
    // exports the whole song rather than nothing.
    (options.loopOnly && loopAvailable ? loopToggle : allToggle).setToggleState (true, juce::dontSendNotification);
    pathEditor.setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

ExportAudioDialog::~ExportAudioDialog() = default;

void ExportAudioDialog::applyExtension()
{
    const auto text = pathEditor.getText().trim();
    // With an empty format, withFileExtension would strip the extension instead of replacing it.
    if (text.isEmpty() || formatBox.getText().isEmpty())
        return;
    // A relative name is left as typed; Ok asks for a full path.
    if (! juce::File::isAbsolutePath (text))
        return;
    // Replaces an existing extension rather than appending: with flac chosen, "/music/take.wav"
    // becomes "/music/take.flac". The comparison uses the untrimmed text, so surrounding spaces
    // are removed too.
    const auto withExtension = juce::File (text).withFileExtension (formatBox.getText()).getFullPathName();
    if (withExtension != pathEditor.getText())
        pathEditor.setText (withExtension, true);
}

void ExportAudioDialog::formatChanged()
{
    applyExtension();
    qualityBox.clear (juce::dontSendNotification);
    qualityBox.setTextWhenNothingSelected ({});
    mp3WithoutEncoder = false;
    const auto format = formatBox.getText();
    int defaultIndex = 0;
    juce::StringArray qualities;
    if (format != "mp3")
    {
        qualities = qualityOptionsOf (format);
        // Positions in the quality list, used when no stored index is pending; the clamp below
        // keeps them valid for a shorter list.
        defaultIndex = format == "flac" ? 5 : format == "ogg" ? 9 : 0;
    }
    else if (mp3EncoderAvailable())
        qualities = getLameEncoderFormat() != nullptr ? getLameEncoderFormat()->getQualityOptions() : juce::StringArray();
    else
    {
        // Never an empty list that hands on "no quality": the box says what is missing instead.
        mp3WithoutEncoder = true;
        qualityBox.setTextWhenNothingSelected ("lame is not installed");
        qualityBox.setTooltip (kNoEncoder);
    }
    for (int i = 0; i < qualities.size(); ++i)
        qualityBox.addItem (qualities[i], i + 1);
    // A disabled box also tells getOptions to report quality 0.
    qualityBox.setEnabled (qualities.size() > 0);
    if (! mp3WithoutEncoder)
        qualityBox.setTooltip ("Select the audio quality");
    if (qualities.size() > 0)
    {
        // A stored index wins over the default on the first fill: stored 3 with flac selects item
        // 3, not 5. An index past the end is clamped, so 9 in a list of 4 selects item 3.
        const int index = pendingQualityIndex >= 0 ? pendingQualityIndex : defaultIndex;
        qualityBox.setSelectedItemIndex (juce::jlimit (0, qualities.size() - 1, index), juce::sendNotificationAsync);
    }
    // Later format changes start from the new format's default, as an index from one format's list
    // means nothing in another's.
    pendingQualityIndex = -1;
}

AudioExportOptions ExportAudioDialog::getOptions() const
{
    AudioExportOptions o;
    o.loopOnly = loopToggle.getToggleState();
    o.format = formatBox.getText();
    // With nothing selected the index is -1, which is raised to 0 so that callers get no negative
    // quality.
    o.quality = qualityBox.isEnabled() ? juce::jmax (0, qualityBox.getSelectedItemIndex()) : 0;
    return o;
}

// Empty means no problem; the path is checked separately in ShowDialog.
juce::String ExportAudioDialog::getProblem() const
{
    return mp3WithoutEncoder ? juce::String (kNoEncoder) : juce::String();
}

void ExportAudioDialog::ShowDialog (const juce::String& path, const AudioExportOptions& options, Completion completion)
{
    bool looping = false;
    // Without a transport model, looping stays false and the loop choice is disabled.
    if (auto* transport = DataModelStore::TryGet<TransportModel>())
        looping = transport->isLooping();

    auto* dialog = new ExportAudioDialog (path, options, looping);
    auto* panel = new DialogPanelWithOkClose (dialog, 4, dialog->findColour (ThemeColours::surface2), true, true);
    // Becomes null when the dialog is deleted, so the callbacks below test it before each use.
    juce::Component::SafePointer<ExportAudioDialog> safe (dialog);
    panel->onClose = [safe] (bool ok)
    {
        if (! ok || safe == nullptr)
            return true;
        // Comes before the path check so that a path still being edited gets its extension. Empty
        // and relative texts pass through unchanged and are refused below.
        safe->applyExtension();
        if (const auto problem = safe->getProblem(); problem.isNotEmpty())
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export Error", problem);
            return false;
        }
        if (! juce::File::isAbsolutePath (safe->pathEditor.getText().trim()))
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export Error",
                                                    "Please choose a file to export to (a full path).");
            return false;
        }
        return true;
    };

    // If the dialog is already gone, the completion still runs, with result 0, an empty path and
    // default options.
    auto onEnd = [completion = std::move (completion), safe] (int result)
    {
        if (completion)
            completion (safe != nullptr ? result : 0, safe != nullptr ? safe->pathEditor.getText() : juce::String(),
                        safe != nullptr ? safe->getOptions() : AudioExportOptions());
    };
    openExportDialogWindow (panel, "Export Audio", juce::ModalCallbackFunction::create (std::move (onEnd)), false);
    // Posted rather than called directly, because a component can take the focus only once it is
    // showing.
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe != nullptr)
                                             safe->pathEditor.grabKeyboardFocus();
                                     });
}
