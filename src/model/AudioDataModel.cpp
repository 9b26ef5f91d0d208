/*
 * Loads a song's audio and publishes each stage to the thumbnail model, the stems model and the
 * listeners. A file load bumps requestId, clears the old audio, sets the file name and opens a
 * loader, whose reports build the displays, install a source and end in audioLoadFinished. The
 * install keeps the source as primarySource or as stemsMix; a file with more than two channels
 * moves from the first to the second once it has finished. Both pointers and the cached analysis
 * copy change under mono11kLock, because getAudioBufferMono11k may read them from another thread.
 */
#include "model/AudioDataModel.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "audio/MultiMixer.h"
#include "model/AnalysisCopyBuilder.h"
#include "model/AudioBufferChannelAsAudioSource.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/practice/AudioStemFilesLoader.h"
#include "model/practice/StemsDataModel.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
// The loaders receive this rate through sampleRate, and loadExtractedVideoAudio refuses audio at
// another rate.
constexpr double kWorkingRate = 44100.0;
}

AudioDataModel::AudioDataModel (juce::ValueTree tree) : state (std::move (tree))
{
    // Loaded audio is session state, not an edit: no undo manager.
    sampleRate.referTo (state, IDs::sampleRate, nullptr, kWorkingRate);
    audioFilename.referTo (state, IDs::audioFilename, nullptr);
    audioLength.referTo (state, IDs::audioLength, nullptr, 0.0);
    // A missing property already reads as the default, so hasProperty is tested too: the tree then
    // holds the rate explicitly, and a different stored rate is overwritten.
    if (! state.hasProperty (IDs::sampleRate) || (double) state[IDs::sampleRate] != kWorkingRate)
        sampleRate.setValue (kWorkingRate, nullptr);
}

AudioDataModel::~AudioDataModel()
{
    // Loader callbacks and queued waveform chunks hold weak references; clearing them first makes
    // a late call find null and return.
    masterReference.clear();
}

void AudioDataModel::attachAudioThumbnailDataModel()
{
    // The pointer is not owned. Until it is set, displays are still built but are not published.
    if (thumbnails == nullptr)
        thumbnails = DataModelStore::Get<AudioThumbnailDataModel>();
}

std::shared_ptr<juce::PositionableAudioSource> AudioDataModel::getCurrentSource() const
{
    // Both can be set at once, because setStemsSource adds a mixer without removing the primary
    // audio.
    if (primarySource != nullptr)
        return primarySource;
    return stemsMix;
}

void AudioDataModel::setAudioFilename (const juce::String& name)
{
    // Reloading the same path therefore sends no audioFilenameChanged.
    if (name == audioFilename.get())
        return;
    audioFilename.setValue (name, nullptr);
    listeners.call ([&name] (Listener& l) { l.audioFilenameChanged (name); });
}

void AudioDataModel::setThumbnails (std::shared_ptr<WaveformDisplay> large, std::shared_ptr<WaveformDisplay> small,
                                    std::shared_ptr<WaveformDisplay> stems)
{
    if (thumbnails == nullptr)
        return;
    thumbnails->setLargeThumbnail (std::move (large), nullptr);
    thumbnails->setSmallThumbnail (std::move (small), nullptr);
    thumbnails->setStemsThumbnail (std::move (stems), nullptr);
}

// Updates the name, length, pointers and stems model before calling audioSourceChanged, so a
// listener that queries the model from the callback sees the new state.
void AudioDataModel::installAudioSource (const juce::String& name, std::shared_ptr<juce::PositionableAudioSource> source,
                                         bool isStems, int reason)
{
    setAudioFilename (name);
    auto* stems = DataModelStore::TryGet<StemsDataModel>();

    // Samples divided by rate: 441000 samples at 44100 Hz give 10.0 seconds. A null source gives
    // 0.
    const double length = source != nullptr && sampleRate.get() > 0.0 ? (double) source->getTotalLength() / sampleRate.get() : 0.0;
    // The property test gets a first 0.0 written to the tree even though the cached default is
    // already 0.0.
    if (length != audioLength.get() || ! state.hasProperty (IDs::audioLength))
        audioLength.setValue (length, nullptr);

    {
        std::lock_guard<std::mutex> l (mono11kLock);
        if (isStems)
        {
            // One pointer is set and the other dropped, so installing primary audio also detaches
            // a stem mixer that was beside it. A null source, or one of another type, leaves both
            // null.
            primarySource = nullptr;
            stemsMix = std::dynamic_pointer_cast<MultiMixer> (source);
        }
        else
        {
            primarySource = std::dynamic_pointer_cast<ProgressableMemoryAudioSource> (source);
            stemsMix = nullptr;
        }
    }

    // The second argument says whether the song has primary audio; clearing passes a null mixer
    // with true.
    if (stems != nullptr)
        stems->attachMixer (stemsMix, ! isStems);
    listeners.call ([&] (Listener& l) { l.audioSourceChanged (source, audioLength.get(), isStems, reason); });
}

