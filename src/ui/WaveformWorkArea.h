#pragma once

#include "model/AudioDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/WorkAreaLanes.h"
#include "remote/ControllersDataModel.h"
#include "ui/ExtraMarkerTrack.h"
#include "ui/tracks/LaneHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AudioTrackHeader;
class AudioThumbnailDataModel;
class BarTrack;
class BaseMarker;
class ChordMarkerTrack;
class LyricMarkerTrack;
class NotesMarkerTrack;
class MarkerTrack;
class SectionMarkerTrack;
class TimeSigMarkerTrack;
class TrackHeader;
class BeatsDataModel;
class DspDataModel;
class StemsDataModel;
class TrackBaseComponent;
class TransportModel;
class ViewAreaDataModel;
class WaveformView;
class WaveformViewScrollbar;
class waveOverlay;

/** The central component of the workspace: the bar lane on top, the marker lanes and any extra
    reference lanes below it, then the waveform view and a horizontal scrollbar; a column of track
    headers on the left and an overlay over lanes and viewer that draws the playhead, loop shading
    and selection. It lays its children out at fixed heights scaled by the marker-track scale
    factor, keeps track of the active lane (the first command target), and handles the gestures
    that are not a lane's own: click to move the playhead, grab a loop edge from any lane, pan.
    The application object keeps a pointer to it, through which lanes reach each other.
    Message thread only. */
