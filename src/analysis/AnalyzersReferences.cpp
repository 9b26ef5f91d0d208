// Reference annotations: chord and section label files shown in extra lanes.
#include "analysis/Analyzers.h"

#include "analysis/AnalysisLanes.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/UserFiles.h"
#include "audio/AudioFileLoader.h"
#include "model/AudioDataModel.h"
#include "model/SongDocument.h"
#include "model/TimeSignatureDataModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

#include <locale>
#include <sstream>
#include <tuple>

namespace
{
// Loaded label markers are light beige, so that they read as someone else's annotation.
const juce::String kReferenceColour = juce::Colour (0xfff5f5dc).toString();

void appendMarker (juce::ValueTree& markers, float start, float end, const std::string& label)
{
    juce::ValueTree marker (IDs::Marker);
    marker.setProperty (IDs::startTime, start, nullptr);
    marker.setProperty (IDs::endTime, end, nullptr);
    marker.setProperty (IDs::markerText, juce::String (label), nullptr);
    markers.appendChild (marker, nullptr);
}

// Trimming takes the blanks between the end time and the label, and also a carriage return left by
// a file with Windows line ends, which would otherwise make equal labels differ.
std::string trimmed (const std::string& text)
{
    return juce::String (text).trim().toStdString();
}
} // namespace

// Decides from the path alone, without opening the file. The extension is compared as written, the
// folder names in lower case. For example /music/SegLab/disc1/song.lab is a section file because
// of a folder two levels up, while /music/chords/song.lab is not.
bool Analyzers::isSectionLabFile (const juce::File& file)
{
    if (file.getFileExtension().contains ("sec"))
        return true;
    // Climbs from the file's own folder and stops before the root, whose name is not tested. The
    // comparison with an empty File ends the climb for a path that has no parents.
    for (auto folder = file.getParentDirectory(); ! folder.isRoot() && folder != juce::File(); folder = folder.getParentDirectory())
    {
        const auto name = folder.getFileNameWithoutExtension().toLowerCase();
        if (name.contains ("section") || name.contains ("seglab") || name.contains ("segment"))
            return true;
    }
    return false;
}

// Adds the file's labels to markers and leaves what is already there. The result is true even for
// a file that cannot be read, which simply adds nothing, so a caller has to look at the markers to
// learn whether there were any labels.
bool Analyzers::readLabFile (const juce::File& file, bool mergeRuns, juce::ValueTree& markers)
{
    // A FIFO or a device is refused without waiting for it.
    juce::MemoryBlock bytes;
    if (UserFiles::readRegularFile (file, bytes).failed())
        return true;
    std::istringstream lines (UserFiles::textFromBytes (bytes.getData(), bytes.getSize()).toStdString());
    // A field that a line does not reach keeps the value of the line before.
    float start = 0.0f, end = 0.0f;
    std::string label;
    bool runOpen = false;
    float runStart = 0.0f, runEnd = 0.0f;
    std::string runLabel;

    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        // The classic locale makes the point the decimal sign whatever locale the program runs in;
        // with a decimal comma in force, "12.5" would be read as 12.
        fields.imbue (std::locale::classic());
        fields >> start >> end;
        // The label is the whole rest of the line, so it may contain spaces: "12.5 15.0 verse two"
        // gives 12.5, 15.0 and "verse two". If only blanks follow the times, the label becomes
        // empty.
        if (std::string rest; std::getline (fields, rest))
            label = trimmed (rest);

        if (! mergeRuns)
        {
            appendMarker (markers, start, end, label);
            continue;
        }
        // A change of label closes the open run and starts the next. The lines "0 2 C", "2 4 C"
        // and "4 6 G" become two markers, C from 0 to 4 and G from 4 to 6.
        if (! runOpen || label != runLabel)
        {
            // A run with an empty label still ends the run before it but gets no marker itself, so
            // its time stays a gap in the list.
            if (runOpen && ! runLabel.empty())
                appendMarker (markers, runStart, runEnd, runLabel);
            runOpen = true;
            runStart = start;
            runLabel = label;
        }
        // Moves with each line of the run, so the marker reaches to the end of the last line,
        // across small gaps between lines with the same label.
        runEnd = end;
    }
    // The last run has no following label to close it, so it is written here.
    if (mergeRuns && runOpen && ! runLabel.empty())
        appendMarker (markers, runStart, runEnd, runLabel);
    return true;
}

