#include "video/players/FfmpegFrameConverter.h"
#include "video/players/FfmpegVideoDecoder.h"
#include "video/players/VideoFrameReader.h"

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace video
{
namespace
{
class FfmpegFrameReader final : public VideoFrameReader
{
public:
    juce::Result open (const juce::File& file, Stream& stream) override
    {
        const auto opened = decoder.open (file);
        if (opened.failed())
            return opened;
        stream.format = describe();
        stream.duration = decoder.getDuration();
        stream.rateNumerator = decoder.getRateNumerator();
        stream.rateDenominator = decoder.getRateDenominator();
        return opened;
    }

    int seek (double seconds) override { return decoder.seek (seconds); }

    Outcome read (DecodedVideoFrame& frame, juce::Point<int> target, VideoFormatInfo& format, int& error) override
    {
        const int got = decoder.next();
        if (got == 0)
            return Outcome::endOfStream;
        if (got < 0)
        {
            error = got;
            return Outcome::error;
        }
        if (! described)
        {
            // The decoded picture's own colours, bit depth and size, once.
            format = describe();
            described = true;
        }
        frame.time = decoder.frameTime();
        frame.duration = decoder.frameDuration();
        if (planesWanted)
            frame.planes = converter.forUpload (*decoder.getFrame(), format, target, frame.conversionError);
        else
            frame.image = converter.convert (*decoder.getFrame(), format, target, frame.conversionError);
        av_frame_unref (decoder.getFrame());
        return Outcome::frame;
    }

    VideoFormatInfo describe() const
    {
        auto info = decoder.describe();
        info.convertedToSdr = info.isHdr; // the converter tone maps HDR to SDR BT.709
        return info;
    }

    void interrupt() override { decoder.interrupt(); }
    // An interrupted FFmpeg read can leave the demuxer failing later reads with AVERROR_EXIT, and
    // a read of a local file ends by itself well within the decoder's flush time-out.
    void abandon() override {}
    void resume() override { decoder.resume(); }
    void setPlanesWanted (bool wanted) override { planesWanted = wanted; }

private:
    FfmpegVideoDecoder decoder;
    FfmpegFrameConverter converter;
    bool described = false;
    bool planesWanted = false;
};
} // namespace

std::unique_ptr<VideoFrameReader> createFfmpegFrameReader() { return std::make_unique<FfmpegFrameReader>(); }
} // namespace video
