// Separation runs (through the installed engine) and saving stems as audio files (the tracks and
// commands of StemsDataModel are in StemsDataModel.cpp).

#include "model/practice/StemsDataModel.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/SongDocumentDialogs.h"
#include "app/SystemMemory.h"
#include "audio/AudioEngine.h"
#include "audio/AudioFileIO.h"
#include "audio/AudioFileLoader.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/SaveAudioFilesJob.h"
#include "audio/SongAudioFormats.h"
#include "model/AudioDataModel.h"
#include "model/FreedesktopTrash.h"
#include "model/SongInfoDataModel.h"

#include <algorithm>

namespace
{
juce::var stemSetting (const juce::Identifier& key, const juce::var& fallback)
{
    if (auto* settings = AppSettings::getInstance())
    {
        const auto value = settings->getSetting (IDs::AppSettings, key);
        // A setting that was never stored reads as void, which is what selects the fallback.
        return value.isVoid() ? fallback : value;
    }
    return fallback;
}

// Accepts the extension with or without its dot and in either case: ".FLAC" becomes "flac" and
// gives 5. Anything unlisted, such as ".wav", gives index 0.
int defaultQualityIndexForExtension (juce::String extension)
{
    extension = extension.trimCharactersAtStart (".").toLowerCase();
    if (extension == "flac")
        return 5;
    if (extension == "ogg")
        return 9;
    return 0;
}

} // namespace

//==============================================================================
// The default runner: no engine installed

std::vector<juce::String> StemSeparationRunner::getStemNames (int stemCount) const
{
    // Just the exact count 6 selects the longer list; a count of 5, for example, still yields four
    // names.
    if (stemCount == 6)
        return { "Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano" };
    return { "Drums", "Bass", "the rest", "Vocals" };
}

bool StemSeparationRunner::launch (const Request&, Done done)
{
    juce::Logger::writeToLog ("ERROR: no stem separation engine is installed");
    // The answer is posted rather than called directly, so it arrives after launch has returned
    // true. The callers have then finished setting their separating flag, and finishSeparation can
    // clear it.
    juce::MessageManager::callAsync ([done] { done ({}, StemsDataModel::separationNoEngine); });
    return true;
}

bool StemSeparationRunner::launchFromReader (std::unique_ptr<juce::AudioFormatReader>, const Request&, const juce::String&, Done)
{
    juce::Logger::writeToLog ("ERROR: no stem separation engine is installed");
    // Here false is the whole answer: done is not called, and GenerateStemsFromAudioFile clears
    // its separating flag on seeing false.
    return false;
}

//==============================================================================
juce::File StemsDataModel::getSeparationModelFile()
{
    // The user's own folder first: a model the user installs needs no write access to the
    // program's data folder, and it wins over one shipped there.
    const auto inUserFolder = AppPaths::getAppDataFolder().getChildFile ("assets4.dat");
    const auto shipped = AppSettings::getDataDir().getChildFile ("assets4.dat");
    // The shipped file is taken when the user's folder has none. If neither exists, the user's
    // path is returned, and getMissingModelNote then names that folder as the place to put the
    // model.
    if (! inUserFolder.existsAsFile() && AppSettings::getDataDir() != juce::File() && shipped.existsAsFile())
        return shipped;
    return inUserFolder;
}

juce::String StemsDataModel::getMissingModelNote()
{
    const auto file = getSeparationModelFile();
    // An empty text means that the model file exists, which separationFailedMessage uses to choose
    // its advice.
    if (file.existsAsFile())
        return {};
    return "No stem separation model is installed: put the model file \"" + file.getFileName() + "\" into "
           + file.getParentDirectory().getFullPathName();
}

juce::String StemsDataModel::noSongToSeparateMessage()
{
    return "There is no song to separate: open a song first, then generate its stems.";
}

