/*
 * Shifts pitch with Rubber Band in two passes over the same blocks: the first lets the stretcher
 * study the whole signal, the second processes it and collects the output. The result grows in a
 * separate buffer that is swapped in at the end, so the input stays intact through both passes.
 */
#include "audio/PitchShiftOffline.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

void pitchShiftMonoOffline (std::vector<float>& samples, size_t sampleRate, int cents)
{
    if (samples.empty() || sampleRate == 0)
        return;

    constexpr size_t kBlock = 10240;
    // 1200 cents give a scale of 2.0, -1200 give 0.5; the time ratio stays 1.0.
    const float scale = std::pow (2.0f, (float) cents / 1200.0f);

    RubberBand::RubberBandStretcher stretcher (sampleRate, 1,
                                               (RubberBand::RubberBandStretcher::Options) 0x32000000,
                                               1.0, (double) scale);
    stretcher.setMaxProcessSize (kBlock);

    const size_t total = samples.size();
    for (size_t pos = 0; pos < total; pos += kBlock)
    {
        // 25000 samples make blocks of 10240, 10240 and 4520; only the last is flagged as final.
        const size_t n = std::min (kBlock, total - pos);
        const float* in = samples.data() + pos;
        stretcher.study (&in, n, pos + n >= total);
    }

    // Zero-filled at full length, so a stretcher that returns too few samples leaves silence at
    // the end.
    std::vector<float> out (total, 0.0f);
    size_t written = 0;

    auto drain = [&]
    {
        while (stretcher.available() > 0)
        {
            const size_t room = total - written;
            const auto avail = (size_t) stretcher.available();
            if (room == 0)
            {
                // Past the input's length: retrieve into scratch so the stretcher can go on.
                float scratch[1024];
                float* p = scratch;
                stretcher.retrieve (&p, std::min (avail, (size_t) 1024));
                continue;
            }
            float* p = out.data() + written;
            written += stretcher.retrieve (&p, std::min (avail, room));
        }
    };

    // Rubber Band 3 needs input in blocks with output drained after each, or it returns too little.
    for (size_t pos = 0; pos < total; pos += kBlock)
    {
        const size_t n = std::min (kBlock, total - pos);
        const float* in = samples.data() + pos;
        stretcher.process (&in, n, pos + n >= total);
        drain();
    }
    drain();

    samples.swap (out);
}
