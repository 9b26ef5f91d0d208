#pragma once

#include "model/practice/StemsDataModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/TrackHeader.h"
#include "ui/WaveformView.h"
#include "ui/WrappingLabel.h"

#include <memory>
#include <vector>

class AudioDataModel;
class MarkerLabelSet;
class MultiMixer;

/** The header beside the work area's waveform viewer ("Audio"). While the player plays the stem
    mix it keeps its name in a band at the top and shows below it one row per stem in use, ordered
    by "StemOrder": the stem's name in its colour (wrapped to the row's width) and "S" (solo) and
    "M" (mute) toggles. A row's menu hides the stem or shows a hidden one; a double click renames
    it. The waveform view lays out its stem lanes from these rows. Message thread only. */
class AudioTrackHeader : public TrackHeader,
                         public WaveformView::StemRowSource,
                         private StemsDataModel::Listener,
                         private SongAudioPlayer::Listener
{
public:
    /** One stem's row. */
    class StemRowComponent : public juce::Component
    {
    public:
        StemRowComponent (AudioTrackHeader& owner, int trackIndex, int channelOffset, int numChannels, const juce::String& name,
                          juce::Colour colour, bool solo, bool muted);
        int getTrackIndex() const { return trackIndex; }
        WrappingLabel& getNameLabel() { return nameLabel; }
        juce::Button& getSoloButton() { return soloButton; }
        juce::Button& getMuteButton() { return muteButton; }
        void resized() override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

        /** The picture that follows the pointer while the row is dragged to a new place. */
        juce::Image createDragImage() const;

        /** Gesture states: pressed on / dragging the top edge, the bottom edge, or the row. */
        enum DragState
        {
            idle = 0,
            topEdgePressed,
            topEdgeDragging,
            bottomEdgePressed,
            bottomEdgeDragging,
            rowPressed,
            rowDragging
        };

        int trackIndex, channelOffset, numChannels;
        double heightScale = 1.0;
        juce::Colour colour;
        int dragState = idle;
        int heightAtPress = 0;
        int lastDragValue = 0;

    private:
        AudioTrackHeader& owner;
        WrappingLabel nameLabel;
        juce::TextButton soloButton { "S" }, muteButton { "M" };
    };

    AudioTrackHeader (const juce::String& name, WaveformView* view, StemsDataModel& stems, AudioDataModel& audio);
    ~AudioTrackHeader() override;

    int getNumStemRows() const override { return (int) rows.size(); }
    WaveformView::StemRow getStemRow (int index) const override;
    StemRowComponent* getRow (int index) const { return index >= 0 && index < (int) rows.size() ? rows[(size_t) index].get() : nullptr; }
    bool isShowingStems() const { return showStems; }
    /** The area the rows fill: the name label's inside, less a band of 15 pixels at the top where
        the header's name stays readable and 12 pixels at the bottom. */
    juce::Rectangle<int> getRowArea() const;

    void refreshTrackColours() override;
    bool canEditLabelSet() const override { return true; }
    /** The stems' scheme editor: "Ok" with its toggle on recolours the rows and, with stems shown,
        re-orders them as the scheme lists them. */
    void editLabelSet() override;
    void renameStem (int stem, const juce::String& newName);
    /** "Reset track heights": with stems shown, every shown stem gets its natural height again
        ("StemHeightScale" 1, no undo) and the rows and lanes are laid out anew. */
    void resetTrackHeights();
    /** "Reset track ordering": the stems in the order of their colour scheme. */
    void sortTracks();
    /** Lays every row out again (the coloured stem background changed). */
    void relayoutRows();
    /** Rebuilds the rows from the audio model's stem mix (none unless stems play). */
    void rebuildRows();
    /** The menu a row opens (item 1 hides it, 1000 + i shows hidden track i). */
    juce::PopupMenu createRowMenu (int trackIndex) const;
    void handleRowMenuResult (int trackIndex, int result);
    /** What the player's source change does: rows while stems play, none otherwise. */
    void showStemRows (bool playingStems);

    /** Moves the boundary above (topEdge) or below the row at index row by delta pixels, the
        neighbour giving or taking the height, neither below 15 pixels; then writes every row's
        "StemHeightScale" (no undo) and redraws the lanes. The top edge of the first row does
        nothing. */
    void resizeRowsAt (int row, int delta, bool topEdge);
    /** While a row is dragged: the slot (0 = above the first row, n = below the last) where the
        pointer would put it, -1 outside the rows. */
    void updateDropIndex (const juce::MouseEvent& e);
    void updateDropIndexAt (juce::Point<int> positionInHeader);
    /** Ends a row drag: the dragged row goes to the drop slot and every row's "StemOrder" becomes
        its new position (no undo); dropping it on its own slot changes nothing. */
    void finishRowDrag();
    /** Marks the row being dragged to a new place (null: none). */
    void beginRowDrag (StemRowComponent* row);
    int getDropIndex() const noexcept { return dropIndex; }
    int indexOfRow (const StemRowComponent* row) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, bool isStems) override;
    void stemMuteChanged (int stem, bool muted) override;
    void stemSoloChanged (int stem, bool solo) override;
    void tracksReordered() override;
    void trackIgnoredChanged (int, bool) override;
    void stemsMixerChanged (std::shared_ptr<MultiMixer>, bool) override;
    StemRowComponent* rowForTrack (int stem) const;
    void afterRowsChanged();

    StemsDataModel& stems;
    AudioDataModel& audio;
    WaveformView* waveformView;
    std::vector<std::unique_ptr<StemRowComponent>> rows;
    bool showStems = false;
    int totalChannels = 0;
    int dropIndex = -1;
    StemRowComponent* movingRow = nullptr;
    SongAudioPlayer* player = nullptr;
};
