// The section hierarchy levels of SectionsDataModel: decoding, writing back, default levels,
// pruning and switching.

#include "model/SectionsDataModel.h"

#include "app/Identifiers.h"
#include "model/MarkerLabelSet.h"
#include "model/SectionLevelCodec.h"
#include "model/SectionTimingVT.h"

#include <vector>

namespace
{
const juce::String kLevelIndexOutOfRange ("level index out of range");
const juce::String kMismatchedCounts ("missing times or mismatched time/label counts");
const juce::String kInvalidTime ("invalid time value");
const juce::String kTimeOutOfRange ("time value out of range");

// False for an invalid list as well as an empty one. The level switches use it to decide whether a
// list can be kept or shared, and storeHierarchyLevel uses it to refuse a write.
bool hasMarkers (const juce::ValueTree& list)
{
    return list.isValid() && list.getNumChildren() > 0;
}

juce::String idText (const juce::ValueTree& level)
{
    return level.hasProperty (IDs::Id) ? level[IDs::Id].toString() : juce::String ("missing");
}
}

// An invalid tree and a level without an Id both yield defaultId, so callers can pass the result
// of getChild without checking the index first.
int SectionsDataModel::levelId (const juce::ValueTree& level, int defaultId) const
{
    return level.isValid() ? (int) level.getProperty (IDs::Id, defaultId) : defaultId;
}

// Does no checking itself: decodeHierarchyLevel finds the problem and returns this result
// directly. The level tree may be invalid here, in which case its id is logged as "missing".
bool SectionsDataModel::validateHierarchyLevel (int level, const juce::ValueTree& levelTree,
                                                const juce::StringArray& times, const juce::StringArray& labels,
                                                const juce::StringArray& colours, const juce::String& reason) const
{
    juce::Logger::writeToLog ("Invalid section hierarchy times and/or labels for index=" + juce::String (level)
                              + ", levelId=" + idText (levelTree) + ", times=" + juce::String (times.size())
                              + ", labels=" + juce::String (labels.size()) + ", colors=" + juce::String (colours.size())
                              + ": " + reason);
    return false;
}

bool SectionsDataModel::decodeHierarchyLevel (int level, juce::ValueTree& target, bool snap)
{
    using namespace SectionLevelCodec;

    // An index out of range gives an invalid tree whose properties read as empty, so the texts can
    // be split before the validity test and their counts are ready for the log line.
    const auto levelTree = hierarchy.getChild (level);
    const auto timesText = levelTree[IDs::Times].toString();
    const auto labelsText = levelTree[IDs::Labels].toString();
    const auto coloursText = levelTree[IDs::Colors].toString();
    const bool encoded = levelTree[IDs::LabelsEncoding].toString() == kPercentEncoding;

    const auto times = timesText.isNotEmpty() ? splitKeepingEmpty (timesText, ',') : juce::StringArray();
    const auto labels = splitKeepingEmpty (labelsText, '|');
    const auto colours = coloursText.isNotEmpty() ? splitKeepingEmpty (coloursText, ',') : juce::StringArray();

    if (! levelTree.isValid())
        return validateHierarchyLevel (level, levelTree, times, labels, colours, kLevelIndexOutOfRange);

    if (times.isEmpty() || labels.size() != times.size())
        return validateHierarchyLevel (level, levelTree, times, labels, colours, kMismatchedCounts);

    // Every time is parsed before the target is touched. A bad value in the last position
    // therefore still leaves the target's old markers in place.
    std::vector<float> starts;
    starts.reserve ((size_t) times.size());
    for (const auto& t : times)
    {
        TimeError error;
        const auto value = parseTime (t, error);
        if (error == TimeError::invalid)
            return validateHierarchyLevel (level, levelTree, times, labels, colours, kInvalidTime);
        if (error == TimeError::outOfRange)
            return validateHierarchyLevel (level, levelTree, times, labels, colours, kTimeOutOfRange);
        starts.push_back (value);
    }

    target.removeAllChildren (nullptr);
    // A level stores only starts, so each end is the next start and the last one is the end of the
    // total range. Starts 0, 10.5 and 30 with a range end of 60 give 0 to 10.5, 10.5 to 30 and 30
    // to 60.
    const auto lastEnd = (float) getTotalRangeEnd();

    for (int i = 0; i < (int) starts.size(); ++i)
    {
        SectionTimingVT::Ptr section = SectionTimingVT::create (nullptr);
        section->setStartTime (starts[(size_t) i]);
        section->setEndTime (i + 1 < (int) starts.size() ? starts[(size_t) i + 1] : lastEnd);
        section->setText (encoded ? percentDecode (labels[i]) : labels[i]);
        // The number of colours is not checked against the number of times. Sections beyond the
        // end of the colour list get no colour here.
        if (i < colours.size())
            section->setColour (juce::Colour::fromString (colours[i]));
        target.appendChild (section->getTree(), nullptr);
    }

    // Analysis levels carry no colours: line them up with the bars and colour them by label.
    // Levels written back from the user's edits keep their own starts and colours.
    if (colours.isEmpty())
    {
        // storeHierarchyLevel writes a colour for every marker, so a level it has written does not
        // reach this branch again. Without a beats model the decoded starts stay as they are.
        if (snap && beats != nullptr)
            beats->snapMarkersToGrid (target, SnappingValue::bar, 0.05, nullptr);

        if (sectionLabelSet != nullptr)
            sectionLabelSet->assignMarkerColours (target, nullptr);
    }

    return true;
}

