/*
 * Lays out the mixer strips beside the stem controls and runs the modal dialog in which the stems
 * are picked. Clicks go out to the listener or the controller, and state comes back through
 * setStemsStatus and the strip setters, which pass strip values straight to the mixer. A generate
 * request travels from the dialog to requestGeneration, which checks it and stores the choice
 * before the listener hears of it. A running separation task then brings up the cover and gauge
 * through showProgressGauge. The group's position follows from the mixer's required width, so a
 * change in the number or order of strips has to end in refreshLayout.
 */
#include "ui/transport/MixPanel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "model/practice/StemsDataModel.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/ProgressGaugeGuiAttachment.h"
#include "ui/WaveformWorkArea.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/AudioStemController.h"

namespace
{
// The controls inside the group use fixed offsets that just fill this width: statusValue starts at
// 55 and is 105 wide, which ends at 160.
constexpr int kGroupWidth = 160;
// Less the 16 pixels of margin taken in resized, this gives the group its full 220.
constexpr int kPanelHeight = 236;

// Clamped to the two positions of the dialog's slider, so a stored 5 reads as 1; without settings
// the answer is 0.
int storedQuality()
{
    auto* settings = AppSettings::getInstance();
    return juce::jlimit (0, 1, settings != nullptr ? settings->getInt (IDs::AppSettings, IDs::StemQuality) : 0);
}
} // namespace

// Component is the first base, so it already exists when ProgressMonitorSite receives *this; the
// members, mixer included, do not exist yet at that point.
MixPanel::MixPanel (AudioStemController* stemController, ProgressMonitoredThreadPool* pool)
    : ProgressMonitorSite ("Separate Tracks", "Separating Tracks", *this,
                           pool != nullptr ? pool : coreServices().jobPool.load()),
      controller (stemController)
{
    gaugeAbortButton = true;
    addAndMakeVisible (mixer);
    addAndMakeVisible (group);
    // None of these takes keyboard focus, so clicking one does not make it the target of key
    // presses.
    for (auto* c : std::initializer_list<juce::Component*> { &statusTitle, &statusValue, &generateButton, &saveButton, &showFolderButton })
    {
        addAndMakeVisible (c);
        c->setWantsKeyboardFocus (false);
    }

    // "Generate Stems" is the program's command: the button greys with it (no song, external
    // stems, a separation running). Without a command manager (tests) it opens the dialog itself.
    if (auto* commands = getProgramCommandManager())
        generateButton.setCommandToTrigger (commands, CommandIDs::generateStems, true);
    else
        generateButton.onClick = [this] { ShowGenerateStemsDialog(); };
    saveButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->saveStemsRequested();
    };
    showFolderButton.onClick = [this]
    {
        if (controller != nullptr)
            controller->showStemsFolder();
    };

    generateButton.setEnabled (true);
    saveButton.setEnabled (false);
    showFolderButton.setEnabled (false);
    mixer.resetAllStrips();
    generateButton.setButtonText ("Generate Stems");
    statusValue.setText ("No stems", juce::dontSendNotification);
    // The width depends on the strips already laid out by the mixer's constructor. Setting it here
    // also runs the first resized.
    setSize (getPreferredBounds().getWidth(), kPanelHeight);

    // Attached after the start state above is in place, so whatever the controller sets during
    // this call is not overwritten by it.
    if (controller != nullptr)
        controller->setMixPanel (this);

    // A panel opened while a separation runs shows its gauge at once.
    if (auto* jobs = pool != nullptr ? pool : coreServices().jobPool.load())
        for (auto& task : jobs->getTasks())
            taskStarted (task);
}

// The controller holds a plain pointer to this panel and must be told to drop it. A controller
// that was passed in therefore has to outlive the panel.
MixPanel::~MixPanel()
{
    if (controller != nullptr)
        controller->setMixPanel (nullptr);
}

