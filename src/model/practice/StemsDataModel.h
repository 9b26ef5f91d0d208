#pragma once

#include "app/Identifiers.h"
#include "model/practice/StateTreeModel.h"

/** The stems of the open song ("Stems" tree).

    TODO(lyrovant): stem tracks, separation runs and stem files wait for the stems issue; this
    holds the tree and the enabled flag the song document reads.
*/
class StemsDataModel : public StateTreeModel
{
public:
    explicit StemsDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree))
    {
        stemsEnabled.referTo (state, IDs::StemsEnabled, nullptr, false);
    }

    /** Start-up step after registration. */
    void initialise() {}

    bool isStemsEnabled() const { return stemsEnabled.get(); }

private:
    juce::CachedValue<bool> stemsEnabled;
};
