/*
 * Binds a song tree to the data models and sees the song through audio loading, analysis and
 * detaching. Attaching hands each model its child tree, sets flags for missing analyses and starts
 * the audio load. The load reports back through audioSourceChanged and audioLoadFinished, which
 * queue the later steps on the message loop. Saved stems come back in a second round, during which
 * restoringStems holds back playback, the player switch and the final reset. That reset settles
 * the changed flag and clears the undo history, so that binding does not count as an edit.
 */
#include "model/SongDocument.h"

#include "app/CoreServices.h"
#include "app/SongDocumentDialogs.h"
#include "audio/SongAudioFormats.h"
#include "model/DspDataModel.h"
#include "model/SongDocumentSupport.h"
#include "model/SongPlayback.h"
#include "model/SongWindow.h"
#include "model/ViewAreaDataModel.h"
#include "model/WorkAreaLanes.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/PitchDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"

using songdoc::findModel;

namespace
{
// Root property that marks the automatic lyrics download as dealt with, so that later loads of the
// same song skip it.
const juce::Identifier kAttDwnLyrics ("AttDwnLyrics");
}

namespace
{
/** Audio files directly inside a folder whose extension a reader knows; empty above maxCount. */
std::vector<juce::File> stemAudioFilesIn (const juce::File& folder, int maxCount)
{
    std::vector<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (SongAudioFormats::findFormatForExtension (entry.getFile().getFileExtension()) != nullptr)
            files.push_back (entry.getFile());
    // Too many files give an empty list, not a shortened one: with maxCount 20, a folder of 21
    // audio files yields nothing.
    if ((int) files.size() > maxCount)
        files.clear();
    // The directory iterator promises no order; sorting makes the stem order the same on each
    // load.
    std::sort (files.begin(), files.end());
    return files;
}
}

//==============================================================================
// Binding

double SongDocument::knownSongLength() const
{
    // Takes the start time into account as well, so a last marker without an end time still
    // counts: markers 10 to 12 and 15 without an end give 15. An empty or missing list gives 0.
    auto lastEnd = [] (const juce::ValueTree& list)
    {
        double end = 0.0;
        for (const auto& marker : list)
            end = juce::jmax (end, (double) marker[IDs::endTime], (double) marker[IDs::startTime]);
        return end;
    };

    // Missing trees and properties read as 0, so each source can only raise the result. An audio
    // length of 180, a last chord ending at 182.5 and sections ending at 181 give 182.5.
    double length = (double) songTree.getChildWithName (IDs::Beats)[IDs::audioLength];
    const auto tonal = songTree.getChildWithName (IDs::Tonal);
    length = juce::jmax (length, lastEnd (tonal.getChildWithName (IDs::Chords)));
    const auto sections = songTree.getChildWithName (IDs::Sections);
    for (const auto& list : sections)
        length = juce::jmax (length, lastEnd (list));
    return length;
}

void SongDocument::ensureSongLengthKnown()
{
    // The chord and section models cut their last marker at the view's total range, or at 1 s
    // while that is unknown: give them the length the song file already knows.
    auto* view = findModel<ViewAreaDataModel>();
    // A range the view already has wins over the estimate from the markers.
    if (view == nullptr || view->totalRange.get().getEnd() > 0.0)
        return;
    const auto length = knownSongLength();
    if (length > 0.0)
        view->totalRange.setValue (juce::Range<double> (0.0, length), nullptr);
}

