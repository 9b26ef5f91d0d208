/*
 * Opens, reads, decodes and names files at paths a user supplied, making its read checks on the
 * open descriptor rather than on the path. Readers go through OpenedFile, which either keeps the
 * descriptor while the bytes are read or the file is reopened through /proc, or hands it to a
 * stream that then closes it. For writes, one function finds the real destination, others name a
 * temporary beside it and copy the permission bits, and the clean-up recognises leftovers by the
 * same prefix, digit count and suffix that the naming uses. The text functions turn raw bytes into
 * UTF-8 that the framework's strings can hold.
 */
#include "app/UserFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace UserFiles
{
namespace
{
// The words are chosen to follow "<path> is " in the callers' messages. Symbolic links have no
// case because the callers pass modes from stat or fstat, which describe what a link leads to.
juce::String describeNonRegular (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a pipe (FIFO)";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    // stat follows links, so a link to a regular file counts, while a dangling link or an empty
    // path gives false.
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

OpenedFile::~OpenedFile()
{
    // A moved-from or released object holds -1, so no descriptor is closed twice.
    if (descriptor >= 0)
        ::close (descriptor);
}

// Leaving -1 in the source makes this object the only one that closes the descriptor. The source
// keeps its old size, so a size means something only while isOpen() is true.
OpenedFile::OpenedFile (OpenedFile&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)), size (other.size)
{
}

OpenedFile& OpenedFile::operator= (OpenedFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then go on holding its dead
    // number.
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = std::exchange (other.descriptor, -1);
        size = other.size;
    }
    return *this;
}

// Closes whatever this object held before, so after a failed open it is closed with size 0 rather
// than still showing the previous file.
juce::Result OpenedFile::open (const juce::File& file)
{
    *this = OpenedFile();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return juce::Result::fail ("No file was named");

    // Non-blocking, so a FIFO without a writer (or a device) cannot hold us in open(); what was
    // opened is then checked on the descriptor itself, so nothing can be swapped in between.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return juce::Result::fail ("Cannot open " + path + ": " + juce::String (std::strerror (errno)));

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return juce::Result::fail (path + " is " + describeNonRegular (info.st_mode) + ", not a file");
    }

    // Reads of a regular file never wait; the flag is cleared all the same, for code that
    // reads through the descriptor.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    // The object takes ownership only once the checks have passed; until here the failure path has
    // to close fd itself.
    descriptor = fd;
    size = (juce::int64) info.st_size;
    return juce::Result::ok();
}

juce::String OpenedFile::getPathOfOpenFile() const
{
    // On Linux, opening this path gives a separate open file with its own read position, so the
    // new reader starts at the beginning whatever was read through this descriptor. Gives an empty
    // string when nothing is open.
    return descriptor >= 0 ? "/proc/self/fd/" + juce::String (descriptor) : juce::String();
}

int OpenedFile::release() noexcept
{
    // With -1 left behind, the destructor has nothing to close and isOpen() turns false.
    return std::exchange (descriptor, -1);
}

namespace
{
// A stream over a descriptor it owns: its length and position come from the descriptor, never
// from a path that could name something else by now.
class DescriptorInputStream : public juce::InputStream
{
public:
    explicit DescriptorInputStream (int fd) : descriptor (fd) {}
    ~DescriptorInputStream() override { ::close (descriptor); }

    juce::int64 getTotalLength() override
    {
        // Asked afresh on each call, so a file that grows is seen at its new length. A failure
        // gives -1, which makes isExhausted() true for any position and so ends loops that read
        // until exhausted.
        struct stat info {};
        return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : -1;
    }

    bool isExhausted() override { return position >= getTotalLength(); }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;
        for (;;)
        {
            // pread takes the offset as an argument and leaves the descriptor's own one alone, so
            // position is the only state to keep and setPosition needs no system call.
            const auto n = ::pread (descriptor, destination, (size_t) maxBytes, (off_t) position);
            // A signal that arrives before any byte was read is not an end of file, so the read is
            // tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // End of file and a read error both come back as 0 bytes, with the position unchanged.
            if (n <= 0)
                return 0;
            position += n;
            return (int) n;
        }
    }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // A negative position becomes 0. One beyond the end is accepted, and the next read there
        // returns 0.
        position = juce::jmax ((juce::int64) 0, newPosition);
        return true;
    }

private:
    int descriptor;
    juce::int64 position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> openForReading (const juce::File& file, juce::String& error)
{
    OpenedFile opened;
    if (const auto result = opened.open (file); result.failed())
    {
        error = result.getErrorMessage();
        return nullptr;
    }
    // release() passes ownership on; otherwise the stream would read from a descriptor that opened
    // closes on return.
    return std::make_unique<DescriptorInputStream> (opened.release());
}

