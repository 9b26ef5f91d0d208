// Every reader of a file the user names, given a FIFO (a named pipe nobody writes to): each one
// must refuse it at once. A reader that opened it the ordinary way would wait for a writer for
// ever; here a stuck reader is released after a while and the case fails instead of hanging.

#include "analysis/Analyzers.h"
#include "analysis/FeatureFileWriters.h"
#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/ChordRecognitionModelData.h"
#include "analysis/chords/ChordRecognitionSettings.h"
#include "analysis/files/ChordLabFiles.h"
#include "analysis/files/NoteEventFiles.h"
#include "analysis/files/TextMatrixFiles.h"
#include "app/SettingsFile.h"
#include "app/StartupMarkers.h"
#include "app/XmlReader.h"
#include "audio/AudioFileLoader.h"
#include "audio/SongAudioFormats.h"
#include "model/LyricDataModel.h"
#include "model/MarkerLabelSetFile.h"
#include "model/SongDocumentFormat.h"
#include "model/TrackInfoTags.h"
#include "model/practice/Playlist.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs read on a thread of its own; when it has not returned in time, opens the FIFO for
// writing and closes it (the stuck reader then sees the end of the file) and reports it stuck.
bool returnsWithoutWaiting (const juce::File& fifo, const std::function<void()>& read)
{
    // The async policy forces a real thread; the default policy may put the read off until someone
    // waits for it, and then the time limit would measure nothing. A stuck reader cannot simply be
    // abandoned either, as the destructor of a future from std::async blocks until its thread
    // ends.
    auto done = std::async (std::launch::async, read);
    if (done.wait_for (std::chrono::seconds (5)) == std::future_status::ready)
        return true;
    // Up to 100 further waits of 50 ms, about 5 s. One opening may not be enough: the reader may
    // not have the FIFO open at that moment, or may open it again after the first end of file.
    for (int attempt = 0; attempt < 100 && done.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready; ++attempt)
    {
        // Without O_NONBLOCK this open could itself block until a reader appears. With it, the
        // call fails at once when nobody has the FIFO open for reading, and the loop tries again.
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    // The read callback refers to variables of the calling test, so it must have finished before
    // this function returns.
    done.wait();
    return false;
}
}

TEST (FifoReadersTest, EveryReaderRefusesAFifoAtOnce)
{
    testing_support::TempFolder folder;
    struct Case
    {
        const char* name;
        const char* fileName;
        // The readers report failure in different ways (a result, a null pointer, an empty tree),
        // and each lambda turns its reader's way into one bool.
        std::function<bool (const juce::File&)> read; // true when the reader took the file
    };
    // The file names must all differ, because mkfifo fails on a path that already exists and all
    // cases share one folder.
    const Case kCases[] = {
        { "song", "a.song", [] (const juce::File& f) { juce::ValueTree t; return SongDocumentFormat::parseSongFile (f, t).wasOk(); } },
        { "XML file", "a.xml", [] (const juce::File& f) { return XmlReader::readFile (f, { 1024, 16 }).wasOk(); } },
        { "settings", "settings.xml",
          [] (const juce::File& f)
          {
              juce::PropertiesFile::Options options;
              // Keeps the settings object from writing to the FIFO when it is destroyed, which
              // would be a second chance to block.
              options.doNotSave = true;
              return SettingsFile (f, options).isValidFile();
          } },
        { "label-colour scheme", "a.mset", [] (const juce::File& f) { return MarkerLabelSetFile::read (f).root != nullptr; } },
        { "LRC", "a.lrc",
          [] (const juce::File& f)
          {
              LyricDataModel lyrics;
              // Both parts are needed for the file to count as taken: a successful import and
              // lines that really arrived.
              return lyrics.importLrcFile (f, 60.0f) && lyrics.getState().getNumChildren() > 0;
          } },
        { "label file (lane)", "a.lab",
          [] (const juce::File& f)
          {
              juce::ValueTree markers ("Markers");
              // The outcome is judged by the tree: a refused file must leave it without markers.
              Analyzers::readLabFile (f, true, markers);
              return markers.getNumChildren() > 0;
          } },
        { "label file (analysis)", "b.lab",
          [] (const juce::File& f)
          {
              std::vector<LabEntry> entries;
              return ReadLabFile (f.getFullPathName().toStdString(), true, entries);
          } },
        { "beats", "a.beats",
          [] (const juce::File& f)
          {
              const auto times = Analyzers::readBeatsFile (f).first;
              // A null list and an empty one both count as a refusal.
              return times != nullptr && ! times->empty();
          } },
        { "chord-model bundle", "a.bin",
          [] (const juce::File& f)
          {
              std::vector<GmmModelSet> sets;
              ChordFeatureSettings settings;
              return ReadChordModelsFromBinaryFile (f.getFullPathName().toStdString(), sets, settings, nullptr);
          } },
        { "chord models", "b.bin", [] (const juce::File& f) { return ReadGmmModelsFromBinaryFile (f.getFullPathName().toStdString()) != nullptr; } },
        { "chord block matrix", "c.bin",
          [] (const juce::File& f)
          {
              Block2d<double> matrix;
              return ReadBlockMatrix (f.getFullPathName().toStdString(), matrix);
          } },
        { "chord evaluation settings", "a.json",
          [] (const juce::File& f)
          {
              ChordEvaluationSettings settings;
              return readEvaluationSettingsFile (f.getFullPathName().toStdString(), settings);
          } },
        { "chroma feature file", "a.chroma",
          [] (const juce::File& f)
          {
              Block2d<float> matrix;
              float step = 0;
              return ReadChroma (f.getFullPathName().toStdString(), matrix, step);
          } },
        { "note events", "a.notes",
          [] (const juce::File& f)
          {
              AllNoteEvents all;
              return ReadNoteEvents (f, all);
          } },
        { "text vector", "a.txt", [] (const juce::File& f) { return readTextVector (f.getFullPathName().toStdString()) != nullptr; } },
        { "audio (song loader)", "a.wav", [] (const juce::File& f) { return AudioFileLoader::createReaderFor (f, 44100.0) != nullptr; } },
        { "audio (stems)", "b.wav",
          [] (const juce::File& f) { return AudioFileLoader::createReaderFor (SongAudioFormats::getFormatManager(), f) != nullptr; } },
        { "tags of the song's audio", "a.mp3",
          [] (const juce::File& f)
          {
              TrackTags tags;
              return readTrackInfoTags (f.getFullPathName().toStdString(), tags, true, true);
          } },
        { "playlist", "a.lvpl", [] (const juce::File& f) { return Playlist (nullptr).load (f); } },
        { "start-up marker", "startup-0.txt",
          [] (const juce::File& f)
          {
              StartupMarkerFindings findings;
              StartupMarkerInspector::inspect (f, findings);
              // This case gives no verdict on whether the file was taken, so it returns true
              // whatever was found, and the loop below leaves the result of this one case
              // unchecked.
              return true;
          } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto fifo = folder / c.fileName;
        // mkfifo gives 0 on success. Mode 0600 lets this process open the FIFO both for reading,
        // as the readers do, and for writing, as the release does.
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        // Written on the reader's thread and read here without a lock. That works because
        // returnsWithoutWaiting comes back only once the future is ready, which orders the write
        // before the read.
        bool took = false;
        EXPECT_TRUE (returnsWithoutWaiting (fifo, [&] { took = c.read (fifo); })) << "the reader waited on the FIFO";
        // Compared as std::string, since == on two char pointers would compare addresses and not
        // the text.
        if (std::string (c.name) != "start-up marker")
        {
            EXPECT_FALSE (took);
        }
    }
}
