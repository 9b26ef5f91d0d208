#pragma once

#include "app/Identifiers.h"
#include "model/practice/StateTreeModel.h"

/** Metronome and count-in settings of the open song ("Metronome" tree).

    Holds the flags the application and the song document read and write. The click scheduling,
    subdivisions, sounds and count-in display come with the transport and practice tools.
    TODO(lyrovant): the full metronome model waits for the transport and practice issue.
*/
class MetronomeDataModel : public StateTreeModel
{
public:
    explicit MetronomeDataModel (juce::ValueTree tree);

    /** Start-up step after registration. */
    void initialise();

    bool isEnabled() const { return enabled.get(); }
    /** Switches the metronome on or off; no effect when unchanged. */
    void setEnabled (bool shouldBeEnabled);

    bool isAutoOnPlay() const { return autoOnPlay.get(); }
    void setAutoOnPlay (bool shouldAutoStart);

    bool isCountInEnabled() const { return countIn; }
    void setCountIn (bool shouldCountIn) { countIn = shouldCountIn; }

    /** True while the count-in display counts in; commands stay inactive meanwhile. The count-in
        display raises it when it starts and clears it when it ends or goes away. */
    bool isCountInRunning() const { return countInRunning; }
    void setCountInRunning (bool running) { countInRunning = running; }

    bool isFixedTempo() const { return fixedTempo; }
    void setFixedTempo (bool isFixed) { fixedTempo = isFixed; }

private:
    juce::CachedValue<bool> enabled, autoOnPlay;
    bool countIn = false;
    bool countInRunning = false;
    bool fixedTempo = false;
};
