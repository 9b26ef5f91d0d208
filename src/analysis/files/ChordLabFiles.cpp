/*
 * Writes chord results as lab text, one line of start time, end time and symbol per segment, and
 * reads such files back. WriteChordLab checks its input lists before it prints anything, then
 * writes either one line per frame or, through writeLabSegment, one line per run of equal frames.
 * WriteChordLabFile and writeLabEntries pass their output code to writeFileAtomically as a
 * callback and return its result. ReadLabFile keeps the lines that begin with two finite numbers.
 */
#include "analysis/files/ChordLabFiles.h"

#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"
#include "music/ChordLabels.h"
#include "music/NoteNames.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

// Turns the short minor forms into the spelled-out ones of lab files: "m7" becomes "min7" and
// "mm7" becomes "minmaj7". A quality that no rule matches passes unchanged.
std::string labQuality (const std::string& quality)
{
    if (quality == "m")
        return "min";
    if (quality.rfind ("mm", 0) == 0)
        return "minmaj" + quality.substr (2);
    // The letter test keeps "maj7" and "min7" from being read as "m" plus a rest. The cast is
    // needed because isalpha is undefined for negative char values.
    if (quality.size() >= 2 && quality[0] == 'm' && ! std::isalpha (static_cast<unsigned char> (quality[1])))
        return "min" + quality.substr (1);
    if (quality == "6")
        return "maj6";
    return quality;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r\n\f\v");
    return text.substr (first, last - first + 1);
}

} // namespace

std::string chordNameToLabSymbol (const std::string& name)
{
    if (name == "N")
        return name;
    std::string root, quality, variant, bass;
    splitChordLabel (name, root, quality, variant, bass);
    quality = labQuality (quality);
    std::string result = root;
    if (! quality.empty())
        result += ":" + quality;
    // A bass of "1" is the root itself and adds nothing, so it is left out.
    if (! bass.empty() && bass != "1")
        result += "/" + bass;
    return result;
}

void writeLabSegment (std::ostream& out, double start, double end, int chordIndex,
                      const std::vector<std::string>& labSymbols, int bassPitchClass)
{
    // An index outside the list is written as "N" instead of being refused; WriteChordLab has
    // already ruled that out for its own calls.
    const bool known = chordIndex >= 0 && static_cast<size_t> (chordIndex) < labSymbols.size();
    const std::string name = known ? labSymbols[static_cast<size_t> (chordIndex)] : std::string ("N");
    out << start << " " << end << " " << name;
    // Any value outside 0 to 11 means no bass is known, and the symbol stands alone.
    if (bassPitchClass >= 0 && bassPitchClass < 12)
    {
        std::string root, quality, variant, bass;
        splitChordLabel (name, root, quality, variant, bass);
        const int rootPitchClass = root == "N" ? -1 : noteNameToPitchClass (root.c_str(), false, false);
        // The bass is written as an interval above the root, not as a note: over C (0), a bass of
        // 4 is the major third. "N" has no root and so gets no bass.
        if (rootPitchClass >= 0 && rootPitchClass != bassPitchClass)
            out << "/" << intervalNameBetween (rootPitchClass, bassPitchClass);
    }
    out << std::endl;
}

bool WriteChordLab (std::ostream& out, bool segments, const std::vector<std::string>& chordNames,
                    const std::vector<int>& frameLabels, const std::vector<int>& frameBass,
                    const std::vector<double>& frameTimes, double hop, std::string* error)
{
    const size_t n = frameLabels.size();
    // A hop of 0 is allowed and means that the frame times are used instead.
    if (! std::isfinite (hop) || hop < 0.0)
    {
        setError (error, "the frame hop is negative or not finite");
        return false;
    }
    if (! frameBass.empty() && frameBass.size() != n)
    {
        setError (error, "the bass list has " + std::to_string (frameBass.size()) + " entries for "
                             + std::to_string (n) + " frames");
        return false;
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (frameLabels[i] < 0 || static_cast<size_t> (frameLabels[i]) >= chordNames.size())
        {
            setError (error, "frame " + std::to_string (i) + " names chord " + std::to_string (frameLabels[i])
                                 + " of " + std::to_string (chordNames.size()));
            return false;
        }
        // Bass entries are shifted by one: 0 stands for none and 1 to 12 for pitch classes 0 to
        // 11.
        if (! frameBass.empty() && (frameBass[i] < 0 || frameBass[i] > 12))
        {
            setError (error, "frame " + std::to_string (i) + " has bass " + std::to_string (frameBass[i]));
            return false;
        }
    }
    if (hop == 0.0 && n > 0)
    {
        if (frameTimes.size() < n)
        {
            setError (error, "there are " + std::to_string (frameTimes.size()) + " frame times for "
                                 + std::to_string (n) + " frames");
            return false;
        }
        // Goes up to entry n, one past the last frame, because endTime uses that entry when it
        // exists; later ones are ignored. The negated comparison also refuses NaN, for which a
        // plain "less than" would be false.
        for (size_t i = 1; i < std::min (frameTimes.size(), n + 1); ++i)
            if (! (frameTimes[i] >= frameTimes[i - 1]))
            {
                setError (error, "the frame times go backwards at frame " + std::to_string (i));
                return false;
            }
    }

    std::vector<std::string> symbols;
    symbols.reserve (chordNames.size());
    for (const auto& name : chordNames)
        symbols.push_back (chordNameToLabSymbol (name));

    if (! segments)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // Chord numbers in this listing start at 1, so label 0 is printed as PC=1.
            out << i << ") PC=" << frameLabels[i] + 1 << ", " << symbols[static_cast<size_t> (frameLabels[i])];
            if (! frameBass.empty())
                out << "/" << pitchClassNameInKey (frameBass[i] - 1, 0);
            out << "\n";
        }
        out.flush();
        return true;
    }

    auto timeOf = [&] (size_t i) { return hop != 0.0 ? static_cast<double> (i) * hop : frameTimes[i]; };
    // Called for the last run only, so there is at least one frame.
    auto endTime = [&]
    {
        if (hop != 0.0)
            return static_cast<double> (n) * hop;
        if (frameTimes.size() > n)
            return frameTimes[n];
        // Without an end entry the last frame is taken to be as long as the one before it: times
        // 0, 0.5, 1.2 end at 2.4 - 0.5 = 1.9. A single frame has no such neighbour and gets length
        // zero.
        return n >= 2 ? 2.0 * frameTimes[n - 1] - frameTimes[n - 2] : frameTimes[n - 1];
    };

    size_t runStart = 0;
    // Runs one step past the last frame so that the final run is closed by the same code. With
    // labels 0, 0, 3 and a hop of 0.5 the segments are 0 to 1 and 1 to 1.5. Without frames the
    // loop does not start.
    for (size_t i = 1; i <= n; ++i)
    {
        const bool last = i == n;
        // last has to come first: it keeps frameLabels[n] from being read.
        const bool changes = last || frameLabels[i] != frameLabels[runStart]
                             || (! frameBass.empty() && frameBass[i] != frameBass[runStart]);
        if (! changes)
            continue;
        // Undoes the shift by one; both an entry of 0 and a missing list become -1, which
        // writeLabSegment takes as no bass.
        const int bass = frameBass.empty() ? -1 : frameBass[runStart] - 1;
        writeLabSegment (out, timeOf (runStart), last ? endTime() : timeOf (i), frameLabels[runStart], symbols, bass);
        runStart = i;
    }
    return true;
}

