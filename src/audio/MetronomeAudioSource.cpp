/*
 * Turns spans of song position into click notes, plays them through a single sampled voice and
 * adds the result to the output buffer. renderBlock first picks one scheduler, free run, bar list
 * or exact grid, which fills the notes array; it then renders the voice from note to note. The
 * schedulers keep their place between spans, and needsResync together with expectedNextBlockStart
 * decides whether they continue or search again. Settings reach the audio thread through atomics,
 * while free-run clicks travel back through the event queue to timerCallback. Sounds are loaded
 * during construction, and prepareToPlay supplies the output rate and the largest span one render
 * can fill.
 */
#include "audio/MetronomeAudioSource.h"

#include "app/AppSettings.h"
#include "app/UserFiles.h"
#include "music/BeatSamplePositions.h"
#include "music/BeatTimings.h"
#include "music/TimeSignatureInfo.h"

#include "ClickSoundData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Tempo floor of the free run: below it (0 outside the beat grid) no clicks, no endless loops.
constexpr float kMinFreeRunBpm = 1.0f;
// Longer recordings are cut here when loaded: a 48000 Hz file keeps at most 48000 frames.
constexpr double kMaxSoundSeconds = 1.0;

const void* findBuiltInData (const juce::String& fileName, int& size)
{
    // The lookup goes through the original file name because the resource names are C++
    // identifiers, which cannot hold the spaces and dots of a name such as "clave lo.wav".
    for (int i = 0; i < ClickSoundData::namedResourceListSize; ++i)
        if (fileName == ClickSoundData::originalFilenames[i])
            return ClickSoundData::getNamedResource (ClickSoundData::namedResourceList[i], size);
    // A null pointer with size 0 makes loadSounds try the data folder instead.
    size = 0;
    return nullptr;
}
}

std::vector<ClickSoundDef> MetronomeAudioSource::getBuiltInSounds()
{
    // The position in this list fixes the note number: "clave lo" is 1 and "soft click" is 14.
    // Since settings store these numbers, reordering the names would change which sound a saved
    // setting plays.
    static const char* const names[] = { "clave lo", "clave hi", "snap", "tambourine", "stick lo", "stick hi", "block",
                                         "thud", "blip lo", "blip hi", "pop lo", "pop hi", "click", "soft click" };
    std::vector<ClickSoundDef> defs;
    for (int i = 0; i < 14; ++i)
    {
        ClickSoundDef def;
        def.name = names[i];
        def.note = i + 1;
        def.data = findBuiltInData (def.name + ".wav", def.dataSize);
        defs.push_back (def);
    }
    return defs;
}

MetronomeAudioSource::MetronomeAudioSource() : MetronomeAudioSource (getBuiltInSounds(), AppSettings::getDataDir()) {}

MetronomeAudioSource::MetronomeAudioSource (std::vector<ClickSoundDef> defs, const juce::File& dataFolder)
    : definitions (std::move (defs))
{
    loadSounds (dataFolder);
    // Matches what prepareToPlay would allocate for an expected block of 512 samples.
    renderBuffer.setSize (1, 2 * 512);
}

MetronomeAudioSource::~MetronomeAudioSource()
{
    // The timer has to stop while the queue and callback that timerCallback uses still exist; the
    // members are destroyed before the Timer base is.
    stopTimer();
}

