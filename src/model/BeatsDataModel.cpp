// BeatsDataModel: construction, binding a song, the trees and the one installation routine.
#include "model/BeatsDataModel.h"

#include "app/Identifiers.h"
#include "model/BeatGridFunctions.h"
#include "model/ExactBeatGridText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Used just for the positions derived from an exact grid; the entries' own sample positions use
// the settable sampleRate member instead.
constexpr double kSamplePositionRate = 44100.0;

// A time of 1.5 s at rate 44100 gives 66150. At rate 0, which sampleRate holds until it is set,
// each finite time maps to 0.
int32_t toSamplePosition (float time, float rate) noexcept
{
    const double v = double (time) * double (rate);
    if (! std::isfinite (v))
        return 0;
    // The clamp comes before the rounding because converting a double outside the int32_t range is
    // undefined; a time too large for the type ends at the type's limit.
    return int32_t (std::llround (std::clamp (v, double (std::numeric_limits<int32_t>::min()),
                                              double (std::numeric_limits<int32_t>::max()))));
}
}

//==============================================================================
BeatsDataModel::BeatsDataModel (juce::ValueTree beatsTree)
    : state (beatsTree.isValid() ? beatsTree : juce::ValueTree (IDs::Beats))
{
    bindCachedValues (false);
    timings = std::make_shared<const BeatTimings>();
    beatTimingsTree = juce::ValueTree (IDs::BeatTimings);
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        state.appendChild (beatTimingsTree, nullptr);
    }
    state.addListener (this);
}

// Two models now work on one tree, and each has its own updating flag, so a guarded write by one
// still reaches the other as an ordinary tree change. The bar list itself is shared by pointer,
// which works because lists are replaced and not edited. Registered listeners are not carried
// over.
BeatsDataModel::BeatsDataModel (BeatsDataModel& other)
    : state (other.state)
{
    bindCachedValues (other.showGrid.get());
    timings = other.timings;
    beatTimingsTree = state.getChildWithName (IDs::BeatTimings);
    if (! beatTimingsTree.isValid())
    {
        beatTimingsTree = juce::ValueTree (IDs::BeatTimings);
        const juce::ScopedValueSetter<bool> guard (updating, true);
        state.addChild (beatTimingsTree, 0, nullptr);
    }
    sampleRate = other.sampleRate;
    barRange = other.barRange;
    state.addListener (this);
    setTimeSignatureDataModel (other.timeSignatures);
}

// The time-signature model is not owned but is called here, so it has to outlive this model or be
// detached first with setTimeSignatureDataModel (nullptr).
BeatsDataModel::~BeatsDataModel()
{
    if (timeSignatures != nullptr)
        timeSignatures->removeListener (this);
    state.removeListener (this);
}

// Must run again whenever state is pointed at another tree, because each cached value stays tied
// to the tree it was bound to. A property missing from the tree reads as the default given here
// but is not written, which is why other methods also test hasProperty.
void BeatsDataModel::bindCachedValues (bool showGridDefault)
{
    // Written without undo here: edits that must be undoable write the tree through their
    // undo manager directly.
    bpm.referTo (state, IDs::Bpm, nullptr, 120.0f);
    avgBpm.referTo (state, IDs::AvgBpm, nullptr, 120.0f);
    audioLength.referTo (state, IDs::audioLength, nullptr, 0.0);
    snapping.referTo (state, IDs::Snapping, nullptr, SnappingValue::autoSnap);
    showGrid.referTo (state, IDs::ShowGrid, nullptr, showGridDefault);
}

void BeatsDataModel::setTimeSignatureDataModel (TimeSignatureDataModel* model)
{
    if (timeSignatures != nullptr)
        timeSignatures->removeListener (this);
    timeSignatures = model;
    if (timeSignatures != nullptr)
    {
        // Removing before adding leaves this model registered once. The back pointer below is
        // claimed only when it is free, so a second model built from the first does not take it
        // over.
        timeSignatures->removeListener (this);
        timeSignatures->addListener (this);
        if (timeSignatures->getBeatsDataModel() == nullptr)
            timeSignatures->setBeatsDataModel (this);
    }
}

void BeatsDataModel::attachSongState (juce::ValueTree beatsTree, juce::ValueTree timeSigsTree,
                                      juce::UndoManager* songUndoManagerToUse)
{
    // The markers go in first because setBeatsTree reads them, both to decode the grid text and to
    // work out beat times. Nothing is announced yet; setBeatsTree does that once bars and markers
    // belong to the same song.
    if (timeSignatures != nullptr)
        timeSignatures->replaceTimeSignatures (timeSigsTree, nullptr, false);
    setBeatsTree (beatsTree, songUndoManagerToUse);
}