bool openForReading (const std::string& path, std::ifstream& in, std::ios::openmode mode, std::string& error)
{
    OpenedFile opened;
    // A relative path is taken from the current working directory; an absolute one stands as it
    // is.
    if (const auto result = opened.open (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())));
        result.failed())
    {
        error = result.getErrorMessage().toStdString();
        return false;
    }
    // The caller's stream may be in use already. clear() comes after close() because closing a
    // stream that has no file sets its fail bit.
    in.close();
    in.clear();
    // The stream gets a descriptor of its own here, so it stays usable after opened closes on
    // return.
    in.open (opened.getPathOfOpenFile().toStdString(), mode | std::ios::in);
    if (! in.is_open())
    {
        error = "Cannot open " + path;
        return false;
    }
    return true;
}

juce::Result readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes)
{
    bytes.reset();
    OpenedFile opened;
    if (const auto result = opened.open (file); result.failed())
        return result;

    const auto path = file.getFullPathName();
    const auto tooLarge = [&] { return juce::Result::fail (path + " is too large (more than " + juce::String (maxBytes) + " bytes)"); };
    // Refuses early on the size seen at opening; the count in the loop covers a file that grows
    // after that.
    if (opened.getSize() > maxBytes)
        return tooLarge();

    auto result = juce::Result::ok();
    {
        // The stream allocates ahead and trims the block to the written length only in its
        // destructor, so this scope must end before bytes is reset or returned.
        juce::MemoryOutputStream out (bytes, false);
        char chunk[65536];
        juce::int64 total = 0;
        for (;;)
        {
            const auto n = ::read (opened.getDescriptor(), chunk, sizeof (chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                result = juce::Result::fail ("Cannot read " + path + ": " + juce::String (std::strerror (errno)));
                break;
            }
            if (n == 0)
                break;
            // Counted before the chunk is stored, so the block never holds more than maxBytes.
            total += n;
            if (total > maxBytes)
            {
                result = tooLarge();
                break;
            }
            out.write (chunk, (size_t) n);
        }
    }
    // Drops what was read before the failure, so a caller never gets part of a file.
    if (result.failed())
        bytes.reset();
    return result;
}

// Decodes each sequence in full instead of only checking the byte pattern, since overlong forms
// and surrogates have a valid pattern. An empty range is valid.
bool isValidUtf8 (const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* const end = p + size;
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int extra = 0;
        unsigned code = 0, minimum = 0;
        // The lead byte gives the number of bytes to follow, its own payload bits and the smallest
        // code that needs this length. For C3 A9 that is one more byte and payload 3; the loop
        // then makes (3 << 6) | 0x29 = 0xE9, which is above the minimum 0x80.
        if ((c & 0xe0) == 0xc0)
            extra = 1, code = c & 0x1f, minimum = 0x80;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, code = c & 0x0f, minimum = 0x800;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, code = c & 0x07, minimum = 0x10000;
        else
            return false;
        // Checked before the loop, which would otherwise read past the end of a sequence cut
        // short.
        if (end - p < extra)
            return false;
        for (int i = 0; i < extra; ++i)
        {
            const unsigned next = *p++;
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // C0 80 decodes to 0, below its minimum 0x80, and is refused as overlong. F5 80 80 80 fits
        // the four-byte pattern but decodes to 0x140000, beyond the last code point.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

void appendUtf8 (std::string& out, juce::uint32 code)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xc0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        // U+20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
        out += (char) (0xe0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3f));
        out += (char) (0x80 | ((code >> 6) & 0x3f));
        out += (char) (0x80 | (code & 0x3f));
    }
}

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text;
    text.reserve (size);

    const bool littleEndian = size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe;
    const bool bigEndian = size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff;
    if (littleEndian || bigEndian)
    {
        // Reads two bytes from i, so each caller first makes sure that i + 1 is inside the data.
        const auto unitAt = [&] (size_t i) -> juce::uint32
        { return littleEndian ? (juce::uint32) (bytes[i] | (bytes[i + 1] << 8)) : (juce::uint32) ((bytes[i] << 8) | bytes[i + 1]); };
        // Starts after the byte-order mark; an odd last byte is ignored.
        for (size_t i = 2; i + 1 < size; i += 2)
        {
            auto code = unitAt (i);
            // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of two skips the low half, which would otherwise be read
            // again as an unpaired one.
            if (code >= 0xd800 && code <= 0xdbff && i + 3 < size && unitAt (i + 2) >= 0xdc00 && unitAt (i + 2) <= 0xdfff)
            {
                code = 0x10000 + ((code - 0xd800) << 10) + (unitAt (i + 2) - 0xdc00);
                i += 2;
            }
            else if (code >= 0xd800 && code <= 0xdfff)
                code = 0xfffd;
            if (code != 0)
                appendUtf8 (text, code);
        }
    }
    else
    {
        // Removed before decoding, or the text would begin with an invisible U+FEFF.
        if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
            bytes += 3, size -= 3;
        // One invalid sequence makes the whole text Latin-1, where a byte is its own code point:
        // E9 is appended as C3 A9.
        if (isValidUtf8 (bytes, size))
            text.assign (reinterpret_cast<const char*> (bytes), size);
        else
            for (size_t i = 0; i < size; ++i)
                appendUtf8 (text, bytes[i]);
        text.erase (std::remove (text.begin(), text.end(), '\0'), text.end());
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::Result resolveWriteTarget (const juce::File& requested, juce::File& target)
{
    auto file = requested;
    // Follows a chain of links to its end; 40 is the kernel's own limit for a loop.
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
    {
        const auto linked = file.getNativeLinkedTarget();
        if (linked.isEmpty())
            break;
        // A relative link counts from the folder the link is in, not from the working directory.
        file = juce::File::isAbsolutePath (linked) ? juce::File (linked) : file.getParentDirectory().getChildFile (linked);
    }
    if (file.isSymbolicLink())
        return juce::Result::fail (requested.getFullPathName() + " is a loop of symbolic links");

    struct stat info {};
    // A path that does not exist passes, so new files can be created. target is set only on
    // success.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return juce::Result::fail (requested.getFullPathName() + " is " + describeNonRegular (info.st_mode)
                                   + "; it cannot be replaced by a file");
    target = file;
    return juce::Result::ok();
}

