/*
 * Creates a song from a video file, remembers its video window, and keeps the audio extracted from
 * the video as a FLAC beside the song file. The VideoData child stores the video's size and
 * modification time, which later tell whether the extracted audio still belongs to that video.
 * awaitingExtractedAudio and lastLoadedAudioFile link the methods: creating a song or discarding
 * its audio raises the flag, and a successful save or a hand-picked audio file clears it. The
 * properties set here are written without an undo manager, so undo does not revert them.
 */
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"
#include "model/SongDocument.h"

#include "app/CoreServices.h"
#include "app/SongDocumentDialogs.h"
#include "audio/SongAudioFormats.h"
#include "model/SongDocumentSupport.h"
#include "model/SongWindow.h"
#include "model/practice/TransportModel.h"

namespace
{
constexpr int kFlacBlockSamples = 65536;

// The text is stored in the song and later compared as a string, so recording and checking must
// both use this function; a change of format would make existing records look outdated.
juce::String modificationText (const juce::File& file)
{
    return file.getLastModificationTime().toISO8601 (true);
}

// The tree is passed by value, but a ValueTree is a handle to shared data, so these writes reach
// the document's own tree.
void writeSourceRecord (juce::ValueTree videoData, const juce::File& video)
{
    videoData.setProperty (IDs::sourceSize, (juce::int64) video.getSize(), nullptr);
    videoData.setProperty (IDs::sourceModifiedUtc, modificationText (video), nullptr);
}

// The rate and channel count repeat what writeExtractedAudioFlac demands of the buffer and of the
// finished file; change them together.
void writeExtractionRecord (juce::ValueTree videoData)
{
    videoData.setProperty (IDs::extractionVersion, 1, nullptr);
    videoData.setProperty (IDs::extractedSampleRate, 44100.0, nullptr);
    videoData.setProperty (IDs::extractedChannels, 2, nullptr);
    videoData.setProperty (IDs::videoAudioTimelineOffset, 0.0, nullptr);
}
}

// A missing file fails before the document is touched. No audio is extracted here: the method
// records the video and raises awaitingExtractedAudio, so that the next saveExtractedVideoAudio
// treats the audio as new.
juce::Result SongDocument::createVideoSong (const juce::File& videoFile)
{
    if (! videoFile.existsAsFile())
        return juce::Result::fail ("The selected video file does not exist");

    bindSongTree();
    getChildTree (IDs::Beats).setProperty (IDs::Snapping, songdoc::appSettingInt ("DefaultSnapSetting", 1), nullptr);
    newUnsaved = true;
    songTree.setProperty (IDs::externalStem, false, nullptr);
    setMediaFile (videoFile.getFullPathName());
    songTree.setProperty (IDs::sourceMediaType, "video", nullptr);

    auto videoData = getChildTree (IDs::VideoData);
    videoData.setProperty (IDs::videoWindowVisible, true, nullptr);
    if (auto* settings = AppSettings::getInstance())
    {
        const auto placement = settings->getText (IDs::WindowPos, IDs::videoWindowState);
        if (placement.isNotEmpty())
            videoData.setProperty (IDs::videoWindowState, placement, nullptr);
    }
    writeSourceRecord (videoData, videoFile);
    writeExtractionRecord (videoData);

    awaitingExtractedAudio = true;
    lastLoadedAudioFile = juce::File();
    setFile (getSongFileForMediaFile (videoFile));
    setChangedFlag (true);
    juce::Logger::writeToLog ("\nCreated unsaved video song: '" + getFile().getFullPathName() + "'");
    return juce::Result::ok();
}

bool SongDocument::isVideoSong() const
{
    return songTree[IDs::sourceMediaType].toString() == "video";
}

// A song without a VideoData child yields an invalid tree, whose property falls back to false, so
// the query adds nothing to the song.
bool SongDocument::isVideoWindowVisible() const
{
    return isVideoSong() && (bool) songTree.getChildWithName (IDs::VideoData).getProperty (IDs::videoWindowVisible, false);
}

void SongDocument::setVideoWindowVisible (bool visible)
{
    if (isVideoSong() && isVideoWindowVisible() != visible)
        getChildTree (IDs::VideoData).setProperty (IDs::videoWindowVisible, visible, nullptr);
}

juce::String SongDocument::getVideoWindowState() const
{
    return isVideoSong() ? songTree.getChildWithName (IDs::VideoData)[IDs::videoWindowState].toString() : juce::String();
}

// An empty state is ignored, so a stored placement can be replaced but not cleared through this
// method.
void SongDocument::setVideoWindowState (const juce::String& state)
{
    if (isVideoSong() && state.isNotEmpty() && state != getVideoWindowState())
        getChildTree (IDs::VideoData).setProperty (IDs::videoWindowState, state, nullptr);
}

