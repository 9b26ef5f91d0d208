/*
 * Steps the song's playback speed from a start to an end tempo as loop passes finish. Settings
 * live in the state tree and reach the listeners through its property callback, while the running
 * tempo and repeat counter are plain members with a progress call of their own. A finished pass
 * enters through stepTempo, which counts a repeat or moves the tempo, and applyTempo turns the
 * result into a speed ratio. The song tempo taken in initialise caps the BPM values, so that call
 * must come before loadState.
 */
#include "model/practice/PhraseTrainerDataModel.h"

#include "app/DataModelStore.h"
#include "model/DspDataModel.h"
#include "model/practice/TransportModel.h"

#include <cmath>

PhraseTrainerDataModel::PhraseTrainerDataModel (juce::ValueTree tree)
    : TrainerDataModel (std::move (tree), IDs::PhraseTrainerEnabled)
{
}

PhraseTrainerDataModel::~PhraseTrainerDataModel()
{
    if (beats != nullptr)
        beats->removeListener (this);
}

void PhraseTrainerDataModel::initialise()
{
    transport = DataModelStore::Get<TransportModel>();
    dsp = DataModelStore::Get<DspDataModel>();
    auto* bars = DataModelStore::Get<BeatsDataModel>();
    if (beats != bars)
    {
        if (beats != nullptr)
            beats->removeListener (this);
        beats = bars;
        beats->addListener (this);
    }
    songTempo = beats->getAverageBpm();
}

// A value below 1, or NaN, fails the comparison and gives 1. With a song tempo of 120, 250 becomes
// 240.
float PhraseTrainerDataModel::limitBpm (float bpm) const
{
    // Tempos run from 1 BPM up to twice the song's; with no song tempo both limits are 0.
    return bpm >= 1.0f ? juce::jmin (bpm, (float) (2.0 * songTempo)) : 1.0f;
}

void PhraseTrainerDataModel::loadState (const juce::ValueTree& saved, juce::UndoManager*)
{
    // Holds back the property callbacks until the whole state is in place. The enabled flag is
    // written directly and not through setEnabled, so this method leaves the song's speed alone.
    loading = true;
    if (isEnabled() || ! state.hasProperty (IDs::PhraseTrainerEnabled))
        state.setProperty (IDs::PhraseTrainerEnabled, false, nullptr);

    const bool on = (bool) saved.getProperty (IDs::PhraseTrainerEnabled, false);
    const auto start = juce::jlimit (1.0f, 300.0f, (float) saved.getProperty (IDs::PhraseStartBpm, 1.0f));
    const auto end = juce::jlimit (1.0f, 300.0f, (float) saved.getProperty (IDs::PhraseEndBpm, 1.0f));
    const auto inc = juce::jlimit (1.0f, 300.0f, (float) saved.getProperty (IDs::PhraseIncBpm, 5.0f));
    const auto repeats = juce::jlimit (0, 100, (int) saved.getProperty (IDs::PhraseNumRepeats, 3));
    const auto preTempo = juce::jlimit (0.15f, 2.0f, (float) saved.getProperty (IDs::PhrasePreTempo, 1.0f));

    const auto limit = (float) (2.0 * songTempo);
    const auto s = juce::jmin (limit, start), e = juce::jmin (limit, end);
    state.setProperty (IDs::PhraseStartBpm, juce::jmin (s, e), nullptr);
    state.setProperty (IDs::PhraseEndBpm, juce::jmax (e, getStartBpm()), nullptr);
    writeIfChanged (IDs::PhraseIncBpm, inc);
    writeIfChanged (IDs::PhraseNumRepeats, (float) repeats);
    writeIfChanged (IDs::PhrasePreTempo, preTempo);
    state.setProperty (IDs::PhraseTrainerEnabled, on, nullptr);

    currentTempo = 0.0;
    repeatCounter = 0;
    finished = false;
    loading = false;
    listeners.call ([] (Listener& l) { l.phraseTrainerStateLoaded(); });

    // The loading flag must be false by now, or these repeated announcements would be dropped.
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        valueTreePropertyChanged (state, name);
    }
}

void PhraseTrainerDataModel::setEnabled (bool on)
{
    if (on == isEnabled())
        return;
    if (on)
    {
        if (dsp != nullptr)
            state.setProperty (IDs::PhrasePreTempo, dsp->speed.get(), nullptr);
        // The position is set before the enabled property is written, because that write tells the
        // listeners at once. No tempo is applied here; that is left to restart or stepTempo.
        finished = false;
        currentTempo = getStartBpm();
        repeatCounter = 1;
        setLooperCurrentLoop (transport, 0);
    }
    else if (dsp != nullptr)
    {
        dsp->setSpeed (getPreTempo(), nullptr);
    }
    state.setProperty (IDs::PhraseTrainerEnabled, on, nullptr);
}

void PhraseTrainerDataModel::restart()
{
    finished = false;
    currentTempo = getStartBpm();
    repeatCounter = 1;
    setLooperCurrentLoop (transport, 0);
    applyTempo();
    sendProgressChanged();
}