void copyPermissions (const juce::File& from, const juce::File& to)
{
    struct stat info {};
    // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the read, write and
    // execute bits, and drops the file type.
    if (::stat (from.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        ::chmod (to.getFullPathName().toRawUTF8(), info.st_mode & 07777);
}

namespace
{
// The naming and the clean-up both use these two constants; changing either leaves temporaries
// with the old form of name unrecognised.
constexpr int kTemporaryDigits = 16;
constexpr const char* kTemporarySuffix = ".lvtmp";

juce::String temporaryPrefixFor (const juce::File& target)
{
    return "." + target.getFileName() + ".";
}
} // namespace

juce::File temporaryFileFor (const juce::File& target)
{
    // From the kernel, so that two threads or programs starting in the same instant differ.
    juce::uint64 bits = 0;
    // Falls back to a random number mixed with the clock when the kernel does not deliver all
    // eight bytes.
    if (::getrandom (&bits, sizeof (bits), 0) != (ssize_t) sizeof (bits))
        bits = (juce::uint64) juce::Random().nextInt64() ^ (juce::uint64) juce::Time::getHighResolutionTicks();
    // Hex conversion leaves out leading zeros, so 0x2a is padded to 000000000000002a; the clean-up
    // accepts exactly 16 digits.
    const auto digits = juce::String::toHexString ((juce::int64) bits).paddedLeft ('0', kTemporaryDigits);
    return target.getSiblingFile (temporaryPrefixFor (target) + digits + kTemporarySuffix);
}

juce::String printableName (const std::string& bytes)
{
    juce::String shown;
    size_t i = 0;
    while (i < bytes.size())
    {
        // The longest valid UTF-8 run from here, else one byte shown as \xNN.
        size_t length = 0;
        const auto lead = (unsigned char) bytes[i];
        // The top bits of the lead byte give the length: C3 >> 5 is 6, so two bytes. A
        // continuation byte such as 80 matches no case and gets 0.
        const size_t width = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (width > 0 && i + width <= bytes.size() && isValidUtf8 (bytes.data() + i, width))
            length = width;
        if (length > 0)
            shown += juce::String::fromUTF8 (bytes.data() + i, (int) length);
        else
            shown += "\\x" + juce::String::toHexString ((int) lead).paddedLeft ('0', 2);
        // After a bad byte only that byte is passed, so a valid character right behind it still
        // shows as itself.
        i += length > 0 ? length : 1;
    }
    return shown;
}

int removeLeftoverTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return 0;

    const auto prefix = temporaryPrefixFor (target);
    int removed = 0;
    // The pattern is only a coarse filter on the suffix; the name tests below decide.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kTemporarySuffix,
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        if (! name.startsWith (prefix) || ! name.endsWith (kTemporarySuffix))
            continue;
        // The middle part must be exactly the digits, which keeps targets with similar names
        // apart: for target "a", the name ".a.b.0123456789abcdef.lvtmp" leaves
        // "b.0123456789abcdef", 18 characters, and is kept as it belongs to "a.b".
        const auto digits = name.substring (prefix.length(), name.length() - (int) std::strlen (kTemporarySuffix));
        if (digits.length() != kTemporaryDigits || ! digits.containsOnly ("0123456789abcdef"))
            continue;
        // Only a regular file no running write holds (a write keeps its temporary locked).
        const auto path = file.getFullPathName();
        // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps a FIFO from holding up
        // the open.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // The lock is tried without waiting, and only then is the name looked up again: the device
        // and inode must match, or the name now belongs to another file than the locked one. The
        // lock lasts until fd is closed, after the unlink.
        const bool stale = ::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode)
                           && ::flock (fd, LOCK_EX | LOCK_NB) == 0
                           && ::lstat (path.toRawUTF8(), &named) == 0
                           && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
        if (stale && ::unlink (path.toRawUTF8()) == 0)
            ++removed;
        ::close (fd);
    }
    return removed;
}
}
