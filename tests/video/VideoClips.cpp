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
    args.addArray ({ "-c:v", "mpeg4", target.getFullPathName() });
    return ffmpeg (args);
}

std::vector<std::pair<juce::int64, int>> audioPackets (const juce::File& clip)
{
    juce::ChildProcess probe;
    std::vector<std::pair<juce::int64, int>> packets;
    if (! probe.start (juce::StringArray { "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                           "packet=pos,size", "-of", "compact=p=0", clip.getFullPathName() }))
        return packets;
    for (const auto& line : juce::StringArray::fromLines (probe.readAllProcessOutput()))
    {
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
    if ((int) packets.size() < last)
        return false;
    juce::MemoryBlock data;
    if (! clip.loadFileAsData (data))
        return false;
    for (int i = first; i < last; ++i)
        std::memset (static_cast<char*> (data.getData()) + packets[(size_t) i].first, 0xff, (size_t) packets[(size_t) i].second);
    return clip.replaceWithData (data.getData(), data.getSize());
}
}
