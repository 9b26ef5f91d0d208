#pragma once

#include "ui/transport/BottomPanelTab.h"
#include "ui/transport/MixPanel.h"

class AudioStemController;

/** The bottom panel's "Mixer/Stems" tab: the stems panel (mixer strips and the "Stem Tracks"
    group) in the bottom-panel frame, centred when there is room, scrolled when there is not.
    Message thread only. */
class StemsTab : public BottomPanelTab,
                 private juce::ComponentListener
{
public:
    /** The panel attaches itself to the controller (may be null) for its lifetime. */
    explicit StemsTab (AudioStemController* controller);
    ~StemsTab() override;

    MixPanel& getMixPanel() noexcept { return panel; }

    /** The tab coming up is the panel coming into view. */
    void visibilityChanged() override;

protected:
    void layoutRow (juce::Rectangle<int> area) override;

private:
    // The mixer's width changes with the number of stems: the row follows it.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    MixPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemsTab)
};