// The order of the steps matters: the view comes before the sections and chords, the DSP state
// before the transpose update, and the transport before the start-playback changes. The compute
// flags are judged only once the models hold the song's data.
void SongDocument::attachDataModels()
{
    attached = true;
    markChangedAfterLoad = false;
    // Asks for one final reset after the audio load; runPostLoadReset clears this again.
    pendingPostLoadReset = true;

    if (auto* view = findModel<ViewAreaDataModel>())
        view->setViewState (getChildTree (IDs::Workspace).getOrCreateChildWithName (IDs::WaveView, nullptr));
    // Has to come after the view took its state, which may already hold a range, and before the
    // sections and chords are given theirs.
    ensureSongLengthKnown();

    if (auto* sections = findModel<SectionsDataModel>())
    {
        // The state is set before the document registers as listener, here and for the chords,
        // notes, lyrics and beats, so this registration does not bring back callbacks raised while
        // the model takes its state.
        sections->setSectionsState (getChildTree (IDs::Sections), &undoManager);
        sections->addListener (this);
    }
    if (auto* chords = findModel<ChordsDataModel>())
    {
        chords->setChordsState (getChildTree (IDs::Tonal), &undoManager);
        chords->addListener (this);
    }
    if (auto* notes = findModel<NotesDataModel>())
    {
        notes->setNotesState (getChildTree (IDs::Markers), &undoManager);
        notes->addListener (this);
    }
    if (auto* lyrics = findModel<LyricDataModel>())
    {
        lyrics->setLyricState (getChildTree (IDs::Lyric), &undoManager);
        lyrics->addListener (this);
    }

    auto* timeSigs = findModel<TimeSignatureDataModel>();
    if (timeSigs != nullptr)
        timeSigs->addListener (this);

    if (auto* beats = findModel<BeatsDataModel>())
    {
        if (timeSigs != nullptr)
            beats->setTimeSignatureDataModel (timeSigs);
        beats->setSampleRate (44100.0f);
        beats->attachSongState (getChildTree (IDs::Beats), getChildTree (IDs::TimeSigs), &undoManager);
        beats->addListener (this);
    }

    if (auto* metronome = findModel<MetronomeDataModel>())
        metronome->loadState (getChildTree (IDs::Metronome), &undoManager);
    if (auto* pianoBar = findModel<PianoBarDataModel>())
        pianoBar->loadState (getChildTree (IDs::Keyboard));
    if (auto* stems = findModel<StemsDataModel>())
    {
        stems->loadState (getChildTree (IDs::Stems));
        // Stem playback stays off until the song's own audio is in; then it comes back on.
        restoringStems = stems->isStemsEnabled() && stems->hasStemFiles();
        // restoringStems must be worked out before this call, because it asks the model whether
        // stems are enabled.
        stems->setStemsEnabled (false, false, true);
    }

    if (auto* dsp = findModel<DspDataModel>())
        dsp->loadState (getChildTree (IDs::DspData));
    // Needs the DSP state loaded just above; run earlier, it would work from the previous state.
    if (auto* chords = findModel<ChordsDataModel>())
        chords->updateTransposeFromDsp();

    auto* transport = findModel<TransportModel>();
    if (transport != nullptr)
    {
        // Resets the stored play state before the transport reads the tree, so a song saved while
        // playing does not come up in that state. No undo step is recorded.
        getChildTree (IDs::Transport).setProperty (IDs::playState, 0, nullptr);
        transport->loadState (getChildTree (IDs::Transport), &undoManager);
    }

    if (auto* trainer = findModel<PhraseTrainerDataModel>())
        trainer->loadState (getChildTree (IDs::Trainers));
    if (auto* keyTrainer = findModel<KeyTrainerDataModel>())
        keyTrainer->loadState (getChildTree (IDs::KeyTrainer));
    if (auto* pitch = findModel<PitchDataModel>())
        pitch->loadState (getChildTree (IDs::PitchViewer));

    // Comes after the transport's loadState, so that a loop or playhead position stored in the
    // song does not override starting at 0.
    if (startPlaybackMode == playFromStart && transport != nullptr)
    {
        transport->setLooping (false, nullptr);
        transport->getLastPlayheadStartTimeValue().setValue (0.0, nullptr);
        transport->setPlayheadTime (0.0, nullptr, true);
    }

    auto* beats = findModel<BeatsDataModel>();
    // From here on flags are only switched on, never off, so an analysis the song file already
    // asks for stays pending. Without beats all four are set, since the other three depend on
    // computeBeats. With beats and chords present but no section timings, only computeSections is
    // added.
    if (beats == nullptr || beats->getBeatTimings()->size() == 0)
        setComputeFlag (IDs::computeBeats, true);
    const bool computeBeats = getComputeFlag (IDs::computeBeats);
    if (computeBeats || getChildTree (IDs::Sections).getChildWithName (IDs::SectionTimings).getNumChildren() == 0)
        setComputeFlag (IDs::computeSections, true);
    auto* chords = findModel<ChordsDataModel>();
    if (computeBeats || chords == nullptr || chords->getChords().getNumChildren() == 0)
        setComputeFlag (IDs::computeChords, true);
    // A key of "-" counts as no key, just like an empty one.
    if (computeBeats || chords == nullptr || chords->getKey().isEmpty() || chords->getKey() == "-")
        setComputeFlag (IDs::computeKey, true);

    fillLyricsSongInfo();

    if (services.window != nullptr)
        services.window->focusContent();

    loadAudio (true);
    // Queued so that the changed flag and undo history are cleared after this call has returned,
    // covering the changes made while binding.
    postBound();
}