juce::String StemsDataModel::separationFailedMessage (const juce::String& why)
{
    auto text = "No stems were generated: the separation failed.\n\n" + why.trim() + "\n\n";
    const auto missing = getMissingModelNote();
    if (missing.isNotEmpty())
        return text + missing + ", then choose \"Generate Stems...\" again.";
    return text + "The stem separation model (" + getSeparationModelFile().getFullPathName()
           + ") may be damaged or of a kind Lyrovant cannot use: install Lyrovant again to restore it, then choose "
             "\"Generate Stems...\" again.";
}

juce::String StemsDataModel::insufficientMemoryMessage (int megabytes)
{
    // Megabytes are multiplied by 0.001 and shown with one decimal, so 7800 reads as "7.8GBs".
    return "You have less than the required amount of memory Lyrovant\nneeds to generate STEM audio tracks.\n\n"
           "The rest of Lyrovant will run fine but you will not be\nable to generate Stems.\n\nYou have "
           + juce::String (megabytes * 0.001, 1) + "GBs; the required amount is 8GBs";
}

// A negative argument means that memory is to be measured, through the physicalMemory hook when
// one is set. Exactly kStemsMemoryMegabytes is enough to pass without a question; below it, the
// user's answer is the result.
bool StemsDataModel::checkMemoryForStems (int megabytes)
{
    if (megabytes < 0)
        megabytes = physicalMemory ? physicalMemory() : physicalMemoryMegabytes();
    if (megabytes > kStemsMemoryMegabytes - 1)
        return true;
    return coreServices().getDialogs().askOkCancel ("Lyrovant - Insufficient Memory", insufficientMemoryMessage (megabytes),
                                                    "Try anyways", "Cancel");
}

void StemsDataModel::GenerateStems (const std::vector<juce::String>& stemNames, int)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    auto source = audio != nullptr ? audio->getPrimarySource() : nullptr;
    // A run already in progress makes this a silent no-op, checked before the missing song is
    // reported.
    if (separating)
        return;
    if (source == nullptr)
    {
        // Reached from the generate dialog: the user learns why nothing starts.
        coreServices().getDialogs().showWarning ("Generate Stems", noSongToSeparateMessage());
        return;
    }

    // The model file is looked up again for each run started here, so one installed since the last
    // run is found without a restart.
    separationRunner->setModelFile (getSeparationModelFile());
    setSeparating (true);
    // The stored quality is clamped to 0 or 1; a setting of 3 runs as 1.
    const int quality = juce::jlimit (0, 1, (int) stemSetting (IDs::StemQuality, 0));
    juce::WeakReference<StemsDataModel> self (this);
    // Asks for four stems and for conversion into a mixer. The callback holds a weak reference,
    // because the model may be gone by the time the separation ends.
    const bool started = GenerateStemsFromAudioSource (source, stemNames, 4, quality, getStemsDestinationFolder(),
                                                       getStemFileExtension(), true,
                                                       [self] (int status, std::shared_ptr<MultiMixer> newMixer)
                                                       {
                                                           if (auto* model = self.get())
                                                               model->onStemsGenerated (status, std::move (newMixer));
                                                       });
    // A failed start must release the flag, or the check above would refuse later requests.
    setSeparating (started);
}

// Common end of both kinds of run. The engine's model is unloaded before done runs, so its memory
// is not held while done attaches the mixer or shows a message; the separating flag is cleared
// last.
void StemsDataModel::finishSeparation (int status, std::shared_ptr<MultiMixer> built, const GenerateDone& done)
{
    separationRunner->unloadModel();
    if (done)
        done (status, built);
    setSeparating (false);
}

StemSeparationRunner::Request StemsDataModel::separationRequest (int stemCount, int quality, const juce::File& folder) const
{
    StemSeparationRunner::Request request;
    // The number of stems comes from the runner's name list and not from stemCount, so the request
    // agrees with the names used later to build the mixer.
    request.numStems = (int) separationRunner->getStemNames (stemCount).size();
    request.quality = quality;
    request.modelFolder = AppSettings::getDataDir();
    request.outputFolder = folder;
    request.useGpu = (bool) stemSetting (IDs::UseGpu, false);
    return request;
}

