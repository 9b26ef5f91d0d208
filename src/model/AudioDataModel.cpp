#include "model/AudioDataModel.h"
#include "app/AudioThumbnailDataModel.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "audio/SpeexResampler.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double kWorkingRate = 44100.0;
constexpr double kAnalysisRate = 11025.0;
constexpr int kScratch = 32768;
}

AudioDataModel::AudioDataModel (juce::ValueTree tree) : state (std::move (tree))
{
    // Loaded audio is session state, not an edit: no undo manager.
    sampleRate.referTo (state, IDs::sampleRate, nullptr, kWorkingRate);
    audioFilename.referTo (state, IDs::audioFilename, nullptr);
    audioLength.referTo (state, IDs::audioLength, nullptr, 0.0);
    if (! state.hasProperty (IDs::sampleRate) || (double) state[IDs::sampleRate] != kWorkingRate)
        sampleRate.setValue (kWorkingRate, nullptr);
}

AudioDataModel::~AudioDataModel()
{
    masterReference.clear();
}

void AudioDataModel::attachAudioThumbnailDataModel()
{
    if (thumbnails == nullptr)
        thumbnails = DataModelStore::Get<AudioThumbnailDataModel>();
}

std::shared_ptr<juce::PositionableAudioSource> AudioDataModel::getCurrentSource() const
{
    // TODO(lyrovant): the stem mix when only stems play; waits for MultiMixer (stems issue).
    return primarySource;
}

void AudioDataModel::setAudioFilename (const juce::String& name)
{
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

void AudioDataModel::installAudioSource (const juce::String& name, std::shared_ptr<juce::PositionableAudioSource> source,
                                         bool isStems, int reason)
{
    setAudioFilename (name);
    // TODO(lyrovant): tell StemsDataModel whether the song has its own audio (! isStems) and,
    // after storing the source, call StemsDataModel::attachMixer (stemsMix, ! isStems); waits for
    // the stems model's mixer interface (stems issue).

    const double length = source != nullptr && sampleRate.get() > 0.0 ? (double) source->getTotalLength() / sampleRate.get() : 0.0;
    if (length != audioLength.get() || ! state.hasProperty (IDs::audioLength))
        audioLength.setValue (length, nullptr);

    {
        std::lock_guard<std::mutex> l (mono11kLock);
        if (isStems)
        {
            primarySource = nullptr;
            // TODO(lyrovant): stemsMix = std::dynamic_pointer_cast<MultiMixer> (source); waits for MultiMixer.
        }
        else
        {
            primarySource = std::dynamic_pointer_cast<ProgressableMemoryAudioSource> (source);
            stemsMix = nullptr;
        }
    }

    listeners.call ([&] (Listener& l) { l.audioSourceChanged (source, audioLength.get(), isStems, reason); });
}

void AudioDataModel::clearAudio()
{
    {
        std::lock_guard<std::mutex> l (mono11kLock);
        audioBufferMono11k = nullptr;
        primarySource = nullptr;
        stemsMix = nullptr;
    }
    audioLength.setValue (0.0, nullptr);
    songWaveform = overviewWaveform = stemsWaveform = nullptr;
    setThumbnails (nullptr, nullptr, nullptr);
    installAudioSource (audioFilename.get(), nullptr, false, 6);
}

std::shared_ptr<ProgressMonitorTask> AudioDataModel::LoadPrimaryAudio (const juce::String& path, bool runInBackground)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int request = ++requestId;
    clearAudio();
    setAudioFilename (path);
    if (path.isEmpty())
        return {};

    juce::WeakReference<AudioDataModel> self (this);
    auto callback = [self, request] (ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int, int)
    {
        auto* model = self.get();
        if (model == nullptr || request != model->requestId)
            return; // a stale report: its buffer is released with the lambda's copy
        model->onPrimaryAudioLoadStatus (std::move (buffer), status);
    };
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
            createWaveformDisplays (*buffer);
            auto source = std::make_shared<ProgressableMemoryAudioSource> (buffer, 0.0);
            installAudioSource (audioFilename.get(), source, false, 0);
            if (songWaveform != nullptr)
                songWaveform->setMinMaxSupplier (source.get());
            break;
        }
        case AudioFileLoader::Progress:
        {
            if (buffer == nullptr || songWaveform == nullptr || overviewWaveform == nullptr)
                return;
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
        // TODO(lyrovant): audio with more than two channels becomes stems here (one
        // AudioBufferChannelAsAudioSource per channel in a MultiMixer, reason 2); waits for
        // MultiMixer (stems issue). Until then the first two channels play.
    }
    else
    {
        {
            std::lock_guard<std::mutex> l (mono11kLock);
            primarySource = nullptr;
        }
        clearAudio();
    }

    std::shared_ptr<juce::PositionableAudioSource> source = status == AudioFileLoader::Finished ? primarySource : nullptr;
    listeners.call ([&] (Listener& l) { l.audioLoadFinished (status, source, length); });
}

