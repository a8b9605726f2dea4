/*
 * Checks that opening, deleting, renaming and copying through the Platform layer follow Windows
 * sharing rules and error codes on top of a Linux file system. Most tests work on one small file,
 * which they reach through the layer by a Windows path and check behind its back by its host path.
 * Conflicts come from a second handle in the same process, from a holder process or from competing
 * threads. A refused call has to return its failure value, leave its code in GetLastError and
 * leave the content as it was. Tests that need a mount or file leases skip or make do where the
 * host does not offer them.
 */
#include "support/TestSupport.h"

#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/LastError.h"
#include "Platform/ModulePath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Platform;
using TestSupport::PlatformRootTest;

class FileSharing : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        host = root.HostPath("C:\\data\\Orvane.exe");
        ::mkdir((root.DriveC() + "/data").c_str(), 0755);
        TestSupport::WriteHostFile(host, "content");
    }
    // Written in another case than the file on disk, so the calls that use it also go through the
    // case-insensitive lookup.
    std::wstring path = L"c:\\DATA\\orvane.exe";
    std::string host;
};

TEST_F(FileSharing, ExclusiveOpenInAnotherProcessBlocksOpenDeleteAndRename)
{
    // Another process holds the file exclusively.
    TestSupport::HolderProcess holder([&] {
        // The handle is deliberately left open: it has to hold the file until the holder is
        // released.
        return OpenFile(path, FileAccessRead | FileAccessWrite, FileShareNone, FileDisposition::OpenExisting) != nullptr;
    });
    ASSERT_TRUE(holder.Held());

    // Reset first, so the 32 below cannot be left over from an earlier call.
    SetLastError(0);
    EXPECT_EQ(OpenFile(path, FileAccessRead, FileShareRead | FileShareWrite, FileDisposition::OpenExisting), nullptr);
    EXPECT_EQ(GetLastError(), 32u);
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastError(), 32u);
    EXPECT_FALSE(MoveFileNoReplace(path, L"C:\\data\\moved.exe"));
    EXPECT_EQ(GetLastError(), 32u);
    EXPECT_TRUE(TestSupport::HostPathExists(host));

    holder.Release();
    // The same file now opens, moves and deletes, which shows that the refusals above came from
    // the holder and not from the path.
    Handle h = OpenFile(path, FileAccessRead, FileShareRead, FileDisposition::OpenExisting);
    EXPECT_NE(h, nullptr);
    CloseHandle(h);
    EXPECT_TRUE(MoveFileNoReplace(path, L"C:\\data\\moved.exe"));
    EXPECT_TRUE(DeleteFile(L"C:\\data\\moved.exe"));
}

TEST_F(FileSharing, SharedOpenInAnotherProcessBlocksAnExclusiveOpen)
{
    TestSupport::HolderProcess holder(
        [&] { return OpenFile(path, FileAccessRead, FileShareRead, FileDisposition::OpenExisting) != nullptr; });
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(OpenFile(path, FileAccessRead | FileAccessWrite, FileShareNone, FileDisposition::OpenExisting), nullptr);
    EXPECT_EQ(GetLastError(), 32u);
    // Both this open and the holder's read and share reading, so they get along; only the
    // exclusive open above is refused.
    Handle reader = OpenFile(path, FileAccessRead, FileShareRead, FileDisposition::OpenExisting);
    EXPECT_NE(reader, nullptr);
    CloseHandle(reader);
}