void SongDocument::detachDataModels()
{
    if (! attached)
        return;

    // Cleared before anything is torn down: audio and stem callbacks arriving from here on, and
    // most messages still queued, check this flag and do nothing.
    attached = false;
    restoringStems = false;
    pendingPostLoadReset = false;

    auto* transport = findModel<TransportModel>();
    if (transport != nullptr)
        transport->setPlayState (TransportModel::Stopped);

    if (auto* sections = findModel<SectionsDataModel>())
        sections->removeListener (this);
    if (auto* timeSigs = findModel<TimeSignatureDataModel>())
        timeSigs->removeListener (this);
    if (auto* chords = findModel<ChordsDataModel>())
        chords->removeListener (this);
    if (auto* notes = findModel<NotesDataModel>())
        notes->removeListener (this);
    if (auto* lyrics = findModel<LyricDataModel>())
        lyrics->removeListener (this);
    if (auto* beats = findModel<BeatsDataModel>())
        beats->removeListener (this);

    if (auto* metronome = findModel<MetronomeDataModel>())
    {
        metronome->setEnabled (false);
        metronome->setFixedTempo (false);
    }

    if (transport != nullptr)
    {
        transport->setLooping (false, nullptr);
        // Set before the audio is unloaded. audioLoadFinished turns NoAudio back into Stopped once
        // a later load succeeds.
        transport->setPlayState (TransportModel::NoAudio);
    }

    audioModel.unloadAudio();
}

void SongDocument::abortBackgroundWork()
{
    // Set first, so that audioLoadFinished ignores a load that still reports back while it is
    // being stopped. The model listeners stay registered; detachDataModels removes them.
    closing = true;
    if (loadTask != nullptr)
        loadTask->requestAbort();
    audioModel.cancelPendingLoad();
    if (auto* stems = findModel<StemsDataModel>())
        stems->cancelPendingJobs();
    if (analysisRun != nullptr)
        analysisRun->abort();
}

//==============================================================================
// Audio

void SongDocument::loadAudio (bool runInBackground)
{
    loadStatus = LoadStatus::loading;

    // A video song still waiting for its soundtrack has nothing to load yet. Returning here leaves
    // the status at loading and shows no missing-audio dialog.
    if (isVideoSong() && awaitingExtractedAudio
        && songTree.getChildWithName (IDs::VideoData)[IDs::extractedAudioFilename].toString().isEmpty())
        return;

    const auto path = getAudioFilePath (true);
    juce::Logger::writeToLog ("Loading Audio: " + path);

    if (path.isEmpty())
    {
        // Must be set before the dialogs run, because they choose their text by this status. Here
        // they open directly instead of through a posted update.
        loadStatus = LoadStatus::notFound;
        handleAsyncUpdate();
        return;
    }

    if (isExternalStems())
    {
        const juce::File media (path);
        // The media path of a stem song may be the folder or a file in it: "/Songs/Band" and
        // "/Songs/Band/bass.wav" both load the stems in "/Songs/Band".
        const auto folder = media.isDirectory() ? media : media.getParentDirectory();
        loadTask = audioModel.LoadStems (folder.getFullPathName(), stemAudioFilesIn (folder, 20), runInBackground);
        return;
    }

    if (isVideoSong())
        lastLoadedAudioFile = juce::File (path);
    loadTask = audioModel.LoadPrimaryAudio (path, runInBackground);
}