std::shared_ptr<ProgressMonitorTask> AudioDataModel::LoadStems (const juce::String& path, const std::vector<juce::File>&, bool)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++requestId;
    clearAudio();
    setAudioFilename (path);
    if (path.isEmpty())
        return {};

    // TODO(lyrovant): AudioStemFilesLoader::OpenStemAudioFiles and onStemsLoadStatus; waits for
    // the stem loader and MultiMixer (stems issue). Reported as "no reader" meanwhile.
    std::cerr << "ERROR: loading a song from stem files is not available yet." << std::endl;
    juce::WeakReference<AudioDataModel> self (this);
    const int request = requestId;
    juce::MessageManager::callAsync ([self, request]
    {
        if (auto* model = self.get(); model != nullptr && model->requestId == request)
            model->listeners.call ([] (Listener& l) { l.audioLoadFinished (AudioFileLoader::NoReader, nullptr, 0.0); });
    });
    return {};
}

void AudioDataModel::setStemsSource (std::shared_ptr<MultiMixer> mixer, bool)
{
    if (mixer == stemsMix)
        return;
    stemsMix = std::move (mixer);
    // TODO(lyrovant): build the stem waveform display, fill it and call StemsDataModel::attachMixer;
    // waits for MultiMixer (stems issue).
    listeners.call ([this] (Listener& l) { l.stemsSourceChanged (stemsMix, audioLength.get()); });
}

void AudioDataModel::updateStemsWaveformDisplay()
{
    if (stemsMix == nullptr)
    {
        stemsWaveform = nullptr;
        if (thumbnails != nullptr)
            thumbnails->setStemsThumbnail (nullptr, nullptr);
    }
    // TODO(lyrovant): rebuild the stem displays from the mixer; waits for MultiMixer (stems issue).
}

void AudioDataModel::cancelPendingLoad()
{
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
    installAudioSource ({}, nullptr, false, 6);
}

juce::Result AudioDataModel::loadExtractedVideoAudio (const juce::String& path, std::shared_ptr<juce::AudioBuffer<float>> given,
                                                      double rate)
{
    if (given == nullptr || given->getNumChannels() != 2 || given->getNumSamples() == 0)
        return juce::Result::fail ("The extracted video audio is empty or is not stereo");
    if (std::abs (rate - kWorkingRate) > 0.01)
        return juce::Result::fail ("The extracted video audio is not 44.1 kHz");

    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer (path, rate, 2, 0, 0));
    buffer->audio = std::move (*given);
    *given = juce::AudioBuffer<float>();
    buffer->setReadyCount (buffer->getNumSamples());

    const int request = ++requestId;
    clearAudio();
    setAudioFilename (path);
    createWaveformDisplays (*buffer);

    auto source = std::make_shared<ProgressableMemoryAudioSource> (buffer, rate);
    installAudioSource (path, source, false, 0);
    if (songWaveform != nullptr)
        songWaveform->setMinMaxSupplier (source.get());

    addWaveformChunk (buffer, request, 0);
    return juce::Result::ok();
}