// The answer of isSectionLabFile settles the list type, the merging and the lane kind together, so
// the three always agree. A missing or empty file still gets a lane, without markers; null comes
// back only when no lane could be made.
std::shared_ptr<ExtraLane> Analyzers::loadReferenceLabFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool sections = isSectionLabFile (file);
    juce::ValueTree markers (sections ? IDs::SectionTimings : IDs::Chords);
    if (! file.existsAsFile() || file.getSize() == 0)
        juce::Logger::writeToLog ("Reference labels: '" + file.getFullPathName() + "' is missing or empty; its lane stays empty");
    // Only chord lines are merged. Two section lines with the same label in a row are two
    // sections, and joining them would lose the boundary.
    readLabFile (file, ! sections, markers);
    markers.setProperty (IDs::LabFilename, file.getFullPathName(), nullptr);
    // A ValueTree is a handle to shared data, so setting the property on the loop's copy changes
    // the marker in the list.
    for (auto marker : markers)
        marker.setProperty (IDs::markerColor, kReferenceColour, nullptr);

    const auto& services = coreServices();
    std::shared_ptr<ExtraLane> lane;
    if (services.analysisLanes != nullptr)
        lane = services.analysisLanes->addExtraLane (sections ? ExtraLane::Kind::sections : ExtraLane::Kind::chords,
                                                     sections ? "sections" : "chords");
    if (lane == nullptr)
    {
        juce::Logger::writeToLog ("ERROR: reference labels cannot be shown without a work area: " + file.getFullPathName());
        return {};
    }
    auto* document = services.currentDocument();
    lane->setMarkers (markers, document != nullptr ? &document->getUndoManager() : nullptr);
    return lane;
}

//==================================================================================================
std::pair<std::shared_ptr<std::vector<double>>, std::shared_ptr<std::vector<int>>>
    Analyzers::readBeatsFile (const juce::File& file)
{
    // Gives beat times in ascending order and, beside them, one number per beat. The second
    // pointer is null when the file has no usable numbering; the first is never null, only empty
    // if nothing was read.
    auto times = std::make_shared<std::vector<double>>();
    auto numbers = std::make_shared<std::vector<int>>();
    // Read whole without blocking: a FIFO or device named as the file gives no beats.
    juce::MemoryBlock bytes;
    if (UserFiles::readRegularFile (file, bytes).failed())
        return { times, nullptr };
    std::istringstream lines (UserFiles::textFromBytes (bytes.getData(), bytes.getSize()).toStdString());
    int number = -1; // a line without a number takes the one before it
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        fields.imbue (std::locale::classic());
        float time = 0.0f;
        // Blank lines and lines that start with no time (a header, a comment) hold no beat, and
        // neither does a time that is no time.
        if (! (fields >> time) || ! std::isfinite (time) || time < 0.0f)
            continue;
        times->push_back ((double) time);
        // With the lines "0.5 1", "1.0" and "1.5 3" the numbers become 1, 1 and 3.
        if (int read = 0; fields >> read)
            number = read;
        // Stored for each accepted time, so both lists keep the same length; the sorting below and
        // timeSignaturesFromBeatNumbers pair them by index.
        numbers->push_back (number);
    }

    // Beats listed out of order would give jumbled bar numbers: they are taken in time order,
    // each with its number.
    if (! std::is_sorted (times->begin(), times->end()))
    {
        juce::Logger::writeToLog ("Reference beats: '" + file.getFullPathName()
                                  + "' lists its beats out of order; they are taken in time order");
        std::vector<std::pair<double, int>> beats;
        for (size_t i = 0; i < times->size(); ++i)
            beats.emplace_back ((*times)[i], (*numbers)[i]);
        // The stable sort compares times only, so beats at the same time keep the order of the
        // file.
        std::stable_sort (beats.begin(), beats.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < beats.size(); ++i)
            std::tie ((*times)[i], (*numbers)[i]) = beats[i];
    }
    // Tested after the sorting, so it concerns the earliest beat. If that one has no number, the
    // place in the bar where the song starts is unknown, and the whole numbering is dropped.
    if (numbers->empty() || numbers->front() == -1)
        numbers.reset();
    return { times, numbers };
}

