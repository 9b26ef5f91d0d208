#pragma once

/** lyrovant-bench-practice's note-extraction figure: the program's note extraction (the job's
    signal preparation and the melody-line analyser) on a four-minute melody, beside Debian's
    aubionotes on the same audio. Prints its lines; returns 0, or 1 when it could not measure. */
int benchNoteExtraction();
