#pragma once

#include <memory>
#include <vector>

class ExactBeatGrid;
class ExactBeatTimes;
struct BeatAccents;
struct TimeSignatureInfo;

/** Fits an exact bar grid to beats, chord and section changes and the time signatures (the
    analysis side's fitter). CoreServices::exactGridFitter holds it; without one the beats model's
    tempo edits keep the plain grid. Message thread (the beats model calls it); it keeps no state. */
class ExactGridFitter
{
public:
    virtual ~ExactGridFitter() = default;

    /** The grid over a song of songEnd seconds, or null when none fits. accents: the analysed
        beats' accents, which let the bars follow the song beat by beat (nullptr: one meter from
        the chord changes). */
    virtual std::shared_ptr<const ExactBeatGrid> fitGrid (std::shared_ptr<const ExactBeatTimes> beats,
                                                          const std::vector<double>& chordTimes,
                                                          const std::vector<double>& sectionTimes,
                                                          const std::vector<int>& meterCandidates,
                                                          const std::vector<TimeSignatureInfo>& timeSignatures,
                                                          double songEnd, const BeatAccents* accents) const = 0;
};
