/*
 * Keeps a song's main and sub section lists, two children of one state tree, in step with the
 * level hierarchy, the bars and the song length, and answers time lookups on them.
 * setSectionsState binds a loaded tree, fills or repairs the lists and then tells the listeners;
 * later edits come back through the value tree callbacks, which refresh bar counts and pass the
 * change on. The updating flag mutes these callbacks during loading. Both list members can name
 * the same tree, so code that handles both must check for that.
 */
#include "model/SectionsDataModel.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/MarkerPalette.h"
#include "model/ViewAreaDataModel.h"

namespace
{
constexpr double kSameTime = 1.0e-5;
// Two starts that snap onto one bar line stay this far apart (as decoded levels keep them).
constexpr double kSnapGapSeconds = 0.05;

bool hasMarkers (const juce::ValueTree& list)
{
    return list.isValid() && list.getNumChildren() > 0;
}

float startOf (const juce::ValueTree& marker)
{
    return (float) marker.getProperty (IDs::startTime, 0.0f);
}

float endOf (const juce::ValueTree& marker)
{
    return (float) marker.getProperty (IDs::endTime, 0.0f);
}

// Needs the markers in ascending start order. With starts 0, 10 and 20, time 10 gives 1, time 15
// gives 1 and time 25 gives 2. A time before the first marker gives 0, so -1 means an empty list
// and nothing else.
int indexAt (const juce::ValueTree& list, double time)
{
    const int count = list.getNumChildren();
    if (count == 0)
        return -1;

    for (int i = 0; i < count; ++i)
    {
        const double start = startOf (list.getChild (i));
        const bool atTime = std::abs (start - time) < kSameTime;
        if (atTime || start > time)
            return atTime ? i : juce::jmax (0, i - 1);
    }
    return count - 1;
}

// Inside a section this is the section's own start; at a start it is the one before. With starts
// 0, 10 and 20, time 15 gives 10, time 10 gives 0, and time 0 stays at 0. An empty list gives 0,
// because an invalid marker reads as start 0.
float previousStart (const juce::ValueTree& list, double time)
{
    const int k = indexAt (list, time);
    const auto marker = list.getChild (k);
    const float s = marker.isValid() ? startOf (marker) : 0.0f;

    if (std::abs (s - time) >= kSameTime)
        return s;
    return startOf (list.getChild (juce::jmax (0, k - 1)));
}

/** The model registered for T, or null where it is not (a reduced set-up such as a test or the
    reference copy of a ".lab" lane); the song length then comes from the beats model. */
template <typename T>
T* findOptional()
{
    // Only a thrown const char* counts as a missing model; other exceptions pass through to the
    // caller.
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

SectionsDataModel::SectionsDataModel()
    : SectionsDataModel (juce::ValueTree (IDs::Sections))
{
}

SectionsDataModel::SectionsDataModel (juce::ValueTree sectionsTree)
    : sectionTimings (IDs::SectionTimings),
      subSectionTimings (IDs::SubSectionTimings)
{
    bindState (std::move (sectionsTree));
    // The model already listens to the state here, so sectionTimings must be set before the
    // append: valueTreeChildAdded compares the new child with it and would otherwise adopt the
    // list as a foreign one.
    state.appendChild (sectionTimings, nullptr);
}

// The trees are shared handles, so an edit through either model shows in both. The beats model and
// the registered listeners are not taken over; a copy counts no bars until it is given a beats
// model of its own.
SectionsDataModel::SectionsDataModel (const SectionsDataModel& other)
    : juce::ValueTree::Listener(),
      BeatsDataModel::Listener(),
      hierarchy (other.hierarchy),
      sectionTimings (other.sectionTimings),
      subSectionTimings (other.subSectionTimings),
      sectionLabelSet (other.sectionLabelSet),
      totalRangeEndSource (other.totalRangeEndSource),
      audioLengthSource (other.audioLengthSource)
{
    // Appending a fresh main list here (as the tree constructor does) would make the original
    // model adopt it and drop its sections; a reference copy only shares.
    bindState (other.state);
}

SectionsDataModel::~SectionsDataModel()
{
    if (beats != nullptr)
        beats->removeListener (this);
    state.removeListener (this);
}

void SectionsDataModel::bindState (juce::ValueTree newState)
{
    state.removeListener (this);
    state = std::move (newState);
    state.addListener (this);

    // The cached values hold their own reference to a tree, so they must be pointed at the new one
    // or they would go on reading the previous song. A song without these properties reads as -1
    // for the indices and true for AutoExpand, with nothing written to it. The null undo manager
    // keeps index changes out of the history.
    mainIndex.referTo (state, IDs::MainIndex, nullptr, -1);
    subIndex.referTo (state, IDs::SubIndex, nullptr, -1);
    restoreCollapsed.referTo (state, IDs::RestoreCollapsed, nullptr, -1);
    autoExpand.referTo (state, IDs::AutoExpand, nullptr, true);
}

void SectionsDataModel::init()
{
    // Fetched without findOptional, so a missing beats model is not tolerated here as the two
    // optional models below are.
    setBeatsModel (DataModelStore::Get<BeatsDataModel>());

    // Sources set earlier through setLengthSources win over the registered models. The function
    // keeps a plain pointer, so the view model must outlive its use here.
    if (! totalRangeEndSource)
        if (auto* viewArea = findOptional<ViewAreaDataModel>())
            totalRangeEndSource = [viewArea] { return viewArea->totalRange.get().getEnd(); };

    if (! audioLengthSource)
        if (auto* audio = findOptional<AudioDataModel>())
            audioLengthSource = [audio] { return audio->getAudioLength(); };
}

// The beats model is not owned, and null detaches the current one. Bar counts are not refreshed
// here; they follow with the next non-preview timing change or list update.
void SectionsDataModel::setBeatsModel (BeatsDataModel* beatsModel)
{
    if (beats == beatsModel)
        return;
    if (beats != nullptr)
        beats->removeListener (this);
    beats = beatsModel;
    if (beats != nullptr)
        beats->addListener (this);
}

void SectionsDataModel::setLengthSources (std::function<double()> totalRangeEnd, std::function<double()> audioLength)
{
    // An empty function makes the matching getter fall back to the beats model's audio length.
    totalRangeEndSource = std::move (totalRangeEnd);
    audioLengthSource = std::move (audioLength);
}

double SectionsDataModel::getTotalRangeEnd() const
{
    if (totalRangeEndSource)
        return totalRangeEndSource();
    return beats != nullptr ? beats->getAudioLength() : 0.0;
}

double SectionsDataModel::getAudioLength() const
{
    if (audioLengthSource)
        return audioLengthSource();
    return beats != nullptr ? beats->getAudioLength() : 0.0;
}

double SectionsDataModel::getSongLength() const
{
    const auto end = getTotalRangeEnd();
    // A length of exactly 0 becomes 1 second, so a section made before the length is known still
    // has a width: 0 to 1 instead of 0 to 0.
    return end == 0.0 ? 1.0 : end;
}

bool SectionsDataModel::hasBars() const
{
    if (beats == nullptr)
        return false;
    const auto timings = beats->getBeatTimings();
    return timings != nullptr && ! timings->empty();
}

int SectionsDataModel::barNumberNearest (double time) const
{
    // Callers check hasBars first, as neither pointer is tested here. The local shared pointer
    // keeps the list alive while the iterator is read, and the comparison with end() holds only
    // because findNearestBar searches the same installed list.
    const auto timings = beats->getBeatTimings();
    const auto it = beats->findNearestBar (time);
    return it != timings->entries.end() ? it->bar : 0;
}

// -- loading ---------------------------------------------------------------------------------------

void SectionsDataModel::setSectionsState (juce::ValueTree sectionsTree, juce::UndoManager* source)
{
    // The order of the steps matters: first the lists are found, then a missing hierarchy is built
    // from the main list, then equal indices merge the two lists, and only then are empty lists
    // decoded from the hierarchy. Bounds and bar counts come last because they need the final
    // lists.
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedValueSetter<bool> quiet (updating, true);
        bindState (std::move (sectionsTree));

        hierarchy = state.getChildWithName (IDs::Hierarchy);
        if (! hierarchy.isValid())
        {
            hierarchy = juce::ValueTree (IDs::Hierarchy);
            state.appendChild (hierarchy, nullptr);
        }
        sectionTimings = state.getChildWithName (IDs::SectionTimings);
        subSectionTimings = state.getChildWithName (IDs::SubSectionTimings);

        // Older files may hold the two lists under the wrong tags: take them by position.
        if (! sectionTimings.isValid() || ! subSectionTimings.isValid())
        {
            const auto first = state.getChild (0);
            if (first.hasType (IDs::SectionTimings) || first.hasType (IDs::SubSectionTimings))
            {
                // The first list found becomes the main one and the next becomes the sub one,
                // whatever their tags say. With only one list present, nothing is reassigned.
                for (int i = 1; i < state.getNumChildren(); ++i)
                {
                    const auto next = state.getChild (i);
                    if (next.hasType (IDs::SectionTimings) || next.hasType (IDs::SubSectionTimings))
                    {
                        sectionTimings = first;
                        subSectionTimings = next;
                        break;
                    }
                }
            }
        }

        // Main sections without a real hierarchy: make one from them.
        if (hasMarkers (sectionTimings) && hierarchy.getNumChildren() <= 1)
        {
            // Each pass stores the main list as the next level until there are three. The break is
            // what ends the loop when a level cannot be stored, since the child count would then
            // stop growing.
            while (hierarchy.getNumChildren() < 3)
                if (! storeHierarchyLevel (hierarchy.getNumChildren(), sectionTimings))
                    break;

            // The new levels all come from the main list, so main shows level 0 and sub shows
            // level 1.
            mainIndex = 0;
            subIndex = 1;

            juce::ValueTree decoded (IDs::SubSectionTimings);
            // The old sub list is replaced only when decoding succeeds; otherwise it stays as
            // loaded.
            if (decodeHierarchyLevel (1, decoded, true))
            {
                fixSectionBounds (false, decoded);
                state.removeChild (subSectionTimings, nullptr);
                state.appendChild (decoded, nullptr);
                subSectionTimings = decoded;
                listeners.call ([&] (Listener& l) { l.subSectionsChanged (subSectionTimings, nullptr); });
            }
        }

        if (mainIndex.get() == subIndex.get())
        {
            // One level is chosen for both lists, so only one list is kept: the main one, unless
            // it is empty and the sub list has markers. Two missing indices both read as -1 and
            // count as equal too.
            if (! hasMarkers (sectionTimings) && hasMarkers (subSectionTimings))
            {
                state.removeChild (sectionTimings, nullptr);
                sectionTimings = subSectionTimings;
            }
            else if (sectionTimings != subSectionTimings)
            {
                state.removeChild (subSectionTimings, nullptr);
            }
        }

        if (! hasMarkers (sectionTimings) && mainIndex.get() >= 0)
        {
            juce::ValueTree decoded (IDs::SectionTimings);
            if (decodeHierarchyLevel (mainIndex.get(), decoded, false))
            {
                state.removeChild (sectionTimings, nullptr);
                // The main list goes to position 0, ahead of the sub list, which is the order the
                // lookup by position above depends on.
                state.addChild (decoded, 0, nullptr);
                sectionTimings = decoded;
            }
        }

        if (subIndex.get() == mainIndex.get())
        {
            // ValueTree copies share their data, so from here an edit through one member shows in
            // the other.
            subSectionTimings = sectionTimings;
        }
        else if (! hasMarkers (subSectionTimings) && subIndex.get() >= 0)
        {
            juce::ValueTree decoded (IDs::SubSectionTimings);
            if (decodeHierarchyLevel (subIndex.get(), decoded, false))
            {
                state.removeChild (subSectionTimings, nullptr);
                state.appendChild (decoded, nullptr);
                subSectionTimings = decoded;
            }
        }

        fixSectionBounds (true, sectionTimings);
        fixSectionBounds (false, subSectionTimings);
        ensureListsInState();
        updateNumBars (sectionTimings);
    }

    // Called after the block, when updating has its earlier value again, so edits a listener makes
    // in response are handled by the callbacks as usual.
    listeners.call ([&] (Listener& l) { l.sectionHierarchyChanged (hierarchy, source); });
    listeners.call ([&] (Listener& l) { l.sectionsChanged (sectionTimings, source); });
    listeners.call ([&] (Listener& l) { l.subSectionsChanged (subSectionTimings, source); });
}

void SectionsDataModel::ensureListsInState()
{
    // A list made here for a song that stored none must live in the song's tree, or the user's
    // section edits on it would never be saved.
    if (sectionTimings.getParent() != state)
        state.addChild (sectionTimings, 0, nullptr);
    if (subSectionTimings != sectionTimings && subSectionTimings.getParent() != state)
        state.appendChild (subSectionTimings, nullptr);
}

// Works on the XML tags the way loading does by position. Two lists with the same tag become main
// and sub in document order; a document that has both tags is left alone.
void SectionsDataModel::repairSectionsXml (juce::XmlElement& xml)
{
    if (xml.getChildByName ("SectionTimings") != nullptr && xml.getChildByName ("SubSectionTimings") != nullptr)
        return;

    juce::XmlElement* first = nullptr;
    juce::XmlElement* second = nullptr;
    for (auto* child : xml.getChildIterator())
    {
        if (child->hasTagName ("SectionTimings") || child->hasTagName ("SubSectionTimings"))
        {
            if (first == nullptr)
                first = child;
            else
            {
                second = child;
                break;
            }
        }
    }

    const int main = xml.getIntAttribute ("MainIndex", -1);
    const int sub = xml.getIntAttribute ("SubIndex", -1);

    if (first != nullptr)
    {
        // A lone list is renamed to the main one only when both indices agree, for example
        // MainIndex 1 and SubIndex 1. If they differ, its tag is kept, since it may really be the
        // sub list. Missing attributes read as -1 and so agree.
        if (second == nullptr && main != sub)
            return;
        first->setTagName ("SectionTimings");
    }
    if (second != nullptr)
        second->setTagName ("SubSectionTimings");
}

// -- list replacement ------------------------------------------------------------------------------

void SectionsDataModel::replaceSectionTimings (juce::ValueTree timings, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    fixSectionBounds (true, timings);
    state.removeChild (sectionTimings, undoManager);
    // Assigned before the add, because valueTreeChildAdded runs during it and would take a list it
    // does not know for one restored by undo, and replace again.
    sectionTimings = timings;
    state.addChild (timings, 0, undoManager);
    listeners.call ([&] (Listener& l) { l.sectionsChanged (sectionTimings, undoManager); });
}

void SectionsDataModel::replaceSubSectionTimings (juce::ValueTree timings, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    fixSectionBounds (false, timings);
    if (subSectionTimings.isValid())
        state.removeChild (subSectionTimings, undoManager);
    // Set before the append for the same reason as in replaceSectionTimings.
    subSectionTimings = timings;
    state.appendChild (timings, undoManager);
    listeners.call ([&] (Listener& l) { l.subSectionsChanged (subSectionTimings, undoManager); });
}

// The new list is filled without undo while it is still detached, so the swap made by the replace
// call is what undo reverses.
void SectionsDataModel::resetToSingleSection (bool main, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::ValueTree list (main ? IDs::SectionTimings : IDs::SubSectionTimings);
    juce::ValueTree marker (IDs::Marker);
    marker.setProperty (IDs::startTime, 0.0f, nullptr);
    marker.setProperty (IDs::endTime, (float) getSongLength(), nullptr);
    marker.setProperty (IDs::markerText, "A", nullptr);
    list.appendChild (marker, nullptr);

    if (main)
        replaceSectionTimings (list, undoManager);
    else
        replaceSubSectionTimings (list, undoManager);
}

// An invalid list is replaced, through the reference, by a new empty one. Otherwise only the outer
// edges move: in a 60 second song, sections 0.3 to 10 and 10 to 58 become 0 to 10 and 10 to 60.
// The writes bypass undo.
void SectionsDataModel::fixSectionBounds (bool main, juce::ValueTree& timings) const
{
    if (! timings.isValid())
        timings = juce::ValueTree (main ? IDs::SectionTimings : IDs::SubSectionTimings);

    if (! hasMarkers (timings))
        return;

    timings.getChild (0).setProperty (IDs::startTime, 0.0f, nullptr);
    timings.getChild (timings.getNumChildren() - 1).setProperty (IDs::endTime, (float) getSongLength(), nullptr);
}

void SectionsDataModel::updateNumBars (juce::ValueTree timings)
{
    if (! hasBars() || ! timings.isValid())
        return;

    // A section from bar 5 to bar 9 counts 4 bars. The count is derived from the times and so
    // needs no undo. Writing it does not notify the listeners, as valueTreePropertyChanged does
    // not report numBars.
    for (auto marker : timings)
        marker.setProperty (IDs::numBars, barNumberNearest (endOf (marker)) - barNumberNearest (startOf (marker)), nullptr);
}

void SectionsDataModel::snapSectionsToBars (juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (beats == nullptr || ! hasBars())
        return;
    auto snapList = [&] (juce::ValueTree timings)
    {
        if (! hasMarkers (timings))
            return;
        beats->snapMarkersToGrid (timings, SnappingValue::bar, kSnapGapSeconds, undoManager);
        // Snapping moves the starts, so each end is closed up to the next start again: if a start
        // moves from 9.8 to 10, the section before it now ends at 10. The last end is left as it
        // is.
        for (int i = 0; i + 1 < timings.getNumChildren(); ++i)
            timings.getChild (i).setProperty (IDs::endTime, startOf (timings.getChild (i + 1)), undoManager);
        updateNumBars (timings);
    };
    snapList (sectionTimings);
    // A list shared by both members must not be snapped twice.
    if (subSectionTimings != sectionTimings)
        snapList (subSectionTimings);
}

// -- navigation -----------------------------------------------------------------------------------

juce::String SectionsDataModel::getSectionName (int index) const
{
    if (index < 0 || index >= sectionTimings.getNumChildren())
        return {};
    return sectionTimings.getChild (index)[IDs::markerText].toString();
}

int SectionsDataModel::getSectionIndexAt (double time) const
{
    return indexAt (sectionTimings, time);
}

float SectionsDataModel::getPrevSectionStart (double time) const
{
    return previousStart (sectionTimings, time);
}

// With starts 0, 10 and 20 and 30 seconds of audio, time 15 gives 20 and time 25 gives 30. An
// empty list also gives the audio length.
float SectionsDataModel::getNextSectionStart (double time) const
{
    const int k = indexAt (sectionTimings, time);
    if (k >= 0 && k + 1 < sectionTimings.getNumChildren())
        return startOf (sectionTimings.getChild (k + 1));
    return (float) getAudioLength();
}

bool SectionsDataModel::getSection (int index, SectionInfo& info) const
{
    // On false, info is left untouched.
    if (index < 0 || index >= sectionTimings.getNumChildren())
        return false;

    const auto marker = sectionTimings.getChild (index);
    info.index = index;
    info.startTime = startOf (marker);
    info.endTime = endOf (marker);
    info.markerText = marker[IDs::markerText].toString();
    info.markerColor = marker[IDs::markerColor].toString();
    return true;
}

int SectionsDataModel::getSubSectionIndexAt (double time) const
{
    return indexAt (subSectionTimings, time);
}

float SectionsDataModel::getPrevSubSectionStart (double time) const
{
    return previousStart (subSectionTimings, time);
}

float SectionsDataModel::getNextSubSectionStart (double time) const
{
    const int k = indexAt (subSectionTimings, time);
    if (k < 0)
        return 0.0f;
    // Unlike the main sections, the last sub section answers with its own start and not with the
    // audio length.
    const int next = juce::jmin (k + 1, subSectionTimings.getNumChildren() - 1);
    return startOf (subSectionTimings.getChild (next));
}

juce::Range<float> SectionsDataModel::getSubSectionRange (int index) const
{
    if (index < 0 || index >= subSectionTimings.getNumChildren())
        return {};
    const auto marker = subSectionTimings.getChild (index);
    const auto start = startOf (marker);
    // An end stored before the start gives an empty range: start 5 with end 4 becomes 5 to 5.
    return { start, juce::jmax (endOf (marker), start) };
}

void SectionsDataModel::setAutoExpand (bool shouldExpand)
{
    autoExpand = shouldExpand;
    // Switching expansion off also drops the stored RestoreCollapsed value, back to the -1 that a
    // song without one reads as.
    if (! shouldExpand)
        restoreCollapsed = -1;
}

juce::Colour SectionsDataModel::getNextMarkerColour()
{
    // The application installs the look-and-feel's palette; tests and tools get a neutral grey.
    auto* palette = coreServices().markerPalette;
    return palette != nullptr ? palette->getNextMarkerColour() : juce::Colour (0xffe4e4e4);
}

// -- change notifications ---------------------------------------------------------------------------

void SectionsDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Loading repairs many properties in a row; its listeners hear of the result once, at the end
    // of setSectionsState.
    if (updating)
        return;

