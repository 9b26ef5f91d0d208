#pragma once

#include "model/MusicTrackInfo.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

/** Reads track information records on a time-slice thread: the tags (TagLib) and, for detail 2,
    the cover, its 100-pixel thumbnail and the cover colours. Requests are taken first in, first
    out, one per slice; results wait in a list that the owner takes on the message thread after a
    change message. The reader sits on the thread only while it has work.
*/
class MusicTrackInfoReader : public juce::ChangeBroadcaster,
                             private juce::TimeSliceClient
{
public:
    using Callback = std::function<void (std::shared_ptr<MusicTrackInfo>)>;

    struct Request
    {
        juce::String path;
        int detail = 2;
        Callback onDone;
    };

    struct Result
    {
        std::shared_ptr<MusicTrackInfo> info;
        Callback onDone;
    };

    static constexpr int kThumbnailHeight = 100;

    explicit MusicTrackInfoReader (juce::TimeSliceThread& thread);
    ~MusicTrackInfoReader() override;

    void addRequest (Request request);
    /** Takes the finished results out (message thread). */
    std::vector<Result> takeResults();

    /** The tags step: reads the file (or a folder's first stem audio file). */
    static void readTags (MusicTrackInfo& info);
    /** The thumbnail step, through the process-wide image cache; the colours come from the clipped
        thumbnail's left edge (the default colours without a cover). */
    static void readThumbnail (MusicTrackInfo& info);
    /** The key a cover is cached under: artist (or album artist) and album, kept apart, when both
        are known; else the path. */
    static juce::String coverKey (const MusicTrackInfo& info);

    int useTimeSlice() override;

private:
    juce::TimeSliceThread& thread;
    std::vector<Request> requests;
    std::vector<Result> results;
    juce::CriticalSection requestLock, resultLock;
};

/** A record for a video song: title from the song name (or the song file's name), album and
    artist from the titles; read, default colours; neither cached nor read. */
std::shared_ptr<MusicTrackInfo> makeVideoSongTrackInfo (const juce::File& songFile, const juce::String* titles);
