#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/sections/SectionSegment.h"

#include <string>
#include <utility>
#include <vector>

/* From per-beat cluster labels to cleaned section levels: runs of equal labels become
   segments, neighbouring levels agree on labels, segments shorter than a level's minimum
   are merged into a neighbour (coarser levels decide which), and segment starts snap to
   boundaries that several levels share. Stateless; any thread.

   A level list holds index 0 = coarsest level; "levelNumber" counts from 1. */

using SectionLevels = std::vector<SectionLevel>;

/** Clears out and fills it with the runs of row `level` of labels; beatTimes holds one more
    entry than there are beat intervals. The first segment starts at 0.0; the last one
    records the last interval as its beatIndex. */
void segmentsFromLabels (int level, const Block2d<int>& labels, const std::vector<double>& beatTimes,
                         std::vector<SectionSegment>& out);

/** Raw levels from every label row, reindexed, each cleaned with its minimum duration in
    seconds. With a debug folder, the raw, reindexed and cleaned lists are written below it
    ("/orig_level", "/reindex_level", "/fused_level", level + 2, ".sections"); a failed
    dump is logged, never thrown. */
void buildCleanedLevels (const Block2d<int>& labels, std::vector<double> beatTimes, SectionLevels& out,
                         const std::vector<float>& minDurations, const std::string& debugFolder);

/** Level 0 as it is; every further level relabelled against the already reindexed level above. */
void reindexLevels (const SectionLevels& raw, SectionLevels& out);

/** Gives each label of current the label of previous with which it shares the most time
    (greedy, largest overlaps first); labels left over share one new label. */
void reindexLevelLabels (const std::vector<SectionSegment>& previous, std::vector<SectionSegment>& current);

/** Level levelNumber with every segment shorter than minDuration merged into a neighbour,
    consulting the coarser levels where the two neighbours differ. */
std::vector<SectionSegment> cleanLevel (const SectionLevels& levels, float minDuration, int levelNumber, bool verbose);

/** Segments first .. last joined into one with the given id (its label the id in decimal). */
std::vector<SectionSegment> mergeSegmentRange (const std::vector<SectionSegment>& segments, int first, int last, int id);

/** Moves the starts of the inner segments of every level except level 0 onto the nearest
    shared boundary anchor when it lies within maxShift seconds and between the neighbours. */
void alignLevelBoundaries (SectionLevels& levels, int firstLevel, int minCount, int maxShift);

/** alignLevelBoundaries, coarse levels first: a start within maxShift seconds of a start of
    the (already aligned) level above takes that start, any other the nearest anchor as
    alignLevelBoundaries moves it; the last segment's start too. Boundaries a coarse level
    placed well thus reach the finer levels, which share them with the anchors otherwise. */
void alignLevelBoundariesToCoarser (SectionLevels& levels, int firstLevel, int minCount, int maxShift);

/** Divides every segment longer than maxSeconds in two at the start that most of the finer
    levels share (a start of theirs within toleranceSeconds counts; ties go to the start
    nearest the middle), so long as both parts last at least minPartSeconds; repeats until no
    segment is too long or none has such a start. Each part takes the label of the next finer
    level at its middle. The finer levels are read as they were before any division; the
    finest level is left as it is. A song's sections rarely last longer than half a minute:
    a longer segment of a coarse level is mostly two sections of one cluster in a row. */
void splitLongSegments (SectionLevels& levels, float maxSeconds, float minPartSeconds, float toleranceSeconds);

/** Boundary anchors: segment starts (by beat index) shared by at least minCount levels from
    firstLevel on, at least 6 beats apart; always begins with 0.0. */
std::vector<float> collectBoundaryAnchors (const SectionLevels& levels, int firstLevel, int minCount);

/** Copy of level levelNumber - 1. */
std::vector<SectionSegment> copyLevel (const SectionLevels& levels, int levelNumber);

bool hasSegmentWithId (const std::vector<SectionSegment>& level, int id);

/** Whether two levels would show alike: as many segments, each with the same kind and a start
    that reads the same in a section hierarchy (SectionLevelCodec::formatTime). */
bool levelsShowAlike (const SectionLevel& a, const SectionLevel& b);

/** Time shared by two segments (0 when they do not overlap). */
float segmentOverlap (const SectionSegment& a, const SectionSegment& b);

/** Id of the first segment of other that overlaps level[index] the most; -1 when none
    overlaps by more than 0. */
int bestOverlapId (int index, const std::vector<SectionSegment>& level, const std::vector<SectionSegment>& other);

/** {starts near the segment's start, starts near its end} over the levels below
    levelNumber, a start counting when it lies within tolerance seconds. */
std::pair<int, int> countBoundaryVotes (const SectionLevels& levels, int levelNumber, int segmentIndex, float tolerance);

/** Splits text at delimiter; empty parts (leading, trailing, repeated delimiters) are skipped. */
void splitString (const std::string& text, char delimiter, std::vector<std::string>& parts);