// Mirrors resized: the mixer gets 4 extra pixels, a gap of 6 follows, then the group and a right
// margin of 12. A required width of 500 puts the group at 510 to 670 and gives 682 in total.
// Change both places together.
juce::Rectangle<int> MixPanel::getPreferredBounds() const
{
    return { 0, 0, mixer.getRequiredWidth() + 10 + kGroupWidth + 12, kPanelHeight };
}

// A changed layout resets the shown strips and names them by number, so setStemStrip calls belong
// after this one, not before.
void MixPanel::setNumStems (int n)
{
    mixer.setNumVisibleStrips (n);
    refreshLayout();
}

void MixPanel::setStemOrder (const std::vector<int>& indices)
{
    mixer.setStripOrder (indices);
    refreshLayout();
}

// The index is the strip's own number, not its place on screen, so it stays valid after
// setStemOrder; an index without a strip is ignored.
void MixPanel::setStemStrip (int index, const juce::String& name, float volume, float pan, bool muted)
{
    mixer.setStripState (index, name, volume, pan, muted);
}

// Taken up the next time the dialog opens; a dialog already on screen keeps the toggles it was
// built with.
void MixPanel::setStemChoices (const std::vector<std::string>& names)
{
    fourStemNames = names;
}

// Asks the command's current target for fresh flags. No target counts as inactive, just like a
// target that reports the command disabled.
bool MixPanel::generateCommandActive() const
{
    auto* commands = getProgramCommandManager();
    if (commands == nullptr || generateButton.getCommandID() == 0)
        return true;
    juce::ApplicationCommandInfo info (CommandIDs::generateStems);
    return commands->getTargetForCommand (CommandIDs::generateStems, info) != nullptr
           && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
}

// Called on hiding as well as showing. isShowing also requires the parents to be visible, so a
// panel inside a hidden parent starts nothing.
void MixPanel::visibilityChanged()
{
    if (isShowing())
        panelShown();
}

void MixPanel::panelShown()
{
    // Opening the stems panel shows the stems view; in it, saved stems start playing.
    auto* app = getProgramAccess();
    auto* area = app != nullptr ? app->getWaveformWorkArea() : nullptr;
    if (area != nullptr && area->isVisible() && area->getMainViewerMode() != 1)
    {
        // Invoked asynchronously, so the view switches after the current visibility callback has
        // returned.
        if (auto* commands = getProgramCommandManager())
            commands->invoke (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::showStems), true);
        // Playback is left out on this path; the controller is asked for it when the stems view is
        // already up, or when there is no visible work area.
        return;
    }
    if (controller != nullptr)
        controller->playSavedStems();
}

// Works from the arguments alone, so the caller passes the full status each time. State 0 with
// stem files present, for example, gives "Stems saved" and "Re-Generate Stems", while the strips
// still go back to their defaults.
void MixPanel::setStemsStatus (int state, bool canSave, bool hasStemFiles)
{
    // States 3 and 4 block generation whatever the command says; in the others the command has the
    // last word.
    generateButton.setEnabled (state != 3 && state != 4 && generateCommandActive());
    saveButton.setEnabled (canSave && (state == 1 || state == 2));
    showFolderButton.setEnabled (hasStemFiles);
    if (state == 0)
        mixer.resetAllStrips();
    generateButton.setButtonText (hasStemFiles || state == 2 ? "Re-Generate Stems" : "Generate Stems");

    juce::String text;
    if (state == 4)
        text = "Separating...";
    else if (state == 3)
        text = "External Stems Loaded";
    else if (state == 1 || state == 2)
        text = "Stems loaded";
    else
        text = hasStemFiles ? "Stems saved" : "No stems";
    statusValue.setText (text, juce::dontSendNotification);
    // The default colour is looked up on the panel because statusValue itself may still carry the
    // green from an earlier call.
    statusValue.setColour (juce::Label::textColourId, text == "No stems" ? findColour (juce::Label::textColourId)
                                                                          : juce::Colour (0xff90ee90));
}

