#include "analysis/pitch/NoteSegmentRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace NoteRules
{
float medianOf (std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    float m = *mid;
    if (values.size() % 2 == 0)
        m = 0.5f * (m + *std::max_element (values.begin(), mid));
    return m;
}

namespace
{
// Where a glide from a held pitch set off: the frame, from..latest, from which a line towards the
// new note (towards > 0: up) fits the pitches of frames from..to best, the pitch held before it;
// -1 where no line towards the new note fits. A glide that sets off gently or pauses on its way
// still shows as one bend.
int bendStart (const std::vector<Frame>& frames, int from, int to, int latest, float towards, const GlideSettings& glide)
{
    int best = -1;
    double leastError = std::numeric_limits<double>::max();
    for (int bend = from + glide.bendHeldFrames; bend <= latest; ++bend)
    {
        // Least squares of pitch = held + slope x frames since the bend.
        double n = 0.0, su = 0.0, suu = 0.0, sy = 0.0, suy = 0.0;
        for (int t = from; t <= to; ++t)
        {
            const double u = std::max (0, t - bend + 1), y = frames[(size_t) t].pitch;
            n += 1.0;
            su += u;
            suu += u * u;
            sy += y;
            suy += u * y;
        }
        const double det = n * suu - su * su;
        if (det <= 0.0)
            continue;
        const double slope = (n * suy - su * sy) / det, held = (sy - slope * su) / n;
        if (slope * towards <= 0.0)
            continue;
        double error = 0.0;
        for (int t = from; t <= to; ++t)
        {
            const double e = frames[(size_t) t].pitch - (held + slope * std::max (0, t - bend + 1));
            error += e * e;
        }
        if (error < leastError)
        {
            leastError = error;
            best = bend;
        }
    }
    return best;
}

// What a note's frames from..to-1 usually show of a measure (its median), at least floor (a steady
// tone's noise).
float usualOf (const std::vector<Frame>& frames, int from, int to,
               float Frame::*measure, float floor)
{
    std::vector<float> values;
    for (int i = from; i < to; ++i)
        values.push_back (frames[(size_t) i].*measure);
    return std::max (floor, medianOf (values));
}
// Widens lowest..highest to take in the voiced pitches of frames from..to-1; gives the span.
float widenToPitches (const std::vector<Frame>& frames, int from, int to, float& lowest, float& highest)
{
    for (int i = from; i < to; ++i)
    {
        if (! frames[(size_t) i].voiced)
            continue;
        lowest = std::min (lowest, frames[(size_t) i].pitch);
        highest = std::max (highest, frames[(size_t) i].pitch);
    }
    return highest - lowest;
}
// The next piece starts where piece did, and as it did: piece was only its edge or its way in.
void takeStartOf (NoteFrames& next, const NoteFrames& piece)
{
    next.start = piece.start;
    next.byPitchChange = piece.byPitchChange;
    next.byAttack = piece.byAttack;
}
// The aperiodicity over which a note's frames from..to-1 have turned rough: twice what they held.
float roughnessOf (const std::vector<Frame>& frames, int from, int to)
{
    std::vector<float> held;
    for (int t = from; t < to; ++t)
        if (frames[(size_t) t].voiced)
            held.push_back (frames[(size_t) t].aperiodicity);
    return std::max (0.02f, 2.0f * medianOf (held));
}
} // namespace

Restrike restrikeStart (const std::vector<Frame>& frames, int t, int noteStart, const RuleSettings& rules)
{
    const auto burstOrDip = [&] (int u)
    { return burstOrDipStart (frames, u, noteStart, rules.restrike, rules.history, rules.attack); };
    const auto notch = [&] (int u)
    { return notchStart (frames, u, noteStart, rules.notch, rules.history, rules.attack, rules.restrike); };
    const auto bendBack = [&] (int u) { return bendBackStart (frames, u, noteStart, rules.bendBack, rules.history); };

    if (const int start = burstOrDip (t); start >= 0)
        return { start, false };
    if (const int start = notch (t); start >= 0)
    {
        for (int u = t + 1; u <= t + rules.notch.lookAheadFrames; ++u)
            if (burstOrDip (u) >= 0)
                return {};
        return { start, false };
    }
    if (const int start = bendBack (t); start >= 0)
        return { start, true };
    if (const int start = scoopStart (frames, t, noteStart, rules.scoop, rules.bendBack); start >= 0)
        return { start, false };
    if (const int start = sunkenStart (frames, t, noteStart, rules.sunken); start >= 0)
    {
        for (int u = t + 1; u <= t + rules.sunken.lookAheadFrames && u < (int) frames.size(); ++u)
            if (burstOrDip (u) >= 0 || notch (u) >= 0 || bendBack (u) >= 0)
                return {};
        return { start, false };
    }
    if (const int start = phaseStart (frames, t, noteStart, rules.phase, rules.history); start >= 0)
        return { start, false };
    return {};
}

int phaseStart (const std::vector<Frame>& frames, int t, int noteStart, const PhaseSettings& phase,
                const HistorySettings& history)
{
    if (t - noteStart < phase.leastAge || ! frames[(size_t) t].voiced || ! frames[(size_t) t - 1].voiced)
        return -1;
    const int from = std::max (noteStart + phase.ownAttack, t - history.frames);
    const float jump = frames[(size_t) t].phaseJump;
    if (jump < phase.jump || jump < phase.jumpRatio * usualOf (frames, from, t - 1, &Frame::phaseJump, 0.0f))
        return -1;
    return t - phase.beforeJump;
}

int scoopStart (const std::vector<Frame>& frames, int t, int noteStart, const ScoopSettings& scoop,
                const BendBackSettings& bendBack)
{
    const int count = (int) frames.size();
    if (t - noteStart < scoop.leastAge || t < scoop.calmFrames || t + 1 >= count)
        return -1;
    for (int i = t - scoop.calmFrames; i <= t; ++i)
        if (! frames[(size_t) i].voiced)
            return -1;
    const int from = t - scoop.frames;
    const float held = frames[(size_t) from].pitch;
    if (held - frames[(size_t) t].pitch < scoop.drop
        || std::abs (held - frames[(size_t) (from - scoop.heldFrames)].pitch) > scoop.held)
        return -1;
    // Not the crest of a slow vibrato, which looks held before it falls.
    float lowest = held, highest = held;
    if (widenToPitches (frames, std::max (noteStart + bendBack.ownAttack, from - bendBack.swayFrames), from, lowest, highest)
        > bendBack.sway)
        return -1;
    float roughest = 0.0f;
    for (int i = from + 1; i <= t + 1; ++i)
        roughest = std::max (roughest, frames[(size_t) i].aperiodicity);
    const float usual = usualOf (frames, t - scoop.calmFrames, from + 1, &Frame::aperiodicity, scoop.leastRoughness);
    if (roughest >= scoop.roughness * usual)
        return from;

    if (held - frames[(size_t) t].pitch < scoop.deepDrop || from - bendBack.swayFrames < noteStart + bendBack.ownAttack
        || t + scoop.backFrames >= count)
        return -1;
    float bottom = frames[(size_t) t].pitch, cameBack = -1.0f;
    for (int i = t; i <= t + 3; ++i)
        if (frames[(size_t) i].voiced)
            bottom = std::min (bottom, frames[(size_t) i].pitch);
    for (int i = t + 2; i <= t + scoop.backFrames; ++i)
        if (frames[(size_t) i].voiced)
            cameBack = std::max (cameBack, frames[(size_t) i].pitch);
    return cameBack - bottom >= scoop.back ? from : -1;
}

int sunkenStart (const std::vector<Frame>& frames, int t, int noteStart, const SunkenReleaseSettings& sunken)
{
    const int count = (int) frames.size();
    if (t - noteStart < sunken.leastAge || t < 3 || t + sunken.recoveryFrames >= count)
        return -1;
    // t is the bottom: no lower frame within three on either side, and the frames out of it voiced.
    for (int i = t - 3; i <= t + 3; ++i)
        if (frames[(size_t) i].attackDb < frames[(size_t) t].attackDb)
            return -1;
    for (int i = t; i <= t + sunken.recoveryFrames; ++i)
        if (! frames[(size_t) i].voiced)
            return -1;
    // The rise out of it first: it rules out most bottoms before the note's frames are looked through.
    const float bottom = frames[(size_t) t].attackDb;
    float recovered = -120.0f, loudest = -120.0f;
    for (int i = t + 1; i <= t + sunken.recoveryFrames; ++i)
        recovered = std::max (recovered, frames[(size_t) i].attackDb);
    if (recovered - bottom < sunken.recoveryDb)
        return -1;
    for (int i = noteStart; i < t; ++i)
        loudest = std::max (loudest, frames[(size_t) i].attackDb);
    if (loudest - bottom < sunken.dipDb)
        return -1;
    return std::max (noteStart, t - sunken.beforeBottom);
}

int bendBackStart (const std::vector<Frame>& frames, int t, int noteStart, const BendBackSettings& bendBack,
                   const HistorySettings& history)
{
    const int count = (int) frames.size();
    if (t - bendBack.heldFrames < noteStart || t + 12 > count)
        return -1;
    for (int i = t - bendBack.heldFrames; i < t + 12; ++i)
        if (! frames[(size_t) i].voiced)
            return -1;
    // Held: the frames just before span a tenth of a semitone, and with the earlier ones after the
    // note's own attack no more than a slow vibrato's crest would.
    float lowest = frames[(size_t) t - 1].pitch, highest = lowest;
    if (widenToPitches (frames, t - bendBack.heldFrames, t, lowest, highest) > bendBack.held
        || widenToPitches (frames, std::max (noteStart + bendBack.ownAttack, t - bendBack.swayFrames), t - bendBack.heldFrames,
                           lowest, highest)
               > bendBack.sway)
        return -1;

    const auto medianPitch = [&] (int from, int to)
    {
        std::vector<float> pitches;
        for (int i = from; i < to; ++i)
            pitches.push_back (frames[(size_t) i].pitch);
        return medianOf (pitches);
    };
    const float held = medianPitch (t - 6, t);
    const float off = frames[(size_t) t].pitch - held;
    if (std::abs (off) < bendBack.leave || std::abs (frames[(size_t) t - 1].pitch - held) >= bendBack.leave)
        return -1;
    const float direction = off > 0.0f ? 1.0f : -1.0f;
    float furthest = 0.0f;
    for (int i = t; i < t + 6; ++i)
        furthest = std::max (furthest, direction * (frames[(size_t) i].pitch - held));
    if (furthest < bendBack.peak || std::abs (medianPitch (t + 8, t + 12) - held) > bendBack.back)
        return -1;

    // The spectrum around the bend gains more than over the note's frames before (as in
    // burstOrDipStart): a slur or a wobble of the same sound does not.
    const int historyEnd = t - 6, historyStart = std::max (noteStart, historyEnd - history.frames);
    if (historyEnd - historyStart < history.leastFrames)
        return -1;
    float largest = 0.0f;
    for (int i = t - 3; i <= t + 3; ++i)
        largest = std::max (largest, frames[(size_t) i].spectralRise);
    return largest >= bendBack.rise * usualOf (frames, historyStart, historyEnd, &Frame::spectralRise, history.leastUsualRise) ? t : -1;
}

int notchStart (const std::vector<Frame>& frames, int t, int noteStart, const NotchSettings& notch,
                const HistorySettings& history, const AttackSettings& attack, const RestrikeSettings& restrike)
{
    if (t < 7 || t + 6 >= (int) frames.size())
        return -1;
    const auto notchAt = [&] (int u)
    {
        // The note's own frames as in burstOrDipStart; the largest rise leaves out its attack, and
        // needs some frames after it (a swell of tremolo looks new the first time).
        const int historyEnd = u - 6, historyStart = std::max (noteStart, historyEnd - history.frames);
        if (historyEnd - std::max (historyStart, noteStart + attack.frames) < history.leastFrames)
            return false;
        // The level's shape first: it rules out nearly every frame before the rises' median is taken.
        float before = -120.0f, bottom = frames[(size_t) u - 1].attackDb, after = -120.0f;
        for (int i = u - 6; i <= u - 2; ++i)
            before = std::max (before, frames[(size_t) i].attackDb);
        for (int i = u; i <= u + 2; ++i)
            bottom = std::min (bottom, frames[(size_t) i].attackDb);
        for (int i = u + 1; i <= u + 6; ++i)
            after = std::max (after, frames[(size_t) i].attackDb);
        if (bottom > before - notch.fallDb || after < bottom + notch.recoveryDb)
            return false;
        float largestRise = history.leastUsualRise;
        for (int i = std::max (historyStart, noteStart + attack.frames); i < historyEnd; ++i)
            largestRise = std::max (largestRise, frames[(size_t) i].spectralRise);
        const float rise = frames[(size_t) u].spectralRise;
        return rise >= largestRise
               && rise >= notch.rise * usualOf (frames, historyStart, historyEnd, &Frame::spectralRise, history.leastUsualRise);
    };
    if (! notchAt (t) || notchAt (t - 1))
        return -1;
    int bottom = t - 1;
    for (int i = t; i <= t + 2; ++i)
        if (frames[(size_t) i].attackDb < frames[(size_t) bottom].attackDb)
            bottom = i;
    return std::max (noteStart, bottom - restrike.beforeDip);
}

int burstOrDipStart (const std::vector<Frame>& frames, int t, int noteStart, const RestrikeSettings& restrike,
                     const HistorySettings& history, const AttackSettings& attack)
{
    // The history ends a few frames back, so a restrike's own start does not raise it, and starts
    // no earlier than the note: another pitch has a roughness of its own.
    const int historyEnd = t - 6, historyStart = std::max (noteStart, historyEnd - history.frames);
    if (historyEnd - historyStart < history.leastFrames || t + 3 >= (int) frames.size() || t < 1)
        return -1;
    const float usualRise = usualOf (frames, historyStart, historyEnd, &Frame::spectralRise, history.leastUsualRise);
    if (frames[(size_t) t].spectralRise < restrike.rise * usualRise || frames[(size_t) t - 1].spectralRise >= restrike.rise * usualRise)
        return -1;
    float roughest = 0.0f;
    for (int i = t - 2; i <= t + 3; ++i)
        roughest = std::max (roughest, frames[(size_t) i].aperiodicity);
    if (roughest >= restrike.roughness * usualOf (frames, historyStart, historyEnd, &Frame::aperiodicity, history.leastUsualRoughness))
        return t - 1; // the window sees the new sound a frame before its onset

    // A note stopped and played again after a short break: its release fills the break, so the
    // pitch holds and no clear attack shows, but where the burst comes the level has sunk under
    // all the note's tremolo reached and rises again. The note's own frames leave out its first
    // ones, whose window still holds the note before.
    const int firstHeard = std::max (historyStart, noteStart + attack.frames);
    const int heardFrames = historyEnd - firstHeard;
    if (heardFrames <= 0)
        return -1;
    float lowest = frames[(size_t) firstHeard].attackDb, after = -120.0f;
    for (int i = firstHeard + 1; i < historyEnd; ++i)
        lowest = std::min (lowest, frames[(size_t) i].attackDb);
    // The burst comes at the bottom of the dip: a burst on the way down is the old note's release.
    int bottom = t - 1;
    for (int i = t; i <= t + 1; ++i)
        if (frames[(size_t) i].attackDb < frames[(size_t) bottom].attackDb)
            bottom = i;
    const float dip = frames[(size_t) bottom].attackDb;
    float further = dip;
    for (int i = t + 2; i <= t + 3; ++i)
        further = std::min (further, frames[(size_t) i].attackDb);
    for (int i = t + 1; i < std::min ((int) frames.size(), t + 1 + attack.frames); ++i)
        after = std::max (after, frames[(size_t) i].attackDb);
    // Frames spanning a whole cycle of tremolo show all it reaches, and a shallower dip tells.
    const float dipDb = heardFrames >= restrike.tremoloCycleFrames ? restrike.dipAfterCycleDb : restrike.dipDb;
    if (dip > lowest - dipDb || further < dip - 1.0f || after < dip + restrike.recoveryDb)
        return -1;
    // A detached note's release sinks to the bottom by its new start, a legato one's start sinks
    // the old note there some frames later: the new note starts a little before the bottom.
    return std::max (noteStart, bottom - restrike.beforeDip);
}

namespace
{
/** Where a new attack shows: the level jumps within six frames (a slowly speaking note takes
    70 ms to rise 10 dB). The attack itself starts where that rise set off, at the dip before it. */
struct Attacks
{
    std::vector<bool> at;
    std::vector<int> riseStart;

    Attacks (const SegmentFrames& view, const AttackSettings& attack)
        : at ((size_t) view.count, false), riseStart ((size_t) view.count, 0)
    {
        const auto& frames = view.frames;
        for (int t = 1; t < view.count; ++t)
        {
            int lowest = t - 1;
            for (int k = 2; k <= attack.frames && t - k >= 0; ++k)
                if (frames[(size_t) (t - k)].attackDb < frames[(size_t) lowest].attackDb)
                    lowest = t - k;
            at[(size_t) t] = frames[(size_t) t].attackDb - frames[(size_t) lowest].attackDb >= view.attackRise;
            riseStart[(size_t) t] = lowest;
        }
    }
};

/** The first pass: follows the frames one by one and cuts them into pieces where voicing stops, a
    new attack comes, the same note is played again, or the pitch leaves for a new one. */
class NoteFollower
{
public:
    NoteFollower (const SegmentFrames& v, const Attacks& a, const RuleSettings& r)
        : view (v), frames (v.frames), attacks (a), rules (r),
          // Frames of a new pitch that confirm a change of note: a slide, or the window's blend of
          // two notes, does not hold one pitch that long.
          confirmFrames (std::max (3, v.minFrames - 2))
    {
    }

    std::vector<NoteFrames> follow()
    {
        for (int t = 0; t < view.count; ++t)
            step (t);
        if (inNote)
            finish (view.count - unvoicedRun);
        return std::move (pieces);
    }

private:
    void step (int t)
    {
        const auto& frame = frames[(size_t) t];
        if (const auto restrike = inNote ? restrikeStart (frames, t, current.start, rules)
                                         : Restrike {};
            restrike.start >= 0)
        {
            pendingRestrike = restrike.start;
            pendingByBend = restrike.byBend;
        }
        else if (pendingRestrike >= 0 && t - pendingRestrike > 4)
            pendingRestrike = -1;
        if (! frame.voiced)
        {
            if (inNote && ++unvoicedRun >= 2)
                finish (t - unvoicedRun + 1);
            return;
        }
        if (! inNote)
        {
            startNote (t, t, t, false);
            lastAttack = attacks.at[(size_t) t] ? t : lastAttack;
            return;
        }
        unvoicedRun = 0;

        if (newAttack (t) || playedAgain (t) || staysOnPitch (frame))
            return;
        followDeparture (t, frame);
    }

    // A new attack rises from no higher than what the note reached before (a swell of one note
    // rises from its own start and is none); a slow rise, which vibrato and tremolo also make,
    // needs a dip 10 dB under that. It starts at the dip: the old note's release hides the first
    // frames of a slowly speaking new one. Such a note may swell in steps: within its first
    // frames, a rise far over all it reached is the note still speaking.
    bool newAttack (int t)
    {
        const int rise = attacks.riseStart[(size_t) t];
        const float dipDb = t - rise > 3 ? view.attackRise : 0.0f;
        const auto stillSpeaking = [&]
        {
            return rise - current.start <= rules.attack.speakingFrames
                   && frames[(size_t) t].attackDb - view.loudestBetween (current.start, rise) >= rules.attack.speakingSwellDb;
        };
        if (! (attacks.at[(size_t) t] && rise - current.start >= view.minFrames && rise - lastAttack >= view.minFrames
               && frames[(size_t) rise].attackDb <= view.loudestBetween (current.start, rise) - dipDb && ! stillSpeaking()))
            return false;
        lastAttack = rise;
        if (departStart >= rise)
            clearDeparture(); // the departure is the new note's own pitch
        finish (rise);
        startNote (rise, t, t, false);
        current.byAttack = true;
        return true;
    }

    // The same note played again under vibrato or tremolo: no break, no clear rise, only a burst
    // of new spectrum and roughness (or another cue of restrikeStart).
    bool playedAgain (int t)
    {
        if (! (pendingRestrike >= 0 && departStart < 0 && pendingRestrike - current.start >= view.minFrames
               && pendingRestrike - lastAttack >= view.minFrames && holdsPitch (pendingRestrike, pendingByBend)))
            return false;
        const int from = pendingRestrike;
        lastAttack = from;
        pendingRestrike = -1;
        finish (from);
        startNote (from, from, t, false);
        current.byAttack = true;
        return true;
    }

    // A frame on the note's pitch ends any departure, and its first frames settle that pitch.
    bool staysOnPitch (const Frame& frame)
    {
        if (std::abs (frame.pitch - anchor) > rules.frame.centsBand)
            return false;
        clearDeparture();
        if (anchorFrames.size() < 24)
        {
            anchorFrames.push_back (frame.pitch);
            anchor = medianOf (anchorFrames);
        }
        return true;
    }

    // Off the note's pitch: frames agreeing on one new pitch for long enough are a new note.
    void followDeparture (int t, const Frame& frame)
    {
        if (departStart < 0)
            departStart = t;
        if (! candidate.empty() && std::abs (frame.pitch - medianOf (candidate)) > rules.frame.centsBand)
            candidate.clear();
        candidate.push_back (frame.pitch);
        if ((int) candidate.size() < confirmFrames)
            return;
        // The old note ends where the pitch first left it; the frames between are the new note's attack.
        const int from = departStart;
        const auto newPitch = candidate;
        clearDeparture();
        finish (from);
        startNote (from, from, from - 1, true);
        anchorFrames = newPitch;
        anchor = medianOf (anchorFrames);
    }

    // The frames from on hold the note's own pitch and keep sounding without a clear rise: a
    // restrike, not a change of note, an attack, nor the note's own end (whose fading window also
    // looks new and rough).
    bool holdsPitch (int from, bool byBend) const
    {
        const int last = from + view.minFrames + rules.attack.windowTailFrames - 1;
        if (last >= view.count || frames[(size_t) last].attackDb < frames[(size_t) from].attackDb - rules.attack.endFallDb)
            return false;
        // A clear rise that follows is an attack, and the attack's own rule places its start; a
        // bend and return already places it, where a shallow dip keeps the attack's rule away.
        for (int i = from + 1; i <= from + rules.attack.frames && ! byBend; ++i)
            if (frames[(size_t) i].attackDb - frames[(size_t) from].attackDb >= view.attackRise)
                return false;
        for (int i = from; i <= last; ++i)
            if (! frames[(size_t) i].voiced || std::abs (frames[(size_t) i].pitch - anchor) > rules.frame.centsBand)
                return false;
        return true;
    }

    void clearDeparture()
    {
        departStart = -1;
        candidate.clear();
    }

    void finish (int end)
    {
        // A departure still pending when the note ends is a note of its own once it is confirmed.
        if (departStart >= 0 && (int) candidate.size() >= confirmFrames)
        {
            current.end = departStart;
            if (current.end > current.start)
                pieces.push_back (current);
            current.start = departStart;
            current.byPitchChange = true;
        }
        clearDeparture();
        current.end = end;
        if (current.end > current.start)
            pieces.push_back (current);
        inNote = false;
    }

    // A note from start, its pitch taken from the voiced frames anchorFrom..upTo.
    void startNote (int start, int anchorFrom, int upTo, bool byPitchChange)
    {
        current = { start, start, byPitchChange };
        inNote = true;
        anchorFrames.clear();
        for (int i = anchorFrom; i <= upTo; ++i)
            if (frames[(size_t) i].voiced)
                anchorFrames.push_back (frames[(size_t) i].pitch);
        anchor = medianOf (anchorFrames);
        unvoicedRun = 0;
        clearDeparture();
    }

    const SegmentFrames& view;
    const std::vector<Frame>& frames;
    const Attacks& attacks;
    const RuleSettings& rules;
    const int confirmFrames;

    std::vector<NoteFrames> pieces;
    NoteFrames current;
    bool inNote = false;
    float anchor = 0.0f; // the note's pitch: median of its first frames
    std::vector<float> anchorFrames;
    int unvoicedRun = 0, lastAttack = -1;
    int pendingRestrike = -1;   // where a restrike seen in the last frames began
    bool pendingByBend = false; // and whether the pitch's bend and return showed it
    // A departure from the note's pitch: where it began, and the run of frames agreeing on one new
    // pitch.
    int departStart = -1;
    std::vector<float> candidate;
};
} // namespace

std::vector<NoteFrames> followNotes (const SegmentFrames& view, const RuleSettings& rules)
{
    const Attacks attacks (view, rules.attack);
    return NoteFollower (view, attacks, rules).follow();
}

// The window is longer than a frame step: trim the frames that only see a note's edge (at its
// start more than attack.edgeDb under its loudest part, as a slowly speaking note rises that far
// within its first 50 ms; at its end more than attack.endFallDb), and name each piece by the
// median of its pitches.
void trimEdgesAndName (const SegmentFrames& view, std::vector<NoteFrames>& pieces, const AttackSettings& attack)
{
    const auto& frames = view.frames;
    const auto pitchOf = [&] (const NoteFrames& piece)
    {
        std::vector<float> pitches;
        for (int t = piece.start; t < piece.end; ++t)
            if (frames[(size_t) t].voiced)
                pitches.push_back (frames[(size_t) t].pitch);
        return pitches.empty() ? -1 : (int) std::lround (medianOf (pitches));
    };
    for (auto& piece : pieces)
    {
        float peak = -120.0f;
        for (int t = piece.start; t < piece.end; ++t)
            peak = std::max (peak, frames[(size_t) t].attackDb);
        while (piece.start < piece.end && frames[(size_t) piece.start].attackDb < peak - attack.edgeDb)
            ++piece.start;
        while (piece.end > piece.start && frames[(size_t) piece.end - 1].attackDb < peak - attack.endFallDb)
            --piece.end;
        piece.note = pitchOf (piece);
    }
}

// A string bowed again at its own pitch: the old note's release and the new stroke meet out of
// phase, and YIN may hear the octave above, roughly, for a few frames. Such a piece after a held
// note and before more of it, an octave under the piece, is where that note starts again (a
// little earlier, as the release hides the new stroke's first frames).
void rejoinBowedAgain (const SegmentFrames& view, std::vector<NoteFrames>& pieces, const RestrikeSettings& restrike)
{
    const auto& frames = view.frames;
    const int minFrames = view.minFrames;
    const auto medianRoughness = [&] (const NoteFrames& piece)
    {
        std::vector<float> values;
        for (int t = piece.start; t < piece.end; ++t)
            values.push_back (frames[(size_t) t].aperiodicity);
        return medianOf (values);
    };
    for (size_t i = 1; i + 1 < pieces.size(); ++i)
    {
        auto& before = pieces[i - 1];
        auto& piece = pieces[i];
        auto& next = pieces[i + 1];
        if (piece.note < 0 || piece.end - piece.start >= 2 * minFrames || before.end - before.start < 2 * minFrames
            || ! piece.byPitchChange || ! next.byPitchChange || before.end != piece.start || next.start != piece.end
            || before.note != next.note || piece.note != next.note + 12
            || medianRoughness (piece) < 2.0f * medianRoughness (before))
            continue;
        next.start = before.end = piece.start - restrike.beforeDip; // the held note is far longer
        next.byPitchChange = false;
        next.byAttack = true;
        piece.note = -1;
        piece.end = piece.start; // empty: dropped below
    }
}

// Where one note moves into the next, the window holds both, and YIN may find a period that fits
// the newer note two, three or four times over: a short piece an octave, a twelfth or two octaves
// under a neighbour it touches is that neighbour's edge, not a note. Empty pieces go.
void dropSubharmonicEdges (const SegmentFrames& view, std::vector<NoteFrames>& pieces)
{
    const auto isSubharmonicOf = [] (int low, int high)
    {
        const int gapSemitones = high - low;
        return gapSemitones == 12 || gapSemitones == 19 || gapSemitones == 24;
    };
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        auto& piece = pieces[i];
        if (piece.note < 0 || piece.end - piece.start >= 2 * view.minFrames)
            continue;
        // Between two different notes YIN may also find their common period, far under both.
        const bool betweenTwo = i > 0 && i + 1 < pieces.size() && pieces[i - 1].end == piece.start && piece.byPitchChange
                                && pieces[i - 1].note != pieces[i + 1].note
                                && piece.note < std::min (pieces[i - 1].note, pieces[i + 1].note) - 12;
        if (i + 1 < pieces.size() && pieces[i + 1].start == piece.end && pieces[i + 1].byPitchChange
            && (isSubharmonicOf (piece.note, pieces[i + 1].note) || betweenTwo))
        {
            takeStartOf (pieces[i + 1], piece);
            piece.end = piece.start; // empty: dropped below
        }
        else if (i > 0 && pieces[i - 1].end == piece.start && piece.byPitchChange && isSubharmonicOf (piece.note, pieces[i - 1].note))
        {
            pieces[i - 1].end = piece.end;
            piece.end = piece.start;
        }
    }
    pieces.erase (std::remove_if (pieces.begin(), pieces.end(), [] (const NoteFrames& p) { return p.end <= p.start; }),
                  pieces.end());
}

