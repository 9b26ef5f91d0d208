#pragma once

/** The song player as a song document reaches it. The program implements it; without a player
    nothing plays, nothing switches and the player counts as at its end. Message thread only.
*/
class SongPlayback
{
public:
    virtual ~SongPlayback() = default;

    /** Starts playback as the Play command does. */
    virtual void play() = 0;

    /** Whether the read position is at the end of the song. */
    virtual bool playerIsAtEnd() const = 0;

    /** Plays the stems (true) or the song's own audio (false). */
    virtual void switchPlayerSource (bool stems) = 0;
};