bool SectionsDataModel::storeHierarchyLevel (int level, const juce::ValueTree& timings)
{
    using namespace SectionLevelCodec;

    // A level equal to the count is valid and means append, so with three levels the accepted
    // range is 0 to 3.
    const int count = hierarchy.getNumChildren();
    if (level < 0 || level > count)
        return false;

    if (! hasMarkers (timings))
    {
        juce::Logger::writeToLog ("Not overwriting section hierarchy for index=" + juce::String (level)
                                  + ", levelId=" + idText (hierarchy.getChild (level)) + ": display markers=0");
        return false;
    }

    juce::StringArray times, labels, colours;
    bool encoded = false;

    // Only start, text and colour go into the level. Ends and bar counts are left out, as decoding
    // rebuilds the ends from the starts.
    for (const auto& marker : timings)
    {
        times.add (formatTime ((float) marker.getProperty (IDs::startTime, 0.0f)));

        auto label = marker[IDs::markerText].toString();
        // Labels are joined with "|", so a raw label containing it would split in two and upset
        // the count check on decoding. One encoded label sets the flag for the whole level, and
        // decoding then runs percentDecode on every label.
        if (needsEncoding (label))
        {
            label = percentEncode (label);
            encoded = true;
        }
        labels.add (label);

        // A marker without a colour still adds an entry, the default transparent colour, so that
        // colours and times keep matching by position.
        const auto colour = marker.hasProperty (IDs::markerColor)
                                ? juce::Colour::fromString (marker[IDs::markerColor].toString())
                                : juce::Colour();
        colours.add (colour.toString());
    }

    if (level == count)
    {
        juce::ValueTree added (IDs::Level);
        // An appended level takes over the Id of the last level, or 1 if that one has none. The
        // first level of an empty hierarchy gets 3.
        added.setProperty (IDs::Id, count > 0 ? levelId (hierarchy.getChild (count - 1), 1) : 3, nullptr);
        hierarchy.appendChild (added, nullptr);
    }

    auto levelTree = hierarchy.getChild (level);
    levelTree.setProperty (IDs::Times, times.joinIntoString (","), nullptr);
    levelTree.setProperty (IDs::Labels, labels.joinIntoString ("|"), nullptr);
    // The encoding mark must go when no label needs it, because a mark left from an earlier write
    // would make plain labels pass through percentDecode.
    if (encoded)
        levelTree.setProperty (IDs::LabelsEncoding, kPercentEncoding, nullptr);
    else
        levelTree.removeProperty (IDs::LabelsEncoding, nullptr);
    levelTree.setProperty (IDs::Colors, colours.joinIntoString (","), nullptr);
    return true;
}

int SectionsDataModel::getDefaultMainLevelIndex() const
{
    return defaultMainLevelIndexOf (hierarchy);
}

// Scans from the coarse end and stops at the first Id of 4 or more; a missing Id counts as 1. Ids
// 3, 4, 5 give index 1, and ids 2, 3, 6 give index 1, the level before the jump. If all Ids are
// below 4 the last level is taken, which is -1 for an empty hierarchy.
int SectionsDataModel::defaultMainLevelIndexOf (const juce::ValueTree& hierarchy)
{
    const int count = hierarchy.getNumChildren();
    for (int i = 0; i < count; ++i)
    {
        const auto level = hierarchy.getChild (i);
        const int id = level.isValid() ? (int) level.getProperty (IDs::Id, 1) : 1;
        if (id == 4)
            return i == 0 ? 1 : i;
        if (id == 5)
            return i;
        if (id > 5)
            return i <= 1 ? 0 : i - 1;
    }
    return count - 1;
}