// A pitch change back to the same note joins the two pieces again, also across a piece too short
// to be a note (an excursion shorter than the shortest note is a bend); a short piece on the way
// into the next note is that note's start.
std::vector<NoteFrames> joinPieces (const SegmentFrames& view, std::vector<NoteFrames>& pieces, const JoinSettings& join)
{
    const auto& frames = view.frames;
    std::vector<NoteFrames> joined;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        const bool follows = ! joined.empty() && joined.back().end == piece.start && piece.byPitchChange;
        const bool leadsIn = i + 1 < pieces.size() && pieces[i + 1].start == piece.end && pieces[i + 1].byPitchChange
                             && piece.note >= 0;
        // A sung whole tone glides through the semitone between, and the window's blend names a
        // piece after it: one that hardly stays near that semitone is the glide, however long it
        // took, and so the next note's start.
        const auto passesThrough = [&]
        {
            if (! (follows && leadsIn) || std::abs (pieces[i + 1].note - joined.back().note) != 2
                || (piece.note - joined.back().note) * (pieces[i + 1].note - piece.note) <= 0)
                return false;
            int near = 0;
            for (int t = piece.start; t < piece.end; ++t)
                if (frames[(size_t) t].voiced && std::abs (frames[(size_t) t].pitch - (float) piece.note) <= join.passingBand)
                    ++near;
            return near <= join.passingRestFrames;
        };
        if (passesThrough())
        {
            takeStartOf (pieces[i + 1], piece);
            continue;
        }
        if (piece.end - piece.start < view.minFrames)
        {
            const bool bridge = follows && i + 1 < pieces.size() && pieces[i + 1].start == piece.end
                                && pieces[i + 1].byPitchChange && pieces[i + 1].note == joined.back().note;
            // A glide into the next note may rest a few frames on its way (the old note's band
            // left, the new one's not yet reached), and a sung note may scoop up to a whole tone
            // into its pitch: such a piece is the next note's start.
            const bool onTheWay = leadsIn && follows
                                  && (piece.note - joined.back().note) * (pieces[i + 1].note - joined.back().note) > 0
                                  && std::abs (piece.note - joined.back().note) <= std::abs (pieces[i + 1].note - joined.back().note);
            const bool scoop = leadsIn && ! follows && std::abs (pieces[i + 1].note - piece.note) <= join.scoopSemitones;
            // A high bowed note's first frames may be cut short by a few unvoiced ones (a higher
            // partial outweighing its first) before the note goes on: they are that note's start.
            const auto resumes = [&]
            {
                if (i + 1 >= pieces.size() || piece.note < 0 || pieces[i + 1].note != piece.note
                    || pieces[i + 1].byPitchChange || pieces[i + 1].byAttack
                    || pieces[i + 1].start <= piece.end || pieces[i + 1].start - piece.end > join.resumeFrames)
                    return false;
                for (int t = piece.end; t < pieces[i + 1].start; ++t)
                    if (frames[(size_t) t].voiced)
                        return false;
                return true;
            };
            if (bridge)
            {
                joined.back().end = pieces[i + 1].end;
                ++i;
            }
            else if (onTheWay || scoop || resumes())
            {
                takeStartOf (pieces[i + 1], piece);
            }
            continue;
        }
        if (follows && piece.note == joined.back().note)
            joined.back().end = piece.end;
        else
            joined.push_back (piece);
    }
    return joined;
}

