/*
 * Keeps a list of meter markers in a value tree and answers which meter is in force at a given
 * time. Queries go through a cache of parsed markers and their start times, which changes to the
 * bound tree empty and the next query refills. Edits write to the markers, empty the cache and,
 * when asked, tell the listeners. Meter texts are read leniently, and replacing or restoring the
 * tree also brings them into the allowed range.
 */
#include "model/TimeSignatureDataModel.h"

#include "app/Identifiers.h"

#include <algorithm>
#include <cmath>

namespace
{
// In seconds: two start times closer than this count as the same moment, both in lookups and when
// a marker is inserted.
constexpr double kSameTime = 1.0e-5;

bool isValidDenominator (int d) noexcept { return d == 2 || d == 4 || d == 8 || d == 16; }

// A part that is not a plain decimal integer reads as `fallback`.
bool readDecimal (const juce::String& text, int& value, int fallback)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
    // Nine digits at most keep the value inside an int: 999999999 fits, while a longer number
    // reads as the fallback.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
    {
        value = fallback;
        return false;
    }
    value = trimmed.getIntValue();
    return true;
}
}

// Binds without normalising, so the marker texts stay as they were given.
TimeSignatureDataModel::TimeSignatureDataModel (juce::ValueTree timeSigsTree)
{
    bindTree (timeSigsTree.isValid() ? timeSigsTree : juce::ValueTree (IDs::TimeSigs));
}

TimeSignatureDataModel::TimeSignatureDataModel()
    : TimeSignatureDataModel (juce::ValueTree (IDs::TimeSigs))
{
}

TimeSignatureDataModel::~TimeSignatureDataModel()
{
    tree.removeListener (this);
}

void TimeSignatureDataModel::bindTree (juce::ValueTree newTree)
{
    // Trees compare by shared object, so binding the same one again keeps the listener as it is.
    if (tree == newTree)
        return;
    // With the listener gone, the assignment sends no redirect callback. The swap therefore does
    // not empty the cache, and callers must do that themselves.
    tree.removeListener (this);
    tree = newTree;
    tree.addListener (this);
}

void TimeSignatureDataModel::replaceTimeSignatures (juce::ValueTree newTree, void* source, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! newTree.isValid())
        newTree = juce::ValueTree (IDs::TimeSigs);
    bindTree (newTree);
    invalidateCache();
    normaliseTimeSignatureMarkers (tree, nullptr);
    if (notify)
        notifyTimeSignaturesChanged (source);
}

// Holds both the live marker objects and a deep copy. The objects let a restore keep their
// identity; the copy holds the values they had, matched to them by index.
TimeSignatureSnapshot TimeSignatureDataModel::saveState() const
{
    TimeSignatureSnapshot s;
    s.tree = tree;
    s.copy = tree.createCopy();
    for (const auto& child : tree)
        s.children.push_back (child);
    return s;
}

void TimeSignatureDataModel::restoreState (const TimeSignatureSnapshot& snapshot, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (snapshot.isEmpty())
        return;

    // Stays set until the function returns, so listeners told at the end still see isUpdating() as
    // true.
    const juce::ScopedValueSetter<bool> guard (updating, true);

    // A handle to the saved tree object, so the writes below reach that tree even when the model
    // is bound to another one by now.
    auto target = snapshot.tree;
    target.copyPropertiesFrom (snapshot.copy, nullptr);

    for (size_t i = 0; i < snapshot.children.size(); ++i)
    {
        auto child = snapshot.children[i];
        const auto index = int (i);
        if (index < snapshot.copy.getNumChildren())
            child.copyPropertiesFrom (snapshot.copy.getChild (index), nullptr);

        // Puts the saved markers in place from the front, so after step i the first i + 1 children
        // are in saved order.
        if (target.getChild (index) != child)
        {
            const auto current = target.indexOf (child);
            if (current >= 0)
                target.moveChild (current, index, nullptr);
            else
            {
                // A marker may have a parent elsewhere, and a tree can have just one, so it is
                // detached before it is added.
                child.getParent().removeChild (child, nullptr);
                target.addChild (child, index, nullptr);
            }
        }
    }

    // Markers added since the snapshot have been pushed behind the saved ones and are cut off from
    // the end.
    while (target.getNumChildren() > int (snapshot.children.size()))
        target.removeChild (target.getNumChildren() - 1, nullptr);

    invalidateCache();
    bindTree (target);
    normaliseTimeSignatureMarkers (tree, nullptr);
    if (notify)
        notifyTimeSignaturesChanged (nullptr);
}

