#pragma once

#include "analysis/sections/SectionCleaning.h"

/* A song's intro as its own section. The clustering hears a few bars of intro as part of the
   verse or chorus that follows (they share chords and sound), and cleaning merges a short run
   into its neighbour, so a coarse level's first section often spans intro and first part. The
   finer levels mostly still start a segment where the intro ends. Stateless; any thread. */

struct IntroRule
{
    float barSeconds = 2.0f;       // one bar of the song
    float shortestBars = 2.5f;     // an intro ends this many bars after the start, or later
    float longestBars = 8.5f;      // ... and no later than this
    float shortestRestBars = 4.0f; // what is left of the first section lasts at least this
};

/** Divides the first segment of every level but the finest where an intro ends: at the
    earliest start that a finer level has within the rule's window (the first such start of each
    finer level counts), when the rest of the segment keeps the rule's shortest length. The intro
    becomes a kind of its own (a new id, label its decimal); the rest keeps the segment's id.
    A level with one kind is left as it is (it divides nothing, and an intro must not make it
    look as if it did). The finer levels are read as they were before any division. */
void separateIntros (SectionLevels& levels, const IntroRule& rule);