// Takes over the new source's length and decides whether the song counts as new. A song without a
// usable visible range does, even if it came from an existing file.
void SongDocument::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double lengthSeconds,
                                       bool isStems, int)
{
    if (! attached || source == nullptr)
        return;

    auto* view = findModel<ViewAreaDataModel>();
    const juce::Range<double> total (0.0, juce::jmax (lengthSeconds, 0.0));
    // Written only when the range differs or was never stored, which avoids needless change
    // callbacks. The missing property is checked separately because the value alone can't show it.
    if (view != nullptr && (view->totalRange.get() != total || ! view->getState().hasProperty (IDs::totalRange)))
        view->totalRange.setValue (total, nullptr);

    if (auto* beats = findModel<BeatsDataModel>())
        beats->setAudioLength (lengthSeconds);

    const bool viewEmpty = view == nullptr || view->visibleRange.get().getLength() <= 0.001;
    // Has to be read before newUnsaved is updated below. For an existing file without a view,
    // openedWithoutView becomes true here and newUnsaved follows; for a song that was already new
    // it stays false.
    openedWithoutView = viewEmpty && ! newUnsaved;
    if (! newUnsaved)
        newUnsaved = viewEmpty;

    if (newUnsaved)
    {
        setChangedFlag (true);
        // Shows at most the first 30 seconds: a 200 s song opens at 0 to 30, a 12 s song at 0 to
        // 12.
        if (view != nullptr)
            view->setVisibleRange ({ 0.0, juce::jmax (0.0, juce::jmin (lengthSeconds, 30.0)) }, nullptr);
    }
    else
    {
        // Normally clears the flag, but keeps the song changed when the user has just picked
        // another audio file for it.
        setChangedFlag (markChangedAfterLoad);
    }

    // While saved stems are being restored, neither the waveform nor the player switch is posted;
    // finishLoad enables the stems first.
    if (! restoringStems)
    {
        if (newUnsaved && services.window != nullptr)
            juce::MessageManager::callAsync ([weak = juce::WeakReference<SongDocument> (this)]
            {
                if (auto* doc = weak.get(); doc != nullptr && doc->services.window != nullptr)
                    doc->services.window->showWaveform();
            });
        postSourceSwitch (isStems);
    }
}

void SongDocument::audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource>, double lengthSeconds)
{
    // The task is released for every outcome, including cancelled loads and loads ending after the
    // document was detached.
    loadTask.reset();
    if (! attached || closing || status == AudioFileLoader::Cancelled)
        return;

    if (status == AudioFileLoader::NoReader || status == AudioFileLoader::FileNotFound)
    {
        // The cast is valid because both LoadStatus failures are defined from the loader's own
        // constants. The dialogs are triggered asynchronously, so they don't open inside the
        // loader's callback.
        loadStatus = static_cast<LoadStatus> (status);
        triggerAsyncUpdate();
        return;
    }

    if (auto* transport = findModel<TransportModel>())
        if (transport->getPlayState() == TransportModel::NoAudio)
            transport->setPlayState (TransportModel::Stopped);

    // Exactly one route leads to the final reset: finishLoad when playback or stems still have to
    // start, otherwise the plain reset. Without a pending reset the second route posts nothing.
    if (startPlaybackMode == playIfNew || startPlaybackMode == playFromStart || restoringStems)
        postLoadFinished();
    else if (pendingPostLoadReset)
        postReset();

    // Audio shorter than one second is not analysed: the flags are dropped, so hasAnalysesToRun is
    // false just below.
    if (lengthSeconds < 1.0)
        for (const auto* flag : { &IDs::computeBeats, &IDs::computeChords, &IDs::computeSections, &IDs::computeKey })
            setComputeFlag (*flag, false);

    if (hasAnalysesToRun())
    {
        startAnalysis (nullptr);
        updateTrackLanes();
    }
    else if (services.analysisRuns != nullptr)
    {
        services.analysisRuns->enableAnalysisCommands();
    }

    importLrcBesideAudio();
    startLyricsDownloadIfWanted();
    updateTrackLanes();
}

