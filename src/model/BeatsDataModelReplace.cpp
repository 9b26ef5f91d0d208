// BeatsDataModel: replacing the whole bar list as one undoable step.
#include "model/BeatsDataModel.h"

#include "model/ReplaceBeatTimingsAction.h"

void BeatsDataModel::setBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid,
                                     juce::UndoManager* undoManager, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newTimings == nullptr)
        return;

    if (undoManager != nullptr)
    {
        undoManager->perform (new ReplaceBeatTimingsAction (*this, timeSignatures, std::move (newTimings), tsFromGrid, notify,
                                                            {}, {}, false, {}),
                              "Change beat timings");
        return;
    }
    installBeatTimings (std::move (newTimings), tsFromGrid, true, notify, false, {}, nullptr, false);
}

void BeatsDataModel::performReplaceAction (const juce::String& name, juce::UndoManager* undoManager,
                                           std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid, bool notify,
                                           std::shared_ptr<const BeatTimings> oldTimings, TimeSignatureSnapshot oldSnapshot,
                                           bool snapTsToBars, TimeSignatureSnapshot newSnapshot)
{
    undoManager->perform (new ReplaceBeatTimingsAction (*this, timeSignatures, std::move (newTimings), tsFromGrid, notify,
                                                        std::move (oldTimings), std::move (oldSnapshot), snapTsToBars,
                                                        std::move (newSnapshot)),
                          name);
}
