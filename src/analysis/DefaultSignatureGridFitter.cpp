/*
 * Passes the fitting on to fitExactBeatGrid and returns its grid. The arguments go through
 * unchanged, except that an empty signature list is replaced by one holding a single default
 * record.
 */
#include "analysis/DefaultSignatureGridFitter.h"

#include "analysis/beats/BarGridFitting.h"

std::shared_ptr<const ExactBeatGrid> DefaultSignatureGridFitter::fitGrid (std::shared_ptr<const ExactBeatTimes> beats,
                                                                          const std::vector<double>& chordTimes,
                                                                          const std::vector<double>& sectionTimes,
                                                                          const std::vector<int>& meterCandidates,
                                                                          const std::vector<TimeSignatureInfo>& timeSignatures,
                                                                          double songEnd, const BeatAccents* accents) const
{
    if (! timeSignatures.empty())
        return fitExactBeatGrid (std::move (beats), chordTimes, sectionTimes, meterCandidates, timeSignatures, songEnd,
                                 accents);
    // The replacement list is a temporary that lives until the call returns. The caller's list
    // stays empty, so the assumed meter is not written back to the song.
    return fitExactBeatGrid (std::move (beats), chordTimes, sectionTimes, meterCandidates, { TimeSignatureInfo {} },
                             songEnd, accents);
}
