#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SvgButton.h"

/** Built-in pictures for views: images and drawables decoded from data compiled into the program,
    files of the program's "data" folder, and ready-made icon buttons.

    createImage() and createDrawable() touch no shared state and may run on any thread; the rest is
    message thread only.
*/
struct AssetManager
{
    /** The program's "data" folder (AppSettings::getDataDir()); an empty File when there is none. */
    static juce::File getDataDir();

    /** A stream on that file of the data folder; null when it cannot be opened. A name that climbs
        out of the data folder ("..", absolute paths) is refused. */
    static std::unique_ptr<juce::InputStream> openDataFile (const juce::String& relativeName);

    /** Decodes image data (PNG, JPEG, GIF); an invalid image when it is not recognised. */
    static juce::Image createImage (const void* data, int size);

    /** A drawable from SVG text or image data; null when that fails. */
    static std::unique_ptr<juce::Drawable> createDrawable (const void* data, size_t size);

    /** An icon button from SVG data in the look-and-feel's text-button colours, component name
        "svg". Null when the data yields no drawable. */
    static std::unique_ptr<SvgButton> createSvgButton (const void* svgData, size_t size, int inset);

    /** A 16 x 16 toggling power button, lime green when on. */
    static std::unique_ptr<SvgButton> createPowerButton (const juce::String& tooltip);

    /** Restyles a drawable tree in place: scales it about the origin, multiplies its alpha and
        moves every plain fill and stroke colour towards tint by tintAmount (0..1). */
    static void ApplyToggleStyle (juce::Drawable& drawable, juce::Colour tint, float tintAmount, float alphaFactor, float scale);

    /** The built-in power icon (SVG text). */
    static const char* getPowerIconSvg();
};
