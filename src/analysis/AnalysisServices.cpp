#include "analysis/AnalysisServices.h"

#include "analysis/AlgoControllerRunFactory.h"
#include "analysis/beats/BarGridFitting.h"
#include "app/CoreServices.h"
#include "model/BeatsDataModel.h"

namespace
{
// A song without time-signature markers is in 4/4 from the start, as the time-signature model
// answers for any time; the fitter needs that record to start its first segment.
std::shared_ptr<const ExactBeatGrid> fitWithDefaultSignature (std::shared_ptr<const ExactBeatTimes> beats,
                                                              const std::vector<double>& chordTimes,
                                                              const std::vector<double>& sectionTimes,
                                                              const std::vector<int>& meterCandidates,
                                                              const std::vector<TimeSignatureInfo>& signatures,
                                                              double songEnd)
{
    if (! signatures.empty())
        return fitExactBeatGrid (std::move (beats), chordTimes, sectionTimes, meterCandidates, signatures, songEnd);
    return fitExactBeatGrid (std::move (beats), chordTimes, sectionTimes, meterCandidates, { TimeSignatureInfo {} },
                             songEnd);
}
} // namespace

void addAnalysisServices (CoreServices& core)
{
    core.exactGridFitter = fitWithDefaultSignature;
    core.documentServices.analysisRuns = std::make_shared<AlgoControllerRunFactory>();
}