void AudioDataModel::clearAudio()
{
    {
        // The copy and both sources go under one lock; otherwise an analysis job could rebuild the
        // copy from the old source in between.
        std::lock_guard<std::mutex> l (mono11kLock);
        audioBufferMono11k = nullptr;
        primarySource = nullptr;
        stemsMix = nullptr;
    }
    audioLength.setValue (0.0, nullptr);
    songWaveform = overviewWaveform = stemsWaveform = nullptr;
    setThumbnails (nullptr, nullptr, nullptr);
    // Passing the current name keeps it, so listeners get only the source change here. A load that
    // follows sets its own name afterwards.
    installAudioSource (audioFilename.get(), nullptr, false, 6);
}

std::shared_ptr<ProgressMonitorTask> AudioDataModel::LoadPrimaryAudio (const juce::String& path, bool runInBackground)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int request = ++requestId;
    // The request number has already moved on, so reports of the previous load are stale before
    // its audio is cleared. An empty path stops after this clearing and works as an unload.
    clearAudio();
    setAudioFilename (path);
    if (path.isEmpty())
        return {};

    juce::WeakReference<AudioDataModel> self (this);
    // The request number is captured by value and compared with the current one on each report, so
    // a slow earlier load cannot install its audio over a newer one.
    auto callback = [self, request] (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int, int)
    {
        auto* model = self.get();
        if (model == nullptr || request != model->requestId)
            return; // a stale report: its buffer is released with the lambda's copy
        model->onPrimaryAudioLoadStatus (std::move (buffer), status);
    };
    // The file name must be set before this call, because the Started report installs the source
    // under audioFilename.
    return AudioFileLoader::OpenAudioFile (path, runInBackground, std::move (callback), sampleRate.get(), 0, "Load Audio");
}

void AudioDataModel::onPrimaryAudioLoadStatus (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status)
{
    switch (status)
    {
        case AudioFileLoader::Started:
        {
            if (buffer == nullptr)
                return;
            // The displays come before the install so that listeners of audioSourceChanged already
            // find those of the new song.
            createWaveformDisplays (*buffer);
            auto source = std::make_shared<ProgressableMemoryAudioSource> (buffer, 0.0);
            installAudioSource (audioFilename.get(), source, false, 0);
            // The display gets a raw pointer; the model's ownership is in primarySource. Listeners
            // run during the install and can clear the audio, which leaves songWaveform null here.
            if (songWaveform != nullptr)
                songWaveform->setMinMaxSupplier (source.get());
            break;
        }
        case AudioFileLoader::Progress:
        {
            if (buffer == nullptr || songWaveform == nullptr || overviewWaveform == nullptr)
                return;
            // The start comes from the display itself, so skipped or repeated reports neither
            // leave a gap nor draw twice. With 88200 samples added and 132300 ready, this adds
            // [88200, 132300). The overview gets the same ranges and stays in step.
            const int from = songWaveform->getSamplesAdded();
            const int to = juce::jmin (buffer->getReadyCount(), buffer->getNumSamples());
            if (to - from >= 1)
            {
                songWaveform->addBlock (buffer->audio, from, to - from);
                overviewWaveform->addBlock (buffer->audio, from, to - from);
                listeners.call ([&] (Listener& l) { l.waveformDataAdded (primarySource, from, to); });
            }
            break;
        }
        // No waveform data is added in this case; the samples of a file load are drawn by the
        // Progress reports.
        case AudioFileLoader::Finished:
            finishAudioLoad (AudioFileLoader::Finished);
            break;
        case AudioFileLoader::Cancelled:
            juce::Logger::writeToLog ("File load CANCELED for '" + audioFilename.get() + "'");
            finishAudioLoad (AudioFileLoader::Cancelled);
            break;
        case AudioFileLoader::NoReader:
        case AudioFileLoader::FileNotFound:
            finishAudioLoad (status);
            break;
    }
}

