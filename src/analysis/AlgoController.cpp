/*
 * Runs a song's analyses as a small state machine over two bit masks: requested holds the steps
 * still to be done, started those under way. A pass over the masks launches whatever has its
 * inputs ready. The result handler then stores the outcome in the data models, clears the step's
 * bits and makes the next pass, until no bits are left. Steps that are not part of the run are
 * replaced by the song's stored tuning, beats, key, chords or sections, so later steps read the
 * same fields either way. Tuning and beats run alone because chords and sections take both as
 * input, and the final bar fit waits for all of them.
 */
#include "analysis/AlgoController.h"

#include "analysis/AnalysisLanes.h"
#include "analysis/Analyzers.h"
#include "analysis/BarGridFitter.h"
#include "analysis/beats/OrVxKeyFromChords.h"
#include "analysis/jobs/ChordEstimatorJob.h"
#include "analysis/jobs/SectionLsdJob.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <cmath>
#include <iostream>

namespace
{
// Must match the rate of the mono signal from getAudioBufferMono11k, since the jobs and the accent
// measurement convert between samples and seconds with it.
constexpr int kAnalysisRate = 11025;
constexpr int kFinishDelayMs = 300;
// Inclusive: a song 3 cents off is left alone, one 4 cents off is corrected.
constexpr int kIgnoredTuningCents = 3;

// The fallback covers two cases: no settings object exists, or the settings tree has no such
// property.
bool appSettingBool (const char* key, bool fallback)
{
    if (auto* settings = AppSettings::getInstance())
        return static_cast<bool> (settings->getAppSettingsTree().getProperty (juce::Identifier (key), fallback));
    return fallback;
}

} // namespace

//==================================================================================================
AlgoController::Hooks AlgoController::defaultHooks()
{
    // The lanes pointer is captured once, when the hooks are made, so the lanes must outlive every
    // controller that uses them. The shutdown flag is looked up again at each call instead,
    // because it changes during a run. Hooks tied to one song, such as songUndoManager, finished
    // and clearSongHistory, stay empty here for the caller to fill in.
    const auto& services = coreServices();
    Hooks hooks;
    hooks.isShuttingDown = [] { return coreServices().isShuttingDown(); };
    if (auto* lanes = services.analysisLanes)
    {
        hooks.tidyLanes = [lanes] { lanes->tidyLanes(); };
        hooks.colourChordMarkers = [lanes] (juce::ValueTree& chords) { lanes->colourChordMarkers (chords); };
    }
    hooks.launchChords = chordJobLauncher();
    hooks.launchSections = sectionJobLauncher();
    return hooks;
}

// The returned function owns its copy of cuesFile, so it can be called long after this one has
// returned.
std::function<void (const AlgoController::StepInput&, AlgoController::SectionsDone)>
    AlgoController::sectionJobLauncher (std::string cuesFile)
{
    // The hierarchical analysis with the default settings; its statuses map one to one.
    return [cuesFile] (const StepInput& in, SectionsDone done)
    {
        // The job is given 4 beats per bar whatever the song's time signature says; computeBarGrid
        // later snaps the sections to the bars of the final fit.
        SectionLsdJob::launch ({ .input = in.sectionJobInput(),
                                 .sampleRate = kAnalysisRate,
                                 .tempo = in.averageBpm,
                                 .beatsPerBar = 4,
                                 .minClusters = 2,
                                 .maxClusters = 13,
                                 .cuesFile = cuesFile },
                               [done = std::move (done)] (juce::ValueTree& hierarchy, SectionLsdDetectTask::CallbackStatus s)
                               {
                                   using Status = SectionLsdDetectTask::CallbackStatus;
                                   done (hierarchy, s == Status::Completed ? StepStatus::Completed
                                                  : s == Status::Aborted   ? StepStatus::Aborted
                                                                           : StepStatus::Failed);
                               });
    };
}