void MetronomeAudioSource::loadSounds (const juce::File& dataFolder)
{
    juce::WavAudioFormat wav;
    for (const auto& def : definitions)
    {
        // Slot 0 of the array is never filled because note 0 means no sound; the upper limit keeps
        // the index inside the 21 slots.
        if (def.note < 1 || def.note >= (int) samples.size())
            continue;

        std::unique_ptr<juce::InputStream> stream;
        // The stream reads the built-in bytes in place rather than from a copy, which suffices
        // because the reader is gone at the end of this pass.
        if (def.data != nullptr && def.dataSize > 0)
            stream = std::make_unique<juce::MemoryInputStream> (def.data, (size_t) def.dataSize, false);
        else if (dataFolder != juce::File())
        {
            const auto file = dataFolder.getChildFile ("metro_audio").getChildFile (def.name + ".wav");
            juce::String error;
            // A name containing parent-folder steps could resolve outside the data folder; such a
            // definition gets no stream and stays silent.
            if (file.isAChildOf (dataFolder))
                stream = UserFiles::openForReading (file, error);
        }
        if (stream == nullptr)
            continue; // no data: this sound stays silent

        // A file that opens but is no WAV is skipped like a missing one.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
        if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
            continue;

        const int length = (int) juce::jmin (reader->lengthInSamples, (juce::int64) (reader->sampleRate * kMaxSoundSeconds));
        juce::AudioBuffer<float> buffer ((int) juce::jmax (1u, reader->numChannels), length);
        reader->read (&buffer, 0, length, 0, true, true);
        // Only the first channel is kept, as the voice is mono and panning happens in the final
        // mix.
        auto& sample = samples[(size_t) def.note];
        sample.rate = reader->sampleRate;
        sample.data.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
        // One guard sample so that interpolation never reads past the end.
        sample.data.push_back (0.0f);
    }
}

bool MetronomeAudioSource::hasSound (int note) const noexcept
{
    // The guard sample makes every loaded sound non-empty, so an empty vector reliably means that
    // nothing was loaded. Note 0 and numbers out of range answer false.
    return note > 0 && note < (int) samples.size() && ! samples[(size_t) note].data.empty();
}

//==============================================================================
// Message thread

void MetronomeAudioSource::setFollowTransport (bool follow) noexcept
{
    // Only the switch to free running asks for a restart; following the transport leaves the free
    // run's counters alone.
    freeRunning.store (! follow);
    if (! follow)
        freeRunRestart.store (true);
}

void MetronomeAudioSource::setTimeSignature (int bpb, int unit) noexcept
{
    beatsPerBar.store (bpb);
    beatUnit.store (unit);
}

void MetronomeAudioSource::setVolume (float v) noexcept
{
    // The finite test comes first because NaN fails every comparison and would pass through the
    // limiter unchanged.
    volume.store (juce::jlimit (0.0f, 2.0f, std::isfinite (v) ? v : 0.0f));
}

void MetronomeAudioSource::setPan (float p) noexcept
{
    // Maps -1..1 onto a quarter circle, so the squares of both gains add up to 1. Centre gives
    // 0.785 radians and about 0.707 on each side.
    const double angle = ((double) juce::jlimit (-1.0f, 1.0f, std::isfinite (p) ? p : 0.0f) + 1.0) * 0.7853982;
    // At hard left or right the rounded angle leaves a tiny, possibly negative gain instead of
    // zero; this makes the far side exactly silent.
    auto gain = [] (double g) { return g < 0.0001 ? 0.0f : (float) g; };
    leftGain.store (gain (std::cos (angle)));
    rightGain.store (gain (std::sin (angle)));
}

void MetronomeAudioSource::setSound (int slot, int sound) noexcept
{
    switch (slot)
    {
        case 0: firstBeatSound.store (sound); break;
        case 1: otherBeatSound.store (sound); break;
        case 2: subdivisionSound.store (sound); break;
        default: break;
    }
}

int MetronomeAudioSource::getSound (int slot) const noexcept
{
    switch (slot)
    {
        case 0: return firstBeatSound.load();
        case 1: return otherBeatSound.load();
        case 2: return subdivisionSound.load();
        default: return 0;
    }
}

void MetronomeAudioSource::restartFreeRun (int, int bpb) noexcept
{
    // The meter is stored before the flag, so an audio thread that sees the restart also sees the
    // new beats per bar.
    beatsPerBar.store (bpb);
    freeRunRestart.store (true);
}

void MetronomeAudioSource::discardQueuedEvents() noexcept
{
    events.clear();
}

