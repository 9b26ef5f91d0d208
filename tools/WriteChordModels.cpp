// Writes the template-derived chord-model bundle that the program embeds
// (src/resources/models/chordmodels.bin):  lyrovant-write-chord-models OUTPUT_FILE

#include "analysis/chords/TemplateChordModels.h"

#include <cstdio>
#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: lyrovant-write-chord-models OUTPUT_FILE" << std::endl;
        return 2;
    }
    const auto bundle = buildTemplateChordModelBundle();
    if (bundle.empty())
    {
        std::cerr << "the template models could not be stored" << std::endl;
        return 1;
    }
    const std::string temp = std::string (argv[1]) + ".part";
    {
        std::ofstream out (temp, std::ios::binary | std::ios::trunc);
        out.write (bundle.data(), static_cast<std::streamsize> (bundle.size()));
        out.close();
        if (! out)
        {
            std::cerr << "cannot write " << temp << std::endl;
            std::remove (temp.c_str());
            return 1;
        }
    }
    if (std::rename (temp.c_str(), argv[1]) != 0)
    {
        std::cerr << "cannot write " << argv[1] << std::endl;
        return 1;
    }
    std::cout << "wrote " << bundle.size() << " bytes to " << argv[1] << std::endl;
    return 0;
}