void AudioDataModel::createWaveformDisplays (const ReferenceCountedBuffer& buffer)
{
    const int channels = buffer.getNumChannels();
    const int count = buffer.getNumSamples();
    const int rate = (int) buffer.sampleRate;
    songWaveform = std::make_shared<WaveformDisplay> (1024, count, rate, channels, false);
    // The first argument grows with the song, where the song display uses a fixed 1024: 2645000
    // samples give ceil (1322.5) = 1323. The lower limit of 1 covers an empty buffer.
    overviewWaveform = std::make_shared<WaveformDisplay> (juce::jmax (1, (int) std::ceil (count * 0.0005)), count, rate, channels, true);
    stemsWaveform = nullptr;
    setThumbnails (songWaveform, overviewWaveform, nullptr);
}

void AudioDataModel::finishAudioLoad (int status)
{
    double length = 0.0;
    if (status == AudioFileLoader::Finished)
    {
        juce::Logger::writeToLog ("Audio file finished loading");
        length = audioLength.get();
        // Done only at the end, when the reports that feed songWaveform are over, because the
        // conversion hands that display to the stems.
        if (primarySource != nullptr && primarySource->getBuffer()->getNumChannels() > 2)
            turnChannelsIntoStems();
    }
    else
    {
        {
            std::lock_guard<std::mutex> l (mono11kLock);
            primarySource = nullptr;
        }
        // Listeners first get audioSourceChanged with reason 6 and then audioLoadFinished with the
        // failure status. The file name stays set.
        clearAudio();
    }

    std::shared_ptr<juce::PositionableAudioSource> source = status == AudioFileLoader::Finished ? primarySource : nullptr;
    listeners.call ([&] (Listener& l) { l.audioLoadFinished (status, source, length); });
}

// Needs a non-null primarySource, which finishAudioLoad checks. The local buffer pointer keeps the
// samples alive after the install drops that source.
void AudioDataModel::turnChannelsIntoStems()
{
    // A multichannel file plays as stems: one mono track per channel.
    auto buffer = primarySource->getBuffer();
    {
        // The analyses read the whole recording, every channel mixed, as before.
        std::lock_guard<std::mutex> l (mono11kLock);
        // Must happen before the install below clears primarySource: a later request would go to
        // buildMono11kFromMix, which reads only tracks backed by a ProgressableMemoryAudioSource.
        if (audioBufferMono11k == nullptr)
            audioBufferMono11k = buildMono11kFromBuffer (*buffer);
    }
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    // The sources are views of one shared buffer: a six-channel file gives six sources, each
    // passed its own channel index.
    for (int c = 0; c < buffer->getNumChannels(); ++c)
        sources.push_back (std::make_shared<AudioBufferChannelAsAudioSource> (buffer, c));
    auto mixer = std::make_shared<MultiMixer> (sampleRate.get());
    mixer->setSources (sources, std::vector<int> (sources.size(), 1));

    // The finished song display already has one channel per file channel, so it is reused instead
    // of being drawn again. The overview display stays in place.
    stemsWaveform = songWaveform;
    if (stemsWaveform != nullptr && mixer->getNumSources() > 0)
        stemsWaveform->setMinMaxSupplier (mixer.get());
    songWaveform = nullptr;
    if (thumbnails != nullptr)
    {
        thumbnails->setStemsThumbnail (stemsWaveform, nullptr);
        thumbnails->setLargeThumbnail (nullptr, nullptr);
    }
    // Moves the song from primarySource to stemsMix, which then keeps the mixer alive.
    installAudioSource (audioFilename.get(), mixer, true, 2);
}

