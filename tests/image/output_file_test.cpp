/*
 * Runs the output file code against real files, links, devices, pipes and sockets in a fresh
 * temporary folder, then checks the bytes that arrived and the names left behind. Ordinary files
 * are replaced on Commit, while special files must receive the bytes and remain what they were.
 * Where a reader is needed at the other end it runs in a second thread. Tests that redirect
 * standard output or end in a signal fork a child, so the test process itself is untouched. The
 * last test exercises the register of temporary files directly.
 */
#include "output_file.h"
#include "file_bytes.h"
#include "temporary_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;

// The two differ in length and at each position, so a partly overwritten file equals neither.
const Bytes NewBytes = {'B', 'M', 'n', 'e', 'w'};
const Bytes OldBytes = {'o', 'l', 'd'};

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Everything a pipe or socket gives until its writer closes it.
Bytes ReadAll(int fd) {
    // End of input and a read error both stop the loop, and the bytes so far are returned. A
    // writer that keeps its descriptor open blocks this call, so callers must see to it that the
    // writing end is closed.
    Bytes all;
    std::uint8_t chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
        all.insert(all.end(), chunk, chunk + got);
    return all;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/chromaloom-output-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Lists one level only. Names starting with a dot are included, so a hidden temporary file
    // left behind would make the comparisons fail.
    std::set<std::string> Names(const fs::path& dir) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Success gives a text that matches no expected message, so a write that should have been
    // refused fails the comparison. Exceptions of another type pass through and fail the test.
    std::string WriteError(const fs::path& path) {
        try {
            WriteWholeFile(path.string(), NewBytes);
        } catch (const OutputError& error) {
            return error.what();
        }
        return "(written without error)";
    }

    fs::path dir_;
};