void TimeSignatureDataModel::addTimeSignature (const TimeSignatureInfo& info, juce::UndoManager* undoManager, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int i = getTimeSignatureIndexAt (info.startTime);
    auto marker = createTimeSignatureMarker (info);

    int insertAt = 0;
    if (tree.getNumChildren() > 0)
    {
        const double existing = tree.getChild (i).getProperty (IDs::startTime);
        // With markers at 0 and 10, one at 5 goes to index 1. One at 10 also goes to index 1,
        // ahead of the old marker, so lookups at 10 then find the new one.
        insertAt = std::abs (existing - info.startTime) < kSameTime ? i : i + 1;
    }
    tree.addChild (marker, insertAt, undoManager);

    invalidateCache();
    if (notify)
        notifyTimeSignaturesChanged (nullptr);
}

// The reference goes stale with the next change, as that clears the vector; getTimeSignatures
// hands out a copy instead.
const std::vector<TimeSignatureInfo>& TimeSignatureDataModel::cachedList() const
{
    if (! cacheValid)
    {
        // Each marker reads as the first marker at its time (a later duplicate repeats it). The
        // start times are read once: a song with many markers must not cost a walk per marker.
        const int count = tree.getNumChildren();
        std::vector<double> starts;
        starts.reserve (size_t (count));
        for (const auto& marker : tree)
            starts.push_back (marker.getProperty (IDs::startTime));
        const bool sorted = std::is_sorted (starts.begin(), starts.end());

        cache.clear();
        cache.reserve (size_t (count));
        for (int k = 0; k < count; ++k)
            cache.push_back (timeSignatureFromMarker (tree.getChild (firstIndexAt (starts, sorted, starts[size_t (k)]))));

        // Taken from the parsed records, not from the raw markers: markers at 4.0 and 4.000005
        // both appear here as 4.0.
        cachedStarts.clear();
        cachedStarts.reserve (size_t (count));
        for (const auto& info : cache)
            cachedStarts.push_back (info.startTime);
        cachedStartsSorted = std::is_sorted (cachedStarts.begin(), cachedStarts.end());
        cacheValid = true;
    }
    return cache;
}

std::vector<TimeSignatureInfo> TimeSignatureDataModel::getTimeSignatures() const
{
    return cachedList();
}

int TimeSignatureDataModel::firstIndexAt (const std::vector<double>& starts, bool sorted, double t)
{
    // The first marker at t (within kSameTime), else the one before the first marker after t,
    // as a walk from the start finds them. On markers in time order, which is how they are kept,
    // that walk is a binary search; out of order it stays the walk.
    const int count = int (starts.size());
    if (count == 0 || t <= starts.front())
        return 0;

    // True for a start clearly before t. For starts 0, 10, 20 and t = 15 the search stops at 20,
    // index 2, which is not the same time, so the result is 1. For t = 9.999995 it stops at 10,
    // which counts as the same time, and the result is 1 as well.
    const auto passed = [t] (double start) { return ! (std::abs (start - t) < kSameTime) && ! (start > t); };
    auto it = sorted ? std::partition_point (starts.begin(), starts.end(), passed)
                     : std::find_if_not (starts.begin(), starts.end(), passed);
    // Each start lies before t, so the last marker is in force.
    if (it == starts.end())
        return count - 1;
    const int i = int (it - starts.begin());
    return std::abs (*it - t) < kSameTime ? i : std::max (0, i - 1);
}

int TimeSignatureDataModel::getTimeSignatureIndexAt (double t) const
{
    // Over the cached records (queried on every snap and lookup).
    cachedList();
    // The call above is made for its side effect of filling cachedStarts, which may have been
    // emptied.
    return firstIndexAt (cachedStarts, cachedStartsSorted, t);
}

int TimeSignatureDataModel::getTimeSignatureAt (double t, TimeSignatureInfo& info) const
{
    // The index lookup gives 0 for an empty list too, so without this return the access below
    // would read past the end of an empty vector.
    if (tree.getNumChildren() == 0)
    {
        info = TimeSignatureInfo { 0.0, 4, 4, 1, false };
        return 0;
    }
    const int index = getTimeSignatureIndexAt (t);
    info = cachedList()[size_t (index)];
    return index;
}

juce::ValueTree TimeSignatureDataModel::getTimeSignatureMarkerAt (float t) const
{
    if (tree.getNumChildren() == 0)
        return {};
    return tree.getChild (getTimeSignatureIndexAt (double (t)));
}

// Without markers the 4 comes from the default record that getTimeSignatureAt fills in.
int TimeSignatureDataModel::getBeatsPerBarAt (double t) const
{
    TimeSignatureInfo info;
    getTimeSignatureAt (t, info);
    return info.numerator;
}