std::shared_ptr<ProgressMonitorTask> AudioDataModel::LoadStems (const juce::String& path, const std::vector<juce::File>& stemFiles,
                                                                bool)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int request = ++requestId;
    clearAudio();
    // As in LoadPrimaryAudio, the name must be in place before the loader's first report installs
    // the mix under it.
    setAudioFilename (path);
    if (path.isEmpty())
        return {};

    juce::WeakReference<AudioDataModel> self (this);
    auto callback = [self, request] (std::shared_ptr<MultiMixer> mixer, AudioStemFilesLoader::CallbackStatus status, int, int)
    {
        auto* model = self.get();
        if (model == nullptr || request != model->requestId)
            return;
        model->onStemsLoadStatus (std::move (mixer), status);
    };
    return AudioStemFilesLoader::OpenStemAudioFiles (stemFiles, true, std::move (callback), sampleRate.get(), false, -1.0, {}, true);
}

void AudioDataModel::onStemsLoadStatus (std::shared_ptr<MultiMixer> mixer, int status)
{
    switch (status)
    {
        case AudioStemFilesLoader::Started:
            if (mixer == nullptr)
                return;
            // Only samples that are ready are drawn now and the rest stays blank until Finished
            // rebuilds the display. Stem loads send no waveformDataAdded.
            stemsWaveform = buildStemsWaveform (*mixer);
            setThumbnails (nullptr, nullptr, stemsWaveform);
            installAudioSource (audioFilename.get(), mixer, true, 0);
            break;
        case AudioStemFilesLoader::Finished:
            // The files are in memory now: draw them whole.
            updateStemsWaveformDisplay();
            juce::Logger::writeToLog ("Stem files finished loading");
            listeners.call ([&] (Listener& l) { l.audioLoadFinished (AudioFileLoader::Finished, stemsMix, audioLength.get()); });
            break;
        // Every status other than Started and Finished ends up here and removes the audio.
        default:
            clearAudio();
            listeners.call ([&] (Listener& l) { l.audioLoadFinished (status, nullptr, 0.0); });
            break;
    }
}

// Reads the track buffers directly, without gains or mutes, so the display does not depend on
// mixer settings. Returns null for a mixer without channels or length.
std::shared_ptr<WaveformDisplay> AudioDataModel::buildStemsWaveform (MultiMixer& mixer) const
{
    const int channels = mixer.getNumChannels();
    // The display counts samples in int, so a longer mix is cut at the largest int.
    const int count = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), mixer.getTotalLength());
    if (channels <= 0 || count <= 0)
        return nullptr;

    auto display = std::make_shared<WaveformDisplay> (1024, count, (int) mixer.getSampleRate(), channels, false);
    // Every channel of every track becomes one channel of the display, a chunk at a time.
    constexpr int kChunk = 65536;
    juce::AudioBuffer<float> chunk (channels, kChunk);
    for (int from = 0; from < count; from += kChunk)
    {
        const int n = juce::jmin (kChunk, count - from);
        // Tracks that are short, still loading or not in memory write less than a full chunk;
        // without clearing, samples of the previous chunk would show there.
        chunk.clear();
        int channel = 0;
        for (int t = 0; t < mixer.getNumSources(); ++t)
        {
            const int k = juce::jmax (0, mixer.getTrackChannelCount (t));
            auto memory = std::dynamic_pointer_cast<ProgressableMemoryAudioSource> (mixer.getSource (t));
            if (memory != nullptr)
            {
                const auto& audio = memory->getBuffer()->audio;
                const int ready = juce::jmin (memory->getBuffer()->getReadyCount(), audio.getNumSamples());
                // Limits the copy to loaded samples. With 100000 ready, the chunk at 65536 copies
                // 34464, and the one at 131072 copies none because the difference is negative.
                const int m = juce::jlimit (0, n, ready - from);
                // A track with more channels than its buffer repeats the buffer's last one, so a
                // mono buffer fills both channels of a stereo track.
                for (int c = 0; c < k && channel + c < channels && m > 0; ++c)
                    chunk.copyFrom (channel + c, 0, audio, juce::jmin (c, audio.getNumChannels() - 1), from, m);
            }
            // Advances even when nothing was copied, so later tracks keep their place: tracks of
            // 2, 1 and 2 channels start at 0, 2 and 3.
            channel += k;
        }
        display->addBlock (chunk, 0, n);
    }
    // A raw pointer: the caller must hold the mixer, as stemsMix does.
    display->setMinMaxSupplier (&mixer);
    return display;
}

