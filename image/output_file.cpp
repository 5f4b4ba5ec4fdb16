#include "output_file.h"

#include "io_stop.h"
#include "temporary_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <random>

namespace chromaloom {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int MaxLinkHops = 40;
// How often a named pipe with no reader yet is tried again.
constexpr int ReaderPollMs = 20;

// The folder part of a path, with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RandomSuffix() {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += Letters[pick(random)];
    return suffix;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    struct stat status {};
    if (path.empty())
        Fail(ENOENT);
    if (path.back() == '/') {
        // Only a folder can be named so; a file named so is "Not a directory".
        Fail(::stat(path.c_str(), &status) == 0 ? EISDIR : errno);
    }
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            Fail(EISDIR);
        if (!S_ISREG(status.st_mode)) {
            OpenInPlace(status);
            return;
        }
    } else if (errno != ENOENT) {
        Fail(errno);
    }
    FollowLinks();
    CreateTemporary();
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::OpenInPlace(const struct stat& status) {
    inPlace_ = true;
    if (S_ISFIFO(status.st_mode)) {
        OpenPipe();
        return;
    }
    if (!S_ISSOCK(status.st_mode)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            Fail(errno);
        return;
    }
    // A socket cannot be opened as a file: /dev/stdout naming one is our own
    // output, any other is one to connect to.
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat streamStatus {};
        if (::fstat(stream, &streamStatus) == 0 && SameFile(streamStatus, status)) {
            fd_ = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
            if (fd_ < 0)
                Fail(errno);
            return;
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path)
        Fail(ENAMETOOLONG);
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        Fail(errno);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        Fail(errno);
}

void OutputFile::OpenPipe() {
    // Opening a named pipe waits for its reader where no request to stop is
    // heard: it is tried without waiting until a reader comes. The pipe stays
    // in its own non-blocking mode, so that a reader that stops reading never
    // holds a write that a stop request should end.
    for (;;) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0)
            return;
        if (errno != ENXIO)
            Fail(errno);
        if (StopWithin(ReaderPollMs))
            Fail(EINTR);
    }
}

void OutputFile::FollowLinks() {
    target_ = path_;
    for (int hop = 0;; ++hop) {
        struct stat status {};
        if (::lstat(target_.c_str(), &status) != 0) {
            if (errno == ENOENT)
                return; // a new file, perhaps at the end of a dangling link
            Fail(errno);
        }
        if (!S_ISLNK(status.st_mode)) {
            replacesFile_ = S_ISREG(status.st_mode);
            keptMode_ = status.st_mode & 07777;
            keptOwner_ = status.st_uid;
            keptGroup_ = status.st_gid;
            return;
        }
        if (hop == MaxLinkHops)
            Fail(ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target_.c_str(), link.data(), link.size());
        if (length < 0)
            Fail(errno);
        if (std::size_t(length) == link.size())
            Fail(ENAMETOOLONG);
        link.resize(std::size_t(length));
        target_ = link.front() == '/' ? link : FolderOf(target_) + link;
    }
}

// A new file in the target's folder, created with mode 0666 so that the usual
// umask decides a new output's permissions. Where the file system allows, it
// has no name until Commit links it, so that nothing is left behind even by
// a process killed outright; elsewhere it is named beside the target, under a
// name nobody else holds, registered before it exists so that an
// interruption cannot miss it.
void OutputFile::CreateTemporary() {
    // Linking needs the descriptor's name under /proc.
    if (::access("/proc/self/fd", F_OK) == 0) {
        const std::string folder = FolderOf(target_);
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return;
        }
    }
    NameTemporary([this] {
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd_ >= 0;
    });
}

// Finds a free temporary name and makes it with `make`, which gives whether
// it could; a failure other than a name taken fails the output.
void OutputFile::NameTemporary(const std::function<bool()>& make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = target_ + ".tmp-" + RandomSuffix();
        ticket_ = RegisterTemporary(temporary_);
        if (ticket_ < 0) {
            temporary_.clear();
            Fail(EMFILE);
        }
        if (make())
            return;
        const int error = errno;
        ReleaseTemporary(ticket_);
        ticket_ = -1;
        temporary_.clear();
        if (error != EEXIST)
            Fail(error);
    }
    Fail(EEXIST);
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        if (fd_ < 0)
            Fail(EBADF);
        const ssize_t put = ::write(fd_, data, std::min<std::size_t>(size, SSIZE_MAX));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            if (!WaitToWrite(fd_)) {
                Discard();
                throw OutputError("Cannot write " + path_ + ": it took nothing more once the program was told to stop");
            }
            continue;
        }
        if (put < 0)
            Fail(errno);
        data += put;
        size -= std::size_t(put);
    }
}

void OutputFile::Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void OutputFile::Commit() {
    if (fd_ < 0)
        Fail(EBADF);
    if (!inPlace_) {
        if (replacesFile_) {
            // Only a privileged process may give a file to another owner;
            // anyone else's replacement is their own, without the set-ID bits.
            const bool ownerKept = ::fchown(fd_, keptOwner_, keptGroup_) == 0;
            if (!ownerKept && errno != EPERM)
                Fail(errno);
            if (::fchmod(fd_, ownerKept ? keptMode_ : keptMode_ & 0777) != 0)
                Fail(errno);
        }
        if (::fsync(fd_) != 0)
            Fail(errno);
        // The complete file gets a name beside the target, which the rename
        // below moves over it.
        if (unnamed_) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            NameTemporary([&] {
                return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0;
            });
        }
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        Fail(errno);
    if (inPlace_)
        return;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        Fail(errno);
    ReleaseTemporary(ticket_);
    ticket_ = -1;
    temporary_.clear();
}

void OutputFile::Discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    ReleaseTemporary(ticket_);
    ticket_ = -1;
    temporary_.clear();
}

void OutputFile::Fail(int error) {
    Discard();
    throw OutputError("Cannot write " + path_ + ": " + std::strerror(error));
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    OutputFile file(path);
    file.Write(bytes);
    file.Commit();
}

} // namespace chromaloom
