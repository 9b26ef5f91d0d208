/*
 * Keeps the index of the lyric line under the playhead, passes tree changes on to listeners and
 * renders the lines as text. Transport callbacks go through followPlayhead to updateCurrentLine,
 * which searches only when the current line no longer holds the time. Edits come back through the
 * ValueTree callbacks, where a moved start time repeats the search with the last playhead time.
 * Header values live in the same tree, so setLyricState must move listener and bindings together.
 */
#include "model/LyricDataModel.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/SectionsDataModel.h"

#include <juce_graphics/juce_graphics.h>

LyricDataModel::LyricDataModel()
    : state (IDs::Lyric)
{
    bindHeaders();
    state.addListener (this);
}

LyricDataModel::~LyricDataModel()
{
    *alive = false;
    // Leaving the tree, transport and audio model keeps their later callbacks from reaching a
    // destroyed object.
    state.removeListener (this);
    if (transport != nullptr)
        transport->removeListener (this);
    if (audio != nullptr)
        audio->removeListener (this);
}

void LyricDataModel::setHooks (Hooks newHooks)
{
    hooks = std::move (newHooks);
}

void LyricDataModel::setLyricLabelSet (std::shared_ptr<MarkerLabelSet> labelSet)
{
    lyricLabelSet = std::move (labelSet);
}

void LyricDataModel::init()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* store = DataModelStore::getActive();
    if (store == nullptr)
        return;

    // The null checks let init() run again without registering this model twice.
    if (transport == nullptr)
    {
        try
        {
            transport = store->find<TransportModel>();
            transport->addListener (this);
        }
        catch (const char*)
        {
            transport = nullptr; // no transport registered: the current line follows updateCurrentLine only
        }
    }

    // The audio model's callbacks need no action here; its length serves the imports and lookups.
    if (audio == nullptr)
    {
        try
        {
            audio = store->find<AudioDataModel>();
            audio->addListener (this);
        }
        catch (const char*)
        {
            audio = nullptr;
        }
    }
}

juce::ValueTree LyricDataModel::currentMainSections() const
{
    if (hooks.mainSections)
        return hooks.mainSections();

    if (auto* store = DataModelStore::getActive())
    {
        try
        {
            return store->find<SectionsDataModel>()->getSectionTimings();
        }
        catch (const char*)
        {
            // No sections model registered: the text gets no headings.
        }
    }
    return {};
}

// Must run again whenever state points at another tree: a CachedValue stays tied to the tree it
// was given.
void LyricDataModel::bindHeaders()
{
    // Header values come from lyric files and are not part of the undo history.
    Title.referTo (state, IDs::Title, nullptr, {});
    Artist.referTo (state, IDs::Artist, nullptr, {});
    Album.referTo (state, IDs::Album, nullptr, {});
    LyricAuthor.referTo (state, IDs::LyricAuthor, nullptr, {});
    Length.referTo (state, IDs::Length, nullptr, {});
    Offset.referTo (state, IDs::Offset, nullptr, {});
}

void LyricDataModel::setLyricState (juce::ValueTree lyricTree, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    state.removeListener (this);
    state = std::move (lyricTree);
    state.addListener (this);
    songUndoManager = undo;
    bindHeaders();

    // Set directly, since setCurrentLine would stay silent if the index was 0 already; here
    // listeners are told for every new tree.
    currentLine = 0;
    listeners.call ([] (Listener& l) { l.currentLineChanged (0); });
    listeners.call ([this, undo] (Listener& l) { l.lyricsChanged (*this, state, undo); });
}

//==============================================================================
std::pair<float, float> LyricDataModel::getLineTimeRange (int lineIndex) const
{
    if (! juce::isPositiveAndBelow (lineIndex, state.getNumChildren()))
        return { 0.0f, 0.0f };

    const auto line = state.getChild (lineIndex);
    const auto start = static_cast<float> (line.getProperty (IDs::startTime, 0.0));
    // A missing or earlier end gives an empty range: start 12 with no end becomes (12, 12), which
    // lineHolds never matches.
    const auto end = static_cast<float> (line.getProperty (IDs::endTime, 0.0));
    return { start, std::max (start, end) };
}

bool LyricDataModel::lineHolds (int lineIndex, double timeSeconds) const
{
    if (! juce::isPositiveAndBelow (lineIndex, state.getNumChildren()))
        return false;
    const auto [start, end] = getLineTimeRange (lineIndex);
    const auto t = static_cast<float> (timeSeconds);
    // Half open, so lines that meet do not share a moment: with 10 to 20 and 20 to 30, time 20
    // belongs to the second line only.
    return t >= start && t < end;
}

