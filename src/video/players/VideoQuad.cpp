#include "video/players/VideoQuad.h"

#include <cmath>

namespace video
{
VideoQuad VideoQuad::of (const VideoFormatInfo& format, int width, int height)
{
    VideoQuad q;
    const double fw = format.frameWidth, fh = format.frameHeight;
    const auto [dw, dh] = format.computeDisplaySize();
    if (width < 1 || height < 1 || ! (fw > 0.0 && fh > 0.0 && dw > 0.0 && dh > 0.0))
        return q;

    // Halves round to even: 1920 × 1080 in 1000 × 1000 is 562 rows high (562.5), centred at 219.
    const double s = std::min (width / dw, height / dh);
    const int w = juce::jlimit (1, width, (int) std::lrint (s * dw));
    const int h = juce::jlimit (1, height, (int) std::lrint (s * dh));
    q.destination = { (width - w) / 2, (height - h) / 2, w, h };

    // The visible area in texture coordinates, clamped to the frame.
    const bool cropped = format.apertureWidth > 0.0 && format.apertureHeight > 0.0;
    const double x0 = cropped ? juce::jlimit (0.0, fw, format.apertureX) : 0.0;
    const double y0 = cropped ? juce::jlimit (0.0, fh, format.apertureY) : 0.0;
    const double x1 = cropped ? juce::jlimit (x0, fw, format.apertureX + format.apertureWidth) : fw;
    const double y1 = cropped ? juce::jlimit (y0, fh, format.apertureY + format.apertureHeight) : fh;
    const std::array<juce::Point<float>, 4> corners = { juce::Point<float> ((float) (x0 / fw), (float) (y0 / fh)),
                                                        juce::Point<float> ((float) (x1 / fw), (float) (y0 / fh)),
                                                        juce::Point<float> ((float) (x1 / fw), (float) (y1 / fh)),
                                                        juce::Point<float> ((float) (x0 / fw), (float) (y1 / fh)) };
    // Turned clockwise by k quarters, the destination's corner i shows the source's corner i − k.
    const int k = ((format.rotationDegrees / 90) % 4 + 4) % 4;
    for (int i = 0; i < 4; ++i)
        q.texture[(size_t) i] = corners[(size_t) ((i - k + 4) % 4)];
    return q;
}
} // namespace video
