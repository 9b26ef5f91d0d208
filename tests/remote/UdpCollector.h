#pragma once

#include "OscTestSupport.h"
#include "support/PumpUntil.h"

#include <mutex>

namespace remote_testing
{
/** An OSC destination on the loopback address: collects every message that arrives, described
    in one line each (bundles unpacked). */
class UdpCollector : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    UdpCollector()
    {
        socket.bindToPort (0, "127.0.0.1");
        receiver.addListener (this);
        receiver.connectToSocket (socket);
    }
    ~UdpCollector() override
    {
        receiver.disconnect();
        receiver.removeListener (this);
    }

    int port() const { return socket.getBoundPort(); }

    juce::StringArray received() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        lines.clear();
    }
    /** Waits until n messages arrived (or 5 s); then a little more, so extra ones show. */
    juce::StringArray waitFor (int n, int settleMs = 100)
    {
        testing_support::pumpUntil ([&] { return received().size() >= n; }, 5000);
        testing_support::pumpFor (settleMs);
        return received();
    }

private:
    void oscMessageReceived (const juce::OSCMessage& m) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        lines.add (describe (m));
    }
    void oscBundleReceived (const juce::OSCBundle& b) override
    {
        for (const auto& e : b)
            if (e.isMessage())
                oscMessageReceived (e.getMessage());
    }

    juce::DatagramSocket socket { false };
    juce::OSCReceiver receiver;
    mutable std::mutex mutex;
    juce::StringArray lines;
};

/** A free UDP port on the loopback address (bound, then let go). */
inline int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}
} // namespace remote_testing