// However the output is reached through links, the file at the end is
// replaced and every link stays the link it was.
TEST_F(OutputFileTest, LinksAreFollowedAndStayLinks) {
    fs::create_directory(dir_ / "pictures");
    fs::create_directory(dir_ / "links");
    struct Case {
        const char* what;
        fs::path link;                                    // the name written to
        fs::path target;                                  // the file that receives the bytes
        std::vector<std::pair<fs::path, fs::path>> links; // link, what it points to as stored
        bool targetExists;
    };
    // A relative target is resolved from the folder holding the link: d.bmp leads to links/d.bmp,
    // and from there ../pictures/d.bmp leads to pictures/d.bmp.
    const Case cases[] = {
        {"relative link to a file",
         dir_ / "a.bmp",
         dir_ / "pictures" / "a.bmp",
         {{dir_ / "a.bmp", "pictures/a.bmp"}},
         true},
        {"absolute link",
         dir_ / "b.bmp",
         dir_ / "pictures" / "b.bmp",
         {{dir_ / "b.bmp", dir_ / "pictures" / "b.bmp"}},
         true},
        {"dangling link", dir_ / "c.bmp", dir_ / "pictures" / "c.bmp", {{dir_ / "c.bmp", "pictures/c.bmp"}}, false},
        {"chain of relative links across folders",
         dir_ / "d.bmp",
         dir_ / "pictures" / "d.bmp",
         {{dir_ / "d.bmp", "links/d.bmp"}, {dir_ / "links" / "d.bmp", "../pictures/d.bmp"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.targetExists)
            WriteFile(c.target, OldBytes);
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to, link);
        WriteWholeFile(c.link.string(), NewBytes);
        EXPECT_EQ(ReadBytes(c.target), NewBytes);
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            // Compares the text stored in the link, so a link recreated with a resolved absolute
            // path would fail even though it reached the same file.
            EXPECT_EQ(fs::read_symlink(link), to);
        }
    }
    EXPECT_EQ(Names(dir_ / "pictures"), (std::set<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp"}));
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionsAndOwner) {
    // The mask belongs to the whole process, so it is fixed here for a predictable result and put
    // back after the writes. A new file then gets 0666 & ~022 = 0644.
    const mode_t oldMask = umask(022);
    const fs::path readOnly = dir_ / "read-only.bmp", shared = dir_ / "shared.bmp", fresh = dir_ / "fresh.bmp";
    WriteFile(readOnly, OldBytes);
    WriteFile(shared, OldBytes);
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    // The group write bit makes this case telling: a mode passed only at creation would be cut to
    // 0660 & ~022 = 0640, so 0660 has to be set apart from the umask.
    ASSERT_EQ(chmod(shared.c_str(), 0660), 0);
    // Giving a file to another owner takes privilege, so ownership is set and checked only when
    // running as root.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(shared.c_str(), 4321, 8765), 0);
    }
    for (const fs::path& path : {readOnly, shared, fresh})
        WriteWholeFile(path.string(), NewBytes);
    umask(oldMask);

    struct stat status {};
    ASSERT_EQ(stat(readOnly.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    ASSERT_EQ(stat(shared.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 8765u);
    }
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << "a new file takes the umask";
    for (const fs::path& path : {readOnly, shared, fresh})
        EXPECT_EQ(ReadBytes(path), NewBytes) << path;
    EXPECT_EQ(Names(dir_).size(), 3u);
}

// A device of the test's own making, standing where the system's /dev/null
// would: written into, never replaced, and no temporary file beside it.
TEST_F(OutputFileTest, ACharacterDeviceIsWrittenIntoAndStaysADevice) {
    const fs::path null = dir_ / "null";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    fs::create_symlink("null", dir_ / "link-to-null");
    for (const fs::path& path : {null, dir_ / "link-to-null"}) {
        OutputFile file(path.string());
        EXPECT_TRUE(file.WritesInPlace());
        file.Write(NewBytes);
        file.Commit();
    }
    struct stat status {};
    // lstat looks at the name itself, so a device swapped for a link to another device would be
    // noticed.
    ASSERT_EQ(lstat(null.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link-to-null"));
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"null", "link-to-null"}));
}

TEST_F(OutputFileTest, ANamedPipeGetsTheBytesInChunks) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading waits for a writer and the reverse, so the two ends need separate
    // threads. Without the async policy the reader could be deferred until get(), which the
    // blocked writer would not reach.
    auto received = std::async(std::launch::async, [&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        Bytes all = ReadAll(fd);
        close(fd);
        return all;
    });
    // More than a pipe holds, so the writer must wait for the reader.
    Bytes expected;
    {
        OutputFile file(fifo.string());
        for (int chunk = 0; chunk < 64; ++chunk) {
            // Each chunk is filled with its own number, so lost or reordered chunks show. The
            // total is 64 * 4096 + 3 = 262147 bytes.
            const Bytes bytes(4096, std::uint8_t(chunk));
            file.Write(bytes);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        file.Write(std::string_view("end"));
        expected.insert(expected.end(), {'e', 'n', 'd'});
        file.Commit();
    }
    // The block above has ended by now, so the output file is gone; the reader finishes only once
    // the writing end is closed.
    EXPECT_TRUE(received.get() == expected);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(dir_), std::set<std::string>{"fifo"});
}

TEST_F(OutputFileTest, ASocketIsConnectedToAndStaysASocket) {
    const fs::path path = dir_ / "socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread does, so a connection made ahead of accept waits in the
    // queue and is not refused.
    ASSERT_EQ(listen(listener, 1), 0);
    auto received = std::async(std::launch::async, [&] {
        const int connection = accept(listener, nullptr, nullptr);
        Bytes all = ReadAll(connection);
        close(connection);
        return all;
    });
    WriteWholeFile(path.string(), NewBytes);
    EXPECT_EQ(received.get(), NewBytes);
    close(listener);
    // Closing a listener does not remove its name from the folder, so the node can still be
    // examined here.
    EXPECT_TRUE(fs::is_socket(path));
}

// Standard output that is a socket cannot be opened by name; the bytes go to
// the process's own descriptor. Checked in a child whose stdout is one end of
// a socket pair.
TEST_F(OutputFileTest, StandardOutputThatIsASocket) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        try {
            WriteWholeFile("/dev/stdout", NewBytes);
        } catch (...) {
            _exit(1);
        }
        // _exit skips destructors and exit handlers, so the child neither removes the shared
        // temporary folder nor flushes output buffered by the parent. Status 1 above reports an
        // exception.
        _exit(0);
    }
    // The parent's copy of the child's end must go first, or ReadAll would wait for an end of
    // input that the parent itself holds back.
    close(ends[1]);
    const Bytes received = ReadAll(ends[0]);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received, NewBytes);
}

TEST_F(OutputFileTest, RefusalsNameThePathAndTheReason) {
    fs::create_directory(dir_ / "folder");
    WriteFile(dir_ / "plain.bmp", OldBytes);
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(dir_ / "folder").string(), "Is a directory"},
        {(dir_ / "folder").string() + "/", "Is a directory"},
        {(dir_ / "plain.bmp").string() + "/", "Not a directory"},
        {(dir_ / "plain.bmp" / "inside.bmp").string(), "Not a directory"},
        {(dir_ / "missing" / "picture.bmp").string(), "No such file or directory"},
        {(dir_ / "loop-a").string(), "Too many levels of symbolic links"},
    };
    // The message must repeat the path as the caller gave it, trailing slash included, and not a
    // resolved form.
    for (const Case& c : cases)
        EXPECT_EQ(WriteError(c.path), "Cannot write " + c.path + ": " + c.reason);
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(ReadBytes(dir_ / "plain.bmp"), OldBytes);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"folder", "plain.bmp", "loop-a", "loop-b"}));
}

