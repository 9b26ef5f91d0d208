/*
 * Draws the header strip beside a lane, opens its popup menu and recolours the lane's markers. The
 * menu button and a right press both end in showMenu(), which has onPopulateMenu fill a fresh menu
 * and later hands the chosen id to onMenuResult. Recolouring passes through applyLabelSetToLane(),
 * which gathers the markers the lane holds at that moment and gives them to its label set. The
 * section header builds on that by making one hierarchy level after another the main one and
 * recolouring in between, finishing on the level that was shown.
 */
#include "ui/TrackHeader.h"

#include "model/MarkerLabelSet.h"
#include "model/SectionsDataModel.h"
#include "ui/AudioTrackHeader.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/MarkerLabelSetEditor.h"
#include "ui/tracks/MarkerTrack.h"

namespace
{
constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 12;

AppLookAndFeel* appLookAndFeel (juce::Component& c)
{
    // Null when the active look and feel is of another class; the constructor then falls back to a
    // plain 16-point font.
    return dynamic_cast<AppLookAndFeel*> (&c.getLookAndFeel());
}
} // namespace

/** The small menu button: three short lines. */
class TrackHeader::MenuButton : public juce::Button
{
public:
    // resized() moves the button without sizing it, so this size also feeds the position worked
    // out there.
    MenuButton() : juce::Button ("Menu") { setSize (kButtonWidth, kButtonHeight); }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        auto colour = findColour (ThemeColours::onSurface);
        if (! isEnabled())
            colour = colour.withMultipliedAlpha (0.4f);
        else if (highlighted || down)
            colour = colour.brighter (0.4f);
        g.setColour (colour);
        const auto b = getLocalBounds().toFloat().reduced (3.0f, 2.0f);
        // At 16 by 12 the reduced area is 10 wide and 8 high from y = 2, which puts the bars at y
        // = 1.5, 5.5 and 9.5.
        for (int i = 0; i < 3; ++i)
            g.fillRect (b.getX(), b.getY() + (float) i * b.getHeight() / 2.0f - 0.5f, b.getWidth(), 1.2f);
    }
};

TrackHeader::TrackHeader (const juce::String& name, juce::Component* lane, bool withMenuButton, bool,
                          const juce::String& importFolder)
    : track (lane), quickImportFolder (importFolder)
{
    nameLabel.setText (name, juce::dontSendNotification);
    if (auto* lf = appLookAndFeel (*this))
        nameLabel.setFont (lf->getMediumFont (16));
    else
        nameLabel.setFont (juce::Font (16.0f));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setEditable (false, false);
    // Lets presses on the name fall through to the header, so that a right press there still
    // reaches mouseDown().
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    if (withMenuButton)
    {
        menuButton = std::make_unique<MenuButton>();
        addAndMakeVisible (*menuButton);
        menuButton->onClick = [this]
        {
            if (track == nullptr || track->isEnabled())
                showMenu();
            // showMenu() returns before the user has chosen, so the button goes back to its normal
            // look while the menu may still be open.
            menuButton->setState (juce::Button::buttonNormal);
        };
    }
    // Gives the label its first colours; the same method renews them after a theme change.
    lookAndFeelChanged();
}

TrackHeader::~TrackHeader() = default;

MarkerTrack* TrackHeader::getMarkerTrack() const
{
    // Null both for a header without a lane and for a lane of another kind; callers must test it.
    return dynamic_cast<MarkerTrack*> (track);
}

juce::PopupMenu TrackHeader::createMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    if (onPopulateMenu)
        onPopulateMenu (menu);
    return menu;
}

void TrackHeader::showMenu()
{
    if (! onPopulateMenu)
        return;
    auto menu = createMenu();
    if (auto* commands = getProgramCommandManager())
        commands->commandStatusChanged();
    // The header can be deleted while the menu is open, so the callback holds a weak pointer and
    // drops the result in that case.
    juce::Component::SafePointer<TrackHeader> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe] (int result)
                        {
                            if (safe != nullptr && safe->onMenuResult)
                                safe->onMenuResult (result);
                        });
}

void TrackHeader::refreshTrackColours()
{
    applyLabelSetToLane (true);
}

void TrackHeader::applyLabelSetToLane (bool undoable)
{
    auto* lane = getMarkerTrack();
    if (lane == nullptr || lane->getLabelSet() == nullptr)
        return;
    MarkerLabelSet::TrackMarkers markers;
    for (auto child : lane->getState())
        markers.markers.push_back (child);
    // Without an undo manager the recolouring leaves no undo step, which the section header relies
    // on for its hidden levels.
    markers.undoManager = undoable ? lane->getUndoManager() : nullptr;
    // The repaint callback may run after the lane is gone, so it tracks the lane weakly.
    juce::Component::SafePointer<juce::Component> safeLane (lane);
    markers.repaint = [safeLane]
    {
        if (safeLane != nullptr)
            safeLane->repaint();
    };
    lane->getLabelSet()->applyColourSchemeToTrack (markers);
}

