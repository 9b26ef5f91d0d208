/*
 * Keeps the playhead, play state and loop of a song in one ValueTree and announces their changes.
 * Setters write the tree, and the tree calls valueTreePropertyChanged, which refreshes the cached
 * values and makes the matching listener call, so a write made to the tree from outside is
 * announced the same way. Scrubbing and completed loop passes are not in the tree and go to the
 * listeners directly. Loop moves work from nominal regions kept beside the tree, which holds the
 * clamped and snapped ones. loadState also registers with the audio engine, and until a device is
 * reported every play request is stored as DeviceUnavailable.
 */
#include "model/practice/TransportModel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"

#include <cmath>

namespace
{
const juce::Identifier kSpacebarPlaysFromLast { "SpacebarPlaysFromLast" };
}

TransportModel::TransportModel (juce::ValueTree tree, TransportTimeline& timeline)
    : state (std::move (tree)),
      ownerTimeline (timeline),
      aliveToken (std::make_shared<TransportModel*> (this))
{
    // Binding writes nothing: the defaults given here are only what the cached values return while
    // the tree lacks the property.
    playheadTime.referTo (state, playheadTimeId, nullptr, 0.0);
    playheadJumpedToTime.referTo (state, playheadJumpedId, nullptr, 0.0);
    lastPlayheadStartTime.referTo (state, lastStartId, nullptr, 0.0);
    selectedRangeValue.referTo (state, selectedRangeId, nullptr, floatRangeToVar ({}));
    playState.referTo (state, playStateId, nullptr, 0);
    loopRegionValue.referTo (state, loopRegionId, nullptr, floatRangeToVar ({}));
    loopInnerRegionValue.referTo (state, loopInnerRegionId, nullptr, floatRangeToVar ({}));
    looping.referTo (state, isLoopingId, nullptr, false);
    looperCurrentLoop.referTo (state, currentLoopId, nullptr, 1);
    looperNumRepeats.referTo (state, numRepeatsId, nullptr, 0);
    loopMode.referTo (state, loopModeId, nullptr, 0);
    looperBeatsToMove.referTo (state, beatsToMoveId, nullptr, 8);
    looperPercentOfLoop.referTo (state, percentOfLoopId, nullptr, 100);

    // After the cached values, so theirs are current when this model's callback runs.
    state.addListener (this);
}

TransportModel::~TransportModel()
{
    *aliveToken = nullptr;
    // The stored pointer is used only if it is still the engine in the core services, since an
    // engine that was replaced or withdrawn may no longer exist.
    if (registeredEngine != nullptr && coreServices().audioEngine.load() == registeredEngine)
        registeredEngine->removeListener (this);
    state.removeListener (this);
}

// ---------------------------------------------------------------------------------------------

juce::var TransportModel::floatRangeToVar (juce::Range<float> r)
{
    char text[96];
    // A float needs at most 47 characters with "%f", so two of them, the bar and the terminator
    // just fit in 96. A range of 1.5 to 2.25 becomes "1.500000|2.250000".
    std::snprintf (text, sizeof (text), "%f|%f", (double) r.getStart(), (double) r.getEnd());
    return juce::String (text);
}

juce::Range<float> TransportModel::rangeFromVar (const juce::var& v)
{
    const auto text = v.toString();
    const float start = text.upToFirstOccurrenceOf ("|", false, false).getFloatValue();
    // A missing end reads 0 and is then raised to the start, so "3" gives 3..3, "4|2" gives 4..4
    // and an empty text gives 0..0.
    const float end = text.contains ("|") ? text.fromFirstOccurrenceOf ("|", false, false).getFloatValue() : 0.0f;
    auto safe = [] (float f) { return std::isfinite (f) ? f : 0.0f; };
    return { safe (start), juce::jmax (safe (start), safe (end)) };
}

