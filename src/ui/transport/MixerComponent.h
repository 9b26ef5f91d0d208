#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MarkerLabelSet;
class MultiMixer;

/** The fader law of the mixer's volume faders: a linear gain from start to end along a curve of
    steepness k (position x in 0..1 gives start + (end - start) (2^(kx) - 1) / (2^k - 1)). */
class VolumeFader : public juce::Slider
{
public:
    explicit VolumeFader (const juce::String& remoteName = {});
    static juce::NormalisableRange<double> logarithmicRange (float start, float end, float k);
    /** The range every volume fader uses: 0..2 with k = 2 (unity at 66.1 % of the travel). */
    static const juce::NormalisableRange<double>& sharedRange();

    double getValueFromText (const juce::String& text) override { return text.getDoubleValue(); }
    juce::String getTextFromValue (double value) override { return juce::String (value, 2); }
};

/** A mute or solo button: its "on" colour fills it while it is toggled on. */
class FlatTextButton : public juce::TextButton
{
public:
    FlatTextButton (const juce::String& text, juce::Colour onColour);
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Colour on;
};

/** One mixer strip: a name band, "S" and "M", a pan slider and a volume fader. Every gesture goes
    to its listener with the strip's track number (-1 the song, -2 the metronome, -3 the keyboard,
    0 and up the stems). Message thread only. */
class TrackMixComponent : public juce::Component,
                          private juce::Slider::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void trackVolumeChanged (int track, float volume) = 0;
        virtual void trackPanChanged (int track, double pan) = 0;
        virtual void trackMuteChanged (int track, bool muted) = 0;
        virtual void trackSoloChanged (int track, bool solo) = 0;
    };

    TrackMixComponent();
    ~TrackMixComponent() override;

    void setListener (Listener* l) { listener = l; }
    void setStemName (const juce::String& name);
    const juce::String& getStemName() const { return stemName; }
    void setTrackIndex (int n);
    void setBandColour (juce::Colour c);
    void resetControls();
    void hideSolo() { soloButton.setVisible (false); resized(); }

    juce::Slider& getFader() { return volumeFader; }
    juce::Slider& getPan() { return panSlider; }
    juce::Button& getMuteButton() { return muteButton; }
    juce::Button& getSoloButton() { return soloButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void sliderValueChanged (juce::Slider* s) override;
    int trackNumber() const { return getComponentID().getIntValue(); }

    Listener* listener = nullptr;
    int trackIndex = 0;
    juce::Colour colour = juce::Colour (0xff32cd32).withAlpha (0.4f);
    juce::String stemName;
    FlatTextButton soloButton { "S", juce::Colour (20, 176, 49) };
    FlatTextButton muteButton { "M", juce::Colour (206, 45, 37) };
    VolumeFader volumeFader;
    juce::Slider panSlider;
};

/** The row of stem strips, then after a gap the fixed "Mix", "Metronome" and "Keyboard" strips.
    Gestures are forwarded to one listener (the stem controller); the controller pushes model state
    back through the operations below. Message thread only. */
class MixerComponent : public juce::Component,
                       public TrackMixComponent::Listener
{
public:
    MixerComponent (int numVisibleStrips, int numStrips);
    ~MixerComponent() override;

    void setListener (TrackMixComponent::Listener* l) { listener = l; }
    void setNumVisibleStrips (int n);
    void setStripOrder (const std::vector<int>& indices);
    void applyStripLayout (const std::vector<int>& order, bool show);
    int getRequiredWidth() const;
    void setStripState (int index, const juce::String& name, float volume, float pan, bool muted);
    void setStemNames (const std::vector<juce::String>& names);
    void updateStripColours (MarkerLabelSet* labels);
    void updateFromStemMixer (MultiMixer* mixer);
    void updateStrip (int index, MultiMixer* mixer);
    void resetAllStrips();
    void enableControls() { setEnabled (true); }

    bool areStemsShown() const { return showStems; }
    const std::vector<int>& getOrder() const { return order; }
    TrackMixComponent* getStrip (int index);
    TrackMixComponent& getMixStrip() { return mixStrip; }
    TrackMixComponent& getMetronomeStrip() { return metronomeStrip; }
    TrackMixComponent& getKeyboardStrip() { return keyboardStrip; }

    void trackVolumeChanged (int track, float volume) override;
    void trackPanChanged (int track, double pan) override;
    void trackMuteChanged (int track, bool muted) override;
    void trackSoloChanged (int track, bool solo) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int numVisible = 0;
    int stripWidth = 82;
    bool showStems = false;
    std::vector<int> order;
    TrackMixComponent::Listener* listener = nullptr;
    std::vector<std::unique_ptr<TrackMixComponent>> strips;
    TrackMixComponent mixStrip, metronomeStrip, keyboardStrip;
    bool layoutApplied = false;
};
