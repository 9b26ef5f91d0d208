#include "analysis/jobs/SectionLsdJob.h"

#include "app/Identifiers.h"
#include "model/SectionLevelCodec.h"
#include "model/SectionsDataModel.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace
{
constexpr double kShortestDivisibleSeconds = 10.0;

juce::ValueTree levelTree (int id, const juce::String& times, const juce::String& labels)
{
    juce::ValueTree level (IDs::Level);
    level.setProperty (IDs::Id, id, nullptr);
    level.setProperty (IDs::Times, times, nullptr);
    level.setProperty (IDs::Labels, labels, nullptr);
    return level;
}

/** The beats at or after 0 and before the end (seconds); the same list when all are. */
std::shared_ptr<std::vector<double>> beatsWithin (std::shared_ptr<std::vector<double>> beats, double endSeconds)
{
    if (beats == nullptr)
        return beats;
    auto inside = std::make_shared<std::vector<double>>();
    for (double t : *beats)
        if (t >= 0.0 && t < endSeconds)
            inside->push_back (t);
    return inside->size() == beats->size() ? beats : inside;
}

juce::String letterFor (int cluster)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, cluster)));
}
} // namespace

//==================================================================================================
void SectionLsdJob::launch (Options options, Callback callback)
{
    const bool runInBackground = options.input.runInBackground;
    start (std::make_unique<SectionLsdJob> (std::move (options), std::move (callback)), runInBackground);
}

SectionLsdJob::SectionLsdJob (Options options, Callback cb)
    : AnalysisJob (jobNameOr (options.input.jobName, kDefaultName)),
      signal (std::move (options.input.signal)),
      beatTimes (std::move (options.input.beatTimes)),
      sampleRate (options.sampleRate),
      tempo (options.tempo),
      beatsPerBar (options.beatsPerBar),
      timeRange (options.timeRange),
      minClusters (options.minClusters),
      maxClusters (options.maxClusters),
      tuningFrequency (options.input.tuningFrequency),
      tuningDeviation (options.input.tuningDeviation),
      settings (options.settings),
      debugOutput (options.debugOutput),
      debugFolder (std::move (options.debugFolder)),
      cuesFile (std::move (options.cuesFile)),
      callback (std::move (cb))
{
    // Kept for the caller: the analysis covers the whole song and needs no tuning.
    juce::ignoreUnused (timeRange, tuningFrequency, tuningDeviation);
}

//==================================================================================================
bool SectionLsdJob::canDivide (const std::vector<double>* beats)
{
    return beats != nullptr && ! beats->empty() && beats->back() >= kShortestDivisibleSeconds;
}

juce::ValueTree SectionLsdJob::singleSectionHierarchy()
{
    juce::ValueTree hierarchy (IDs::Hierarchy);
    hierarchy.appendChild (levelTree (1, "0.0", "A"), nullptr);
    return hierarchy;
}

juce::ValueTree SectionLsdJob::hierarchyFromLevels (const std::vector<SectionLevel>& levels, int firstClusterCount,
                                                    int keptLevel)
{
    juce::ValueTree hierarchy (IDs::Hierarchy);
    const SectionLevel* previous = nullptr;

    for (size_t index = 0; index < levels.size(); ++index)
    {
        const auto& level = levels[index];
        std::set<int> kinds;
        for (const auto& segment : level)
            kinds.insert (segment.id);

        // A level is worth showing only when it divides the song, and differently from the one
        // before it.
        const auto sameAsPrevious = [&] { return previous != nullptr && levelsShowAlike (*previous, level); };
        const bool mustKeep = (int) index == keptLevel && level.size() > 1;
        if (! mustKeep && (kinds.size() <= 1 || sameAsPrevious()))
            continue;
        previous = &level;

        // Letters follow the order in which the kinds first come, so a level reads "A, B, A, C"
        // from its first section on, whatever numbers the clustering gave its clusters.
        std::map<int, int> letterOfKind;
        juce::StringArray times, labels;
        for (const auto& segment : level)
        {
            times.add (SectionLevelCodec::formatTime (segment.start));
            const auto letter = letterOfKind.try_emplace (segment.id, (int) letterOfKind.size()).first->second;
            labels.add (letterFor (letter));
        }
        // The level's number is its cluster count: the kinds the clustering was asked for. Its
        // cleaned segments may keep fewer, and which cluster numbers survive says nothing of
        // how finely the level divides the song.
        const int id = firstClusterCount + (int) index;
        hierarchy.appendChild (levelTree (id, times.joinIntoString (","), labels.joinIntoString ("|")), nullptr);
    }

    return hierarchy.getNumChildren() > 0 ? hierarchy : singleSectionHierarchy();
}

