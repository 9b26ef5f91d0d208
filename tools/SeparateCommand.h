#pragma once

#include <string>
#include <vector>

/** lyrovant-cli separate IN OUTDIR [--model FILE] [--quality 0|1]: separates a song file into one
    WAV file per stem in OUTDIR through the program's own separation (engine, job and stem-file
    writing, as "Generate Stems" does for a song file), and prints the files written, one per
    line. The model file's name selects the split as in the program ("assets4.dat": 4 stems).
    Throws AnalysisRunner::CliUsageError for a malformed command line, CliError with the
    engine's reason when the separation fails or is refused. */
int runSeparate (const std::vector<std::string>& args);
