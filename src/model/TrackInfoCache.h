#pragma once

#include "model/MusicTrackInfo.h"

#include <memory>

/** Records of audio files another part of the program has read already (the playlists' track
    information), so the song information need not read a file twice. Message thread only. */
class TrackInfoCache
{
public:
    virtual ~TrackInfoCache() = default;

    /** The record kept for a path; null when there is none. */
    virtual std::shared_ptr<MusicTrackInfo> findTrackInfo (const juce::String& path) const = 0;
};
