/*
 * Turns the arguments of the separate command into one run of the stem separation engine and waits
 * for its answer. Arguments, input file and output folder are checked in that order, before the
 * engine is launched. The answer arrives through a callback on the message loop, which this code
 * has to run itself. Bad input and failures leave as exceptions, so paths are printed only after
 * success.
 */
#include "SeparateCommand.h"

#include "AnalysisRunner.h"

#include "audio/AudioFileLoader.h"
#include "audio/SongAudioFormats.h"
#include "model/practice/StemsDataModel.h"
#include "separation/StemSeparationEngine.h"

#include <juce_events/juce_events.h>

#include <cstdio>

using namespace AnalysisRunner;

int runSeparate (const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw CliUsageError ("separate takes IN OUTDIR [--model FILE] [--quality 0|1]");
    juce::File model = StemsDataModel::getSeparationModelFile();
    int quality = 0;
    for (size_t i = 2; i < args.size(); ++i)
    {
        // An option given last, without its value, fails this test and ends up in the unknown
        // option error.
        if (args[i] == "--model" && i + 1 < args.size())
            model = fileFromArgument (args[++i]);
        else if (args[i] == "--quality" && i + 1 < args.size() && (args[i + 1] == "0" || args[i + 1] == "1"))
            quality = std::stoi (args[++i]);
        else
            throw CliUsageError ("unknown option for separate: " + args[i]);
    }

    const auto input = fileFromArgument (args[0]);
    if (! input.existsAsFile())
        throw CliError ("no such file: " + input.getFullPathName().toStdString());
    auto reader = AudioFileLoader::createReaderFor (SongAudioFormats::getFormatManager(), input);
    if (reader == nullptr)
        throw CliError ("cannot read the audio file " + input.getFullPathName().toStdString());
    const auto folder = fileFromArgument (args[1]);
    // Remembered so that a failed run removes only a folder it created itself.
    const bool madeFolder = ! folder.isDirectory();
    if (madeFolder && ! folder.createDirectory())
        throw CliError ("cannot create the folder " + folder.getFullPathName().toStdString());

    StemSeparationEngine engine;
    engine.setModelFile (model);
    StemSeparationRunner::Request request;
    request.numStems = (int) engine.getStemNames (4).size();
    request.quality = quality;
    request.modelFolder = model.getParentDirectory();
    request.outputFolder = folder;

    // Without a job pool the job runs here and posts its answer to the message loop.
    bool finished = false;
    int status = -1;
    // The callback writes to locals by reference, so this function must not return between a
    // successful start and the callback.
    const bool started = engine.launchFromReader (std::move (reader), request, ".wav", [&] (StemSeparationRunner::Result, int code)
    {
        status = code;
        finished = true;
    });
    if (! started)
        throw CliError ("the separation did not start");
    // Dispatches messages in 20 ms slices; without this the callback would never run and finished
    // would stay false.
    while (! finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    if (status != StemsDataModel::separationDone)
    {
        // Hidden files do not count as content and are deleted with the folder, but any visible
        // output keeps it.
        if (madeFolder && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0)
            folder.deleteRecursively();
        const auto why = engine.getLastFailure().replace ("\n", " ").trim();
        throw CliError ("the separation failed" + (why.isNotEmpty() ? ": " + why.toStdString() : std::string()));
    }
    for (const auto& name : engine.getStemNames (4))
        std::printf ("%s\n", folder.getChildFile (name + ".wav").getFullPathName().toRawUTF8());
    std::fflush (stdout);
    return 0;
}