template <typename T>
void TransportModel::setValue (juce::CachedValue<T>& cv, const juce::Identifier& id, T value, juce::UndoManager* um)
{
    // A cached value returns its default while the property is missing, so comparing values alone
    // would never store a value equal to the default.
    if (cv.get() != value || ! state.hasProperty (id))
        state.setProperty (id, value, um);
}

void TransportModel::setRange (const juce::Identifier& id, juce::Range<float> r, juce::UndoManager* um)
{
    // Ranges are compared as text, so a difference lost in the six printed decimals causes no
    // write and no listener call.
    const auto text = floatRangeToVar (r);
    if (state[id] != text || ! state.hasProperty (id))
        state.setProperty (id, text, um);
}

double TransportModel::clampToSongLength (double t) const
{
    const double length = songTimeline != nullptr ? songTimeline->getAudioModelLength() : 0.0;
    // With no length known there is nothing to clamp to, and clamping to 0 would throw every time
    // back to the start.
    if (length <= 0.0)
        return t;
    return juce::jlimit (0.0, length, t);
}

float TransportModel::beatsLength() const
{
    return songTimeline != nullptr ? (float) songTimeline->getBeatsModelLength() : 0.0f;
}

float TransportModel::snap (double t) const
{
    return songTimeline != nullptr ? songTimeline->snapTime (t) : (float) t;
}

juce::Range<float> TransportModel::clampRange (juce::Range<float> r) const
{
    const float L = beatsLength();
    const float start = juce::jmax (r.getStart(), 0.0f);
    // The end is cut to the song length but never falls before the start: with a length of 100,
    // 90..120 becomes 90..100. With a length of 0 the range collapses to its start.
    const float end = juce::jmax (juce::jmin (L, r.getEnd()), start);
    return { start, end };
}

// ---------------------------------------------------------------------------------------------

void TransportModel::setPlayheadTime (double t, juce::UndoManager* um, bool alsoSetStart)
{
    // While a loop plays, a jump beyond its end is dropped entirely; a jump to before its start is
    // still accepted.
    if (looping.get() && playState.get() == Playing && t > getLoopRegion().getEnd())
        return;

    // NaN compares false with everything, so it passes both the loop test above and t < 0.0 and
    // needs its own check.
    if (t < 0.0 || std::isnan (t))
        t = 0.0;

    setValue (playheadTime, playheadTimeId, clampToSongLength (t), um);

    // Every call reaches the listeners, also a jump to the same time.
    setValue (playheadJumpedToTime, playheadJumpedId, t, nullptr);
    // The write above is silent when the time is unchanged, so this message covers that case. When
    // the time did change, listeners hear the jump twice.
    state.sendPropertyChangeMessage (playheadJumpedId);

    if (alsoSetStart)
        setValue (lastPlayheadStartTime, lastStartId, t, um);
}

void TransportModel::updatePlayheadFromPlayback (double t, juce::UndoManager* um)
{
    // During scrubbing the playhead belongs to the user, so positions reported by playback are
    // ignored.
    if (t == playheadTime.get() || scrubbing || ! std::isfinite (t))
        return;

    const double old = playheadTime.get();
    setValue (playheadTime, playheadTimeId, clampToSongLength (t), um);

    // A wrap shows as a playhead that falls back from within 0.2 of the loop's end. In a loop of
    // 10..20, going from 19.9 to 10.05 completes a pass, while going from 15 to 12 does not,
    // because 15.2 is still short of 20.
    if (looping.get() && old > playheadTime.get() + 0.001 && old + 0.2 > getLoopRegion().getEnd())
    {
        listeners.call ([t] (Listener& l) { l.loopRestartedAt (t); });
        listeners.call ([] (Listener& l) { l.loopPassCompleted(); });
    }
}

void TransportModel::setScrubbing (bool b)
{
    if (b == scrubbing)
        return;
    scrubbing = b;
    listeners.call ([b] (Listener& l) { l.scrubbingChanged (b); });
}

