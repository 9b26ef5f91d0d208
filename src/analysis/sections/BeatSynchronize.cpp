/*
 * Maps beat times to feature frames and condenses the frames between successive beats into one row
 * per interval, by mean or median. A non-negative neighbourhood shrinks each interval
 * symmetrically about its middle; a negative one selects trimming by trimA and trimB instead.
 * Intervals without usable frames keep their zero row, so row i still belongs to the beats i and i
 * + 1.
 */
#include "analysis/sections/BeatSynchronize.h"

#include <algorithm>
#include <cmath>

void beatTimesToFrameIndices (const std::vector<double>& beatTimes, double frameRate, std::vector<int>& frameIndices,
                              std::vector<double>& keptTimes)
{
    bool havePrevious = false;
    int previous = 0;
    for (double t : beatTimes)
    {
        const int index = (int) std::round (t * frameRate);
        // Only direct repeats are dropped, with the first time kept: at 100 frames per second,
        // 0.501 and 0.504 both give frame 50, and 0.501 stays. Both outputs are appended to, not
        // cleared.
        if (! havePrevious || index != previous)
        {
            frameIndices.push_back (index);
            keptTimes.push_back (t);
        }
        previous = index;
        havePrevious = true;
    }
}

void beatSynchronize (const Block2d<float>& in, Block2d<float>& out, const std::vector<int>& index, bool useAverage,
                      float neighbourhood, int trimA, int trimB,
                      const std::function<void (float* row, int count)>& finishRow)
{
    const int intervals = std::max (0, (int) index.size() - 1);
    out.resize (0, 0);
    out.resize (intervals, in.cols);
    const double share = trimB != 0 ? (double) trimA / (double) trimB : 0.0;
    std::vector<float> values;

    for (int i = 0; i < intervals; ++i)
    {
        int o = index[(size_t) i];
        int t = index[(size_t) i + 1];
        if (neighbourhood >= 0.0f)
        {
            // Frames 10 to 20 with neighbourhood 0.5 give u = 2, leaving 12 up to but not
            // including 18; a neighbourhood of 1 keeps the whole interval.
            const int u = (int) ((double) (t - o + 1) * (1.0 - (double) neighbourhood) * 0.5);
            o += u;
            t -= u;
            // An interval closed up to nothing is reopened to one frame: 10 to 12 with
            // neighbourhood 0 meets at 11 and takes frame 10.
            if (o == t)
            {
                if (u <= 0)
                    ++t;
                else
                    --o;
            }
        }
        else
        {
            if (o == t)
                continue;
            // One frame is held back from trimming. With trims 2 and 4, 10 to 20 becomes 12 to 16,
            // while 10 to 13 becomes just frame 11.
            const int u = t - o - 1;
            o = (int) ((double) o + std::min ((double) u * share, (double) trimA));
            t = (int) ((double) t - std::min ((1.0 - share) * (double) u, (double) trimB));
        }

        o = std::max (0, o);
        const int e = std::min (in.rows, t);
        const int n = e - o;
        // Nothing to combine: the row stays zero (chroma's normalisation, filling with 0,
        // would leave it so).
        if (o >= in.rows || n <= 0)
            continue;

        float* row = out.rowPointer (i);
        for (int c = 0; c < in.cols; ++c)
        {
            if (useAverage)
            {
                double sum = 0.0;
                for (int f = o; f < e; ++f)
                    sum += in.at (f, c);
                row[c] = (float) (sum / n);
            }
            else
            {
                values.resize ((size_t) n);
                for (int f = o; f < e; ++f)
                    values[(size_t) (f - o)] = in.at (f, c);
                // This reorders values, so they are gathered afresh for each column; an even count
                // takes the upper middle value.
                std::nth_element (values.begin(), values.begin() + n / 2, values.end());
                row[c] = values[(size_t) (n / 2)];
            }
        }
        if (finishRow)
            finishRow (row, in.cols);
    }
}
