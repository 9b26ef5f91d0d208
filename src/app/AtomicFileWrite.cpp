/*
 * Replaces a file in one step: bytes go into a locked temporary, and a rename then puts it in the
 * target's place. writeText(), writeBytes() and writeFileAtomically() all end in write(), which
 * opens a PendingFile, hands its stream to the caller's body and commits. The pending file and its
 * streams share one State with the descriptor, both names and the first error, so a failure
 * recorded by a stream makes commit() refuse. The order is open, write, flush or destroy the
 * streams, commit. An uncommitted temporary is unlinked when the last holder of the State lets go.
 */
#include "app/AtomicFileWrite.h"

#include "app/UserFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <streambuf>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFileWrite
{
namespace
{
constexpr size_t kBufferBytes = 32768;
// Enough tries that only a folder refusing new files runs out, never a chance collision.
constexpr int kCreateAttempts = 16;

// Gives the tail of a failure sentence. describeFailure() answers ENOENT itself, naming the
// folder, so that case is not reached through it; an errno without a phrase here gets the system's
// text in lower case.
juce::String reasonFor (int errorNumber)
{
    switch (errorNumber)
    {
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT: return "the folder does not exist";
        case ENOTDIR: return "a part of the path is not a folder";
        case EISDIR: return "it is a folder";
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is used up";
        case EROFS: return "the disk is read-only";
        case ENAMETOOLONG: return "the name is too long";
        case EFBIG: return "the file is too large";
        case EIO: return "the disk reported an input/output error";
        default: return juce::String (std::strerror (errorNumber)).toLowerCase();
    }
}

// Loops because write() may take fewer bytes than asked: of 10000 bytes with 4096 taken, the next
// call starts at offset 4096 with 5904 left. Returns -1 on an error and a short count when write()
// takes nothing, so callers compare the result with the full size.
ssize_t writeAll (int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write (fd, data + done, size - done);
        // A signal arrived before anything was written; the same bytes are simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? -1 : (ssize_t) done;
        done += (size_t) n;
    }
    return (ssize_t) done;
}
} // namespace

//==============================================================================
struct PendingFile::State
{
    juce::File target;
    juce::File temporary;
    int fd = -1;
    int firstError = 0; // errno of the first failed write, 0 while all went well
    bool committed = false;

    void fail (int errorNumber)
    {
        // The first error is the cause and later ones are often its consequences, so it is never
        // overwritten. An errno of 0, possible when write() took nothing without an error, becomes
        // EIO, since 0 here means that all went well.
        if (firstError == 0)
            firstError = errorNumber != 0 ? errorNumber : EIO;
    }

    ~State()
    {
        if (fd >= 0)
            ::close (fd);
        // After a commit the temporary's name no longer belongs to this write, so it must not be
        // unlinked. An empty temporary means that open() never got as far as creating one.
        if (! committed && temporary != juce::File())
            ::unlink (temporary.getFullPathName().toRawUTF8());
    }
};

namespace
{
/** Writes into the temporary through its descriptor; a failure is kept in the shared state so
    that commit() sees it even after the stream's owner has deleted the stream. */
class TemporaryStream final : public juce::OutputStream
{
public:
    explicit TemporaryStream (std::shared_ptr<PendingFile::State> s) : state (std::move (s))
    {
        buffer.reserve (kBufferBytes);
    }

    ~TemporaryStream() override { flush(); }

    void flush() override
    {
        if (buffer.empty())
            return;
        // The buffer is emptied even after a failure, so the destructor does not send the same
        // bytes again; the loss stays known through the State's error.
        if (writeAll (state->fd, buffer.data(), buffer.size()) != (ssize_t) buffer.size())
            state->fail (errno);
        buffer.clear();
    }

