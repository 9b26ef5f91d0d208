#pragma once

#include "model/LyricDataModel.h"
#include "ui/tracks/LabelTextEditor.h"
#include "ui/tracks/MarkerTrack.h"

class TransportModel;

/** One lyric line: a square, left-labelled marker whose label scrolls out with it. A line without
    words ("...") is drawn as an outline only. Message thread only. */
class LyricMarker : public GenericMarker
{
public:
    LyricMarker (juce::ValueTree markerState, MarkerTrackBase* owner, juce::UndoManager* undoManager);

    void paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase) override;
    void paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification) override;
    /** The generic height x 0.8: lines carry more text than other markers. */
    float getFontHeight() const override;

    /** The text of a line without words. */
    static constexpr const char* kPlaceholder = "...";
};

/** The lyric lane's text part of the marker property editor: wider than the generic one, and a
    single line whose words were all cleared becomes a line without words ("..."), so that it is
    still drawn and found. Message thread only. */
class LyricMarkerEditor : public LabelTextEditor
{
public:
    using LabelTextEditor::LabelTextEditor;

    juce::Point<int> getPreferredEditorSize() override { return { 500, getEditorHeight() }; }
    void setMarkers (MarkerEditControl* editor, const std::vector<GenericMarker*>& markers, int passThrough) override;
    void prepareFinish (int index) override;

private:
    // The edited markers' trees: the marker objects may go before the editor does.
    std::vector<juce::ValueTree> edited;
};

/** The lyric lane: the lyric model's lines as contiguous markers. Selecting a line while stopped
    makes it the current lyric line; a colour label keeps a line's words. Disabled under a
    "Searching..." gauge while lyrics are being looked up. Message thread only. */
class LyricMarkerTrack : public MarkerTrack,
                         private LyricDataModel::Listener
{
public:
    /** None of the models is owned; lyrics and transport may be null. */
    LyricMarkerTrack (juce::ValueTree state, LyricDataModel* lyrics, const juce::String& markerKindName,
                      ViewAreaDataModel* viewArea, BeatsDataModel* beats, int backgroundColourId,
                      const juce::String& markerTitle, TransportModel* transport = nullptr);
    ~LyricMarkerTrack() override;

    /** Unscaled height the work area gives the lane. */
    static constexpr int kPreferredHeight = 40;
    int getPreferredHeight() const noexcept { return kPreferredHeight; }

    // MarkerTrack
    void paint (juce::Graphics& g) override;
    void setCurrentMarker (GenericMarker* marker) override;
    void markerAdded (GenericMarker* marker, bool fromScratch) override;
    void applyLabel (const juce::String& labelName, const juce::String& colourText, GenericMarker* marker) override;
    void initNewMarkerState (juce::ValueTree tree, float time) override;
    /** A property editor with a LyricMarkerEditor as its text part, without "Change all". */
    MarkerEditControl* CreateMarkerEditor (MarkerTrack* track) override;
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

private:
    // LyricDataModel::Listener: a new song's or an import's lines replace the lane's.
    void lyricsChanged (LyricDataModel&, juce::ValueTree& lyrics, juce::UndoManager* undo) override;

    LyricDataModel* lyricModel;
    TransportModel* transport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricMarkerTrack)
};