void MetronomeAudioSource::setBeatCallback (std::function<void (int)> callback)
{
    // Deactivate, change the generation, swap, clear, activate: in this order an event the audio
    // thread pushes during the exchange carries the old generation or is cleared, and the new
    // callback never receives a click meant for the old one.
    JUCE_ASSERT_MESSAGE_THREAD
    callbackActive.store (false);
    installedGeneration = callbackGeneration.fetch_add (1) + 1;
    beatCallback = std::move (callback);
    discardQueuedEvents();
    if (beatCallback)
    {
        callbackActive.store (true);
        startTimer (8);
    }
    else
        stopTimer();
}

void MetronomeAudioSource::clearBeatCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    callbackActive.store (false);
    // Events still tagged with the old number can no longer match a callback installed later.
    callbackGeneration.fetch_add (1);
    stopTimer();
    beatCallback = nullptr;
    discardQueuedEvents();
}

void MetronomeAudioSource::timerCallback()
{
    // Works on a copy, so the function being called stays alive even if it replaces or clears
    // beatCallback from inside itself.
    auto callback = beatCallback;
    const uint32_t generation = installedGeneration;
    uint64_t event = 0;
    while (events.pop (event))
    {
        // The upper 32 bits hold the generation and the lower 32 the click index. Events of
        // another generation are popped and ignored.
        if (callback && (uint32_t) (event >> 32) == generation)
        {
            callback ((int) (uint32_t) (event & 0xffffffffu));
            // The callback may have replaced or removed itself.
            if (installedGeneration != generation || ! beatCallback)
                return;
        }
    }
}

//==============================================================================
// Audio thread

void MetronomeAudioSource::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    // Allocation happens here, outside rendering; renderBlock shortens any span that exceeds this
    // buffer. A rate of zero or less keeps the previous one.
    const int length = 2 * juce::jmax (1, samplesPerBlockExpected);
    if (renderBuffer.getNumSamples() != length)
        renderBuffer.setSize (1, length);
    if (rate > 0.0)
        sampleRate = rate;
    // A new stream begins (the device restarted, an export started): a click still sounding
    // from the last one must not ring into it.
    voiceNote = 0;
}

void MetronomeAudioSource::setBeats (std::shared_ptr<const BeatTimings>& timings,
                                     std::shared_ptr<const BeatSamplePositions>& positions)
{
    // Swapping hands the old objects back to the caller, so their memory is not freed on the audio
    // thread by this call. The cursor restarts because it indexed the old list.
    std::swap (beatTimings, timings);
    std::swap (beatPositions, positions);
    barCursor = 0;
    needsResync = true;
}

void MetronomeAudioSource::setTimeSignatures (std::shared_ptr<std::vector<TimeSignatureInfo>>& signatures)
{
    std::swap (timeSignatures, signatures);
    needsResync = true;
}

// Expects the list sorted by start time, as the scan stops at the first later entry. A start
// within 0.00001 s of t counts as reached: with signatures at 0 and 10 s, t = 9.999995 gives index
// 1 and t = 9.5 gives index 0. Times before the first entry use the first. Without a list the
// outputs stay unwritten, so callers must preset them.
int MetronomeAudioSource::findTimeSignatureAt (double t, int& numerator, int& unit) const noexcept
{
    if (timeSignatures == nullptr || timeSignatures->empty())
        return 4;

    const auto& list = *timeSignatures;
    constexpr double kTolerance = 1.0e-5;
    size_t index = 0;
    if (t > list.front().startTime)
    {
        size_t before = 0;
        bool found = false;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const double start = list[i].startTime;
            if (std::abs (start - t) < kTolerance)
            {
                index = i;
                found = true;
                break;
            }
            if (start > t)
                break;
            before = i;
        }
        if (! found)
            index = before;
    }
    numerator = list[index].numerator;
    unit = list[index].denominator;
    return (int) index;
}

