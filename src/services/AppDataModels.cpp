#include "services/AppDataModels.h"

#include "app/DataModelStore.h"

AppDataModels::~AppDataModels()
{
    // The beats model listens to the time signatures, which are built after it and so go first.
    beats.setTimeSignatureDataModel (nullptr);
}

void AppDataModels::registerIn (DataModelStore& store)
{
    auto reg = [&store] (auto& model)
    { store.RegisterDataModel (DataModelStore::nameOf<std::remove_reference_t<decltype (model)>>(), &model); };
    reg (dsp);
    reg (transport);
    reg (metronome);
    reg (audio);
    reg (thumbnails);
    reg (beats);
    reg (chords);
    reg (lyrics);
    reg (sections);
    reg (timeSignatures);
    reg (notes);
    reg (viewArea);
    reg (phraseTrainer);
    reg (keyTrainer);
    reg (stems);
    reg (songInfo);
    reg (playlists);
    reg (pitch);
    reg (songSheet);
    reg (pianoBar);
}