bool StemsDataModel::GenerateStemsFromAudioSource (std::shared_ptr<ProgressableMemoryAudioSource> source,
                                                   const std::vector<juce::String>& requested, int stemCount, int quality,
                                                   const juce::File& folder, const juce::String&, bool convert, GenerateDone done)
{
    // Set before launching so that the flag already holds if the runner answers early; it is taken
    // back below when the launch fails.
    setSeparating (true);

    auto request = separationRequest (stemCount, quality, folder);
    request.source = source;

    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    // The rate is read now and captured, so the mixer is built with the rate in force when the run
    // began.
    const double rate = audio != nullptr ? audio->getSampleRate() : 44100.0;
    juce::WeakReference<StemsDataModel> self (this);
    // Everything the callback needs is captured by value, since it can run long after this method
    // has returned.
    const bool started = separationRunner->launch (request, [self, convert, rate, requested, stemCount, done] (StemSeparationRunner::Result result, int status)
    {
        auto* model = self.get();
        // When the model no longer exists the result is dropped and done is not called.
        if (model == nullptr)
            return;
        juce::Logger::writeToLog ("In separate stem callback completed...");
        std::shared_ptr<MultiMixer> built;
        // Without conversion, or after a failure, built stays null and done receives just the
        // status.
        if (status == separationDone && convert)
        {
            juce::Logger::writeToLog ("Converting stems for playback...");
            built = model->buildMixerFromSeparatedStems (std::move (result), rate, requested, stemCount);
        }
        model->finishSeparation (status, std::move (built), done);
    });
    if (! started)
        setSeparating (false);
    return started;
}

bool StemsDataModel::GenerateStemsFromAudioFile (const juce::String& path, int stemCount, const juce::File& folder,
                                                 const juce::String& extension, bool convert, GenerateDone done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::File file (path);
    // The file is opened before memory is checked, so an unreadable file fails without first
    // asking the user about memory.
    auto reader = AudioFileLoader::createReaderFor (SongAudioFormats::getFormatManager(), file);
    if (reader == nullptr)
    {
        juce::Logger::writeToLog ("Stem separation: cannot open the audio file " + path);
        return false;
    }
    // Separating needs several gigabytes; on a small machine the user decides.
    if (! checkMemoryForStems())
    {
        juce::Logger::writeToLog ("Stem separation of " + path + " not started: short of memory");
        return false;
    }

    const auto request = separationRequest (stemCount, juce::jlimit (0, 1, (int) stemSetting (IDs::StemQuality, 0)), folder);
    // The folder must exist before the runner is given it for output. Failing here leaves the
    // separating flag untouched, as it has not been set yet.
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    setSeparating (true);
    juce::WeakReference<StemsDataModel> self (this);
    // This route ignores the in-memory result: the mixer is opened from the stem files in the
    // folder, so what plays is what is on disk.
    const bool started = separationRunner->launchFromReader (std::move (reader), request, extension,
                                                             [self, convert, folder, done] (StemSeparationRunner::Result, int status)
    {
        auto* model = self.get();
        if (model == nullptr)
            return;
        juce::Logger::writeToLog ("Stem Separate callback");
        std::shared_ptr<MultiMixer> built;
        if (status == separationDone && convert)
        {
            built = model->openMixerFromStemFiles (folder);
            // Success without a usable mixer is turned into a failure status, so that done does
            // not take a null mixer for a finished conversion.
            if (built == nullptr)
                status = separationNoAudio;
        }
        model->finishSeparation (status, std::move (built), done);
    });
    if (! started)
        setSeparating (false);
    return started;
}