    bool setPosition (juce::int64 newPosition) override
    {
        // Buffered bytes belong at the old offset, so they must reach the file before the
        // descriptor moves.
        flush();
        if (::lseek (state->fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    // Counts bytes still in the buffer too, so it can be ahead of what getBytesWritten() reports.
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t size) override
    {
        // Keeps the buffer within its reserved size and the bytes in order. With 30000 bytes held
        // and 5000 arriving, 35000 exceeds 32768, so the 30000 go out first and the 5000 are then
        // buffered.
        if (buffer.size() + size > kBufferBytes)
            flush();
        // A block this large goes straight to the descriptor. The buffer is empty by now: even one
        // held byte plus 32768 would have caused the flush above.
        if (size >= kBufferBytes)
        {
            if (writeAll (state->fd, static_cast<const char*> (data), size) != (ssize_t) size)
            {
                state->fail (errno);
                return false;
            }
        }
        else
        {
            const auto* bytes = static_cast<const char*> (data);
            buffer.insert (buffer.end(), bytes, bytes + size);
        }
        position += (juce::int64) size;
        // Also false when an earlier flush failed, so a caller learns of the failure at its next
        // write although these bytes were only buffered.
        return state->firstError == 0;
    }

private:
    std::shared_ptr<PendingFile::State> state;
    std::vector<char> buffer;
    juce::int64 position = 0;
};
} // namespace

PendingFile::PendingFile() = default;
PendingFile::~PendingFile() = default;

const juce::File& PendingFile::getTarget() const noexcept
{
    static const juce::File none;
    return state != nullptr ? state->target : none;
}

juce::File PendingFile::getTemporaryFile() const
{
    return state != nullptr ? state->temporary : juce::File();
}

juce::int64 PendingFile::getBytesWritten() const
{
    struct stat info {};
    // Asks the file itself, so bytes still in a stream's buffer are missing; gives 0 before open()
    // and after a successful commit().
    return state != nullptr && state->fd >= 0 && ::fstat (state->fd, &info) == 0 ? (juce::int64) info.st_size : 0;
}

juce::Result PendingFile::open (const juce::File& requested)
{
    // Lets go of any earlier pending write. The new state is stored only at the very end, so after
    // a failed open() createStream() gives null and commit() fails.
    state.reset();
    juce::File target;
    if (const auto resolved = UserFiles::resolveWriteTarget (requested, target); resolved.failed())
        return juce::Result::fail ("cannot write: " + resolved.getErrorMessage());

    const auto folder = target.getParentDirectory();
    struct stat folderInfo {};
    if (::stat (folder.getFullPathName().toRawUTF8(), &folderInfo) != 0)
        return juce::Result::fail ("cannot write " + target.getFullPathName() + ": the folder "
                                   + folder.getFullPathName() + " does not exist");
    if (! S_ISDIR (folderInfo.st_mode))
        return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + folder.getFullPathName()
                                   + " is not a folder");

    // What a killed earlier write left would otherwise stay forever.
    UserFiles::removeLeftoverTemporaries (target);

    auto s = std::make_shared<State>();
    s->target = target;
    for (int attempt = 0; attempt < kCreateAttempts && s->fd < 0; ++attempt)
    {
        const auto temporary = UserFiles::temporaryFileFor (target);
        // Exclusive and never through a link: whatever sits at this name is not ours to touch.
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            // The name is taken, so another attempt is made; any other error ends the open at
            // once.
            if (errno == EEXIST)
                continue;
            return juce::Result::fail (describeFailure (target, errno));
        }
        // Held until the rename, so that another program's clean-up never takes a live write;
        // one that took it in the instant before the lock leaves the name gone: try another.
        struct stat opened {};
        struct stat named {};
        // The lock comes first and the name is checked after it; the other way round, the file
        // could be removed between the two. Equal inode numbers show that the name still leads to
        // the file opened here.
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || ::fstat (fd, &opened) != 0
            || ::lstat (temporary.getFullPathName().toRawUTF8(), &named) != 0 || named.st_ino != opened.st_ino)
        {
            ::close (fd);
            continue;
        }
        s->fd = fd;
        s->temporary = temporary;
    }
    if (s->fd < 0)
        return juce::Result::fail ("cannot write " + target.getFullPathName() + ": no temporary file could be made beside it");

    state = std::move (s);
    return juce::Result::ok();
}

std::unique_ptr<juce::OutputStream> PendingFile::createStream()
{
    if (state == nullptr || state->fd < 0)
        return nullptr;
    return std::make_unique<TemporaryStream> (state);
}

juce::Result PendingFile::getStreamStatus() const
{
    // Knows only of bytes already sent to the descriptor; what a stream still buffers has not been
    // tried yet.
    if (state != nullptr && state->firstError != 0)
        return juce::Result::fail (describeFailure (state->target, state->firstError));
    return juce::Result::ok();
}