std::function<void (const AlgoController::StepInput&, AlgoController::ChordsDone)>
    AlgoController::chordJobLauncher (int chordMethod, ChordEstimatorJob::Variant variant)
{
    // The method and variant are fixed when the launcher is made, while tuning, beats and model
    // name come from the StepInput of the run. One launcher can therefore serve several songs.
    return [chordMethod, variant] (const StepInput& in, ChordsDone done)
    {
        ChordEstimatorJob::launch ({ .signal = in.signal,
                                     .timeRange = { 0.0, 0.0 },
                                     .chordMethod = chordMethod,
                                     .chordModel = in.chordModel,
                                     .tuningFrequency = static_cast<float> (in.tuningHz),
                                     .tuningDeviation = in.tuningDeviation,
                                     .beatTimes = in.beatTimes,
                                     .variant = variant,
                                     // The song's run: a "ChordModel" setting that names no usable model
                                     // must not leave the song without chords (and so without sections);
                                     // a bundle a comparison names itself fails instead.
                                     .builtInWhenUnusable = variant.modelFile == juce::File() },
                                   [done = std::move (done)] (const juce::ValueTree& chords, ChordEstimatorTask::CallbackStatus s)
                                   {
                                       using Status = ChordEstimatorTask::CallbackStatus;
                                       done (chords, s == Status::Completed ? StepStatus::Completed
                                                   : s == Status::Aborted   ? StepStatus::Aborted
                                                                            : StepStatus::Failed);
                                   });
    };
}

// Turns the tuning into the distance from the nearest semitone, then negates it so that playback
// shifts back by that amount. 445 Hz gives m = 69.196, so c is about 19.6 and the result -20. 435
// Hz gives m = 68.802, so c is 80.2, which folds to -19.8 and returns 20. The result stays within
// -50 to 50 for ordinary tunings.
int AlgoController::playbackCentsForTuning (float tuningHz)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // log2 has no usable result for any of them.
    if (! (tuningHz > 0.0f) || ! std::isfinite (tuningHz))
        return 0;
    const float m = static_cast<float> (12.0 * std::log2 (static_cast<double> (tuningHz) / 220.0) + 57.0);
    // The small offset lets a value a hair below a whole semitone, left there by float rounding,
    // count as that semitone: r is then close to 0 instead of close to 1.
    const double r = static_cast<double> (m) - std::trunc (static_cast<double> (m) + 0.00001);
    double c = 100.0 * r;
    if (c >= 50.0)
        c -= 100.0;
    const int n = static_cast<int> (std::lround (c));
    return std::abs (n) <= kIgnoredTuningCents ? 0 : -n;
}

