#pragma once

#include "app/Identifiers.h"
#include "model/practice/TrainerDataModel.h"

/** The phrase trainer: raises the tempo loop by loop. */
class PhraseTrainerDataModel : public TrainerDataModel
{
public:
    explicit PhraseTrainerDataModel (juce::ValueTree tree)
        : TrainerDataModel (std::move (tree), IDs::PhraseTrainerEnabled) {}
};
