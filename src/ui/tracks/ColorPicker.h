#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The program's colour selector: a preview with the colour as hexadecimal text, red/green/blue/alpha
    sliders, a saturation-brightness square with a hue strip, a palette of swatches and a
    "Custom Color..." button. Which parts show is a set of flags that can change at run time
    (ShowComponents), so a compact palette can grow into the full editor. Parts are made on first
    need and afterwards only shown or hidden. Colour changes are announced as change messages.

    Subclasses supply the swatches (slots getNumSwatches .. getSwatchTooltip). Message thread only. */
class ColorPicker : public juce::Component,
                    public juce::ChangeBroadcaster
{
public:
    enum Flags : int
    {
        showAlpha = 0x01,
        showPreview = 0x02,
        editablePreview = 0x04,
        showSliders = 0x08,
        showColourSpace = 0x10,
        showSwatches = 0x20,
        pickOnSingleClick = 0x40,
        showCustomButton = 0x80,

        paletteFlags = 0xE0,
        customFlags = 0x3A
    };

    /** Called after a swatch was picked by a single click (with pickOnSingleClick) or a double click. */
    std::function<void (ColorPicker&)> onSwatchChosen;

    /** gap is not used: the square and the strip always keep an inner edge of 7 pixels. */
    ColorPicker (int flags, int edgeGap, int gap);
    /** Delivers a pending change message at once, then deletes the parts. */
    ~ColorPicker() override;

    /** Switches the shown parts. */
    void ShowComponents (int newFlags);
    /** The palette with single-click picking and "Custom Color...". */
    void showPaletteComponents() { ShowComponents (paletteFlags); }
    int getFlags() const noexcept { return flags; }

    /** The colour, opaque unless the alpha flag is set. */
    juce::Colour getCurrentColour() const;
    /** Nothing when c is already the colour; otherwise updates the parts and announces the change
        as asked (none, asynchronous or synchronous). */
    void setCurrentColour (juce::Colour newColour, juce::NotificationType notification);

    /** 300 x 400 with the preview, sliders or square shown; otherwise the palette's own size. */
    juce::Point<int> getPreferredSize() const;

    virtual int getNumSwatches() const { return 0; }
    virtual juce::Colour getSwatchColour (int index) const { juce::ignoreUnused (index); return juce::Colours::black; }
    virtual void setSwatchColour (int index, juce::Colour newColour) { juce::ignoreUnused (index, newColour); }
    virtual juce::String getSwatchTooltip (int index) const { juce::ignoreUnused (index); return {}; }

    /** Deletes the swatch buttons; the next layout makes them anew (for subclasses whose swatches change). */
    void deleteSwatches();

    void paint (juce::Graphics& g) override;
    void resized() override;

    class ColorSpaceView;
    class HuePickerComp;
    class ColorPreviewComp;
    class SwatchComponent;
    class ColourComponentSlider;

    // Parts, for tests and the look of subclasses (null until first shown).
    ColorSpaceView* getColourSquare() const noexcept { return colourSquare.get(); }
    HuePickerComp* getHueStrip() const noexcept { return hueStrip.get(); }
    ColorPreviewComp* getPreview() const noexcept { return preview.get(); }
    juce::Slider* getSlider (int index) const noexcept;
    int getNumSwatchButtons() const noexcept { return swatches.size(); }
    juce::Button* getSwatchButton (int index) const noexcept;
    juce::TextButton& getCustomColourButton() noexcept { return customColourButton; }

    /** The square's half-resolution image for a hue at a size (also what the benchmark measures). */
    static juce::Image renderColourSpace (float hue, int width, int height);

private:
    friend class SwatchComponent;
    void setHue (float newHue);
    void setSaturationBrightness (float s, float b);
    void updateParts (bool hueChanged);
    void changeColourFromSliders();
    void swatchPicked (int index, bool report);

    juce::Colour colour { juce::Colours::white };
    float hue = 0.0f, saturation = 0.0f, brightness = 1.0f;
    int flags = 0;
    int edgeGap = 4;
    std::unique_ptr<ColourComponentSlider> sliders[4];
    std::unique_ptr<ColorSpaceView> colourSquare;
    std::unique_ptr<HuePickerComp> hueStrip;
    std::unique_ptr<ColorPreviewComp> preview;
    juce::OwnedArray<SwatchComponent> swatches;
    juce::TextButton customColourButton { "Custom Color..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorPicker)
};

/** The saturation-brightness square of a picker, for the current hue. */
class ColorPicker::ColorSpaceView : public juce::Component
{
public:
    explicit ColorSpaceView (ColorPicker& owner);
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override { mouseDrag (e); }
    void mouseDrag (const juce::MouseEvent& e) override;
    /** Drops the cached image when the hue changed and moves the marker. */
    void update();
    const juce::Image& getCachedImage() const noexcept { return cachedImage; }

private:
    ColorPicker& owner;
    float lastHue = -1.0f;
    static constexpr int edge = 7;
    juce::Image cachedImage;
    struct ColourSpaceMarker : juce::Component
    {
        ColourSpaceMarker() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;
    } marker;
    void placeMarker();
};

/** The vertical hue strip of a picker. */
class ColorPicker::HuePickerComp : public juce::Component
{
public:
    explicit HuePickerComp (ColorPicker& owner);
    void paint (juce::Graphics& g) override;
    void resized() override { update(); }
    void mouseDown (const juce::MouseEvent& e) override { mouseDrag (e); }
    void mouseDrag (const juce::MouseEvent& e) override;
    void update();

private:
    ColorPicker& owner;
    static constexpr int edge = 7;
    struct HueSelectorMarker : juce::Component
    {
        HueSelectorMarker() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;
    } marker;
};

/** The colour over a checkerboard, with its hexadecimal text (editable with the flag). */
class ColorPicker::ColorPreviewComp : public juce::Component
{
public:
    ColorPreviewComp (ColorPicker& owner, bool editable);
    void paint (juce::Graphics& g) override;
    void resized() override;
    void update();
    juce::Label& getLabel() noexcept { return colourLabel; }

private:
    ColorPicker& owner;
    juce::Colour currentColour;
    juce::Font font { 14.0f, juce::Font::plain };
    int labelWidth = 0;
    juce::Label colourLabel;
};