//==============================================================================
// Posted messages

void SongDocument::postBound()
{
    // The message may run after the document is gone, hence the weak reference. It also keeps the
    // queue from holding on to the document.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SongDocument> (this)]
    {
        if (auto* doc = weak.get())
        {
            doc->setChangedFlag (false);
            doc->undoManager.clearUndoHistory();
        }
    });
}

void SongDocument::postSourceSwitch (bool isStems)
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SongDocument> (this), isStems]
    {
        // The weak reference covers deletion and the attached check covers a detach between
        // posting and delivery. The load-finished, reset and stems-ready messages follow the same
        // rule.
        if (auto* doc = weak.get())
            if (doc->attached && doc->services.playback != nullptr)
                doc->services.playback->switchPlayerSource (isStems);
    });
}

void SongDocument::postLoadFinished()
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SongDocument> (this)]
    {
        if (auto* doc = weak.get())
            if (doc->attached)
                doc->finishLoad();
    });
}

void SongDocument::postReset()
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SongDocument> (this)]
    {
        if (auto* doc = weak.get())
            if (doc->attached)
                doc->runPostLoadReset();
    });
}

void SongDocument::finishLoad()
{
    // With stems to restore, playback and the final reset are left to finishStemsReady, so
    // playback doesn't begin on the song's own audio.
    if (restoringStems)
    {
        // The stems-ready message follows once the stem mixer is attached.
        if (auto* stems = findModel<StemsDataModel>())
            stems->setStemsEnabled (true, false, true);
        else
            restoringStems = false;
    }
    else if (startPlaybackMode == playIfNew || startPlaybackMode == playFromStart)
    {
        // playIfNew plays only a new song, playFromStart plays any. The mode is then used up
        // either way, so a later load in this document does not start playback again.
        if ((newUnsaved || startPlaybackMode == playFromStart) && services.playback != nullptr)
            services.playback->play();
        startPlaybackMode = noPlayback;
    }

    // restoringStems may just have been cleared for lack of a stems model; no stems-ready message
    // would follow then, so the reset runs here.
    if (pendingPostLoadReset && ! restoringStems)
        runPostLoadReset();
}

void SongDocument::stemsMixerChanged (std::shared_ptr<MultiMixer> mixer, bool)
{
    if (attached)
        postStemsReady (std::move (mixer));
}

void SongDocument::separationStateChanged (bool)
{
    setChangedFlag (true);
}

void SongDocument::trackNameChanged (int, juce::String, juce::String)
{
    // Names reported during a stem restore, or for a song made of stem files, do not count as
    // edits.
    if (! restoringStems && ! isExternalStems())
        setChangedFlag (true);
}

void SongDocument::pitchViewChanged()
{
    if (! restoringStems)
        setChangedFlag (true);
}

void SongDocument::postStemsReady (std::shared_ptr<MultiMixer> mixer)
{
    // Only whether there is a mixer travels with the message, so a queued message does not keep
    // the mixer alive.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SongDocument> (this), withMixer = mixer != nullptr]
    {
        if (auto* doc = weak.get())
            if (doc->attached)
                doc->finishStemsReady (withMixer);
    });
}

