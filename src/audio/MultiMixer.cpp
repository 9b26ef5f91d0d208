/*
 * Mixes several audio sources into one output block, with a gain, pan and mute for each track.
 * Control threads change the track list under a lock; mixNextBlock only tries that lock and gives
 * silence when it is busy. Seeks, the length and the published position travel through atomics, so
 * a seek is left pending until the next block that gets the lock and is then given to all sources
 * at once. The channel map links mixer channels to the sources that supply their minimum and
 * maximum values; it holds raw pointers and must be rebuilt or cleared whenever a source is
 * changed or dropped.
 */
#include "audio/MultiMixer.h"

#include "audio/PanLaw.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/ReferenceCountedBuffer.h"

namespace
{
// The scratch block is sized once and never grows on the audio thread: longer blocks are mixed
// in pieces, wider destinations take only their first kScratchChannels channels from the tracks.
constexpr int kScratchChannels = 8;
constexpr int kMinScratchSamples = 4096;

/** A stem vector seen as a song buffer without copying it: the buffer's channels point into the
    vector, which this object keeps alive. */
class VectorBackedBuffer : public ReferenceCountedBuffer
{
public:
    VectorBackedBuffer (std::shared_ptr<std::vector<float>> data, double rate)
        : ReferenceCountedBuffer ("stem", rate, 0, 0, 0), keep (std::move (data))
    {
        // The vector holds the left channel and then the right one, not interleaved: 10 values
        // give m = 5, with channel 0 at 0 to 4 and channel 1 at 5 to 9. An odd last value is not
        // used. keep is read here because data has already been moved from.
        const int m = (int) (keep->size() / 2);
        float* channels[2] = { keep->data(), keep->data() + m };
        audio = juce::AudioBuffer<float> (channels, 2, m);
        setReadyCount (m);
    }

private:
    std::shared_ptr<std::vector<float>> keep;
};
} // namespace

MultiMixer::MultiMixer (double rate) : scratch (kScratchChannels, kMinScratchSamples), sampleRate (rate > 0.0 ? rate : 44100.0)
{
    resetMixSlots (0);
}

MultiMixer::~MultiMixer()
{
    releaseResources();
}

void MultiMixer::resetMixSlots (int count)
{
    // Resets the whole table and publishes the count last, so a thread that sees the new count
    // finds default values behind it. The count may exceed kMaxMixTracks, hence the jmin where
    // slots are accessed.
    for (int i = 0; i < kMaxMixTracks; ++i)
    {
        gains[(size_t) i].store (1.0f, std::memory_order_relaxed);
        pans[(size_t) i].store (0.0f, std::memory_order_relaxed);
        mutes[(size_t) i].store (false, std::memory_order_relaxed);
    }
    numMixEntries.store (count, std::memory_order_release);
}

void MultiMixer::updateCachedLength()
{
    // Takes the first track present, not the longest: an empty slot followed by tracks of 1000 and
    // 2000 samples gives 1000. It walks sources, so callers hold the lock; readers of the cached
    // value do not need it.
    juce::int64 length = 0;
    for (auto& s : sources)
        if (s != nullptr)
        {
            length = s->getTotalLength();
            break;
        }
    cachedLength.store (length, std::memory_order_release);
}