double TimeSignatureDataModel::getTimeSignatureEndTime (double t) const
{
    const int count = tree.getNumChildren();
    const int index = getTimeSignatureIndexAt (t);
    // With markers at 0, 10 and 20, t = 12 gives 20, while t = 25 falls under the last marker and
    // gives the song length.
    if (count == 0 || index + 1 >= count)
        return getSongLength();
    return tree.getChild (index + 1).getProperty (IDs::startTime);
}

// The start time is written as well, so a record at 12 that finds the marker at 10 moves that
// marker to 12.
void TimeSignatureDataModel::setTimeSignature (const TimeSignatureInfo& info, bool notify)
{
    if (tree.getNumChildren() == 0)
        return;
    setTimeSignatureAt (info, getTimeSignatureIndexAt (info.startTime), notify);
}

void TimeSignatureDataModel::setTimeSignatureAt (const TimeSignatureInfo& info, int index, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto marker = tree.getChild (index);
    // An index out of range yields an invalid tree, which ends the call without a write or a
    // notification.
    if (! marker.isValid())
        return;

    // The marker keeps its index whatever start time it gets, and the meter is stored as given,
    // without clamping.
    marker.setProperty (IDs::markerText, timeSignatureToText (info.numerator, info.denominator), nullptr);
    marker.setProperty (IDs::startTime, info.startTime, nullptr);
    marker.setProperty (IDs::barNumber, info.barNumber, nullptr);
    marker.setProperty (IDs::addedBar, info.addedBar, nullptr);

    invalidateCache();
    if (notify)
        notifyTimeSignaturesChanged (nullptr);
}

void TimeSignatureDataModel::notifyTimeSignaturesChanged (void* source)
{
    // Emptied before the calls, so a listener that queries the model reads the new markers.
    invalidateCache();
    listeners.call ([this, source] (Listener& l) { l.timeSignaturesChanged (tree, source); });
}

// Values are parsed but not clamped: "20/3" stays 20 over 3 here, and an unreadable part becomes
// 4.
TimeSignatureInfo TimeSignatureDataModel::timeSignatureFromMarker (const juce::ValueTree& marker)
{
    TimeSignatureInfo info;
    int n = 4, d = 4;
    parseTimeSignatureText (marker.getProperty (IDs::markerText).toString(), n, d);
    info.numerator = n;
    info.denominator = d;
    info.startTime = marker.getProperty (IDs::startTime, 0.0);
    info.barNumber = marker.getProperty (IDs::barNumber, 0);
    info.addedBar = marker.getProperty (IDs::addedBar, false);
    return info;
}

juce::ValueTree TimeSignatureDataModel::createTimeSignatureMarker (const TimeSignatureInfo& info)
{
    juce::ValueTree marker (IDs::Marker);
    marker.setProperty (IDs::markerText, timeSignatureToText (info.numerator, info.denominator), nullptr);
    marker.setProperty (IDs::startTime, info.startTime, nullptr);
    marker.setProperty (IDs::barNumber, info.barNumber, nullptr);
    marker.setProperty (IDs::addedBar, info.addedBar, nullptr);
    return marker;
}

juce::String TimeSignatureDataModel::timeSignatureToText (int numerator, int denominator)
{
    return juce::String (numerator) + "/" + juce::String (denominator);
}

bool TimeSignatureDataModel::parseTimeSignatureText (const juce::String& text, int& numerator, int& denominator)
{
    juce::StringArray parts;
    parts.addTokens (text, "/", {});
    bool ok = parts.size() >= 2;
    // The reading call stands before "&& ok" so that it runs even after a failure and both outputs
    // get a value. "7" gives 7 and 4 with false, "x/8" gives 4 and 8 with false; parts after the
    // second are ignored.
    ok = readDecimal (parts.size() > 0 ? parts[0] : juce::String(), numerator, 4) && ok;
    ok = readDecimal (parts.size() > 1 ? parts[1] : juce::String(), denominator, 4) && ok;
    return ok;
}

void TimeSignatureDataModel::normaliseTimeSignatureMarkers (juce::ValueTree timeSigsTree, juce::UndoManager* undoManager)
{
    for (auto marker : timeSigsTree)
    {
        int n = 4, d = 4;
        const auto stored = marker.getProperty (IDs::markerText).toString();
        parseTimeSignatureText (stored, n, d);
        // "20/3" becomes "16/4" and "-3/8" becomes "1/8".
        n = std::clamp (n, 1, 16);
        if (! isValidDenominator (d))
            d = 4;
        const auto text = timeSignatureToText (n, d);
        // Writing just the texts that differ avoids needless change callbacks and undo steps.
        if (text != stored)
            marker.setProperty (IDs::markerText, text, undoManager);
    }
    if (timeSigsTree == tree)
        invalidateCache();
}
