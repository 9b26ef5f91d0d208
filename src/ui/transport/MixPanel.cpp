#include "ui/transport/MixPanel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/SystemMemory.h"
#include "app/Identifiers.h"
#include "model/SongDocumentDialogs.h"
#include "ui/ProgressGaugeGuiAttachment.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/AudioStemController.h"

namespace
{
constexpr int kGroupWidth = 160;
constexpr int kPanelHeight = 236;

int storedQuality()
{
    auto* settings = AppSettings::getInstance();
    return juce::jlimit (0, 1, settings != nullptr ? settings->getInt (IDs::AppSettings, IDs::StemQuality) : 0);
}
} // namespace

MixPanel::MixPanel (AudioStemController* stemController, ProgressMonitoredThreadPool* pool)
    : ProgressMonitorSite ("Separate Tracks", "Separating Tracks", *this,
                           pool != nullptr ? pool : coreServices().jobPool.load()),
      controller (stemController)
{
    gaugeAbortButton = true;
    addAndMakeVisible (mixer);
    addAndMakeVisible (group);
    for (auto* c : std::initializer_list<juce::Component*> { &statusTitle, &statusValue, &generateButton, &saveButton, &showFolderButton })
    {
        addAndMakeVisible (c);
        c->setWantsKeyboardFocus (false);
    }

    generateButton.onClick = [this] { ShowGenerateStemsDialog(); };
    saveButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->saveStemsRequested();
    };
    showFolderButton.onClick = [this]
    {
        if (onShowFolder)
            onShowFolder();
    };

    generateButton.setEnabled (true);
    saveButton.setEnabled (false);
    showFolderButton.setEnabled (false);
    mixer.resetAllStrips();
    generateButton.setButtonText ("Generate Stems");
    statusValue.setText ("No stems", juce::dontSendNotification);
    setSize (getPreferredBounds().getWidth(), kPanelHeight);

    if (controller != nullptr)
        controller->setMixPanel (this);

    // A panel opened while a separation runs shows its gauge at once.
    if (auto* jobs = pool != nullptr ? pool : coreServices().jobPool.load())
        for (auto& task : jobs->getTasks())
            taskStarted (task);
}

MixPanel::~MixPanel()
{
    if (controller != nullptr)
        controller->setMixPanel (nullptr);
}

juce::Rectangle<int> MixPanel::getPreferredBounds() const
{
    return { 0, 0, mixer.getRequiredWidth() + 10 + kGroupWidth + 12, kPanelHeight };
}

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

void MixPanel::setStemStrip (int index, const juce::String& name, float volume, float pan, bool muted)
{
    mixer.setStripState (index, name, volume, pan, muted);
}

void MixPanel::setStemChoices (const std::vector<std::string>& names)
{
    fourStemNames = names;
}

void MixPanel::setStemsStatus (int state, bool canSave, bool hasStemFiles)
{
    generateButton.setEnabled (state != 3 && state != 4);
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
    statusValue.setColour (juce::Label::textColourId, text == "No stems" ? findColour (juce::Label::textColourId)
                                                                          : juce::Colour (0xff90ee90));
}

void MixPanel::refreshLayout()
{
    resized();
    repaint();
}

void MixPanel::ShowGenerateStemsDialog()
{
    juce::StringArray last;
    if (auto* settings = AppSettings::getInstance())
        last = settings->getLastGeneratedStems();
    else
        last = { "Vocals", "Bass", "Drums", "the rest" };

    juce::Component::SafePointer<MixPanel> safe (this);
    GenerateStemsDialog::showDialog (fourStemNames, last, storedQuality(), [safe] (std::vector<std::string> names, int quality, int)
    {
        if (safe != nullptr)
            safe->requestGeneration (names, quality);
    });
}