void TransportModel::setPlayState (PlayState s)
{
    // Any play state command ends scrubbing, and listeners hear that before they hear of the new
    // play state.
    if (scrubbing)
    {
        scrubbing = false;
        listeners.call ([] (Listener& l) { l.scrubbingChanged (false); });
    }

    // Without a device the request is replaced, not refused, so listeners see DeviceUnavailable
    // whatever was asked for.
    const int effective = deviceAvailable.load() ? (int) s : (int) DeviceUnavailable;
    setValue (playState, playStateId, effective, nullptr);
}

void TransportModel::setLooping (bool b, juce::UndoManager* um)
{
    setValue (looping, isLoopingId, b, um);
    // An empty inner region leaves nothing to repeat, so turning looping on during playback stops
    // the player.
    if (b && getLoopInnerRegion().isEmpty() && looping.get() && playState.get() == Playing)
        setPlayState (Stopped);
}

void TransportModel::setLoopInnerRegion (juce::Range<float> r, juce::UndoManager* um)
{
    setRange (loopInnerRegionId, clampRange (r), um);
    // Reads back the clamped value just stored, so the next loop move measures its margins from
    // what the tree really holds.
    nominalInner = getLoopInnerRegion();
    if (r.getEnd() == r.getStart() && playState.get() == Playing && looping.get())
        setPlayState (Stopped);
}

void TransportModel::setLoopRegion (juce::Range<float> r, juce::UndoManager* um)
{
    setRange (loopRegionId, clampRange (r), um);
    nominalOuter = getLoopRegion();
}

void TransportModel::setSelectedRange (juce::Range<float> r, juce::UndoManager* um)
{
    // Unlike the loop regions, the selection is not clamped to the song; only its order is put
    // right when it is read.
    setRange (selectedRangeId, r, um);
}

bool TransportModel::playheadInside (juce::Range<float> outer) const
{
    const float P = (float) playheadTime.get();
    // The end is exclusive, with a small tolerance, so a playhead resting on the loop's end counts
    // as outside.
    return P >= outer.getStart() && P < outer.getEnd() && std::abs (outer.getEnd() - P) >= 0.00001f;
}