std::shared_ptr<MultiMixer> StemsDataModel::openMixerFromStemFiles (const juce::File& folder) const
{
    // Files that match the model's tracks come first; the folder's other audio files are
    // considered when none match.
    auto files = listStemFilesForTracks (folder);
    if (files.empty())
        files = listStemAudioFiles (folder, 20);
    if (files.empty())
        return nullptr;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    std::vector<int> channels;
    for (const auto& f : files)
    {
        // The raw reader is handed to AudioFormatReaderSource, whose true argument makes it the
        // owner. One unreadable file gives up the whole mixer, and the sources made so far free
        // their readers on return.
        auto* reader = AudioFileLoader::createReaderFor (formats, f).release();
        if (reader == nullptr)
            return nullptr;
        channels.push_back ((int) reader->numChannels);
        sources.push_back (std::make_shared<juce::AudioFormatReaderSource> (reader, true));
    }

    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    // A missing audio model and a rate of zero or less both fall back to 44100, so the mixer gets
    // a positive rate.
    const double rate = audio != nullptr && audio->getSampleRate() > 0.0 ? audio->getSampleRate() : 44100.0;
    auto opened = std::make_shared<MultiMixer> (rate);
    if (! opened->setSources (sources, channels))
        return nullptr;
    // Track i belongs to files[i], because sources and channels were filled in the same order. The
    // file name without its extension becomes the track name, at full gain and centred.
    for (size_t i = 0; i < files.size(); ++i)
    {
        opened->setTrackName ((int) i, files[i].getFileNameWithoutExtension());
        opened->setGain ((int) i, 1.0f);
        opened->setPan ((int) i, 0.0f);
    }
    return opened;
}

// Turns the separated buffers into a mixer holding just the requested stems. Stems nobody asked
// for are added into "the rest" when that was requested, and are otherwise left out.
std::shared_ptr<MultiMixer> StemsDataModel::buildMixerFromSeparatedStems (StemSeparationRunner::Result result, double sampleRate,
                                                                         const std::vector<juce::String>& requested, int stemCount)
{
    auto built = std::make_shared<MultiMixer> (sampleRate);
    const auto names = separationRunner->getStemNames (stemCount);
    auto isRequested = [&] (const juce::String& n) { return std::find (requested.begin(), requested.end(), n) != requested.end(); };

    // The folding is needed when fewer stems are wanted than exist. Requesting "Vocals" and "the
    // rest" out of four gives 4 against 2, so drums and bass are summed into the rest; requesting
    // all four skips this.
    if (names.size() != requested.size() || requested.size() < result.size())
    {
        if (isRequested ("the rest"))
        {
            // The longest buffer sets the length of a newly made rest, so that no stem added to it
            // is cut short.
            size_t length = 0;
            for (auto& [name, data] : result)
                if (data != nullptr)
                    length = juce::jmax (length, data->size());
            // Indexing adds an empty entry if the runner delivered no rest. The loop below passes
            // over that entry because "the rest" is itself requested, so it is not added to
            // itself.
            auto& rest = result["the rest"];
            if (rest == nullptr)
                rest = std::make_shared<std::vector<float>> (length, 0.0f);
            for (auto& [name, data] : result)
            {
                if (isRequested (name) || data == nullptr)
                    continue;
                // Samples are added in place up to the shorter length and are not clamped: 0.6 and
                // 0.7 give 1.3.
                for (size_t i = 0; i < juce::jmin (rest->size(), data->size()); ++i)
                    (*rest)[i] += (*data)[i];
            }
        }
    }

    std::vector<juce::String> kept;
    std::vector<std::shared_ptr<std::vector<float>>> buffers;
    // Walks the runner's names and not the request, so the track order does not depend on the
    // order in which stems were asked for.
    for (const auto& name : names)
    {
        if (! isRequested (name))
            continue;
        // A requested stem that is missing still gets an empty buffer, which keeps kept and
        // buffers matched by index for the naming below.
        auto& data = result[name];
        if (data == nullptr)
            data = std::make_shared<std::vector<float>>();
        kept.push_back (name);
        buffers.push_back (data);
    }

    if (! built->setStemBuffers (buffers))
        return nullptr;
    for (size_t i = 0; i < kept.size(); ++i)
        built->setTrackName ((int) i, kept[i]);
    return built;
}