bool MultiMixer::setSources (const std::vector<std::shared_ptr<juce::PositionableAudioSource>>& newSources,
                             std::vector<int> counts)
{
    // Also empties sources, so the loop below appends to an empty list.
    releaseResources();
    {
        const juce::ScopedLock sl (lock);
        names.clear();
        channelCounts.clear();
        channelMap.clear();
        channelTotal = 0;
        prepared = false;
        blockSize = 0;
        sampleRate = 44100.0;

        int runningSum = 0;
        for (size_t i = 0; i < newSources.size(); ++i)
        {
            const auto& s = newSources[i];
            // A track without a count gets 0 channels: it is still mixed but has no entry in the
            // channel map.
            const int count = i < counts.size() ? counts[i] : 0;
            sources.push_back (s);
            names.push_back ("Trk_" + juce::String ((int) sources.size()));
            channelCounts.push_back (count);
            // Null when the source is null or cannot supply minimum and maximum values; getMinMax
            // then returns an empty range for its channels.
            auto* supplier = dynamic_cast<AudioMinMaxSupplier<float>*> (s.get());
            // Each channel stores the first channel of its track. Counts 2, 1, 2 give 0, 0, 2, 3,
            // 3, so mixer channel 4 is channel 4 - 3 = 1 of the third track.
            for (int c = 0; c < count; ++c)
                channelMap.push_back ({ supplier, runningSum });
            // Null sources with a count still take up channel numbers here, while channelTotal
            // below leaves them out.
            runningSum += juce::jmax (0, count);
            if (s != nullptr && count > 0)
                channelTotal += count;
        }
        if ((int) channelMap.size() != runningSum)
            channelMap.clear();
        updateCachedLength();
        pendingSeek.store (-1);
        publishedPosition.store (0);
    }
    resetMixSlots ((int) newSources.size());
    return true;
}

bool MultiMixer::setStemBuffers (const std::vector<std::shared_ptr<std::vector<float>>>& stems)
{
    // Read before clear, which sets the rate to 0.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    clear();
    const juce::ScopedLock sl (lock);
    sampleRate = rate;
    for (const auto& stem : stems)
    {
        // A null stem becomes an empty track instead of being skipped, so track numbers still
        // match the positions in stems.
        auto data = stem != nullptr ? stem : std::make_shared<std::vector<float>>();
        ReferenceCountedBuffer::Ptr buffer (new VectorBackedBuffer (data, sampleRate));
        auto source = std::make_shared<ProgressableMemoryAudioSource> (buffer, sampleRate);
        sources.push_back (source);
        names.push_back ("Trk_" + juce::String ((int) sources.size()));
        channelCounts.push_back (2);
        // Both entries use channelTotal before it grows, so the third stem gets channels 4 and 5
        // with first channel 4.
        channelMap.push_back ({ source.get(), channelTotal });
        channelMap.push_back ({ source.get(), channelTotal });
        channelTotal += 2;
    }
    if ((int) channelMap.size() != channelTotal)
        channelMap.clear();
    updateCachedLength();
    resetMixSlots ((int) sources.size());
    return true;
}

void MultiMixer::clear()
{
    // Takes the lock by itself and frees the old sources after letting it go, so it is called
    // before the lock below.
    releaseResources();
    const juce::ScopedLock sl (lock);
    names.clear();
    channelCounts.clear();
    channelMap.clear();
    channelTotal = 0;
    prepared = false;
    blockSize = 0;
    // A rate of 0 marks the mixer as not set up: replaceSource then skips preparing, and
    // setStemBuffers falls back to 44100.
    sampleRate = 0.0;
    cachedLength.store (0);
    pendingSeek.store (-1);
    publishedPosition.store (0);
    resetMixSlots (0);
}

bool MultiMixer::replaceSource (int track, std::shared_ptr<juce::PositionableAudioSource> source, int numChannels)
{
    if (source == nullptr || numChannels <= 0)
        return false;

    // Works in three steps: note the state under the lock, prepare the new source without it, then
    // swap under the lock again. Preparing may take long, and a held lock would make mixNextBlock
    // silent meanwhile.
    bool wasPrepared = false;
    int preparedBlock = 0;
    double preparedRate = 0.0;
    juce::int64 position = -1;
    {
        const juce::ScopedLock sl (lock);
        if (track < 0 || track >= (int) sources.size() || track >= (int) channelCounts.size())
            return false;
        wasPrepared = prepared && blockSize > 0 && sampleRate > 0.0;
        preparedBlock = blockSize;
        preparedRate = sampleRate;
        // The first track present stands for all of them, as they advance together. With no track
        // present the position stays -1 and the new source keeps its own.
        for (auto& s : sources)
            if (s != nullptr)
            {
                position = s->getNextReadPosition();
                break;
            }
    }

    if (wasPrepared)
        source->prepareToPlay (preparedBlock, preparedRate);
    if (position >= 0)
        source->setNextReadPosition (position);

    std::shared_ptr<juce::PositionableAudioSource> setAside;
    bool result = false;
    {
        const juce::ScopedLock sl (lock);
        // Checked a second time because the track list may have changed while the lock was free.
        if (track >= 0 && track < (int) sources.size() && track < (int) channelCounts.size())
        {
            // Replacing a track with the source it already has must not set it aside, or the
            // source in use would be released below.
            if (sources[(size_t) track] != source)
                setAside = std::move (sources[(size_t) track]);
            sources[(size_t) track] = source;
            channelCounts[(size_t) track] = numChannels;
            rebuildChannelMap();
            updateCachedLength();
            result = true;
        }
        else
        {
            // The track is gone, so the new source, which may already be prepared, is the one to
            // release.
            setAside = source;
        }
    }

    // Released and, when this was the last reference, freed here on the calling thread.
    if (setAside != nullptr)
        setAside->releaseResources();
    return result;
}

