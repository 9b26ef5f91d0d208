#pragma once

#include "remote/midi/LoopbackMidiDevices.h"
#include "remote/midi/MidiConnections.h"
#include "remote/midi/MidiToCommandMapper.h"
#include "PostedMessages.h"

#include <set>
#include <thread>
#include <vector>

namespace remote_testing
{
/** Plays messages in from a thread of its own, as a device's thread would, and returns once the
    message thread has delivered everything posted before. */
inline bool playInFromDeviceThread (LoopbackMidiDevices& devices, const juce::String& input,
                                    const std::vector<juce::MidiMessage>& messages)
{
    bool heard = true;
    std::thread device ([&]
    {
        for (const auto& m : messages)
            heard = devices.playIn (input, m) && heard;
    });
    device.join();
    runPosted();
    return heard;
}

/** The program's commands as the map sees them: a set of known ones, some disabled; invocations
    recorded in order. */
struct RecordingCommands : MidiCommandInvoker
{
    bool isKnownCommand (int id) const override { return known.count (id) != 0; }
    bool canInvoke (int id) const override { return disabled.count (id) == 0; }
    void invokeLater (int id) override { invoked.push_back (id); }
    std::set<int> known, disabled;
    std::vector<int> invoked;
};

/** Lines written to the log while it lives. */
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

inline std::vector<juce::uint8> bytes (std::initializer_list<int> values)
{
    std::vector<juce::uint8> result;
    for (auto v : values)
        result.push_back ((juce::uint8) v);
    return result;
}

/** A connection record: an active one unless told otherwise, on channel 1. */
inline MidiConnectionInfo connection (bool input, const juce::String& name, const juce::String& deviceName,
                                      const juce::String& identifier, bool active = true)
{
    MidiConnectionInfo info;
    info.isInput = input;
    info.isActive = active;
    info.name = name;
    info.deviceName = deviceName;
    info.deviceIdentifier = identifier;
    info.channel = 1;
    return info;
}

inline ControllerMidiMessage mapping (int type, int param1, int channel, const juce::String& connection = "default",
                                      int param2 = -1)
{
    ControllerMidiMessage m;
    m.connectionName = connection;
    m.type = type;
    m.param1 = param1;
    m.param2 = param2;
    m.channel = channel;
    return m;
}
} // namespace remote_testing