int SectionLsdJob::shownLevelIndex (const std::vector<SectionLevel>& levels, int firstClusterCount)
{
    const auto hierarchy = hierarchyFromLevels (levels, firstClusterCount);
    const int index = SectionsDataModel::defaultMainLevelIndexOf (hierarchy);
    if (index < 0 || levels.empty())
        return -1;
    const int level = (int) hierarchy.getChild (index).getProperty (IDs::Id, 0) - firstClusterCount;
    return level >= 0 && level < (int) levels.size() ? level : -1;
}

//==================================================================================================
void SectionLsdJob::process()
{
    juce::Logger::writeToLog ("Analyzing Sections...");

    if (signal == nullptr || signal->empty() || sampleRate <= 0)
        throw std::runtime_error ("there is no analysis signal");

    // The song's beat grid runs on before and after the audio (a lead-in bar, the last bar's
    // end); beats without audio only blur the recurrence of the beats that have some.
    beatTimes = beatsWithin (beatTimes, (double) signal->size() / sampleRate);

    // Without beats there is nothing to divide the song by: no answer, rather than one section
    // that would replace the song's own. A song too short to divide is one section: an answer.
    if (beatTimes == nullptr || beatTimes->empty())
        throw std::runtime_error ("the song has no beats");
    if (! canDivide (beatTimes.get()))
    {
        // No level, so no boundary to offer: a cue file of the header alone.
        if (! cuesFile.empty() && ! writeBoundaryCues (cuesFile, {}))
            throw std::runtime_error ("could not write the section boundary cues to " + cuesFile);
        result = singleSectionHierarchy();
        return;
    }

    // The analysis reads the shared signal itself: a float copy of it would weigh half as much
    // again while the whole-song features are made.
    SongSections_LSD analyser;
    const bool analysed = analyser.analyze ({ .analysisSamples = signal,
                                              .sampleRate = sampleRate,
                                              .beatTimesInSeconds = beatTimes,
                                              .bpm = tempo,
                                              .meterHint = beatsPerBar,
                                              .minClusterCount = minClusters,
                                              .maxClusterCount = maxClusters,
                                              .parameters = &settings,
                                              .debugFolder = debugOutput ? debugFolder : std::string(),
                                              .debug = debugOutput },
                                            makeProgressCallback());
    if (! analysed)
    {
        if (shouldAbort())
            return; // the frame reports Aborted
        throw std::runtime_error ("the section analysis failed");
    }

    std::vector<SectionLevel> levels ((size_t) analyser.getNumLevels());
    const auto readLevels = [&]
    {
        for (int i = 0; i < analyser.getNumLevels(); ++i)
        {
            if (settings.cleanSegments)
                levels[(size_t) i] = analyser.getCleanedSegments (i);
            else
                analyser.getSegments (i, levels[(size_t) i]);
        }
    };
    readLevels();
    if (settings.cleanSegments)
    {
        // The level the song will show first gets the boundaries the learned model keeps.
        if (! analyser.chooseShownLevelBoundaries (shownLevelIndex (levels, minClusters), cuesFile))
            throw std::runtime_error ("could not write the section boundary cues to " + cuesFile);
        readLevels();
    }
    result = hierarchyFromLevels (levels, minClusters, analyser.getRefinedLevel());
}

void SectionLsdJob::cleanup()
{
    // The signal may be the song's only analysis copy.
    signal.reset();
}

std::function<void (AnalysisJob::Outcome)> SectionLsdJob::makeDelivery()
{
    return [cb = callback, tree = result] (Outcome outcome)
    {
        if (cb == nullptr)
            return;

        auto status = outcome == Outcome::Completed ? SectionLsdDetectTask::CallbackStatus::Completed
                    : outcome == Outcome::Aborted   ? SectionLsdDetectTask::CallbackStatus::Aborted
                                                    : SectionLsdDetectTask::CallbackStatus::Failed;
        if (status == SectionLsdDetectTask::CallbackStatus::Completed && ! tree.isValid())
            status = SectionLsdDetectTask::CallbackStatus::Failed;

        // Only a whole result leaves the job; anything else comes with an empty hierarchy.
        juce::ValueTree delivered = status == SectionLsdDetectTask::CallbackStatus::Completed ? tree
                                                                                             : juce::ValueTree (IDs::Hierarchy);
        cb (delivered, status);
        juce::Logger::writeToLog (status == SectionLsdDetectTask::CallbackStatus::Completed
                                      ? "Sections analysed: " + juce::String (delivered.getNumChildren()) + " level(s)"
                                  : status == SectionLsdDetectTask::CallbackStatus::Aborted ? juce::String ("Section analysis stopped")
                                                                                            : juce::String ("Section analysis failed"));
    };
}