void AudioDataModel::setStemsSource (std::shared_ptr<MultiMixer> mixer, bool songHasPrimaryAudio)
{
    // A mixer whose tracks changed in place is the same pointer and stops here;
    // updateStemsWaveformDisplay handles that case.
    if (mixer == stemsMix)
        return;
    {
        std::lock_guard<std::mutex> l (mono11kLock);
        stemsMix = std::move (mixer);
    }
    stemsWaveform = stemsMix != nullptr ? buildStemsWaveform (*stemsMix) : nullptr;
    if (thumbnails != nullptr)
        thumbnails->setStemsThumbnail (stemsWaveform, nullptr);
    if (auto* stems = DataModelStore::TryGet<StemsDataModel>())
        stems->attachMixer (stemsMix, songHasPrimaryAudio);
    // The length is still the song's; this method does not take over the new mixer's.
    listeners.call ([this] (Listener& l) { l.stemsSourceChanged (stemsMix, audioLength.get()); });
}

void AudioDataModel::updateStemsWaveformDisplay()
{
    // Builds a new object instead of refilling the old one, so the stored pointer changes and the
    // thumbnail listeners are told.
    stemsWaveform = stemsMix != nullptr ? buildStemsWaveform (*stemsMix) : nullptr;
    if (thumbnails != nullptr)
        thumbnails->setStemsThumbnail (stemsWaveform, nullptr);
}

void AudioDataModel::cancelPendingLoad()
{
    // Also stops a chain of addWaveformChunk calls. Audio already installed stays, and the dropped
    // load sends no audioLoadFinished.
    ++requestId;
}

void AudioDataModel::unloadAudio()
{
    {
        std::lock_guard<std::mutex> l (mono11kLock);
        audioBufferMono11k = nullptr;
    }
    songWaveform = overviewWaveform = stemsWaveform = nullptr;
    setThumbnails (nullptr, nullptr, nullptr);
    // The empty name also triggers audioFilenameChanged if a name was set. requestId is not
    // changed here; cancelPendingLoad does that.
    installAudioSource ({}, nullptr, false, 6);
}

juce::Result AudioDataModel::loadExtractedVideoAudio (const juce::String& path, std::shared_ptr<juce::AudioBuffer<float>> given,
                                                      double rate)
{
    // Both checks come before any change, so a refused buffer leaves the current audio and a
    // running load untouched.
    if (given == nullptr || given->getNumChannels() != 2 || given->getNumSamples() == 0)
        return juce::Result::fail ("The extracted video audio is empty or is not stereo");
    if (std::abs (rate - kWorkingRate) > 0.01)
        return juce::Result::fail ("The extracted video audio is not 44.1 kHz");

    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer (path, rate, 2, 0, 0));
    // After the move the caller's buffer is reset to an empty one.
    buffer->audio = std::move (*given);
    *given = juce::AudioBuffer<float>();
    // Readers stop at the ready count, so without this the analysis copy would treat the whole
    // song as silence.
    buffer->setReadyCount (buffer->getNumSamples());

    const int request = ++requestId;
    clearAudio();
    setAudioFilename (path);
    createWaveformDisplays (*buffer);

    auto source = std::make_shared<ProgressableMemoryAudioSource> (buffer, rate);
    installAudioSource (path, source, false, 0);
    if (songWaveform != nullptr)
        songWaveform->setMinMaxSupplier (source.get());

    // The first chunk is added before this method returns. Audio of at most 88200 samples also
    // finishes here, so audioLoadFinished arrives before the result does.
    addWaveformChunk (buffer, request, 0);
    return juce::Result::ok();
}