    // Bar counts need bars; the listeners hear about marker edits either way, so the lanes and
    // the song document follow section edits also in a song that has no beats yet.
    if (hasBars() && (property == IDs::startTime || property == IDs::endTime)
        && tree.getParent() == sectionTimings && sectionTimings.isValid())
        tree.setProperty (IDs::numBars, barNumberNearest (endOf (tree)) - barNumberNearest (startOf (tree)), nullptr);

    // The numBars write above comes back into this method, matches none of these names and so ends
    // here. A change of endTime alone refreshes the count but is not reported.
    if (property == IDs::startTime || property == IDs::markerText || property == IDs::markerColor)
        listeners.call ([&] (Listener& l) { l.sectionMarkerChanged (tree); });
}

void SectionsDataModel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (updating)
        return;

    // Adoption passes no undo manager, because the tree change is already part of the step being
    // undone or redone and must not be recorded again. The list is in the state by then, so the
    // add inside the replace call changes nothing.
    if (parent == state)
    {
        // Undo and redo of a list replacement put the other list back: adopt it.
        if (child.hasType (IDs::SectionTimings) && child != sectionTimings && child != subSectionTimings)
            replaceSectionTimings (child, nullptr);
        else if (child.hasType (IDs::SubSectionTimings) && child != sectionTimings && child != subSectionTimings)
            replaceSubSectionTimings (child, nullptr);
    }
    else if (parent == sectionTimings)
    {
        // The whole list is recounted, which also gives the new marker its first count.
        updateNumBars (sectionTimings);
    }

    // The child can be a whole list and not just a marker, since list swaps in the state arrive
    // here too.
    listeners.call ([&] (Listener& l) { l.sectionMarkerChanged (child); });
}

void SectionsDataModel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (updating)
        return;

    if (parent == sectionTimings)
        updateNumBars (sectionTimings);

    // The child has already lost its parent, so a listener cannot find its former list through it.
    listeners.call ([&] (Listener& l) { l.sectionMarkerChanged (child); });
}

void SectionsDataModel::beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool isPreview, bool)
{
    // Previews leave the counts as they are; the next change that is not a preview recounts the
    // main list against the new bars.
    if (! isPreview)
        updateNumBars (sectionTimings);
}
