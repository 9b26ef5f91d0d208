/*
 * Builds small test clips by running the ffmpeg command line tool, and reads or damages what is in
 * them. Both clip builders assemble an argument list and return what the ffmpeg helper reports.
 * The strip that makeNumberedClip paints is decoded by readFrameNumber, so block count, bit order
 * and strip height must stay the same in both. Damaging audio starts from the packet offsets that
 * ffprobe prints. Failures come back as false, -1 or an empty list.
 */
#include "VideoClips.h"

namespace video_test
{
bool ffmpeg (const juce::StringArray& arguments)
{
    juce::StringArray args { "ffmpeg", "-nostdin", "-loglevel", "error", "-y" };
    args.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdErr))
        return false;
    // ffmpeg logs to stderr, and reading that to its end keeps the pipe drained; on a full pipe
    // ffmpeg would block.
    const auto errors = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
    {
        DBG (errors);
        return false;
    }
    return true;
}

bool shell (const juce::String& commandLine)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", commandLine }, 0))
        return false;
    process.waitForProcessToFinish (600000);
    return process.getExitCode() == 0;
}

bool makeClip (const juce::File& target, double seconds, const juce::StringArray& audioArguments)
{
    juce::StringArray args { "-f", "lavfi", "-i", "testsrc=size=16x16:rate=5:duration=" + juce::String (seconds) };
    args.addArray (audioArguments);
    // Output options come after the last input, because ffmpeg applies options to the next file
    // named.
    args.addArray ({ "-c:v", "mpeg4", target.getFullPathName() });
    return ffmpeg (args);
}

bool makeNumberedClip (const juce::File& target, double seconds, int width, int height, int fps,
                       const juce::StringArray& extraArguments, const juce::StringArray& audioArguments)
{
    const auto size = juce::String (width) + "x" + juce::String (height);
    // In the bottom eighth, block b (of kStripBits across the width) is white when bit b of N is set.
    const auto bit = "255*mod(floor(N/pow(2,floor(X*" + juce::String (kStripBits) + "/W))),2)";
    // The single quotes keep the commas of the expression from splitting the filter chain. With a
    // width of 160, X = 25 lies in block 2; for N = 5, floor(5 / 4) mod 2 is 1, so the block is
    // white.
    auto channel = [&bit] (const char* c) { return juce::String (c) + "='if(gte(Y,H*7/8)," + bit + "," + c + "(X,Y))'"; };
    juce::StringArray args { "-f", "lavfi", "-i",
                             "testsrc=size=" + size + ":rate=" + juce::String (fps) + ":duration=" + juce::String (seconds)
                                 + ",geq=" + channel ("r") + ":" + channel ("g") + ":" + channel ("b") };
    if (audioArguments.isEmpty())
        args.addArray ({ "-f", "lavfi", "-i",
                         "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=" + juce::String (seconds),
                         "-ac", "2", "-c:a", "aac" });
    else
        args.addArray (audioArguments);
    if (! extraArguments.contains ("-c:v"))
        args.addArray ({ "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", juce::String (fps) });
    args.addArray (extraArguments);
    args.add (target.getFullPathName());
    return ffmpeg (args);
}

int readFrameNumber (const juce::Image& image, juce::Rectangle<int> area)
{
    if (! image.isValid() || area.isEmpty())
        return -1;
    // Samples the middle row of the strip: for a height of 160 it covers rows 140 to 159, and y is
    // 150.
    const int y = area.getY() + juce::roundToInt (area.getHeight() * 15.0 / 16.0);
    int number = 0;
    for (int b = 0; b < kStripBits; ++b)
    {
        // The half step aims at block centres, away from edges blurred by compression or scaling:
        // for a width of 160, x is 5, 15, 25 and so on.
        const int x = area.getX() + juce::roundToInt ((b + 0.5) * area.getWidth() / kStripBits);
        if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            number |= 1 << b;
    }
    return number;
}

int readFrameNumber (const juce::Image& image) { return readFrameNumber (image, image.getBounds()); }

std::vector<std::pair<juce::int64, int>> audioPackets (const juce::File& clip)
{
    juce::ChildProcess probe;
    std::vector<std::pair<juce::int64, int>> packets;
    if (! probe.start (juce::StringArray { "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                           "packet=pos,size", "-of", "compact=p=0", clip.getFullPathName() }))
        return packets;
    for (const auto& line : juce::StringArray::fromLines (probe.readAllProcessOutput()))
    {
        // A line such as "size=371|pos=48" gives (48, 371), whichever field comes first. Lines
        // lacking either field keep these start values and are dropped.
        juce::int64 pos = -1;
        int size = 0;
        for (const auto& field : juce::StringArray::fromTokens (line, "|", {}))
        {
            if (field.startsWith ("pos="))
                pos = field.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue();
            else if (field.startsWith ("size="))
                size = field.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        }
        if (pos >= 0 && size > 0)
            packets.emplace_back (pos, size);
    }
    return packets;
}

bool damageAudioPackets (const juce::File& clip, int first, int last)
{
    const auto packets = audioPackets (clip);
    // last is exclusive, so a range of 60 to 80 needs 80 packets and overwrites 20.
    if ((int) packets.size() < last)
        return false;
    juce::MemoryBlock data;
    if (! clip.loadFileAsData (data))
        return false;
    // Only payload bytes change and the file keeps its length, so the offsets stored in the
    // container still hold.
    for (int i = first; i < last; ++i)
        std::memset (static_cast<char*> (data.getData()) + packets[(size_t) i].first, 0xff, (size_t) packets[(size_t) i].second);
    return clip.replaceWithData (data.getData(), data.getSize());
}
}
