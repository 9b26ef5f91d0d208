#pragma once

#include "model/DspDataModel.h"
#include "ui/transport/SliderOscSender.h"
#include "ui/transport/SliderValueBinding.h"

#include <functional>

/** The control bar's master volume (item 18): a horizontal slider over "masterVolume" whose track
    doubles as a stereo output meter, -48 dB to 0 dB, with a clip mark. The meters can be switched
    off from the right-click menu ("Enable Meters", kept in the "UiState" setting
    "CB.MasterVolumeMetersEnabled"). Message thread only. */
class MasterVolumeMeterSlider : public juce::ToolbarItemComponent,
                                public SliderOscSenderListener
{
public:
    /** One reading of the engine's output level record. */
    struct Levels
    {
        float peakLeft = 0, peakRight = 0, rmsLeft = 0, rmsRight = 0;
        int clipCount = 0;
    };

    class MeterSlider : public juce::Slider,
                        private juce::Timer
    {
    public:
        MeterSlider();
        ~MeterSlider() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** One meter tick (the 30 Hz timer's work): reads the levels, smooths, holds clips. */
        void tick();
        /** Where the levels come from (default: the program's player; none reads zeros). */
        void setLevelSource (std::function<Levels()> source) { levelSource = std::move (source); }

        void setMetersEnabled (bool enabled);
        bool areMetersEnabled() const noexcept { return metersEnabled; }
        /** Opens the right-click menu ("Enable Meters"). */
        void showMeterMenu();
        /** The menu's result: 1 flips the meters, anything else does nothing. */
        void meterMenuChosen (int result);

        float getLevelLeft() const noexcept { return levelLeft; }
        float getLevelRight() const noexcept { return levelRight; }
        int getClipHold() const noexcept { return clipHold; }

        /** A level (linear gain) as a proportion of the meter: 0 at -48 dB or below, 1 at 0 dB. */
        static float levelToProportion (float level);

    private:
        void timerCallback() override { tick(); }
        void paintMeter (juce::Graphics&, juce::Rectangle<float> area, float level) const;

        float levelLeft = 0.0f, levelRight = 0.0f;
        int lastClipCount = 0;
        int clipHold = 0;
        bool metersEnabled = true;
        std::function<Levels()> levelSource;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterSlider)
    };

    MasterVolumeMeterSlider (int itemId, DspDataModel& dsp);
    ~MasterVolumeMeterSlider() override;

    bool getToolbarItemSizes (int toolbarDepth, bool isVertical, int& preferredSize, int& minSize, int& maxSize) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& newArea) override;

    MeterSlider& getSlider() noexcept { return slider; }

    /** The program's output levels (zeros without a player). */
    static Levels readProgramLevels();

private:
    MeterSlider slider;
    SliderValueBinding binding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterVolumeMeterSlider)
};