// Writes a signature only where the bar length changes. Beats at 0, 1, 2 and so on, numbered 1 2 3
// 4 1 2 3 1, give 4/4 at 0 and 3/4 at 4. An upbeat numbered 3 4 counts as a bar of 4, because the
// last number decides and not how many beats there are.
std::vector<TimeSignatureInfo> Analyzers::timeSignaturesFromBeatNumbers (const std::vector<double>& times,
                                                                         const std::vector<int>& numbers)
{
    std::vector<TimeSignatureInfo> signatures;
    int previous = -1, recorded = -1;
    double barStart = 0.0;
    for (size_t i = 0; i < times.size() && i < numbers.size(); ++i)
    {
        if (numbers[i] == 1)
        {
            // A bar's length is the number of its last beat; a nonsense one starts no meter.
            if (previous != recorded && previous >= 1 && previous <= 16)
            {
                TimeSignatureInfo info;
                info.startTime = barStart;
                info.numerator = previous;
                info.denominator = 4;
                info.barNumber = -1;
                signatures.push_back (info);
                recorded = previous;
            }
            // Set only after the signature is written, since that one belongs to the bar that has
            // just ended. The bar still open at the end of the list is not judged, so a song that
            // breaks off within a bar gets no false meter.
            barStart = times[i];
        }
        previous = numbers[i];
    }
    return signatures;
}

// Counts the beats through the signatures and lists each beat, or with barsOnly just the first
// beats of bars. In 4/4 with firstBeatNumber 3, the first two beats finish bar 1, so the first bar
// line listed is the third beat, as bar 2.
std::vector<BarBeatEntry> Analyzers::buildBarTimings (const std::vector<double>& times,
                                                      const std::vector<TimeSignatureInfo>& timeSignatures,
                                                      int firstBeatNumber, bool barsOnly)
{
    constexpr double kNever = std::numeric_limits<double>::max();
    std::vector<BarBeatEntry> entries;
    // The first signature holds from the first beat whatever its start time, so the search for
    // changes begins with the second.
    size_t next = 1;
    int numerator = timeSignatures.empty() ? 4 : juce::jmax (1, (int) timeSignatures.front().numerator);
    double nextChange = next < timeSignatures.size() ? timeSignatures[next].startTime : kNever;
    int bar = 1, beat = firstBeatNumber;
    for (double t : times)
    {
        if (t >= nextChange)
        {
            numerator = juce::jmax (1, (int) timeSignatures[next].numerator);
            ++next;
            nextChange = next < timeSignatures.size() ? timeSignatures[next].startTime : kNever;
            ++bar;
            beat = 1;
        }
        if (! barsOnly || beat == 1)
            entries.push_back ({ (float) t, bar, barsOnly ? 1 : beat, 0 });
        // The comparison is not for equality because firstBeatNumber may lie above the numerator:
        // a first beat 4 in 3/4 closes its bar at once instead of counting on forever.
        if (beat >= numerator)
        {
            ++bar;
            beat = 1;
        }
        else
        {
            ++beat;
        }
    }
    return entries;
}

std::shared_ptr<ExtraLane> Analyzers::loadReferenceBeatsFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto [times, numbers] = readBeatsFile (file);
    // Checked before a lane is requested, so a file without beats leaves no empty lane behind.
    if (times->empty())
    {
        juce::Logger::writeToLog ("Reference beats: no beat times in '" + file.getFullPathName() + "'");
        return {};
    }

    std::vector<TimeSignatureInfo> signatures;
    int firstBeat = 1;
    if (numbers != nullptr)
    {
        // The file's own numbering takes precedence; the song's signatures serve only for a file
        // without one. The first number is passed on so that an upbeat does not shift the bar
        // lines.
        signatures = timeSignaturesFromBeatNumbers (*times, *numbers);
        firstBeat = numbers->front();
    }
    else if (auto* songSignatures = DataModelStore::TryGet<TimeSignatureDataModel>())
    {
        signatures = songSignatures->getTimeSignatures();
    }
    if (signatures.empty())
        signatures.push_back ({}); // 4/4 from the start, the models' own default

    const auto& services = coreServices();
    auto lane = services.analysisLanes != nullptr ? services.analysisLanes->addExtraLane (ExtraLane::Kind::bars, "bars")
                                                  : nullptr;
    if (lane == nullptr)
    {
        juce::Logger::writeToLog ("ERROR: reference beats cannot be shown without a work area: " + file.getFullPathName());
        return {};
    }
    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    // Without song audio, the last beat stands in for the song's length.
    lane->setBarGrid (signatures, std::make_shared<const BeatTimings> (buildBarTimings (*times, signatures, firstBeat, true)),
                      audio != nullptr ? audio->getAudioLength() : times->back(), file.getFullPathName());
    return lane;
}

