// The time-signature model's work on the beats model's bars: finding it, the song length, moving
// the markers onto bar lines and the undoable meter change. Kept apart so the model itself needs
// only its own tree.
#include "model/TimeSignatureDataModel.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignaturesChangeAction.h"

#include <algorithm>

void TimeSignatureDataModel::init()
{
    beats = DataModelStore::Get<BeatsDataModel>();
}

double TimeSignatureDataModel::getSongLength() const
{
    return beats != nullptr ? beats->getAudioLength() : 0.0;
}

// With byBarNumber a marker keeps its bar number and takes its time from that entry; otherwise it
// keeps its time and takes the nearest bar. A marker that finds no entry is removed. Nothing
// changes while the beats model or its timings are missing or empty.
void TimeSignatureDataModel::realignToBars (bool byBarNumber, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (beats == nullptr)
        return;
    const auto timings = beats->getBeatTimings();
    if (timings == nullptr || timings->entries.empty())
        return;

    invalidateCache();
    const auto& entries = timings->entries;
    const double songLength = getSongLength();

    // Runs from the last child to the first, so removing child i doesn't shift the ones still to
    // visit.
    for (int i = tree.getNumChildren() - 1; i >= 0; --i)
    {
        auto marker = tree.getChild (i);
        const int barNumber = marker.getProperty (IDs::barNumber, -1);
        const double startTime = marker.getProperty (IDs::startTime);

        const BarBeatEntry* target = nullptr;
        // A first marker without a positive bar number (a missing one reads as -1) is pinned to
        // the first entry in either mode, so it isn't removed.
        if (i == 0 && barNumber <= 0)
            target = &entries.front();
        else if (byBarNumber)
        {
            // With 10 entries, bar number 12 leaves target null and the marker goes, while -1 on a
            // later marker is clamped to entry 0.
            if (barNumber < int (entries.size()))
                target = &entries[size_t (std::clamp (barNumber, 0, int (entries.size()) - 1))];
        }
        else if (startTime < songLength)
        {
            auto it = beats->findNearestBar (startTime);
            if (it != entries.end())
                target = &*it;
        }

        if (target == nullptr)
        {
            tree.removeChild (i, undoManager);
            continue;
        }

        if (barNumber != target->bar)
            marker.setProperty (IDs::barNumber, target->bar, undoManager);
        if (double (target->time) != startTime)
        {
            // Both times are written together, so prevTime doesn't keep the position from before
            // the move.
            marker.setProperty (IDs::startTime, double (target->time), undoManager);
            marker.setProperty (IDs::prevTime, double (target->time), undoManager);
        }
    }
    invalidateCache();
}

void TimeSignatureDataModel::performTimeSignatureChange (bool isAdd, const TimeSignatureInfo& oldInfo,
                                                         const TimeSignatureInfo& newInfo, int mode, double tempoBpm,
                                                         int barCount, juce::UndoManager* undoManager)
{
    if (undoManager == nullptr || beats == nullptr)
        return;
    // The undo manager takes ownership of the action and runs its perform() at once.
    undoManager->perform (new TimeSignaturesChangeAction (beats, this, oldInfo, newInfo, mode, tempoBpm, barCount),
                          isAdd ? "Add Time Signature" : "Change Time Signature");
}