//==================================================================================================
AlgoController::AlgoController (bool sections, bool chords, bool beats, bool key, bool tuning,
                                juce::UndoManager* um, Hooks hooksToUse)
    : undoManager (um),
      hooks (std::move (hooksToUse))
{
    // The model pointers are fetched once and kept for the whole run, so the controller works on
    // the store that was current when it was made, and that store's models must outlive it.
    chordsModel = DataModelStore::Get<ChordsDataModel>();
    sectionsModel = DataModelStore::Get<SectionsDataModel>();
    beatsModel = DataModelStore::Get<BeatsDataModel>();
    audioModel = DataModelStore::Get<AudioDataModel>();

    // Captures this directly, which is why the destructor has to stop the timer. The timer is
    // started by finishProcessing for runs without an UndoManager; it stops itself before clearing
    // so that the history is cleared once.
    finishTimer.setFunction ([this]
    {
        if (undoManager != nullptr)
            return;
        finishTimer.stopTimer();
        if (! shuttingDown() && hooks.clearSongHistory)
            hooks.clearSongHistory();
    });

    // A step without its launcher (a test's hooks) keeps the song's markers.
    const bool runChords = chords && static_cast<bool> (hooks.launchChords);
    const bool runSections = sections && static_cast<bool> (hooks.launchSections);

    // The bar grid bit below depends on the caller's flags, not on runSections or runChords. A run
    // asked for chords without a chord launcher thus still refits the bars, using the chords the
    // song already has. With all five flags set and both launchers present the mask is 0x3F.
    requested = (runSections ? sectionsBit : 0u) | (runChords ? chordsBit : 0u) | (beats ? beatsBit : 0u)
                | (key ? keyBit : 0u) | (tuning ? tuningBit : 0u);
    if (sections || chords || beats)
        requested |= barGridBit;

    if (! tuning)
    {
        tuningFrequency = static_cast<double> (chordsModel->EstimatedTuning.get());
        tuningDeviation = chordsModel->EstimatedCentsOff.get();
    }
    // The exact grid has to be read before loadExistingBeats, which chooses its source of beat
    // times by whether exactBeatTimes is set.
    if (! beats)
    {
        if (auto timings = beatsModel->getBeatTimings(); timings != nullptr && timings->exactGrid != nullptr)
            exactBeatTimes = timings->exactGrid->exactBeatTimes;
        loadExistingBeats();
    }
    if (! key)
        keyName = chordsModel->getKey().toStdString();
    // Also taken when chords were asked for but have no launcher. The copies are detached from the
    // model, so later edits of the song's markers do not reach the bar fit through them.
    if (! runChords)
        chordsTree = chordsModel->getChords().createCopy();
    if (! runSections)
        sectionsTree = sectionsModel->getSectionTimings().createCopy();

    started = 0;
}

AlgoController::~AlgoController()
{
    // Both lines cut off late callbacks: the timer's function holds a plain this, and clearing the
    // master reference turns the weak references held by running jobs into null before the members
    // are destroyed.
    finishTimer.stopTimer();
    masterReference.clear();
}

//==================================================================================================
void AlgoController::start()
{
    if (running)
        return;
    // The commands must be disabled and running set before the first pass. A run with no steps
    // finishes inside that pass, and it does so on finding running true and the commands disabled.
    Analyzers::setCommandsEnabled (false);
    running = true;
    runNextAlgorithm();
}

void AlgoController::AbortProcessing()
{
    // Jobs already launched are not stopped here; their results are turned away by acceptsResults.
    // running stays true, so a later start() on this controller does nothing.
    std::cout << "AlgoController::AbortProcessing ()" << std::endl;
    requested = 0;
    aborted = true;
}

// Safe to call again after every result: a step is launched if it is requested, not yet started
// and has no earlier step pending. Tuning and beats return at once after launching, since
// everything below needs their results. Chords and sections have no such return, so one pass can
// launch both.
void AlgoController::runNextAlgorithm()
{
    // An aborted run belongs to a song that is closing: it starts nothing and never finishes.
    if (aborted)
        return;
    // Reached when a run had nothing to do, or when its last step was completed by a result
    // handler, as in a run of tuning alone.
    if (requested == 0)
    {
        if (running && ! Analyzers::commandsEnabled)
            finishProcessing();
        return;
    }

    // The key and bar grid steps work from chords, sections and beat times, so a run left with
    // just those does not ask for the audio.
    if ((requested & (tuningBit | beatsBit | chordsBit | sectionsBit)) != 0)
        audioModel->getAudioBufferMono11k (true);

    if ((requested & tuningBit) != 0 && (started & tuningBit) == 0)
    {
        computeTuning();
        return;
    }
    if ((requested & beatsBit) != 0 && (started & beatsBit) == 0)
    {
        computeBeats();
        return;
    }
    if ((requested & chordsBit) != 0 && (started & chordsBit) == 0 && (requested & beatsBit) == 0)
        computeChords();
    // Serves runs that keep the song's chords as well as those that have just stored new ones, so
    // the chords are read from the model and not from chordsTree.
    if ((requested & keyBit) != 0 && (started & keyBit) == 0 && (requested & chordsBit) == 0)
        computeKey (chordsModel->getChords().createCopy());
    if ((requested & sectionsBit) != 0 && (started & sectionsBit) == 0 && (requested & beatsBit) == 0)
        computeSections();
    // The key bit is not tested because it need not be: once the chords are done, the key step
    // above has already run in this pass.
    if ((requested & barGridBit) != 0 && (started & barGridBit) == 0
        && (requested & (beatsBit | chordsBit | sectionsBit)) == 0)
    {
        computeBarGrid();
        if (hooks.tidyLanes)
            hooks.tidyLanes();
    }

    // A launcher that calls done immediately can take the run to its end in a nested pass. running
    // is false by then, which keeps the outer pass from finishing a second time.
    if (requested == 0 && started == 0 && running)
        finishProcessing();
}

