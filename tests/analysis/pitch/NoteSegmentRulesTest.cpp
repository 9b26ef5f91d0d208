#include "analysis/pitch/NoteSegmentRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// Each rule of the note segmenter on small frame views built by hand: the rule fires on one and
// not on its near neighbours, and it reads its limits from the settings record it is handed.
namespace
{
using namespace NoteRules;
using Frames = std::vector<Frame>;

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinFrames = 6; // 60 ms at the tracker's frame step

// A held, clean, voiced note: the ground every case builds its cue on.
Frames heldNote (int count, float pitch, float levelDb = -12.0f)
{
    Frame frame;
    frame.pitch = pitch;
    frame.aperiodicity = 0.01f;
    frame.levelDb = frame.attackDb = levelDb;
    frame.spectralRise = 0.1f;
    frame.voiced = true;
    return Frames ((size_t) count, frame);
}

void setLevel (Frames& frames, size_t t, float db) { frames[t].levelDb = frames[t].attackDb = db; }

SegmentFrames viewOf (const Frames& frames)
{
    SegmentFrames view { .frames = frames, .count = (int) frames.size(), .minFrames = kMinFrames };
    for (const auto& frame : frames)
        if (frame.voiced)
            view.loudest = std::max (view.loudest, frame.levelDb);
    return view;
}

// The start the cue gives at the first frame of the note (begun at frame 0) where it fires; -1 if it never does.
int firstStart (const Frames& frames, const std::function<int (const Frames&, int)>& cue)
{
    for (int t = 1; t < (int) frames.size(); ++t)
        if (const int start = cue (frames, t); start >= 0)
            return start;
    return -1;
}

//==================================================================================================
// FrameSettings: a few frames inside a held note whose period is clear but out of the range looked
// for (a bowed note's higher partial) are that note, as long as its level holds.
TEST (NoteSegmentRules, FrameDropoutsInsideAHeldNoteAreVoiced)
{
    const struct
    {
        const char* name;
        int frames;          // unvoiced frames from frame 40
        float aperiodicity;  // their YIN dip
        float dipDb;         // how far their level sinks under the note's
        int dropoutFrames;   // FrameSettings::dropoutFrames
        bool voiced;
    } cases[] = {
        { "three frames with a clear period", 3, 0.1f, 1.0f, 3, true },
        { "four frames", 4, 0.1f, 1.0f, 3, false },
        { "four frames where four may drop out", 4, 0.1f, 1.0f, 4, true },
        { "three frames with no clear period", 3, 0.3f, 1.0f, 3, false },
        { "three frames 5 dB under the note", 3, 0.1f, 5.0f, 3, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 86.0f);
        for (int i = 0; i < c.frames; ++i)
        {
            auto& frame = frames[(size_t) (40 + i)];
            frame.voiced = false;
            frame.pitch = 0.0f;
            frame.aperiodicity = c.aperiodicity;
            frame.levelDb = frame.attackDb = -12.0f - c.dipDb;
        }
        FrameSettings framing;
        framing.dropoutFrames = c.dropoutFrames;
        YinMelodyAnalyser::smooth (frames, AAudioToPitch::Settings {}, framing);
        EXPECT_EQ (frames[41].voiced, c.voiced);
        if (c.voiced)
        {
            EXPECT_NEAR (frames[41].pitch, 86.0f, 0.01f);
        }
    }
}

//==================================================================================================
// AttackSettings: a rise of 18 dB within two frames is a new note, unless it comes within the
// note's first frames, where a slowly speaking note still swells.
TEST (NoteSegmentRules, AnAttackStartsANewPieceUnlessTheNoteIsStillSpeaking)
{
    const struct
    {
        const char* name;
        size_t rise;         // frame where the level jumps from -30 to -12 dB
        float toDb;
        int speakingFrames;  // AttackSettings::speakingFrames
        size_t pieces;
    } cases[] = {
        { "a rise of 18 dB well into the note", 40, -12.0f, 10, 2 },
        { "a rise of 6 dB", 40, -24.0f, 10, 1 },
        { "a rise of 18 dB 93 ms into the note", 8, -12.0f, 10, 1 },
        { "the same where a note speaks for 58 ms", 8, -12.0f, 5, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 67.0f, -30.0f);
        for (size_t t = c.rise; t < frames.size(); ++t)
            setLevel (frames, t, t == c.rise ? 0.5f * (-30.0f + c.toDb) : c.toDb);
        RuleSettings rules;
        rules.attack.speakingFrames = c.speakingFrames;
        const auto pieces = followNotes (viewOf (frames), rules);
        ASSERT_EQ (pieces.size(), c.pieces);
        if (c.pieces == 2)
        {
            EXPECT_EQ (pieces[1].start, (int) c.rise - 1); // the rise sets off at the frame before
            EXPECT_TRUE (pieces[1].byAttack);
        }
    }
}

//==================================================================================================
// NoisyAttackSettings: a note whose first frames are loud but unvoiced (a bow's or a breath's
// noise) starts where the noise began, looking back no further than the record says.
TEST (NoteSegmentRules, ANoisyAttackMovesTheNotesStartBack)
{
    const struct
    {
        const char* name;
        int noiseFrames;     // loud unvoiced frames before the note's first voiced one (frame 20)
        float noiseDb;
        int lookBackFrames;  // NoisyAttackSettings::lookBackFrames
        int start;
    } cases[] = {
        { "five frames of noise", 5, -15.0f, 8, 15 },
        { "twelve frames of noise", 12, -15.0f, 8, 12 },
        { "five frames of noise, looking back three", 5, -15.0f, 3, 17 },
        { "five frames 50 dB under the note", 5, -62.0f, 8, 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (80, 67.0f);
        for (size_t t = 0; t < 20; ++t)
        {
            frames[t].voiced = false;
            frames[t].pitch = 0.0f;
            setLevel (frames, t, (int) t >= 20 - c.noiseFrames ? c.noiseDb : -100.0f);
        }
        std::vector<NoteFrames> notes { { .start = 20, .end = 80, .note = 67 } };
        NoisyAttackSettings noisyAttack;
        noisyAttack.lookBackFrames = c.lookBackFrames;
        startNoisyAttacksEarlier (viewOf (frames), notes, noisyAttack, FrameSettings {});
        EXPECT_EQ (notes[0].start, c.start);
    }
}

//==================================================================================================
// GlideSettings: a change of note starts where the pitch set off gliding towards the new note,
// not where it crossed into the new note's band; a jump starts where it jumps (a frame early at
// most: the window's blend of the two notes).
TEST (NoteSegmentRules, AChangeOfNoteStartsWhereItsGlideSetOff)
{
    const struct
    {
        const char* name;
        int glideFrames;  // frames the pitch takes from 60 to 62, ending at frame 40
        int earliest, latest;
    } cases[] = {
        { "a glide over eight frames", 8, 31, 33 },
        { "a jump", 0, 39, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (80, 60.0f);
        for (size_t t = 40; t < frames.size(); ++t)
            frames[t].pitch = 62.0f;
        for (int i = 0; i < c.glideFrames; ++i)
            frames[(size_t) (40 - c.glideFrames + i)].pitch = 60.0f + 2.0f * (float) (i + 1) / (float) (c.glideFrames + 1);
        std::vector<NoteFrames> notes { { .start = 0, .end = 40, .note = 60 },
                                        { .start = 40, .end = 80, .byPitchChange = true, .note = 62 } };
        startChangesWhereTheyGlide (viewOf (frames), notes, GlideSettings {}, RestrikeSettings {});
        EXPECT_EQ (notes[0].end, notes[1].start);
        EXPECT_GE (notes[1].start, c.earliest);
        EXPECT_LE (notes[1].start, c.latest);
    }
}

//==================================================================================================
// JoinSettings: a sung whole tone passes through the semitone between; a piece that hardly stays
// near that semitone is the next note's start, one that holds it is a note of its own.
TEST (NoteSegmentRules, APieceOnTheSemitoneBetweenJoinsTheNextNoteUnlessItStays)
{
    const struct
    {
        const char* name;
        int near;               // frames of the middle piece (frames 40-49) on the semitone
        int passingRestFrames;  // JoinSettings::passingRestFrames
        size_t notes;
    } cases[] = {
        { "three frames near the semitone", 3, 3, 2 },
        { "ten frames on the semitone", 10, 3, 3 },
        { "ten frames where a glide may rest ten", 10, 10, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 60.0f);
        for (size_t t = 40; t < 50; ++t)
            frames[t].pitch = (int) t - 40 < c.near ? 61.0f : 61.4f;
        for (size_t t = 50; t < frames.size(); ++t)
            frames[t].pitch = 62.0f;
        std::vector<NoteFrames> pieces { { .start = 0, .end = 40, .note = 60 },
                                         { .start = 40, .end = 50, .byPitchChange = true, .note = 61 },
                                         { .start = 50, .end = 90, .byPitchChange = true, .note = 62 } };
        JoinSettings join;
        join.passingRestFrames = c.passingRestFrames;
        const auto notes = joinPieces (viewOf (frames), pieces, join);
        ASSERT_EQ (notes.size(), c.notes);
        if (c.notes == 2)
        {
            EXPECT_EQ (notes[1].note, 62);
            EXPECT_EQ (notes[1].start, 40);
        }
    }
}

//==================================================================================================
// RestrikeSettings and HistorySettings: a burst of new spectrum while the sound turns rough is the
// same note played again, measured against the note's own frames before it, of which there must
// be enough.
TEST (NoteSegmentRules, ABurstWithRoughnessIsTheNotePlayedAgain)
{
    const struct
    {
        const char* name;
        float rough;      // aperiodicity of frames 45-47 (the note's is 0.01)
        float burst;      // spectral rise at frame 45 (the note's is 0.1)
        int noteStart;
        float roughness;  // RestrikeSettings::roughness
        int leastFrames;  // HistorySettings::leastFrames
        int start;
    } cases[] = {
        { "a burst turning four times as rough", 0.05f, 0.3f, 0, 4.0f, 4, 44 },
        { "a burst with a clean sound", 0.01f, 0.3f, 0, 4.0f, 4, -1 },
        { "roughness without a burst", 0.05f, 0.1f, 0, 4.0f, 4, -1 },
        { "a burst turning three times as rough", 0.03f, 0.3f, 0, 4.0f, 4, -1 },
        { "the same where 2.5 times will do", 0.03f, 0.3f, 0, 2.5f, 4, 44 },
        { "a burst 70 ms into the note", 0.05f, 0.3f, 36, 4.0f, 4, -1 },
        { "the same where three frames of the note tell enough", 0.05f, 0.3f, 36, 4.0f, 3, 44 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 67.0f);
        frames[45].spectralRise = c.burst;
        for (size_t t = 45; t <= 47; ++t)
            frames[t].aperiodicity = c.rough;
        RestrikeSettings restrike;
        restrike.roughness = c.roughness;
        HistorySettings history;
        history.leastFrames = c.leastFrames;
        int start = -1;
        for (int t = c.noteStart + 1; t < (int) frames.size() && start < 0; ++t)
            start = burstOrDipStart (frames, t, c.noteStart, restrike, history, AttackSettings {});
        EXPECT_EQ (start, c.start);
    }
}

//==================================================================================================
// NotchSettings: played again legato, the level sinks into a notch and rises out of it while the
// spectrum gains more than the note ever did since its attack.
TEST (NoteSegmentRules, ANotchWithABurstIsTheNotePlayedAgainLegato)
{
    const struct
    {
        const char* name;
        float recoveredDb;  // level after the notch (the note at -12 dB, the notch's bottom -14.6)
        float earlierRise;  // spectral rise of frame 30
        float recovery;     // NotchSettings::recoveryDb
        int start;
    } cases[] = {
        { "a notch and a burst", -9.0f, 0.1f, 5.0f, 44 },
        { "a rise of 3 dB out of the notch", -11.6f, 0.1f, 5.0f, -1 },
        { "a burst no larger than one the note had", -9.0f, 0.4f, 5.0f, -1 },
        { "a rise of 5.6 dB where 6 dB are needed", -9.0f, 0.1f, 6.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 67.0f);
        frames[30].spectralRise = c.earlierRise;
        frames[45].spectralRise = 0.3f;
        const float notch[] = { -13.5f, -14.6f, -12.0f, c.recoveredDb };
        for (size_t i = 0; i < 4; ++i)
            setLevel (frames, 45 + i, notch[i]);
        for (size_t t = 49; t < frames.size(); ++t)
            setLevel (frames, t, c.recoveredDb - 0.5f);
        NotchSettings notchRule;
        notchRule.recoveryDb = c.recovery;
        EXPECT_EQ (firstStart (frames, [&] (const Frames& f, int t)
                               { return notchStart (f, t, 0, notchRule, HistorySettings {}, AttackSettings {}, RestrikeSettings {}); }),
                   c.start);
    }
}

//==================================================================================================
// SunkenReleaseSettings: the old note's release sinks the level far under all the note reached and
// the slowly speaking new note lifts it again (levels as the tracker gave them on a rendered voice).
TEST (NoteSegmentRules, AReleaseSunkFarUnderTheNoteThatRisesAgainIsANewNote)
{
    const std::vector<float> sunken = { -14.6f, -14.8f, -15.9f, -17.5f, -18.6f, -19.4f, -20.1f, -20.9f, -21.9f, -23.2f, -25.2f,
                                        -27.6f, -28.9f, -29.5f, -30.4f, -29.2f, -25.8f, -23.7f, -22.9f, -22.1f, -21.1f, -20.7f };
    const size_t bottom = 14;
    const struct
    {
        const char* name;
        size_t from;       // frame where the fall sets off
        float depthScale;  // of the fall and the rise
        float dipDb;       // SunkenReleaseSettings::dipDb
        int start;
    } cases[] = {
        { "a release sunk 16 dB and a rise of 10 dB", 40, 1.0f, 10.0f, 50 },
        { "the same with its bottom 186 ms into the note", 2, 1.0f, 10.0f, -1 },
        { "a dip of 9 dB", 40, 0.55f, 10.0f, -1 },
        { "a dip of 16 dB where 20 dB are needed", 40, 1.0f, 20.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (100, 59.0f, sunken.front());
        for (size_t i = 0; i < sunken.size(); ++i)
            setLevel (frames, c.from + i, sunken.front() + (sunken[i] - sunken.front()) * c.depthScale);
        for (size_t t = c.from + sunken.size(); t < frames.size(); ++t)
            setLevel (frames, t, frames[c.from + sunken.size() - 1].attackDb);
        SunkenReleaseSettings sunkenRule;
        sunkenRule.dipDb = c.dipDb;
        const int start = firstStart (frames, [&] (const Frames& f, int t) { return sunkenStart (f, t, 0, sunkenRule); });
        EXPECT_EQ (start, c.start);
        if (c.start >= 0)
        {
            EXPECT_EQ (start, (int) (c.from + bottom) - sunkenRule.beforeBottom);
        }
    }
}

//==================================================================================================
// BendBackSettings: sung again as a new syllable, a held pitch bends a quarter semitone off and
// back (as the tracker gave it on a rendered voice) while the spectrum gains more than it usually does.
TEST (NoteSegmentRules, AHeldPitchThatBendsOffAndBackWithABurstIsANewSyllable)
{
    const std::vector<float> sungBend = { 0.02f, 0.06f, 0.10f, 0.18f, 0.28f, 0.28f, 0.28f, 0.23f, 0.12f, 0.04f };
    const struct
    {
        const char* name;
        float bendScale;
        float stayOff;    // semitones the pitch stays off after the bend
        float burst;      // spectral rise at frame 46 (the note's is 0.1)
        float peak;       // BendBackSettings::peak
        bool fires;
    } cases[] = {
        { "a bend and back with a burst", 1.0f, 0.0f, 0.3f, 0.25f, true },
        { "a bend and back with no burst", 1.0f, 0.0f, 0.1f, 0.25f, false },
        { "a bend of a sixth of a semitone", 0.6f, 0.0f, 0.3f, 0.25f, false },
        { "a bend that stays off", 1.0f, 0.25f, 0.3f, 0.25f, false },
        { "a bend of 0.28 where 0.3 are needed", 1.0f, 0.0f, 0.3f, 0.3f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 76.0f);
        for (size_t i = 0; i < sungBend.size(); ++i)
            frames[45 + i].pitch += c.bendScale * sungBend[i];
        for (size_t t = 45 + sungBend.size(); t < frames.size(); ++t)
            frames[t].pitch += c.stayOff;
        frames[46].spectralRise = c.burst;
        BendBackSettings bendBack;
        bendBack.peak = c.peak;
        const int start = firstStart (frames, [&] (const Frames& f, int t) { return bendBackStart (f, t, 0, bendBack, HistorySettings {}); });
        if (c.fires)
        {
            // Where the pitch has left the held one by bendBack.leave.
            EXPECT_GE (start, 46);
            EXPECT_LE (start, 47);
        }
        else
        {
            EXPECT_EQ (start, -1);
        }
    }
}

//==================================================================================================
// ScoopSettings: sung or blown again scooping up into its pitch, the held pitch drops at once while
// the sound turns rough, or, clean, drops deeper and comes back up.
TEST (NoteSegmentRules, AHeldPitchThatDropsIntoARoughSoundOrScoopsBackIsANewAttack)
{
    const std::vector<float> scoop = { -0.02f, -0.15f, -0.24f, -0.27f, -0.27f, -0.22f, -0.16f, -0.12f, -0.08f, -0.04f, -0.01f };
    const std::vector<float> roughness = { 0.01f, 0.04f, 0.035f, 0.03f, 0.02f, 0.015f };
    const struct
    {
        const char* name;
        size_t from;       // frame the drop sets off from
        float dropScale;
        float roughScale;  // of the roughness over the clean tone's 0.01
        bool staysDown;
        float deepDrop;    // ScoopSettings::deepDrop
        int start;
    } cases[] = {
        { "a drop into a rough sound", 40, 1.0f, 1.0f, false, 0.15f, 40 },
        { "a drop of a twelfth of a semitone", 40, 0.3f, 1.0f, false, 0.15f, -1 },
        { "a drop in the note's own attack", 5, 1.0f, 1.0f, false, 0.15f, -1 },
        { "a clean drop that scoops back up", 40, 1.0f, 0.0f, false, 0.15f, 40 },
        { "a clean drop that stays down", 40, 1.0f, 0.0f, true, 0.15f, -1 },
        { "a clean drop of 0.27 where 0.3 are needed", 40, 1.0f, 0.0f, false, 0.3f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 52.0f);
        for (size_t t = c.from + 1; t < frames.size(); ++t)
        {
            const size_t i = t - c.from - 1;
            const float off = c.staysDown ? scoop[std::min<size_t> (i, 3)] : (i < scoop.size() ? scoop[i] : 0.0f);
            frames[t].pitch += c.dropScale * off;
        }
        for (size_t i = 0; i < roughness.size(); ++i)
            frames[c.from + 1 + i].aperiodicity = 0.01f + c.roughScale * (roughness[i] - 0.01f);
        ScoopSettings scoopRule;
        scoopRule.deepDrop = c.deepDrop;
        EXPECT_EQ (firstStart (frames, [&] (const Frames& f, int t) { return scoopStart (f, t, 0, scoopRule, BendBackSettings {}); }),
                   c.start);
    }
}

//==================================================================================================
// PhaseSettings: past the note's own attack, the partials' phases jumping far more than they
// usually do is a new attack taking over; it began a few frames before the jump.
TEST (NoteSegmentRules, APhaseJumpFarAboveTheNotesUsualOneIsANewAttack)
{
    const struct
    {
        const char* name;
        size_t at;      // frame of the jump
        float jump;     // radians
        float usual;    // the note's jumps elsewhere
        int leastAge;   // PhaseSettings::leastAge
        int start;
    } cases[] = {
        { "a jump well past the attack", 40, 0.8f, 0.03f, 17, 37 },
        { "a jump of 0.3 radian", 40, 0.3f, 0.01f, 17, -1 },
        { "a jump in a note whose phases wander", 40, 0.8f, 0.1f, 17, -1 },
        { "a jump 160 ms into the note", 14, 0.8f, 0.03f, 17, -1 },
        { "the same where 116 ms past the start will do", 14, 0.8f, 0.03f, 10, 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldNote (90, 57.0f);
        for (auto& frame : frames)
            frame.phaseJump = c.usual;
        frames[c.at].phaseJump = c.jump;
        PhaseSettings phase;
        phase.leastAge = c.leastAge;
        EXPECT_EQ (firstStart (frames, [&] (const Frames& f, int t) { return phaseStart (f, t, 0, phase, HistorySettings {}); }),
                   c.start);
    }
}

// The cues combine in restrikeStart: a notch gives way to a burst that follows within its
// look-ahead, which places the new note better.
TEST (NoteSegmentRules, ANotchGivesWayToABurstThatFollows)
{
    auto frames = heldNote (90, 67.0f);
    frames[45].spectralRise = 0.3f;
    const float notch[] = { -13.5f, -14.6f, -12.0f, -9.0f };
    for (size_t i = 0; i < 4; ++i)
        setLevel (frames, 45 + i, notch[i]);
    for (size_t t = 49; t < frames.size(); ++t)
        setLevel (frames, t, -9.5f);
    const RuleSettings rules;
    EXPECT_EQ (restrikeStart (frames, 45, 0, rules).start, 44);

    // A rough burst three frames on.
    frames[48].spectralRise = 0.3f;
    for (size_t t = 49; t <= 51; ++t)
        frames[t].aperiodicity = 0.05f;
    EXPECT_EQ (restrikeStart (frames, 45, 0, rules).start, -1);
    EXPECT_EQ (restrikeStart (frames, 48, 0, rules).start, 47);
}
} // namespace
