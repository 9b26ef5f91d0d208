/*
 * Loads a set of stem files side by side and gathers them into one mixer, with a single task for
 * progress and abort. The request is posted to the message thread, where the files are opened and
 * one job per readable, wanted file is started. Once each job has reported its first block the
 * mixer is built and the callback gets Started; the ending reports are then counted until the
 * callback gets one final status. Arrays sized by file keep their index even for files that are
 * not loaded, so mixer track i stays file i.
 */
#include "model/practice/AudioStemFilesLoader.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/ProgressMonitorTask.h"
#include "app/SongDocumentDialogs.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "model/practice/StemsDataModel.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using namespace AudioStemFilesLoader;

/** The state of one load; lives while a posted message, a file job's callback or the task's
    abort refers to it. Message thread, except that the abort only posts. */
class StemLoad : public std::enable_shared_from_this<StemLoad>
{
public:
    // Null until buildMixer runs, so a load that ends early passes null to the final callback.
    std::shared_ptr<MultiMixer> mixer;
    std::vector<juce::File> files;
    // By file index. Empty loads every file, and a file beyond its end is loaded too.
    std::vector<bool> loadMask;
    bool useStemsModel = false;
    // By file index; stays null for a file that is not loaded.
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    // Runs parallel to loadIndices: readers[i] belongs to files[loadIndices[i]]. start() hands the
    // readers to the jobs and empties this list, so later counts compare with loadIndices.
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
    std::vector<int> loadIndices;
    std::vector<std::shared_ptr<ProgressMonitorTask>> fileTasks;
    std::vector<int> channelCounts;
    Callback callback;
    std::shared_ptr<ProgressMonitorTask> task;
    double sampleRate = 44100.0;
    // filesToLoad includes wanted files that could not be read, which lets start() tell "nothing
    // wanted" from "nothing readable".
    int finalReports = 0, firstBlockReports = 0, filesToLoad = 0;
    // Set once by finish(); later file reports and further finishes are then ignored.
    bool finished = false;

    bool prepare();
    void start();
    void onFileReport (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int fileIndex);
    void buildMixer();
    void sendReady();
    void finish (CallbackStatus status);
    void cancel();

private:
    void applyStemsModelMask();
    bool wanted (size_t i) const { return loadMask.empty() || i >= loadMask.size() || loadMask[i]; }
};

// Leaves out files whose track the stems model marks as ignored. A mask given by the caller wins,
// and the model is used only when it has as many tracks as there are files. Names are compared
// without the extension, so "drums.wav" matches track "drums".
void StemLoad::applyStemsModelMask()
{
    if (! loadMask.empty() || files.size() < 2)
        return;
    auto* stems = DataModelStore::TryGet<StemsDataModel>();
    if (stems == nullptr || stems->getTrackCount() != (int) files.size())
        return;

    // Built aside and taken over only at the end, so an unmatched file leaves loadMask empty.
    std::vector<bool> mask (files.size(), true);
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileNameWithoutExtension();
        bool matched = false;
        for (int t = 0; t < stems->getTrackCount() && ! matched; ++t)
            if (stems->getTrackName (t) == name)
            {
                mask[i] = ! stems->isTrackIgnored (t);
                matched = true;
            }
        if (! matched)
            return; // one unknown file: every file loads
    }
    loadMask = std::move (mask);
}

bool StemLoad::prepare()
{
    if (task->wasAbortRequested())
        return false;
    if (useStemsModel)
        applyStemsModelMask();

    sources.assign (files.size(), nullptr);
    channelCounts.assign (files.size(), 0);
    juce::StringArray unreadable;
    for (size_t j = 0; j < files.size(); ++j)
    {
        const bool toLoad = wanted (j);
        if (toLoad)
            ++filesToLoad;
        // Unwanted files are opened too, because the mixer needs their channel counts. With three
        // readable files and the mask {true, false, true}, channelCounts gets three entries,
        // loadIndices becomes {0, 2}, and the second reader is dropped.
        auto reader = AudioFileLoader::createReaderFor (files[j], sampleRate);
        if (reader != nullptr)
        {
            channelCounts[j] = (int) reader->numChannels;
            if (toLoad)
            {
                readers.push_back (std::move (reader));
                loadIndices.push_back ((int) j);
            }
        }
        else if (toLoad)
        {
            unreadable.add (files[j].getFullPathName());
        }
    }

    // Unreadable files only cause a warning; the others still load.
    if (! unreadable.isEmpty())
        coreServices().getDialogs().showWarning ("Audio Stem Loader",
                                                 juce::String (unreadable.size() == 1 ? "This stem file cannot be read"
                                                                                      : "These stem files cannot be read")
                                                     + " (missing, damaged or not audio):\n\n"
                                                     + unreadable.joinIntoString ("\n"));
    return true;
}