// Calls resized directly because the panel's own size has not changed, so JUCE would not call it,
// yet the group must move when the mixer's width does.
void MixPanel::refreshLayout()
{
    resized();
    repaint();
}

void MixPanel::ShowGenerateStemsDialog()
{
    juce::StringArray last;
    // These names are compared as text with the ones on offer; a remembered name that is no longer
    // offered ticks nothing.
    if (auto* settings = AppSettings::getInstance())
        last = settings->getLastGeneratedStems();
    else
        last = { "Vocals", "Bass", "Drums", "the rest" };

    const auto missingModel = StemsDataModel::getMissingModelNote();
    if (missingModel.isNotEmpty())
        juce::Logger::writeToLog ("Generate Stems: " + missingModel);
    // showDialog returns at once and its answer comes later, when the panel may already be gone.
    juce::Component::SafePointer<MixPanel> safe (this);
    GenerateStemsDialog::showDialog (fourStemNames, last, storedQuality(), [safe] (std::vector<std::string> names, int quality, int)
    {
        if (safe != nullptr)
            safe->requestGeneration (names, quality);
    }, missingModel);
}

// An empty list is how Cancel arrives, and it ends here. Both checks come before the settings are
// written, so a refused request leaves the remembered choice as it was.
void MixPanel::requestGeneration (const std::vector<std::string>& names, int quality)
{
    if (names.empty())
        return;
    // Separating a song needs several gigabytes; on a small machine the user decides.
    if (! StemsDataModel::checkMemoryForStems())
        return;
    if (auto* settings = AppSettings::getInstance())
    {
        juce::StringArray chosen;
        for (const auto& n : names)
            chosen.add (n);
        settings->setLastGeneratedStems (chosen);
        // The listener call below carries no quality, so this setting is what passes it on and
        // must be written first.
        settings->setSetting (IDs::AppSettings, IDs::StemQuality, juce::jlimit (0, 1, quality));
        settings->setSetting (IDs::AppSettings, IDs::StemModelId, 4);
    }
    if (listener != nullptr)
        listener->generateStemsRequested (names, 4);
}

void MixPanel::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    // Other jobs of the same pool are filtered out by their name, which must match the one the
    // separation task is given.
    if (task == nullptr || juce::String (task->name) != "Separate Tracks")
        return;
    addAndMakeVisible (blankingWindow);
    ProgressMonitorSite::showProgressGauge (task);
    if (auto* gauge = getGauge())
    {
        gauge->setIndeterminate (false);
        // The cover is a sibling that would otherwise dim the gauge and catch clicks on its abort
        // button; false leaves the keyboard focus alone.
        gauge->toFront (false);
    }
    // The cover and the gauge get their bounds in resized and nowhere else in this class.
    resized();
}

void MixPanel::hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::hideProgressGauge (task);
    // The cover is a member, so it is detached, not deleted; having no parent is what makes
    // getBlankingWindow return null.
    removeChildComponent (&blankingWindow);
}

void MixPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface0, true));
}

void MixPanel::resized()
{
    mixer.setBounds (0, 8, mixer.getRequiredWidth() + 4, juce::jmax (120, getHeight() - 16));
    const int x = mixer.getRight() + 6;
    group.setBounds (x, 8, kGroupWidth, juce::jmin (220, getHeight() - 16));
    statusTitle.setBounds (x + 10, 32, 50, 24);
    statusValue.setBounds (x + 55, 32, 105, 24);
    generateButton.setBounds (x + 10, 70, 140, 24);
    saveButton.setBounds (x + 10, 100, 140, 24);
    showFolderButton.setBounds (x + 10, 191, 140, 24);

    if (auto* gauge = getGauge())
    {
        // The gauge goes into the group, under the status that says "Separating...": centred
        // over the panel it hid the strips' values.
        blankingWindow.setBounds (getLocalBounds());
        const juce::Rectangle<int> slot (x + 5, saveButton.getBottom() + 8, kGroupWidth - 10,
                                         ProgressGaugeGuiAttachment::kStackedHeight + 6);
        // Cut to the panel so that a low window cannot push the gauge outside it.
        gauge->setBounds (slot.getIntersection (getLocalBounds()));
    }
}

