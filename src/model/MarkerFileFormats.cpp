/*
 * Turns beat times and marker trees into plain text and writes that text to a file in one piece.
 * The format functions build the whole text in memory and touch no file, so they can be used
 * alone. The write functions pass their result to one shared helper that replaces the target.
 */
#include "model/MarkerFileFormats.h"
#include "app/AtomicFileWrite.h"

#include "app/Identifiers.h"
#include "music/ChordLabels.h"

#include <sstream>

namespace MarkerFileFormats
{
namespace
{
// Sets the error text on failure and leaves it untouched on success, so callers should go by the
// return value.
bool replaceAtomically (const juce::File& file, const juce::String& text, juce::String& error)
{
    const auto written = AtomicFileWrite::writeText (file, text);
    if (written.failed())
        error = written.getErrorMessage();
    return written.wasOk();
}

juce::String fixed5 (double v)
{
    std::ostringstream s;
    s.setf (std::ios::fixed);
    s.precision (5);
    s << v;
    return s.str();
}
} // namespace

juce::String formatBeats (const std::vector<double>& times, const std::vector<int>* numbers)
{
    juce::String text;
    for (size_t i = 0; i < times.size(); ++i)
    {
        // Beats beyond the end of a shorter number list fall back to the plain form. 12.34567 with
        // number 1 gives "12.346", a tab and "1"; without a number it gives "12.3457".
        if (numbers != nullptr && i < numbers->size())
            text << juce::String (times[i], 3) << "\t" << (*numbers)[i];
        else
        {
            std::ostringstream s; // the stream's default notation: six significant digits
            s << times[i];
            text << s.str();
        }
        text << "\n";
    }
    return text;
}

bool writeBeatsFile (const juce::File& file, const std::vector<double>& times, const std::vector<int>* numbers)
{
    juce::String error;
    return replaceAtomically (file, formatBeats (times, numbers), error);
}

juce::String chordLabelForLab (const juce::String& label)
{
    if (label == "N")
        return label;
    std::string root, quality, variant, bass;
    std::vector<std::string> extensions;
    splitChordLabel (label.toStdString(), root, quality, variant, bass, &extensions);

    juce::String q (quality);
    // For example "m7" becomes "min7" and "mm7" becomes "minmaj7". "maj7" stays as it is, because
    // the letter after its "m" keeps it out of the third case.
    if (q == "m")
        q = "min";
    else if (q.startsWith ("mm"))
        q = "minmaj" + q.substring (2);
    else if (q.length() >= 2 && q[0] == 'm' && ! juce::CharacterFunctions::isLetter (q[1]))
        q = "min" + q.substring (1);
    else if (q == "6")
        q = "maj6";

    juce::String out (root);
    if (q.isNotEmpty())
        out << ":" << q;
    if (! bass.empty() && bass != "1")
        out << "/" << juce::String (bass);
    return out;
}

juce::String formatLab (const juce::ValueTree& markers, bool chords)
{
    juce::String text;
    for (const auto& m : markers)
    {
        if (! m.hasType (IDs::Marker))
            continue;
        const double s = m[IDs::startTime], e = m[IDs::endTime];
        // Also drops a marker with neither time set, as both then read as 0.
        if (! (s < e))
            continue;
        const auto label = m[IDs::markerText].toString();
        text << fixed5 (s) << " " << fixed5 (e) << " " << (chords ? chordLabelForLab (label) : label) << "\n";
    }
    return text;
}

bool writeLabFile (const juce::File& file, const juce::ValueTree& markers, bool chords, juce::String& error)
{
    return replaceAtomically (file, formatLab (markers, chords), error);
}
} // namespace MarkerFileFormats
