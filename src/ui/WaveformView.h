#pragma once

#include "app/ProgressMonitoredThreadPool.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/WaveformDisplay.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/BarLineDrawer.h"
#include "ui/ProgressGaugeGuiAttachment.h"
#include "ui/WaveformTileCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

class StemsDataModel;

/** The large waveform of the work area: the visible part of the song, one lane per audio channel,
    or one lane per stem while the stem mix plays. Drawn through cached image tiles; a drag in its
    lower quarter (or a shift-drag anywhere) selects a range that becomes the loop; the wheel and
    pinch scroll and zoom. Message thread only. */
class WaveformView : public juce::Component,
                     public juce::ChangeListener,
                     public ViewAreaDataModel::Listener,
                     public TransportModel::Listener,
                     public AudioThumbnailDataModel::Listener,
                     public BeatsDataModel::Listener,
                     public AudioDataModel::Listener,
                     public SongAudioPlayer::Listener,
                     public ProgressMonitoredThreadPool::Listener
{
public:
    /** One stem row of the track-header column, as the stem lanes need it. */
    struct StemRow
    {
        int channelOffset = 0;
        int numChannels = 0;
        int height = 0;
        bool muted = false;
        juce::Colour colour;
    };

    /** The track-header column's stem rows, top to bottom (the audio header implements it). */
    class StemRowSource
    {
    public:
        virtual ~StemRowSource() = default;
        virtual int getNumStemRows() const = 0;
        virtual StemRow getStemRow (int index) const = 0;
    };

    /** What a running job's gauge shows; matched is false for jobs the view does not show. */
    struct GaugeKind
    {
        bool matched = false;
        juce::String text;
        bool hasAbortButton = false;
        bool indeterminate = true;
    };
    static GaugeKind gaugeKindForTask (const juce::String& taskName);

    WaveformView (juce::ValueTree workAreaState, ViewAreaDataModel& viewArea, void* unused, TransportModel& transport,
                  AudioThumbnailDataModel& thumbnails, BeatsDataModel& beats, AudioDataModel& audio,
                  StemsDataModel& stems);
    ~WaveformView() override;

    /** Visible length as a fraction of the song (0.001..1), around the view area's zoom reference point. */
    void setZoom (double fraction);
    double getZoom() const noexcept { return zoom; }

    /** Lanes and the overview strip hand their wheel events here. */
    void forwardMouseWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);

    void setStemsAsMono (bool asMono);
    void setStemsColourBackground (bool colouredBackground);
    bool getStemsAsMono() const noexcept { return stemsAsMono; }
    bool getStemsColourBackground() const noexcept { return stemsColourBackground; }

    void updateWaveformColours();
    void invalidateTiles();
    void setAudioTrackHeader (StemRowSource* header) { audioTrackHeader = header; }
    /** The work area shows the stems viewer: every lane is filled with its own background. */
    void setShowsStemsViewer (bool shows);

    bool isInSelectionZone (const juce::MouseEvent& e) const;

    /** Replaces the bar-line drawer with a new one for this view and the given bar lane (may be
        null); the work area calls it before the view is shown. */
    void createBarLineDrawer (BarLineDrawer::BarLane* barLane);
    BarLineDrawer* getBarLineDrawer() const noexcept { return barLineDrawer.get(); }

    /** The gauge shown for a job of that name, or null. */
    ProgressGaugeGuiAttachment* findGauge (const juce::String& taskName) const;

    const WaveformTileCache& getTileCache() const noexcept { return tileCache; }
    std::shared_ptr<WaveformDisplay> getShownDisplay() const { return shownDisplay; }
    bool isSelecting() const noexcept { return selecting; }

    // juce::Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    bool keyPressed (const juce::KeyPress&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override {}

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // ViewAreaDataModel::Listener
    void visibleRangeChanged (juce::Range<double>) override;
    void zoomRefPointChanged (ViewAreaDataModel::ZoomRefPoint) override;

    // TransportModel::Listener
    void transportStateLoaded (juce::ValueTree) override;
    void playheadTimeChanged (double) override;
    void playStateChanged (TransportModel::PlayState) override;
    void selectedRangeChanged (juce::Range<float>) override;

    // AudioThumbnailDataModel::Listener
    void largeThumbnailChanged (std::shared_ptr<WaveformDisplay>) override;
    void stemsThumbnailChanged (std::shared_ptr<WaveformDisplay>) override;

    // BeatsDataModel::Listener
    void beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool) override;

    // AudioDataModel::Listener
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, double lengthSeconds, bool isStems,
                             int reason) override;
    void waveformDataAdded (std::shared_ptr<juce::PositionableAudioSource>, int, int) override;

    // SongAudioPlayer::Listener
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, bool isStems) override;

    // ProgressMonitoredThreadPool::Listener
    void taskStarted (std::shared_ptr<ProgressMonitorTask> task) override;
    void taskFinished (std::shared_ptr<ProgressMonitorTask> task) override;

    /** The stem rows' mute state changed. */
    void stemMuteChanged();
    /** A stem was ignored or taken back: the stem display is drawn without exact ranges. */
    void stemIgnoredChanged();

    /** A lane's gradient colours, top and bottom. */
    using ColourPair = std::pair<juce::Colour, juce::Colour>;