void AudioDataModel::addWaveformChunk (ReferenceCountedBuffer::Ptr buffer, int request, int from)
{
    if (request != requestId || songWaveform == nullptr || overviewWaveform == nullptr)
        return;

    const int count = buffer->getNumSamples();
    const int to = juce::jmin (from + kWaveformChunk, count);
    if (to > from)
    {
        songWaveform->addBlock (buffer->audio, from, to - from);
        overviewWaveform->addBlock (buffer->audio, from, to - from);
        listeners.call ([&] (Listener& l) { l.waveformDataAdded (primarySource, from, to); });
    }

    if (to < count)
    {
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
    std::lock_guard<std::mutex> l (mono11kLock);
    if (audioBufferMono11k == nullptr && computeIfMissing && primarySource != nullptr)
        audioBufferMono11k = buildMono11kFromBuffer (*primarySource->getBuffer());
    // TODO(lyrovant): build it from the stem mix when only stems play; waits for MultiMixer.
    return audioBufferMono11k;
}

std::shared_ptr<std::vector<double>> AudioDataModel::buildMono11kFromBuffer (const ReferenceCountedBuffer& buffer) const
{
    const double rate = buffer.sampleRate > 0.0 ? buffer.sampleRate : sampleRate.get();
    // Only samples that have loaded are read; the rest of the song counts as silence.
    const int n = juce::jmin (buffer.getReadyCount(), buffer.getNumSamples());
    const auto m = (int) std::llround ((double) buffer.getNumSamples() * kAnalysisRate / rate);
    auto result = std::make_shared<std::vector<double>> ((size_t) m + 4, 0.0);

    SpeexResampler resampler (1, rate, kAnalysisRate, 4);
    if (! resampler.isValid() || m <= 0)
        return result;
    // Without the filter delay the analysis copy lines up with the song's samples.
    resampler.skipZeros();

    std::vector<float> input ((size_t) kScratch, 0.0f);
    std::vector<float> output ((size_t) m, 0.0f);
    const auto& audio = buffer.audio;
    const bool cleared = audio.hasBeenCleared();
    int p = 0, owed = m;
    size_t written = 0;

    while (owed > 0)
    {
        const int k = juce::jmin (n - p, kScratch);
        unsigned inLen;
        if (k > 0)
        {
            if (cleared)
                std::fill (input.begin(), input.begin() + k, 0.0f);
            else if (audio.getNumChannels() == 1)
                std::copy_n (audio.getReadPointer (0, p), k, input.begin());
            else
                for (int i = 0; i < k; ++i)
                    input[(size_t) i] = (audio.getSample (0, p + i) + audio.getSample (1, p + i)) * 0.5f;
            p += k;
            inLen = (unsigned) k;
        }
        else
        {
            // Input used up: zeros push the filter's tail out.
            std::fill (input.begin(), input.begin() + 1024, 0.0f);
            inLen = 1024;
        }

        unsigned outLen = (unsigned) owed;
        resampler.processChannel (0, input.data(), inLen, output.data(), outLen);
        if (outLen == 0)
            break;
        for (unsigned i = 0; i < outLen && written < result->size(); ++i)
            (*result)[written++] = output[i];
        owed -= (int) outLen;
    }

    double lo = 0, hi = 0;
    for (auto v : *result)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    // The gain stops at +40 dB: a silent recording's noise floor (dither, hiss, a few LSB)
    // raised to full scale is loud noise the analysis would take for music.
    const double peak = std::max (std::abs (lo), hi);
    if (peak > 0.0)
    {
        const double gain = std::min (0.99 / peak, kMaxAnalysisGain);
        for (auto& v : *result)
            v *= gain;
    }
    return result;
}
