/*
 * Keeps the toolbar drawings as SVG source text compiled into the program and hands them out by
 * Icon value. A lookup goes through one switch to a string constant and returns its address and
 * length; nothing is parsed, recoloured or allocated here, so turning the text into a drawable is
 * left to the caller. There is no shared mutable state, so lookups need no particular order.
 */
#include "ui/transport/ControlBarIcons.h"

#include <cstring>

namespace ControlBarIcons
{
namespace
{
// Wraps a path in the common 24 x 24 svg element by joining adjacent string literals at compile
// time. The body therefore has to be a literal itself; a variable would not compile.
#define LV_SVG(body) "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">" body "</svg>"

// The even-odd rule turns the two inner rectangles into holes in the outline; without it, whether
// they stay open would depend on the direction they are drawn in.
const char* const kSave = LV_SVG ("<path fill=\"#ffffff\" d=\"M3 3h14l4 4v14H3zM6 5v5h10V5zM7 14v5h10v-5z\" fill-rule=\"evenodd\"/>");
const char* const kPlay = LV_SVG ("<path fill=\"#ffffff\" d=\"M6 3l15 9-15 9z\"/>");
const char* const kPause = LV_SVG ("<path fill=\"#ffffff\" d=\"M5 3h5v18H5zM14 3h5v18h-5z\"/>");
const char* const kPlayFromLast = LV_SVG ("<path fill=\"#ffffff\" d=\"M3 4h3v16H3zM9 4l12 8-12 8z\"/>");
const char* const kBeginning = LV_SVG ("<path fill=\"#ffffff\" d=\"M3 3h3v18H3zM21 3v18L7 12z\"/>");
// Previous and next, for sections and for bars, are mirror images about x = 12: the tip at x = 2
// here sits at x = 22 in the next one. Change them in pairs.
const char* const kPrevSection = LV_SVG ("<path fill=\"#ffffff\" d=\"M12 4v16L2 12zM22 4v16l-10-8z\"/>");
const char* const kNextSection = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 4l10 8-10 8zM12 4l10 8-10 8z\"/>");
const char* const kPrevBar = LV_SVG ("<path fill=\"#ffffff\" d=\"M18 4v16L8 12zM4 4h3v16H4z\"/>");
const char* const kNextBar = LV_SVG ("<path fill=\"#ffffff\" d=\"M6 4l10 8-10 8zM17 4h3v16h-3z\"/>");
const char* const kCountIn = LV_SVG ("<path fill=\"#ffffff\" d=\"M9 2h6l4 19H5zM11 5l-1 6h4l-1-6zM13 12l5-6 1.5 1.2-5 6z\" fill-rule=\"evenodd\"/>");
const char* const kCountInOptions = LV_SVG ("<path fill=\"#ffffff\" d=\"M4 9h16l-8 8z\"/>");
const char* const kLoop = LV_SVG ("<path fill=\"#ffffff\" d=\"M4 11a6 6 0 0 1 6-6h7V2l5 4.5L17 11V8h-7a3 3 0 0 0-3 3zM20 13a6 6 0 0 1-6 6H7v3l-5-4.5L7 13v3h7a3 3 0 0 0 3-3z\"/>");
const char* const kPlayFromCurrent = LV_SVG ("<path fill=\"#ffffff\" d=\"M11 2h2v20h-2zM14 6l8 6-8 6z\"/>");
// The hole spans x 4 to 20, leaving an even frame. The shown variant stops the hole at x = 14, so
// the strip from 14 to 22 is filled and reads as an open panel at the right.
const char* const kSideHidden = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 4h20v16H2zM4 6v12h16V6z\" fill-rule=\"evenodd\"/>");
const char* const kSideShown = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 4h20v16H2zM4 6v12h10V6z\" fill-rule=\"evenodd\"/>");
const char* const kBottomHidden = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 4h20v16H2zM4 6v12h16V6z\" fill-rule=\"evenodd\"/>");
// Here the hole ends at y = 13 instead of 18, which fills the lower part of the frame. The outer
// outline is the same in both states, so the button does not seem to move when it toggles.
const char* const kBottomShown = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 4h20v16H2zM4 6v7h16V6z\" fill-rule=\"evenodd\"/>");
const char* const kGrid = LV_SVG ("<path fill=\"#ffffff\" d=\"M3 3h2v18H3zM9 3h2v18H9zM15 3h2v18h-2zM21 3h-1v18h1zM3 3h18v2H3zM3 19h18v2H3z\"/>");
const char* const kWaveform = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 11h2v2H2zM5 8h2v8H5zM8 4h2v16H8zM11 7h2v10h-2zM14 2h2v20h-2zM17 8h2v8h-2zM20 10h2v4h-2z\"/>");
// Tracks and knobs overlap but are all drawn in the same direction, so the default winding rule
// keeps the crossings filled.
const char* const kMixer = LV_SVG ("<path fill=\"#ffffff\" d=\"M4 2h2v20H4zM11 2h2v20h-2zM18 2h2v20h-2zM2 14h6v3H2zM9 6h6v3H9zM16 11h6v3h-6z\"/>");
const char* const kVideo = LV_SVG ("<path fill=\"#ffffff\" d=\"M2 6h14v12H2zM17 10l5-3v10l-5-3z\"/>");
#undef LV_SVG