TEST_F(FileSharing, ShareModesInsideTheProcess)
{
    struct Case
    {
        // The first pair is for the handle opened first and kept, the second pair for the open
        // that is tried against it.
        std::uint32_t heldAccess, heldShare, access, share;
        bool opens;
    };
    const std::uint32_t R = FileAccessRead, W = FileAccessWrite;
    const std::uint32_t SR = FileShareRead, SW = FileShareWrite;
    // Two opens go together when each one's access is covered by what the other shares. In the
    // second row the new open wants writing and the held one shares only reading, so it fails. In
    // the fourth the held one writes and the new one shares only reading, so it fails as well;
    // sharing writing too, as in the fifth, lets it in.
    const Case cases[] = {
        {R, SR, R, SR, true},             // two readers
        {R, SR, W, SR, false},            // the reader does not share writing
        {R, SR | SW, W, SR, true},        // it does now
        {W, SR, R, SR, false},            // the new reader does not share the existing writing
        {W, SR, R, SR | SW, true},        //
        {R | W, FileShareNone, R, SR | SW, false},
        {R, SR | SW, R | W, FileShareNone, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.heldAccess << "/" << c.heldShare << " then " << c.access << "/" << c.share);
        Handle held = OpenFile(path, c.heldAccess, c.heldShare, FileDisposition::OpenExisting);
        ASSERT_NE(held, nullptr);
        Handle second = OpenFile(path, c.access, c.share, FileDisposition::OpenExisting);
        EXPECT_EQ(second != nullptr, c.opens);
        if (!second)
        {
            EXPECT_EQ(GetLastError(), 32u);
        }
        // After a refusal this is null, which CloseHandle answers with false and nothing more.
        CloseHandle(second);
        CloseHandle(held);
    }
}

TEST_F(FileSharing, TruncatingOpenOfAHeldFileLeavesItsContent)
{
    Handle held = OpenFile(path, FileAccessRead | FileAccessWrite, FileShareNone, FileDisposition::OpenExisting);
    ASSERT_NE(held, nullptr);
    // The conflict has to be found before the file is cut: a host open that truncates at once
    // would have emptied it by the time the refusal came.
    EXPECT_EQ(OpenFile(path, FileAccessWrite, FileShareRead | FileShareWrite, FileDisposition::CreateAlways), nullptr);
    EXPECT_EQ(GetLastError(), 32u);
    CloseHandle(held);
    EXPECT_EQ(TestSupport::ReadHostFile(host), "content");
}

TEST_F(FileSharing, ReadOnlyAttributeHoldsEvenForRoot)
{
    ASSERT_TRUE(SetFileAttributes(path, AttributeReadOnly));
    // Root may write to a file whose mode bits forbid it, so the attribute only holds if the layer
    // checks it itself before it touches the file.
    EXPECT_EQ(GetFileAttributes(path) & AttributeReadOnly, AttributeReadOnly);
    struct Attempt
    {
        const char* what;
        // A plain function pointer, so the lambdas below capture nothing and get the path as an
        // argument.
        bool (*run)(const std::wstring&);
    };
    const Attempt attempts[] = {
        {"open for writing",
         [](const std::wstring& p) {
             Handle h = OpenFile(p, FileAccessWrite, FileShareNone, FileDisposition::OpenExisting);
             if (h)
                 CloseHandle(h);
             return h != nullptr;
         }},
        {"truncate",
         [](const std::wstring& p) {
             Handle h = OpenFile(p, FileAccessWrite, FileShareNone, FileDisposition::CreateAlways);
             if (h)
                 CloseHandle(h);
             return h != nullptr;
         }},
        {"delete", [](const std::wstring& p) { return DeleteFile(p); }},
    };
    for (const auto& attempt : attempts)
    {
        SCOPED_TRACE(attempt.what);
        EXPECT_FALSE(attempt.run(path));
        // A read-only file gives 5, not the 32 of a sharing conflict.
        EXPECT_EQ(GetLastError(), 5u);
    }
    EXPECT_EQ(TestSupport::ReadHostFile(host), "content");
    // Clearing the attributes makes the same delete succeed.
    ASSERT_TRUE(SetFileAttributes(path, 0));
    EXPECT_TRUE(DeleteFile(path));
}

TEST_F(FileSharing, RunningExecutableCannotBeOpenedForWriting)
{
    const std::wstring self = GetModuleFileName();
    ASSERT_FALSE(self.empty());
    // No handle of the layer holds this file; that the program is running is enough, and it is
    // reported with the same code as a sharing conflict.
    EXPECT_EQ(OpenFile(self, FileAccessRead | FileAccessWrite, FileShareNone, FileDisposition::OpenExisting), nullptr);
    EXPECT_EQ(GetLastError(), 32u);
}