bool MultiMixer::removeSource (int track)
{
    std::shared_ptr<juce::PositionableAudioSource> removed;
    {
        const juce::ScopedLock sl (lock);
        if (track < 0 || track >= (int) sources.size())
            return false;
        removed = std::move (sources[(size_t) track]);
        // The slot is emptied, not erased, so the numbers, names and gains of later tracks stay
        // valid. Its channel count stays as well, which keeps the channel numbers of later tracks
        // in place.
        sources[(size_t) track] = nullptr;
        rebuildChannelMap();
        updateCachedLength();
    }
    if (removed != nullptr)
        removed->releaseResources();
    return true;
}

void MultiMixer::rebuildChannelMap()
{
    // Callers already hold this lock; taking it again works because a JUCE critical section can be
    // re-entered by the same thread.
    const juce::ScopedLock sl (lock);
    channelTotal = 0;
    channelMap.clear();
    int runningSum = 0;
    for (size_t i = 0; i < channelCounts.size(); ++i)
    {
        // With counts 2, 2, 1 and the middle track removed, the first channels are 0, 0, 2, 2, 4,
        // the middle two with a null supplier. channelTotal is then 3, while getNumChannels still
        // gives 5.
        const int k = channelCounts[i];
        if (k <= 0)
            continue;
        auto* source = i < sources.size() ? sources[i].get() : nullptr;
        auto* supplier = dynamic_cast<AudioMinMaxSupplier<float>*> (source);
        for (int c = 0; c < k; ++c)
            channelMap.push_back ({ supplier, runningSum });
        if (source != nullptr)
            channelTotal += k;
        runningSum += k;
    }
    if ((int) channelMap.size() != runningSum)
        channelMap.clear();
}

void MultiMixer::setTrackName (int track, const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    if (track >= 0 && track < (int) names.size())
        names[(size_t) track] = name;
}

juce::String MultiMixer::getTrackName (int track) const
{
    const juce::ScopedLock sl (lock);
    return track >= 0 && track < (int) names.size() ? names[(size_t) track] : juce::String();
}

int MultiMixer::getNumSources() const
{
    const juce::ScopedLock sl (lock);
    return (int) sources.size();
}

std::shared_ptr<juce::PositionableAudioSource> MultiMixer::getSource (int track) const
{
    const juce::ScopedLock sl (lock);
    return track >= 0 && track < (int) sources.size() ? sources[(size_t) track] : nullptr;
}

bool MultiMixer::hasSource (int track) const
{
    return getSource (track) != nullptr;
}

int MultiMixer::getTrackChannelCount (int track) const
{
    const juce::ScopedLock sl (lock);
    return track >= 0 && track < (int) channelCounts.size() ? channelCounts[(size_t) track] : 0;
}

int MultiMixer::getNumChannels() const
{
    const juce::ScopedLock sl (lock);
    int sum = 0;
    for (int c : channelCounts)
        sum += juce::jmax (0, c);
    return sum;
}

int MultiMixer::getChannelTotal() const
{
    const juce::ScopedLock sl (lock);
    // Leaves out the channels of empty slots, unlike getNumChannels, so the two differ after
    // removeSource.
    return channelTotal;
}