void MetronomeAudioSource::resyncAt (double position) noexcept
{
    if (! needsResync && expectedNextBlockStart >= 0.0 && std::abs (position - expectedNextBlockStart) <= 1.0e-6)
    {
        // Continue exactly where the last span ended: taking the jittered position would leave a
        // click on the span edge in neither span.
        blockStart = expectedNextBlockStart;
        return;
    }

    // A jump, or a change that raised needsResync. For a bar list the cursor is found again right
    // here; for an exact grid the flag stays set until scheduleExactGrid acts on it.
    blockStart = position;
    needsResync = true;
    if (beatTimings != nullptr && beatTimings->exactGrid == nullptr)
    {
        const auto& entries = beatTimings->entries;
        barCursor = 0;
        // Stops at the first bar later than the position, so scheduleBars begins inside the bar
        // under way. A bar line exactly at the position is passed as well; when another entry
        // follows, its click comes from i == 0 of the bar it opens.
        while (barCursor < entries.size() && (double) entries[barCursor].samplePosition <= position)
            ++barCursor;
        needsResync = false;
    }
}

int MetronomeAudioSource::clampedSubdivisions() const noexcept
{
    return juce::jlimit (1, 8, subdivisions.load (std::memory_order_relaxed));
}

int MetronomeAudioSource::soundForLevel (int level) const noexcept
{
    switch (level)
    {
        case barLevel: return firstBeatSound.load (std::memory_order_relaxed);
        case beatLevel: return otherBeatSound.load (std::memory_order_relaxed);
        default: return subdivisionSound.load (std::memory_order_relaxed);
    }
}

// Notes must arrive with rising offsets: only the last one is compared for merging, and
// renderBlock plays them in array order.
void MetronomeAudioSource::addNote (int offset, int level) noexcept
{
    // Two clicks on one output sample sound once, with the stronger sound.
    if (numNotes > 0 && notes[(size_t) numNotes - 1].offset == offset)
    {
        auto& last = notes[(size_t) numNotes - 1];
        last.level = juce::jmax (last.level, level);
        return;
    }
    // Drops the click instead of growing, since the array is fixed and the audio thread must not
    // allocate.
    if (numNotes >= kMaxNotesPerSpan)
        return;
    notes[(size_t) numNotes++] = { offset, level };
}

// The flag is set after the generation was raised, so seeing it true here guarantees that the
// event is tagged with the current callback's number or a later one.
void MetronomeAudioSource::pushEvent (uint32_t index) noexcept
{
    if (! callbackActive.load (std::memory_order_acquire))
        return;
    // A full queue drops the event until the message thread catches up.
    events.push (((uint64_t) callbackGeneration.load (std::memory_order_relaxed) << 32) | index);
}

void MetronomeAudioSource::scheduleFreeRunning (int n) noexcept
{
    // Reads and clears the flag in one step, so a request arriving just afterwards is kept for the
    // next span. It precedes the tempo check, so a restart requested without a tempo still resets
    // the bar.
    if (freeRunRestart.exchange (false))
    {
        freeRunCounter = 0.0;
        freeRunClickNumber = 0;
    }

    const float bpm = tempo.load (std::memory_order_relaxed);
    if (! std::isfinite (bpm) || bpm < kMinFreeRunBpm)
        return; // no tempo: silent, and the bar stays where it is

    const int bpb = juce::jlimit (1, 64, beatsPerBar.load (std::memory_order_relaxed));
    const int subs = clampedSubdivisions();
    // At 48000 Hz and 120 BPM a beat is 24000 samples; with 2 subdivisions clicks lie 12000 apart,
    // and a 4-beat bar has 8 clicks in 96000 samples.
    const double samplesPerBeat = sampleRate * 60.0 / (double) bpm;
    const double samplesPerClick = samplesPerBeat / subs;
    const int clicksPerBar = bpb * subs;
    // Kept fractional: a truncated bar length would lose up to a sample every bar.
    const double barLength = samplesPerBeat * bpb;

    // A faster tempo or a shorter meter can leave the counter beyond the new bar. Position 150000
    // in a bar that shrinks to 96000 continues at 54000.
    if (freeRunCounter >= barLength)
        freeRunCounter = std::fmod (freeRunCounter, barLength);

    // A click at fractional sample c sounds on the first output sample at or after it.
    for (int bar = 0;; ++bar)
    {
        // With a 96000-sample bar, counter 95800 and n = 512, bar 0 starts at -95800 and its
        // clicks are all past, while bar 1 starts at 200 and clicks there.
        const double barOffset = bar * barLength - freeRunCounter;
        if (barOffset >= (double) n)
            break;
        for (int i = 0; i < clicksPerBar; ++i)
        {
            const double x = barOffset + i * samplesPerClick;
            // A click at n - 0.5 rounds up to n and is left to the next span, where it lies at
            // -0.5 and sounds on sample 0, so it plays once. The small subtraction stops rounding
            // noise from pushing a click one sample late.
            const double offset = std::ceil (x - 1.0e-7);
            if (offset >= (double) n)
                break;
            if (offset < 0.0)
                continue;
            const int level = i == 0 ? barLevel : (i % subs != 0 ? subdivisionLevel : beatLevel);
            addNote ((int) offset, level);
            // The number advances even when addNote merges or drops the click, so the callback's
            // count stays consecutive unless the queue is full.
            pushEvent (freeRunClickNumber++);
        }
    }

    freeRunCounter += n;
    while (freeRunCounter >= barLength)
        freeRunCounter -= barLength;
}