void PhraseTrainerDataModel::setBpmRange (float start, float end)
{
    state.setProperty (IDs::PhraseStartBpm, juce::jmin (limitBpm (start), limitBpm (end)), nullptr);
    // Reads back the start just written, so a reversed range such as 140 to 100 becomes 100 to
    // 100.
    state.setProperty (IDs::PhraseEndBpm, juce::jmax (limitBpm (end), getStartBpm()), nullptr);
}

void PhraseTrainerDataModel::setStartBpm (float bpm)
{
    state.setProperty (IDs::PhraseStartBpm, juce::jmin (limitBpm (bpm), getEndBpm()), nullptr);
}

void PhraseTrainerDataModel::setEndBpm (float bpm)
{
    state.setProperty (IDs::PhraseEndBpm, juce::jmax (limitBpm (bpm), getStartBpm()), nullptr);
}

void PhraseTrainerDataModel::setIncBpm (float bpm)
{
    if (std::isfinite (bpm))
        state.setProperty (IDs::PhraseIncBpm, bpm, nullptr);
}

void PhraseTrainerDataModel::setNumRepeats (int repeats)
{
    state.setProperty (IDs::PhraseNumRepeats, (float) repeats, nullptr);
    // Lowering the repeats from 5 to 3 pulls a counter of 5 back to 3. With 0 repeats, finished
    // passes no longer move the tempo.
    repeatCounter = repeats != 0 ? juce::jmin (repeatCounter, repeats) : 0;
}

int PhraseTrainerDataModel::getNumSteps() const
{
    const double start = getStartBpm(), end = getEndBpm(), inc = getIncBpm();
    if (std::abs (start - end) < 1.0 || ! (inc > 0.001))
        return 1;
    double t = start;
    for (int n = 1; n < 1000; ++n)
    {
        if (std::abs (t - end) < 1.0)
            return n;
        // The last increment is cut short at the end: 100 to 112 by 5 gives 100, 105, 110 and 112,
        // so 4. A tempo less than 1 BPM from the end counts as the end, as in stepTempo.
        t = juce::jmin (t + inc, end);
        if (std::abs (t - end) < 1.0)
            t = end;
    }
    return 999;
}

bool PhraseTrainerDataModel::stepTempo (int step)
{
    const int repeats = getNumRepeats();
    const double start = getStartBpm(), end = getEndBpm(), inc = getIncBpm();
    if (step == 0)
    {
        if (repeats == 0)
            return false;
        // With 3 repeats, the first two finished passes raise the counter to 2 and 3; the third
        // falls through and raises the tempo.
        if (repeatCounter < repeats)
        {
            ++repeatCounter;
            sendProgressChanged();
            return false;
        }
    }

    double t = currentTempo;
    int direction = 0;
    if (step != -1)
    {
        if (std::abs (currentTempo - end) < 1.0)
        {
            finished = true;
            sendProgressChanged();
            return true;
        }
        repeatCounter = 1;
        t = currentTempo + inc;
        if (std::abs (t - end) < 1.0 || t > end)
            t = end;
        direction = 1;
    }
    else
    {
        repeatCounter = 1;
        // Less than 1 BPM above the start, or below it, there is no earlier tempo to go to, so
        // direction stays 0 and the looper keeps its pass number.
        if (currentTempo >= start && std::abs (currentTempo - start) >= 1.0)
        {
            t = currentTempo - inc;
            direction = -1;
        }
        else
        {
            t = start;
        }
    }

    // Stops a step down at the start: with a start of 100, going from 103 by 5 gives 98, which
    // becomes 100.
    currentTempo = t >= start ? juce::jmin (t, end) : start;
    if (transport != nullptr && direction != 0)
        setLooperCurrentLoop (transport, transport->getLooperCurrentLoop() + direction);
    applyTempo();
    sendProgressChanged();
    return false;
}

void PhraseTrainerDataModel::applyTempo()
{
    if (! isEnabled() || dsp == nullptr || beats == nullptr)
        return;
    const auto songBpm = beats->getAverageBpm();
    // Without a song tempo (no beats yet) there is no ratio to play at: the speed stays.
    if (! (songBpm > 0.0f) || ! std::isfinite (songBpm) || ! (currentTempo > 0.0))
        return;
    // A tempo of 90 in a 120 BPM song gives 0.75. The snap below removes rounding noise, so that
    // the song's own tempo plays at exactly 1.
    auto ratio = (float) (currentTempo / songBpm);
    if (std::abs (ratio - 1.0f) < 1.0e-5f)
        ratio = 1.0f;
    dsp->setSpeed (ratio, nullptr);
}

void PhraseTrainerDataModel::sendProgressChanged()
{
    listeners.call ([] (Listener& l) { l.phraseTrainerProgressChanged(); });
}

void PhraseTrainerDataModel::avgBpmChanged (float bpm)
{
    // Used by later limits only; the stored BPM values and the current speed stay as they are.
    songTempo = bpm;
}

void PhraseTrainerDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears of changes in child trees, which the comparison filters out.
    if (loading || tree != state)
        return;
    listeners.call ([&tree, &property] (Listener& l) { l.phraseTrainerPropertyChanged (tree, property); });
    if (property == IDs::PhraseTrainerEnabled)
    {
        const bool on = isEnabled();
        listeners.call ([on] (Listener& l) { l.phraseTrainerEnabledChanged (on); });
    }
}
