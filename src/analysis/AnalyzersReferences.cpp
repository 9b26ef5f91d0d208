// Reference annotations: chord and section label files shown in extra lanes.
#include "analysis/Analyzers.h"

#include "analysis/ExtraLane.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "model/SongDocument.h"

#include <locale>
#include <sstream>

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

std::string trimmed (const std::string& text)
{
    return juce::String (text).trim().toStdString();
}
} // namespace

bool Analyzers::isSectionLabFile (const juce::File& file)
{
    if (file.getFileExtension().contains ("sec"))
        return true;
    for (auto folder = file.getParentDirectory(); ! folder.isRoot() && folder != juce::File(); folder = folder.getParentDirectory())
    {
        const auto name = folder.getFileNameWithoutExtension().toLowerCase();
        if (name.contains ("section") || name.contains ("seglab") || name.contains ("segment"))
            return true;
    }
    return false;
}

bool Analyzers::readLabFile (const juce::File& file, bool mergeRuns, juce::ValueTree& markers)
{
    const auto text = file.loadFileAsString().toStdString();
    std::istringstream lines (text);
    // A field that a line does not reach keeps the value of the line before.
    float start = 0.0f, end = 0.0f;
    std::string label;
    bool runOpen = false;
    float runStart = 0.0f, runEnd = 0.0f;
    std::string runLabel;

    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        fields.imbue (std::locale::classic());
        fields >> start >> end;
        if (std::string rest; std::getline (fields, rest))
            label = trimmed (rest);

        if (! mergeRuns)
        {
            appendMarker (markers, start, end, label);
            continue;
        }
        if (! runOpen || label != runLabel)
        {
            if (runOpen && ! runLabel.empty())
                appendMarker (markers, runStart, runEnd, runLabel);
            runOpen = true;
            runStart = start;
            runLabel = label;
        }
        runEnd = end;
    }
    if (mergeRuns && runOpen && ! runLabel.empty())
        appendMarker (markers, runStart, runEnd, runLabel);
    return true;
}

std::shared_ptr<ExtraLane> Analyzers::loadReferenceLabFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool sections = isSectionLabFile (file);
    juce::ValueTree markers (sections ? IDs::SectionTimings : IDs::Chords);
    if (! file.existsAsFile() || file.getSize() == 0)
        juce::Logger::writeToLog ("Reference labels: '" + file.getFullPathName() + "' is missing or empty; its lane stays empty");
    readLabFile (file, ! sections, markers);
    markers.setProperty (IDs::LabFilename, file.getFullPathName(), nullptr);
    for (auto marker : markers)
        marker.setProperty (IDs::markerColor, kReferenceColour, nullptr);

    const auto& services = coreServices();
    std::shared_ptr<ExtraLane> lane;
    if (services.addExtraLane)
        lane = services.addExtraLane ((int) (sections ? ExtraLane::Kind::sections : ExtraLane::Kind::chords),
                                      sections ? "sections" : "chords");
    if (lane == nullptr)
    {
        juce::Logger::writeToLog ("ERROR: reference labels cannot be shown without a work area: " + file.getFullPathName());
        return {};
    }
    auto* document = services.currentDocument ? services.currentDocument() : nullptr;
    lane->setMarkers (markers, document != nullptr ? &document->getUndoManager() : nullptr);
    return lane;
}