//==============================================================================
int Analyzers::trimMarkersToLength (juce::ValueTree& markers, double length)
{
    // A length of 0 asks for that of the loaded audio. With no audio it stays 0, and then any
    // marker that starts at 0 or later falls away.
    if (length == 0.0)
        if (auto* audio = DataModelStore::TryGet<AudioDataModel>())
            length = audio->getAudioLength();

    // Expects the markers in order of start time: the first one at or past the end stops the loop,
    // and everything behind it is removed. The result is the number of markers left.
    int keep = 0;
    for (; keep < markers.getNumChildren(); ++keep)
    {
        auto marker = markers.getChild (keep);
        if (static_cast<double> (marker[IDs::startTime]) >= length)
            break;
        if (static_cast<double> (marker[IDs::endTime]) > length)
            marker.setProperty (IDs::endTime, length, nullptr);
        const auto text = marker[IDs::markerText].toString();
        // Joins root and quality and leaves out a plain major: "C:maj" becomes "C", "A:min"
        // becomes "Amin" and "C:maj7" becomes "Cmaj7".
        if (text.contains (":"))
        {
            const auto quality = text.fromFirstOccurrenceOf (":", false, false);
            marker.setProperty (IDs::markerText, text.upToFirstOccurrenceOf (":", false, false) + (quality == "maj" ? juce::String() : quality),
                                nullptr);
        }
    }
    while (markers.getNumChildren() > keep)
        markers.removeChild (markers.getNumChildren() - 1, nullptr);
    return keep;
}

// Returns the path of the first file in the folder tree whose cleaned title equals the song's, or
// an empty string. The order of the walk is up to the file system, so with several matches it is
// not fixed which one is returned.
std::string findLabFileFor (const std::string& songFile, const std::string& folder, const std::string& extensions)
{
    namespace fs = std::filesystem;
    std::string title;
    try
    {
        title = cleanUpSongTitleForLabelMatch (fs::path (songFile).stem().string(), true);
    }
    catch (const std::exception&)
    {
        return {};
    }
    if (const auto remaster = title.find ("(rema"); remaster != std::string::npos)
        title.erase (remaster);

    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter for letters outside ASCII, since std::tolower is undefined for negative
    // values.
    const auto sameIgnoringCase = [] (const std::string& a, const std::string& b)
    {
        return a.size() == b.size()
            && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                           { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
    };

    std::error_code ec;
    // The walk uses the error code forms, here and in increment, so a failure ends the loop
    // instead of throwing.
    fs::recursive_directory_iterator it (fs::path (folder), fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be walked (missing, removed during the walk) holds no match.
    for (; ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
    {
        std::error_code statusError;
        const auto status = it->status (statusError);
        // An entry that has vanished, or a link to nothing, is no error worth a message; it drops
        // out at the regular file test below.
        if (statusError && statusError != std::errc::no_such_file_or_directory)
        {
            std::cout << "findLabFileFor: Error caught in directory iteration" << std::endl;
            continue;
        }
        if (! fs::is_regular_file (status))
            continue;
        const auto& path = it->path();
        const auto extension = path.extension().string();
        // The extension is looked up as a piece of the extensions string, so ".lab.txt" admits
        // both .lab and .txt. A file without an extension is admitted too.
        if (! extension.empty() && extensions.find (extension) == std::string::npos)
            continue;
        if (sameIgnoringCase (cleanUpSongTitleForLabelMatch (path.stem().string(), true), title))
            return path.string();
    }
    return {};
}