void BeatsDataModel::setBeatsTree (juce::ValueTree beatsTree, juce::UndoManager* songUndoManagerToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! beatsTree.isValid())
        beatsTree = juce::ValueTree (IDs::Beats);

    // An open bar drag refers to the previous song's bars, so it is dropped without being
    // committed.
    dragTimings.reset();
    dragTimeSignatures.clear();
    dragPreviewBpm = 0.0f;
    dragPreviewShown = false;

    // Read while showGrid is still bound to the old tree. It becomes the default for the new one,
    // so a song that stores no value keeps the current grid visibility.
    const bool previousShowGrid = showGrid.get();

    state.removeListener (this);
    state = beatsTree;
    state.addListener (this);
    songUndoManager = songUndoManagerToUse;

    bindCachedValues (previousShowGrid);

    beatTimingsTree = state.getChildWithName (IDs::BeatTimings);
    if (! beatTimingsTree.isValid())
    {
        beatTimingsTree = juce::ValueTree (IDs::BeatTimings);
        const juce::ScopedValueSetter<bool> guard (updating, true);
        state.addChild (beatTimingsTree, 0, nullptr);
    }
    beatTimesCache.reset();

    // Stays null when there is no grid text or decoding gives no grid; the bars are then rebuilt
    // from the plain "BeatTimings" child.
    std::shared_ptr<const BeatTimings> decoded;
    if (state.hasProperty (IDs::ExactBeatGrid))
        decoded = ExactBeatGridText::decode (state.getProperty (IDs::ExactBeatGrid).toString(), beatTimingsTree,
                                             getSignatures());

    if (decoded != nullptr)
    {
        if (timeSignatures != nullptr)
        {
            const juce::ScopedValueSetter<bool> guard (updating, true);
            const auto& grid = *decoded->exactGrid;
            // Marker times are overwritten with the grid's boundary times, so later comparisons
            // between a marker and its bar line are exact. A negative bar number is treated as bar
            // 0.
            for (auto marker : timeSignatures->getState())
            {
                const int barNumber = marker.getProperty (IDs::barNumber, 0);
                const double gridTime = grid.getBoundaryTime (size_t (std::max (0, barNumber)));
                if (double (marker.getProperty (IDs::startTime)) != gridTime)
                {
                    // Removed first so the new value is really stored: juce::var compares doubles
                    // with a small tolerance, and a plain set could keep an old time that differs
                    // only in its last digits.
                    marker.removeProperty (IDs::startTime, nullptr);
                    marker.setProperty (IDs::startTime, gridTime, nullptr);
                }
            }
            timeSignatures->invalidateCache();
        }
        // Passing the markers' own tree makes the installation keep them as they are; an invalid
        // tree would make it rebuild them from the grid's metres.
        installBeatTimings (decoded, false, true, false, false,
                            timeSignatures != nullptr ? timeSignatures->getState() : juce::ValueTree(), nullptr, false);
    }
    else
    {
        setBeatTimingsFromTree (beatTimingsTree, true, nullptr, false);
    }

    barRange.setStart (0);

    if (timeSignatures != nullptr)
    {
        // This model listens to the time-signature model too, so the flag is raised to mark the
        // notification as coming from here. The bars were installed with notify off, and this call
        // follows once both models are consistent.
        const juce::ScopedValueSetter<bool> guard (suppressTimeSignatureRebuild, true);
        timeSignatures->notifyTimeSignaturesChanged (songUndoManager);
    }

    // Rebinding the cached values to another tree sends no property change, so listeners are told
    // the snap value and grid visibility explicitly.
    const auto snapValue = snapping.get();
    const auto grid = showGrid.get();
    listeners.call ([snapValue] (Listener& l) { l.snappingChanged (snapValue); });
    listeners.call ([grid] (Listener& l) { l.showGridChanged (grid); });
}

void BeatsDataModel::setAudioLength (double seconds)
{
    // The hasProperty test matters for a length of 0: it equals the cached default, so without the
    // test the property would not be written. Existing bars are not extended or trimmed here; the
    // new length counts the next time a list is normalised.
    if (audioLength.get() != seconds || ! state.hasProperty (IDs::audioLength))
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        state.setProperty (IDs::audioLength, seconds, nullptr);
        audioLength.forceUpdateOfCachedValue();
    }
}

