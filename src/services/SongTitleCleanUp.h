#pragma once

#include <string>

/** Turns a song title from a file name or a tag into plain search words.

    Replaces "_" and "-" by spaces; removes, on each line, the stretch from the first "[" to the
    last "]" and then from the first "(" to the last ")" (so "A (x) B (y) D" gives "A D"); replaces
    "," by a space; halves runs of spaces (two become one, four become two); optionally lower-cases
    ASCII letters (other bytes keep their case); trims spaces, tabs and line feeds from both ends.
    Lines end at "\n" or "\r". Works on UTF-8 bytes, has no side effects, any thread; safe for
    titles of any length.
*/
std::string cleanUpSongTitle (const std::string& title, bool toLowerCase);
