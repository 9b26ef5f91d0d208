#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "app/Identifiers.h"
#include "model/TimeRangeVar.h"

class TransportModel;

/** What part of the song the waveform workspace shows and how the view follows the playhead
    ("WaveView" tree). Ranges are in seconds. Message thread only. */
class ViewAreaDataModel : private juce::ValueTree::Listener
{
public:
    enum AutoScrollType : int { noScroll = 0, jumpScroll = 1, continuousScroll = 2 };
    using ZoomRefPoint = int;
    using MouseWheelAction = int;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void totalRangeChanged (juce::Range<double>) {}
        virtual void visibleRangeChanged (juce::Range<double>) {}
        virtual void visibleLengthChanged (double) {}
        virtual void autoScrollTypeChanged (AutoScrollType) {}
        virtual void mouseWheelActionChanged (MouseWheelAction) {}
        virtual void zoomRefPointChanged (ZoomRefPoint) {}
        virtual void jumpScrollZoneChanged (juce::Range<double>) {}
        virtual void playheadConstantChanged (float) {}
    };

    /** The scrolling preferences taken over on every song load (normally from the settings). */
    struct ScrollPreferences
    {
        int autoScroll = jumpScroll;
        int zoomRefPoint = 1;
        float playheadConstant = 0.5f;
        juce::Range<double> jumpScrollZone { 0.1f, 0.9f };
        int mouseWheelAction = 0;
    };

    explicit ViewAreaDataModel (juce::ValueTree tree);
    ~ViewAreaDataModel() override;

    juce::ValueTree getState() const { return state; }

    /** Takes over a song's stored view; the scrolling preferences come from the settings. */
    void setViewState (const juce::ValueTree& loaded);
    void setViewState (const juce::ValueTree& loaded, const ScrollPreferences& preferences);

    /** Scrolls without changing the visible length, clamped to the song. */
    void setVisibleStart (double start);
    /** Sets position and length, clamped to the song. */
    void setVisibleRange (juce::Range<double> range, juce::UndoManager* undoManager);
    /** Follows the playhead according to the auto-scroll type. */
    void autoScroll (double playheadTime, bool jump);
    /** Brings a time to the start of the jump-scroll zone. */
    void scrollToTime (double time);
    void scrollLeft();
    void scrollRight();
    void setAutoScrollType (AutoScrollType type);

    /** The transport consulted for loops and play state (may be null). */
    void setTransport (TransportModel* transportModel) { transport = transportModel; }

    double getVisibleLength() const { return visibleLength; }
    double getZoom() const { return zoom; }

    /** Mouse buttons held in the waveform work area; automatic scrolling pauses while above 0. */
    int mouseDownCount = 0;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    juce::Range<double> clampToSong (juce::Range<double>) const;

    double visibleLength = 0.0001;
    double zoom = 1.0;

public:
    juce::ValueTree state;
    juce::CachedValue<juce::Range<double>> totalRange, visibleRange;
    juce::CachedValue<int> autoScrollType, zoomRefPoint;
    juce::CachedValue<juce::Range<double>> jumpScrollZone;
    juce::CachedValue<float> playheadConstant;
    juce::CachedValue<int> mouseWheelAction;

private:
    juce::ListenerList<Listener> listeners;
    TransportModel* transport = nullptr;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewAreaDataModel)
};