// A sung or played change of note glides: the new note starts where the pitch set off towards it,
// some frames before it left the old note's band. Where the old note's release and the new note's
// start meet out of phase, the level sinks into a notch and the new note is found at an attack
// out of it: if the pitch glided half a semitone or more towards the new note before the notch,
// that glide was the new note's start too (a release followed by a new attack only drifts a
// little). A bowed or blown change starts where the old note turned rough.
void startChangesWhereTheyGlide (const SegmentFrames& view, std::vector<NoteFrames>& joined, const GlideSettings& glide,
                                  const RestrikeSettings& restrike)
{
    const auto& frames = view.frames;
    const int minFrames = view.minFrames, count = view.count;
    for (size_t i = 1; i < joined.size(); ++i)
    {
        auto& piece = joined[i];
        auto& before = joined[i - 1];
        if (! (piece.byPitchChange || piece.byAttack) || before.end != piece.start || piece.note == before.note)
            continue;
        const float towards = piece.note > before.note ? 1.0f : -1.0f;
        int k = piece.start;
        while (k - 1 > before.start + minFrames / 2 && piece.start - (k - 1) <= 8 && frames[(size_t) k - 1].voiced
               && frames[(size_t) k].voiced && (frames[(size_t) k].pitch - frames[(size_t) k - 1].pitch) * towards > glide.step)
            --k;
        // Two or three frames of drift are the window's blend of the two notes, not a glide.
        if (piece.start - k < 4)
            k = piece.start;
        // A glide that sets off gently or pauses on its way stops that walk: the bend where the
        // held pitch turned into a line towards the new note is the start, if earlier.
        int bendFrom = std::max (before.start + minFrames / 2, piece.start - glide.bendFrames);
        const int bendTo = std::min (count - 1, piece.start + glide.bendAfterFrames);
        for (int t = bendFrom; t <= bendTo; ++t)
            if (! frames[(size_t) t].voiced)
                bendFrom = t + 1;
        if (const int bend = bendStart (frames, bendFrom, bendTo, piece.start, towards, glide); bend >= 0)
            k = std::min (k, bend);

        // A glide under vibrato is no steady run: it starts where the pitch goes further towards
        // the new note than the old note's own sway (its vibrato) took it.
        const int steadyEnd = piece.start - glide.swayFrames, steadyStart = before.start + minFrames / 2;
        std::vector<float> held;
        for (int t = steadyStart; t < steadyEnd; ++t)
            if (frames[(size_t) t].voiced)
                held.push_back (frames[(size_t) t].pitch);
        const bool heldLongEnough = (int) held.size() >= minFrames;
        const float centre = heldLongEnough ? medianOf (held) : 0.0f;
        if (heldLongEnough)
        {
            float sway = 0.0f;
            for (const auto pitch : held)
                sway = std::max (sway, (pitch - centre) * towards);
            int g = piece.start;
            while (g - 1 >= steadyEnd && frames[(size_t) g - 1].voiced
                   && (frames[(size_t) g - 1].pitch - centre) * towards > sway + glide.beyondSway)
                --g;
            k = std::min (k, g);
        }

        // Where the old note's release (after a break, or before a slowly speaking new note) sinks
        // the level 8 dB while its pitch drifts and sways with its vibrato, a walk back through that
        // fall is no glide unless the pitch had left the old note's centre by half a semitone at its
        // bottom. The new note starts a little before the bottom, its first frames hidden in the
        // release.
        if (! piece.byAttack && k < piece.start)
        {
            int bottom = k;
            float top = frames[(size_t) k].attackDb;
            for (int t = k; t <= piece.start; ++t)
                if (frames[(size_t) t].attackDb < frames[(size_t) bottom].attackDb)
                    bottom = t;
            for (int t = k; t <= bottom; ++t)
                top = std::max (top, frames[(size_t) t].attackDb);
            if (top - frames[(size_t) bottom].attackDb >= glide.releaseFallDb
                && std::abs (frames[(size_t) bottom].pitch - (heldLongEnough ? centre : frames[(size_t) k].pitch)) < glide.intoNotch)
                k = std::max (k, bottom - glide.releaseBeforeBottom);
        }
        // A note played again, or a short one, may still be coming back to its own pitch when the
        // next note comes: frames short of that pitch are its own approach, not a glide towards the
        // next one, which sets off from the old note's pitch.
        const float ownPitch = (float) before.note - glide.ownPitchSlack * towards;
        while (k < piece.start && frames[(size_t) k].voiced && (frames[(size_t) k].pitch - ownPitch) * towards < 0.0f)
            ++k;
        if (piece.byAttack)
        {
            // Set off by less, but by more than a release drifts (a tenth of the way): the new note
            // started before its attack's dip, whose bottom is where it outgrew the old note's
            // release, and starts a little before that bottom, as a note played again does.
            const float setOff = k < piece.start ? std::abs (frames[(size_t) piece.start - 1].pitch - frames[(size_t) k].pitch) : 0.0f;
            if (setOff >= glide.intoNotch)
                before.end = piece.start = k;
            else if (setOff >= glide.setOffShare * (float) std::abs (piece.note - before.note))
                before.end = piece.start = std::max (k, piece.start - restrike.beforeDip);
            continue;
        }

        // A bowed or blown change: the old note turns rough (its aperiodicity rises well above
        // what it held) from the moment the new one is played, before the new pitch wins.
        const float rough = roughnessOf (frames, before.start, piece.start);
        int r = piece.start;
        while (r - 1 > before.start + minFrames / 2 && piece.start - (r - 1) <= 6 && frames[(size_t) r - 1].aperiodicity > rough)
            --r;
        before.end = piece.start = std::min (k, r);
    }
}