// Places the inner region first and then the outer one around it. The margins come from the
// nominal regions, which are neither clamped nor snapped, so a margin cut off at the song's edge
// returns later. With outer 8..22 and inner 10..20 the lead is 2; moving to 1 stores an outer
// start of 0 but keeps -1 as nominal, so a later move to 30 starts the outer region at 28 again.
void TransportModel::moveLoopRegions (float s, float e, bool snapToBeats, bool undoable)
{
    auto* um = undoable ? songUndoManager : nullptr;
    const float L = beatsLength();

    const float oS = nominalOuter.getStart(), oE = nominalOuter.getEnd();
    const float iS = nominalInner.getStart(), iE = nominalInner.getEnd();
    const bool wasInside = playheadInside (nominalOuter);

    const float lead = iS - oS;
    // The tail is at least the negative lead, which keeps the nominal outer end from falling
    // before the outer start.
    const float tail = juce::jmax (oE - iE, oS - iS);

    // Keeps the nominal length: with inner 10..20 and s = 12, e becomes 22.
    if (e == -1.0f)
        e = iE + (s - iS);

    // Nominal inner region (e < s collapses to e).
    float ns = s, ne = e;
    if (ne < ns)
        ns = ne;
    nominalInner = { ns, ne };

    float m = ns, o = ne;
    // A start before 0 shifts the whole region and keeps its length, so -3..5 becomes 0..8.
    // Snapping likewise moves the end along with the start, before the end is snapped on its own
    // below.
    if (m < 0.0f)
    {
        o = juce::jmax (o - m, 0.0f);
        m = 0.0f;
    }
    else if (snapToBeats)
    {
        const float u = snap (m);
        o = juce::jmax (o - m + u, u);
        m = u;
    }

    // Leaves at least 0.2 between the loop's start and the song's end: with L = 100, 99.9..109.9
    // shifts to 99.8..109.8, and the next step cuts the end to 100.
    if (m > L - 0.2f)
    {
        const float m2 = L - 0.2f;
        o = juce::jmax (o - m + m2, m2);
        m = m2;
    }

    if (o > L)
    {
        o = L;
        if (L < m)
            m = L;
    }
    else if (snapToBeats)
    {
        o = snap (o);
        if (o < m)
            m = o;
    }
    // In a song shorter than 0.2 the limit above is negative, so both ends are brought back to 0
    // or more.
    m = juce::jmax (0.0f, m);
    o = juce::jmax (m, o);
    setRange (loopInnerRegionId, { m, o }, um);

    const float outerNominalEnd = juce::jmax (ne + tail, ns - lead);
    nominalOuter = { ns - lead, outerNominalEnd };

    // The outer start follows the final inner start, not the requested one, so the lead-in is
    // measured from where the loop really landed.
    float a = m - lead;
    if (a < 0.0f)
        a = 0.0f;
    else if (snapToBeats)
        a = snap (a);

    float b = o + (outerNominalEnd - ne);
    if (b < a)
        a = b;
    if (b > L)
    {
        b = L;
        if (L < a)
            a = L;
    }
    else if (snapToBeats)
    {
        b = snap (b);
        if (b < a)
            a = b;
    }
    // Snapping or a negative lead can put the outer start after the inner one; it is pulled back
    // so the outer region begins no later than the inner.
    if (a > m)
    {
        a = m;
        if (b < m)
            b = m;
    }
    a = juce::jmax (0.0f, a);
    b = juce::jmax (a, b);
    setRange (loopRegionId, { a, b }, um);

    // A playhead that was inside the old loop and is not past the new nominal end stays where it
    // is, so dragging the loop does not interrupt playback. Otherwise it goes to the new outer
    // start.
    if (! wasInside || playheadTime.get() > nominalOuter.getEnd())
        setPlayheadTime (getLoopRegion().getStart(), nullptr, false);

    setValue (lastPlayheadStartTime, lastStartId, (double) getLoopRegion().getStart(), nullptr);
}

bool TransportModel::moveLoop (bool forward)
{
    return moveLoopByMode (forward, (LoopMode) loopMode.get());
}