// Positions already stored in the current list keep their old rate. The new one applies to lists
// built afterwards.
void BeatsDataModel::setSampleRate (float rate)
{
    if (rate != sampleRate)
        sampleRate = rate;
}

void BeatsDataModel::setBpmValue (float newBpm)
{
    // With the guard up, this model's own tree callback returns early, so listeners get no
    // bpmChanged from this call.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    state.setProperty (IDs::Bpm, newBpm, nullptr);
    bpm.forceUpdateOfCachedValue();
}

//==============================================================================
juce::ValueTree BeatsDataModel::getState()
{
    if (treeDirty)
        writeBeatTimingsTree();

    // Each installation removes the grid text from the tree, and it is encoded again only here.
    // Code that saves the song must therefore fetch the tree through getState(), or the exact grid
    // is absent from it.
    if (gridTextDirty)
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        juce::String text;
        if (timings->exactGrid != nullptr)
            text = ExactBeatGridText::encode (*timings->exactGrid);
        // Empty text is removed rather than stored, because setBeatsTree decides by the property's
        // presence whether to try decoding.
        if (text.isNotEmpty())
            state.setProperty (IDs::ExactBeatGrid, text, nullptr);
        else
            state.removeProperty (IDs::ExactBeatGrid, nullptr);
        gridTextDirty = false;
    }
    return state;
}

juce::ValueTree BeatsDataModel::getBeatTimingsTree()
{
    if (treeDirty)
        writeBeatTimingsTree();
    return beatTimingsTree;
}

std::shared_ptr<std::vector<double>> BeatsDataModel::getBeatTimes()
{
    // Callers receive the cached vector itself, not a copy, so writing to it would change what
    // later callers read.
    if (beatTimesCache == nullptr)
    {
        auto times = std::make_shared<std::vector<double>>();
        if (timings->exactGrid != nullptr)
        {
            *times = timings->exactGrid->getTimes();
        }
        else
        {
            std::vector<int> segments;
            BeatTimings::computeBeatTimes (*timings, getSignatures(), *times, segments);
        }
        beatTimesCache = std::move (times);
    }
    return beatTimesCache;
}

BeatsDataModel::BeatTimesAndNumbers BeatsDataModel::getBeatTimesAndNumbers()
{
    BeatTimesAndNumbers result { std::make_shared<std::vector<double>>(), std::make_shared<std::vector<int>>() };

    if (const auto* grid = timings->exactGrid.get())
    {
        *result.times = grid->getTimes();
        result.numbers->resize (result.times->size(), 1);
        // A beat's number is its distance from the bar's first beat, plus 1, plus the bar's
        // leading offset. Beats 4 to 7 of a bar starting at 4 get 1 to 4; a bar holding a single
        // beat with offset 3 numbers it 4. barStarts has one entry more than there are bars, and
        // that closing beat is set to 1 after the loop.
        for (size_t i = 0; i < grid->getNumBars(); ++i)
            for (auto j = grid->barStarts[i]; j < grid->barStarts[i + 1]; ++j)
                (*result.numbers)[j] = int (j - grid->barStarts[i]) + 1 + int (grid->bars[i].leadingOffset);
        (*result.numbers)[grid->barStarts.back()] = 1;
    }
    else
    {
        std::vector<int> segments;
        BeatTimings::computeBeatTimes (*timings, getSignatures(), *result.times, segments, result.numbers.get());
    }
    return result;
}

void BeatsDataModel::setBeatTimingsFromTree (juce::ValueTree sourceTree, bool tsFromGrid,
                                             juce::UndoManager* undoManager, bool notify)
{
    auto newTimings = std::make_shared<BeatTimings>();
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        // The steps below rely on their order: the lead-in goes in first, then the extension, then
        // numbering by position. Bars 1 and 2 at 2.0 and 4.0 s in a 7 s song gain a lead-in at 0.0
        // and bars at 6.0 and 8.0, and end up numbered 0 to 4.
        auto copy = sourceTree.createCopy();
        addLeadInBarsToTree (copy);
        extendTreeBarsToSongEnd (copy);
        for (int i = 0; i < copy.getNumChildren(); ++i)
            copy.getChild (i).setProperty (IDs::bar, i, nullptr);
        newTimings->entries = readBeatTimingsTree (copy);
    }
    updateSamplePositions (*newTimings, sampleRate);
    setBeatTimings (std::move (newTimings), tsFromGrid, undoManager, notify);
}