class WaveformWorkArea : public juce::Component,
                         public juce::DragAndDropContainer,
                         public SectionsDataModel::Listener,
                         public ChordsDataModel::Listener,
                         public ControllersDataModel::Listener,
                         public AudioDataModel::Listener,
                         public LaneHost
{
public:
    // Lane kinds (TrackKind): LaneHost's.

    /** Unscaled heights in pixels of the fixed parts. */
    static constexpr int kBarTrackHeight = 35;
    static constexpr int kTimeSigTrackHeight = 25;
    static constexpr int kSectionTrackHeight = 30;
    static constexpr int kSubSectionTrackHeight = 25;
    static constexpr int kChordTrackHeight = 40;
    static constexpr int kExtraTrackHeight = 30;
    static constexpr int kViewerPreferredHeight = 150;
    static constexpr int kScrollbarHeight = 14;
    static constexpr int kHeaderColumnWidth = 100;

    /** The models must outlive the work area. dsp may be null (it is only handed to the view). The
        sections and chords models are looked up in the DataModelStore; without them their lanes
        show empty lists. */
    WaveformWorkArea (juce::ValueTree layoutState, ViewAreaDataModel* viewArea, DspDataModel* dsp, TransportModel* transport,
                      AudioThumbnailDataModel* thumbnails, BeatsDataModel* beats, AudioDataModel* audio, StemsDataModel* stems);
    ~WaveformWorkArea() override;

    /** Installs an open song's "Workspace" tree: lanes are disabled until the song document enables
        them (setTracksEnabledState), and the main viewer stored in the tree is shown. */
    void setWorkspaceState (juce::ValueTree tree);
    juce::ValueTree getWorkspaceState() const { return layoutState; }

    /** Whether the lane of that kind is visible; false for kinds without a lane. */
    bool isTrackVisible (int kind) const override;
    /** Shows or hides the lane of that kind and re-lays out; other kinds only re-lay out. */
    void setTrackVisible (int kind, bool visible);

    /** Enables lanes and headers while their analyses are not busy. */
    void setTracksEnabledState (const LaneStates& states);

    /** 0 waveform, 1 stems (2 counts as 1, 3 as 0). A song of separate stem files, or audio without
        a song buffer, shows the stems viewer instead of the waveform; a song with audio of its own
        but no stems (none playing, loaded or saved) shows its waveform instead of the stems viewer.
        The view asked for shows once the audio it needs is installed. */
    void setMainViewer (int mode);
    int getMainViewerMode() const noexcept { return mainViewerMode; }
    /** Whether the song has stems the stems viewer can show: a stem mix, loaded stems, saved stem
        files or a song of stem files. */
    bool hasStemsToShow() const;

    /** Called after the main viewer changed, with the viewer and whether the waveform may be
        shown (the main component shows them on the control bar's view buttons). */
    std::function<void (int viewerMode, bool waveformAllowed)> onViewerChanged;
    /** Whether the last setMainViewer allowed the waveform display. */
    bool isWaveformAllowed() const noexcept { return waveformAllowed; }

    /** Zoom commands: the visible part shrinks to 0.8 or grows to 1.2 of itself; reset shows the
        whole song. */
    void zoomIn();
    void zoomOut();
    void zoomReset();

    /** Switches the coloured stem background of the waveform view. */
    void setStemsColourBackground (bool coloured);

    /** Re-reads every lane header's label colours. */
    void refreshAllTrackColours() override;

    /** Shows an extra reference lane below the marker lanes (analysis commands). */
    void addExtraTrack (std::shared_ptr<ExtraMarkerTrack> track, const juce::String& name);
    /** Removes an extra lane added before; one that is not present changes nothing. */
    void removeExtraTrack (std::shared_ptr<ExtraMarkerTrack> track);
    size_t getNumExtraTracks() const noexcept { return extraTracks.size(); }

    /** The current song document goes away: the lanes drop its undo manager. */
    void songDocumentReleased();
    /** Closes the lanes' open editor windows as cancelled (a song switch or quit is no "Ok"). */
    void closeEditorWindows();

    /** Called by a lane's destructor: when it is the active lane, the main component becomes the
        first command target again. */
    void trackDeleted (TrackBaseComponent* track) override;
    /** Clears the marker selection of every marker lane except the given one (null: all). */
    void deselectOtherTracks (TrackBaseComponent* keep) override;
    /** The lane that receives application commands, or null. */
    TrackBaseComponent* getActiveTrack() const noexcept { return activeTrack; }

    /** Heights the workspace sizes the work area with (unscaled; lanes that exist count, visible
        or not). */
    void getSizeLimits (int& minimum, int& maximum, int& preferred) const;

    // Parts, for the main component, the workspace, the lanes and tests. Never null.
    WaveformView& getWaveformView() noexcept override { return *waveformView; }
    waveOverlay& getOverlay() noexcept { return *overlay; }
    WaveformViewScrollbar& getScrollbar() noexcept { return *scrollbar; }
    /** The bar lane; null only while the lanes are being built. */
    BarTrack* getBarTrack() const noexcept { return barTrack.get(); }
    TimeSigMarkerTrack* getTimeSigTrack() const noexcept { return timeSigTrack.get(); }
    MarkerTrack* getTimeSignatureLane() const override;
    SectionMarkerTrack* getSectionTrack() const noexcept { return sectionTrack.get(); }
    SectionMarkerTrack* getSubSectionTrack() const noexcept { return subSectionTrack.get(); }
    ChordMarkerTrack* getChordTrack() const noexcept { return chordTrack.get(); }
    LyricMarkerTrack* getLyricTrack() const noexcept { return lyricTrack.get(); }
    NotesMarkerTrack* getNotesTrack() const noexcept { return notesTrack.get(); }
    /** The marker lane of a kind, or null. */
    MarkerTrack* getMarkerTrack (int kind) const;
    /** The headers: bars, time signatures, sections, sub-sections, chords, notes, lyrics and the
        viewer's ("Audio"). */
    TrackHeader* getBarsHeader() const noexcept { return barsHeader.get(); }
    TrackHeader* getTimeSigHeader() const noexcept { return timeSigHeader.get(); }
    TrackHeader* getSectionHeader() const noexcept { return sectionHeader.get(); }
    TrackHeader* getSubSectionHeader() const noexcept { return subSectionHeader.get(); }
    TrackHeader* getChordHeader() const noexcept { return chordHeader.get(); }
    TrackHeader* getNotesHeader() const noexcept { return notesHeader.get(); }
    TrackHeader* getLyricHeader() const noexcept { return lyricHeader.get(); }
    TrackHeader* getAudioHeader() const noexcept { return audioHeader.get(); }
    /** The audio header with its stem rows (null when the work area has no stems model). */
    AudioTrackHeader* getStemHeader() const;
    TrackHeader* getExtraTrackHeader (size_t index) const
    {
        return index < extraTrackHeaders.size() ? extraTrackHeaders[index].get() : nullptr;
    }
    juce::Component* getMainViewer() const noexcept { return mainViewer; }
    juce::Rectangle<int> getHeaderColumnBounds() const noexcept { return headerColumnBounds; }

    // juce::Component
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void lookAndFeelChanged() override {}
    bool keyPressed (const juce::KeyPress&) override;

    // SectionsDataModel::Listener and ChordsDataModel::Listener: a replaced list goes to its lane
    void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    void subSectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    void chordsChanged (juce::ValueTree& chords, juce::UndoManager* undo) override;

    // AudioDataModel::Listener
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double lengthSeconds, bool isStems,
                             int reason) override;
    /** Stems beside the song's audio (a separation, loaded stem files): the stems view asked for shows. */
    void stemsSourceChanged (std::shared_ptr<MultiMixer> mixer, double lengthSeconds) override;