void AudioDataModel::addWaveformChunk (ReferenceCountedBuffer::Ptr buffer, int request, int from)
{
    // A newer request or a clear ends the chain silently, without audioLoadFinished.
    if (request != requestId || songWaveform == nullptr || overviewWaveform == nullptr)
        return;

    const int count = buffer->getNumSamples();
    // 200000 samples take three turns: [0, 88200), [88200, 176400) and [176400, 200000); the last
    // one finishes the load.
    const int to = juce::jmin (from + kWaveformChunk, count);
    if (to > from)
    {
        songWaveform->addBlock (buffer->audio, from, to - from);
        overviewWaveform->addBlock (buffer->audio, from, to - from);
        listeners.call ([&] (Listener& l) { l.waveformDataAdded (primarySource, from, to); });
    }

    if (to < count)
    {
        // The model may be gone before the message arrives, hence the weak reference; the captured
        // buffer pointer keeps the samples alive until then.
        juce::WeakReference<AudioDataModel> self (this);
        juce::MessageManager::callAsync ([self, buffer, request, to]
        {
            if (auto* model = self.get())
                model->addWaveformChunk (buffer, request, to);
        });
    }
    else
    {
        finishAudioLoad (AudioFileLoader::Finished);
    }
}

std::shared_ptr<std::vector<double>> AudioDataModel::getAudioBufferMono11k (bool computeIfMissing)
{
    // Held during the whole computation: a second caller waits and gets the same vector, and a
    // source change waits too. The mutex is not recursive, so the build methods must not call back
    // into this one.
    std::lock_guard<std::mutex> l (mono11kLock);
    if (audioBufferMono11k == nullptr && computeIfMissing && primarySource != nullptr)
        audioBufferMono11k = buildMono11kFromBuffer (*primarySource->getBuffer());
    else if (audioBufferMono11k == nullptr && computeIfMissing && stemsMix != nullptr)
        audioBufferMono11k = buildMono11kFromMix (*stemsMix);
    // Null if nothing could or should be built. Callers share ownership, so a vector they hold
    // survives clearAudio and unloadAudio, which drop only the model's pointer.
    return audioBufferMono11k;
}

std::shared_ptr<std::vector<double>> AudioDataModel::buildMono11kFromBuffer (const ReferenceCountedBuffer& buffer) const
{
    const double rate = buffer.sampleRate > 0.0 ? buffer.sampleRate : sampleRate.get();
    // Only samples that have loaded are read; the rest of the song counts as silence.
    const int n = juce::jmin (buffer.getReadyCount(), buffer.getNumSamples());
    // The builder is told the full length although only n frames may follow.
    AnalysisCopyBuilder builder (rate, buffer.getNumSamples());
    const auto& audio = buffer.audio;
    if (audio.hasBeenCleared() || audio.getNumChannels() == 0)
        builder.addSilence (n);
    else
        builder.addFrames (audio.getArrayOfReadPointers(), audio.getNumChannels(), n);
    return builder.finish();
}

std::shared_ptr<std::vector<double>> AudioDataModel::buildMono11kFromMix (MultiMixer& mix) const
{
    // Sums the tracks as they are mixed (gains, mutes) straight from their buffers: the mixer's
    // own read position belongs to playback and is not touched.
    const int count = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), mix.getTotalLength());
    const double rate = mix.getSampleRate() > 0.0 ? mix.getSampleRate() : sampleRate.get();
    AnalysisCopyBuilder builder (rate, count);
    constexpr int kChunk = 65536;
    juce::AudioBuffer<float> sum (2, kChunk);
    for (int from = 0; from < count; from += kChunk)
    {
        const int n = juce::jmin (kChunk, count - from);
        sum.clear();
        for (int t = 0; t < mix.getNumSources(); ++t)
        {
            auto memory = std::dynamic_pointer_cast<ProgressableMemoryAudioSource> (mix.getSource (t));
            // Muted tracks and those without an in-memory buffer add nothing.
            if (memory == nullptr || mix.isMuted (t))
                continue;
            const auto& audio = memory->getBuffer()->audio;
            const int m = juce::jlimit (0, n, juce::jmin (memory->getBuffer()->getReadyCount(), audio.getNumSamples()) - from);
            // A mono track is added to both sides; channels beyond the second are not read.
            for (int c = 0; c < 2 && m > 0 && audio.getNumChannels() > 0; ++c)
                sum.addFrom (c, 0, audio, juce::jmin (c, audio.getNumChannels() - 1), from, m, mix.getGain (t));
        }
        // All n frames are passed on, silent ones included, so that later chunks keep their
        // position in time.
        builder.addFrames (sum.getArrayOfReadPointers(), 2, n);
    }
    return builder.finish();
}