// Both masks are cleared together, because the end of a run is recognised by both being zero. A
// step that fails and ends the run keeps its bits, which is how getRequestedSteps shows what was
// not done.
void AlgoController::completeStep (uint32_t bit)
{
    requested &= ~bit;
    started &= ~bit;
}

// Distinct from undoManager, which is null in an automatic analysis: bar grid changes and section
// snapping go through the song's own manager in either kind of run.
juce::UndoManager* AlgoController::songUndoManager() const
{
    return hooks.songUndoManager ? hooks.songUndoManager() : nullptr;
}

void AlgoController::reportStep (uint32_t bit, StepStatus status) const
{
    if (hooks.stepEnded)
        hooks.stepEnded (bit, status);
}

bool AlgoController::shuttingDown() const
{
    return hooks.isShuttingDown && hooks.isShuttingDown();
}

// The signal and beat times are shared with the job, not copied. chordModel keeps its default
// here; computeChords overwrites it from the settings.
AlgoController::StepInput AlgoController::makeStepInput()
{
    StepInput in;
    in.signal = audioModel->getAudioBufferMono11k (true);
    in.tuningHz = tuningFrequency;
    in.tuningDeviation = tuningDeviation;
    in.beatTimes = beatTimes;
    in.averageBpm = averageTempo;
    return in;
}

//==================================================================================================
// Steps

void AlgoController::computeTuning()
{
    // Set before launching, here and in the other steps, so that a pass made while the job runs,
    // or from within the launcher, does not launch it again.
    started |= tuningBit;
    const double length = std::max (0.0, audioModel->getAudioLength());
    // The weak reference makes a result that arrives after the controller is gone a no-op.
    TuningDone done = [weak = juce::WeakReference<AlgoController> (this)] (double f, double d,
                                                                           TuningEstimator::CallbackStatus s)
    {
        if (auto* self = weak.get())
            self->onTuningEstimated (f, d, s);
    };
    if (hooks.launchTuning)
        hooks.launchTuning (audioModel->getAudioBufferMono11k (true), length, std::move (done));
    else
        TuningEstimatorJob::launch (audioModel->getAudioBufferMono11k (true), kAnalysisRate, { 0.0, length }, false, true,
                                    std::move (done));
}

void AlgoController::computeBeats()
{
    started |= beatsBit;
    BeatsDone done = [weak = juce::WeakReference<AlgoController> (this)] (std::shared_ptr<std::vector<double>> beats,
                                                                          std::shared_ptr<const std::vector<float>> downbeats,
                                                                          BarDetectorTask::CallbackStatus s)
    {
        if (auto* self = weak.get())
            self->onBeatsEstimated (std::move (beats), std::move (downbeats), s);
    };
    if (hooks.launchBeats)
    {
        hooks.launchBeats (audioModel->getAudioBufferMono11k (true), std::move (done));
        return;
    }
    // The job also delivers a tree, which the wrapper drops: the bars come from fitBarGrid, not
    // from the detector's own result.
    BarDetectorJob::launch (audioModel->getAudioBufferMono11k (true), audioModel->getPrimarySource(), { 0.0, 0.0 }, 0,
                            true, {},
                            [done = std::move (done)] (juce::ValueTree, std::shared_ptr<std::vector<double>> beats,
                                                       std::shared_ptr<const std::vector<float>> downbeats,
                                                       BarDetectorTask::CallbackStatus s)
                            { done (std::move (beats), std::move (downbeats), s); });
}

