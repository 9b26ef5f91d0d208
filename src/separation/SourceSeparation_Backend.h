#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class ProgressMonitorTask;

/** Stem name to planar stereo samples: channel 0's numSamples samples, then channel 1's, at the
    rate of the input (44100 Hz in this program). Ordered by name. */
using StemMap = std::map<std::string, std::shared_ptr<std::vector<float>>>;

/** The interface of a stem-separation engine. The stems model installs one implementation in
    its SourceSeparationProcessor; the separation job runs it on a pool thread.

    Threads: everything but cancel() is called by one thread at a time. Implementations serialise
    Process() calls and make model changes wait for (or refuse during) a running Process().
*/
class SourceSeparation_Backend
{
public:
    virtual ~SourceSeparation_Backend() = default;

    /** The stem counts this backend can produce. */
    virtual std::vector<int> getSupportedStemCounts() = 0;

    /** 6 when the list holds exactly "Piano" or "Guitar" (case-sensitive, whole name), else 4. */
    virtual int getStemCountForStems (const std::vector<std::string>& stemNames) = 0;

    /** Display names of a split, in order: 4 gives "Drums", "Bass", "the rest", "Vocals"; 6 adds
        "Guitar", "Piano"; any other count gives an empty list. They key the StemMap of Process. */
    virtual std::vector<std::string> getStemNames (int stemCount) = 0;

    /** The names for the backend's current count. */
    virtual std::vector<std::string> getStemNames() = 0;

    /** Selects the model file; the stem count follows from its name. A changed path or count
        drops a loaded model. */
    virtual void setModelFile (const std::wstring& path) = 0;

    /** Selects a model held in memory (size in bytes); the caller keeps it alive. */
    virtual void setModelData (const void* data, int sizeInBytes) = 0;

    /** Releases a loaded model. */
    virtual void unloadModel() {}

    /** Separation quality, clamped to 0 or 1 by the implementation. */
    virtual void setQuality (int) {}

    /** Reserved; always false. */
    virtual bool reservedQuery() = 0;

    /** Separates two channels of numSamples samples (44100 Hz) into stems, inserting or replacing
        one entry per stem name. Reports progress and polls for aborts through task (may be null).
        Returns true when stems holds the separated stems. Worker thread; may take minutes. */
    virtual bool Process (const float** channels, int numSamples, StemMap& stems,
                          std::shared_ptr<ProgressMonitorTask> task, bool useGpu) = 0;

    /** Asks a running (or starting) Process to stop as soon as it can. Any thread. The request
        is backend-wide: the processor sends it only for the task whose run is in progress. */
    virtual void cancel() = 0;

    /** Whether the last Process ended because of a cancel (its own task's abort or cancel()),
        so that its caller reports an abort, not a failure.
        Read after Process returned, on the same thread. */
    virtual bool wasLastRunCancelled() const { return false; }

    /** Why the last Process failed, in words for the user (empty when it did not fail or was
        cancelled). Read after Process returned, on the same thread. */
    virtual std::string getLastError() const { return {}; }
};

/** The display names shared by every backend (see getStemNames). */
std::vector<std::string> standardStemNames (int stemCount);

/** The shared answer of getStemCountForStems. */
int standardStemCountForStems (const std::vector<std::string>& stemNames);
