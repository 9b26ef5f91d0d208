// BeatsDataModel: replacing the whole bar list as one undoable step.
#include "model/BeatsDataModel.h"

#include "model/ReplaceBeatTimingsAction.h"

// Swaps in a whole new bar list, on the message thread; a null list changes nothing. With an undo
// manager the swap runs as a ReplaceBeatTimingsAction, and without one the list is installed
// directly and cannot be undone. performReplaceAction takes the undoable route for a replacement
// the caller has already filled in.
void BeatsDataModel::setBeatTimings (std::shared_ptr<const BeatTimings> newTimings, bool tsFromGrid,
                                     juce::UndoManager* undoManager, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newTimings == nullptr)
        return;

    if (undoManager != nullptr)
    {
        undoManager->perform (new ReplaceBeatTimingsAction (*this, timeSignatures,
                                                            { .newTimings = std::move (newTimings),
                                                              .timeSignaturesFromBars = tsFromGrid,
                                                              .notify = notify }),
                              "Change beat timings");
        return;
    }
    installBeatTimings (std::move (newTimings), tsFromGrid, true, notify, false, {}, nullptr, false);
}

void BeatsDataModel::performReplaceAction (const juce::String& name, juce::UndoManager* undoManager,
                                           BeatTimingsReplacement replacement)
{
    // The undo manager is used unchecked, so unlike setBeatTimings this needs one.
    undoManager->perform (new ReplaceBeatTimingsAction (*this, timeSignatures, std::move (replacement)), name);
}
