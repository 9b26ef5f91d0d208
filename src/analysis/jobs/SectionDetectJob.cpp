/*
 * Splits a song into named sections by computing chroma features per beat and segmenting them.
 * process first trims the beat grid to the audio, then passes signal and beats to computeFeatures
 * and the first band of the result to the segmenter. The times and names that come back become a
 * tree of markers, stored in result only once it is complete. makeDelivery relies on that: an
 * invalid result means no sections were produced. Abort requests are checked after each of the two
 * long steps.
 */
#include "analysis/jobs/SectionDetectJob.h"

#include "analysis/sections/OrVxSegment.h"
#include "app/Identifiers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
float noteFrequency (int midiNote)
{
    return (float) (440.0 * std::pow (2.0, (midiNote - 69) / 12.0));
}

constexpr int kNoteC1 = 24;
constexpr int kNoteC8 = 108;
} // namespace

//==================================================================================================
void SectionDetectJob::launch (Options options, Callback callback)
{
    const bool runInBackground = options.input.runInBackground;
    start (std::make_unique<SectionDetectJob> (std::move (options), std::move (callback)), runInBackground);
}

SectionDetectJob::SectionDetectJob (Options options, Callback cb)
    : AnalysisJob (jobNameOr (options.input.jobName, kDefaultName)),
      signal (std::move (options.input.signal)),
      beatTimes (std::move (options.input.beatTimes)),
      songLength (options.songLengthSeconds),
      timeRange (options.timeRange),
      sectionMethod (options.sectionMethod),
      tuningFrequency (options.input.tuningFrequency),
      tuningDeviation (options.input.tuningDeviation),
      callback (std::move (cb))
{
    juce::ignoreUnused (timeRange, sectionMethod);
}

// The fixed recipe for the section features. computeFeatures starts from it and replaces only
// numSubBands, so a change here reaches every feature run made through that method.
ChordFeatureSettings SectionDetectJob::sectionFeatureSettings()
{
    ChordFeatureSettings s;
    s.adjustTuning = true;
    s.tuningSampleRate = kAnalysisRate;
    s.tuningFftSize = 4096;
    s.tuningMinFrequency = 100.0;
    s.tuningMaxFrequency = 1600.0;
    s.hppssAlgo = 0;
    s.cq_sampleRate = kAnalysisRate;
    s.cq_nhop = 1024;
    s.cq_minFreq = noteFrequency (kNoteC1);
    s.cq_maxFreq = noteFrequency (kNoteC8);
    s.cq_bpo = 12;
    s.cq_gamma = 1;
    s.reserved = 2;
    s.subMeanStdDevFromBG = false;
    s.subtractBG = true;
    s.numOutsideBinsToIgnore = 1;
    s.subtractBgMinThreshold = 0.0005f;
    s.chromaNormalize = NormalizationType::Max;
    s.numSubBands = 1;
    s.bandScoreWeights = { 1.0, 1.0, 1.2, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0 };
    s.useBassBand = false;
    s.applyGaussianFilterChroma = true;
    s.beatsync = true;
    s.beatsyncUseAverage = true;
    s.beatsyncDoubleBpmIfLessThan = 0;
    s.beatsync_neighborhood = 0.6f;
    s.verbose = false;
    s.showPlots = false;
    s.writeFeatures = false;
    s.useBPConstQ = false;
    s.useDnnConstQ = false;
    return s;
}

// Returns a null pointer when the extractor reports no success, without telling an abort from an
// error; the caller has to find out which it was.
std::shared_ptr<ChromagramBands> SectionDetectJob::computeFeatures (const std::vector<double>& samples, int sampleRate,
                                                                    std::shared_ptr<std::vector<double>> beats,
                                                                    double frequency, float deviation, int numBandSets,
                                                                    std::function<bool (int)> progress)
{
    auto settings = sectionFeatureSettings();
    // A count outside the range is pulled to the nearest limit, so 0 becomes 1.
    settings.numSubBands = juce::jlimit (1, kMaxSubBands, numBandSets);
    ChromaFeatureExtractor extractor (settings, frequency, deviation);
    if (! extractor.extract (samples, sampleRate, "sectionAlgo", std::move (beats), (float) frequency, deviation,
                             std::move (progress)))
        return {};
    // The bands are copied out because the extractor is a local object that ends with this call.
    return std::make_shared<ChromagramBands> (copyChromagramBands (extractor.beatBands));
}