void MetronomeAudioSource::placeBarClick (double p, int level, int n, double step) noexcept
{
    // Converts song samples to output samples: at step 2, a click 1000 song samples into the span
    // falls on output sample 500. Clicks outside the span are ignored, which lets scheduleBars
    // walk a whole bar again in every span without repeating clicks.
    const double x = (p - blockStart) / step;
    if (x < 0.0 || x >= (double) n)
        return;
    // Rounding can reach n, as 511.7 does in a 512-sample span; the limit keeps the click on the
    // last sample.
    addNote (juce::jlimit (0, n - 1, (int) std::nearbyint (x)), level);
}

void MetronomeAudioSource::scheduleBars (int n, double step, double blockEnd) noexcept
{
    const auto& entries = beatTimings->entries;
    const int subs = clampedSubdivisions();

    while (barCursor < entries.size())
    {
        // Fills the bar before the cursor, whose length is known only from the next entry. With
        // bar lines at 0 and 96000, numerator 4 and 2 subdivisions, 8 clicks fall 12000 apart.
        // Entries at the same position give interval 0 and are not divided.
        if (barCursor > 0)
        {
            const auto& previous = entries[barCursor - 1];
            int numerator = 4, unit = 4;
            findTimeSignatureAt ((double) previous.time, numerator, unit);
            numerator = juce::jlimit (1, 64, numerator);
            const int clicks = numerator * subs;
            const double interval = (double) (entries[barCursor].samplePosition - previous.samplePosition) / clicks;
            if (interval > 0.0)
                for (int i = 0; i < clicks; ++i)
                {
                    const double p = previous.samplePosition + i * interval;
                    if (p >= blockEnd)
                        break;
                    placeBarClick (p, i == 0 ? barLevel : (i % subs != 0 ? subdivisionLevel : beatLevel), n, step);
                }
        }

        const double start = (double) entries[barCursor].samplePosition;
        if (start >= blockEnd)
            break;
        // Once the cursor moves on, the next pass places this bar line again as i == 0; both have
        // the same offset, so addNote merges them.
        placeBarClick (start, barLevel, n, step);
        ++barCursor;
    }
}

// Steps to the next subdivision, or to the next beat after s of them. The final bar start is a
// closing beat without subdivisions; stepping beyond it ends the grid. gridBar moves up when the
// new beat is the start of the next bar.
void MetronomeAudioSource::advanceExactGrid (int s) noexcept
{
    const auto& grid = *beatTimings->exactGrid;
    const auto& positions = beatPositions->positions;
    const uint64_t last = grid.barStarts.back();

    if (gridBeat != last)
        ++gridSubdivision;
    if (gridBeat == last || gridSubdivision >= s)
    {
        ++gridBeat;
        gridSubdivision = 0;
        if (gridBeat > last)
        {
            gridDone = true;
            return;
        }
        const size_t nextBar = (size_t) gridBar + 1;
        const size_t barIndex = nextBar < grid.barStarts.size() ? nextBar : (size_t) gridBar;
        if (barIndex < grid.barStarts.size() && grid.barStarts[barIndex] == gridBeat)
            ++gridBar;
    }
    // Subdivisions are spaced evenly between neighbouring beats: from 24000 to 48000 with s = 3,
    // subdivision 2 falls at 40000.
    gridNextClick = (double) positions[(size_t) gridBeat];
    if (gridSubdivision != 0 && gridBeat + 1 < positions.size())
        gridNextClick += (double) (positions[(size_t) gridBeat + 1] - positions[(size_t) gridBeat]) * gridSubdivision / s;
}