void BeatsDataModel::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void BeatsDataModel::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
std::vector<BarBeatEntry> BeatsDataModel::readBeatTimingsTree (const juce::ValueTree& tree)
{
    std::vector<BarBeatEntry> entries;
    entries.reserve (size_t (tree.getNumChildren()));
    // Missing properties read as 0, and times are narrowed to float. The sample position starts at
    // 0 and is filled in by updateSamplePositions.
    for (const auto& child : tree)
        entries.push_back ({ float (child.getProperty (IDs::time, 0.0)), int32_t (int (child.getProperty (IDs::bar, 0))),
                             int32_t (int (child.getProperty (IDs::beat, 0))), 0 });
    return entries;
}

void BeatsDataModel::writeEntriesToTree (const std::vector<BarBeatEntry>& entries, juce::ValueTree& tree)
{
    // Appends without clearing, so the caller passes an empty tree when it wants a full
    // replacement. Sample positions are not stored; they are recomputed from the times on reading.
    for (const auto& e : entries)
    {
        juce::ValueTree child (IDs::BarBeat);
        child.setProperty (IDs::time, double (e.time), nullptr);
        child.setProperty (IDs::bar, e.bar, nullptr);
        child.setProperty (IDs::beat, e.beat, nullptr);
        tree.appendChild (child, nullptr);
    }
}

void BeatsDataModel::writeBeatTimingsTree()
{
    const juce::ScopedValueSetter<bool> guard (updating, true);
    // The whole child is swapped for a new one, so a handle taken earlier refers to a detached
    // tree and must be fetched again. The guard keeps the removal and the addition from being read
    // as outside edits that call for a rebuild.
    juce::ValueTree fresh (IDs::BeatTimings);
    writeEntriesToTree (timings->entries, fresh);
    state.removeChild (beatTimingsTree, nullptr);
    beatTimingsTree = fresh;
    state.addChild (beatTimingsTree, 0, nullptr);
    treeDirty = false;
}

void BeatsDataModel::addLeadInBarsToTree (juce::ValueTree& tree, bool repeat)
{
    if (tree.getNumChildren() < 2)
        return;

    const auto first = tree.getChild (0);
    const double t0 = first.getProperty (IDs::time, 0.0);
    const double t1 = tree.getChild (1).getProperty (IDs::time, 0.0);
    // Bar number 0 means a lead-in is already there. The negated comparison also turns away a time
    // that is not a number.
    if (int (first.getProperty (IDs::bar, 0)) == 0 || ! (t0 > 0.0))
        return;

    const double length = t1 - t0;
    double t = t0 - length;
    int added = 0;
    // Runs at least once. With bars at 5.0 and 7.0 and repeat set it adds 3.0, 1.0 and -1.0: t has
    // already moved on, so t + length is the bar just added, and the loop ends once that lies
    // before 0. All added bars carry number 0, so the caller has to renumber.
    do
    {
        juce::ValueTree child (IDs::BarBeat);
        child.setProperty (IDs::time, t, nullptr);
        child.setProperty (IDs::bar, 0, nullptr);
        child.setProperty (IDs::beat, 1, nullptr);
        tree.addChild (child, 0, nullptr);
        t -= length;
        ++added;
    }
    while (repeat && t + length >= 0.0 && length >= kMinBarLengthSeconds && added < kMaxExtensionBars);
}

void BeatsDataModel::removeNonRisingTrailingBars (juce::ValueTree& tree)
{
    while (tree.getNumChildren() > 1)
    {
        const int n = tree.getNumChildren();
        // Compared as floats because that is how entries hold times: two doubles that differ only
        // beyond float precision would become equal entries. Times 0, 2, 4, 4 lose the last one;
        // the first child always stays.
        const float last = float (tree.getChild (n - 1).getProperty (IDs::time, 0.0));
        const float previous = float (tree.getChild (n - 2).getProperty (IDs::time, 0.0));
        if (last - previous > 0.0f)
            break;
        tree.removeChild (n - 1, nullptr);
    }
}

void BeatsDataModel::extendTreeBarsToSongEnd (juce::ValueTree& tree) const
{
    removeNonRisingTrailingBars (tree);
    const int n = tree.getNumChildren();
    if (n < 2)
        return;

    const double songEnd = audioLength.get();
    auto t = float (tree.getChild (n - 1).getProperty (IDs::time, 0.0));
    if (! (songEnd > double (t)))
        return;

    const float length = t - float (tree.getChild (n - 2).getProperty (IDs::time, 0.0));
    // A tiny bar would take millions of steps to reach the song end (or never get there once
    // float addition stops advancing): refuse to lay such bars out.
    if (! (double (length) >= kMinBarLengthSeconds))
        return;

    int bar = tree.getChild (n - 1).getProperty (IDs::bar, 0);
    // Stops after the first line strictly past the song end. With a last line at 4.0, length 2.0
    // and song end 8.0 it adds 6.0, 8.0 and 10.0.
    for (int added = 0; added < kMaxExtensionBars; ++added)
    {
        const float next = t + length;
        if (! (next > t))
            break;
        t = next;
        juce::ValueTree child (IDs::BarBeat);
        child.setProperty (IDs::time, double (t), nullptr);
        child.setProperty (IDs::bar, ++bar, nullptr);
        child.setProperty (IDs::beat, 1, nullptr);
        tree.appendChild (child, nullptr);
        if (double (t) > songEnd)
            break;
    }
}