void AlgoController::computeChords()
{
    started |= chordsBit;
    auto input = makeStepInput();
    if (auto* settings = AppSettings::getInstance())
        input.chordModel = settings->getChordModel().toStdString();
    // The launcher cannot be empty here, as the constructor sets chordsBit only when there is one.
    // computeSections relies on the same rule for sectionsBit.
    hooks.launchChords (input,
                        [weak = juce::WeakReference<AlgoController> (this)] (const juce::ValueTree& chords, StepStatus s)
                        {
                            if (auto* self = weak.get())
                                self->onChordsEstimated (chords, s);
                        });
}

void AlgoController::computeSections()
{
    started |= sectionsBit;
    hooks.launchSections (makeStepInput(),
                          [weak = juce::WeakReference<AlgoController> (this)] (const juce::ValueTree& hierarchy,
                                                                                StepStatus s)
                          {
                              if (auto* self = weak.get())
                                  self->onSectionsEstimated (hierarchy, s);
                          });
}

// Runs synchronously, so the step is complete on return. It is also called from onChordsEstimated
// when the key was not requested; clearing the key bit then changes nothing.
void AlgoController::computeKey (const juce::ValueTree& chords)
{
    started |= keyBit;
    const OrVxKeyFromChords estimator;
    const auto name = estimator.getKeyName (estimator.estimateKey (chords));
    // No chords, or none with a root, name no key: the song keeps its key, but the step is done,
    // or a song without chords (drums only) would never count as analysed.
    if (! name.empty())
    {
        keyName = name;
        chordsModel->changeKey (juce::String (keyName), false, false, undoManager);
    }
    else if (hooks.keyNotFound)
    {
        hooks.keyNotFound();
    }
    completeStep (keyBit);
}

void AlgoController::computeBarGrid()
{
    started |= barGridBit;
    const auto signatures = DataModelStore::Get<TimeSignatureDataModel>()->getTimeSignatures();
    // Without chords, a time signature or two beats there is nothing to fit against, so the bars
    // stay as they are and the step still counts as done. A beats-only run on a song without
    // chords thus keeps the 4-beat bars set in onBeatsEstimated.
    if (chordsTree.isValid() && chordsTree.getNumChildren() > 0 && ! signatures.empty() && beatTimes != nullptr
        && beatTimes->size() >= 2)
    {
        // 4 before 3: where the chord changes do not tell the meters apart (a song on one chord,
        // or one that changes chord on every beat) the song keeps the 4-beat bars of its first
        // fit instead of turning to 3/4 on a tie. Two-beat bars (2/4, or 6/8 where the beats
        // divide in three) only where the beats' accents were measured: the chord fold alone
        // would split every 4-beat bar whose chord changes half-way.
        if (beatAccents != nullptr)
            fitBarGrid (beatTimes, { 4, 3, 2 }, chordsTree, sectionsTree, exactBeatTimes, songUndoManager(),
                        beatAccents.get());
        else if (signatures.front().denominator == 8)
            // The song's beats are eighths (a 6/8 song analysed before): only its bars' phase moves.
            fitBarGrid (beatTimes, { signatures.front().numerator }, chordsTree, sectionsTree, exactBeatTimes,
                        songUndoManager());
        else
            fitBarGrid (beatTimes, { 4, 3 }, chordsTree, sectionsTree, exactBeatTimes, songUndoManager());
        // The sections of this run came in on the bars of the beat step; the fit may have moved
        // those, and sections start on bar lines.
        if (sectionsAnalysed)
            sectionsModel->snapSectionsToBars (songUndoManager());
    }
    completeStep (barGridBit);
}

