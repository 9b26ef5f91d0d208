/*
 * Renders the current source into an audio file through the same DspProcessor that feeds the
 * device. ExportAudioToFile opens a temporary file and a writer, raises exportInProgress, prepares
 * the chain again at the song's rate and launches a background thread. The thread's completion
 * callback leads to finishExport, which first gives the chain, the read position and the metronome
 * back to live playback and then commits or discards the file. exportWriter, exportTemp,
 * exportTarget and exportLog carry the state between the two halves; the log is cleared on success
 * and written out on failure.
 */
#include "playback/SongAudioPlayer.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/SongDocumentDialogs.h"
#include "audio/ExportAudioBackgroundThread.h"
#include "audio/LAMEEncoderAudioFormat.h"
#include "audio/MetronomeAudioSource.h"
#include "model/SongInfoDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PianoBarDataModel.h"

#include <cmath>

namespace
{
// Samples rendered per block, 10 ms at the song's 44100 Hz. The chain, the piano's synth and the
// export thread are all given this size, so they must keep sharing one constant.
constexpr int kExportBlock = 441;
}

// These are fallback tags: ExportAudioToFile uses them only when the store holds no
// SongInfoDataModel. When it does, the model's values win even if they are empty.
void SongAudioPlayer::setExportMetadata (juce::String title, juce::String artist, juce::String album)
{
    exportTitle = std::move (title);
    exportArtist = std::move (artist);
    exportAlbum = std::move (album);
}

void SongAudioPlayer::warnExport (const juce::String& message)
{
    juce::Logger::writeToLog ("Export Error: " + message);
    coreServices().getDialogs().showWarning ("Export Error", message);
}

// Only queues lines in exportLog; dumpExportLog writes them out. Free space is noted for the
// destination and for the system's temp folder because the two can sit on different volumes.
void SongAudioPlayer::logExportParameters (const juce::File& file, const juce::String& formatName, int qualityIndex,
                                           double sampleRate)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    exportLog.add ("dest: " + file.getFullPathName() + "  (free: "
                   + juce::File::descriptionOfSizeInBytes (file.getParentDirectory().getBytesFreeOnVolume()) + ")");
    exportLog.add ("temp: " + temp.getFullPathName() + "  (free: "
                   + juce::File::descriptionOfSizeInBytes (temp.getBytesFreeOnVolume()) + ")");
    exportLog.add ("format: " + formatName + "  qualityIndex: " + juce::String (qualityIndex)
                   + "  sampleRate: " + juce::String (sampleRate));
}

// Appends the encoder's own run log after the player's lines, writes everything and leaves both
// logs empty, so the next failure does not repeat these lines.
void SongAudioPlayer::dumpExportLog()
{
    exportLog.addArray (LameRunLog());
    LameRunLog().clear();
    juce::Logger::writeToLog ("==== Audio Export FAILED ====");
    for (const auto& line : exportLog)
        juce::Logger::writeToLog ("  " + line);
    exportLog.clear();
}

