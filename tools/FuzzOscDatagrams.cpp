/*
 * Encodes OSC messages by hand and sends them over loopback UDP to a live receiver, then looks for
 * damage in the models behind it. The seeds are built from small encoders that each return a
 * padded block, so blocks can simply be joined. Reading an input sends its bytes, then a sync
 * message, and turns the message loop until the sync reply is counted or two seconds pass; only
 * then are the models checked. One harness serves all inputs, so model state, the reply counts and
 * the log count carry over from one input to the next.
 */
#include "FuzzOscDatagrams.h"

#include "app/DataModelStore.h"
#include "remote/osc/Lyrovant_OscReceiver.h"
#include "services/AppDataModels.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz_osc
{
namespace
{
// The 65,535 bytes of an IPv4 packet less 20 for the IP header and 8 for the UDP header.
constexpr size_t maxDatagram = 65507;
const char* const syncAddress = "/stemTrack9Name";

// -- OSC 1.0 encoding of the seeds
void pad (std::string& s)
{
    // A length that is already a multiple of 4 gets nothing added.
    while (s.size() % 4 != 0)
        s.push_back ('\0');
}
std::string oscString (const std::string& text)
{
    // The terminating zero goes in before the padding, so a text of 4 characters such as "/pan"
    // takes 8 bytes, while one of 3 takes 4.
    std::string s = text;
    s.push_back ('\0');
    pad (s);
    return s;
}
std::string be32 (uint32_t v)
{
    std::string s (4, '\0');
    // OSC numbers are big-endian: i = 0 shifts by 24 and stores the highest byte first, whatever
    // the host's byte order.
    for (int i = 0; i < 4; ++i)
        s[(size_t) i] = (char) ((v >> (24 - 8 * i)) & 0xff);
    return s;
}
std::string f32 (float f)
{
    uint32_t v;
    // Copies the bit pattern rather than converting the value, so NaN and Inf go out as they are.
    std::memcpy (&v, &f, 4);
    return be32 (v);
}
// One argument, already encoded: its letter joins the type tag string and its bytes, padded to a
// multiple of 4, join the data.
struct Arg
{
    char tag;
    std::string bytes;
};
std::string message (const std::string& address, const std::vector<Arg>& args)
{
    // The comma stays even without arguments, when the tag string is the comma and three zeros.
    std::string tags = ",";
    std::string data;
    for (const auto& a : args)
    {
        tags.push_back (a.tag);
        data += a.bytes;
    }
    return oscString (address) + oscString (tags) + data;
}
Arg i32 (int32_t v) { return { 'i', be32 ((uint32_t) v) }; }
Arg fl (float v) { return { 'f', f32 (v) }; }
Arg str (const std::string& s) { return { 's', oscString (s) }; }
Arg blob (const std::string& b)
{
    // The count is taken before padding: a blob of 3 bytes is written as the count 3, the bytes
    // and one zero, 8 bytes in all.
    auto bytes = be32 ((uint32_t) b.size()) + b;
    pad (bytes);
    return { 'b', bytes };
}
std::string bundle (const std::vector<std::string>& elements)
{
    // The time tag 0, 1 is OSC's "immediately". Each level of bundle adds 20 bytes: 16 of header
    // and 4 for the element's size.
    std::string s = oscString ("#bundle") + be32 (0) + be32 (1);
    for (const auto& e : elements)
        s += be32 ((uint32_t) e.size()) + e;
    return s;
}

// -- the receiver with the program's models behind it
struct CountingInvoker : OscCommandInvoker
{
    // Commands are only counted, so an input cannot set off a real one.
    void invoke (int, std::optional<bool>) override { ++calls; }
    bool isModalDialogOpen() const override { return false; }
    long long calls = 0;
};

struct DroppingLogger : juce::Logger
{
    void logMessage (const juce::String& m) override
    {
        // Matches the text of the log line, so a change of that wording would leave the rate check
        // with nothing to count.
        if (m.contains ("bytes with invalid format"))
            ++formatErrorLines;
    }
    std::atomic<long long> formatErrorLines { 0 };
};

struct Harness
{
    Harness()
    {
        juce::Logger::setCurrentLogger (&logger);
        models.registerIn (store);
        receiver.setReplySink ([this] (const juce::OSCMessage& m)
                               {
                                   if (m.getAddressPattern().toString() == syncAddress)
                                       ++syncReplies;
                               });
        // Port 0 lets the system pick a free port, which the probe gives up for the receiver to
        // take. Another process may take it in between, hence the repeated tries.
        for (int attempt = 0; attempt < 20 && receiver.getListeningPort() == -1; ++attempt)
        {
            juce::DatagramSocket probe (false);
            probe.bindToPort (0, "127.0.0.1");
            const int port = probe.getBoundPort();
            probe.shutdown();
            receiver.connectToPort (port, "127.0.0.1");
        }
        if (receiver.getListeningPort() == -1)
        {
            std::fprintf (stderr, "fuzz osc: the receiver could not listen\n");
            std::abort();
        }
        started = juce::Time::getMillisecondCounterHiRes();
    }

    /** Empty when the models' values are finite and in range and the log kept its rate. */
    std::string check()
    {
        auto inRange = [] (double v, double lo, double hi) { return std::isfinite (v) && v >= lo && v <= hi; };
        const auto& dsp = models.dsp.state;
        // The defaults for unset properties lie within their ranges, so a property nothing has set
        // yet passes.
        const bool ok = inRange ((float) dsp.getProperty ("speed", 1.0), 0.1, 2.0)
                        && inRange ((float) dsp.getProperty ("masterVolume", 1.0), 0.0, 1.0)
                        && inRange ((float) dsp.getProperty ("songVolume", 1.0), 0.0, 2.0)
                        && inRange ((float) dsp.getProperty ("isoPan", 0.0), -1.0, 1.0)
                        && inRange (models.metronome.getVolume(), 0.0, 1.0) && inRange (models.metronome.getPan(), -1.0, 1.0)
                        && inRange ((double) models.pianoBar.getState().getProperty ("PB_Volume", 1.0), 0.0, 1.0)
                        && inRange ((double) models.pianoBar.getState().getProperty ("PB_Pan", 0.0), -1.0, 1.0)
                        && inRange (models.transport.getPlayheadTime(), 0.0, Lyrovant_OscReceiver::maxPlayheadSeconds)
                        && std::abs (models.dsp.tuningSemitones.get()) <= 11;
        if (! ok)
            return "a model value is out of range or not finite";
        // The format-error log keeps its rate (one summary line may come with each allowed one).
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        // Both figures cover the whole run, not one input. The extra 2 seconds allow a burst at
        // the start: after 3 seconds, five seconds' worth of lines may have come.
        if ((double) logger.formatErrorLines.load() > (seconds + 2.0) * Lyrovant_OscReceiver::maxFormatErrorLinesPerSecond)
            return "the format-error log outran its rate";
        return {};
    }

    // Members are made in this order, so the invoker exists before the receiver is given its
    // address.
    DroppingLogger logger;
    DataModelStore store;
    AppDataModels models;
    CountingInvoker invoker;
    Lyrovant_OscReceiver receiver { &invoker };
    juce::DatagramSocket sender { false };
    long long syncReplies = 0, syncsSent = 0;
    double started = 0;
};

Harness& harness()
{
    // Made on first use and never destroyed: its receiver's network thread must not outlive the
    // framework's message manager at exit.
    static auto* h = new Harness();
    return *h;
}
} // namespace

std::vector<std::string> seeds()
{
    const float nan = std::nanf ("");
    const float inf = HUGE_VALF;
    // Some values lie outside what check() accepts, such as a speed of 3.0 against a limit of 2.0,
    // so the receiver has to limit or refuse them.
    std::vector<std::string> s = {
        message ("/volume", {}),
        message ("/volume", { fl (0.5f) }),
        message ("/speed", { fl (3.0f) }),
        message ("/speed", { str ("fast") }),
        message ("/speed", { str ("1e999") }),
        message ("/speed", { fl (nan) }),
        message ("/volume/SetValue", { fl (inf) }),
        message ("/pan", { fl (-inf) }),
        message ("/playhead", { fl (3.0e38f) }),
        message ("/pitch", { i32 (2147483647) }),
        message ("/loopEnable", { i32 (-2147483647 - 1) }),
        message ("/zoomIn", { fl (3.0e9f) }),
        message ("/play", { i32 (1), str ("x"), fl (1.5f) }),
        message ("/stemTrack2Volume", { fl (1.5f) }),
        message ("/stemTrack1Mute", { i32 (1) }),
        message ("/playlistOpen", { str ("/etc/passwd") }),
        message ("/playlistsGetAll", {}),
        message ("/songInfo", { blob ("\x01\x02\xff") }),
        message ("/keybdVolume", { blob (std::string (40, '\x1b')), fl (0.5f) }),
        message ("/metroPan", { fl (-0.9999f) }),
        message ("/bpm", { str ("120") }),
        message ("/barBeat", {}),
        message ("/allSections", {}),
        bundle ({ message ("/volume", { fl (0.25f) }), message ("/togglePlaying", {}) }),
    };
    // A bundle 24 levels deep (the receiver follows 16).
    auto deep = message ("/zoomIn", { i32 (1) });
    // Each pass wraps the last result once more: the 16-byte message grows to 16 + 24 x 20 = 496
    // bytes.
    for (int i = 0; i < 24; ++i)
        deep = bundle ({ deep });
    s.push_back (deep);
    // The largest datagram UDP carries: a message with one big blob.
    auto big = message ("/volume", { blob (std::string (maxDatagram, 'b')) });
    // Address, tags, count and padding bring the message to 65,524 bytes, so the last 17 are cut
    // off to let it go as one datagram.
    big.resize (maxDatagram);
    s.push_back (big);
    return s;
}

std::string read (const juce::File& file)
{
    auto& h = harness();
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // A mutated input can be larger than a datagram; the bytes past the limit are not sent.
    const auto size = std::min (data.getSize(), maxDatagram);
    const int port = h.receiver.getListeningPort();
    if (size > 0)
        h.sender.write ("127.0.0.1", port, data.getData(), (int) size);
    // Then a message whose reply says the receiver has handled everything before it.
    const auto sync = message (syncAddress, {});
    h.sender.write ("127.0.0.1", port, sync.data(), (int) sync.size());
    ++h.syncsSent;
    // The wait is far shorter than the default hang limit of 20 seconds, so a missing reply is not
    // taken for a freeze.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (h.syncReplies < h.syncsSent && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    h.syncReplies = h.syncsSent; // a lost datagram does not hold up the next input
    return h.check();
}
} // namespace fuzz_osc