// Accents are matched to beats by index, so a result with a different count is discarded whole.
// Downbeat activations of the wrong length are left out, but the measured accents are still
// returned.
std::shared_ptr<const BeatAccents> AlgoController::measureAccents (const std::vector<double>& beats,
                                                                   const std::vector<float>* downbeats) const
{
    const auto signal = audioModel->getAudioBufferMono11k (true);
    if (signal == nullptr || signal->empty())
        return {};
    auto accents = BeatAccents::measure (signal->data(), static_cast<int> (signal->size()), kAnalysisRate,
                                         beats.data(), static_cast<int> (beats.size()));
    if (accents.full.size() != beats.size())
        return {};
    if (downbeats != nullptr && downbeats->size() == beats.size())
        accents.downbeat = *downbeats;
    return std::make_shared<const BeatAccents> (std::move (accents));
}

// Used both for a run that keeps the song's beats and after a new beat fit, to read back what the
// model now holds. Later steps thus see the stored grid and tempo, not the detector's raw output.
void AlgoController::loadExistingBeats()
{
    beatsTree = beatsModel->getBeatTimingsTree();
    averageTempo = beatsModel->getAverageBpm();
    if (exactBeatTimes != nullptr)
    {
        // A new vector is filled instead of the current one, because a job's StepInput may still
        // share the old one.
        auto times = std::make_shared<std::vector<double>>();
        std::vector<int> segmentStarts;
        BeatTimings::computeBeatTimes (*beatsModel->getBeatTimings(),
                                       DataModelStore::Get<TimeSignatureDataModel>()->getTimeSignatures(), *times,
                                       segmentStarts);
        beatTimes = std::move (times);
    }
    else
    {
        beatTimes = beatsModel->getBeatTimes();
    }
}

// The common end of successful and failed runs. Clearing running makes acceptsResults refuse
// whatever is still on its way: if chords fail while sections are being computed, the sections
// result is dropped.
void AlgoController::finishProcessing()
{
    running = false;
    Analyzers::setCommandsEnabled (true);
    // Every step's job has ended, so no progress gauge of this run shows any more.
    juce::Logger::writeToLog ("Song analysis finished");
    if (! shuttingDown() && hooks.finished)
        hooks.finished();
    if (undoManager == nullptr)
        finishTimer.startTimer (kFinishDelayMs);
}

//==================================================================================================
// Results

void AlgoController::onTuningEstimated (double frequency, double deviation, TuningEstimator::CallbackStatus status)
{
    if (acceptsResults())
        reportStep (tuningBit, status == TuningEstimator::CallbackStatus::Completed ? StepStatus::Completed
                             : status == TuningEstimator::CallbackStatus::Aborted ? StepStatus::Aborted
                                                                                   : StepStatus::Failed);
    if (status == TuningEstimator::CallbackStatus::Aborted || ! acceptsResults())
    {
        std::cout << "AlgoController: TuningEsitmator callback detected an abort..." << std::endl;
        // A job the user stopped ends the run; a run that was aborted itself stays silent.
        if (status == TuningEstimator::CallbackStatus::Aborted && acceptsResults())
            finishProcessing();
        return;
    }
    if (status == TuningEstimator::CallbackStatus::Failed)
    {
        finishProcessing();
        return;
    }

    tuningFrequency = frequency;
    tuningDeviation = static_cast<float> (deviation);
    // The step is marked done before the model is changed, so listeners that look at the
    // controller during the change see the tuning as finished.
    completeStep (tuningBit);
    chordsModel->setEstimatedTuning (static_cast<float> (tuningFrequency), tuningDeviation, undoManager);
    if (aborted) // a listener closed the song meanwhile
        return;

    // Pitch correction for new songs is on unless the setting says otherwise. A song estimated at
    // 445 Hz gets -20 cents, one at 441 Hz gets 0 for the 4 cents it is off, rounded from 3.93,
    // only if that were within the limit; it gets -4.
    if (appSettingBool ("AutoPitchNewSongs", true))
        DataModelStore::Get<DspDataModel>()->setTuning (0, 0, playbackCentsForTuning (static_cast<float> (tuningFrequency)));

    runNextAlgorithm();
}

