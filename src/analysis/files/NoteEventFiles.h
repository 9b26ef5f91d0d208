#pragma once

#include "analysis/beats/Block2d.h"
#include "music/NoteEventList.h"

#include <juce_core/juce_core.h>

#include <string>

/* Files of pitch analysis results, with the header and element-type byte of the feature files:

   - "noet" (standard streams): one NoteEventList with frame positions (256 samples at 22050 Hz)
     and a free byte block per note;
   - "anot" (framework streams, version 3): the two lists of an AllNoteEvents, its threshold and
     saved flag; versions 1 and 2 are read too;
   - "pspc" (framework streams, version 2): a pitch spectrum with its matrix as 8-bit values
     behind the marker "SPECBYTES"; version 1 (float block) is read too.

   Writers go through a temporary file renamed over the target: a failed write leaves the old file.
   Readers never throw and reject damaged input (wrong element types, counts or sizes larger
   than the file, files that end early) with false and a logged reason, leaving the caller's
   lists and matrices as they were. A list that is read is sorted and indexed afterwards.
   Any thread; the lists passed in are locked while they are read or replaced. */

/** Frames of the note-event file per second: 22050 / 256. */
constexpr double kNoteEventFramesPerSecond = 22050.0 / 256.0;

//==================================================================================================
// "noet" (standard streams; messages on stderr)

/** Writes a "noet" file: header, '9', the count, then per event startFrame, endFrame, pitch,
    velocity, the data length and the data. Creates the missing parent folders (throws the
    file-system error when that fails, also for a bare file name). False when it cannot write. */
bool WriteNoteEvents (const std::string& path, const NoteEventList& list);

/** Reads a "noet" file into list (replacing its events; times from the frames, score 1.0),
    then sorts and indexes it. A wrong tag fails silently; the other failures print a line. */
bool ReadNoteEvents (const std::string& path, NoteEventList& list, std::string* error = nullptr);

//==================================================================================================
// Framework streams (messages through juce::Logger)

/** Writes tag and version; the result of the version write. */
bool writeStreamHeader (juce::OutputStream& out, const char* tag, int16_t version);
/** Reads and compares the tag, then the version; false when they are not there. */
bool readStreamHeader (juce::InputStream& in, const char* tag, int16_t& version);
/** One byte, or 0 when the stream is exhausted. */
uint8_t readStreamByte (juce::InputStream& in);

/** Writes a version 2 "pspc" file: the four descriptors, then the 8-bit body. Values are clamped
    to 0..1 and stored as trunc (v x 255); a value that is not a number is stored as 255. */
bool WritePitchSpectrum (const juce::File& file, const Block2d<float>& matrix, float timeStep, float lowFrequency,
                         float highFrequency, int32_t resolution);

/** Reads a version 1 or 2 "pspc" file. newerVersion (when given) tells a file of a later version
    (which returns false) from a damaged one. */
bool ReadPitchSpectrum (const juce::File& file, Block2d<float>& matrix, float& timeStep, float& lowFrequency,
                        float& highFrequency, int32_t& resolution, bool* newerVersion = nullptr);

/** The 8-bit body: "SPECBYTES" and a zero byte, rows, cols, one byte per element row by row. */
bool writeSpecBytes (juce::OutputStream& out, const Block2d<float>& matrix);
/** Reads an 8-bit body (byte b reads as b / 255); matrix unchanged on failure. */
bool readSpecBytes (juce::InputStream& in, Block2d<float>& matrix);

/** Writes a version 3 "anot" file: the saved flag, ':', notes, belowThreshold (a missing list as
    an empty one), the threshold. Events are stored as startTime, endTime, the pitch as one byte,
    velocity and score; a pitch outside 0..255 cannot be stored and fails the write. */
bool WriteNoteEvents (const juce::File& file, const AllNoteEvents& all);

/** Reads an "anot" file of version 1 to 3 into all (replacing both lists and the threshold).
    newerVersion (when given) is set for a version above 3. */
bool ReadNoteEvents (const juce::File& file, AllNoteEvents& all, bool* newerVersion = nullptr);

/** From the ':' marker on: the notes, then (required from version 2 on, optional for 1) the
    notes below threshold and the threshold, and for version 2 the saved flag. */
bool ReadAllNoteEvents (juce::InputStream& in, AllNoteEvents& all, int version);
/** ':', both lists and the threshold. */
bool writeAllNoteEvents (juce::OutputStream& out, const AllNoteEvents& all);

/** One event list: '9', the int64 count, 17 bytes per event. Appends to list only when the whole
    list was read. */
bool readNoteEvents (juce::InputStream& in, NoteEventList& list, int version);
/** One event list; a null list is written as an empty one. */
bool writeNoteEvents (juce::OutputStream& out, const NoteEventList* list);
