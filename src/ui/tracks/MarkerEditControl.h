#pragma once

#include "ui/tracks/ColorEditorComponent.h"
#include "ui/tracks/LabelTextEditor.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class GenericMarker;
class MarkerLabelSet;
class MarkerTrack;

/** The marker property editor a lane shows for its selected markers: the text (through an
    exchangeable text part), the colour (a chip with a palette of the lane's label colours), "+"
    (add the text and colour to the lane's labels), "..." (the lane's label-colour scheme editor)
    and optional "<" / ">", "Delete", "Ok" / "Cancel" and "Change all with same text".

    Edits go straight into the markers' trees through the lane's undo manager: consecutive edits of
    one field are one undo step, a switch to the other field starts the next. The editor holds the
    edited markers' trees, not the marker objects: when every edited marker leaves the lane (a
    delete, an undo) the editor closes. With "Ok" and "Cancel" shown, Cancel and Escape put back
    what the editor changed. Message thread only. */
class MarkerEditControl : public juce::Component,
                          private juce::Value::Listener,
                          private juce::ValueTree::Listener,
                          private juce::Timer,
                          private juce::AsyncUpdater
{
public:
    /** editor may be null: a LabelTextEditor for labelSet with numLines lines is made. The control
        owns the editor (which must be a juce::Component). */
    MarkerEditControl (MarkerTrack* track, int numLines, bool showPrevNext, bool showOkCancel, bool showChangeAll,
                       std::shared_ptr<MarkerLabelSet> labelSet, LabelTextEditorInterface* editor, bool showDelete);
    ~MarkerEditControl() override;

    /** Edits these markers (the last one is shown); passThrough is handed back on "<" / ">" and to the text part. */
    virtual void setMarkers (const std::vector<GenericMarker*>& markers, int passThrough);
    /** (width, height) wanted by the control. */
    virtual juce::Point<int> getPreferredSize();
    /** Places the children (the host calls it after creation and after the lane's configureEditor). */
    void layoutControls();

    /** Ends the edit: the text part's prepareFinish and finishEdit, then onClose (cancelled). */
    void closeEditor (bool cancelled);
    bool isClosed() const noexcept { return closed; }

    /** Called once when the control closes (cancelled); set by the host window or lane. */
    std::function<void (bool cancelled)> onClose;

    void addLabelFromEditor();
    void editPreviousMarker();
    void editNextMarker();
    void deleteEditedMarkers();
    void updateNavigationButtons();
    void showSchemeEditor();

    // Accessors for the text part, the host and tests
    juce::Value& getTextValue() noexcept { return textValue; }
    juce::Value& getColourValue() noexcept { return colourValue; }
    juce::Colour getMarkerColour() const noexcept { return markerColour; }
    MarkerTrack* getTrack() const noexcept { return track; }
    LabelTextEditorInterface* getEditor() const noexcept { return editor.get(); }
    /** The text part as a LabelTextEditor (null for other text parts). */
    LabelTextEditor* getLabelTextEditor() const;
    ColorEditorComponent& getChip() noexcept { return *chip; }
    int getMarkerIndex() const noexcept { return markerIndex; }
    int getPassThrough() const noexcept { return passThrough; }
    int getMargin() const noexcept { return margin; }
    /** The markers being edited that are still in the lane, in the order given. */
    std::vector<GenericMarker*> getMarkers() const;
    std::vector<GenericMarker*> getSameTextMarkers() const;
    bool isLoading() const noexcept { return loading; }
    /** While suspended, text and colour changes stay in the editor's values and reach no marker
        (a text part that commits the whole edit itself at the end sets this). */
    void setValueHandlingSuspended (bool shouldBeSuspended) noexcept { valuesSuspended = shouldBeSuspended; }
    bool isValueHandlingSuspended() const noexcept { return valuesSuspended; }

    juce::ToggleButton changeAllToggle { "Change all with same text" };
    juce::TextButton addLabelButton { "+" }, schemeButton { "..." };
    juce::TextButton previousButton { "<" }, nextButton { ">" }, deleteButton { "Delete" };
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

    void paint (juce::Graphics& g) override;
    /** The window may give the control a little more room than it asked for: lay out again. */
    void resized() override { layoutControls(); }
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree&) override { triggerAsyncUpdate(); }
    void textReturnPressed();
    /** Delivers value changes still waiting for their asynchronous notification. */
    void flushPendingEdits();
    void moveBy (int step);
    GenericMarker* markerFor (const juce::ValueTree& tree) const;
    /** Remembers a tree's text and colour before the editor first writes it. */
    void rememberOriginal (const juce::ValueTree& tree);
    /** Puts back what the editor changed (Cancel with "Ok" and "Cancel" shown). */
    void restoreOriginals();

    const int margin = 10;
    std::vector<juce::ValueTree> markers;
    std::vector<juce::ValueTree> sameTextMarkers;
    MarkerTrack* track = nullptr;
    juce::ValueTree laneState;
    bool closed = false;
    int passThrough = 0;
    int markerIndex = -1;
    int numLines = 1;
    juce::Value textValue, colourValue;
    juce::Colour markerColour;
    juce::Value* lastChangedValue = nullptr;
    juce::var handledText, handledColour; // the values the markers were last written from
    bool loading = false;
    bool valuesSuspended = false;
    bool showOkCancel = false;

    std::unique_ptr<LabelTextEditorInterface> editor;
    juce::Component* editorComponent = nullptr;
    std::shared_ptr<MarkerLabelSet> labelSet;
    juce::Label colourLabel;
    std::unique_ptr<ColorEditorComponent> chip;

    // What Cancel puts back: each written tree's text and colour before the first write, and how
    // many undo transactions stood before the editor's first one.
    struct Original
    {
        juce::ValueTree tree;
        juce::var text, colour;
    };
    std::vector<Original> originals;
    int undoDepthBeforeEdits = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerEditControl)
};