// The program's logo on a 32 x 32 grid: a rounded frame around five waveform bars, a looped stretch
// in a fainter white behind them and a playhead with its head.
const char* const kLogo =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">"
    "<path fill=\"#ffffff\" fill-rule=\"evenodd\" d=\"M7 1h18a6 6 0 0 1 6 6v18a6 6 0 0 1-6 6H7a6 6 0 0 1-6-6V7a6 6 0 0 1 6-6z"
    "M7 3a4 4 0 0 0-4 4v18a4 4 0 0 0 4 4h18a4 4 0 0 0 4-4V7a4 4 0 0 0-4-4z\"/>"
    "<rect x=\"10\" y=\"6\" width=\"12\" height=\"20\" rx=\"1\" fill=\"#ffffff\" fill-opacity=\"0.3\"/>"
    "<g fill=\"#ffffff\"><rect x=\"6\" y=\"13\" width=\"2\" height=\"6\" rx=\"1\"/><rect x=\"10\" y=\"9\" width=\"2\" height=\"14\" rx=\"1\"/>"
    "<rect x=\"14\" y=\"11\" width=\"2\" height=\"10\" rx=\"1\"/><rect x=\"22\" y=\"10\" width=\"2\" height=\"12\" rx=\"1\"/>"
    "<rect x=\"26\" y=\"14\" width=\"2\" height=\"4\" rx=\"1\"/></g>"
    "<path fill=\"#ffffff\" d=\"M18.25 8h1.5v19h-1.5zM16 5h6l-3 3.5z\"/>"
    "</svg>";

// The length leaves out the terminating zero. The result points at a string literal, so it stays
// valid for the whole run and must not be freed.
Svg make (const char* text) { return { text, std::strlen (text) }; }
} // namespace

// Each enumerator has its own case and there is no default label, which lets a compiler warn when
// a new Icon is added without a drawing.
Svg get (Icon icon)
{
    switch (icon)
    {
        case Icon::save: return make (kSave);
        case Icon::play: return make (kPlay);
        case Icon::pause: return make (kPause);
        case Icon::playFromLast: return make (kPlayFromLast);
        case Icon::gotoBeginning: return make (kBeginning);
        case Icon::previousSection: return make (kPrevSection);
        case Icon::nextSection: return make (kNextSection);
        case Icon::previousBar: return make (kPrevBar);
        case Icon::nextBar: return make (kNextBar);
        case Icon::countIn: return make (kCountIn);
        case Icon::countInOptions: return make (kCountInOptions);
        case Icon::loop: return make (kLoop);
        case Icon::playFromCurrent: return make (kPlayFromCurrent);
        case Icon::sidePanelHidden: return make (kSideHidden);
        case Icon::sidePanelShown: return make (kSideShown);
        case Icon::bottomPanelHidden: return make (kBottomHidden);
        case Icon::bottomPanelShown: return make (kBottomShown);
        case Icon::grid: return make (kGrid);
        case Icon::waveform: return make (kWaveform);
        case Icon::mixer: return make (kMixer);
        case Icon::video: return make (kVideo);
        case Icon::logo: return make (kLogo);
    }
    // Reached only by a value outside the enumeration, such as a cast integer; the caller still
    // gets a drawable picture instead of a null pointer.
    return make (kPlay);
}
} // namespace ControlBarIcons