void MixPanel::requestGeneration (const std::vector<std::string>& names, int quality)
{
    if (names.empty())
        return;
    // Separating a song needs several gigabytes; on a small machine the user decides.
    if (! checkMemoryForStems())
        return;
    if (auto* settings = AppSettings::getInstance())
    {
        juce::StringArray chosen;
        for (const auto& n : names)
            chosen.add (n);
        settings->setLastGeneratedStems (chosen);
        settings->setSetting (IDs::AppSettings, IDs::StemQuality, juce::jlimit (0, 1, quality));
        settings->setSetting (IDs::AppSettings, IDs::StemModelId, 4);
    }
    if (listener != nullptr)
        listener->generateStemsRequested (names, 4);
}

void MixPanel::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    if (task == nullptr || juce::String (task->name) != "Separate Tracks")
        return;
    addAndMakeVisible (blankingWindow);
    ProgressMonitorSite::showProgressGauge (task);
    if (auto* gauge = getGauge())
    {
        gauge->setIndeterminate (false);
        gauge->toFront (false);
    }
    resized();
}

void MixPanel::hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::hideProgressGauge (task);
    removeChildComponent (&blankingWindow);
}

juce::String MixPanel::insufficientMemoryMessage (int megabytes)
{
    return "You have less than the required amount of memory Lyrovant\nneeds to generate STEM audio tracks.\n\n"
           "The rest of Lyrovant will run fine but you will not be\nable to generate Stems.\n\nYou have "
           + juce::String (megabytes * 0.001, 1) + "GBs; the required amount is 8GBs";
}

bool MixPanel::checkMemoryForStems (int megabytes)
{
    if (megabytes < 0)
        megabytes = physicalMemoryMegabytes();
    if (megabytes > kStemsMemoryMegabytes - 1)
        return true;
    return coreServices().getDialogs().askOkCancel ("Lyrovant - Insufficient Memory", insufficientMemoryMessage (megabytes),
                                                    "Try anyways", "Cancel");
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
        blankingWindow.setBounds (getLocalBounds());
        const int w = juce::jmin (getWidth(), 400), h = juce::jmin (getHeight(), 30);
        gauge->setBounds (getLocalBounds().withSizeKeepingCentre (w, h));
    }
}

//==============================================================================
GenerateStemsDialog::GenerateStemsDialog (const std::vector<std::string>& names, const juce::StringArray& last, int quality)
{
    setName ("generate stems");
    const int c = (int) names.size() * 25;
    setSize (200, c + 90);
    for (size_t i = 0; i < names.size(); ++i)
    {
        auto* t = toggles.add (new juce::ToggleButton (names[i]));
        t->setBounds (24, 10 + 25 * (int) i, 170, 22);
        t->setToggleState (last.contains (juce::String (names[i])), juce::dontSendNotification);
        addAndMakeVisible (t);
    }
    if (! toggles.isEmpty())
        toggles[0]->setTooltip ("Generate a track for " + toggles[0]->getButtonText());

    qualityTitle.setBounds (10, c + 18, 170, 20);
    qualitySlider.setBounds (24, c + 40, 150, 24);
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

std::vector<std::string> GenerateStemsDialog::getChosenNames() const
{
    std::vector<std::string> chosen;
    for (auto* t : toggles)
        if (t->getToggleState())
            chosen.push_back (t->getButtonText().toStdString());
    return chosen;
}

void GenerateStemsDialog::showDialog (const std::vector<std::string>& names, const juce::StringArray& last, int quality,
                                      std::function<void (std::vector<std::string>, int, int)> handler)
{
    // An alert window holding the choice: "Generate" hands the ticked names on, Cancel nothing.
    auto* content = new GenerateStemsDialog (names, last, quality);
    auto* window = new juce::AlertWindow ("Generate Stems", "Choose the stems to generate:", juce::MessageBoxIconType::NoIcon);
    window->addCustomComponent (content);
    window->addButton ("Generate", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, content, handler] (int result)
    {
        auto chosen = result > 0 ? content->getChosenNames() : std::vector<std::string>();
        const int q = content->getQuality();
        window->removeCustomComponent (0);
        delete content;
        if (handler)
            handler (chosen, q, 4);
    }), true);
}
