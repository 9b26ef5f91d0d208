// Written by tools/training/train_section_boundaries.py: do not edit.
// 123 songs (real dev, synth engine, synth soundfont); penalty 1000.0; cross-validated F within 3 s: real dev 0.598, synth engine 0.581, synth soundfont 0.543
// Cues: level_share, coarsest_level, on_shown_level, timbre8, timbre16, timbre32, harmony8, harmony16, harmony32, chord_change, loudness8, loudness16, repeat_starts, repeat_ends, timbre_contrast16, timbre_contrast32, harmony_contrast16, harmony_contrast32, structure8, structure16, phrase_offset, position.
#include "analysis/sections/SectionBoundaryModel.h"

const BoundaryModel& sectionBoundaryModel()
{
    static const BoundaryModel model {
        .mean = { 0.49701f, 0.44808f, 0.332f, 1.56777f, 1.50146f, 1.39739f, 1.40916f, 1.30163f, 1.25661f, 1.61022f, 3.20077f, 2.72598f, 0.05444f, 0.05993f, 6.35639f, 1.88423f, 4.39188f, 1.51507f, 1.44971f, 1.18945f, 0.20072f, 0.49188f },
        .scale = { 0.32816f, 0.34274f, 0.47093f, 0.99081f, 1.19995f, 1.1613f, 0.58654f, 0.56069f, 0.65427f, 0.48218f, 5.90657f, 5.26458f, 0.04237f, 0.04239f, 41.82256f, 6.21762f, 24.34601f, 3.02954f, 0.69218f, 0.68972f, 0.23798f, 0.2559f },
        .weight = { 0.10667f, -0.12119f, 0.08473f, 0.08203f, 0.08243f, 0.03509f, 0.01618f, 0.06467f, 0.01366f, -0.03404f, 0.0271f, 0.02501f, 0.09122f, 0.08804f, 0.03807f, 0.0501f, 0.01533f, 0.03343f, 0.00711f, 0.05319f, -0.00568f, 0.01385f },
        .bias = -0.36847f,
        .threshold = 0.4f,
        .shortestGapSeconds = 4.0f,
    };
    return model;
}
