#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The undo record of the whole "TimeSigs" tree.

    Restoring it (TimeSignatureDataModel::restoreState) brings back the very tree and marker
    objects that existed when it was taken, so views holding a marker keep a live one.
*/
struct TimeSignatureSnapshot
{
    /** A second handle on the live "TimeSigs" tree. */
    juce::ValueTree tree;
    /** A deep copy of the tree made at the same moment. */
    juce::ValueTree copy;
    /** Handles on the live marker trees, in their order at that moment. */
    std::vector<juce::ValueTree> children;

    /** True for a snapshot that was never taken (its tree is invalid). */
    bool isEmpty() const noexcept { return ! tree.isValid(); }

    /** Forgets everything. */
    void clear() { tree = {}; copy = {}; children.clear(); }
};
