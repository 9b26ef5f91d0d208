/*
 * Reduces a list of pixels to a small palette. quantizeColours counts the pixels into a histogram,
 * wraps the occupied range in one ColourBox and has splitBoxes cut it up in two passes; each pass
 * repeatedly takes the box with the highest key from a BoxQueue and puts back what splitBox makes
 * of it. The boxes hold no pixels themselves, just inclusive cell bounds and a pointer to the
 * shared histogram, from which count() and average() are worked out on demand and cached.
 */
#include "model/ColourQuantizer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace ColourQuantizer
{
namespace
{
constexpr int kSigBits = 5;
constexpr int kShift = 8 - kSigBits;

// Each channel must already be reduced to 0..31, giving indices 0..32767; for example r = 31, g =
// 0, b = 2 gives 31 * 1024 + 0 + 2 = 31746.
int cellIndex (int r, int g, int b)
{
    return (r << (2 * kSigBits)) + (g << kSigBits) + b;
}

using BoxPtr = std::shared_ptr<ColourBox>;

// Hands out the box with the largest key first. Sorting is put off until a pop() follows a push(),
// so a run of pushes or pops costs one sort. pop() needs a non-empty queue.
class BoxQueue
{
public:
    explicit BoxQueue (std::function<std::int64_t (ColourBox&)> key) : order (std::move (key)) {}
    void push (BoxPtr box)
    {
        boxes.push_back (std::move (box));
        sorted = false;
    }
    BoxPtr pop()
    {
        if (! sorted)
        {
            std::sort (boxes.begin(), boxes.end(), [this] (const BoxPtr& a, const BoxPtr& b) { return order (*a) < order (*b); });
            sorted = true;
        }
        auto last = boxes.back();
        boxes.pop_back();
        return last;
    }
    size_t size() const { return boxes.size(); }

private:
    std::vector<BoxPtr> boxes;
    std::function<std::int64_t (ColourBox&)> order;
    bool sorted = false;
};

// Returns two new boxes that share the cut side between them, or a copy and null for a single
// pixel, which cannot be divided. The bounds are changed on fresh copies, before anything has
// cached a count or average for them.
std::pair<BoxPtr, BoxPtr> splitBox (ColourBox& box, const std::vector<int>& histogram)
{
    auto copy = [&box, &histogram]
    { return std::make_shared<ColourBox> (box.rMin, box.rMax, box.gMin, box.gMax, box.bMin, box.bMax, &histogram); };
    if (box.count() == 1)
        return { copy(), nullptr };

    const int rw = box.rMax - box.rMin + 1, gw = box.gMax - box.gMin + 1, bw = box.bMax - box.bMin + 1;
    // On equal lengths red wins over green, and green over blue.
    const int side = (rw >= gw && rw >= bw) ? 0 : (gw >= bw ? 1 : 2);
    int* mins[3] = { &box.rMin, &box.gMin, &box.bMin };
    int* maxs[3] = { &box.rMax, &box.gMax, &box.bMax };
    const int lo = *mins[side], hi = *maxs[side];

    std::map<int, int> partial, lookahead;
    int total = 0;
    for (int i = lo; i <= hi; ++i)
    {
        int sum = 0;
        // The cut side is pinned to plane i while the other two run over their full range, so sum
        // is the pixel count of one slice.
        for (int a = (side == 0 ? i : box.rMin); a <= (side == 0 ? i : box.rMax); ++a)
            for (int b = (side == 1 ? i : box.gMin); b <= (side == 1 ? i : box.gMax); ++b)
                for (int c = (side == 2 ? i : box.bMin); c <= (side == 2 ? i : box.bMax); ++c)
                    sum += histogram[(size_t) cellIndex (a, b, c)];
        total += sum;
        partial[i] = total;
    }
    for (auto& [i, p] : partial)
        lookahead[i] = total - p;
    // Uses find() because d may lie outside the box, where operator[] would insert a zero entry.
    const auto partialAt = [&] (int i) -> std::optional<int>
    {
        if (auto it = partial.find (i); it != partial.end())
            return it->second;
        return std::nullopt;
    };

    for (int i = lo; i <= hi; ++i)
    {
        if (partial[i] <= total / 2)
            continue;
        const int left = i - lo, right = hi - i;
        // The cut goes to the middle of the longer part beside the median plane i. With lo = 0 and
        // hi = 9, i = 2 gives min (8, 2 + 3.5) = 5, and i = 7 gives max (0, 6 - 3.5) = 2.
        int d = left <= right ? std::min (hi - 1, (int) (i + right * 0.5)) : std::max (lo, (int) (i - 1 - left * 0.5));
        // Moves up until the first box would hold pixels. On a side one cell long d starts at lo -
        // 1, which has no entry, and ends at lo.
        while (! partialAt (d).has_value() || *partialAt (d) == 0)
            ++d;
        if (lookahead[d] == 0)
            while (d - 1 >= lo && partialAt (d - 1).value_or (0) > 0)
                --d;
        auto first = copy();
        auto second = copy();
        *(side == 0 ? &first->rMax : side == 1 ? &first->gMax : &first->bMax) = d;
        *(side == 0 ? &second->rMin : side == 1 ? &second->gMin : &second->bMin) = d + 1;
        return { first, second };
    }
    // Reached only for a box without pixels: otherwise the last running sum equals total, which
    // exceeds total / 2.
    return { nullptr, nullptr };
}

void splitBoxes (BoxQueue& queue, double target, const std::vector<int>& histogram)
{
    int colours = 1;
    // The limit of 1000 rounds ends the loop when the target is out of reach: with a single pixel
    // in total, every round puts the same box back and colours stays 1.
    for (int steps = 0; steps < 1000;)
    {
        auto box = queue.pop();
        if (box->count() == 0)
        {
            queue.push (box);
            ++steps;
            continue;
        }
        auto [first, second] = splitBox (*box, histogram);
        if (first == nullptr)
            throw std::runtime_error ("vbox1 not defined; shouldnt happen!");
        queue.push (first);
        if (second != nullptr)
        {
            queue.push (second);
            ++colours;
        }
        if ((double) colours >= target)
            return;
        ++steps;
    }
}
} // namespace

ColourBox::ColourBox (int r0, int r1, int g0, int g1, int b0, int b1, const std::vector<int>* h)
    : rMin (r0), rMax (r1), gMin (g0), gMax (g1), bMin (b0), bMax (b1), histogram (h)
{
}

std::int64_t ColourBox::volume() const
{
    return (std::int64_t) (rMax - rMin + 1) * (gMax - gMin + 1) * (bMax - bMin + 1);
}

int ColourBox::count()
{
    // The result is kept, so the bounds must not change after the first call.
    if (! hasCount)
    {
        int n = 0;
        for (int r = rMin; r <= rMax; ++r)
            for (int g = gMin; g <= gMax; ++g)
                for (int b = bMin; b <= bMax; ++b)
                    n += (*histogram)[(size_t) cellIndex (r, g, b)];
        pixelCount = n;
        hasCount = true;
    }
    return pixelCount;
}

Pixel ColourBox::average()
{
    if (! hasAverage)
    {
        const int mult = 1 << kShift;
        double n = 0, rs = 0, gs = 0, bs = 0;
        for (int r = rMin; r <= rMax; ++r)
            for (int g = gMin; g <= gMax; ++g)
                for (int b = bMin; b <= bMax; ++b)
                {
                    const int h = (*histogram)[(size_t) cellIndex (r, g, b)];
                    n += h;
                    // A cell stands for its centre value, weighted by its pixels: r = 31 counts as
                    // 31.5 * 8 = 252.
                    rs += h * (r + 0.5) * mult;
                    gs += h * (g + 0.5) * mult;
                    bs += h * (b + 0.5) * mult;
                }
        // Without pixels there is nothing to divide by, so the middle of the box is used: blue
        // cells 2..3 give (16 + 24 + 8) * 0.5 = 24.
        if (n > 0)
            averageColour = { (std::uint8_t) (int) (bs * (1.0 / n)), (std::uint8_t) (int) (gs * (1.0 / n)),
                              (std::uint8_t) (int) (rs * (1.0 / n)) };
        else
            averageColour = { (std::uint8_t) (int) ((mult * bMin + mult * bMax + mult) * 0.5),
                              (std::uint8_t) (int) ((mult * gMin + mult * gMax + mult) * 0.5),
                              (std::uint8_t) (int) ((mult * rMin + mult * rMax + mult) * 0.5) };
        hasAverage = true;
    }
    return averageColour;
}

std::vector<Pixel> ColourMap::palette() const
{
    std::vector<Pixel> colours;
    for (const auto& e : entries)
        if (e.box->count() != 0)
            colours.push_back (e.colour);
    return colours;
}

ColourMap quantizeColours (const std::vector<Pixel>& pixels, int maxColors)
{
    if (pixels.empty())
        throw std::runtime_error ("Empty pixels when quantize");
    if (maxColors < 2 || maxColors > 256)
        throw std::runtime_error ("Wrong number of max colors when quantize.");

    // The map's boxes still read the histogram after the return (palette() counts them): the map holds it.
    auto shared = std::make_shared<std::vector<int>> ((size_t) 1 << (3 * kSigBits), 0);
    auto& histogram = *shared;
    // The bounds start inverted so that the first pixel sets both ends.
    int r0 = 31, r1 = 0, g0 = 31, g1 = 0, b0 = 31, b1 = 0;
    for (const auto& p : pixels)
    {
        const int r = p[2] >> kShift, g = p[1] >> kShift, b = p[0] >> kShift;
        ++histogram[(size_t) cellIndex (r, g, b)];
        r0 = std::min (r0, r), r1 = std::max (r1, r);
        g0 = std::min (g0, g), g1 = std::max (g1, g);
        b0 = std::min (b0, b), b1 = std::max (b1, b);
    }

    BoxQueue byCount ([] (ColourBox& b) { return (std::int64_t) b.count(); });
    byCount.push (std::make_shared<ColourBox> (r0, r1, g0, g1, b0, b1, &histogram));
    splitBoxes (byCount, maxColors * 0.75, histogram);

    // The product is taken in 64 bits: 100000 pixels in a box of 32768 cells already exceed a
    // 32-bit int.
    BoxQueue byCountAndVolume ([] (ColourBox& b) { return (std::int64_t) b.count() * b.volume(); });
    while (byCount.size() > 0)
        byCountAndVolume.push (byCount.pop());
    // splitBoxes counts from 1 again here. With maxColors = 16 the first pass aims at 12 boxes; if
    // it reaches them, the target is 4 and this pass adds up to 3 more.
    splitBoxes (byCountAndVolume, (double) (maxColors - (int) byCountAndVolume.size()), histogram);

    ColourMap map;
    map.histogram = shared;
    // Popping puts the box with the largest count times volume first, which sets the palette
    // order.
    while (byCountAndVolume.size() > 0)
    {
        auto box = byCountAndVolume.pop();
        map.entries.push_back ({ box->average(), box });
    }
    return map;
}

std::vector<Pixel> quantizeImageColours (const juce::Image& image, int maxColors)
{
    if (! image.isValid())
        return {};
    std::vector<Pixel> pixels;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = data.getPixelColour (x, y); c.getAlpha() >= 125)
                pixels.push_back ({ c.getBlue(), c.getGreen(), c.getRed() });
    // A valid image whose pixels all have alpha below 125 leaves the list empty, so this call
    // throws instead of returning an empty palette.
    return quantizeColours (pixels, maxColors).palette();
}
} // namespace ColourQuantizer
