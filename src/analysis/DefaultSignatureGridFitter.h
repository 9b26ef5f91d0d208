#pragma once

#include "model/ExactGridFitter.h"

/** The analysis side's bar-grid fitter for the beats model. A song without time-signature markers
    is in 4/4 from the start, as the time-signature model answers for any time; the fitter gets
    that record then, because it needs one to start its first segment. Keeps no state. */
class DefaultSignatureGridFitter final : public ExactGridFitter
{
public:
    std::shared_ptr<const ExactBeatGrid> fitGrid (std::shared_ptr<const ExactBeatTimes> beats,
                                                  const std::vector<double>& chordTimes,
                                                  const std::vector<double>& sectionTimes,
                                                  const std::vector<int>& meterCandidates,
                                                  const std::vector<TimeSignatureInfo>& timeSignatures,
                                                  double songEnd, const BeatAccents* accents) const override;
};
