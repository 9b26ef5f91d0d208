/*
 * File helpers that accept only regular files, plus a depth check that runs before XML is parsed.
 * Reading goes from parseXmlFile through readRegularFile to parseXml, which measures the nesting
 * first and gives null if it is too deep. For writing, resolveWriteTarget finds the real file
 * behind links, temporaryFileFor proposes a name beside a target, and copyPermissions carries a
 * mode over. removeLeftoverTemporaries recognises old temporaries by the same prefix, digit count
 * and suffix that temporaryFileFor uses, so these must change together.
 */
#include "model/UserFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFiles
{
namespace
{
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

bool startsWith (const char* p, const char* end, const char* prefix)
{
    const auto n = std::strlen (prefix);
    // The length is compared first, so memcmp doesn't read past the end.
    return (size_t) (end - p) >= n && std::memcmp (p, prefix, n) == 0;
}

// Skips past the first occurrence of terminator; end when there is none.
const char* skipPast (const char* p, const char* end, const char* terminator)
{
    const auto n = std::strlen (terminator);
    for (; p + n <= end; ++p)
        if (std::memcmp (p, terminator, n) == 0)
            return p + n;
    return end;
}

// Skips a tag body up to and past its '>', honouring quoted attribute values. Sets selfClosing
// when the tag ends in "/>".
const char* skipTag (const char* p, const char* end, bool& selfClosing)
{
    char quote = 0;
    // The last non-blank character outside quotes, so a slash followed by blanks still closes the
    // tag, while a slash at the end of a quoted value doesn't.
    char previous = 0;
    for (; p < end; ++p)
    {
        const char c = *p;
        if (quote != 0)
        {
            // Only the same kind of quote ends the value; a '>' inside it is passed over.
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
        {
            selfClosing = previous == '/';
            return p + 1;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            previous = c;
    }
    // An unfinished tag counts as opened, and the caller's loop stops because the end is reached.
    selfClosing = false;
    return end;
}
} // namespace

// stat follows links, so a link to a regular file counts as one and a dangling link doesn't.
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

juce::Result readRegularFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Emptied first, so a file that can't be opened leaves no old data. After a failed read the
    // block may hold the part read so far.
    bytes.reset();
    const auto path = file.getFullPathName();
    // Non-blocking, so a FIFO with no writer cannot hold us in open().
    const int fd = path.isEmpty() ? -1 : ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return juce::Result::fail ("Cannot open " + path + ": " + juce::String (std::strerror (errno)));

    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the very one read below.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return juce::Result::fail (path + " is " + describeNonRegular (info.st_mode) + ", not a file");
    }

    juce::MemoryOutputStream out (bytes, false);
    char chunk[65536];
    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        // A signal interrupted the call before any data came; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // The text is taken before close(), which may change errno.
            const auto error = juce::String (std::strerror (errno));
            ::close (fd);
            return juce::Result::fail ("Cannot read " + path + ": " + error);
        }
        if (n == 0)
            break;
        out.write (chunk, (size_t) n);
    }
    ::close (fd);
    // The stream grows the block ahead of need; flush() trims it to the bytes written.
    out.flush();
    return juce::Result::ok();
}

// Counts open elements in a single pass without recursion, so deep input costs no stack here. Tag
// names aren't compared, and self-closing tags add no level: an element holding one that holds a
// self-closing one gives 2. Counting stops as soon as the limit is passed, so with a limit of 2
// the result is at most 3.
int xmlNestingDepth (const char* text, size_t length, int limit)
{
    const char* p = text;
    const char* const end = text + length;
    int depth = 0, deepest = 0;

    while (p < end)
    {
        p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
        if (p == nullptr)
            break;

        // Comments and CDATA must be tested before the plain "<!", which they also start with.
        // Their content is skipped, so tags written inside them don't count.
        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<?"))
            p = skipPast (p + 2, end, "?>");
        else if (startsWith (p, end, "<!"))
        {
            // A declaration; a DOCTYPE may hold an internal subset in brackets.
            int brackets = 0;
            for (++p; p < end; ++p)
            {
                if (*p == '[')
                    ++brackets;
                else if (*p == ']')
                    --brackets;
                else if (*p == '>' && brackets <= 0)
                {
                    ++p;
                    break;
                }
            }
        }
        else if (startsWith (p, end, "</"))
        {
            // A stray closing tag can't push the depth below zero and so hide later nesting.
            depth = juce::jmax (0, depth - 1);
            p = skipPast (p + 2, end, ">");
        }
        else
        {
            bool selfClosing = false;
            p = skipTag (p + 1, end, selfClosing);
            if (! selfClosing)
            {
                deepest = juce::jmax (deepest, ++depth);
                if (deepest > limit)
                    return deepest;
            }
        }
    }
    return deepest;
}