// Until Commit the old file is whole and the new bytes sit in a temporary
// file; without Commit that file goes and the old one stays.
TEST_F(OutputFileTest, AnUncommittedFileLeavesNothingBehind) {
    const fs::path target = dir_ / "picture.bmp";
    WriteFile(target, OldBytes);
    {
        OutputFile file(target.string());
        EXPECT_FALSE(file.WritesInPlace());
        file.Write(NewBytes);
        // Read while the output file is still open: the new bytes have been written but must not
        // be visible under the target's name.
        EXPECT_EQ(ReadBytes(target), OldBytes);
    }
    EXPECT_EQ(Names(dir_), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(ReadBytes(target), OldBytes);
}

// A child process that writes NewBytes to `first` and `second` through
// output files left uncommitted (with the interruption cleanup installed, or
// not), then waits to be signalled; returned once it has written, -1 if it
// could not be started.
pid_t WritingUntilSignalled(const fs::path& first, const fs::path& second, bool cleanUpOnInterrupt) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        if (cleanUpOnInterrupt)
            InstallInterruptCleanup();
        // Neither object is destroyed, since the loop below does not end; whatever cleanup happens
        // must come from the signal handler or the kernel.
        OutputFile a(first.string()), b(second.string());
        a.Write(NewBytes);
        b.Write(NewBytes);
        (void)!write(ready[1], "w", 1);
        for (;;)
            pause();
    }
    // With this copy closed, a child that dies early makes the read return 0 instead of blocking
    // for good. The byte is sent after both writes, so a signal sent by the caller finds both
    // files in progress.
    close(ready[1]);
    char byte = 0;
    const bool written = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    // A child that started but did not report is killed and reaped here, because the caller gets
    // -1 and has no process id to wait for.
    if (!written && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return written ? child : -1;
}

// A process interrupted while it writes removes its temporary files and
// leaves with 128 + the signal's number; the old file stays as it was.
TEST_F(OutputFileTest, AnInterruptionRemovesTheTemporaryFiles) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path first = dir_ / "first.bmp", second = dir_ / "second.bmp";
        WriteFile(first, OldBytes);
        const pid_t child = WritingUntilSignalled(first, second, true);
        ASSERT_GE(child, 0);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        // A normal exit is required, not death by the signal: SIGINT (2) must give 130 and SIGTERM
        // (15) 143.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // second.bmp did not exist before and was not committed, so neither it nor a temporary
        // file may appear.
        EXPECT_EQ(Names(dir_), std::set<std::string>{"first.bmp"});
        EXPECT_EQ(ReadBytes(first), OldBytes);
    }
}

// Where the file system makes files without a name, the temporary file has
// none until Commit: a process killed outright leaves nothing behind.
TEST_F(OutputFileTest, AKilledProcessLeavesNoTemporaryFile) {
    // Probes the very folder used below, as support depends on the file system. The nameless file
    // vanishes when its descriptor is closed.
    const int probe = open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        GTEST_SKIP() << "this file system makes no files without a name";
    close(probe);
    const fs::path target = dir_ / "picture.bmp";
    WriteFile(target, OldBytes);
    // SIGKILL cannot be caught, so the handler is left out. One target exists and the other is
    // new, covering both kinds of output.
    const pid_t child = WritingUntilSignalled(target, dir_ / "fresh.bmp", false);
    ASSERT_GE(child, 0);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(Names(dir_), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(ReadBytes(target), OldBytes);
}

// The paths need not exist, as only the bookkeeping is tested. Tickets must differ while all are
// held, -1 means no place is left, and 0 counts as a valid ticket. Releasing them has to make room
// again.
TEST(TemporaryFiles, EveryPlaceCanBeTakenAndGivenBack) {
    std::vector<int> tickets;
    for (int i = 0; i < MaxLiveTemporaries; ++i)
        tickets.push_back(RegisterTemporary("/nonexistent/" + std::to_string(i)));
    EXPECT_EQ(std::set<int>(tickets.begin(), tickets.end()).size(), std::size_t(MaxLiveTemporaries));
    EXPECT_EQ(RegisterTemporary("/nonexistent/one-too-many"), -1);
    for (int ticket : tickets)
        ReleaseTemporary(ticket);
    const int again = RegisterTemporary("/nonexistent/again");
    EXPECT_GE(again, 0);
    ReleaseTemporary(again);
}

} // namespace
} // namespace chromaloom
