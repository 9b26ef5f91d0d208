/*
 * Drives a count-in as a small state machine that two sources advance: clicks arriving through
 * onTick and the component's own timer. StartCountIn stores the metronome's on state, resets the
 * counters and installs the click callback; the first timer step then starts the fixed-tempo
 * clicks. onTick counts them and hands the last one back to the timer, which waits out the
 * remaining click length. The normal end, a key press and a stall all leave through finish, which
 * alone starts playback and restores the metronome.
 */
#include "ui/transport/CountInComponent.h"

#include "app/CoreServices.h"
#include "audio/MetronomeAudioSource.h"
#include "ui/settings/ThemeColours.h"

CountInComponent::CountInComponent (MetronomeDataModel& m, TransportModel& t, MetronomeAudioSource* source)
    : metronome (m), transport (t), clickSource (source)
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
}

CountInComponent::~CountInComponent()
{
    // Stopped before anything else, so no timer step can run into a half-destroyed object.
    stopTimer();
    if (auto* source = findClickSource())
        source->clearBeatCallback();
    // Lowered here as well as in finish, so a component deleted halfway does not leave the flag
    // raised.
    metronome.setCountInRunning (false);
}

MetronomeAudioSource* CountInComponent::findClickSource() const
{
    // Looked up on each use, and the result may be null, so callers test it.
    return clickSource != nullptr ? clickSource : coreServices().metronomeSource;
}

void CountInComponent::StartCountIn (juce::Component* parent, juce::Point<int> centre, int bars, int bpb,
                                     float tempo, int clicksPerBeat, float secondsPerClick, int numClicks)
{
    // Read before switching the metronome off, or the count-in would never switch it back on.
    metronomeWasOn = metronome.isEnabled() || metronome.isAutoOnPlay();
    metronome.setEnabled (false);
    metronome.setCountInRunning (true);

    numBars = juce::jlimit (1, MetronomeDataModel::kMaxCountInBars, bars);
    beatsPerBar = juce::jmax (1, bpb);
    bpm = tempo;
    // At least 1, because onTick divides by it; a beatsPerBar of at least 1 likewise keeps the
    // shown beat within a real bar.
    subdivisions = juce::jmax (1, clicksPerBeat);
    secondsPerTick = secondsPerClick;
    ticksLeft = numClicks;
    totalClicks = numClicks;
    endedBy = {};
    tickCount = 0;
    // Zero, so that the first click on a beat turns it into 1; until then paint shows 1 anyway.
    shownBeat = 0;

    if (parent != nullptr)
    {
        setBounds (parent->getLocalBounds());
        parent->addAndMakeVisible (this);
        toFront (false);
    }
    // Keys reach the count-in from the moment it shows: until the first timer callback (late on a
    // busy machine) a Space would go to the work area, whose commands are off while counting in.
    if (isShowing())
        grabKeyboardFocus();
    // In the component's own coordinates: a centre of (400, 300) gives a box from (300, 240) to
    // (500, 360).
    box = { (float) centre.x - 100.0f, (float) centre.y - 60.0f, 200.0f, 120.0f };

    // The callback may outlive the component, hence the safe pointer instead of a bare this.
    if (auto* source = findClickSource())
        source->setBeatCallback ([safe = juce::Component::SafePointer<CountInComponent> (this)] (int n)
                                 {
                                     if (safe != nullptr)
                                         safe->onTick (n);
                                 });
    state = starting;
    startTimer (100);
    juce::Logger::writeToLog ("Count-in: " + juce::String (numClicks) + " clicks, " + juce::String (secondsPerClick, 3)
                              + " s apart, then playback from " + juce::String (transport.getPlayheadTime(), 3) + " s");
}

void CountInComponent::onTick (int n)
{
    // Clicks that still arrive after the last one, or after a key has ended the count-in, are
    // dropped here.
    if (state != counting && state != starting)
        return;
    ++tickCount;
    // Read before the decrement: with 4 clicks the fourth finds ticksLeft at 1 and is the last. A
    // count of 0 also ends at the first click.
    const bool last = ticksLeft <= 1;
    --ticksLeft;
    lastProgressMs = juce::Time::getMillisecondCounterHiRes();
    // With 2 clicks per beat and 4 beats per bar, tick numbers 0, 2, 4, 6 and 8 show 1, 2, 3, 4
    // and 1 again; odd ticks leave the number alone.
    if (n % subdivisions == 0)
        shownBeat = shownBeat >= beatsPerBar ? 1 : shownBeat + 1;
    if (last)
    {
        if (auto* source = findClickSource())
            source->clearBeatCallback();
        state = lastClickDone;
        // Replaces the 30 Hz polling, so the next timer callback is the lastClickDone step, about
        // 40 ms from now.
        startTimer (40);
    }
    repaint (box.toNearestInt().expanded (2));
}

