/*
 * Turns the bytes of one datagram into a JUCE message or bundle, or into nothing when a check
 * fails. The entry point at the end picks the bundle or the message path by the leading bytes.
 * Both walk the data through a bounds-checked cursor, and a bundle gives each message element a
 * cursor of its own, so that element cannot read into its neighbour. A failure is passed up as an
 * empty optional, so one bad element discards the whole packet.
 */
#include "remote/osc/OscDatagram.h"

#include <cstring>

namespace OscDatagram
{
namespace
{
// A cursor over bytes it does not own, so the buffer must outlive it. The reads keep pos at or
// below size, which remaining() needs because its unsigned subtraction would otherwise wrap. After
// a failed read the position is not meant for resuming: a failed blob has already consumed its
// size field.
class Reader
{
public:
    Reader (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool atEnd() const { return pos >= size; }
    size_t remaining() const { return size - pos; }

    /** A NUL-terminated string padded to 4 bytes. */
    std::optional<std::string> string()
    {
        const auto* start = data + pos;
        const auto* nul = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
        if (nul == nullptr)
            return std::nullopt;
        const auto length = (size_t) (nul - start);
        // The terminator counts towards the padding, so a length of 3 takes 4 bytes and a length
        // of 4 takes 8.
        const auto padded = (length / 4 + 1) * 4;
        if (padded > remaining())
            return std::nullopt;
        std::string s (reinterpret_cast<const char*> (start), length);
        pos += padded;
        return s;
    }

    std::optional<uint32_t> u32()
    {
        if (remaining() < 4)
            return std::nullopt;
        const auto* p = data + pos;
        pos += 4;
        return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
    }

    std::optional<juce::MemoryBlock> blob()
    {
        const auto n = u32();
        // Comparing the raw size first keeps the rounding below from overflowing where size_t has
        // 32 bits. A size of 5 then takes 8 bytes.
        if (! n.has_value() || *n > remaining())
            return std::nullopt;
        const auto padded = ((size_t) *n + 3) / 4 * 4;
        if (padded > remaining())
            return std::nullopt;
        juce::MemoryBlock b (data + pos, *n);
        pos += padded;
        return b;
    }

    const uint8_t* here() const { return data + pos; }
    // Unchecked: the caller must have compared n with remaining() first.
    void skip (size_t n) { pos += n; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

bool isAddress (const std::string& s)
{
    if (s.empty() || s[0] != '/')
        return false;
    for (const auto c : s)
        if ((unsigned char) c < 0x21 || (unsigned char) c > 0x7e)
            return false;
    return true;
}

bool isUtf8 (const std::string& s)
{
    // The extra byte is the terminator that c_str() supplies.
    return juce::CharPointer_UTF8::isValidString (s.c_str(), (int) s.size() + 1);
}

// Reads address, type tags and arguments in that order, and must use up the reader exactly. For
// example "/a" with tags ",if" takes 4 + 4 + 4 + 4 = 16 bytes.
std::optional<juce::OSCMessage> decodeMessage (Reader& in)
{
    const auto address = in.string();
    if (! address.has_value() || ! isAddress (*address))
        return std::nullopt;
    std::optional<juce::OSCMessage> message;
    try
    {
        message.emplace (juce::OSCAddressPattern (juce::String (address->c_str())));
    }
    catch (const juce::OSCFormatError&)
    {
        return std::nullopt; // characters an address pattern does not allow ("#", a space, ...)
    }
    // A message that ends after its address is accepted as one without arguments.
    if (in.atEnd())
        return message;
    const auto tags = in.string();
    if (! tags.has_value() || tags->empty() || (*tags)[0] != ',')
        return std::nullopt;
    for (size_t i = 1; i < tags->size(); ++i)
    {
        switch ((*tags)[i])
        {
            case 'i':
            {
                const auto v = in.u32();
                if (! v.has_value())
                    return std::nullopt;
                message->addInt32 ((juce::int32) *v);
                break;
            }
            case 'f':
            {
                const auto v = in.u32();
                if (! v.has_value())
                    return std::nullopt;
                float f;
                const uint32_t bits = *v;
                // Copies the bit pattern; a cast would convert the integer's value instead.
                std::memcpy (&f, &bits, 4);
                message->addFloat32 (f);
                break;
            }
            case 's':
            {
                const auto s = in.string();
                if (! s.has_value() || ! isUtf8 (*s))
                    return std::nullopt;
                message->addString (juce::String::fromUTF8 (s->c_str(), (int) s->size()));
                break;
            }
            case 'b':
            {
                auto b = in.blob();
                if (! b.has_value())
                    return std::nullopt;
                message->addBlob (std::move (*b));
                break;
            }
            default:
                // The size of an unknown argument is not known, so nothing after it could be
                // located.
                return std::nullopt;
        }
    }
    if (! in.atEnd())
        return std::nullopt;
    return message;
}

bool isBundle (const uint8_t* data, size_t size)
{
    // The size test must come first, as memcmp reads 8 bytes.
    return size >= 8 && std::memcmp (data, "#bundle\0", 8) == 0;
}

// Expects data that isBundle accepted, which makes the skip of 8 valid. The outermost bundle has
// depth 0, and 16 bytes of header and time tag alone give an empty bundle.
std::optional<juce::OSCBundle> decodeBundle (const uint8_t* data, size_t size, int depth, int maxDepth)
{
    Reader in (data, size);
    in.skip (8);
    const auto high = in.u32();
    const auto low = in.u32();
    if (! high.has_value() || ! low.has_value())
        return std::nullopt;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    juce::OSCBundle bundle (juce::OSCTimeTag ((juce::uint64 (*high) << 32) | *low));
    while (! in.atEnd())
    {
        const auto n = in.u32();
        if (! n.has_value() || *n == 0 || *n % 4 != 0 || *n > in.remaining())
            return std::nullopt;
        const auto* element = in.here();
        // Moves past the element before it is decoded, so the loop goes on at the next one even
        // when this one is left out.
        in.skip (*n);
        if (isBundle (element, *n))
        {
            // With maxDepth 16, a bundle at depth 15 is kept and one inside it is dropped without
            // a look at its contents.
            if (depth + 1 >= maxDepth)
                continue; // deeper than the program follows: left out
            auto inner = decodeBundle (element, *n, depth + 1, maxDepth);
            if (! inner.has_value())
                return std::nullopt;
            bundle.addElement (*inner);
        }
        else
        {
            Reader messageIn (element, *n);
            auto message = decodeMessage (messageIn);
            if (! message.has_value())
                return std::nullopt;
            bundle.addElement (*message);
        }
    }
    return bundle;
}
} // namespace

std::optional<juce::OSCBundle::Element> decode (const void* data, size_t size, int maxDepth)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    // OSC pads each part to 4 bytes, so another length cannot be a whole packet.
    if (data == nullptr || size == 0 || size % 4 != 0)
        return std::nullopt;
    if (isBundle (bytes, size))
    {
        if (auto bundle = decodeBundle (bytes, size, 0, maxDepth))
            return juce::OSCBundle::Element (*bundle);
        return std::nullopt;
    }
    Reader in (bytes, size);
    if (auto message = decodeMessage (in))
        return juce::OSCBundle::Element (*message);
    return std::nullopt;
}
} // namespace OscDatagram