//==============================================================================
GenerateStemsDialog::GenerateStemsDialog (const std::vector<std::string>& names, const juce::StringArray& last, int quality)
{
    setName ("generate stems");
    // Each name takes a row of 25 pixels and the quality controls hang below them: four names give
    // c = 100, a height of 190 and a slider at y = 140.
    const int c = (int) names.size() * 25;
    setSize (200, c + 90);
    for (size_t i = 0; i < names.size(); ++i)
    {
        // The array owns the toggle; adding it as a child only displays it.
        auto* t = toggles.add (new juce::ToggleButton (names[i]));
        t->setBounds (24, 10 + 25 * (int) i, 170, 22);
        t->setToggleState (last.contains (juce::String (names[i])), juce::dontSendNotification);
        addAndMakeVisible (t);
    }
    if (! toggles.isEmpty())
        toggles[0]->setTooltip ("Generate a track for " + toggles[0]->getButtonText());

    qualityTitle.setBounds (10, c + 18, 170, 20);
    qualitySlider.setBounds (24, c + 40, 150, 24);
    // A step of 1 leaves two positions, 0 and 1, so the cast in getQuality loses nothing.
    qualitySlider.setRange (0.0, 1.0, 1.0);
    qualitySlider.setValue (juce::jlimit (0, 1, quality), juce::dontSendNotification);
    qualitySlider.setWantsKeyboardFocus (false);
    qualitySlider.setTooltip ("Stem generation quality");
    qualityHighLabel.setBounds (24, c + 62, 74, 16);
    qualityHighestLabel.setBounds (120, c + 62, 54, 16);
    for (auto* l : { &qualityTitle, &qualityHighLabel, &qualityHighestLabel })
    {
        l->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (l);
    }
    addAndMakeVisible (qualitySlider);
}

// Names come back in the order of the toggles, not in the order they were ticked.
std::vector<std::string> GenerateStemsDialog::getChosenNames() const
{
    std::vector<std::string> chosen;
    for (auto* t : toggles)
        if (t->getToggleState())
            chosen.push_back (t->getButtonText().toStdString());
    return chosen;
}

void GenerateStemsDialog::showDialog (const std::vector<std::string>& names, const juce::StringArray& last, int quality,
                                      std::function<void (std::vector<std::string>, int, int)> handler,
                                      const juce::String& missingModelNote)
{
    // An alert window holding the choice: "Generate" hands the ticked names on, Cancel nothing.
    auto* content = new GenerateStemsDialog (names, last, quality);
    auto* window = new juce::AlertWindow ("Generate Stems", "Choose the stems to generate:", juce::MessageBoxIconType::NoIcon);
    window->addCustomComponent (content);
    if (missingModelNote.isNotEmpty())
        window->addTextBlock (missingModelNote);
    // The greying below finds this button by its text, so both strings must stay the same. The
    // value 1 is what the callback takes as a choice.
    window->addButton ("Generate", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Without a model a separation cannot start: the user reads where the model goes first.
    if (missingModelNote.isNotEmpty())
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Generate")
                button->setEnabled (false);
    // The window deletes itself after this callback, so using it inside is valid. The handler runs
    // on Cancel too, with an empty list.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, content, handler] (int result)
    {
        auto chosen = result > 0 ? content->getChosenNames() : std::vector<std::string>();
        const int q = content->getQuality();
        // The window does not own a custom component. It is taken out before being deleted, after
        // its values were read, so the window keeps no pointer to it.
        window->removeCustomComponent (0);
        delete content;
        if (handler)
            handler (chosen, q, 4);
    }), true);
}