void BeatsDataModel::updateSamplePositions (BeatTimings& t, float rate)
{
    for (auto& e : t.entries)
        e.samplePosition = toSamplePosition (e.time, rate);
}

void BeatsDataModel::addLeadInBars (BeatTimings& t)
{
    auto& e = t.entries;
    if (e.size() < 2 || e[0].bar == 0 || ! (e[0].time > 0.0f))
        return;
    e.insert (e.begin(), BarBeatEntry { e[0].time - (e[1].time - e[0].time), 0, 1, 0 });
}

void BeatsDataModel::renumberBars (BeatTimings& t, size_t fromIndex)
{
    // Gives each entry its index as its number, so entries before fromIndex must already be
    // numbered that way.
    for (size_t i = fromIndex; i < t.entries.size(); ++i)
        t.entries[i].bar = int32_t (i);
}

void BeatsDataModel::renumberTreeBars (juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);
        // The default of -1 matches no index, so a child without a number gets one. Children
        // already right are skipped, which keeps needless changes out of the undo step.
        if (int (child.getProperty (IDs::bar, -1)) != i)
            child.setProperty (IDs::bar, i, undoManager);
    }
}

//==============================================================================
void BeatsDataModel::rebuildAfterTreeEdit()
{
    // The edited tree is read back, normalised and installed as a new list. That list is built
    // from the children alone, so an exact grid held until now is given up.
    setBeatTimingsFromTree (beatTimingsTree, false, nullptr, true);
}

void BeatsDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (updating)
        return;

    // The validity test is needed because a root tree's parent is an invalid tree, which would
    // compare equal to an invalid beatTimingsTree.
    if (tree.getParent() == beatTimingsTree && beatTimingsTree.isValid())
    {
        rebuildAfterTreeEdit();
        return;
    }
    if (tree != state)
        return;

    if (property == IDs::Bpm)
    {
        // The cached value listens to the same tree and may not have been told yet, so it is
        // refreshed before being read. The other properties below do the same.
        bpm.forceUpdateOfCachedValue();
        const auto v = bpm.get();
        listeners.call ([v] (Listener& l) { l.bpmChanged (v); });
    }
    else if (property == IDs::AvgBpm)
    {
        avgBpm.forceUpdateOfCachedValue();
        const auto v = avgBpm.get();
        listeners.call ([v] (Listener& l) { l.avgBpmChanged (v); });
    }
    else if (property == IDs::Snapping)
    {
        snapping.forceUpdateOfCachedValue();
        const auto v = snapping.get();
        listeners.call ([v] (Listener& l) { l.snappingChanged (v); });
    }
    else if (property == IDs::ShowGrid)
    {
        showGrid.forceUpdateOfCachedValue();
        const auto v = showGrid.get();
        listeners.call ([v] (Listener& l) { l.showGridChanged (v); });
    }
}

void BeatsDataModel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (updating)
        return;

    if (parent == beatTimingsTree)
    {
        rebuildAfterTreeEdit();
        return;
    }

    if (parent == state && child.hasType (IDs::BeatTimings))
    {
        // A different child means the bar list was replaced as a whole, so it is adopted and read.
        // The child already in use can come back through undo or redo; then the current list
        // stands and listeners are only told again.
        if (child != beatTimingsTree)
        {
            beatTimingsTree = child;
            rebuildAfterTreeEdit();
        }
        else if (songUndoManager != nullptr && songUndoManager->isPerformingUndoRedo())
        {
            auto current = timings;
            listeners.call ([current] (Listener& l) { l.beatTimingsChanged (current, false, false); });
        }
    }
}

void BeatsDataModel::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (! updating && parent == beatTimingsTree)
        rebuildAfterTreeEdit();
}

void BeatsDataModel::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (! updating && parent == beatTimingsTree)
        rebuildAfterTreeEdit();
}

