/*
 * Decodes compiled-in image data into images, drawables and icon buttons, and opens streams on
 * files of the data folder. The button makers go through createDrawable() and pass on its null, so
 * a caller has to check before adding the button to a view. ApplyToggleStyle() is separate: it
 * changes an existing drawable tree in place through the recursive restyle().
 */
#include "ui/AssetManager.h"

#include "app/AppSettings.h"
#include "app/UserFiles.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// An array, not a pointer, so that createPowerButton() can take the text's length from sizeof.
const char kPowerIconSvg[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <path d="M 33.9 11.6 A 20 20 0 1 1 14.1 11.6" fill="none" stroke="#ffffff" stroke-width="4"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M 24 4 L 24 22" fill="none" stroke="#ffffff" stroke-width="4"
        stroke-linecap="round" stroke-linejoin="round"/>
</svg>
)";

// The result's alpha comes from c alone: alpha 0.8 with a factor of 0.5 gives 0.4, however opaque
// the tint is.
juce::Colour towards (juce::Colour c, juce::Colour tint, float amount, float alphaFactor)
{
    return c.interpolatedWith (tint, amount).withAlpha (c.getFloatAlpha() * alphaFactor);
}

// Walks the whole tree, because the shapes of an SVG sit in nested composites that carry no fill
// of their own.
void restyle (juce::Drawable& d, juce::Colour tint, float amount, float alphaFactor)
{
    for (auto* child : d.getChildren())
        if (auto* childDrawable = dynamic_cast<juce::Drawable*> (child))
            restyle (*childDrawable, tint, amount, alphaFactor);

    if (auto* path = dynamic_cast<juce::DrawableShape*> (&d))
    {
        // Gradient and image fills are not plain colours and stay as they are.
        if (auto fill = path->getFill(); fill.isColour())
            path->setFill (towards (fill.colour, tint, amount, alphaFactor));
        if (auto stroke = path->getStrokeFill(); stroke.isColour())
            path->setStrokeFill (towards (stroke.colour, tint, amount, alphaFactor));
    }
}
}

juce::File AssetManager::getDataDir()
{
    return AppSettings::getDataDir();
}

std::unique_ptr<juce::InputStream> AssetManager::openDataFile (const juce::String& relativeName)
{
    const auto dir = getDataDir();
    // getChildFile() returns an absolute path unchanged, so such names are turned away before it
    // is called.
    if (dir == juce::File() || relativeName.isEmpty() || juce::File::isAbsolutePath (relativeName))
        return nullptr;

    const auto file = dir.getChildFile (relativeName);
    // getChildFile() has resolved any ".." by now: "../x.png" lands beside the folder and fails
    // here, while "a/../x.png" stays inside and passes.
    if (! file.isAChildOf (dir) || ! file.existsAsFile())
        return nullptr;

    // A FIFO or a device in the data folder is refused, not waited on.
    juce::String error;
    return UserFiles::openForReading (file, error);
}

juce::Image AssetManager::createImage (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

std::unique_ptr<juce::Drawable> AssetManager::createDrawable (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    return juce::Drawable::createFromImageData (data, size);
}

std::unique_ptr<SvgButton> AssetManager::createSvgButton (const void* svgData, size_t size, int inset)
{
    auto drawable = createDrawable (svgData, size);
    if (drawable == nullptr)
        return nullptr;

    // The colours are read once, here; the same text colour serves both colour arguments.
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto text = lf.findColour (juce::TextButton::textColourOffId);
    auto button = std::make_unique<SvgButton> (std::move (drawable), text, text, juce::String(),
                                               lf.findColour (juce::TextButton::buttonColourId));
    button->setName ("svg");
    button->setInset (inset);
    return button;
}

std::unique_ptr<SvgButton> AssetManager::createPowerButton (const juce::String& tooltip)
{
    const juce::Colour lime (0xff32cd32);
    // The -1 leaves out the terminating zero, which is not part of the SVG text.
    auto drawable = createDrawable (kPowerIconSvg, sizeof (kPowerIconSvg) - 1);
    jassert (drawable != nullptr);
    if (drawable == nullptr)
        return nullptr;

    auto button = std::make_unique<SvgButton> (std::move (drawable), lime.darker (0.7f), lime, tooltip,
                                               juce::Colours::transparentBlack);
    // The look-and-feel fills the button in its "Control Primary" colour when it is on.
    button->setColour (ThemeColours::controlPrimary, lime);
    button->setClickingTogglesState (true);
    button->setBounds (0, 0, 16, 16);
    return button;
}

// Each call starts from the drawable's current state, so calls add up: two at scale 0.5 leave it
// at 0.25.
void AssetManager::ApplyToggleStyle (juce::Drawable& drawable, juce::Colour tint, float tintAmount, float alphaFactor, float scale)
{
    if (scale != 1.0f)
        drawable.setTransform (drawable.getTransform().scaled (scale));
    drawable.setAlpha (drawable.getAlpha() * alphaFactor);
    restyle (drawable, tint, tintAmount, alphaFactor);
}

const char* AssetManager::getPowerIconSvg()
{
    return kPowerIconSvg;
}
