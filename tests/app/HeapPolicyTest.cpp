#include "app/HeapPolicy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace
{
void* volatile sink = nullptr;

void* touchedBlock (size_t bytes)
{
    void* p = std::malloc (bytes);
    std::memset (p, 1, bytes);
    sink = p;
    return p;
}

size_t mappedBytes() { return mallinfo2().hblkhd; }
} // namespace

// By default a large free raises the allocator's threshold, and the next blocks of that size stay
// in a heap that keeps them after they are freed: a long song's analysis then holds what each job
// left behind. With the policy every block from a megabyte up is mapped alone and given back.
TEST (HeapPolicyTest, LargeBlocksAreMappedOnTheirOwnAndGoBackWhenFreed)
{
    HeapPolicy::serveLargeBlocksFromTheSystem();
    HeapPolicy::serveLargeBlocksFromTheSystem(); // a second call changes nothing

    std::free (touchedBlock (24u << 20)); // would raise the threshold to 24 MB
    const size_t before = mappedBytes();
    for (const size_t bytes : { (size_t) HeapPolicy::kLargeBlockBytes, size_t (4u << 20), size_t (16u << 20) })
    {
        void* block = touchedBlock (bytes);
        EXPECT_GE (mappedBytes(), before + bytes) << bytes;
        std::free (block);
        EXPECT_EQ (mappedBytes(), before) << bytes;
    }
    HeapPolicy::releaseFreePages();
}
