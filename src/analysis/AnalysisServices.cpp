/*
 * Plugs the analysis side into the core services: the fitter as a raw pointer to a file-level
 * constant, the run factory under shared ownership.
 */
#include "analysis/AnalysisServices.h"

#include "analysis/AlgoControllerRunFactory.h"
#include "analysis/DefaultSignatureGridFitter.h"
#include "app/CoreServices.h"
#include "model/BeatsDataModel.h"

namespace
{
const DefaultSignatureGridFitter kGridFitter; // keeps no state
} // namespace

void addAnalysisServices (CoreServices& core)
{
    core.exactGridFitter = &kGridFitter;
    core.documentServices.analysisRuns = std::make_shared<AlgoControllerRunFactory>();
}