void MultiMixer::setGain (int track, float gain) noexcept
{
    // A track out of range is ignored. Relaxed order is enough because each value stands alone,
    // and a playing mix picks it up at its next chunk.
    if (track >= 0 && track < juce::jmin (getNumGains(), kMaxMixTracks))
        gains[(size_t) track].store (gain, std::memory_order_relaxed);
}

float MultiMixer::getGain (int track) const noexcept
{
    // Gives 0 for a track without a slot, although mixChunk plays tracks beyond the table at gain
    // 1.
    return track >= 0 && track < juce::jmin (getNumGains(), kMaxMixTracks) ? gains[(size_t) track].load (std::memory_order_relaxed) : 0.0f;
}

void MultiMixer::setPan (int track, float pan) noexcept
{
    if (track >= 0 && track < juce::jmin (getNumGains(), kMaxMixTracks))
        pans[(size_t) track].store (pan, std::memory_order_relaxed);
}

float MultiMixer::getPan (int track) const noexcept
{
    return track >= 0 && track < juce::jmin (getNumGains(), kMaxMixTracks) ? pans[(size_t) track].load (std::memory_order_relaxed) : 0.0f;
}

void MultiMixer::setMuted (int track, bool muted) noexcept
{
    if (track >= 0 && track < juce::jmin (getNumGains(), kMaxMixTracks))
        mutes[(size_t) track].store (muted, std::memory_order_relaxed);
}

bool MultiMixer::isMuted (int track) const noexcept
{
    return track >= 0 && track < juce::jmin (getNumGains(), kMaxMixTracks) && mutes[(size_t) track].load (std::memory_order_relaxed);
}

//==============================================================================
void MultiMixer::prepareToPlay (int newBlockSize, double rate)
{
    const int wanted = juce::jmax (kMinScratchSamples, newBlockSize);
    const juce::ScopedLock sl (lock);
    // Grows and never shrinks. All allocation for the scratch block happens in the constructor or
    // here, so mixing itself does not need any.
    if (scratch.getNumSamples() < wanted)
        scratch.setSize (kScratchChannels, wanted, false, false, true);
    blockSize = newBlockSize;
    sampleRate = rate;
    for (auto& s : sources)
        if (s != nullptr)
            s->prepareToPlay (newBlockSize, rate);
    prepared = true;
}

void MultiMixer::releaseResources()
{
    // Declared outside the locked scope so that the sources it takes over are destroyed after the
    // lock is free. The mixer has no tracks left after this call, so playing again needs new
    // sources and not just prepareToPlay.
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> dropped;
    {
        const juce::ScopedLock sl (lock);
        for (auto& s : sources)
            if (s != nullptr)
                s->releaseResources();
        dropped.swap (sources);
        channelMap.clear();
        prepared = false;
        cachedLength.store (0);
        publishedPosition.store (0);
        pendingSeek.store (-1);
    }
}

void MultiMixer::setNextReadPosition (juce::int64 newPosition)
{
    // Negative positions become 0, which also keeps them apart from -1, the mark for no pending
    // seek.
    newPosition = juce::jmax ((juce::int64) 0, newPosition);
    pendingSeek.store (newPosition, std::memory_order_release);
}

juce::int64 MultiMixer::getNextReadPosition() const
{
    const auto pending = pendingSeek.load (std::memory_order_acquire);
    // A seek not applied yet is reported first, so a caller reads back the position it has just
    // set, even while nothing is playing.
    return pending >= 0 ? pending : publishedPosition.load (std::memory_order_acquire);
}

juce::int64 MultiMixer::getTotalLength() const
{
    return cachedLength.load (std::memory_order_acquire);
}

juce::Range<float> MultiMixer::getMinMax (int channel, int startSample, int numSamples) const
{
    const juce::ScopedLock sl (lock);
    if (channel < 0 || channel >= (int) channelMap.size())
        return {};
    const auto& entry = channelMap[(size_t) channel];
    if (entry.supplier == nullptr)
        return {};
    // Called with the lock held, so the source behind the raw pointer cannot be dropped during the
    // call. The supplier gets its own channel number: mixer channel 5 with first channel 4 becomes
    // 1.
    return entry.supplier->getMinMax (channel - entry.firstChannel, startSample, numSamples);
}