bool WriteChordLabFile (const char* path, bool segments, const std::vector<std::string>& chordNames,
                        const std::vector<int>& frameLabels, const std::vector<int>& frameBass,
                        const std::vector<double>& frameTimes, double hop)
{
    const fs::path target (path != nullptr ? path : "");
    fs::create_directories (target.parent_path()); // an empty parent (bare name) throws too

    std::string error;
    const bool written = writeFileAtomically (target, std::ios::out, [&] (std::ostream& out)
    {
        return WriteChordLab (out, segments, chordNames, frameLabels, frameBass, frameTimes, hop, &error);
    });
    // error has text when WriteChordLab refused its input; when the file itself failed it is empty
    // and the brackets are left out.
    if (! written)
        std::cerr << "ERROR: WriteChordLabFile failed to write file: " << target.string()
                  << (error.empty() ? std::string() : " (" + error + ")") << std::endl;
    return written;
}

bool ReadLabFile (const std::string& path, bool collapse, std::vector<LabEntry>& entries)
{
    // Cleared before the file is opened, so a failed read leaves no old entries behind.
    entries.clear();
    std::ifstream in;
    std::string reason;
    if (! UserFiles::openForReading (path, in, std::ios::in, reason))
    {
        std::cerr << "ERROR: ReadLabFile failed to read file: " << path << " (" << reason << ")" << std::endl;
        return false;
    }

    std::string line;
    while (std::getline (in, line))
    {
        // strtod, not a stream: "1.5 2.5 N" must not read "N" as part of a number (and "inf" or
        // "nan" times make no segment).
        const char* text = line.c_str();
        char* after = nullptr;
        const double start = std::strtod (text, &after);
        // strtod leaves after at its start when it finds no number, so comments, headings and
        // blank lines are skipped here. The second number is read from where the first one
        // stopped.
        if (after == text || ! std::isfinite (start))
            continue;
        const char* second = after;
        const double end = std::strtod (second, &after);
        if (after == second || ! std::isfinite (end))
            continue;
        // The label is the rest of the line, so it may contain spaces or be empty.
        LabEntry entry { start, end, trimmed (after) };

        // The merged entry keeps the first start and takes the later end, which also covers a gap
        // between the two.
        if (collapse && ! entries.empty() && entries.back().label == entry.label)
        {
            entries.back().end = entry.end;
            continue;
        }
        entries.push_back (std::move (entry));
    }
    // Runs after merging, so an unlabelled stretch between two equal chords still keeps them
    // apart: C, empty, C leaves two entries.
    if (collapse)
        std::erase_if (entries, [] (const LabEntry& e) { return e.label.empty(); });
    return true;
}

bool writeLabEntries (const std::string& path, const std::vector<LabEntry>& entries)
{
    const fs::path target (path);
    // A bare file name has no parent, and create_directories would throw on an empty path.
    if (target.has_parent_path())
        fs::create_directories (target.parent_path());
    return writeFileAtomically (target, std::ios::out, [&] (std::ostream& out)
    {
        // The default format keeps six significant digits and would shorten 1234.567 to 1234.57;
        // fixed notation writes 1234.56700.
        out << std::fixed << std::setprecision (5);
        for (const auto& e : entries)
            out << e.start << " " << e.end << " " << e.label << "\n";
        return true;
    });
}
