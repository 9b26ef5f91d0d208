#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MarkerTrack;
class SectionsDataModel;

/** The header beside a lane in the work area's left column: the lane's name, a button that opens
    the lane's menu (a right press on the header opens it too), and the lane's label-colour
    operations. What the menu holds is set by the work area through onPopulateMenu and
    onMenuResult. Message thread only. */
class TrackHeader : public juce::Component
{
public:
    /** lane may be null. quickImportFolder goes to the scheme editor ("Chords" for the chord lane). */
    TrackHeader (const juce::String& name, juce::Component* lane, bool withMenuButton, bool unusedFlag,
                 const juce::String& quickImportFolder);
    ~TrackHeader() override;

    /** Fills a fresh menu each time it opens. */
    std::function<void (juce::PopupMenu&)> onPopulateMenu;
    /** Receives the chosen item id (0 when the menu was dismissed). */
    std::function<void (int)> onMenuResult;

    /** Shows the menu asynchronously (nothing without onPopulateMenu). */
    void showMenu();
    /** Whether a right press opens the menu: the header is enabled and its lane is absent or
        enabled, or it is the audio header showing stem rows. */
    bool canOpenMenu() const;
    /** The menu as it would open now (for tests and showMenu). */
    juce::PopupMenu createMenu();

    /** Re-colours the lane's markers from its label set, as one undo step. */
    virtual void refreshTrackColours();
    /** Whether the label-colour scheme editor can be opened: the lane has a label set. */
    virtual bool canEditLabelSet() const;
    /** Opens the label-colour scheme editor for the lane's label set ("<kind> Label-Color Scheme
        Editor"); "Ok" with its toggle on recolours the lane. */
    virtual void editLabelSet();

    juce::String getName() const { return nameLabel.getText(); }
    juce::Component* getTrack() const noexcept { return track; }
    const juce::String& getQuickImportFolder() const noexcept { return quickImportFolder; }
    juce::Button& getMenuButton() noexcept { return *menuButton; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    const juce::Label& getNameLabel() const noexcept { return nameLabel; }

    void mouseDown (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    MarkerTrack* getMarkerTrack() const;
    /** Re-colours the lane's markers from its label set; undoable as one step, or without undo. */
    void applyLabelSetToLane (bool undoable);

private:
    class MenuButton;

    juce::Label nameLabel;
    juce::Component* track = nullptr;
    std::unique_ptr<juce::Button> menuButton;
    juce::String quickImportFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackHeader)
};

/** The header of the section and sub-section lanes: refreshing colours re-colours every level of
    the section hierarchy and leaves the shown level as it was. */
class SectionTrackHeader : public TrackHeader
{
public:
    /** sections may be null (then only the lane itself is re-coloured). */
    SectionTrackHeader (const juce::String& name, juce::Component* lane, SectionsDataModel* sections);

    void refreshTrackColours() override;
    /** The scheme editor without a lane: "Ok" with the toggle on recolours every section level. */
    void editLabelSet() override;

private:
    SectionsDataModel* sections;
};