void AlgoController::onBeatsEstimated (std::shared_ptr<std::vector<double>> beats,
                                       std::shared_ptr<const std::vector<float>> downbeats,
                                       BarDetectorTask::CallbackStatus status)
{
    if (! acceptsResults())
        return;
    reportStep (beatsBit, status == BarDetectorTask::CallbackStatus::Completed ? StepStatus::Completed
                        : status == BarDetectorTask::CallbackStatus::Aborted ? StepStatus::Aborted
                                                                              : StepStatus::Failed);
    // One beat gives no interval, so at least two are needed to build a grid. The chords and
    // sections depend on the beats, so the run ends here instead of carrying on without them.
    if (status != BarDetectorTask::CallbackStatus::Completed || beats == nullptr || beats->size() < 2)
    {
        finishProcessing();
        return;
    }

    auto exact = ExactBeatTimes::fromBeatTimes (*beats, beatsModel->getAudioLength());
    if (exact == nullptr)
    {
        finishProcessing();
        return;
    }
    // Has to be set before loadExistingBeats below, which would otherwise take the beat times from
    // the model's plain list.
    exactBeatTimes = exact;
    // Kept for the final fit as well, where having accents is what allows 2-beat bars to be
    // considered.
    beatAccents = measureAccents (*beats, downbeats.get());
    // First fit, made before this run's chords and sections exist: it gets empty trees and tries
    // 4-beat bars only. computeBarGrid chooses the meter again once the changes are known.
    if (! fitBarGrid (beats, { 4 }, {}, {}, exact, songUndoManager(), beatAccents.get()))
    {
        finishProcessing();
        return;
    }
    loadExistingBeats();
    completeStep (beatsBit);
    runNextAlgorithm();
}

void AlgoController::onChordsEstimated (const juce::ValueTree& chords, StepStatus status)
{
    if (! acceptsResults())
        return;
    reportStep (chordsBit, status);
    if (status != StepStatus::Completed)
    {
        finishProcessing();
        return;
    }

    chordsTree = chords;
    // Colouring comes before replaceChords so that the markers enter the model already coloured.
    if (hooks.colourChordMarkers)
        hooks.colourChordMarkers (chordsTree);
    chordsModel->replaceChords (chordsTree, undoManager);
    // New chords renew the key even when it was not asked for, since the old one was derived from
    // other chords. When it was requested, the pass below does it, so it is not estimated twice.
    if ((requested & keyBit) == 0)
        computeKey (chordsTree);
    completeStep (chordsBit);
    runNextAlgorithm();
}

void AlgoController::onSectionsEstimated (const juce::ValueTree& hierarchy, StepStatus status)
{
    if (! acceptsResults())
        return;
    reportStep (sectionsBit, status);
    if (status == StepStatus::Failed)
    {
        // Sections that cannot be found cost the song nothing else: the song keeps the sections it
        // has, and the chords running beside them, the key and the final bar fit still come in.
        sectionsTree = sectionsModel->getSectionTimings();
        completeStep (sectionsBit);
        runNextAlgorithm();
        return;
    }
    // What is left here is a job the user stopped, which ends the whole run, unlike a failure.
    if (status != StepStatus::Completed)
    {
        finishProcessing();
        return;
    }

    sectionsModel->setHierarchy (hierarchy, undoManager);
    // The default levels are asked for after the new hierarchy is stored, so that they are chosen
    // with it in place.
    sectionsModel->setMainLevel (sectionsModel->getDefaultMainLevelIndex(), undoManager);
    sectionsModel->setSubLevel (sectionsModel->getDefaultSubLevelIndex(), undoManager);
    // Set on success alone: sections the song already had are not snapped by computeBarGrid.
    sectionsAnalysed = true;
    sectionsTree = sectionsModel->getSectionTimings();
    completeStep (sectionsBit);
    runNextAlgorithm();
}