int SectionsDataModel::getDefaultSubLevelIndex() const
{
    const int count = hierarchy.getNumChildren();
    const int m = mainIndex.get() == -1 ? getDefaultMainLevelIndex() : mainIndex.get();
    // Aims two Ids finer than the main level. With ids 3, 4, 5, 6 and main index 1 the target is
    // 6, so index 3. With ids 4, 5, 7 and main index 0 the target 6 is passed at index 2, so index
    // 1 is taken.
    const int target = levelId (hierarchy.getChild (m), 0) + 2;

    for (int i = juce::jmax (0, m + 1); i < count; ++i)
    {
        const int id = levelId (hierarchy.getChild (i), 1);
        if (id == target)
            return i;
        if (id > target)
            return i == m + 1 ? i : i - 1;
    }
    return count - 1;
}

void SectionsDataModel::setHierarchy (juce::ValueTree newHierarchy, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    state.removeChild (hierarchy, undoManager);
    hierarchy = std::move (newHierarchy);
    state.addChild (hierarchy, 0, undoManager);
    // Both indices are reset before the default sub level is computed, so that it starts from the
    // new hierarchy's default main level. The -1 also stops the next level switch from writing the
    // old lists into the new levels.
    mainIndex = -1;
    subIndex = -1;

    // Keep the coarse levels up to the default sub level (at least up to level 5) and the
    // second-to-last one; the finest levels only clutter the level choice.
    const int s = getDefaultSubLevelIndex();
    const int keepUpTo = juce::jmax (s, 4) + 1;
    const int count = hierarchy.getNumChildren();
    // Runs from the end so that removals don't shift the indices still to be tested. With nine
    // levels and s = 3, keepUpTo is 5: indices 8 and 6 go, 0 to 5 and 7 stay.
    for (int i = count - 1; i >= 0; --i)
        if (i > keepUpTo && i != count - 2)
            hierarchy.removeChild (i, nullptr);

    listeners.call ([&] (Listener& l) { l.sectionHierarchyChanged (hierarchy, undoManager); });
}

void SectionsDataModel::setMainLevel (int level, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (level == mainIndex.get() && hasMarkers (sectionTimings))
        return;

    // When the sub-sections already show this level, their tree becomes the main list too instead
    // of a second decoded copy, so edits to it show in both.
    const bool sameAsSub = level == subIndex.get() && hasMarkers (subSectionTimings);
    juce::ValueTree decoded (IDs::SectionTimings);
    if (! sameAsSub && ! decodeHierarchyLevel (level, decoded, true))
        return;

    // Comes after decoding, so a level that fails to decode changes nothing. An empty main list is
    // refused by storeHierarchyLevel and leaves its level intact.
    if (mainIndex.get() != -1)
        storeHierarchyLevel (mainIndex.get(), sectionTimings);

    if (sameAsSub)
    {
        mainIndex = level;
        updateNumBars (subSectionTimings);
        replaceSectionTimings (subSectionTimings, nullptr);
        return;
    }

    mainIndex = level;
    // Bar counts are filled in while the list is still detached, so it already carries them when
    // it becomes the main list.
    updateNumBars (decoded);
    replaceSectionTimings (decoded, undoManager);

    // The old main list may have been the shared sub list: keep that one in the song.
    if (subIndex.get() != -1 && hasMarkers (subSectionTimings) && ! subSectionTimings.getParent().isValid())
        state.appendChild (subSectionTimings, undoManager);
}

void SectionsDataModel::setSubLevel (int level, juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (level == subIndex.get() && hasMarkers (subSectionTimings))
        return;

    const bool sameAsMain = level == mainIndex.get() && hasMarkers (sectionTimings);
    juce::ValueTree decoded (IDs::SubSectionTimings);
    if (! sameAsMain && ! decodeHierarchyLevel (level, decoded, true))
        return;

    // When both indices are equal the sub-sections share the main level, and writing that level
    // back is left to setMainLevel.
    if (subIndex.get() != -1 && subIndex.get() != mainIndex.get())
        storeHierarchyLevel (subIndex.get(), subSectionTimings);

    if (sameAsMain)
    {
        subIndex = level;
        replaceSubSectionTimings (sectionTimings, nullptr);
        return;
    }

    subIndex = level;
    replaceSubSectionTimings (decoded, undoManager);

    // The list just replaced may have been the one shared with the main sections. If the main list
    // has no parent now, it goes back into the song's tree at the front.
    if (hasMarkers (sectionTimings) && ! sectionTimings.getParent().isValid())
        state.addChild (sectionTimings, 0, undoManager);
}