//==============================================================================
void MultiMixer::applyPendingSeek()
{
    // Read and cleared in one step, so a seek set by another thread right after this stays pending
    // for the next block instead of being lost. The caller holds the lock.
    const auto seek = pendingSeek.exchange (-1, std::memory_order_acq_rel);
    if (seek < 0)
        return;
    for (auto& s : sources)
        if (s != nullptr)
            s->setNextReadPosition (seek);
    publishedPosition.store (seek, std::memory_order_release);
}

void MultiMixer::mixNextBlock (const juce::AudioSourceChannelInfo& info)
{
    auto& dest = *info.buffer;
    const int n = info.numSamples;
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || sources.empty())
    {
        info.clearActiveBufferRegion();
        // An empty mixer is silent without moving on; the skip below is for a busy lock.
        if (! sl.isLocked() && n > 0)
        {
            // Silent, not late: the tracks skip this block at the next one.
            const auto from = getNextReadPosition();
            const auto length = cachedLength.load (std::memory_order_acquire);
            const auto to = length > 0 ? juce::jmin (length, from + n) : from + n;
            // getNextReadPosition returns a pending seek first, so missed blocks add up: from 1000
            // with blocks of 512, two misses leave 1512 and then 2024. A known length caps this,
            // so a length of 1200 gives 1200.
            pendingSeek.store (to, std::memory_order_release);
        }
        return;
    }

    applyPendingSeek();
    // Cleared because mixChunk adds to the destination and does not overwrite it.
    info.clearActiveBufferRegion();

    const int channels = juce::jmin (juce::jmax (1, dest.getNumChannels()), scratch.getNumChannels());
    const int capacity = scratch.getNumSamples();
    // With a capacity of 4096, a block of 10000 samples is mixed as 4096, 4096 and 1808.
    for (int done = 0; done < n;)
    {
        const int chunk = juce::jmin (capacity, n - done);
        mixChunk (dest, info.startSample + done, chunk, channels);
        done += chunk;
    }

    for (auto& s : sources)
        if (s != nullptr)
        {
            // The position comes from the first track present, as in replaceSource, and replaces
            // the one stored by the seek.
            publishedPosition.store (s->getNextReadPosition(), std::memory_order_release);
            break;
        }
}

void MultiMixer::mixChunk (juce::AudioBuffer<float>& dest, int start, int n, int channels)
{
    // A view of the preallocated scratch block: refers to its memory, allocates nothing.
    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), channels, n);
    const int mixEntries = juce::jmin (getNumGains(), kMaxMixTracks);
    const int destChannels = dest.getNumChannels();

    for (size_t i = 0; i < sources.size(); ++i)
    {
        auto* source = sources[i].get();
        if (source == nullptr)
            continue;

        // Every track is pulled, muted or not, so that all tracks advance together.
        juce::AudioSourceChannelInfo trackInfo (&view, 0, n);
        // All tracks use the same view in turn, so each one has to be added to dest before the
        // next is pulled.
        source->getNextAudioBlock (trackInfo);

        const bool inMix = (int) i < mixEntries;
        if (inMix && mutes[i].load (std::memory_order_relaxed))
            continue;

        // Tracks beyond the mix table are not dropped: they play unmuted at gain 1 and centre pan.
        const float gain = inMix ? gains[i].load (std::memory_order_relaxed) : 1.0f;
        const float pan = inMix ? pans[i].load (std::memory_order_relaxed) : 0.0f;
        if (channels == 1)
        {
            // With one channel there is nothing to pan, so only the gain applies.
            if (gain != 1.0f)
                view.applyGain (0, 0, n, gain);
        }
        else
        {
            applyPanLaw (view, pan, gain, false);
        }

        // channels is at least 1 even for a destination without channels; the smaller of the two
        // then adds nothing, yet the tracks have still moved on.
        for (int k = 0; k < juce::jmin (channels, destChannels); ++k)
            dest.addFrom (k, start, view, k, 0, n);
    }
}
