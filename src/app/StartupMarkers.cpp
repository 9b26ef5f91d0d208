/*
 * Detects start-ups that died by leaving a small file behind while a start is in progress. claim()
 * first collects and deletes files whose lock nobody holds, then takes a slot and writes this
 * run's own; recordSong() adds the song about to load, and remove() ends the watch. The process
 * holds the slot's lock all that time, which is how other instances tell a living start from a
 * dead one.
 */
#include "app/StartupMarkers.h"
#include "app/AtomicFileWrite.h"

#include "app/JsonReader.h"
#include "app/UserFiles.h"

juce::String makeStartupMarkerText (const juce::String& mode, const juce::File& song)
{
    // The var built below takes shared ownership of this reference-counted object, so it needs no
    // delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("mode", mode);
    if (song != juce::File())
        object->setProperty ("autoLoadFile", song.getFullPathName());
    return juce::JSON::toString (juce::var (object), true) + "\r\n";
}

void StartupMarkerInspector::inspect (const juce::File& markerFile, StartupMarkerFindings& findings)
{
    if (! markerFile.existsAsFile())
        return;

    // A marker is a line of JSON: anything but a small regular file is not one (and a FIFO in
    // its place must not stop start-up).
    juce::MemoryBlock bytes;
    // An unreadable or oversized file gives an empty text. It still counts as a found marker below
    // and is still deleted, but adds neither a mode nor a song.
    const auto text = UserFiles::readRegularFile (markerFile, bytes, 4096).wasOk() ? UserFiles::textFromBytes (bytes.getData(), bytes.getSize()) : juce::String();
    const auto parsed = JsonReader::parse (text).value;

    juce::String mode, song;
    if (parsed.isObject())
    {
        mode = parsed.getProperty ("mode", {}).toString();
        song = parsed.getProperty ("autoLoadFile", {}).toString();
    }
    else
    {
        mode = text.trim();
    }

    findings.markerFound = true;
    if (mode == "recovery")
        findings.recoveryModeFound = true;
    if (song.isNotEmpty())
        findings.songsNotReopened.add (song);
    markerFile.deleteFile();
}

StartupMarkers::StartupMarkers (juce::File settingsFolder) : folder (std::move (settingsFolder)) {}

StartupMarkers::~StartupMarkers()
{
    // Frees the lock but leaves the file, so a marker not yet taken away by remove() counts as a
    // failed start next time.
    releaseSlot();
}

juce::String StartupMarkers::lockNameFor (const juce::File& file)
{
    // The lock files live in one folder shared by every user of the machine (/var/tmp), so the
    // name also carries the settings folder: one user's running instance must not hide another
    // user's stale marker.
    const auto folderKey = juce::String::toHexString (file.getParentDirectory().getFullPathName().hashCode64());
    return "Orvanix-Lyrovant-" + folderKey + "-" + file.getFileNameWithoutExtension();
}

void StartupMarkers::claim()
{
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        juce::Logger::writeToLog ("Unable to create startup recovery directory: " + folder.getFullPathName());
        return;
    }

    // Stale markers: those whose lock no running instance holds.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "startup-*.txt"))
    {
        juce::InterProcessLock staleLock (lockNameFor (file));
        // A time-out of 0 tries once without waiting: failure means a running instance owns the
        // slot, and its marker is left alone.
        if (staleLock.enter (0))
        {
            StartupMarkerInspector::inspect (file, findings);
            staleLock.exit();
        }
    }

    for (int slot = 0; slot < kNumSlots; ++slot)
    {
        auto file = folder.getChildFile ("startup-" + juce::String (slot) + ".txt");
        auto slotLock = std::make_unique<juce::InterProcessLock> (lockNameFor (file));
        if (slotLock->enter (0))
        {
            // Inspected again under the lock now kept, since another process may have left a
            // marker here after the first pass.
            StartupMarkerInspector::inspect (file, findings);
            lock = std::move (slotLock);
            markerFile = file;
            break;
        }
    }

    if (lock == nullptr)
    {
        juce::Logger::writeToLog ("No startup recovery marker slot is available.");
        return;
    }

    // Any stale marker makes this run a recovery run. If it dies too, the next claim() finds
    // "recovery" and sets recoveryModeFound.
    if (! writeMarker (findings.markerFound ? "recovery" : "normal", {}))
    {
        juce::Logger::writeToLog ("Unable to write startup recovery marker: " + markerFile.getFullPathName());
        releaseSlot();
    }
}

bool StartupMarkers::recordSong (const juce::File& song)
{
    return holdsSlot() && writeMarker ("normal", song);
}

bool StartupMarkers::writeMarker (const juce::String& mode, const juce::File& song)
{
    return AtomicFileWrite::writeText (markerFile, makeStartupMarkerText (mode, song))
        .wasOk();
}

void StartupMarkers::remove()
{
    if (! holdsSlot())
        return;

    // If deletion fails the lock stays held, so other instances do not take the leftover file for
    // a dead run's.
    if (markerFile.exists() && ! markerFile.deleteFile())
    {
        juce::Logger::writeToLog ("Unable to remove startup recovery marker: " + markerFile.getFullPathName());
        return;
    }
    releaseSlot();
}

void StartupMarkers::releaseSlot()
{
    if (lock != nullptr)
    {
        lock->exit();
        lock.reset();
    }
    markerFile = juce::File();
}