private:

    static ColourPair shadesOf (juce::Colour base, float darker, float brighter, float hue);
    bool isPlayingStems() const;
    double songLength() const;
    bool isSongDocumentOpen() const;
    void setShownDisplay (std::shared_ptr<WaveformDisplay> display);
    void swapDisplay (std::shared_ptr<WaveformDisplay>& slot, std::shared_ptr<WaveformDisplay> display);
    void paintTiles (juce::Graphics& g, juce::Rectangle<int> waveformArea);
    void renderTile (juce::Graphics& g, juce::Range<double> timeRange, juce::Rectangle<int> area);
    void renderStemLanes (juce::Graphics& g, juce::Range<double> timeRange, juce::Rectangle<int> area);
    void drawChannelLane (juce::Graphics& g, juce::Range<double> timeRange, int channel, juce::Rectangle<int> lane,
                          juce::Colour background, juce::Colour top, juce::Colour bottom);
    double timeForX (int x) const;
    void updateSelection (const juce::MouseEvent& e);
    void collapseSelection();
    void handleWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    static juce::MouseCursor makeRangeCursor();

    ViewAreaDataModel* viewArea;
    TransportModel* transport;
    AudioThumbnailDataModel* thumbnails;
    BeatsDataModel* beats;
    AudioDataModel* audio;
    StemsDataModel* stems;
    SongAudioPlayer* player = nullptr;
    bool playingStems = false; // as the player last reported

    StemRowSource* audioTrackHeader = nullptr;
    std::shared_ptr<WaveformDisplay> shownDisplay, songDisplay, stemsDisplay;
    WaveformTileCache tileCache;
    juce::Image shiftedTile; // a tile moved by a fraction of a pixel while the view scrolls
    std::vector<ColourPair> laneColours;
    bool stemsAsMono = true;
    bool stemsColourBackground = false;
    bool showsStemsViewer = false;
    double zoom = 1.0;
    bool selecting = false;
    float selectionStart = 0.0f, selectionEnd = 0.0f;
    juce::Point<int> mouseDownPosition, lastMousePosition;
    juce::MouseCursor rangeCursor;
    // The pool installed when the view was made (CoreServices::jobPool): its loading and
    // separation jobs get gauges. Not owned; the program's pool outlives every view.
    ProgressMonitoredThreadPool* jobPool = nullptr;
    std::map<juce::String, std::unique_ptr<ProgressGaugeGuiAttachment>> gauges;
    std::unique_ptr<BarLineDrawer> barLineDrawer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