// A bowed or breathy note speaks with noise: its first frames are too rough to be voiced, and the
// note before may turn rough where the new one is played. The note starts where the sound turned
// rough, not where its pitch first held.
void startNoisyAttacksEarlier (const SegmentFrames& view, std::vector<NoteFrames>& joined,
                               const NoisyAttackSettings& noisyAttack, const FrameSettings& framing)
{
    const auto& frames = view.frames;
    for (size_t i = 0; i < joined.size(); ++i)
    {
        auto& piece = joined[i];
        if (piece.byPitchChange || piece.byAttack || piece.start == 0 || frames[(size_t) piece.start - 1].voiced)
            continue;
        auto* before = i > 0 ? &joined[i - 1] : nullptr;
        const int earliest
            = std::max (piece.start - noisyAttack.lookBackFrames, before != nullptr ? before->start + view.minFrames : 0);
        const float quietest = view.loudest + framing.lowestLevelDb;
        int k = piece.start;
        while (k - 1 >= earliest && ! frames[(size_t) k - 1].voiced && frames[(size_t) k - 1].attackDb >= quietest)
            --k;
        if (k == piece.start)
            continue;
        if (before != nullptr && k <= before->end)
        {
            const float rough = roughnessOf (frames, before->start, before->end);
            while (k - 1 >= earliest && frames[(size_t) k - 1].voiced && frames[(size_t) k - 1].aperiodicity > rough)
                --k;
            before->end = std::min (before->end, k);
        }
        piece.start = k;
    }
}
} // namespace NoteRules