//==============================================================================
std::vector<TimeSignatureInfo> BeatsDataModel::getSignatures() const
{
    if (timeSignatures == nullptr)
        return {};
    return timeSignatures->getTimeSignatures();
}

void BeatsDataModel::applyBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid,
                                       juce::UndoManager* undoManager, bool notify)
{
    if (newTimings == nullptr)
        return;

    // Only the entries are copied, so the result has no exact grid, and the caller's list is left
    // unchanged. Sample positions come last because the steps before them insert entries with
    // position 0.
    auto copy = std::make_shared<BeatTimings> (newTimings->entries);
    addLeadInBars (*copy);
    extendBarsToSongEnd (*copy);
    renumberBars (*copy);
    updateSamplePositions (*copy, sampleRate);
    setBeatTimings (std::move (copy), tsFromGrid, undoManager, notify);
}

void BeatsDataModel::applyBeatTimingsAndTimeSignatures (std::shared_ptr<const BeatTimings> newTimings,
                                                        const TimeSignatureSnapshot& snapshot, bool notify)
{
    if (newTimings == nullptr)
        return;
    if (timeSignatures != nullptr)
    {
        // The markers are restored before the installation, which is handed their tree and so
        // keeps them as restored. The guard stops the restore from triggering a rebuild with the
        // old bars. The timings are installed as given, without lead-in or extension.
        const juce::ScopedValueSetter<bool> guard (updating, true);
        timeSignatures->restoreState (snapshot, false);
    }
    installBeatTimings (std::move (newTimings), false, true, notify, false,
                        timeSignatures != nullptr ? timeSignatures->getState() : juce::ValueTree(), nullptr, false);
}

void BeatsDataModel::installBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid, bool full,
                                         bool notify, bool isPreview, juce::ValueTree timeSigsTree,
                                         juce::UndoManager* tsUndoManager, bool snapTsToBars)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newTimings == nullptr)
        return;

    {
        // The guard covers the changes to the trees and ends before the listeners are called, so
        // an edit made by a listener is handled normally.
        const juce::ScopedValueSetter<bool> guard (updating, true);
        // Comes first because later steps read the current list: writeBeatTimingsTree writes it
        // out, and computeAverageBpm compares against it to decide whether its caches apply.
        setCurrentBeatTimings (newTimings);
        const auto* grid = newTimings->exactGrid.get();

        if ((tsFromGrid || snapTsToBars) && grid != nullptr && timeSignatures != nullptr && grid->getNumBars() > 0)
        {
            auto signatures = timeSignatures->getTimeSignatures();
            for (size_t i = 0; i < signatures.size(); ++i)
            {
                auto& sig = signatures[i];
                if (snapTsToBars)
                {
                    // Picks the nearer bar line, the earlier one on a tie. With lines at 0, 2 and
                    // 4 s, a marker at 3.2 s starts from bar 1 and moves to bar 2, since 0.8 is
                    // less than 1.2.
                    auto b = grid->findBarAt (sig.startTime);
                    if (b < grid->getNumBars()
                        && grid->getBoundaryTime (b + 1) - sig.startTime < sig.startTime - grid->getBoundaryTime (b))
                        ++b;
                    // The first marker is held at bar 0 so the song's start has a time signature.
                    // Others stop at the last bar, because the closing boundary after it has no
                    // metre to take.
                    const auto bar = i == 0 ? size_t (0) : std::min (b, grid->getNumBars() - 1);
                    sig.barNumber = int32_t (bar);
                    sig.numerator = int32_t (grid->bars[bar].numerator);
                    sig.denominator = int32_t (grid->bars[bar].denominator);
                }
                sig.startTime = grid->getBoundaryTime (size_t (std::max (0, sig.barNumber)));
                timeSignatures->setTimeSignatureAt (sig, int (i), false);
            }
            gridTimeSignatures = timeSignatures->getTimeSignatures();
        }

        if (full)
        {
            if (timeSignatures != nullptr)
            {
                // A valid tree wins over everything else. Without a grid the markers are realigned
                // to the bars; with one they are rebuilt from its metres, unless a flag already
                // had them moved in the block above.
                if (timeSigsTree.isValid())
                {
                    timeSignatures->replaceTimeSignatures (timeSigsTree, nullptr, false);
                }
                else if (grid == nullptr)
                {
                    timeSignatures->realignToBars (tsFromGrid, tsUndoManager);
                }
                else if (! tsFromGrid && ! snapTsToBars)
                {
                    // Rebuild the markers from the grid's meters, in the same tree object so the
                    // song document keeps holding the live tree.
                    auto tree = timeSignatures->getState();
                    tree.removeAllChildren (nullptr);
                    // A marker is made only where the metre differs from the bar before: bars in
                    // 4/4, 4/4, 3/4, 3/4, 4/4 give markers at bars 0, 2 and 4.
                    for (size_t b = 0; b < grid->getNumBars(); ++b)
                    {
                        const auto& m = grid->bars[b];
                        if (b == 0 || m.numerator != grid->bars[b - 1].numerator || m.denominator != grid->bars[b - 1].denominator)
                            tree.appendChild (TimeSignatureDataModel::createTimeSignatureMarker (
                                                  { grid->getBoundaryTime (b), int32_t (m.numerator), int32_t (m.denominator),
                                                    int32_t (b), false }),
                                              nullptr);
                    }
                    timeSignatures->replaceTimeSignatures (tree, nullptr, false);
                }
                gridTimeSignatures = timeSignatures->getTimeSignatures();
            }
            else
            {
                gridTimeSignatures.clear();
            }

            writeBeatTimingsTree();

            const float average = newTimings->size() < 2 ? 40.0f : computeAverageBpm (*newTimings);
            if (average != avgBpm.get() || ! state.hasProperty (IDs::AvgBpm))
            {
                state.setProperty (IDs::AvgBpm, average, nullptr);
                avgBpm.forceUpdateOfCachedValue();
            }
            // A full installation makes "Bpm" follow the average, so a tempo written earlier with
            // setBpmValue does not survive it.
            if (avgBpm.get() != bpm.get() || ! state.hasProperty (IDs::Bpm))
            {
                state.setProperty (IDs::Bpm, avgBpm.get(), nullptr);
                bpm.forceUpdateOfCachedValue();
            }
        }
    }

    // Both tempo callbacks go out even when notify is false; that flag holds back only the news of
    // the bar list.
    if (full)
    {
        const auto b = bpm.get();
        const auto a = avgBpm.get();
        listeners.call ([b] (Listener& l) { l.bpmChanged (b); });
        listeners.call ([a] (Listener& l) { l.avgBpmChanged (a); });
        if (notify)
        {
            // With a time-signature model attached, beatTimingsChanged is not sent from here. The
            // notification goes to that model instead, whose listeners include this one.
            if (timeSignatures != nullptr)
            {
                const juce::ScopedValueSetter<bool> guard (suppressTimeSignatureRebuild, true);
                timeSignatures->notifyTimeSignaturesChanged (nullptr);
            }
            else
            {
                auto current = timings;
                listeners.call ([current] (Listener& l) { l.beatTimingsChanged (current, false, false); });
            }
        }
    }
    else if (notify)
    {
        // The local copy keeps the announced list alive and the same for each listener, even if
        // one of them installs another list during the call.
        auto current = timings;
        listeners.call ([current, isPreview] (Listener& l) { l.beatTimingsChanged (current, isPreview, false); });
    }
}

