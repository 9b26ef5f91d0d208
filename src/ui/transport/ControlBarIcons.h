#pragma once

#include <cstddef>

/** The control bar's built-in icons: SVG drawings on a 24 x 24 grid, drawn in white so that the
    toolbar can recolour them (the white fill is what the recolouring replaces). */
namespace ControlBarIcons
{
struct Svg
{
    const char* data;
    size_t size;
};

enum class Icon
{
    save, play, pause, playFromLast, gotoBeginning, previousSection, nextSection, previousBar, nextBar,
    countIn, countInOptions, loop, playFromCurrent, sidePanelHidden, sidePanelShown, bottomPanelHidden,
    bottomPanelShown, grid, waveform, mixer, video,
    logo ///< the program's logo, on a 32 x 32 grid
};

Svg get (Icon icon);
} // namespace ControlBarIcons