// Works out a new inner region from the stored one, then lets moveLoopRegions place it without
// undo. Returns false when the mode has no data to step by or the region would not change.
bool TransportModel::moveLoopByMode (bool forward, LoopMode mode)
{
    const auto inner = getLoopInnerRegion();
    const float m0 = inner.getStart(), e0 = inner.getEnd();
    const float len = e0 - m0;
    const float sign = forward ? 1.0f : -1.0f;
    float ns = 0, ne = 0;
    bool snapping = false;

    switch (mode)
    {
        // Stop shares the percentage step. For 10..20 at 50 percent forward, ns = 10 + 50 * 0.01 *
        // 10 = 15, giving 15..25. This is the only step that asks for snapping, as a percentage
        // rarely ends on a beat.
        case Stop:
        case ByPercent:
            ns = m0 + (float) looperPercentOfLoop.get() * sign * 0.01f * len;
            ne = juce::jmax (ns + len, ns);
            snapping = true;
            break;

        case ByBeats:
        {
            std::vector<double> T;
            std::vector<juce::uint32> bars;
            // With an exact grid the step is counted in beats rather than seconds, so it follows
            // tempo changes. For beats at 0, 1, 2, 4, 6 and bars from index 0 to 4, a start of 3
            // lies at beat 2.5; one beat forward is 3.5, which interpolates to 5.
            if (songTimeline != nullptr && songTimeline->getExactGrid (T, bars) && T.size() >= 2 && ! bars.empty())
            {
                const double F = bars.front(), Z = juce::jmin ((double) bars.back(), (double) T.size() - 1.0);
                int k = 0;
                for (size_t i = 0; i < T.size(); ++i)
                    if (T[i] <= (double) m0)
                        k = (int) i;
                // Keeps k + 1 within the bars' range when the loop starts at or after the last
                // beat.
                k = (int) juce::jlimit (F, juce::jmax (F, Z - 1.0), (double) k);
                const double span = T[(size_t) k + 1] - T[(size_t) k];
                const double f = span > 0.0 ? juce::jlimit (0.0, 1.0, ((double) m0 - T[(size_t) k]) / span) : 0.0;
                const double p = juce::jlimit (F, Z, k + f + sign * looperBeatsToMove.get());
                const int c = (int) std::floor (p);
                double t = T[(size_t) c];
                if (p != (double) c && (size_t) c + 1 < T.size())
                    t = T[(size_t) c] + (T[(size_t) c + 1] - T[(size_t) c]) * (p - c);
                ns = (float) t;
                // The position was held at the first or last bar, so there is nowhere left to go
                // and playback stops.
                if (ns == m0)
                {
                    setPlayState (Stopped);
                    return false;
                }
            }
            else
            {
                // Without a grid, the beat length at the loop's start is used for the whole step:
                // 8 beats of 0.5 move a start of 10 to 14. A length that is zero or not finite
                // stops playback.
                const float beat = songTimeline != nullptr ? songTimeline->getBeatLengthInBarAt (m0) : 0.0f;
                if (beat <= 0.0f || ! std::isfinite (beat))
                {
                    setPlayState (Stopped);
                    return false;
                }
                ns = m0 + (float) looperBeatsToMove.get() * sign * beat;
            }
            ne = juce::jmax (e0 - m0 + ns, ns);
            break;
        }

        case ToNextNoteMarker:
        {
            if (songTimeline == nullptr || songTimeline->getNumNoteMarkers() == 0)
                return false;
            ns = forward ? songTimeline->getNextNoteMarkerStart (m0) : songTimeline->getPrevNoteMarkerStart (m0, true);
            ne = songTimeline->getNextNoteMarkerStart (ns);
            // An end equal to the start, or 0, is taken to mean that no marker follows, and the
            // loop then runs to the end of the audio.
            if (ne == ns || ne == 0.0f)
                ne = (float) songTimeline->getAudioModelLength();
            if (ne < ns)
                ns = ne;
            break;
        }

        case ToNextSection:
        {
            if (songTimeline == nullptr || songTimeline->getNumSections() == 0)
                return false;
            ns = forward ? songTimeline->getNextSectionStart (m0) : songTimeline->getPrevSectionStart (m0);
            ne = songTimeline->getNextSectionStart (ns);
            // The last section has no later start to end on, so it too runs to the end of the
            // audio.
            if (ne == ns)
                ne = (float) songTimeline->getAudioModelLength();
            if (ne < ns)
                ns = ne;
            break;
        }

        case ByBar:
        {
            if (songTimeline == nullptr)
                return false;
            ns = (float) (forward ? songTimeline->getNextBarStart (m0) : songTimeline->getPreviousBarStart (m0));
            // Only the start goes to a bar line; the loop keeps its length, so its end need not
            // fall on one.
            ne = juce::jmax (e0 - m0 + ns, ns);
            break;
        }

        default:
            return false;
    }

    if (ns == m0 && ne == e0)
        return false;

    moveLoopRegions (ns, ne, snapping, false);
    // moveLoopRegions leaves a playhead that now lies before the new loop. Moving an outer region
    // from 10..20 to 20..30 with the playhead at 12 would keep it at 12; here it goes to 20.
    if (! playheadInside (nominalOuter))
        setPlayheadTime (getLoopRegion().getStart(), nullptr, false);
    return true;
}

// ---------------------------------------------------------------------------------------------

void TransportModel::loadSpacebarPlaysFromLast()
{
    if (auto* settings = AppSettings::getInstance())
        spacebarPlaysFromLast = (bool) settings->getAppSettingsTree().getProperty (kSpacebarPlaysFromLast, false);
}

void TransportModel::setSpacebarPlaysFromLast (bool b)
{
    spacebarPlaysFromLast = b;
    if (auto* settings = AppSettings::getInstance())
        settings->getAppSettingsTree().setProperty (kSpacebarPlaysFromLast, b, nullptr);
}