void BeatsDataModel::setCurrentBeatTimings (std::shared_ptr<const BeatTimings> newTimings)
{
    if (newTimings == nullptr)
        return;

    if (const auto& grid = newTimings->exactGrid)
    {
        // The beat list's address tells whether the beats changed. A new grid that regroups the
        // same beats into other bars keeps the sample positions and the cached median, as both
        // depend on the beat times alone.
        const auto* times = &grid->getTimes();
        if (samplePositions == nullptr || samplePositions->beatTimes.get() != times
            || samplePositions->rate != kSamplePositionRate)
        {
            // Shares the grid's beat list rather than copying it.
            std::shared_ptr<const std::vector<double>> shared (grid->exactBeatTimes, times);
            samplePositions = BeatSamplePositions::create (std::move (shared), kSamplePositionRate);
            medianBeatLengthCache = 0.0;
        }
    }
    else
    {
        // Also forces the next grid through the branch above, which clears the cached median along
        // with the positions.
        samplePositions.reset();
    }

    timings = std::move (newTimings);
    beatTimesCache.reset();
    barRange = { 0, std::max (0, int (timings->size()) - 1) };
    treeDirty = true;
    gridTextDirty = timings->exactGrid != nullptr;

    const juce::ScopedValueSetter<bool> guard (updating, true);
    // The stored text describes the previous grid. It goes at once, so the tree cannot pair old
    // grid text with a new bar list; getState writes the new one.
    state.removeProperty (IDs::ExactBeatGrid, nullptr);
}

