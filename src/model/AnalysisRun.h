#pragma once

/** One run of a song's analysis sequence, as its song document holds it: made for one document
    by the services' AnalysisRunFactory, started once, and deleted with the document or when the
    document starts its next run. Deleting a run drops every result that arrives later.

    Message thread only.
*/
class AnalysisRun
{
public:
    virtual ~AnalysisRun() = default;

    /** Disables the analysis commands and starts the first steps; nothing when already started. */
    virtual void start() = 0;

    /** Started, not yet finished and not aborted. */
    virtual bool isRunning() const = 0;

    /** The song closes: drops every later result and starts no further step. A run that was still
        running enables the analysis commands again, since it never finishes to do so itself.
        Later calls do nothing. */
    virtual void abort() = 0;
};
