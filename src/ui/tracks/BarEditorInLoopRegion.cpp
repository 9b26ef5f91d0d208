/*
 * Offers two exclusive ways to re-lay a region, a number of bars or a fixed tempo, each a radio
 * toggle with its own number box. Editing a box switches the choice to its toggle, so the user
 * seldom has to click one. Ok and Cancel both end in the one onComplete callback, whose receiver
 * then reads the choice from the editor. The confirmed bar count lives in a variable shared by all
 * editors, which is how it reaches the next one.
 */
#include "ui/tracks/BarEditorInLoopRegion.h"

#include "app/DataModelStore.h"
#include "model/BeatsDataModel.h"
#include "ui/tracks/NumberBox.h"
#include "ui/settings/ThemeColours.h"

namespace
{
constexpr int kRadioGroup = 1234;
int defaultBarCount = 8;

/** The song's average tempo, rounded; 0 without a beats model (every tempo then counts as chosen). */
int roundedAverageBpm()
{
    if (auto* beats = DataModelStore::TryGet<BeatsDataModel>())
        return juce::roundToInt (beats->getAverageBpm());
    return 0;
}
} // namespace

BarEditorInLoopRegion::BarEditorInLoopRegion (int barCount, float tempoBpm)
{
    addAndMakeVisible (group);
    // Both toggles become children of group, and a JUCE radio group works among siblings, so
    // switching one on switches the other off.
    useFixedBpmToggle.setRadioGroupId (kRadioGroup);
    useFixedBpmToggle.setTooltip ("Compute new bar lines and beats using a fixed bpm");
    useBarCountToggle.setRadioGroupId (kRadioGroup);
    useBarCountToggle.setTooltip ("Use a specified number of bars between two time signatures. This is only enabled when "
                                  "there is another time signature after this one.");
    makeNumberBox (bpmSlider, 40.0, 250.0, 34);
    makeNumberBox (barCountSlider, 1.0, 1000.0, 60);
    for (juce::Component* c : { (juce::Component*) &useFixedBpmToggle, (juce::Component*) &bpmSlider,
                                (juce::Component*) &useBarCountToggle, (juce::Component*) &barCountSlider })
        group.addAndMakeVisible (c);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    // The starting values go in silently and before the listeners are added, so the offered tempo
    // does not take the choice away from the bar count.
    useBarCountToggle.setToggleState (true, juce::dontSendNotification);
    barCountSlider.setValue (barCount, juce::dontSendNotification);
    bpmSlider.setValue ((double) (int) tempoBpm, juce::dontSendNotification);
    bpmSlider.addListener (this);
    barCountSlider.addListener (this);
    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };
    setSize (250, 135);
}

BarEditorInLoopRegion::~BarEditorInLoopRegion()
{
    bpmSlider.removeListener (this);
    barCountSlider.removeListener (this);
}

int BarEditorInLoopRegion::getDefaultBarCount() noexcept { return defaultBarCount; }
void BarEditorInLoopRegion::setDefaultBarCount (int count) noexcept { defaultBarCount = juce::jlimit (1, 1000, count); }

void BarEditorInLoopRegion::confirm()
{
    // The count is remembered even when the fixed tempo is the confirmed choice.
    setDefaultBarCount (getBarCount());
    if (onComplete)
        onComplete (false);
}

void BarEditorInLoopRegion::cancel()
{
    if (onComplete)
        onComplete (true);
}

void BarEditorInLoopRegion::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &bpmSlider)
    {
        // Back at the song's own tempo nothing is chosen: that tempo needs no re-laying.
        if (juce::roundToInt (bpmSlider.getValue()) != roundedAverageBpm())
            useFixedBpmToggle.setToggleState (true, juce::dontSendNotification);
    }
    else if (slider == &barCountSlider)
    {
        useBarCountToggle.setToggleState (true, juce::dontSendNotification);
    }
}

void BarEditorInLoopRegion::resized()
{
    auto r = getLocalBounds().reduced (5);
    if (okButton.isVisible())
    {
        // At the set height of 135 the inner area is 125 high: 45 go to this strip, whose lower 15
        // stay empty, and 80 to the group.
        auto strip = r.removeFromBottom (juce::jmin (45, r.getHeight()));
        auto buttons = strip.removeFromTop (juce::jmax (0, strip.getHeight() - 15));
        cancelButton.setBounds (buttons.removeFromRight (70));
        buttons.removeFromRight (10);
        okButton.setBounds (buttons.removeFromRight (70));
    }
    group.setBounds (r);
    // These positions are relative to the group, the parent of the four controls.
    useBarCountToggle.setBounds (10, 10, 144, 24);
    barCountSlider.setBounds (154, 10, 60, 24);
    useFixedBpmToggle.setBounds (10, 39, 144, 24);
    bpmSlider.setBounds (154, 39, 60, 24);
}

void BarEditorInLoopRegion::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface1));
}

//==============================================================================
void BarEditorDialogWindow::closeButtonPressed()
{
    // The apply step deletes this window: nothing may touch it afterwards.
    if (auto* editor = dynamic_cast<BarEditorInLoopRegion*> (getContentComponent()))
        editor->cancel();
}
