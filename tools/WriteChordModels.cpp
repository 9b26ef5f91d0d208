// Writes a chord-model bundle (the file the program embeds as src/resources/models/chordmodels.bin):
//
//   lyrovant-write-chord-models OUTPUT_FILE
//       the template-derived models, the fallback built into the program
//   lyrovant-write-chord-models OUTPUT_FILE --from-text BASE BANDS [--band-weights W0,W1,...]
//       trained models: BASE0.gmmtext ... BASE<BANDS-1>.gmmtext (one per chroma sub-band, as
//       tools/training/train_chords.py writes them) read with the program's own reader, stored
//       with its own writer and the feature settings the models were trained on (with other
//       weights for fusing the sub-bands' scores when given), then read back

#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/ChordRecognitionModelData.h"
#include "analysis/chords/TemplateChordModels.h"
#include "app/AtomicFileWrite.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int usage()
{
    std::cerr << "usage: lyrovant-write-chord-models OUTPUT_FILE [--from-text BASE BANDS [--band-weights W0,W1,...]]"
              << std::endl;
    return 2;
}

int writeTemplateBundle (const std::string& target)
{
    const auto bundle = buildTemplateChordModelBundle();
    if (bundle.empty())
    {
        std::cerr << "the template models could not be stored" << std::endl;
        return 1;
    }
    std::string error;
    if (! writeFileAtomically (target, std::ios::binary, [&bundle] (std::ostream& out)
                               { return bool (out.write (bundle.data(), static_cast<std::streamsize> (bundle.size()))); },
                               &error))
    {
        std::cerr << error << std::endl;
        return 1;
    }
    std::cout << "wrote " << bundle.size() << " bytes to " << target << std::endl;
    return 0;
}

int writeTrainedBundle (const std::string& target, const std::string& base, int bands, const std::vector<double>& weights)
{
    if (bands < 1 || bands > kMaxSubBands)
    {
        std::cerr << "BANDS must be 1 to " << kMaxSubBands << std::endl;
        return 2;
    }
    std::vector<GmmModelSet> sets;
    std::string error;
    if (! ReadChordModelsFromTextFile (base, bands, sets, &error))
    {
        std::cerr << "cannot read the trained models: " << error << std::endl;
        return 1;
    }
    // The models were fitted on the frames the template settings produce; the bundle says so.
    auto settings = templateModelFeatureSettings();
    settings.numSubBands = bands;
    if (! weights.empty())
    {
        if ((int) weights.size() != bands)
        {
            std::cerr << "--band-weights needs one weight per sub-band" << std::endl;
            return 2;
        }
        for (size_t i = 0; i < weights.size(); ++i)
        {
            if (! (weights[i] >= 0.0) || ! std::isfinite (weights[i]))
            {
                std::cerr << "band weights must be finite and not negative" << std::endl;
                return 2;
            }
            settings.bandScoreWeights[i] = weights[i];
        }
    }
    if (! WriteChordModelsToBinaryFile (target, sets, featureSettingsImage (settings)))
    {
        std::cerr << "cannot write " << target << std::endl;
        return 1;
    }

    ChordRecognitionModelData check;
    if (! check.loadFromBinaryFile (target, &error) || (int) check.modelSets.size() != bands)
    {
        std::cerr << "the written bundle does not read back: " << error << std::endl;
        std::remove (target.c_str());
        return 1;
    }
    size_t mixtures = 0, components = 0;
    for (const auto& m : *check.modelSets.front())
    {
        ++mixtures;
        components += m->components.size();
    }
    std::cout << "wrote " << target << ": " << bands << " sub-bands, " << mixtures << " models and " << components
              << " components per sub-band" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (args.size() == 1)
        return writeTemplateBundle (args[0]);
    if ((args.size() == 4 || (args.size() == 6 && args[4] == "--band-weights")) && args[1] == "--from-text")
    {
        try
        {
            std::vector<double> weights;
            if (args.size() == 6)
            {
                std::stringstream list (args[5]);
                for (std::string item; std::getline (list, item, ',');)
                    weights.push_back (std::stod (item));
            }
            return writeTrainedBundle (args[0], args[2], std::stoi (args[3]), weights);
        }
        catch (const std::exception&)
        {
            return usage();
        }
    }
    return usage();
}