void MetronomeAudioSource::resyncExactGrid (int s) noexcept
{
    const auto& grid = *beatTimings->exactGrid;
    const auto& positions = beatPositions->positions;
    const auto& times = grid.getTimes();
    const uint64_t first = grid.barStarts.front();
    const uint64_t last = grid.barStarts.back();

    // The last beat at or before the block start (the first bar-start beat when earlier).
    uint64_t beat = first;
    {
        // Finds the first beat later than the block start, then steps back one. With beats at 0,
        // 100, 200 and 300 and a start of 250, lo ends at 3 and beat 2 is chosen.
        uint64_t lo = first, hi = last + 1; // positions rise: binary search
        while (lo < hi)
        {
            const uint64_t mid = lo + (hi - lo) / 2;
            if ((double) positions[(size_t) mid] <= blockStart)
                lo = mid + 1;
            else
                hi = mid;
        }
        beat = lo > first ? lo - 1 : first;
    }
    gridBeat = beat;

    // The last bar whose first beat is not later than that beat.
    int64_t bar = 0;
    for (size_t b = 0; b < grid.bars.size(); ++b)
    {
        if (times[grid.barStarts[b]] <= times[(size_t) beat])
            bar = (int64_t) b;
        else
            break;
    }
    gridBar = bar;
    gridSubdivision = 0;
    gridSubdivisionsAtResync = s;
    gridDone = false;
    gridNextClick = (double) positions[(size_t) gridBeat];
    // Skips subdivisions already past. From beat 200 with the next at 300, s = 2 and a start of
    // 250, one step reaches 250, which is not skipped and clicks on the span's first sample.
    while (! gridDone && blockStart > gridNextClick)
        advanceExactGrid (s);
    needsResync = false;
}

void MetronomeAudioSource::scheduleExactGrid (int n, double step, double blockEnd) noexcept
{
    const auto& grid = *beatTimings->exactGrid;
    if (beatPositions == nullptr || grid.barStarts.empty() || beatPositions->positions.size() < (size_t) grid.barStarts.back() + 1)
        return; // positions that do not cover the grid: no clicks rather than reading past them

    const int s = clampedSubdivisions();
    // gridSubdivision counts in units of the old setting, so a changed subdivision count needs a
    // fresh search as much as a jump does.
    if (needsResync || s != gridSubdivisionsAtResync)
        resyncExactGrid (s);

    // A click is held back until one with a different offset follows, so clicks sharing an output
    // sample are passed on once, at the strongest level.
    int pendingOffset = -1, pendingLevel = 0;
    while (! gridDone && gridNextClick < blockEnd)
    {
        int level = beatLevel;
        // A bar's first beat gets the bar sound only if its leadingOffset is 0; the closing bar
        // start, which has no entry in bars, gets it too.
        if (gridSubdivision != 0)
            level = subdivisionLevel;
        else if ((size_t) gridBar < grid.barStarts.size() && gridBeat == grid.barStarts[(size_t) gridBar])
            level = ((size_t) gridBar == grid.bars.size() || grid.bars[(size_t) gridBar].leadingOffset == 0) ? barLevel : beatLevel;

        const int offset = juce::jmin (n - 1, (int) std::nearbyint ((gridNextClick - blockStart) / step));
        if (offset == pendingOffset)
            pendingLevel = juce::jmax (pendingLevel, level);
        else
        {
            if (pendingOffset >= 0)
                addNote (pendingOffset, pendingLevel);
            pendingLevel = level;
            pendingOffset = offset;
        }
        advanceExactGrid (s);
    }
    if (pendingOffset >= 0)
        addNote (pendingOffset, pendingLevel);
}