void TransportModel::loadState (const juce::ValueTree& saved, juce::UndoManager* um)
{
    // Kept for later undoable loop moves; the writes of the load itself pass no undo manager, so a
    // load cannot be undone step by step.
    songUndoManager = um;
    // Silences valueTreePropertyChanged, so listeners of this model do not see a half-loaded
    // state.
    loading = true;

    auto copyDouble = [&] (juce::CachedValue<double>& cv, const juce::Identifier& id, double def)
    { setValue (cv, id, (double) saved.getProperty (id, def), nullptr); };
    auto copyInt = [&] (juce::CachedValue<int>& cv, const juce::Identifier& id, int def)
    { setValue (cv, id, (int) saved.getProperty (id, def), nullptr); };

    copyDouble (playheadTime, playheadTimeId, 0.0);
    copyDouble (lastPlayheadStartTime, lastStartId, 0.0);
    setValue (looping, isLoopingId, (bool) saved.getProperty (isLoopingId, false), nullptr);
    copyInt (playState, playStateId, 0);
    copyInt (loopMode, loopModeId, 0);
    setRange (loopRegionId, rangeFromVar (saved[loopRegionId]), nullptr);
    setRange (loopInnerRegionId, rangeFromVar (saved[loopInnerRegionId]), nullptr);
    setRange (selectedRangeId, rangeFromVar (saved[selectedRangeId]), nullptr);
    copyInt (looperNumRepeats, numRepeatsId, 0);
    copyInt (looperBeatsToMove, beatsToMoveId, 8);
    copyInt (looperPercentOfLoop, percentOfLoopId, 100);
    copyInt (looperCurrentLoop, currentLoopId, 1);

    const juce::Range<float> zero;
    // When only one of the two regions was saved, the other copies it: an inner region of 10..20
    // without an outer one gives 10..20 for both.
    if (getLoopRegion() == zero)
        setRange (loopRegionId, getLoopInnerRegion(), nullptr);
    setValue (playheadJumpedToTime, playheadJumpedId, (double) (float) playheadTime.get(), nullptr);
    if (getLoopInnerRegion() == zero)
        setRange (loopInnerRegionId, getLoopRegion(), nullptr);

    loading = false;
    if (scrubbing)
    {
        scrubbing = false;
        listeners.call ([] (Listener& l) { l.scrubbingChanged (false); });
    }

    // Must follow the copying above, or the next loop move would take its margins from the
    // previous song's regions.
    nominalInner = getLoopInnerRegion();
    nominalOuter = getLoopRegion();

    listeners.call ([&saved] (Listener& l) { l.transportStateLoaded (saved); });

    // Replays the changes that were held back while loading, one call per property, after
    // listeners have heard of the load as a whole. This also brings playStateMirror up to date.
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        valueTreePropertyChanged (state, name);
    }

    if (! registeredWithEngine)
        registerWithEngine();
}

void TransportModel::registerWithEngine()
{
    auto* engine = coreServices().audioEngine.load();
    // The registered flag stays false here, so the next loadState tries again.
    if (engine == nullptr)
        return;

    registeredWithEngine = true;
    registeredEngine = engine;
    engine->addListener (this);
    auto* dm = engine->getDeviceManager();
    // Reports the present device by hand, so the play state is right without waiting for the next
    // device change.
    audioDeviceStateChanged (dm != nullptr ? dm->getCurrentAudioDevice() : nullptr);
}

