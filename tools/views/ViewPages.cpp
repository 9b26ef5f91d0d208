#include "ViewPages.h"

std::vector<ViewPage> viewPages()
{
    return {
        { "Spectrogram", makeSpectrogramPage },
        { "Chroma", makeChromaPage },
        { "OpenGL waveform", makeGlWaveformPage },
    };
}