bool isXmlTooDeep (const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    return xmlNestingDepth (utf8, std::strlen (utf8)) > kMaxXmlDepth;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    // JUCE's parser recurses for nested elements, so text that is too deep must be refused before
    // it gets there.
    if (isXmlTooDeep (text))
        return nullptr;
    return juce::parseXML (text);
}

// Null stands for an unreadable file, nesting that is too deep and broken XML alike.
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (readRegularFile (file, bytes).failed())
        return nullptr;
    return parseXml (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}

// Gives the file at the end of the links, so a writer replaces that file and leaves the link in
// place. target is set only on success, and a path that doesn't exist yet is accepted.
juce::Result resolveWriteTarget (const juce::File& requested, juce::File& target)
{
    auto file = requested;
    // Follows a chain of links to its end; 40 is the kernel's own limit for a loop.
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
    {
        const auto linked = file.getNativeLinkedTarget();
        if (linked.isEmpty())
            break;
        // A relative link counts from the link's own folder: "old/a.xml" in /music/sets leads to
        // /music/sets/old/a.xml.
        file = juce::File::isAbsolutePath (linked) ? juce::File (linked) : file.getParentDirectory().getChildFile (linked);
    }
    if (file.isSymbolicLink())
        return juce::Result::fail (requested.getFullPathName() + " is a loop of symbolic links");

    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return juce::Result::fail (requested.getFullPathName() + " is " + describeNonRegular (info.st_mode)
                                   + "; it cannot be replaced by a file");
    target = file;
    return juce::Result::ok();
}

void copyPermissions (const juce::File& from, const juce::File& to)
{
    struct stat info {};
    // The mask strips the file type and keeps the mode bits: 0100644 becomes 0644. If the source
    // is missing, the other file keeps its mode.
    if (::stat (from.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        ::chmod (to.getFullPathName().toRawUTF8(), info.st_mode & 07777);
}

namespace
{
constexpr int kTemporaryDigits = 16;
constexpr const char* kTemporarySuffix = ".lvtmp";

juce::String temporaryPrefixFor (const juce::File& target)
{
    return "." + target.getFileName() + ".";
}
} // namespace

// Only picks a free name and creates nothing. For song.xml and the number 1234 the name is
// ".song.xml.00000000000004d2.lvtmp".
juce::File temporaryFileFor (const juce::File& target)
{
    juce::Random random;
    for (;;)
    {
        // Padding gives each name the same digit count, which the clean-up checks.
        const auto digits = juce::String::toHexString (random.nextInt64()).paddedLeft ('0', kTemporaryDigits);
        const auto file = target.getSiblingFile (temporaryPrefixFor (target) + digits + kTemporarySuffix);
        if (! file.exists())
            return file;
    }
}

int removeLeftoverTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return 0;

    const auto prefix = temporaryPrefixFor (target);
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kTemporarySuffix,
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        if (! name.startsWith (prefix) || ! name.endsWith (kTemporarySuffix))
            continue;
        const auto digits = name.substring (prefix.length(), name.length() - (int) std::strlen (kTemporarySuffix));
        // The prefix for song.xml also fits temporaries of song.xml.bak, but there "bak." lands
        // among the digits, so they are left alone.
        if (digits.length() != kTemporaryDigits || ! digits.containsOnly ("0123456789abcdef"))
            continue;
        // isRegularFile looks through links, so a link needs its own test.
        if (! isRegularFile (file) || file.isSymbolicLink())
            continue;
        if (file.deleteFile())
            ++removed;
    }
    return removed;
}
}