juce::Result PendingFile::commit()
{
    if (state == nullptr || state->fd < 0)
        return juce::Result::fail ("cannot write: the file was never opened");
    auto& s = *state;
    const auto failed = [&] (int errorNumber) { return juce::Result::fail (describeFailure (s.target, errorNumber)); };

    if (s.firstError != 0)
        return failed (s.firstError);
    // Must come before the rename, otherwise a crash could leave the target's name on a file whose
    // bytes never reached the disk.
    if (::fsync (s.fd) != 0)
        return failed (errno);

    // A private file stays private; a new one gets what the user's umask gives any new file.
    struct stat targetInfo {};
    // Done before the rename so that the target never appears with the wrong permissions. The mask
    // drops the file type bits: 0100640 becomes 0640.
    if (::stat (s.target.getFullPathName().toRawUTF8(), &targetInfo) == 0 && S_ISREG (targetInfo.st_mode))
        ::fchmod (s.fd, targetInfo.st_mode & 07777);

    if (::rename (s.temporary.getFullPathName().toRawUTF8(), s.target.getFullPathName().toRawUTF8()) != 0)
        return failed (errno);
    // Set as soon as the rename succeeds, so that State's destructor leaves the old temporary name
    // alone. Closing the descriptor then releases the lock, and the -1 makes a second commit()
    // fail.
    s.committed = true;
    ::close (s.fd);
    s.fd = -1;
    return juce::Result::ok();
}

//==============================================================================
juce::Result write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& body)
{
    PendingFile pending;
    if (auto opened = pending.open (target); opened.failed())
        return opened;
    bool written = false;
    {
        // The inner scope destroys the stream before commit(), so no buffered byte can arrive
        // after the rename.
        auto stream = pending.createStream();
        written = body (*stream);
        stream->flush();
    }
    if (! written)
    {
        // A failed system call says more than the body's refusal.
        if (auto status = pending.getStreamStatus(); status.failed())
            return status;
        return juce::Result::fail ("cannot write " + pending.getTarget().getFullPathName());
    }
    return pending.commit();
}

juce::Result writeBytes (const juce::File& target, const void* data, size_t size)
{
    // With no bytes the write is skipped, so data may be null, and the target becomes an empty
    // file.
    return write (target, [&] (juce::OutputStream& out) { return size == 0 || out.write (data, size); });
}

juce::Result writeText (const juce::File& target, const juce::String& text)
{
    return writeBytes (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String describeFailure (const juce::File& path, int errorNumber)
{
    if (errorNumber == ENOENT)
        return "cannot write " + path.getFullPathName() + ": the folder " + path.getParentDirectory().getFullPathName()
               + " does not exist";
    return "cannot write " + path.getFullPathName() + ": " + reasonFor (errorNumber);
}

juce::Result fileFromPath (const std::filesystem::path& path, juce::File& file)
{
    const auto& native = path.native();
    if (! UserFiles::isValidUtf8 (native.data(), native.size()))
        return juce::Result::fail ("cannot write " + UserFiles::printableName (native)
                                   + ": the file name is not UTF-8 text; rename it or choose another name");
    // A relative path is taken from the current working directory; an absolute one is used as it
    // is.
    file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (native.data(), (int) native.size()));
    return juce::Result::ok();
}
} // namespace AtomicFileWrite

//==============================================================================
namespace
{
/** A standard stream buffer over the writer's stream. */
class OutputStreamBuffer final : public std::streambuf
{
public:
    explicit OutputStreamBuffer (juce::OutputStream& s) : stream (s) {}

protected:
    // No put area is ever set, so single characters arrive here and blocks go to xsputn(); the
    // buffering is left to the stream beneath.
    int_type overflow (int_type c) override
    {
        if (traits_type::eq_int_type (c, traits_type::eof()))
            return traits_type::not_eof (c);
        const char ch = traits_type::to_char_type (c);
        return stream.write (&ch, 1) ? c : traits_type::eof();
    }

    std::streamsize xsputn (const char* data, std::streamsize n) override
    {
        return stream.write (data, (size_t) n) ? n : 0;
    }

private:
    juce::OutputStream& stream;
};
} // namespace

bool writeFileAtomically (const std::filesystem::path& target, std::ios::openmode,
                          const std::function<bool (std::ostream&)>& body, std::string* error)
{
    juce::File file;
    auto result = AtomicFileWrite::fileFromPath (target, file);
    if (result.wasOk())
        result = AtomicFileWrite::write (file, [&body] (juce::OutputStream& stream)
                                         {
                                             OutputStreamBuffer buffer (stream);
                                             std::ostream out (&buffer);
                                             const bool written = body (out);
                                             out.flush();
                                             // A body may return true without checking its stream,
                                             // so a failed stream also abandons the write.
                                             return written && ! out.fail();
                                         });
    // On success the caller's string is left untouched.
    if (result.failed() && error != nullptr)
        *error = result.getErrorMessage().toStdString();
    return result.wasOk();
}
