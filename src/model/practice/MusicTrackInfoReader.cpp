/*
 * Reads queued track records on a background thread and hands them back through a result list. One
 * time slice takes one request, reads its tags and, for detail above 1, its cover; the record then
 * waits under a second lock until a change message prompts the owner to collect it. The cover step
 * needs the tags first, because the picture bytes and usually the cache key come from them.
 */
#include "model/practice/MusicTrackInfoReader.h"

#include "model/CoverColourScheme.h"
#include "model/CoverPicture.h"

#include "model/TrackInfoTags.h"
#include "model/practice/StemsDataModel.h"

MusicTrackInfoReader::MusicTrackInfoReader (juce::TimeSliceThread& t)
    : thread (t)
{
}

MusicTrackInfoReader::~MusicTrackInfoReader()
{
    // Waits for a slice in progress to end.
    thread.removeTimeSliceClient (this);
}

void MusicTrackInfoReader::addRequest (Request request)
{
    bool wasEmpty = false;
    {
        const juce::ScopedLock lock (requestLock);
        wasEmpty = requests.empty();
        requests.push_back (std::move (request));
    }
    // Joining with a delay of 0 also cuts short the 500 ms wait that useTimeSlice asks for after
    // its last request.
    if (wasEmpty)
        thread.addTimeSliceClient (this, 0);
}

std::vector<MusicTrackInfoReader::Result> MusicTrackInfoReader::takeResults()
{
    const juce::ScopedLock lock (resultLock);
    std::vector<Result> taken;
    // Swapping empties the shared list in one step, so the callbacks can run later without the
    // lock.
    taken.swap (results);
    return taken;
}

int MusicTrackInfoReader::useTimeSlice()
{
    Request request;
    size_t queued = 0;
    {
        const juce::ScopedLock lock (requestLock);
        queued = requests.size();
        if (queued == 0)
            return -1;
        request = std::move (requests.front());
        requests.erase (requests.begin());
    }

    auto info = std::make_shared<MusicTrackInfo> (request.path);
    readTags (*info);
    if (request.detail > 1)
        readThumbnail (*info);

    {
        const juce::ScopedLock lock (resultLock);
        results.push_back ({ std::move (info), std::move (request.onDone) });
    }
    sendChangeMessage();
    // The count was taken before the removal, so 1 means nothing else was waiting: the reader
    // stays for another 500 ms, and a slice that then finds no request returns -1, which takes it
    // off the thread.
    return queued == 1 ? 500 : 0;
}

void MusicTrackInfoReader::readTags (MusicTrackInfo& info)
{
    juce::File f (info.path);
    if (f.isDirectory())
    {
        const auto stems = listStemAudioFiles (f, 20);
        if (! stems.empty())
            f = stems.front();
    }
    if (! f.existsAsFile())
        return;

    TrackTags tags;
    try
    {
        if (! readTrackInfoTags (f.getFullPathName().toStdString(), tags, true, false))
            info.tagStatus = 1;
    }
    catch (...)
    {
        info.tagStatus = 2;
        std::cerr << "Failed to get audio file tags." << std::endl;
    }
    info.thumbnailRead = false;
    // Stored even after a failed read, so the title below still gets a value. That title comes
    // from the original path, so a stem folder gives its own name and not that of the stem.
    info.tags = std::move (tags);
    if (info.tags.title.isEmpty())
        info.tags.title = juce::File (info.path).getFileNameWithoutExtension();
}

juce::String MusicTrackInfoReader::coverKey (const MusicTrackInfo& info)
{
    const auto artist = info.tags.artist.isNotEmpty() ? info.tags.artist : info.tags.albumArtist;
    if (artist.isNotEmpty() && info.tags.album.isNotEmpty())
        return artist + juce::String::charToString (0x1f) + info.tags.album;
    return info.path;
}

void MusicTrackInfoReader::readThumbnail (MusicTrackInfo& info)
{
    info.thumbnailRead = true;
    const auto key = coverKey (info);

    // Looking in the cache first lets tracks of one album share a decoded picture, even when this
    // one carries none.
    auto cover = juce::ImageCache::getFromHashCode (key.hashCode64());
    const auto& bytes = info.tags.coverArtData;
    if (! cover.isValid() && ! bytes.empty())
    {
        cover = CoverPicture::decode (bytes);
        if (cover.isValid())
            juce::ImageCache::addImageToCache (cover, key.hashCode64());
    }

    juce::Image thumbnail, clipped;
    if (cover.isValid() && cover.getHeight() > 0)
    {
        const auto thumbKey = (key + "_Thumbnail100").hashCode64();
        thumbnail = juce::ImageCache::getFromHashCode (thumbKey);
        if (! thumbnail.isValid())
        {
            // A 600 x 400 cover gives 600 * 100 / 400 = 150. One that is 1 wide and 200 high gives
            // 0.5, cut to 0, and gets no thumbnail.
            const int width = (int) (cover.getWidth() * (double) kThumbnailHeight / cover.getHeight());
            if (width > 0)
            {
                thumbnail = cover.rescaled (width, kThumbnailHeight, juce::Graphics::highResamplingQuality);
                juce::ImageCache::addImageToCache (thumbnail, thumbKey);
            }
        }
        if (thumbnail.isValid())
        {
            // Trims one pixel from each edge: 150 x 100 becomes 148 x 98.
            const int w = thumbnail.getWidth() >= 3 ? thumbnail.getWidth() - 2 : 0;
            const int h = thumbnail.getHeight() >= 3 ? thumbnail.getHeight() - 2 : 0;
            if (w > 0 && h > 0)
                clipped = thumbnail.getClippedImage ({ 1, 1, w, h });
        }
        // Set first, so that the defaults stay when the extraction throws or there is no clipped
        // image.
        info.setDefaultColours();
        if (clipped.isValid())
        {
            try
            {
                info.colours = extractCoverColourScheme (clipped, true);
            }
            catch (const std::exception&)
            {
                // A cover without opaque pixels has no colours of its own.
            }
        }
    }
    else
    {
        cover = {};
        info.setDefaultColours();
    }
    info.coverImage = cover;
    info.thumbnail = thumbnail;
    info.clippedThumbnail = clipped;
}

std::shared_ptr<MusicTrackInfo> makeVideoSongTrackInfo (const juce::File& songFile, const juce::String* titles)
{
    auto info = std::make_shared<MusicTrackInfo>();
    // The pointer is either null or leads to at least three strings: title, album, artist.
    const juce::String name = titles != nullptr ? titles[0] : juce::String();
    info->tags.title = name.isNotEmpty() ? name : songFile.getFileNameWithoutExtension();
    if (titles != nullptr)
    {
        info->tags.album = titles[1];
        info->tags.artist = titles[2];
    }
    info->thumbnailRead = true;
    info->setDefaultColours();
    return info;
}