void SongDocument::finishStemsReady (bool withMixer)
{
    // Without a mixer the start mode is kept, so playback can still start when a later stems-ready
    // message brings one.
    if ((startPlaybackMode == playIfNew || startPlaybackMode == playFromStart) && withMixer)
    {
        if (startPlaybackMode == playFromStart)
            if (auto* transport = findModel<TransportModel>())
                transport->setPlayheadTime (0.0, nullptr, false);
        if ((newUnsaved || startPlaybackMode == playFromStart) && services.playback != nullptr)
            services.playback->play();
        startPlaybackMode = noPlayback;
    }
    if (pendingPostLoadReset && restoringStems)
        runPostLoadReset();
    // Cleared last: the reset above runs only while it is set, and until here track-name and
    // pitch-view callbacks do not mark the song as changed.
    restoringStems = false;
}

// Ends the loading phase. Clearing the undo history stops the user from undoing back into a
// half-loaded song.
void SongDocument::runPostLoadReset()
{
    pendingPostLoadReset = false;
    // A song whose file was never written stays changed, so closing it still asks to save.
    setChangedFlag (markChangedAfterLoad || newUnsaved);
    markChangedAfterLoad = false;
    undoManager.clearUndoHistory();
}

//==============================================================================
// Analysis and lanes

bool SongDocument::hasAnalysesToRun() const
{
    return getComputeFlag (IDs::computeBeats) || getComputeFlag (IDs::computeChords)
           || getComputeFlag (IDs::computeSections) || getComputeFlag (IDs::computeKey);
}

bool SongDocument::isAnalysisRunning() const
{
    return analysisRun != nullptr && analysisRun->isRunning();
}

void SongDocument::startAnalysis (juce::UndoManager* withUndo)
{
    if (services.analysisRuns == nullptr)
        return;
    // The previous run's late results die with it.
    analysisRun.reset();
    // The factory may return no run; isAnalysisRunning then reports false.
    analysisRun = services.analysisRuns->createRun (*this, withUndo);
    if (analysisRun != nullptr)
        analysisRun->start();
}

void SongDocument::runAllAlgorithms (bool withUndo)
{
    // Opens a transaction of its own, so that undoing the analysis does not also take back the
    // edit made before it. Without undo the run is given no undo manager.
    if (withUndo)
        undoManager.beginNewTransaction ("Run All Algorithms");
    startAnalysis (withUndo ? &undoManager : nullptr);
    updateTrackLanes();
}

void SongDocument::updateTrackLanes()
{
    auto* lanes = services.lanes;
    if (lanes == nullptr || ! lanes->hasWorkArea())
        return;

    auto* beats = findModel<BeatsDataModel>();
    // During a run, or with fewer than two beats, the lanes get the default state. Otherwise each
    // pending flag marks its lane as busy: with only computeChords set, just timeSigAndChordsBusy
    // is true. The notes lane follows computeKey.
    if (isAnalysisRunning() || beats == nullptr || beats->getBeatTimings()->size() < 2)
        lanes->setTracksEnabledState (LaneStates {});
    else
        lanes->setTracksEnabledState ({ .barsBusy = getComputeFlag (IDs::computeBeats),
                                        .timeSigAndChordsBusy = getComputeFlag (IDs::computeChords),
                                        .sectionsBusy = getComputeFlag (IDs::computeSections),
                                        .notesBusy = getComputeFlag (IDs::computeKey),
                                        .lyricsEnabled = true });
}

//==============================================================================
// Lyrics

void SongDocument::importLrcBesideAudio()
{
    auto* lyrics = findModel<LyricDataModel>();
    if (lyrics == nullptr)
        return;

    auto lyricTree = getChildTree (IDs::Lyric);
    const auto audioName = audioModel.getAudioFilename();
    // A lyric tree with a single child still counts as having no lyrics. For "/Music/song.mp3" the
    // file looked for is "/Music/song.lrc".
    if (lyricTree.getNumChildren() <= 1 && audioName.isNotEmpty())
    {
        const auto lrc = juce::File (audioName).withFileExtension ("lrc");
        if (juce::File::isAbsolutePath (audioName) && lrc.existsAsFile()
            && lyrics->importLrcFile (lrc, (float) audioModel.getAudioLength()))
            if (services.lanes != nullptr && ! services.lanes->isTrackVisible (kLyricsLane))
                services.lanes->setTrackVisible (kLyricsLane, true);
    }

    // Here one child is enough, so lyrics already stored in the song show the lane without an
    // import.
    if (getChildTree (IDs::Lyric).getNumChildren() > 0 && services.lanes != nullptr)
        services.lanes->setTrackVisible (kLyricsLane, true);
}

