/*
 * Leads the user through saving a scheme file, with the actual writing passed in as a callback. A
 * cancelled dialog, a declined overwrite and a failed write end alike in an empty File.
 */
#include "model/MarkerLabelSetPrompts.h"

#include "model/MarkerLabelSetFile.h"

juce::File exportLabelSetFileWithPrompts (SongDocumentDialogs& prompts, const juce::File& start,
                                          const juce::String& failureText,
                                          const std::function<bool (const juce::File&)>& write)
{
    auto file = prompts.chooseFileToSave (TRANS ("Export Marker Track Label-Color Scheme"), start,
                                          MarkerLabelSetFile::kFilePattern);
    if (file == juce::File())
        return {};

    // This must precede the existence test, so that the overwrite question is about the name
    // really written: "drums" becomes "drums.mset".
    if (file.getFileExtension().isEmpty())
        file = file.withFileExtension (MarkerLabelSetFile::kExtension);

    if (file.exists() && ! confirmLabelSetFileOverwrite (file, prompts))
        return {};

    if (! write (file))
    {
        prompts.showMessage (TRANS ("Couldn't write to the file"), failureText + "\n" + file.getFullPathName(), TRANS ("Ok"));
        return {};
    }
    return file;
}

bool confirmLabelSetFileOverwrite (const juce::File& file, SongDocumentDialogs& prompts)
{
    // The path goes in after translation, so the lookup text stays the same for each file.
    const auto message = TRANS ("There's already a file called: FLNM").replace ("FLNM", file.getFullPathName())
                         + "\n\n" + TRANS ("Are you sure you want to overwrite it?");
    return prompts.askOkCancel (TRANS ("File already exists"), message, TRANS ("Overwrite"), TRANS ("Cancel"));
}