TEST_F(FileSharing, LeaseTellsWhetherAnotherProcessHasTheFileOpen)
{
    // Starts as true, so the false expected below must have been written by the call.
    bool inUse = true;
    // The return value says whether the question could be answered at all; the answer itself goes
    // into inUse.
    if (!IsFileOpenElsewhere(path, &inUse))
        GTEST_SKIP() << "file leases are not available here";
    EXPECT_FALSE(inUse);
    {
        // A plain open, outside the layer's sharing rules.
        TestSupport::HolderProcess holder([&] { return ::open(host.c_str(), O_RDONLY) >= 0; });
        ASSERT_TRUE(holder.Held());
        // The holder goes at the end of this block, so the next query has to find the file free
        // again.
        ASSERT_TRUE(IsFileOpenElsewhere(path, &inUse));
        EXPECT_TRUE(inUse);
    }
    // The lease was not kept: a plain open right after the test does not wait.
    ASSERT_TRUE(IsFileOpenElsewhere(path, &inUse));
    EXPECT_FALSE(inUse);
    // O_NONBLOCK makes an open fail at once where it would have to wait for a lease to be given
    // up, so a valid descriptor shows that no lease was left.
    const int fd = ::open(host.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST_F(FileSharing, RenameNeverReplacesAndCopyKeepsTheExecuteBit)
{
    TestSupport::WriteHostFile(root.HostPath("C:\\data\\other.txt"), "other");
    EXPECT_FALSE(MoveFileNoReplace(path, L"C:\\data\\other.txt"));
    // A name in the way gives 183 from a rename, but 80 from the copy below.
    EXPECT_EQ(GetLastError(), 183u);
    EXPECT_EQ(TestSupport::ReadHostFile(root.HostPath("C:\\data\\other.txt")), "other");

    ::chmod(host.c_str(), 0755);
    // With true as the last argument an existing target fails the copy, so this first call makes
    // copy.exe and the same call further down is refused.
    ASSERT_TRUE(CopyFile(path, L"C:\\data\\copy.exe", true));
    struct stat st{};
    ASSERT_EQ(::stat(root.HostPath("C:\\data\\copy.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(CopyFile(path, L"C:\\data\\copy.exe", true));
    EXPECT_EQ(GetLastError(), 80u);
}

// Whether a name exists is decided once per open, from the case-insensitive
// lookup: a name in another case is the same file, a link is followed, a
// dangling link or a missing name is no file.
TEST_F(FileSharing, OpenSeesTheFileBehindOtherCaseAndLinksAndNothingWhereNoneIs)
{
    struct OpenCase
    {
        const wchar_t* Name;
        FileDisposition Disposition;
        std::uint32_t Error; // 0: opens
        const char* HostFileAfter; // the host file the open reached, and its content after
        const char* ContentAfter;
    };
    // A name in another case counts as existing, so CreateNew fails with 80 and CreateAlways
    // empties Orvane.exe instead of making a second file. A missing file gives 2, a missing folder
    // 3. Truncating through the link empties the file it points to.
    const OpenCase cases[] = {
        {L"C:\\data\\ORVANE.exe", FileDisposition::OpenExisting, 0, "Orvane.exe", "content"},
        {L"C:\\data\\ORVANE.exe", FileDisposition::CreateNew, 80, "Orvane.exe", "content"},
        {L"C:\\data\\ORVANE.exe", FileDisposition::CreateAlways, 0, "Orvane.exe", ""},
        {L"C:\\data\\ORVANE.exe", FileDisposition::OpenAlways, 0, "Orvane.exe", "content"},
        {L"C:\\data\\Link.exe", FileDisposition::OpenExisting, 0, "Orvane.exe", "content"},
        {L"C:\\data\\link.exe", FileDisposition::TruncateExisting, 0, "Orvane.exe", ""},
        {L"C:\\data\\dangling.exe", FileDisposition::OpenExisting, 2, nullptr, nullptr},
        {L"C:\\data\\new.bin", FileDisposition::OpenExisting, 2, nullptr, nullptr},
        {L"C:\\data\\new.bin", FileDisposition::CreateNew, 0, "new.bin", ""},
        {L"C:\\nowhere\\new.bin", FileDisposition::CreateNew, 3, nullptr, nullptr},
    };
    const std::string folder = root.DriveC() + "/data";
    for (const OpenCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.Name, c.Name + std::wcslen(c.Name)) + " disposition " +
                     std::to_string(static_cast<int>(c.Disposition)));
        ::unlink((folder + "/new.bin").c_str());
        // Each case starts with the same content and fresh links, since the case before may have
        // emptied the file or made new.bin.
        TestSupport::WriteHostFile(host, "content");
        ::unlink((folder + "/link.exe").c_str());
        ::unlink((folder + "/dangling.exe").c_str());
        ASSERT_EQ(::symlink("Orvane.exe", (folder + "/link.exe").c_str()), 0);
        ASSERT_EQ(::symlink("gone.exe", (folder + "/dangling.exe").c_str()), 0);

        SetLastError(0);
        Handle h = OpenFile(c.Name, FileAccessRead | FileAccessWrite, FileShareRead, c.Disposition);
        if (c.Error != 0)
        {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), c.Error);
        }
        else
        {
            ASSERT_NE(h, nullptr) << GetLastError();
            CloseHandle(h);
        }
        // Also checked after a refused open where a file is named: the failed CreateNew must leave
        // "content" in place.
        if (c.HostFileAfter)
        {
            EXPECT_EQ(TestSupport::ReadHostFile(folder + "/" + c.HostFileAfter), c.ContentAfter);
        }
        // A host open that may create files would follow the dangling link and make its target.
        EXPECT_FALSE(TestSupport::HostPathExists(folder + "/gone.exe")) << "a dangling link made a file";
        struct stat st{};
        // lstat looks at the link itself, where stat would report the file behind it.
        EXPECT_EQ(::lstat((folder + "/link.exe").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself was replaced";
    }
}

// Sizes around the copy's one-megabyte steps, on one file system and onto a
// second one (a tmpfs), where the kernel may refuse to copy between them.
TEST_F(FileSharing, CopyKeepsEveryByteTheModeAndTheTimeWhateverTheSize)
{
    const std::string other = root.DriveC() + "/other";
    ::mkdir(other.c_str(), 0755);
    // Mounting needs privileges. Without them "other" stays a plain folder, and the copies into it
    // are still checked.
    const bool otherMounted = ::mount("tmpfs", other.c_str(), "tmpfs", 0, "size=16m") == 0;
    // Undoes the mount however the test ends, also when an ASSERT leaves it early, and before the
    // fixture goes.
    struct Unmount
    {
        bool mounted;
        std::string path;
        ~Unmount()
        {
            if (mounted)
                ::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{otherMounted, other};

    // Nothing, a single byte, exactly one step of 1,048,576 bytes, and 3,145,735 bytes, which is
    // three whole steps and a rest of 7.
    const std::size_t sizes[] = {0, 1, 1 << 20, (3 << 20) + 7};
    for (const char* folder : {"data", "other"})
        for (std::size_t size : sizes)
        {
            SCOPED_TRACE(std::string(folder) + ", " + std::to_string(size) + " bytes");
            std::string bytes(size, '\0');
            // The first term repeats after 256 bytes; the second adds one per block of 4096, so
            // neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1. A block that landed in
            // its neighbour's place would show.
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
            TestSupport::WriteHostFile(host, bytes);
            ::chmod(host.c_str(), 0751);
            // The first value is the access time, the second the modification time. It is set
            // after the content is written, which would change it again, and its fraction shows
            // whether a copy keeps more than whole seconds.
            const timespec times[2] = {{1600000000, 0}, {1600000123, 456000000}};
            ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);

            const std::wstring target = std::wstring(L"C:\\") + (folder[0] == 'd' ? L"data" : L"other") + L"\\copy.bin";
            const std::string targetHost = root.HostPath(std::string("C:\\") + folder + "\\copy.bin");
            ::unlink(targetHost.c_str());
            ASSERT_TRUE(CopyFile(path, target, true)) << GetLastError();
            EXPECT_EQ(TestSupport::ReadHostFile(targetHost), bytes);
            struct stat st{};
            ASSERT_EQ(::stat(targetHost.c_str(), &st), 0);
            // 0751 is an unlikely default, so a copy that did not take over the mode would not
            // match by chance.
            EXPECT_EQ(st.st_mode & 07777, 0751u);
            EXPECT_EQ(st.st_mtim.tv_sec, 1600000123);
            EXPECT_EQ(st.st_mtim.tv_nsec, 456000000);
        }
}

// A file of the kernel's own reports no size and still has content.
TEST_F(FileSharing, CopyOfAFileWithoutAReportedSizeTakesItsContent)
{
    root.Configure({{"drives", "P", "/proc"}});
    // /proc/self/status gives its size as 0, so a copy that stops at the reported size would write
    // an empty file; it has to read until nothing more comes.
    ASSERT_TRUE(CopyFile(L"P:\\self\\status", L"C:\\data\\status.txt", true)) << GetLastError();
    EXPECT_NE(TestSupport::ReadHostFile(root.HostPath("C:\\data\\status.txt")).find("Pid:"), std::string::npos);
}

// The disk fills up half way: the copy fails with "disk full" and leaves no
// part of the file behind, the source untouched.
TEST_F(FileSharing, CopyOntoAFullDiskFailsAndLeavesNoTarget)
{
    const std::string small = root.DriveC() + "/small";
    ::mkdir(small.c_str(), 0755);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root)";
    // Reached only once the mount has succeeded, so it needs no flag as in the test above.
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    // One megabyte is four times the 256 KB the mount can hold, so the room runs out in the middle
    // of the copy.
    const std::string bytes(1 << 20, 'z');
    TestSupport::WriteHostFile(host, bytes);
    EXPECT_FALSE(CopyFile(path, L"C:\\small\\copy.bin", true));
    EXPECT_EQ(GetLastError(), 112u);
    EXPECT_FALSE(TestSupport::HostPathExists(small + "/copy.bin"));
    EXPECT_EQ(TestSupport::ReadHostFile(host), bytes);
}

TEST(Handles, StaleAndForeignValuesCloseCleanly)
{
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(InvalidHandleValue()));
    EXPECT_EQ(GetLastError(), 6u);
    // Its address is neither null nor anything OpenFile returned, and closing it has to be
    // refused.
    int notAHandle = 0;
    EXPECT_FALSE(CloseHandle(reinterpret_cast<Handle>(&notAHandle)));
}

// Adds nothing to the fixture; it gives the threaded test a suite name of its own, by which a test
// filter can pick it.
class ThreadedFileSharing : public FileSharing
{
};

TEST_F(ThreadedFileSharing, ExclusiveOpensAdmitOneHolderAtATime)
{
    std::atomic<int> holders{0};
    std::atomic<int> maxHolders{0};
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            // Six threads try 200 times each. A refused try is dropped and not repeated, so the
            // number of wins varies from run to run and only has to be above zero.
            for (int i = 0; i < 200; ++i)
            {
                Handle h = OpenFile(path, FileAccessRead | FileAccessWrite, FileShareNone, FileDisposition::OpenExisting);
                if (!h)
                {
                    EXPECT_EQ(GetLastError(), 32u);
                    continue;
                }
                // Counts this thread in, so a second holder at the same moment would see 2.
                const int now = ++holders;
                int seen = maxHolders.load();
                // Raises the maximum without losing another thread's value. With now 2 and a
                // maximum of 1 the exchange stores 2; if another thread stored 2 first, it fails,
                // seen becomes 2 and the loop ends.
                while (now > seen && !maxHolders.compare_exchange_weak(seen, now))
                {
                }
                ++wins;
                // Counted out before the close. The other way round, the next thread could open
                // the file and count itself in while this one still counts, and 2 holders would be
                // reported wrongly.
                --holders;
                CloseHandle(h);
            }
        });
    // The threads use the counters above by reference, so they must all have ended before the
    // results are read and the locals go.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(maxHolders.load(), 1);
    EXPECT_GT(wins.load(), 0);
    // Every handle went: the file opens exclusively again.
    Handle h = OpenFile(path, FileAccessRead | FileAccessWrite, FileShareNone, FileDisposition::OpenExisting);
    EXPECT_NE(h, nullptr);
    CloseHandle(h);
}
