#include "app/HeapPolicy.h"

#include <atomic>
#include <malloc.h>

namespace HeapPolicy
{
void serveLargeBlocksFromTheSystem()
{
    static std::atomic<bool> done { false };
    if (done.exchange (true))
        return;
    // A fixed threshold also stops the allocator from raising it after each large free.
    mallopt (M_MMAP_THRESHOLD, kLargeBlockBytes);
}

void releaseFreePages()
{
    malloc_trim (0);
}
}
