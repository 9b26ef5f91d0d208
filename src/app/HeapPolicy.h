#pragma once

/** How the C library's allocator serves a long song. Its default lets blocks of up to 32 MB (the
    frames and matrices of an hour of analysis) into per-thread heaps that keep them after they
    are freed, so each analysis job's peak lands on what the last job left behind and the
    program holds far more than the song. */
namespace HeapPolicy
{
    /** Blocks of a megabyte or more are mapped on their own and go back to the system when freed.
        Programs call it first thing in main; later calls change nothing. Any thread. */
    void serveLargeBlocksFromTheSystem();

    /** Gives the free pages of every heap back to the system (after a job ended). Any thread. */
    void releaseFreePages();

    /** The block size from which allocations are mapped on their own, in bytes. */
    inline constexpr int kLargeBlockBytes = 1 << 20;
}