// Starts the encoder with --version and looks for "lame" in what it prints, so a process that
// starts but prints nothing useful still counts as failed. The result line is queued in exportLog,
// so call this before dumpExportLog. It blocks the caller while it waits.
bool SongAudioPlayer::testMp3Encoder()
{
    const auto exe = getLameExecutable();
    juce::ChildProcess process;
    const bool started = process.start (juce::StringArray { exe.getFullPathName(), "--version" },
                                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    bool ranOk = false;
    juce::String output;
    if (started)
    {
        // Waits at most 3000 ms, so an encoder that hangs cannot hold up the caller for good.
        if (! process.waitForProcessToFinish (3000))
            process.kill();
        output = process.readAllProcessOutput();
        ranOk = output.containsIgnoreCase ("lame");
    }
    exportLog.add ("lame spawn test: started=" + juce::String (started ? 1 : 0) + "  ranOk=" + juce::String (ranOk ? 1 : 0)
                   + "  exeExists=" + juce::String (exe.existsAsFile() ? 1 : 0) + "  exe=" + exe.getFullPathName()
                   + "  output='" + output.substring (0, 200).trim() + "'");
    return started && ranOk;
}

// Returns without a message when there is no source, no path or an export already running. Setup
// failures after that warn the user; onExportFinished is called from finishExport, so it is heard
// only for an export that got as far as its thread.
void SongAudioPlayer::ExportAudioToFile (juce::String path, bool loopOnly, int qualityIndex)
{
    auto source = copySource();
    if (source == nullptr || path.isEmpty() || exportInProgress)
        return;

    exportLog.clear();
    LameRunLog().clear();

    // Playback stops first because the export takes over the same source and processor.
    if (transport.getPlayState() == TransportModel::Playing)
        transport.setPlayState (TransportModel::Stopped);

    // The target is replaced only once the new file is complete (see finishExport).
    juce::File file (path);
    file.getParentDirectory().createDirectory();
    if (auto* settings = AppSettings::getInstance())
        settings->setLastExportAudioDir (file.getParentDirectory().getFullPathName());

    juce::AudioFormat* format = nullptr;
    if (file.getFileExtension().equalsIgnoreCase (".mp3"))
        format = getLameEncoderFormat();
    else
        format = engine.getFormatManager().findFormatForFileExtension (file.getFileExtension());

    // An unknown extension or a missing encoder falls back to WAV under a changed name: "song.mp3"
    // becomes "song.wav". The changed file is what exportTarget keeps, so later messages and
    // onExportFinished name the file really written.
    if (format == nullptr)
    {
        juce::Logger::writeToLog ("Export: no encoder found for '" + file.getFileExtension()
                                  + "' (lame missing/quarantined?), falling back to wav");
        file = file.withFileExtension (".wav");
        format = engine.getFormatManager().findFormatForFileExtension (".wav");
        if (format == nullptr)
        {
            warnExport ("The audio format of '" + file.getFileExtension() + "' is not a recognized audio file type.");
            return;
        }
    }

    juce::String title = exportTitle, artist = exportArtist, album = exportAlbum;
    if (auto* info = DataModelStore::TryGet<SongInfoDataModel>())
    {
        title = info->getTitle();
        artist = info->getArtist();
        album = info->getAlbum();
    }
    juce::StringPairArray metadata;
    metadata.set ("id3title", title);
    metadata.set ("id3artist", artist);
    metadata.set ("id3album", album);

    exportTarget = file;
    exportTemp = std::make_unique<AtomicFileWrite::PendingFile>();
    if (const auto opened = exportTemp->open (file); opened.failed())
    {
        logExportParameters (file, format->getFormatName(), qualityIndex, songSampleRate);
        exportLog.add (opened.getErrorMessage());
        dumpExportLog();
        exportTemp.reset();
        warnExport ("Could not create the file:\n" + opened.getErrorMessage());
        return;
    }
    auto stream = exportTemp->createStream();

    // The file is 16-bit stereo at the song's rate, whatever the device uses. The writer takes
    // over the stream only when it is created, hence get() here and release() further down; on
    // null the stream still belongs to this function.
    exportWriter.reset (format->createWriterFor (stream.get(), (double) songSampleRate, 2, 16, metadata, qualityIndex));
    if (exportWriter == nullptr)
    {
        logExportParameters (file, format->getFormatName(), qualityIndex, songSampleRate);
        exportLog.add ("createWriterFor failed for format " + format->getFormatName());
        dumpExportLog();
        // The stream is closed before exportTemp goes, so the temporary file is no longer open
        // when it is discarded.
        stream.reset();
        exportTemp.reset();
        warnExport ("Could not create an audio writer for:\n" + file.getFullPathName());
        return;
    }
    stream.release(); // the writer owns it now

    invalidatePlaybackSnapshot();
    // No early return may follow this line: finishExport is what lowers the flag, and while it is
    // up every new export is turned away.
    exportInProgress = true;

    int channels = 2;
    if (auto* dm = engine.getDeviceManager())
    {
        // The device is queried under the callback lock so that it is not in the middle of a
        // block. The count is the number of set bits in the active output mask: four active
        // outputs give 4, none gives 1, and without a device it stays 2.
        const juce::ScopedLock sl (dm->getAudioCallbackLock());
        if (auto* d = dm->getCurrentAudioDevice())
            channels = juce::jmax (1, d->getActiveOutputChannels().countNumberOfSetBits());
    }

    // Taken before the render moves the source; finishExport seeks back to it.
    const auto remembered = source->getNextReadPosition();
    juce::int64 start = 0, end = source->getTotalLength();
    if (loopOnly)
    {
        // The loop bounds are seconds and become sample positions: 2.5 s to 4.5 s gives 110250 to
        // 198450 at 44100 Hz. Fractions of a sample are cut off.
        const auto inner = transport.getLoopInnerRegion();
        start = (juce::int64) (songSampleRate * (double) inner.getStart());
        end = (juce::int64) (songSampleRate * (double) inner.getEnd());
    }

    bool metronomeWasEnabled = false;
    if (auto* metronome = DataModelStore::TryGet<MetronomeDataModel>())
    {
        // During the render the metronome's enabled state is its auto-on-play setting. The user's
        // own state travels through the completion callback to finishExport, which restores it.
        metronomeWasEnabled = metronome->isEnabled();
        metronome->setEnabled (metronome->isAutoOnPlay());
    }
    // The export renders the song from start to end: the clicks follow its beats, never run free.
    if (auto* clicks = coreServices().metronomeSource)
    {
        metronomeFollowedBeforeExport = ! clicks->isFreeRunning();
        clicks->setFollowTransport (true);
    }
    // The piano bar's live sound stops; when it follows the chords, they are rendered into the file.
    PianoBarDataModel* chordsPiano = nullptr;
    bool pianoWasRunning = false;
    if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
    {
        // Read before stopAudio(), which would otherwise hide whether the piano has to be started
        // again afterwards.
        pianoWasRunning = piano->isAudioRunning();
        piano->stopAudio();
        if (PianoBarDataModel::getAutoPlayChords() && ! piano->isMuted() && piano->getChordSynth() != nullptr)
        {
            // The synth is prepared for the export's block size and rate, not the device's.
            // chordsPiano stays null unless this branch runs, and it later decides both whether
            // chords are mixed in and whether notes are released at the end.
            piano->prepareSynth (kExportBlock, songSampleRate);
            chordsPiano = piano;
        }
    }

    if (chainHead != nullptr)
        chainHead->releaseResources();
    // Prepares for the song's rate instead of the device's. The thread is handed the processor
    // itself, not chainHead, so a resampler in front of it takes no part in the render.
    prepareSourceChain ((double) songSampleRate, kExportBlock, channels);

    const auto formatName = format->getFormatName();
    auto* thread = new ExportAudioBackgroundThread (
        file.getFullPathName(), start, end, *processor, source, *exportWriter, kExportBlock,
        [this, remembered, metronomeWasEnabled, formatName, qualityIndex, chordsPiano, pianoWasRunning] (bool cancelled, const juce::String& error)
        {
            // The piano is looked up again because the store may have dropped or replaced it
            // during the render. Notes are released only if it is still the one that played the
            // chords; restarting depends just on whether the piano was running.
            if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
            {
                if (piano == chordsPiano)
                    piano->allNotesOff();
                if (pianoWasRunning)
                    piano->start();
            }
            finishExport (cancelled, error, remembered, metronomeWasEnabled, formatName, qualityIndex);
        });
    if (chordsPiano != nullptr)
        thread->setBlockMixer ([chordsPiano] (double pos, int n, double speed, juce::AudioBuffer<float>& block)
                               {
                                   // Chords land on the song's samples, whatever the wall clock does.
                                   const auto first = (juce::int64) std::llround (pos);
                                   // Inclusive range of song samples covered by the block. At
                                   // position 1000 with 441 samples and speed 1.5, 661.5 rounds up
                                   // to 662 and the range is 1000 to 1661; at speed 1 it is 1000
                                   // to 1440.
                                   const auto last = first + (juce::int64) std::ceil (n * speed) - 1;
                                   chordsPiano->renderChordsForBlock (first, last, 0, n, block, speed);
                               });
    thread->launch();
}

// Success, failure and cancelling all end here. The order matters: the chain is restored before
// exportInProgress drops, the writer closes before the file's size is read, and the caller is told
// last, when a new export may begin.
void SongAudioPlayer::finishExport (bool cancelled, const juce::String& error, juce::int64 remembered,
                                    bool metronomeWasEnabled, const juce::String& formatName, int qualityIndex)
{
    auto source = copySource();
    auto* dm = engine.getDeviceManager();

    auto readDevice = [this, dm] (bool& running, double& rate, int& block, int& channels)
    {
        // These defaults stand for "no running device". A device counts as running only when one
        // is open and deviceRunning is set, and a device without active outputs is reported as
        // stereo.
        running = false;
        rate = 0;
        block = 0;
        channels = 2;
        if (dm == nullptr)
            return;
        const juce::ScopedLock sl (dm->getAudioCallbackLock());
        if (auto* d = dm->getCurrentAudioDevice(); d != nullptr && deviceRunning.load())
        {
            running = true;
            rate = d->getCurrentSampleRate();
            block = d->getCurrentBufferSizeSamples();
            channels = d->getActiveOutputChannels().countNumberOfSetBits();
            if (channels == 0)
                channels = 2;
        }
    };

    // Restore the device chain, repeating until the device is stable.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // The callback lock is held only while reading, so the device can change while the chain
        // is being prepared. Each pass therefore reads it before and after the work.
        bool running;
        double rate;
        int block, channels;
        readDevice (running, rate, block, channels);

        if (chainHead != nullptr)
            chainHead->releaseResources();
        // Without a running device there is no rate to prepare for, and the chain stays released.
        if (running)
            prepareSourceChain (rate, block, channels);
        if (source != nullptr)
            source->setNextReadPosition (remembered);
        processor->reset();

        bool running2;
        double rate2;
        int block2, channels2;
        readDevice (running2, rate2, block2, channels2);
        // A change from 48000 to 96000 Hz during the pass makes the readings differ and starts
        // another one. Two "not running" readings match whatever the other values are. After eight
        // passes the last result is kept.
        if (running == running2 && (! running || (rate == rate2 && block == block2 && channels == channels2)))
            break;
    }

    if (auto* metronome = DataModelStore::TryGet<MetronomeDataModel>())
        metronome->setEnabled (metronomeWasEnabled);
    if (auto* clicks = coreServices().metronomeSource)
        clicks->setFollowTransport (metronomeFollowedBeforeExport);

    {
        if (dm != nullptr)
        {
            // Taking the callback lock makes the flag drop between two device blocks, never inside
            // one, and by now the chain is ready for the device again.
            const juce::ScopedLock sl (dm->getAudioCallbackLock());
            exportInProgress = false;
        }
        else
        {
            exportInProgress = false;
        }
    }
    exportWriter.reset(); // completes and closes the temporary file
    invalidatePlaybackSnapshot();

    // Meaningful only after the writer is gone, because closing it can still write data and can
    // still fail.
    const auto size = exportTemp != nullptr ? exportTemp->getBytesWritten() : 0;
    const bool written = exportTemp != nullptr && exportTemp->getStreamStatus().wasOk();
    // This result stands when no commit is tried, so the log then shows "not written". A commit
    // needs an export that was not cancelled, no thread error, a healthy stream and at least one
    // byte.
    auto committed = juce::Result::fail ("not written");
    if (! cancelled && error.isEmpty() && written && size > 0)
        committed = exportTemp->commit();
    const bool succeeded = committed.wasOk();

    if (succeeded)
    {
        exportLog.clear();
        LameRunLog().clear();
    }
    else
    {
        logExportParameters (exportTarget, formatName, qualityIndex, songSampleRate);
        exportLog.add ("thread: " + (error.isNotEmpty() ? error : juce::String ("completed")));
        exportLog.add ("canceled: " + juce::String (cancelled ? 1 : 0));
        exportLog.add ("result: written=" + juce::String (written ? 1 : 0) + "  size=" + juce::String (size));
        exportLog.add ("commit: " + committed.getErrorMessage());

        bool encoderFailed = false;
        // The encoder is probed only when an MP3 export produced no bytes, since any output proves
        // that it started. The probe precedes dumpExportLog so that its line is part of the dump.
        if (size <= 0 && exportTarget.getFileExtension().equalsIgnoreCase (".mp3"))
            encoderFailed = ! testMp3Encoder();
        dumpExportLog();

        auto message = "Failed to save the audio to file:\n" + exportTarget.getFullPathName();
        if (encoderFailed)
            message << "\n\nThe MP3 encoder could not be started. Antivirus software may be blocking it.\n"
                       "Try adding an antivirus exclusion for:\n"
                    << getLameExecutable().getFullPathName();
        // The log's path is offered only when the current logger writes to a file.
        if (auto* logger = dynamic_cast<juce::FileLogger*> (juce::Logger::getCurrentLogger()))
            message << "\n\nDetails were written to the log file:\n" << logger->getLogFile().getFullPathName();
        warnExport (message);
    }

    exportTemp.reset(); // deletes the temporary file when it was not moved into place
    // A copy, because the callback may start another export, which reassigns exportTarget.
    const auto target = exportTarget;
    if (onExportFinished)
        onExportFinished (succeeded, target);
}
