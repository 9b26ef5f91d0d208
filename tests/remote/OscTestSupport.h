#pragma once

#include "remote/osc/Lyrovant_OscReceiver.h"

#include <optional>
#include <ostream>
#include <vector>

namespace juce
{
/** Readable failures: the lines, not the bytes of the array. */
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "[" << lines.joinIntoString (" | ").toStdString() << "]";
}
} // namespace juce

namespace remote_testing
{
/** Records what the receiver asks the program to invoke; a flag stands for an open modal dialog. */
struct RecordingInvoker : OscCommandInvoker
{
    struct Call
    {
        int id;
        std::optional<bool> wanted;
    };
    void invoke (int id, std::optional<bool> wanted) override { calls.push_back ({ id, wanted }); }
    bool isModalDialogOpen() const override { return modal; }
    std::vector<Call> calls;
    bool modal = false;
};

/** A message from an address and arguments. */
template <typename... Args>
juce::OSCMessage msg (const juce::String& address, Args... args)
{
    juce::OSCMessage m { juce::OSCAddressPattern (address) };
    (m.addArgument (juce::OSCArgument (args)), ...);
    return m;
}

/** "address t1,t2: v1 v2" for comparing replies in one line. */
inline juce::String describe (const juce::OSCMessage& m)
{
    juce::StringArray types, values;
    for (const auto& a : m)
    {
        if (a.isFloat32())
        {
            types.add ("f");
            values.add (juce::String (a.getFloat32(), 3));
        }
        else if (a.isInt32())
        {
            types.add ("i");
            values.add (juce::String (a.getInt32()));
        }
        else if (a.isString())
        {
            types.add ("s");
            values.add ("'" + a.getString() + "'");
        }
        else
        {
            types.add ("?");
            values.add ("?");
        }
    }
    return m.getAddressPattern().toString() + " " + types.joinIntoString (",") + ": " + values.joinIntoString (" ");
}
} // namespace remote_testing