void StemLoad::start()
{
    if (task->wasAbortRequested())
        return finish (Cancelled);

    finalReports = firstBlockReports = 0;
    if (readers.empty())
    {
        // Wanted files without a single reader are a failure. If the mask excluded everything, the
        // load succeeds with a mixer whose sources are all null.
        if (filesToLoad > 0)
            return finish (NoReader);
        buildMixer();
        sendReady();
        return finish (Finished);
    }

    std::weak_ptr<StemLoad> weak = shared_from_this();
    for (size_t i = 0; i < readers.size(); ++i)
    {
        const int f = loadIndices[i];
        auto self = shared_from_this();
        AudioFileLoader::Callback perFile = [self] (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int,
                                                    int request)
        { self->onFileReport (std::move (buffer), status, request); };
        // The file index travels with the job and comes back as the request number, which tells
        // onFileReport where the source belongs. The callback's copy of self keeps this load alive
        // while the job runs.
        auto fileTask = AudioFileLoader::startLoadAudioJob (std::move (readers[i]), sampleRate, std::move (perFile), f, true,
                                                            "Loading Stem " + std::to_string (f + 1));
        fileTasks.push_back (fileTask);
        // The posted cancel() cannot run until this loop ends, so a job started after an abort is
        // told to stop right here.
        if (fileTask != nullptr && task->wasAbortRequested())
        {
            fileTask->requestAbort();
            fileTask->setProgress (1.0);
        }
    }
    readers.clear();
}

void StemLoad::onFileReport (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int fileIndex)
{
    if (finished)
        return;

    switch (status)
    {
        case AudioFileLoader::Started:
            if (! task->wasAbortRequested() && buffer != nullptr && fileIndex >= 0 && fileIndex < (int) sources.size())
                sources[(size_t) fileIndex] = std::make_shared<ProgressableMemoryAudioSource> (buffer, buffer->sampleRate);
            // Counted even when no source was stored, or the mixer would wait for a report that
            // has already come. With three jobs the third Started builds it.
            if (++firstBlockReports == (int) loadIndices.size())
            {
                buildMixer();
                sendReady();
            }
            break;
        case AudioFileLoader::Progress:
            break;
        case AudioFileLoader::Finished:
            // The ending statuses share one counter, to which each job adds one; the report that
            // completes it sets the result. An abort still counts as Cancelled here, even if the
            // last job finished.
            if (++finalReports == (int) loadIndices.size())
                finish (task->wasAbortRequested() ? Cancelled : Finished);
            break;
        case AudioFileLoader::Cancelled:
            if (++finalReports == (int) fileTasks.size())
            {
                juce::StringArray names;
                for (auto& f : files)
                    names.add (f.getFileName());
                juce::Logger::writeToLog ("File load CANCELED for '" + names.joinIntoString ("', '") + "'");
                finish (Cancelled);
            }
            break;
        case AudioFileLoader::NoReader:
        case AudioFileLoader::FileNotFound:
            if (++finalReports == (int) loadIndices.size())
                finish ((CallbackStatus) status);
            break;
    }
}

void StemLoad::buildMixer()
{
    if (mixer != nullptr)
        return;
    mixer = std::make_shared<MultiMixer> (sampleRate);
    // Both arrays cover all files, including null sources, so the track names set below fit by
    // index.
    mixer->setSources (sources, channelCounts);
    for (size_t i = 0; i < files.size(); ++i)
        mixer->setTrackName ((int) i, files[i].getFileNameWithoutExtension());
}

void StemLoad::sendReady()
{
    // Posted, so the caller's code never runs inside a file report. Messages keep their order, so
    // Started arrives before the final status posted later.
    juce::MessageManager::callAsync ([cb = callback, m = mixer] { if (cb) cb (m, Started, 0, 0); });
}

void StemLoad::finish (CallbackStatus status)
{
    if (finished)
        return;
    // Set now rather than in the posted message, so a report arriving in between cannot finish the
    // load a second time.
    finished = true;
    if (status != Cancelled && status != NoReader && status != FileNotFound)
        status = Finished;
    juce::MessageManager::callAsync ([self = shared_from_this(), status]
    {
        // Progress is complete before the callback runs, so the callback sees a finished task.
        self->task->setProgress (1.0);
        if (self->callback)
            self->callback (self->mixer, status, 0, 0);
    });
}

void StemLoad::cancel()
{
    if (finished)
        return;
    // Tells the jobs to stop but does not wait for them. finish() below ends the load at once, and
    // their later reports are dropped.
    for (auto& t : fileTasks)
    {
        if (t == nullptr)
            continue;
        t->requestAbort();
        t->setProgress (1.0);
        t->estimatedFinishMillis.store (-1);
    }
    finish (Cancelled);
}
} // namespace

// Returns the task straight away; no file is opened until the message thread runs the posted step.
// The unnamed parameters have no effect.
std::shared_ptr<ProgressMonitorTask> AudioStemFilesLoader::OpenStemAudioFiles (const std::vector<juce::File>& files, bool, Callback callback,
                                                                               double sampleRate, bool, double,
                                                                               const std::vector<bool>& loadMask, bool useStemsModel)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative rates;
    // isfinite catches infinity.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    auto task = std::make_shared<ProgressMonitorTask> ("Loading Stems");
    auto load = std::make_shared<StemLoad>();
    load->files = files;
    load->loadMask = loadMask;
    load->useStemsModel = useStemsModel;
    load->callback = std::move (callback);
    load->task = task;
    load->sampleRate = sampleRate;

    // Any thread may abort: the cancel itself runs on the message thread.
    std::weak_ptr<StemLoad> weak = load;
    // A strong pointer would form a cycle, since the load holds the task and the task holds this
    // function. If the load has already gone, the abort does nothing.
    task->onAbort = [weak]
    {
        juce::MessageManager::callAsync ([weak]
        {
            if (auto l = weak.lock())
                l->cancel();
        });
    };

    // The message owns the load until start() has passed it on to the file callbacks. An abort
    // made before this runs is noticed by prepare() and ends in Cancelled.
    juce::MessageManager::callAsync ([load]
    {
        if (load->prepare())
            load->start();
        else
            load->finish (Cancelled);
    });
    return task;
}
