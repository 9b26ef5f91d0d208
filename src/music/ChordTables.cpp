/*
 * Finds the interval mask of a chord name by scanning a constant table for an exact match; names
 * without an entry share one empty mask.
 */
#include "music/ChordTables.h"

namespace
{
constexpr ChordIntervalMask kEmptyMask {};

template <typename Table>
const ChordIntervalMask& findMask (const Table& table, std::string_view name)
{
    for (const auto& entry : table)
        if (entry.name == name)
            return entry.flags;
    return kEmptyMask;
}
} // namespace

const ChordIntervalMask& triadIntervalMask (std::string_view name)
{
    // The empty name has its own entry here, the major triad.
    return findMask (triadIntervalTable, name);
}

const ChordIntervalMask& extensionIntervalMask (std::string_view name)
{
    if (name.empty())
        return kEmptyMask;
    return findMask (extensionIntervalTable, name);
}