bool BeatsDataModel::extendBarsToSongEnd (BeatTimings& t) const
{
    auto& e = t.entries;
    if (e.size() < 2)
        return false;

    const double songEnd = audioLength.get();
    if (songEnd < double (e.back().time))
    {
        // Finds the last line not after the song end and keeps one more. With lines at 0, 2, 4, 6,
        // 8 and 10 and an end at 5.0, k stops at 4.0 and the list becomes 0, 2, 4, 6. Nothing is
        // cut when a line falls exactly on the end, and trimming still returns false.
        size_t k = e.size() - 1;
        while (k > 0 && double (e[k].time) > songEnd)
            --k;
        if (songEnd > double (e[k].time) && k + 2 < e.size())
            e.erase (e.begin() + std::ptrdiff_t (k + 2), e.end());
        return false;
    }

    const float length = e.back().time - e[e.size() - 2].time;
    // See extendTreeBarsToSongEnd: tiny bars are never repeated up to the song end.
    if (! (double (length) >= kMinBarLengthSeconds) || ! std::isfinite (songEnd))
        return false;

    bool appended = false;
    for (int added = 0; added < kMaxExtensionBars; ++added)
    {
        // Fetched again in each round because push_back can move the entries and leave an older
        // reference dangling.
        const auto& last = e.back();
        const float next = last.time + length;
        if (! (next > last.time))
            break;
        e.push_back ({ next, last.bar + 1, 1, 0 });
        appended = true;
        if (double (next) > songEnd)
            break;
    }
    return appended;
}

float BeatsDataModel::computeAverageBpm (const BeatTimings& t)
{
    if (t.entries.empty())
        return 0.0f;

    // Only rising intervals count: repeated bar times must not make the tempo infinite.
    auto positiveMedian = [] (const std::vector<double>& times)
    {
        // Times 0, 0.5, 0.5, 1.0 become 0, 0.5, 1.0, so the repeated time adds no zero interval to
        // the median.
        std::vector<double> rising;
        rising.reserve (times.size());
        for (double v : times)
            if (rising.empty() || v > rising.back())
                rising.push_back (v);
        return BeatGridFunctions::medianInterval (rising);
    };

    if (const auto* grid = t.exactGrid.get())
    {
        double m = 0.0;
        // The cache belongs to the current list's beats, so another list has its median worked out
        // afresh and leaves the cache alone.
        if (&t == timings.get())
        {
            if (medianBeatLengthCache <= 0.0)
                medianBeatLengthCache = BeatGridFunctions::medianInterval (grid->getTimes());
            m = medianBeatLengthCache;
        }
        else
        {
            m = BeatGridFunctions::medianInterval (grid->getTimes());
        }
        if (! (m > 0.0) || grid->bars.empty())
            return 60.0f;
        // The interval is one beat of the first bar's denominator, and the result counts quarter
        // notes: 0.5 s in 4/4 and 0.25 s in 6/8 both give 120.
        return float (240.0 / (double (grid->bars[0].denominator) * m));
    }

    std::vector<double> local;
    const std::vector<double>* beatTimes = nullptr;
    // The raw pointer remains valid because beatTimesCache still owns the vector after the
    // returned shared pointer is gone.
    if (&t == timings.get())
        beatTimes = getBeatTimes().get();
    else
    {
        std::vector<int> segments;
        BeatTimings::computeBeatTimes (t, getSignatures(), local, segments);
        beatTimes = &local;
    }

    if (beatTimes->size() < 2)
        return 60.0f;
    const double m = positiveMedian (*beatTimes);
    if (! (m > 0.0))
        return 60.0f;
    const auto denominator = std::max (1, signatureInForceAt (beatTimes->front()).denominator);
    const double result = 240.0 / (double (denominator) * m);
    return std::isfinite (result) ? float (result) : 60.0f;
}

void BeatsDataModel::sendBeatsChanged()
{
    auto current = timings;
    listeners.call ([current] (Listener& l) { l.beatTimingsChanged (current, false, true); });
}

TimeSignatureInfo BeatsDataModel::signatureInForceAt (double time) const
{
    // 4/4 from the song's start is the answer when no model is attached or it holds no markers.
    TimeSignatureInfo info { 0.0, 4, 4, 0, false };
    if (timeSignatures != nullptr && timeSignatures->getNumTimeSignatures() > 0)
        timeSignatures->getTimeSignatureAt (time, info);
    return info;
}

int BeatsDataModel::lastSignatureBarNumber() const
{
    const auto signatures = getSignatures();
    // Takes the last signature in list order and raises a negative bar number to 0, so the result
    // can serve as an index.
    return signatures.empty() ? 0 : std::max (0, signatures.back().barNumber);
}