// Compares size and modification time, not content. A video recorded at 1000 bytes and now 1200
// gives false, and so does an identical copy with another time. A missing video or an incomplete
// record also gives false, so false alone does not prove a change.
bool SongDocument::isExtractedAudioUpToDate() const
{
    const juce::File video (getVideoFilePath (true));
    const auto videoData = songTree.getChildWithName (IDs::VideoData);
    if (! video.existsAsFile() || ! videoData.isValid() || ! videoData.hasProperty (IDs::sourceSize)
        || ! videoData.hasProperty (IDs::sourceModifiedUtc))
        return false;
    return (juce::int64) videoData[IDs::sourceSize] == video.getSize()
           && videoData[IDs::sourceModifiedUtc].toString() == modificationText (video);
}

// Separates a real change from missing knowledge: a lost video or a song without a full source
// record answers false here, although isExtractedAudioUpToDate is false for them too.
bool SongDocument::hasSourceVideoChanged() const
{
    const auto videoData = songTree.getChildWithName (IDs::VideoData);
    return isVideoSong() && juce::File (getVideoFilePath (true)).existsAsFile() && videoData.hasProperty (IDs::sourceSize)
           && videoData.hasProperty (IDs::sourceModifiedUtc) && ! isExtractedAudioUpToDate();
}

// Marks the extracted audio as outdated without deleting a file. With caching on, the stored name
// and lastLoadedAudioFile stay, and the raised flag makes the next save write the FLAC again even
// to the same path. With caching off, both are cleared, and the document counts as changed only if
// a name was stored.
void SongDocument::discardExtractedVideoAudio()
{
    if (! isVideoSong())
        return;
    awaitingExtractedAudio = true;
    if (songdoc::appSettingBool ("CacheExtractedVideoAudio", true))
    {
        setChangedFlag (true);
        return;
    }
    auto videoData = songTree.getChildWithName (IDs::VideoData);
    const bool hadName = videoData.hasProperty (IDs::extractedAudioFilename);
    if (hadName)
        videoData.removeProperty (IDs::extractedAudioFilename, nullptr);
    lastLoadedAudioFile = juce::File();
    if (hadName)
        setChangedFlag (true);
}

// Success is also returned when there is nothing to do: not a video song, caching off, or not the
// main window's current document. Callers cannot tell from the result that a file was written.
juce::Result SongDocument::saveExtractedVideoAudio (const juce::File& songFile)
{
    const bool isCurrent = services.window != nullptr && services.window->isCurrentDocument (*this);
    if (! isVideoSong() || ! songdoc::appSettingBool ("CacheExtractedVideoAudio", true) || ! isCurrent)
        return juce::Result::ok();

    const auto baseName = juce::File (songTree[IDs::audioFilename].toString()).getFileNameWithoutExtension();
    if (baseName.isEmpty())
        return juce::Result::fail ("The video source filename is missing");

    // An audioFilename ending in "clip.mp4" gives "audio_clip.flac" in the song file's folder.
    const auto target = songFile.getSiblingFile ("audio_" + juce::File::createLegalFileName (baseName) + ".flac");
    auto videoData = getChildTree (IDs::VideoData);
    // Decided before the flag is cleared below. With a full record and no new extraction the
    // source record is left alone; refreshing it then would pair a changed video with the old
    // audio and hide the change from hasSourceVideoChanged.
    bool refreshRecord = awaitingExtractedAudio || ! videoData.hasProperty (IDs::sourceSize)
                         || ! videoData.hasProperty (IDs::sourceModifiedUtc);

    if (target == lastLoadedAudioFile && target.existsAsFile())
    {
        // The loaded audio already is the target file, so storing its name is enough unless a new
        // extraction has to replace its content.
        if (! awaitingExtractedAudio)
        {
            videoData.setProperty (IDs::extractedAudioFilename, target.getFileName(), nullptr);
            return juce::Result::ok();
        }
        refreshRecord = true;
    }

    juce::String error;
    if (! writeExtractedAudioFlac (target, error))
        return juce::Result::fail (error);

    // Reached after the FLAC is in place, so a failed write leaves the tree, the flag and
    // lastLoadedAudioFile as they were.
    videoData.setProperty (IDs::extractedAudioFilename, target.getFileName(), nullptr);
    writeExtractionRecord (videoData);
    const juce::File video (getVideoFilePath (true));
    if (refreshRecord && video.existsAsFile())
        writeSourceRecord (videoData, video);

    lastLoadedAudioFile = target;
    awaitingExtractedAudio = false;
    return juce::Result::ok();
}

