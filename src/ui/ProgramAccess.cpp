/*
 * Looks up the installed program access afresh on every call and keeps nothing itself.
 */
#include "ui/ProgramAccess.h"

#include "app/CoreServices.h"

ProgramAccess* getProgramAccess()
{
    return coreServices().programAccess;
}

juce::ApplicationCommandManager* getProgramCommandManager()
{
    auto* access = getProgramAccess();
    return access != nullptr ? access->getCommandManager() : nullptr;
}
