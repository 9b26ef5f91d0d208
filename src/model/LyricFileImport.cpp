// The lyric file operations of LyricDataModel: LRC and plain-text import, LRC export.

#include "model/LyricDataModel.h"

#include "app/Identifiers.h"
#include "app/UserFiles.h"
#include "model/LyricFilePlainText.h"
#include "model/MarkerLabelSet.h"

#include <algorithm>

namespace
{
// A line timed at or after the song's end would be drawn past it, as far as the text says (a
// lane cannot draw a line of millions of pixels): it stays in the file, not in the song. An
// unknown length (0) keeps every line.
std::vector<LyricLine> linesWithinSong (const std::vector<LyricLine>& lines, float songLengthSeconds)
{
    std::vector<LyricLine> kept;
    kept.reserve (lines.size());
    for (const auto& line : lines)
    {
        // Compared as the song will hold it: the text of the float rounds 239.99999 s to "240".
        const auto heldTime = juce::String (line.startTime).getFloatValue();
        if (songLengthSeconds > 0.0f && ! (heldTime < songLengthSeconds))
        {
            juce::Logger::writeToLog ("Error parsing LRC: line " + juce::String (line.lineNumber) + " starts at "
                                      + juce::String (line.startTime) + " s, after the song's end ("
                                      + juce::String (songLengthSeconds) + " s); left out");
            continue;
        }
        kept.push_back (line);
    }
    return kept;
}
} // namespace

void LyricDataModel::applyHeader (const juce::Identifier& property, const juce::String& value)
{
    for (auto* header : { &Title, &Artist, &Album, &LyricAuthor, &Length, &Offset })
        if (header->getPropertyID() == property)
            header->setValue (value, nullptr);
}

bool LyricDataModel::replaceLines (const std::vector<LyricLine>& lines, float songLengthSeconds)
{
    juce::ValueTree newLines (IDs::Lyric);
    for (const auto& line : lines)
    {
        juce::ValueTree marker (IDs::Marker);
        // Times are kept as the text of a single-precision number, as a saved song holds them.
        marker.setProperty (IDs::startTime, juce::String (line.startTime), nullptr);
        marker.setProperty (IDs::markerText, line.text, nullptr);
        newLines.appendChild (marker, nullptr);
    }

    // Each line ends where the next begins; the last at the song's end.
    const int count = newLines.getNumChildren();
    for (int i = 0; i < count; ++i)
    {
        const auto end = i + 1 < count ? newLines.getChild (i + 1).getProperty (IDs::startTime)
                                       : juce::var (juce::String (songLengthSeconds));
        newLines.getChild (i).setProperty (IDs::endTime, end, nullptr);
    }

    if (lyricLabelSet != nullptr)
        lyricLabelSet->assignMarkerColours (newLines, nullptr);

    // One undo step: every removal and addition goes into the "Import Lyrics" transaction.
    auto* undo = songUndoManager;
    if (undo != nullptr)
        undo->beginNewTransaction ("Import Lyrics");

    state.removeAllChildren (undo);
    for (const auto& line : newLines)
        state.appendChild (line.createCopy(), undo);

    if (undo != nullptr)
        undo->beginNewTransaction();

    if (currentLine >= 0)
        updateCurrentLine (lastPlayheadTime);

    listeners.call ([this, undo] (Listener& l) { l.lyricsChanged (*this, state, undo); });
    return state.getNumChildren() > 0;
}

bool LyricDataModel::importLrc (const juce::String& lrcText, float songLengthSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    try
    {
        const auto parsed = LrcFormat::parse (lrcText);

        for (const auto& reason : parsed.errors)
            juce::Logger::writeToLog ("Error parsing LRC: " + reason);

        // Header values stand even when the lines are rejected.
        for (const auto& [property, value] : parsed.headers)
            applyHeader (property, value);

        if (parsed.aborted)
            return false;

        const auto lines = linesWithinSong (parsed.lines, songLengthSeconds);
        const bool anyTimedLine = std::any_of (lines.begin(), lines.end(), [] (const LyricLine& l) { return l.lineNumber > 0; });
        if (! anyTimedLine)
        {
            // Replacing the lyrics with nothing would throw away the user's lines for a file
            // that holds none: keep them and report the failure.
            juce::Logger::writeToLog (parsed.lines.empty() ? "Error parsing LRC: no timed lines found"
                                                           : "Error parsing LRC: no timed lines within the song");
            return false;
        }

        return replaceLines (lines, songLengthSeconds);
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Exception thrown during importing of LRC lyrics.");
        return state.getNumChildren() > 0;
    }
}

bool LyricDataModel::importLrcFile (const juce::File& file, float songLengthSeconds)
{
    juce::MemoryBlock bytes;
    if (const auto read = UserFiles::readRegularFile (file, bytes); read.failed())
    {
        juce::Logger::writeToLog ("Error parsing LRC: cannot read " + file.getFullPathName() + " (" + read.getErrorMessage() + ")");
        return false;
    }
    return importLrc (UserFiles::textFromBytes (bytes.getData(), bytes.getSize()), songLengthSeconds);
}

bool LyricDataModel::importPlainLyrics (const juce::String& text, float songLengthSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    try
    {
        const auto lines = LyricFilePlainText::spread (text, songLengthSeconds);
        if (lines.empty())
            return false;
        return replaceLines (lines, LyricFilePlainText::effectiveLength (songLengthSeconds));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Exception thrown during importing of TEXT lyrics.");
        return state.getNumChildren() > 0;
    }
}

juce::String LyricDataModel::exportLrc() const
{
    std::vector<LyricLine> lines;
    lines.reserve (static_cast<size_t> (state.getNumChildren()));
    for (const auto& line : state)
        lines.push_back ({ static_cast<float> (line.getProperty (IDs::startTime, 0.0)),
                           line.getProperty (IDs::markerText).toString() });

    return LrcFormat::write ({ Title.get(), Artist.get(), Album.get(), LyricAuthor.get() }, lines);
}
