// A separate process for the drum mapping store's lock tests.
//   hold FOLDER FLAG       enters the folder's lock, prints "held", keeps it until the file FLAG
//                          exists (at most 60 s)
//   create FOLDER N PREFIX creates N presets named PREFIX 0 .. PREFIX N-1, one transaction each,
//                          and prints how many succeeded
#include "remote/drums/DrumMappingStore.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode (argv[1]);
    const juce::File folder { juce::String (argv[2]) };
    if (mode == "hold")
    {
        juce::InterProcessLock lock (DrumMidi::MappingStore::lockNameFor (folder));
        if (! lock.enter (5000))
            return 3;
        std::printf ("held\n");
        std::fflush (stdout);
        const juce::File release { juce::String (argv[3]) };
        for (int i = 0; i < 3000 && ! release.exists(); ++i)
            juce::Thread::sleep (20);
        lock.exit();
        return 0;
    }
    if (mode == "create" && argc >= 5)
    {
        DrumMidi::MappingStore store (folder);
        const int count = juce::String (argv[3]).getIntValue();
        int done = 0;
        for (int i = 0; i < count; ++i)
        {
            DrumMidi::Mapping m;
            m.name = juce::String (argv[4]).toStdString() + " " + std::to_string (i);
            std::string id;
            const auto result = store.CreateUserPreset (m, id);
            if (result.wasOk())
                ++done;
            else
                std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());
        }
        std::printf ("%d\n", done);
        return 0;
    }
    return 2;
}