void SongDocument::startLyricsDownloadIfWanted()
{
    // Returning here leaves the mark unset, so a song loaded while the setting is off can still
    // get its lyrics once the setting is on.
    if ((bool) songTree[kAttDwnLyrics] || getChildTree (IDs::Lyric).getNumChildren() > 1
        || ! songdoc::appSettingBool ("DownloadLyrics", false))
        return;

    if (getSongName().isNotEmpty() && getAlbumName().isNotEmpty() && getArtistName().isNotEmpty()
        && audioModel.getAudioLength() > 0.0)
        if (auto* lyrics = findModel<LyricDataModel>())
            lyrics->fetchLyricsForCurrentSong (false, false);

    // Set even if a name or the length was missing and nothing was fetched: the automatic download
    // gets one chance per song.
    songTree.setProperty (kAttDwnLyrics, true, nullptr);
}

void SongDocument::fillLyricsSongInfo()
{
    auto* lyrics = findModel<LyricDataModel>();
    if (lyrics == nullptr)
        return;
    // Reads the stored name directly, since getSongName falls back to the file name, which would
    // then be used as a title. Texts already present are kept.
    if (lyrics->Title.get().isEmpty())
        lyrics->Title = songTree[IDs::songName].toString();
    if (lyrics->Album.get().isEmpty())
        lyrics->Album = getAlbumName();
    if (lyrics->Artist.get().isEmpty())
        lyrics->Artist = getArtistName();
}

//==============================================================================
// Model listeners

void SongDocument::sectionsChanged (juce::ValueTree newList, juce::UndoManager*)
{
    // An empty list leaves the flag set, so clearing the sections does not pass for a finished
    // analysis. chordsChanged works the same way.
    if (newList.getNumChildren() > 0)
    {
        setComputeFlag (IDs::computeSections, false);
        updateTrackLanes();
    }
}

void SongDocument::chordsChanged (juce::ValueTree& chords, juce::UndoManager*)
{
    if (chords.getNumChildren() > 0)
    {
        setComputeFlag (IDs::computeChords, false);
        updateTrackLanes();
    }
}

void SongDocument::keyChanged (const juce::String&, int, const juce::String&)
{
    // Only a key arriving during a run settles the flag; key changes at other times leave it
    // alone.
    if (isAnalysisRunning())
    {
        setComputeFlag (IDs::computeKey, false);
        updateTrackLanes();
    }
}

void SongDocument::estimatedTuningChanged (float, float)
{
    if (isAnalysisRunning())
        setComputeFlag (IDs::computeTuning, false);
}

void SongDocument::notesChanged (juce::ValueTree& markers, juce::UndoManager*)
{
    auto current = songTree.getChildWithName (IDs::Markers);
    if (current == markers)
        return;
    // Remembered before the removal so the new tree takes the old one's place: Markers at index 3
    // is replaced at index 3. If there was none, the index is -1 and addChild appends. Both steps
    // go through the document's undo manager, so they can be undone.
    const auto index = songTree.indexOf (current);
    if (current.isValid())
        songTree.removeChild (current, &undoManager);
    songTree.addChild (markers, index, &undoManager);
}

void SongDocument::lyricsChanged (LyricDataModel&, juce::ValueTree&, juce::UndoManager*)
{
    setChangedFlag (true);
    updateTrackLanes();
}

void SongDocument::timeSignaturesChanged (juce::ValueTree&, void*)
{
    setChangedFlag (true);
}

void SongDocument::beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool isPreview, bool isRefresh)
{
    // Previews and refreshes are not new results, so they neither clear computeBeats nor mark the
    // song as changed.
    if (timings == nullptr || timings->size() == 0 || isPreview || isRefresh)
        return;
    setComputeFlag (IDs::computeBeats, false);
    updateTrackLanes();
    changed();
}

