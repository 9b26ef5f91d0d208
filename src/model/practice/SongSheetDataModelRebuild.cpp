// The song sheet's rebuild: bars from the beats tree, their time signatures and chords, then the
// section rows, lyric lines and note markers; and the bar lookups the rebuild relies on.
#include "model/practice/SongSheetDataModel.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "music/ChordLabels.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
/** A time this close to a bar's start counts as that start. */
constexpr double kSameTimeSeconds = 0.001;
/** A bar this close to a time is the time's nearest bar. */
constexpr double kNearBarSeconds = 0.05;
/** A chord ending this little after a bar's start, or starting this little before the next
    bar's start, is not shown in the bar. */
constexpr double kChordOverlapSeconds = 0.05;

juce::Colour markerColour (const juce::ValueTree& marker)
{
    return juce::Colour::fromString (marker[IDs::markerColor].toString());
}

/** A marker's text, start time and colour, in tree order. */
std::vector<SongSheetMarker> readMarkers (const juce::ValueTree& list)
{
    std::vector<SongSheetMarker> markers;
    markers.reserve ((size_t) list.getNumChildren());
    for (const auto& marker : list)
        markers.push_back ({ marker[IDs::markerText].toString(), marker.getProperty (IDs::startTime, 0.0),
                             markerColour (marker) });
    return markers;
}

/** The meter a time-signature marker's text gives, "numerator/denominator". A text without a
    second part, or with a part the bar's 8-bit fields cannot hold (0, negative, above 255), gives
    4/4: a wrapped value would put a wrong meter on the sheet without a word. */
std::pair<uint8_t, uint8_t> meterFromText (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, "/", "");
    if (tokens.size() < 2 || tokens[1].isEmpty())
        return { 4, 4 };

    const int numerator = tokens[0].getIntValue();
    const int denominator = tokens[1].getIntValue();
    constexpr int kMax = std::numeric_limits<uint8_t>::max();
    if (numerator < 1 || numerator > kMax || denominator < 1 || denominator > kMax)
        return { 4, 4 };
    return { (uint8_t) numerator, (uint8_t) denominator };
}
} // namespace

void SongSheetDataModel::rebuild()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* beatsModel = DataModelStore::Get<BeatsDataModel>();
    // The beats model's trees are in flux until its bar drag commits or cancels: try again later.
    if (beatsModel->isBarDragOpen())
    {
        scheduleRebuild();
        return;
    }
    // The beats model writes its bar list into its tree lazily; bringing it up to date may change
    // a bound tree, which must not schedule a second rebuild, so it happens before the timer stops.
    const auto modelBarList = beatsModel->getBeatTimingsTree();
    rebuildTimer.stopTimer();

    averageBpm = beatsTree.getProperty (IDs::AvgBpm, 100.0f);
    key = tonalTree.getProperty (IDs::Key, "C").toString();

    // The live song's bars come from the beats model's exact grid when it has one, so the sheet
    // shows the grid's own times rather than the tree's rounded ones.
    std::shared_ptr<const BeatTimings> modelTimings;
    if (auto timings = beatsModel->getBeatTimings();
        timings != nullptr && timings->exactGrid != nullptr && modelBarList.getParent() == beatsTree)
        modelTimings = std::move (timings);

    buildBars (modelTimings);
    if (! bars.empty())
    {
        applyTimeSignatures();
        placeChordsInBars();
        buildSectionsAndMarkers();
    }
    listeners.call ([this] (Listener& l) { l.songSheetRebuilt (this); });
}

