#pragma once

#include <juce_graphics/juce_graphics.h>

/** A colour scale for colour-mapped pictures, and the one way from a value to a colour: a
    one-pixel-high ARGB image whose pixel at x = (width - 1) x v is the colour of a value v in
    [0, 1].

    Two shared scales exist, made on first request and kept until releaseShared: slot 0 a 9-step
    blue-to-red ramp, slot 1 matplotlib's plasma. The application releases them at shutdown.
    Message thread only, except reading a map that no one changes (any thread). */
class ColorMap : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ColorMap>;

    /** A map without colours (its image is null). */
    ColorMap() = default;
    /** A map of the RGB triples in rgb (numFloats values, each in [0, 1]); see setColours. */
    ColorMap (const float* rgb, int numFloats);

    /** Replaces the image with numFloats / 3 opaque pixels, pixel i the i-th triple with each
        channel scaled to 0 ... 255 and the fraction dropped (as matplotlib's byte colours). Fewer
        than three values leave a map without colours. */
    void setColours (const float* rgb, int numFloats);

    /** The scale, numFloats / 3 x 1 pixels; null for a map without colours. */
    const juce::Image& getImage() const noexcept { return image; }

    /** The pixel at round (value x (width - 1)) of a value clamped to [0, 1] (NaN reads as 0);
        transparent black for a map without colours. */
    juce::Colour colourAt (float value) const;

    /** The shared map of slot 0 or 1, made on first request; null for any other index. */
    static Ptr getShared (int index);
    /** Empties both slots; each map goes when its last other holder lets go. */
    static void releaseShared();

private:
    juce::Image image;

    JUCE_LEAK_DETECTOR (ColorMap)
};

/** The colour of a value on matplotlib's inferno scale: the inferno map's colourAt. Any thread. */
juce::Colour infernoColour (float value);