// With five lines and startIndex 3 the order is 3, 4, 0, 1, 2, so normal playback finds the next
// line quickly and a jump back still succeeds. A result of 0 can also mean no match or an empty
// list.
int LyricDataModel::getLineIndexAt (double timeSeconds, int startIndex) const
{
    const int count = state.getNumChildren();
    const int from = std::max (0, startIndex);

    for (int i = from; i < count; ++i)
        if (lineHolds (i, timeSeconds))
            return i;

    for (int i = 0; i < std::min (from, count); ++i)
        if (lineHolds (i, timeSeconds))
            return i;

    return 0;
}

void LyricDataModel::setCurrentLine (int lineIndex)
{
    if (lineIndex == currentLine)
        return;
    currentLine = lineIndex;
    listeners.call ([lineIndex] (Listener& l) { l.currentLineChanged (lineIndex); });
}

void LyricDataModel::updateCurrentLine (double timeSeconds)
{
    // The current line is kept while it still holds the time, even if an overlapping line would
    // match too.
    if (! lineHolds (currentLine, timeSeconds))
        setCurrentLine (getLineIndexAt (timeSeconds, currentLine));
}

void LyricDataModel::followPlayhead (double timeSeconds)
{
    if (currentLine < 0)
        return;
    updateCurrentLine (timeSeconds);
    lastPlayheadTime = timeSeconds;
}

void LyricDataModel::playheadTimeChanged (double timeSeconds)
{
    followPlayhead (timeSeconds);
}

void LyricDataModel::playheadJumped (double timeSeconds, bool /*scrubbing*/)
{
    followPlayhead (timeSeconds);
}

std::vector<std::uint32_t> LyricDataModel::getLineColours() const
{
    std::vector<std::uint32_t> colours;
    colours.reserve (static_cast<size_t> (state.getNumChildren()));
    for (const auto& line : state)
        colours.push_back (juce::Colour::fromString (line.getProperty (IDs::markerColor).toString()).getARGB());
    return colours;
}

juce::String LyricDataModel::getLyricsText (bool withSectionHeadings) const
{
    juce::StringArray texts;
    for (const auto& line : state)
        texts.add (line.getProperty (IDs::markerText).toString());

    const auto plain = texts.joinIntoString ("\n");
    const auto sections = currentMainSections();
    if (! withSectionHeadings || sections.getNumChildren() == 0)
        return plain;

    auto lines = juce::StringArray::fromLines (plain);
    int searchStart = 0;
    for (int k = 0; k < sections.getNumChildren(); ++k)
    {
        const auto section = sections.getChild (k);
        const auto sectionStart = static_cast<float> (section.getProperty (IDs::startTime, 0.0));

        const int lineIndex = getLineIndexAt (sectionStart, searchStart);
        const auto [begin, end] = getLineTimeRange (lineIndex);

        auto heading = "[" + section.getProperty (IDs::markerText).toString() + "]";
        if (k > 0)
            heading = "\n" + heading;

        // A section starting past the middle of a line belongs before the next line.
        searchStart = lineIndex + (sectionStart > (begin + end) * 0.5f ? 1 : 0);
        lines.insert (searchStart + k, heading);
    }
    return lines.joinIntoString ("\n");
}

void LyricDataModel::addListener (Listener* listener) { listeners.add (listener); }

void LyricDataModel::removeListener (Listener* listener) { listeners.remove (listener); }

//==============================================================================
void LyricDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A moved start can put another line under a playhead that stands still, so the search repeats
    // with the remembered time. Before the first playhead callback that is -1, which no line
    // starting at 0 or later holds.
    if (property == IDs::startTime)
    {
        const int line = getLineIndexAt (lastPlayheadTime, currentLine);
        setCurrentLine (line);
    }
    // Header values are properties of the list itself, so a change made by applyHeader also
    // arrives here, with the list and not a line as the tree.
    listeners.call ([this, &tree] (Listener& l) { l.lyricLineChanged (*this, tree); });
}

void LyricDataModel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    listeners.call ([this, &child] (Listener& l) { l.lyricLineChanged (*this, child); });
}

void LyricDataModel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    // The child is already detached, so listeners cannot reach the list through its parent.
    listeners.call ([this, &child] (Listener& l) { l.lyricLineChanged (*this, child); });
}

void LyricDataModel::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    listeners.call ([this, &parent] (Listener& l) { l.lyricLineChanged (*this, parent); });
}