void CountInComponent::timerCallback()
{
    switch (state)
    {
        case starting:
            if (isShowing())
                grabKeyboardFocus();
            metronome.startFixedTempo (bpm, beatsPerBar);
            state = counting;
            lastProgressMs = juce::Time::getMillisecondCounterHiRes();
            startTimerHz (30);
            break;
        // At 0.5 s per click the limit is 1500 ms since the last click, or since counting began.
        case counting:
            // Clicks that never come (no device, a full event queue) must not block the work area.
            if (juce::Time::getMillisecondCounterHiRes() - lastProgressMs > (2.0 * secondsPerTick + 0.5) * 1000.0)
                finish ("without its clicks");
            break;
        case lastClickDone:
            metronome.setEnabled (false);
            // Waits out the rest of the last click: at 0.5 s per click this is 455 ms, which with
            // the 40 ms already spent makes 495 ms. Very short clicks would give zero or less, so
            // 1 ms is the floor.
            startTimer (juce::jmax (1, juce::roundToInt ((secondsPerTick - 0.045f) * 1000.0f)));
            state = finishing;
            break;
        case finishing:
            finish (endedBy.isNotEmpty() ? "by the " + endedBy + " key" : "after its last click");
            // Returns without a repaint, as finish has already taken the component off its parent.
            return;
        case idle:
        case done:
            stopTimer();
            return;
    }
    repaint (box.toNearestInt().expanded (2));
}

void CountInComponent::finish (const juce::String& howEnded)
{
    stopTimer();
    // Set before playback starts, so later clicks and keys find the sequence over.
    state = done;
    juce::Logger::writeToLog ("Count-in ended " + howEnded + " (" + juce::String (tickCount) + " of "
                              + juce::String (totalClicks) + " clicks)");
    if (auto* source = findClickSource())
        source->clearBeatCallback();

    // The count-in's own clicks stop; playback starts first, so that a metronome that was on
    // comes back on the song's beats rather than running free for a moment.
    metronome.setEnabled (false);
    metronome.setFixedTempo (false);
    transport.setPlayState (TransportModel::Playing);
    if (metronomeWasOn)
        metronome.setEnabled (true);
    metronome.setCountInRunning (false);
    // The parent never owned the component, so this hides it without deleting it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

bool CountInComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool running = state == starting || state == counting || state == lastClickDone || state == finishing;
    if (running && (code == juce::KeyPress::spaceKey || code == juce::KeyPress::escapeKey))
    {
        // Jumps over the remaining steps from any running state. The state change makes onTick
        // ignore further clicks, and finish runs from the timer rather than inside the key event.
        state = finishing;
        endedBy = code == juce::KeyPress::spaceKey ? "Space" : "Escape";
        startTimer (1); // playback starts at once
    }
    return true; // every key is consumed while counting in
}

void CountInComponent::paint (juce::Graphics& g)
{
    if (state == idle || state == done)
        return;
    const auto inner = box.reduced (2.0f);
    g.setColour (findColour (ThemeColours::onPrimary));
    g.fillRoundedRectangle (inner, 8.0f);
    // Clicks beyond the whole bars get a green frame: for one bar of 4 beats with one click each,
    // that is from the fifth click on.
    const bool leadIn = tickCount > subdivisions * numBars * beatsPerBar;
    g.setColour (leadIn ? juce::Colour (50, 205, 50) : findColour (ThemeColours::controlPrimary));
    g.drawRoundedRectangle (inner, 8.0f, 4.0f);
    g.setColour (findColour (ThemeColours::controlPrimary));
    g.setFont (countFont);
    g.drawText (juce::String (juce::jmax (1, shownBeat)), box, juce::Justification::centred, false);
}
