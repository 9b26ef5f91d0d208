#pragma once

#include "app/Identifiers.h"
#include "model/practice/TrainerDataModel.h"

/** The key trainer: transposes loop by loop. */
class KeyTrainerDataModel : public TrainerDataModel
{
public:
    explicit KeyTrainerDataModel (juce::ValueTree tree)
        : TrainerDataModel (std::move (tree), IDs::KeyTrainerEnabled) {}
};