void TransportModel::audioDeviceStateChanged (juce::AudioIODevice* device)
{
    // Must be set before setPlayState is called below, which would otherwise turn each state into
    // DeviceUnavailable.
    deviceAvailable = device != nullptr;

    if (device == nullptr)
    {
        // May run on the device's thread: only flags here, the state changes on the message thread.
        const int current = playStateMirror.load();
        // A second loss report finds the state already DeviceUnavailable and must not overwrite
        // what the first one recorded.
        if (current != DeviceUnavailable)
            wasPlaying = current == Playing;

        // The message may run after the model is gone. The token has then expired or holds null,
        // and nothing is written.
        std::weak_ptr<TransportModel*> weak = aliveToken;
        juce::MessageManager::callAsync ([weak]
        {
            if (auto token = weak.lock())
                if (auto* self = *token)
                    self->state.setProperty (playStateId, (int) DeviceUnavailable, nullptr);
        });
        return;
    }

    // A device without a source always gives NoAudio. With a source, only a state of
    // DeviceUnavailable is replaced, resuming playback if the loss interrupted it; a change of
    // device in any other state leaves the play state alone.
    if (player == nullptr || ! player->hasSource())
        setPlayState (NoAudio);
    else if (playState.get() == DeviceUnavailable)
        setPlayState (wasPlaying.load() ? Playing : Stopped);
    wasPlaying = false;
}

void TransportModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id)
{
    if (loading)
        return;

    // The tree calls its listeners newest first, so the cached values may not have seen the
    // change yet: refresh them before reading.
    for (auto* cv : { &playheadTime, &playheadJumpedToTime, &lastPlayheadStartTime })
        cv->forceUpdateOfCachedValue();
    playState.forceUpdateOfCachedValue();
    playStateMirror = playState.get();
    for (auto* cv : { &playState, &looperCurrentLoop, &looperNumRepeats, &loopMode, &looperBeatsToMove, &looperPercentOfLoop })
        cv->forceUpdateOfCachedValue();
    looping.forceUpdateOfCachedValue();
    for (auto* cv : { &selectedRangeValue, &loopRegionValue, &loopInnerRegionValue })
        cv->forceUpdateOfCachedValue();

    // Each branch copies the value before calling, so all listeners get the same one even if one
    // of them changes the model meanwhile. The beats and percentage settings have no branch: they
    // are refreshed above but not announced.
    if (id == playheadTimeId)
    {
        const double t = playheadTime.get();
        listeners.call ([t] (Listener& l) { l.playheadTimeChanged (t); });
    }
    else if (id == playheadJumpedId)
    {
        const double t = playheadJumpedToTime.get();
        const bool s = scrubbing;
        listeners.call ([t, s] (Listener& l) { l.playheadJumped (t, s); });
    }
    else if (id == lastStartId)
    {
        const double t = lastPlayheadStartTime.get();
        listeners.call ([t] (Listener& l) { l.lastPlayheadStartTimeChanged (t); });
    }
    else if (id == playStateId)
    {
        const auto s = (PlayState) playState.get();
        listeners.call ([s] (Listener& l) { l.playStateChanged (s); });
    }
    else if (id == isLoopingId)
    {
        const bool b = looping.get();
        listeners.call ([b] (Listener& l) { l.loopingChanged (b); });
    }
    else if (id == currentLoopId)
    {
        const int v = looperCurrentLoop.get();
        listeners.call ([v] (Listener& l) { l.looperCurrentLoopChanged (v); });
    }
    else if (id == numRepeatsId)
    {
        const int v = looperNumRepeats.get();
        listeners.call ([v] (Listener& l) { l.looperNumRepeatsChanged (v); });
    }
    else if (id == loopRegionId)
    {
        const auto r = getLoopRegion();
        listeners.call ([r] (Listener& l) { l.loopRegionChanged (r); });
    }
    else if (id == loopInnerRegionId)
    {
        const auto r = getLoopInnerRegion();
        listeners.call ([r] (Listener& l) { l.loopInnerRegionChanged (r); });
    }
    else if (id == loopModeId)
    {
        const auto m = (LoopMode) loopMode.get();
        listeners.call ([m] (Listener& l) { l.loopModeChanged (m); });
    }
    else if (id == selectedRangeId)
    {
        const auto r = getSelectedRange();
        listeners.call ([r] (Listener& l) { l.selectedRangeChanged (r); });
    }
}