bool TrackHeader::canEditLabelSet() const
{
    auto* lane = getMarkerTrack();
    return lane != nullptr && lane->getLabelSet() != nullptr;
}

void TrackHeader::editLabelSet()
{
    auto* lane = getMarkerTrack();
    if (lane == nullptr)
        return;
    // The editor gets the lane itself and no callback; SectionTrackHeader::editLabelSet() does the
    // reverse.
    MarkerLabelSetEditor::showDialog (lane->getMarkerKindName() + " Label-Color Scheme Editor", lane->getLabelSet(), lane,
                                      this, {}, nullptr, quickImportFolder);
}

void TrackHeader::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && canOpenMenu())
        showMenu();
}

bool TrackHeader::canOpenMenu() const
{
    // The audio header's menu resets the stem rows, so it stays at hand while the viewer is busy.
    const auto* audioHeader = dynamic_cast<const AudioTrackHeader*> (this);
    const bool showsStemRows = audioHeader != nullptr && audioHeader->isShowingStems() && audioHeader->getNumStemRows() > 0;
    // The header must be enabled in every case; stem rows make up for a disabled lane, not for a
    // disabled header.
    return isEnabled() && (track == nullptr || track->isEnabled() || showsStemRows);
}

void TrackHeader::lookAndFeelChanged()
{
    nameLabel.setColour (juce::Label::textColourId, findColour (ThemeColours::onSurface));
    // Fully transparent, so the gradient from paint() shows behind the name.
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
}

void TrackHeader::paint (juce::Graphics& g)
{
    const auto top = findColour (ThemeColours::surface2);
    const auto b = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (top, 0.0f, b.getY(), top.darker (0.3f), 0.0f, b.getBottom(), false));
    g.fillAll();
    g.setColour (nameLabel.findColour (ThemeColours::surface2).brighter (0.2f));
    g.drawRect (b, 0.5f);
}

void TrackHeader::resized()
{
    const auto r = getLocalBounds();
    // In a header 100 wide the label spans 5 to 90 and the button 82 to 98. They overlap by 8
    // pixels, and the button stays in front because it was added later.
    nameLabel.setBounds (r.getX() + 5, r.getY(), juce::jmax (0, r.getWidth() - 15), r.getHeight());
    if (menuButton != nullptr && menuButton->isVisible())
        menuButton->setTopLeftPosition (r.getX() + r.getWidth() - menuButton->getWidth() - 2, r.getY() + 1);
}

//==============================================================================
SectionTrackHeader::SectionTrackHeader (const juce::String& name, juce::Component* lane, SectionsDataModel* sectionsModel)
    : TrackHeader (name, lane, true, false, {}), sections (sectionsModel)
{
}

void SectionTrackHeader::editLabelSet()
{
    auto* lane = getMarkerTrack();
    if (lane == nullptr)
        return;
    juce::Component::SafePointer<SectionTrackHeader> safe (this);
    // A null lane is passed, so recolouring is left to the callback, which covers all levels
    // through refreshTrackColours(). The dialog may outlast this header, hence the weak pointer.
    MarkerLabelSetEditor::showDialog ("Section Label-Color Scheme Editor", lane->getLabelSet(), nullptr, this, {},
                                      [safe] (int, bool apply, MarkerLabelSet*)
                                      {
                                          if (apply && safe != nullptr)
                                              safe->refreshTrackColours();
                                      },
                                      "Sections");
}

void SectionTrackHeader::refreshTrackColours()
{
    // Without a model there are no levels, so the loop and the restore are skipped and just the
    // final recolouring runs.
    const int levels = sections != nullptr ? sections->getHierarchy().getNumChildren() : 0;
    const int kept = sections != nullptr ? sections->getMainIndex() : -1;
    // The hidden levels are stored without undo whenever the shown level changes, so only the
    // shown level's recolouring is undoable: one step, as for every other lane.
    for (int i = 0; i < levels; ++i)
    {
        if (i == kept)
            continue;
        // applyLabelSetToLane() works on what the lane holds now, so a level has to become the
        // main one before it can be recoloured. With three levels and level 1 shown, the order is
        // 0, 2, then back to 1.
        sections->setMainLevel (i, nullptr);
        applyLabelSetToLane (false);
    }
    // The shown level must be restored before the undoable pass, or that pass would colour the
    // last hidden level instead.
    if (levels > 0)
        sections->setMainLevel (kept, nullptr);
    applyLabelSetToLane (true);
}
