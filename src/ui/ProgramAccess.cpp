#include "ui/ProgramAccess.h"

namespace
{
ProgramAccess* installedAccess = nullptr;
} // namespace

ProgramAccess::Scope::Scope (ProgramAccess& access)
    : previous (installedAccess),
      installed (access)
{
    JUCE_ASSERT_MESSAGE_THREAD
    installedAccess = &access;
}

ProgramAccess::Scope::~Scope()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (installedAccess == &installed)
        installedAccess = previous;
}

ProgramAccess* getProgramAccess()
{
    return installedAccess;
}

juce::ApplicationCommandManager* getProgramCommandManager()
{
    auto* access = getProgramAccess();
    return access != nullptr ? access->getCommandManager() : nullptr;
}
