#pragma once

#include "model/practice/StateTreeModel.h"

/** The pitch-view state ("PitchViewer" tree).

    TODO(lyrovant): the pitch view and its stem-mixer listening wait for the practice tools issue.
*/
class PitchDataModel : public StateTreeModel
{
public:
    explicit PitchDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree)) {}

    void initialise() {}
    void shutdown() {}
};
