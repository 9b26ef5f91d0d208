#pragma once

#include "ui/AnalyzerCommands.h"

#include <gtest/gtest.h>

namespace analyzer_commands_test
{
/** Whether an analysis command is active now; the command must be one the analyzers answer. */
inline bool isActive (juce::CommandID id)
{
    juce::ApplicationCommandInfo info (id);
    EXPECT_TRUE (AnalyzerCommands::getCommandInfo (id, info));
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
}

/** Performs an analysis command; the command must be one the analyzers carry out. */
inline void invoke (juce::CommandID id)
{
    juce::ApplicationCommandTarget::InvocationInfo info (id);
    EXPECT_TRUE (AnalyzerCommands::perform (info));
}
} // namespace analyzer_commands_test
