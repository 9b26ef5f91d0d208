/*
 * Answers the transport's questions about the song by passing each one to a song model that is
 * looked up in the DataModelStore at the moment of the call. No model pointer is kept between
 * calls, so a model registered later is picked up by the next query. When the model is absent a
 * neutral value comes back: zero, false, or the unsnapped time. The bar grid and bar length
 * queries also need the beats model's timings and treat missing timings like a missing model.
 */
#include "model/practice/SongModelsTimeline.h"

#include "app/DataModelStore.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "music/BeatTimings.h"
#include "music/ExactBeatGrid.h"
#include "music/ExactBeatTimes.h"

namespace
{
// Turns the const char* the store throws for an unregistered model into null. An exception of
// another type still reaches the caller.
template <typename T>
T* find()
{
    try
    {
        return DataModelStore::Get<T>();
    }
    catch (const char*)
    {
        return nullptr;
    }
}
}

double SongModelsTimeline::getAudioModelLength() const
{
    auto* m = find<AudioDataModel>();
    return m != nullptr ? m->getAudioLength() : 0.0;
}

double SongModelsTimeline::getBeatsModelLength() const
{
    auto* m = find<BeatsDataModel>();
    return m != nullptr ? m->getAudioLength() : 0.0;
}

float SongModelsTimeline::snapTime (double t) const
{
    auto* m = find<BeatsDataModel>();
    // Without a beats model there is nothing to snap to: the time is only narrowed to float.
    return m != nullptr ? m->snapTime (t, SnappingValue::songSetting, 0.0) : (float) t;
}

bool SongModelsTimeline::getExactGrid (std::vector<double>& beatTimes, std::vector<juce::uint32>& barStarts) const
{
    auto* m = find<BeatsDataModel>();
    auto timings = m != nullptr ? m->getBeatTimings() : nullptr;
    // Each link of the chain can be null. Leaving here keeps both of the caller's vectors as they
    // were.
    if (timings == nullptr || timings->exactGrid == nullptr || timings->exactGrid->exactBeatTimes == nullptr)
        return false;

    beatTimes = timings->exactGrid->exactBeatTimes->times;
    barStarts.assign (timings->exactGrid->barStarts.begin(), timings->exactGrid->barStarts.end());
    // Both vectors are already overwritten here, so false can come with one of them filled.
    // Callers must go by the result, not by the contents.
    return ! beatTimes.empty() && ! barStarts.empty();
}

float SongModelsTimeline::getBeatLengthInBarAt (double t) const
{
    auto* m = find<BeatsDataModel>();
    auto timings = m != nullptr ? m->getBeatTimings() : nullptr;
    // Timings are non-null only when m was found, so m needs no second check below.
    if (timings == nullptr || timings->empty())
        return 0.0f;
    return m->getBeatLengthInBar (timings->findBarAt (t));
}

double SongModelsTimeline::getNextBarStart (double t) const
{
    auto* m = find<BeatsDataModel>();
    return m != nullptr ? m->getNextBarStart (t) : 0.0;
}

double SongModelsTimeline::getPreviousBarStart (double t) const
{
    auto* m = find<BeatsDataModel>();
    return m != nullptr ? m->getPreviousBarStart (t) : 0.0;
}

int SongModelsTimeline::getNumNoteMarkers() const
{
    auto* m = find<NotesDataModel>();
    return m != nullptr ? m->getState().getNumChildren() : 0;
}

float SongModelsTimeline::getNextNoteMarkerStart (double t) const
{
    auto* m = find<NotesDataModel>();
    return m != nullptr ? m->getNextMarkerStart (t) : 0.0f;
}

float SongModelsTimeline::getPrevNoteMarkerStart (double t, bool zeroBeforeFirst) const
{
    auto* m = find<NotesDataModel>();
    return m != nullptr ? m->getPrevMarkerStart (t, zeroBeforeFirst) : 0.0f;
}

int SongModelsTimeline::getNumSections() const
{
    auto* m = find<SectionsDataModel>();
    return m != nullptr ? m->getSectionTimings().getNumChildren() : 0;
}

float SongModelsTimeline::getNextSectionStart (double t) const
{
    auto* m = find<SectionsDataModel>();
    return m != nullptr ? m->getNextSectionStart (t) : 0.0f;
}

float SongModelsTimeline::getPrevSectionStart (double t) const
{
    auto* m = find<SectionsDataModel>();
    return m != nullptr ? m->getPrevSectionStart (t) : 0.0f;
}