// Works in three steps: encode into a pending temporary file, reopen and check that file, then
// commit it to the target. A failure in the first two steps returns before the commit, and each
// false return sets error.
bool SongDocument::writeExtractedAudioFlac (const juce::File& target, juce::String& error)
{
    const auto source = audioModel.getPrimarySource();
    const auto buffer = source != nullptr ? source->getBuffer() : nullptr;
    // Nothing is resampled or mixed: mono or 48 kHz audio is refused. The rate is a double, hence
    // the small tolerance instead of an exact comparison.
    if (buffer == nullptr || buffer->getNumChannels() != 2 || std::abs (buffer->sampleRate - 44100.0) > 0.01)
    {
        error = "The extracted video audio is not available as 44.1 kHz stereo";
        return false;
    }
    // Fixed once, because both the writing loop and the length check on the reopened file must use
    // the same count.
    const auto numSamples = juce::jmin (buffer->getReadyCount(), buffer->getNumSamples());
    if (numSamples <= 0)
    {
        error = "The extracted video audio buffer is empty";
        return false;
    }

    AtomicFileWrite::PendingFile pending;
    if (const auto opened = pending.open (target); opened.failed())
    {
        error = "Could not create the temporary extracted-audio file: " + opened.getErrorMessage();
        return false;
    }
    {
        // This block ends before the file is reopened: destroying the writer completes the FLAC
        // and closes its stream, without which the check below could read an unfinished file.
        auto stream = pending.createStream();

        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
        // A failed createWriterFor does not take the stream, so the unique_ptr still frees it on
        // this path; releasing it earlier would leak it.
        if (writer == nullptr)
        {
            error = "Could not create a 24-bit FLAC writer for the extracted audio";
            return false;
        }
        stream.release(); // the writer owns it now

        // The blocks are written on a thread of their own while a progress window shows (the
        // buffer is held by the reference taken above).
        auto* flacWriter = writer.get();
        // The task borrows the writer as a raw pointer, so writer must stay alive until this call
        // returns.
        const bool complete = coreServices().getDialogs().runWithProgressWindow (
            "Saving video audio...",
            [flacWriter, buffer, numSamples] (const std::function<void (double)>& setProgress)
            {
                // The last block may be shorter: 100000 samples are written as 65536 and then
                // 34464, with progress at about 0.66 and then 1.0.
                for (int start = 0; start < numSamples; start += kFlacBlockSamples)
                {
                    const int count = juce::jmin (kFlacBlockSamples, numSamples - start);
                    if (! flacWriter->writeFromAudioSampleBuffer (buffer->audio, start, count))
                        return false;
                    setProgress ((double) (start + count) / numSamples);
                }
                return true;
            });
        if (! complete)
        {
            error = "Could not write the complete extracted audio to FLAC";
            return false;
        }
    }

    {
        // The reader lives in its own block so that the temporary file is closed before the
        // commit; Windows can refuse to move a file that is still open.
        auto in = std::make_unique<juce::FileInputStream> (pending.getTemporaryFile());
        if (! in->openedOk())
        {
            error = "Could not reopen the temporary extracted-audio FLAC";
            return false;
        }
        juce::FlacAudioFormat flac;
        // The true argument makes the format delete the stream if opening fails, so releasing it
        // here leaks nothing either way.
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (in.release(), true));
        if (reader == nullptr || std::abs (reader->sampleRate - 44100.0) > 0.01 || reader->numChannels != 2
            || reader->bitsPerSample != 24 || reader->lengthInSamples != numSamples)
        {
            error = "The temporary extracted-audio FLAC failed validation";
            return false;
        }
    }

    if (const auto committed = pending.commit(); committed.failed())
    {
        error = "Could not atomically install the extracted-audio FLAC: " + committed.getErrorMessage();
        return false;
    }
    return true;
}

bool SongDocument::browseForVideoFile (const juce::String& title)
{
    auto start = juce::File (getVideoFilePath (true));
    if (start == juce::File())
        start = SongPaths::Folders::fromSettings().otherDir;

    const auto file = coreServices().getDialogs().chooseFileToOpen (title, start, kVideoPatterns);
    const auto patterns = juce::StringArray::fromTokens (kVideoPatterns, ";", {});
    // The choice is checked again, since a name typed into a chooser can bypass its filter. ".MP4"
    // becomes "*.MP4" and is compared ignoring case. A cancelled chooser gives an empty File,
    // which fails the first test.
    if (! file.existsAsFile() || ! patterns.contains ("*" + file.getFileExtension(), true))
        return false;

    setMediaFile (file.getFullPathName());
    setChangedFlag (true);
    return true;
}

bool SongDocument::browseForExtractedVideoAudio (const juce::String& title)
{
    const auto patterns = SongAudioFormats::getFormatManager().getWildcardForAllFormats() + ";*.mogg";
    const auto file = coreServices().getDialogs().chooseFileToOpen (title, getFile().getParentDirectory(), patterns);
    if (! file.existsAsFile() || SongAudioFormats::findFormatForExtension (file.getFileExtension()) == nullptr)
        return false;

    // Playback is stopped before the audio under it is replaced; without a registered transport
    // there is nothing to stop.
    if (auto* transport = songdoc::findModel<TransportModel>())
        if (transport->getPlayState() == TransportModel::Playing)
            transport->setPlayState (TransportModel::Stopped);

    // A full path is stored because the picked file can be in any folder, whereas
    // saveExtractedVideoAudio stores a bare name beside the song. The source record is not
    // rewritten here.
    getChildTree (IDs::VideoData).setProperty (IDs::extractedAudioFilename, file.getFullPathName(), nullptr);
    lastLoadedAudioFile = file;
    awaitingExtractedAudio = false;
    loadAudio (true);
    markChangedAfterLoad = true;
    setChangedFlag (true);
    return true;
}