void StemsDataModel::onStemsGenerated (int status, std::shared_ptr<MultiMixer> newMixer)
{
    // A status of separationDone with a null mixer is not a success and falls through to the
    // failure branches.
    if (status == separationDone && newMixer != nullptr)
    {
        // Ignore flags left from the previous stems are cleared before the new mixer arrives, and
        // without an undo step.
        for (int i = 0; i < trackCount; ++i)
            state.getChild (i).setProperty (IDs::StemIgnore, false, nullptr);
        // The audio model takes the mixer when there is one; otherwise it is attached here
        // directly.
        if (auto* audio = DataModelStore::TryGet<AudioDataModel>())
            audio->setStemsSource (newMixer, true);
        else
            attachMixer (newMixer, true);
        sortTracks();
        // These stems exist just in memory. Clearing the flag lets saveStemFiles proceed and makes
        // setTrackIgnored keep the sources it removes.
        setStemsSavedFlag (false);
        switchPlayer (true);
    }
    else if (status == separationNoEngine)
    {
        coreServices().getDialogs().showWarning ("Generate Stems",
                                                 "No stem separation engine is installed, so stems cannot be generated.");
    }
    else if (status != separationAborted && separationRunner->getLastFailure().isNotEmpty())
    {
        // The runner's own explanation is preferred; the general memory and disk advice below is
        // for failures that left no text.
        juce::Logger::writeToLog ("Stem Generation failed: err=" + juce::String (status) + ": "
                                  + separationRunner->getLastFailure());
        coreServices().getDialogs().showWarning ("Generate Stems",
                                                 separationFailedMessage (separationRunner->getLastFailure()));
    }
    else if (status != separationAborted)
    {
        juce::Logger::writeToLog ("Stem Generation failed: err=" + juce::String (status));
        const int megabytes = juce::SystemStats::getMemorySizeInMegabytes();
        // The measured memory picks the wording: 5000 megabytes or more gets the general advice,
        // 4999 or less the memory message.
        if (megabytes > 4999)
            coreServices().getDialogs().showWarning (
                "Problem generating stems",
                "This may be caused by low memory and/or limited disk space. You might try rebooting your computer and trying "
                "again to see if that makes the issue go away.");
        else
            coreServices().getDialogs().showWarning (
                "Insufficient Memory",
                "You have less than the required amount of memory Lyrovant\nneeds to generate STEM audio tracks. [Error="
                    + juce::String (status) + "]\n\nYou have " + juce::String (megabytes * 0.001, 1)
                    + "GBs---the required amount is 8GBs");
    }
    // An aborted run matches no branch above and reaches this line without any message.
    setSeparating (false);
}

//==============================================================================
void StemsDataModel::saveStemFiles()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (stemsSaved)
        return;
    const auto extension = getStemFileExtension();
    const auto folder = getStemsDestinationFolder();

    // Files of the previous stems are moved to the trash before the new ones are written, and a
    // folder left empty by that is removed.
    const auto oldFolder = getSaveStemsToSongFolder() ? folder : getSongStemsFolder (true);
    if (oldFolder.isDirectory())
        deleteStemFiles (oldFolder, true);

    juce::StringPairArray metadata;
    if (auto* info = DataModelStore::TryGet<SongInfoDataModel>())
    {
        metadata.set ("id3title", info->getTitle());
        metadata.set ("id3artist", info->getArtist());
        metadata.set ("id3album", info->getAlbum());
    }
    // Passing no format manager makes SaveStems use the shared one from SongAudioFormats.
    SaveStems (mixer, folder, extension, nullptr, defaultQualityIndexForExtension (extension), metadata);
}

