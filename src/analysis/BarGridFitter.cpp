/*
 * Brings beat times and the start times of chords and sections together into bars and stores them
 * in the beats model. Exact beat times are handed to that model, which does the rest. Plain ones
 * go through detectDownbeats here, and the meter found is written to the time signatures before
 * the bar list is applied.
 */
#include "analysis/BarGridFitter.h"

#include "analysis/beats/DownbeatMeter.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <cmath>

namespace
{
std::vector<double> startTimesOf (const juce::ValueTree& markers)
{
    std::vector<double> times;
    if (! markers.isValid())
        return times;
    times.reserve (static_cast<size_t> (markers.getNumChildren()));
    for (const auto& child : markers)
        times.push_back (static_cast<double> (child.getProperty (IDs::startTime)));
    return times;
}
} // namespace

bool fitBarGrid (std::shared_ptr<std::vector<double>> beatTimes, const std::vector<int>& meterCandidates,
                 const juce::ValueTree& chords, const juce::ValueTree& sections,
                 std::shared_ptr<const ExactBeatTimes> exactBeatTimes, juce::UndoManager* undoManager,
                 const BeatAccents* accents)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (beatTimes == nullptr || beatTimes->size() < 2 || meterCandidates.empty())
        return false;

    const auto chordTimes = startTimesOf (chords);
    const auto sectionTimes = startTimesOf (sections);
    auto* beats = DataModelStore::Get<BeatsDataModel>();

    if (exactBeatTimes != nullptr)
        return beats->applyDetectedBars (std::move (exactBeatTimes), meterCandidates, chordTimes, sectionTimes,
                                         undoManager, accents);

    std::vector<int> barStarts;
    const int meter = detectDownbeats (*beatTimes, chordTimes, sectionTimes, meterCandidates, barStarts);
    if (meter < 1 || barStarts.empty())
        return false;

    const float rate = beats->getSampleRate();
    std::vector<BarBeatEntry> entries;
    entries.reserve (barStarts.size());
    int barNumber = 1;
    // Each k is an index into beatTimes, not a time. Bar starts 0, 4 and 8 become bars 1, 2 and 3
    // at the times of those beats; at a rate of 44100, a bar at 2.5 seconds gets sample position
    // 110250.
    for (int k : barStarts)
    {
        BarBeatEntry e;
        e.time = static_cast<float> ((*beatTimes)[static_cast<size_t> (k)]);
        e.bar = barNumber++;
        e.beat = 1;
        e.samplePosition = static_cast<int32_t> (std::lround (static_cast<double> (e.time) * rate));
        entries.push_back (e);
    }

    // The refusals of this path all lie above, so a false result leaves the signatures and bars as
    // they were.
    auto* signatures = DataModelStore::Get<TimeSignatureDataModel>();
    TimeSignatureInfo info;
    info.startTime = 0.0;
    info.numerator = 4;
    info.denominator = 4;
    info.barNumber = -1;
    info.addedBar = false;
    signatures->getTimeSignatureAt (0.0, info);
    // Set after the lookup, so only the numerator is replaced and the other fields stay those of
    // the signature in force at 0.
    info.numerator = meter;
    // A song without markers would silently keep its implicit 4/4: give it the detected meter.
    if (signatures->getState().getNumChildren() == 0)
    {
        info.startTime = 0.0;
        info.barNumber = 0;
        signatures->getState().appendChild (TimeSignatureDataModel::createTimeSignatureMarker (info), nullptr);
    }
    signatures->setTimeSignature (info, true);

    beats->applyBeatTimings (std::make_shared<const BeatTimings> (std::move (entries)), false, undoManager, true);
    return true;
}