void SongSheetDataModel::buildBars (const std::shared_ptr<const BeatTimings>& modelTimings)
{
    const auto barList = beatsTree.getChildWithName (IDs::BeatTimings);
    const int n = barList.getNumChildren();
    bars.resize ((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        const auto entry = barList.getChild (j);
        auto& bar = bars[(size_t) j];
        bar.barNumber = entry.getProperty (IDs::bar, 0);
        bar.time = modelTimings != nullptr ? modelTimings->exactGrid->getBoundaryTime ((size_t) j)
                                           : (double) entry.getProperty (IDs::time, 0.0);
        bar.numerator = 4;
        bar.denominator = 4;
        bar.beatSlashes = 4;
        bar.barKind = SongSheetBar::ordinaryBar;
        bar.chords.clear();
        bar.beatTimings = modelTimings;
    }

    if (n == 0)
        return;
    bars.back().time = songLength;
    bars.back().barKind = SongSheetBar::songEnd;
}

void SongSheetDataModel::applyTimeSignatures()
{
    const int m = timeSigsTree.getNumChildren();
    // Bar index where each marker's meter starts, plus the closing bar. The first marker rules
    // from bar 0 whatever its time.
    std::vector<int> boundaries ((size_t) m + 1, 0);
    for (int i = 1; i < m; ++i)
        boundaries[(size_t) i] = getNearestBarIndex (timeSigsTree.getChild (i).getProperty (IDs::startTime, 0.0));
    boundaries[(size_t) m] = (int) bars.size() - 1;

    for (int i = 0; i < m; ++i)
    {
        const auto [numerator, denominator] = meterFromText (timeSigsTree.getChild (i)[IDs::markerText].toString());
        const int slashes = getBeatSlashCount (numerator, denominator);
        for (int b = boundaries[(size_t) i]; b < boundaries[(size_t) i + 1]; ++b)
        {
            auto& bar = bars[(size_t) b];
            bar.numerator = numerator;
            bar.denominator = denominator;
            bar.beatSlashes = slashes;
        }
    }
}

int SongSheetDataModel::getBeatSlashCount (int numerator, int denominator)
{
    if (denominator == 2 || denominator == 4)
        return numerator;
    // Compound and odd meters: slashes per main pulse, not per written beat.
    static constexpr std::array<int, 18> kSlashes { 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 5, 5, 4, 7, 7, 5, 4, 0 };
    const int beats = denominator == 16 ? numerator / 2 : numerator;
    if (beats < 1)
        return kSlashes[1];
    return kSlashes[(size_t) juce::jmin (beats, (int) kSlashes.size() - 1)];
}

void SongSheetDataModel::placeChordsInBars()
{
    const int transpose = DataModelStore::Get<ChordsDataModel>()->getTotalTranspose();
    const auto chordList = tonalTree.getChildWithName (IDs::Chords);
    const int c = chordList.getNumChildren();
    hasChords = c > 0;

    // One cursor walks the chords once over all bars; the closing bar takes none.
    int k = 0;
    for (size_t i = 0; i + 1 < bars.size(); ++i)
    {
        const double barStart = bars[i].time;
        const double nextStart = bars[i + 1].time;
        while (k < c)
        {
            const auto chord = chordList.getChild (k);
            const double start = chord.getProperty (IDs::startTime, 0.0);
            const double end = chord.getProperty (IDs::endTime, 0.0);
            if (end <= barStart + kChordOverlapSeconds)
            {
                ++k;
                continue;
            }
            if (start > nextStart - kChordOverlapSeconds)
                break;
            const auto name = chord.getProperty (IDs::markerText, "N").toString();
            bars[i].chords.push_back ({ juce::String (transposeChordName (name.toStdString(), transpose)),
                                        juce::jmax (start, barStart), markerColour (chord) });
            ++k;
        }
        // Look at the last chord again in the next bar, so one that lasts several bars is listed
        // at the start of each. Before any chord was read there is nothing to look at again.
        if (viewOptions.chordEveryBar)
            k = juce::jmax (k - 1, 0);
    }
}

void SongSheetDataModel::buildSectionsAndMarkers()
{
    const auto sectionList = getSectionList();
    const int s = sectionList.getNumChildren();
    sectionRows.resize ((size_t) s);
    lyricLines.clear();
    noteMarkers.clear();
    if (s == 0)
        return;

    for (int i = 0; i < s; ++i)
    {
        const auto marker = sectionList.getChild (i);
        auto& row = sectionRows[(size_t) i];
        row.rowIndex = i;
        row.text = marker.getProperty (IDs::markerText, juce::String()).toString();
        row.startTime = marker.getProperty (IDs::startTime, 0.0);
        row.endTime = marker.getProperty (IDs::endTime, 0.0);
        row.startBar = getNearestBarIndex (row.startTime);
        row.endBar = getNearestBarIndex (row.endTime);
        row.colour = markerColour (marker);
        row.collapsed = marker.getProperty (IDs::collapsed, false);
        bars[(size_t) juce::jmax (row.endBar - 1, 0)].barKind = SongSheetBar::sectionEnd;
    }
    bars[(size_t) juce::jmax (sectionRows.back().endBar - 1, 0)].barKind = SongSheetBar::songEnd;

    lyricLines = readMarkers (lyricsTree);
    noteMarkers = readMarkers (notesTree);
}

//==============================================================================
int SongSheetDataModel::getBarIndexAtTime (double seconds) const
{
    // Nothing lies after the song's end (and while the length is unknown, everything is at 0).
    const double t = juce::jmin (seconds, songLength);
    for (size_t i = 0; i < bars.size(); ++i)
    {
        const double distance = std::abs (bars[i].time - t);
        if (bars[i].time >= t || distance < kSameTimeSeconds)
        {
            if (i == 0)
                return 0;
            return distance < kSameTimeSeconds ? (int) i : (int) i - 1;
        }
    }
    return (int) bars.size() - 1;
}

int SongSheetDataModel::getNearestBarIndex (double seconds) const
{
    const int r = getBarIndexAtTime (seconds);
    for (const int candidate : { r, r + 1, r - 1 })
        if (juce::isPositiveAndBelow (candidate, (int) bars.size())
            && std::abs (bars[(size_t) candidate].time - seconds) < kNearBarSeconds)
            return candidate;
    return r;
}
