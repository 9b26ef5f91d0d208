#pragma once

#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MetronomeAudioSource;

/** The count-in before a counted-in start: the metronome clicks the given bars at a fixed tempo
    while a box in the middle of the work area shows the beat number, then playback starts on the
    beat where the playhead stands.

    It covers its parent and takes the keyboard focus while it runs, so the work area is blocked;
    Space or Escape starts playback at once. A count-in whose clicks never arrive ends on its own
    after two click lengths plus half a second. Its start and its end (and what ended it) go to
    the log. Message thread only; the models and the click source are not owned and must outlive
    the component.
*/
class CountInComponent : public juce::Component,
                         private juce::Timer
{
public:
    /** Steps of the sequence. */
    enum State : int { idle = 0, starting = 1, counting = 2, lastClickDone = 4, finishing = 5, done = 6 };

    /** clickSource: where the click callback is installed (null: the application's). */
    CountInComponent (MetronomeDataModel& metronome, TransportModel& transport, MetronomeAudioSource* clickSource = nullptr);
    ~CountInComponent() override;

    /** Starts the count-in over the parent: remembers whether the metronome was on (or set to
        switch on with playback) before switching it off, raises the model's count-in-running
        flag and clicks numClicks clicks at bpm (clicksPerBeat per beat, secondsPerClick apart). */
    void StartCountIn (juce::Component* parent, juce::Point<int> centre, int bars, int beatsPerBar,
                       float bpm, int clicksPerBeat, float secondsPerClick, int numClicks);

    State getState() const noexcept { return state; }
    int getShownBeat() const noexcept { return shownBeat; }
    int getTickCount() const noexcept { return tickCount; }
    int getClicksLeft() const noexcept { return ticksLeft; }
    float getSecondsPerClick() const noexcept { return secondsPerTick; }
    bool getMetronomeWasOn() const noexcept { return metronomeWasOn; }

    /** One click reported by the click source (message thread). */
    void onTick (int tickNumber);

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void timerCallback() override;
    void finish (const juce::String& howEnded);
    MetronomeAudioSource* findClickSource() const;

    MetronomeDataModel& metronome;
    TransportModel& transport;
    MetronomeAudioSource* clickSource;
    juce::Font countFont { 72.0f, juce::Font::bold };
    juce::Rectangle<float> box;
    State state = idle;
    bool metronomeWasOn = false;
    int shownBeat = 1;
    int beatsPerBar = 4;
    int numBars = 1;
    float bpm = 120.0f;
    int ticksLeft = 0;
    int totalClicks = 0;
    juce::String endedBy; // the key that cut the count-in short, empty while none did
    float secondsPerTick = 0.5f;
    int tickCount = 0;
    int subdivisions = 1;
    double lastProgressMs = 0.0; // when counting started or the last click arrived

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountInComponent)
};