void SongDocument::songInfoChanged (SongInfoDataModel* model)
{
    // Only fills gaps in a tree that has its uuid; texts the song already has are never replaced.
    // The setters get false for markChanged, as this is not an edit by the user.
    if (model == nullptr || model->getTitle().isEmpty() || ! songTree.hasProperty (IDs::uuid))
        return;

    if (songTree[IDs::songName].toString().isEmpty())
        setSongName (model->getTitle(), false);
    if (getAlbumName().isEmpty() && model->getAlbum().isNotEmpty())
        setAlbumName (model->getAlbum(), false);
    if (getArtistName().isEmpty() && model->getArtist().isNotEmpty())
        setArtistName (model->getArtist(), false);
    fillLyricsSongInfo();
}

//==============================================================================
// Missing audio

void SongDocument::handleAsyncUpdate()
{
    showMissingAudioDialogs();
}

void SongDocument::showMissingAudioDialogs()
{
    auto& dialogs = coreServices().getDialogs();
    const auto stored = songTree[IDs::audioFilename].toString();

    if (isVideoSong())
    {
        // If the source video is still there, the soundtrack is extracted again without asking.
        // The question appears only when the video is missing too.
        if (juce::File (getVideoFilePath (true)).existsAsFile())
        {
            if (services.window != nullptr)
                services.window->reextractVideoAudio (*this);
            return;
        }
        const auto extracted = songTree.getChildWithName (IDs::VideoData)[IDs::extractedAudioFilename].toString();
        const auto choice = dialogs.askChoice (
            "Extracted video audio unavailable",
            "For the song file:\n    " + getFile().getFullPathName() + "\n\nthe extracted video audio:\n    " + extracted
                + "\n\ncould not be loaded. You can recreate it from the source video or locate another audio file.",
            { "Recreate Audio", "Find Audio...", "Cancel" });
        if (choice == 0 && services.window != nullptr)
            services.window->reextractVideoAudio (*this);
        else if (choice == 1)
            browseForExtractedVideoAudio ("Find the extracted video audio...");
        return;
    }

    if (loadStatus == LoadStatus::unreadable)
    {
        dialogs.showWarning ("Unable to load Audio file",
                             "We were unable to load:\n\n" + stored
                                 + "\n\nThe audio file format may not be supported or the audio file is corrupt.");
        return;
    }

    const auto message = "For the song file:\n    " + getFile().getFullPathName() + "\n\n" + "the audio file:\n    " + stored
                         + "\n\nwas not found in your Audio or Other path specified in the Settings dialog."
                         + "\n\nWould you like to find the audio file?";
    // A cancelled or unusable pick brings the question back; the loop ends with a usable file or
    // with Cancel.
    while (dialogs.askOkCancel ("Audio file not found", message, "Find File...", "Cancel"))
        if (browseForAudioFile ("Find the missing audio file..."))
            break;
}

bool SongDocument::browseForAudioFile (const juce::String& title)
{
    const auto patterns = SongAudioFormats::getFormatManager().getWildcardForAllFormats() + ";*.mogg";
    const auto file = coreServices().getDialogs().chooseFileToOpen (title, lastAudioFolder, patterns);
    // Also covers a chooser that returned no file. Nothing has been changed up to here, so the
    // caller can simply ask again.
    if (! file.existsAsFile() || SongAudioFormats::findFormatForExtension (file.getFileExtension()) == nullptr)
        return false;

    if (auto* transport = findModel<TransportModel>())
        if (transport->getPlayState() == TransportModel::Playing)
            transport->setPlayState (TransportModel::Stopped);

    lastAudioFolder = file.getParentDirectory();
    // Must precede loadAudio, which reads the path back from the song tree.
    setMediaFile (file.getFullPathName());
    loadAudio (true);
    // audioSourceChanged sets the changed flag from this value when the new audio arrives; without
    // it the new link would no longer count as unsaved.
    markChangedAfterLoad = true;
    setChangedFlag (true);
    return true;
}