private:
    /** Applies the view asked for again after the song's audio or stems changed. */
    void reconsiderMainViewer();
    void setupTrackHeaders();
    void addMarkerLaneMenu (TrackHeader& header, MarkerTrack* lane, int hideCommand, const juce::String& tidyText);
    void applyTrackVisibility (juce::Component* lane, juce::Component* header, juce::CachedValue<bool>& value, bool visible);
    bool isSongShuttingDownOrExternalStems() const;
    float markerTracksScale() const;
    BaseMarker* loopHandleAt (juce::Point<int> posInWorkArea) const;
    bool pointerOverMainViewer (const juce::MouseEvent& e) const;
    int snappingValue() const;

    juce::ValueTree layoutState;
    ViewAreaDataModel* viewArea;
    TransportModel* transport;
    BeatsDataModel* beats;
    AudioDataModel* audio;
    StemsDataModel* stemsModel = nullptr;
    juce::UndoManager* undoManager = nullptr;

    SectionsDataModel* sections = nullptr;
    ChordsDataModel* chords = nullptr;

    std::unique_ptr<BarTrack> barTrack;
    std::unique_ptr<TimeSigMarkerTrack> timeSigTrack;
    std::unique_ptr<SectionMarkerTrack> sectionTrack, subSectionTrack;
    std::unique_ptr<ChordMarkerTrack> chordTrack;
    std::unique_ptr<NotesMarkerTrack> notesTrack;
    std::unique_ptr<LyricMarkerTrack> lyricTrack;
    std::unique_ptr<TrackHeader> notesHeader, lyricHeader;
    juce::CachedValue<bool> notesVisible, lyricVisible;
    std::unique_ptr<WaveformView> waveformView;
    std::unique_ptr<WaveformViewScrollbar> scrollbar;
    std::unique_ptr<waveOverlay> overlay;
    std::unique_ptr<TrackHeader> barsHeader, timeSigHeader, sectionHeader, subSectionHeader, chordHeader, audioHeader;
    std::vector<std::shared_ptr<TrackHeader>> extraTrackHeaders;
    // Lane visibility stays a setting of the layout tree given at construction.
    juce::CachedValue<bool> timeSigVisible, sectionVisible, subSectionVisible, chordVisible;

    juce::Component* mainViewer = nullptr;
    int mainViewerMode = 0;
    bool waveformAllowed = true;
    // The view last asked for (0 or 1); it may differ from the one shown until its audio arrives.
    int requestedViewer = 0;
    TrackBaseComponent* activeTrack = nullptr;
    bool mouseDownInViewer = false;
    bool panning = false;
    juce::Range<double> panStartRange;
    std::vector<std::shared_ptr<ExtraMarkerTrack>> extraTracks;
    juce::Rectangle<int> headerColumnBounds;
    BaseMarker* loopHandleUnderMouse = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformWorkArea)
};