// Starts writing the mixer's stems as a background job. True means that the job was launched, not
// that the files were written; the outcome arrives through the callback.
bool StemsDataModel::SaveStems (std::shared_ptr<MultiMixer> toSave, const juce::File& folder, const juce::String& extension,
                                juce::AudioFormatManager* formats, int quality, const juce::StringPairArray& metadata)
{
    juce::Logger::writeToLog ("Saving Stems to dir: " + folder.getFullPathName());
    if (toSave == nullptr)
        return false;

    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    std::vector<std::string> paths;
    for (int i = 0; i < toSave->getNumSources(); ++i)
    {
        auto source = toSave->getSource (i);
        // A track taken out of the mix is still saved, from the source that setTrackIgnored
        // parked. This holds just for the model's own mixer, since the parked indexes refer to its
        // tracks.
        if (source == nullptr && toSave == mixer)
            if (const auto parked = parkedSources.find (i); parked != parkedSources.end())
                source = parked->second;
        if (source == nullptr)
            continue;
        // Sources and paths grow together, so a skipped track leaves no gap between them. The
        // extension is appended as it stands and must bring its dot: "Drums" and ".flac" give
        // "Drums.flac".
        sources.push_back (source);
        paths.push_back (folder.getChildFile (toSave->getTrackName (i) + extension).getFullPathName().toStdString());
    }
    if (sources.empty())
        return false;

    folder.createDirectory();
    // Marked as saved while the job still runs, so that a second saveStemFiles returns at once.
    // savingStems tells setTrackIgnored that the files are not complete yet, and the callback
    // later sets the real result.
    setStemsSavedFlag (true);
    savingStems = true;

    // The stems count as saved only when every file was written: a failed or aborted file makes
    // the whole save a failure, so the next request saves again.
    struct Tally
    {
        size_t expected = 0, written = 0;
    };
    // Shared because the callback outlives this method and its copies must count into the same
    // tally.
    auto tally = std::make_shared<Tally>();
    tally->expected = paths.size();
    juce::WeakReference<StemsDataModel> self (this);
    auto callback = [self, tally, folder] (std::string path, SaveAudioFilesTask::CallbackStatus status)
    {
        if (status == SaveAudioFilesTask::FileWritten)
            ++tally->written;
        else if (status == SaveAudioFilesTask::FileFailed)
            juce::Logger::writeToLog ("Saving Stems: could not write " + juce::String (path));
        auto* model = self.get();
        // Results for single files just update the tally; the model's flags change when the job
        // reports Ended, provided the model still exists.
        if (model == nullptr || status != SaveAudioFilesTask::Ended)
            return;
        // With four files expected and three written this is false, so the saved flag is withdrawn
        // and the failure is reported.
        const bool allWritten = tally->written == tally->expected;
        model->savingStems = false;
        model->setStemsSavedFlag (allWritten);
        if (! allWritten)
            model->reportStemSaveFailure (folder);
    };

    auto* formatManager = formats != nullptr ? formats : &SongAudioFormats::getFormatManager();
    // The job receives shared pointers to the sources, so they stay alive while it writes even if
    // the mixer lets go of them.
    SaveAudioFilesJob::launch ({ .jobName = "Saving Stems",
                                 .paths = std::move (paths),
                                 .sources = std::move (sources),
                                 .targetSampleRate = 44100,
                                 .formats = formatManager,
                                 .qualityIndex = quality,
                                 .metadata = metadata },
                               std::move (callback));
    return true;
}

void StemsDataModel::reportStemSaveFailure (const juce::File& folder)
{
    juce::Logger::writeToLog ("Saving Stems failed in " + folder.getFullPathName());
    coreServices().getDialogs().showWarning ("Save Stems", "Not every stem file could be written to " + folder.getFullPathName()
                                                               + ". The stems are kept in memory: save again once the folder can be written.");
}

void StemsDataModel::deleteStemFiles (const juce::File& folder, bool removeFolderIfEmpty)
{
    // All three extensions are tried for each listed track file, so finding "Drums.flac" also
    // removes "Drums.ogg" and "Drums.wav". A save in another format then leaves no second copy
    // behind.
    for (const auto& f : listStemFilesForTracks (folder))
        for (const char* extension : { ".flac", ".ogg", ".wav" })
            if (const auto candidate = f.withFileExtension (extension); candidate.existsAsFile())
                FreedesktopTrash::moveToTrash (candidate);

    // Counted after the files have been moved; a folder that still holds anything else, subfolders
    // included, is kept.
    if (removeFolderIfEmpty && folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        folder.deleteFile();
}

void StemsDataModel::showGenerateStemsDialog()
{
    // The dialog is supplied through a hook; while none is set, the command does nothing.
    if (onShowGenerateStemsDialog)
        onShowGenerateStemsDialog();
}