// The step is the number of recorded samples per output sample: a 44100 Hz sound at 48000 Hz
// output advances by 0.91875.
void MetronomeAudioSource::startVoice (int note) noexcept
{
    if (! hasSound (note))
        return; // no sound answers: the sounding click plays on
    voiceNote = note;
    voicePosition = 0.0;
    // Each sound plays at its own pitch: only its recording rate is converted.
    voiceStep = samples[(size_t) note].rate / sampleRate;
}

void MetronomeAudioSource::renderVoice (float* out, int from, int to) noexcept
{
    if (voiceNote == 0)
        return;
    const auto& data = samples[(size_t) voiceNote].data;
    const int last = (int) data.size() - 1; // the guard sample
    for (int i = from; i < to; ++i)
    {
        const int index = (int) voicePosition;
        // Ending at the guard sample keeps index + 1 inside the data. Between samples the value is
        // interpolated linearly: position 10.25 between 0.4 and 0.8 gives 0.5.
        if (index >= last)
        {
            voiceNote = 0;
            return;
        }
        const float frac = (float) (voicePosition - index);
        out[i] += data[(size_t) index] + (data[(size_t) index + 1] - data[(size_t) index]) * frac;
        voicePosition += voiceStep;
    }
}

void MetronomeAudioSource::renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int n,
                                        double position, double step)
{
    if (! running.load (std::memory_order_relaxed))
    {
        // The song position may move while the metronome is off, so the next running span must
        // search again.
        needsResync = true;
        return;
    }
    n = juce::jmin (n, renderBuffer.getNumSamples());
    if (n <= 0)
        return;
    // Written as a negation so that NaN is caught along with zero and negative steps; each falls
    // back to one song sample per output sample.
    if (! (step > 0.0) || ! std::isfinite (step))
        step = 1.0;

    // Read once, so a switch from the message thread during this call cannot mix the two modes in
    // one span.
    const bool free = freeRunning.load (std::memory_order_relaxed);
    if (! free && beatTimings != nullptr)
        resyncAt (position);

    numNotes = 0;
    if (free)
    {
        // The grid cursors stand still during a free run; going back to the song must find the
        // place anew.
        needsResync = true;
        scheduleFreeRunning (n);
    }
    else if (beatTimings != nullptr)
    {
        const double blockEnd = blockStart + n * step;
        // Kept in song samples, so a changed step between spans does not count as a jump.
        expectedNextBlockStart = blockEnd;
        if (beatTimings->exactGrid != nullptr)
            scheduleExactGrid (n, step, blockEnd);
        else
            scheduleBars (n, step, blockEnd);
    }

    // The capacity check keeps push_back from allocating on the audio thread; once the list is
    // full, further clicks are not recorded.
    if (clickRecorder != nullptr)
        for (int i = 0; i < numNotes; ++i)
            if (clickRecorder->clicks.size() < clickRecorder->clicks.capacity())
                clickRecorder->clicks.push_back ({ clickRecorder->spanBase + startSample + notes[(size_t) i].offset,
                                                   notes[(size_t) i].level });

    // Render the voice from note to note; a new note cuts the sounding one.
    float* render = renderBuffer.getWritePointer (0);
    juce::FloatVectorOperations::clear (render, n);
    int at = 0;
    for (int i = 0; i < numNotes; ++i)
    {
        const int offset = notes[(size_t) i].offset;
        renderVoice (render, at, offset);
        at = offset;
        startVoice (soundForLevel (notes[(size_t) i].level));
    }
    renderVoice (render, at, n);

    // Volume is limited to 0..2, so the factor before panning reaches 4 at most. The clicks are
    // added to what the buffer already holds, and a mono buffer receives only the left gain.
    const float v = volume.load (std::memory_order_relaxed) * 2.0f;
    buffer.addFrom (0, startSample, render, n, v * leftGain.load (std::memory_order_relaxed));
    if (buffer.getNumChannels() >= 2)
        buffer.addFrom (1, startSample, render, n, v * rightGain.load (std::memory_order_relaxed));
}
