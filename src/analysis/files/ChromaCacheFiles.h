#pragma once

#include "analysis/beats/Block2d.h"

#include <memory>
#include <string>
#include <vector>

/** One chroma matrix with its timing, as the chroma extractor keeps it per sub-band and as its
    cache files hold it. */
struct ChromaRecord
{
    /** One row per frame (per-frame chroma) or per beat interval (beat-synchronous), 12 columns. */
    Block2d<float> chroma;
    /** Seconds per row of per-frame chroma; filled from a ".chroma" file. */
    float timeStep = 0.0f;
    /** Beat times (seconds) of beat-synchronous chroma; filled from a ".beatchroma" file. */
    std::vector<double> beatTimes;
};

/* Loaders of the chroma cache files that the chroma extractor writes when asked to keep its
   features: "<name>_<band>.chroma" (ReadChroma) and "<name>_<band>.beatchroma"
   (ReadBeatSyncChroma), for band 0, 1, ... The loaders take a path P and look beside it for
   files named after P's stem (its last component without extension).

   They throw std::runtime_error "Failed to find model file: ..." for a missing, foreign or
   damaged file (the feature reader has printed the reason), and the file-system error when the
   existence test itself fails. Nothing partial is returned. Any thread. */

/** Fills record from "<stem>.beatchroma" when beatSynchronous is set and that file exists, else
    from "<stem>.chroma". A damaged ".beatchroma" file throws; it does not fall back. Returns true. */
bool loadChromaCache (const std::string& path, ChromaRecord& record, bool beatSynchronous);

/** One record per band 0 .. count - 1 from "<stem>_<band>.chroma"; empty for count <= 0. */
std::vector<std::unique_ptr<ChromaRecord>> loadChromaCacheSeries (const std::string& path, int count);

/** One record per band 0 .. count - 1 from "<stem>_<band>.beatchroma"; empty for count <= 0. */
std::vector<std::unique_ptr<ChromaRecord>> loadBeatChromaCacheSeries (const std::string& path, int count);