//==================================================================================================
void SectionDetectJob::process()
{
    juce::Logger::writeToLog ("Analyzing Sections...");

    if (signal == nullptr || signal->empty())
        throw std::runtime_error ("there is no analysis signal");

    // Only the beats over the audio: the song's grid runs on before and after it.
    if (beatTimes != nullptr)
    {
        // Builds a new list instead of erasing from the old one, since the vector is shared with
        // whoever supplied it.
        auto inside = std::make_shared<std::vector<double>>();
        // The earlier of the stated song length and the end of the signal. For a 200 second song
        // with 198 seconds of signal, a beat at 198.0 is dropped and one at 197.9 stays.
        const double end = std::min (songLength, (double) signal->size() / kAnalysisRate);
        for (double t : *beatTimes)
            if (t >= 0.0 && t < end)
                inside->push_back (t);
        beatTimes = std::move (inside);
    }

    const auto progress = makeProgressCallback();
    const auto features = computeFeatures (*signal, kAnalysisRate, beatTimes, tuningFrequency, tuningDeviation, 1,
                                           progress);
    // Has to come before the check for missing features, or an abort that left them empty would be
    // raised as an error.
    if (shouldAbort())
        return;
    if (features == nullptr || features->empty() || (*features)[0] == nullptr)
        throw std::runtime_error ("no chroma features");

    OrVxSegment segmenter;
    // One row per beat. A kernel of 27 beats blurs neighbouring sections of 8 bars into one;
    // with 8 the phrases inside longer sections give peaks too, and the segmenter joins
    // neighbours of one group again (tools/training/README.md has the figures).
    segmenter.kernelWidth = 8.0f;
    segmenter.peakHalfWindow = 8.0f;
    segmenter.findSections (*(*features)[0], songLength, progress);
    if (shouldAbort())
        return;
    // Too few beats to segment: the segmenter finds nothing, which is no result to install.
    if (segmenter.sectionNames.empty() || segmenter.sectionTimes.size() != segmenter.sectionNames.size() + 1)
        throw std::runtime_error ("the segmentation found no sections");

    juce::ValueTree timings (IDs::SectionTimings);
    for (size_t i = 0; i < segmenter.sectionNames.size(); ++i)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, segmenter.sectionTimes[i], nullptr);
        // Each section ends where the next begins, so the markers follow one another without gaps
        // or overlaps.
        marker.setProperty (IDs::endTime, segmenter.sectionTimes[i + 1], nullptr);
        marker.setProperty (IDs::markerText, juce::String (segmenter.sectionNames[i]), nullptr);
        timings.appendChild (marker, nullptr);
    }
    // Assigned last, so that an abort or an error on the way leaves result invalid and not half
    // filled.
    result = timings;
}

void SectionDetectJob::cleanup()
{
    // Gives up the job's share of the signal; process cannot run again after this, as it throws
    // when there is no signal.
    signal.reset();
}

std::function<void (AnalysisJob::Outcome)> SectionDetectJob::makeDelivery()
{
    // The tree is captured when this function is made, so that must happen after process has set
    // result.
    return [cb = callback, tree = result] (Outcome outcome)
    {
        if (cb == nullptr)
            return;

        auto status = outcome == Outcome::Completed ? SectionDetectTask::CallbackStatus::Completed
                    : outcome == Outcome::Aborted   ? SectionDetectTask::CallbackStatus::Aborted
                                                    : SectionDetectTask::CallbackStatus::Failed;
        // process returns normally when it sees an abort request, leaving no tree. Should the
        // outcome still be Completed, it is reported as Failed, so Completed comes only with a
        // valid tree.
        if (status == SectionDetectTask::CallbackStatus::Completed && ! tree.isValid())
            status = SectionDetectTask::CallbackStatus::Failed;

        // Other statuses get a new, empty tree of the same type, so the callback receives a valid
        // tree in each case.
        juce::ValueTree delivered = status == SectionDetectTask::CallbackStatus::Completed
                                        ? tree
                                        : juce::ValueTree (IDs::SectionTimings);
        cb (delivered, status);
    };
}
