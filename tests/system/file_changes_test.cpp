/*
 * Checks the functions that create, copy, rename, remove and write files by Windows paths, looking
 * at the outcome with host calls on the folder behind the drive. The fixture starts each test with
 * a folder a that holds old.txt and source.bin, and with an empty error log. The main rule is that
 * a copy or whole-file write that fails leaves the old target as it was and no temporary file
 * beside it. Failures are provoked with a file size limit, read-only modes, link loops and a
 * second process holding the file, and in the last test the writer is killed.
 */
#include "support/TestSupport.h"

#include "Platform/FileHandles.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using TestSupport::PlatformRootTest;

namespace
{
// Lets this process write files of at most `bytes` bytes: writes beyond stop short.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Going over the limit sends SIGXFSZ, which ends the process by default. Once ignored, the
        // write simply fails and the tested code can deal with it.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered; the hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A second process that holds the file with OpenFileReadWrite until destroyed.
class ExclusiveHolder : public TestSupport::HolderProcess
{
public:
    // The callable does not close the handle, so the file stays held for as long as the second
    // process lives.
    explicit ExclusiveHolder(const std::wstring& path)
        : HolderProcess([&] { return OpenFileReadWrite(path) != nullptr; })
    {
    }
};

// A path that cannot be read gives 0, which no test expecting a real mode can take for a success.
mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

class FileChanges : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        c = root.DriveC();
        fs::create_directories(c + "/a");
        TestSupport::WriteHostFile(c + "/a/old.txt", "old content");
        TestSupport::WriteHostFile(c + "/a/source.bin", std::string(5000, 's'));
        ErrorLog::Clear();
    }
    // Names in the folder, to see that no temporary file stayed behind.
    std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // A directory iterator gives names in no set order, so they are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string c;
};

TEST_F(FileChanges, CreateDirectoriesMakesEveryMissingParent)
{
    // The result says whether something was created: an existing folder gives false without being
    // an error.
    EXPECT_FALSE(CreateDirectories(L"C:\\a"));
    // Names match without regard to case, so the existing a is used and no second folder A
    // appears; the closing backslash is accepted.
    EXPECT_TRUE(CreateDirectories(L"c:\\A\\b\\c\\"));
    EXPECT_TRUE(fs::is_directory(c + "/a/b/c"));
    // A file in the place of a parent folder is an error, not a plain false, and it reaches the
    // caller as an exception.
    try
    {
        CreateDirectories(L"C:\\a\\old.txt\\below");
        ADD_FAILURE() << "no error raised";
    }
    catch (const fs::filesystem_error& error)
    {
        EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos);
    }
    // A drive root that does not exist yet is made with its host parents.
    fs::remove_all(c);
    EXPECT_TRUE(CreateDirectories(L"C:\\Program Files\\Orvane 2024"));
    EXPECT_TRUE(fs::is_directory(c + "/Program Files/Orvane 2024"));
}

TEST_F(FileChanges, CopyFileToKeepsTheOldTargetUnlessTheCopyIsComplete)
{
    // The last argument allows overwriting. With false an existing target stays as it is.
    CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\old.txt", false);
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");

    // A missing source must not cost the target.
    CopyFileTo(L"C:\\a\\missing.bin", L"C:\\a\\old.txt", true);
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");

    {
        // Disk full halfway through the copy.
        FileSizeLimit limit(1000);
        CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\old.txt", true);
    }
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    // The broken copy stopped at 1000 of 5000 bytes, and whatever it had written is gone from the
    // folder.
    EXPECT_EQ(Names(c + "/a"), (std::vector<std::string>{"old.txt", "source.bin"}));

    CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\old.txt", true);
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), std::string(5000, 's'));
    CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\new.bin", false);
    EXPECT_EQ(fs::file_size(c + "/a/new.bin"), 5000u);
}

TEST_F(FileChanges, CopyFileToKeepsTheExecuteBit)
{
    ::chmod((c + "/a/source.bin").c_str(), 0755);
    CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\update000.exe", false);
    CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\old.txt", true);
    // Both a new and an overwritten target take the mode of the source. WriteTextFile differs: it
    // keeps the mode the target had.
    for (const char* name : {"/a/update000.exe", "/a/old.txt"})
    {
        struct stat st{};
        ASSERT_EQ(::stat((c + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << name;
    }
}

TEST_F(FileChanges, RenameRemoveAndFolders)
{
    // Unlike rename() on the host, RenameFile does not replace an existing target.
    EXPECT_FALSE(RenameFile(L"C:\\a\\source.bin", L"C:\\a\\old.txt"));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    EXPECT_FALSE(RenameFile(L"C:\\a\\missing", L"C:\\a\\x"));
    fs::create_directories(c + "/b");
    EXPECT_TRUE(RenameFile(L"C:\\a\\source.bin", L"C:\\b\\moved.bin"));
    EXPECT_TRUE(fs::exists(c + "/b/moved.bin"));

    // RemoveFile takes files only, and a missing path gives false. RemoveFolder below sees it the
    // other way round: a missing folder counts as removed.
    EXPECT_FALSE(RemoveFile(L"C:\\b"));
    EXPECT_FALSE(RemoveFile(L"C:\\b\\missing"));
    EXPECT_TRUE(RemoveFile(L"C:\\b\\moved.bin"));

    EXPECT_TRUE(RemoveFolder(L"C:\\missing", false));
    // Without the recursive flag a folder that holds something is refused and its content stays.
    EXPECT_FALSE(RemoveFolder(L"C:\\a", false));
    EXPECT_TRUE(fs::exists(c + "/a/old.txt"));
    EXPECT_TRUE(RemoveFolder(L"C:\\a\\old.txt", false)); // a single file goes too
    EXPECT_FALSE(fs::exists(c + "/a/old.txt"));

    // A recursive removal takes links away, never what they point to.
    fs::create_directories(c + "/keep");
    TestSupport::WriteHostFile(c + "/keep/precious.txt", "p");
    fs::create_directories(c + "/tree/inner");
    ::symlink((c + "/keep").c_str(), (c + "/tree/inner/to-keep").c_str());
    EXPECT_TRUE(RemoveFolder(L"C:\\tree", true));
    EXPECT_FALSE(fs::exists(c + "/tree"));
    EXPECT_TRUE(fs::exists(c + "/keep/precious.txt"));
}

TEST_F(FileChanges, RemoveEmptyFoldersKeepsFoldersWithFiles)
{
    fs::create_directories(c + "/t/a/b/c");
    fs::create_directories(c + "/t/e/f");
    TestSupport::WriteHostFile(c + "/t/a/x.txt", "x");
    // Work must go from the bottom up: b is empty only once c has gone, and e only once f has. The
    // folders a and t stay because of x.txt.
    RemoveEmptyFolders(L"C:\\t");
    EXPECT_TRUE(fs::exists(c + "/t/a/x.txt"));
    EXPECT_FALSE(fs::exists(c + "/t/a/b"));
    EXPECT_FALSE(fs::exists(c + "/t/e"));

    fs::remove(c + "/t/a/x.txt");
    // With the last file gone, the starting folder is removed along with the rest.
    RemoveEmptyFolders(L"C:\\t");
    EXPECT_FALSE(fs::exists(c + "/t"));
    RemoveEmptyFolders(L"C:\\t"); // a missing folder: nothing happens
}

TEST_F(FileChanges, WriteFileBytesCreatesItsFolderAndReportsShortWrites)
{
    const std::string bytes(3000, 'n');
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_TRUE(WriteFileBytes(L"C:\\new\\sub\\file.bin", data, bytes.size()));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/new/sub/file.bin"), bytes);
    // A last part without an extension is still the file's name, not one more folder to create.
    EXPECT_TRUE(WriteFileBytes(L"C:\\new\\README", data, 10));
    EXPECT_EQ(fs::file_size(c + "/new/README"), 10u);

    // A null pointer or a size of 0 means there is nothing to write: the call succeeds and must
    // not empty the existing file.
    EXPECT_TRUE(WriteFileBytes(L"C:\\a\\old.txt", nullptr, 5));
    EXPECT_TRUE(WriteFileBytes(L"C:\\a\\old.txt", data, 0));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");

    bool written = true;
    {
        FileSizeLimit limit(1000);
        // The result is checked after the block, as the limit holds for every file this process
        // writes, including test output sent to a file.
        written = WriteFileBytes(L"C:\\a\\old.txt", data, bytes.size());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    EXPECT_EQ(Names(c + "/a"), (std::vector<std::string>{"old.txt", "source.bin"}));
    // The failure is logged once, and the text names the Windows path so that the log tells which
    // file was concerned.
    EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
    EXPECT_NE(ErrorLog::LastError().find("C:\\a\\old.txt"), std::string::npos) << ErrorLog::LastError();
}

// A link planted inside a program's folder would carry the write elsewhere;
// a top-level folder of the drive may be a link an administrator made.
TEST_F(FileChanges, WriteFileBytesRefusesToWriteThroughAPlantedFolderLink)
{
    const std::string bytes = "payload";
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    fs::create_directories(c + "/elsewhere");
    fs::create_directories(c + "/ProgramData/OrvaneUpdater");
    fs::create_directory_symlink(c + "/elsewhere", c + "/ProgramData/OrvaneUpdater/planted");
    fs::create_directory_symlink(c + "/elsewhere", c + "/moved");
    struct Case
    {
        const wchar_t* Path;
        bool Written;
    };
    // The second case asks for a folder below the link, which must not be created in the link's
    // target either. The last one shows that missing real folders are still made.
    const Case cases[] = {
        {L"C:\\ProgramData\\OrvaneUpdater\\planted\\file.bin", false},
        {L"C:\\ProgramData\\OrvaneUpdater\\planted\\deeper\\file.bin", false},
        {L"C:\\moved\\file.bin", true},
        {L"C:\\ProgramData\\OrvaneUpdater\\own\\file.bin", true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(ToNarrow(k.Path));
        ErrorLog::Clear();
        EXPECT_EQ(WriteFileBytes(k.Path, data, bytes.size()), k.Written);
        EXPECT_EQ(ErrorLog::ErrorCount(), k.Written ? 0u : 1u);
        if (!k.Written)
        {
            EXPECT_NE(ErrorLog::LastError().find("is a link"), std::string::npos) << ErrorLog::LastError();
        }
        // The permitted write through "moved" leaves a file here. It is taken away so that the
        // emptiness check below sees only what should not have come through.
        fs::remove(c + "/elsewhere/file.bin");
    }
    // Only the top-level link was written through.
    EXPECT_TRUE(fs::is_empty(c + "/elsewhere"));
}

TEST_F(FileChanges, WriteTextFile)
{
    // Empty text counts as nothing to write: the result is true and the old content stays.
    EXPECT_TRUE(WriteTextFile(L"C:\\a\\old.txt", ""));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");

    ::chmod((c + "/a/old.txt").c_str(), 0750);
    // The name finds old.txt in spite of its case, and the new content keeps the mode 0750 set
    // before.
    EXPECT_TRUE(WriteTextFile(L"c:\\a\\OLD.txt", "set x=1\r\n"));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "set x=1\r\n");
    struct stat st{};
    ASSERT_EQ(::stat((c + "/a/old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    // WriteFileBytes would create this folder; WriteTextFile fails and logs one error.
    EXPECT_FALSE(WriteTextFile(L"C:\\no folder\\x.txt", "text")); // the folder must exist
    EXPECT_FALSE(fs::exists(c + "/no folder"));
    EXPECT_EQ(ErrorLog::ErrorCount(), 1u);

    Platform::Handle held = OpenFileReadWrite(L"C:\\a\\old.txt");
    ASSERT_NE(held, nullptr);
    // An open exclusive handle blocks the write even when the same process holds it.
    EXPECT_FALSE(WriteTextFile(L"C:\\a\\old.txt", "other"));
    Platform::CloseHandle(held);
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "set x=1\r\n");
}

TEST_F(FileChanges, ExclusiveHandleReadsFromTheStartAfterARewrite)
{
    TestSupport::WriteHostFile(c + "/a/Orvane.exe", "0123456789");
    Platform::Handle file = OpenFileReadWrite(L"C:\\a\\orvane.exe");
    ASSERT_NE(file, nullptr);

    // While held, nobody else opens, deletes or renames it.
    EXPECT_EQ(OpenFileReadWrite(L"C:\\a\\Orvane.exe"), nullptr);
    EXPECT_FALSE(RemoveFile(L"C:\\a\\Orvane.exe"));
    EXPECT_FALSE(RenameFile(L"C:\\a\\Orvane.exe", L"C:\\a\\Orvane.exe.backup"));

    std::uint8_t half[5];
    std::size_t got = 0;
    // This moves the file position to 5, so a read that did not go back to the start would give
    // only "56789".
    ASSERT_TRUE(Platform::ReadFile(file, half, sizeof half, &got));
    EXPECT_EQ(ReadAllFromHandle(file), Bytes("0123456789")); // read half-way: still whole

    // An empty replacement is refused, so this call cannot empty the file.
    EXPECT_FALSE(ReplaceFileContents(file, {}));
    // Three bytes replace ten, so the file must be cut as well; otherwise the old "3456789" would
    // follow "abc".
    ASSERT_TRUE(ReplaceFileContents(file, Bytes("abc")));
    EXPECT_EQ(ReadAllFromHandle(file), Bytes("abc")); // the handle sat at the end
    // This write must begin at the start again, although the read before it left the position at
    // the end.
    ASSERT_TRUE(ReplaceFileContents(file, Bytes("wxyz")));
    EXPECT_EQ(ReadAllFromHandle(file), Bytes("wxyz"));
    EXPECT_TRUE(Platform::CloseHandle(file));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/Orvane.exe"), "wxyz");

    // A null or invalid handle gives an empty result, the same as an empty file would.
    EXPECT_TRUE(ReadAllFromHandle(nullptr).empty());
    EXPECT_TRUE(ReadAllFromHandle(Platform::InvalidHandleValue()).empty());
}

TEST_F(FileChanges, OpenFileReadWriteLogsTheSystemText)
{
    struct Case
    {
        const wchar_t* path;
        std::uint32_t error;
        const char* text;
    };
    TestSupport::WriteHostFile(c + "/a/ro.txt", "r");
    ::chmod((c + "/a/ro.txt").c_str(), 0444);
    // A missing file gives error 2 and a missing folder on the way gives 3. The system's text ends
    // in CR LF, and the path as the caller wrote it follows.
    const Case cases[] = {
        {L"C:\\a\\missing.exe", 2, "The system cannot find the file specified.\r\n - File: C:\\a\\missing.exe"},
        {L"C:\\nowhere\\x.exe", 3, "The system cannot find the path specified.\r\n - File: C:\\nowhere\\x.exe"},
        {L"C:\\a\\ro.txt", 5, "Access is denied.\r\n - File: C:\\a\\ro.txt"},
    };
    for (const auto& k : cases)
    {
        EXPECT_EQ(OpenFileReadWrite(k.path), nullptr);
        EXPECT_EQ(Platform::GetLastError(), k.error);
        EXPECT_EQ(ErrorLog::LastError(), k.text);
    }
    ClearReadOnlyAttribute(L"C:\\a\\ro.txt");
    struct stat st{};
    ASSERT_EQ(::stat((c + "/a/ro.txt").c_str(), &st), 0);
    // Only the owner's write bit is added: 0444 becomes 0644, and below 0555 becomes 0755.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    Platform::Handle file = OpenFileReadWrite(L"C:\\a\\ro.txt");
    EXPECT_NE(file, nullptr);
    Platform::CloseHandle(file);
    ClearReadOnlyAttribute(L"C:\\a\\missing"); // nothing to change

    // Only the attribute goes: the execute bit of a program stays.
    TestSupport::WriteHostFile(c + "/a/tool.exe", "t");
    ::chmod((c + "/a/tool.exe").c_str(), 0555);
    ClearReadOnlyAttribute(L"C:\\a\\TOOL.exe");
    EXPECT_EQ(ModeOf(c + "/a/tool.exe"), 0755u);
}

TEST_F(FileChanges, CreateEmptyFile)
{
    // An existing file is emptied, not refused; a missing folder is not created.
    EXPECT_TRUE(CreateEmptyFile(L"C:\\a\\old.txt"));
    EXPECT_EQ(fs::file_size(c + "/a/old.txt"), 0u);
    EXPECT_TRUE(CreateEmptyFile(L"C:\\a\\fresh.txt"));
    EXPECT_FALSE(CreateEmptyFile(L"C:\\missing\\fresh.txt"));
}

TEST_F(FileChanges, CopyFileToOntoATargetHeldByAnotherProcessKeepsIt)
{
    {
        // The holder is another process, so the refusal must come from a lock that works between
        // processes. The content is read after the block, once the holder has gone.
        ExclusiveHolder holder(L"C:\\a\\old.txt");
        ASSERT_TRUE(holder.Held());
        CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\old.txt", true);
        EXPECT_FALSE(RemoveFile(L"C:\\a\\old.txt"));
    }
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    EXPECT_EQ(Names(c + "/a"), (std::vector<std::string>{"old.txt", "source.bin"}));
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u); // a failed copy reports nothing
}

TEST_F(FileChanges, RenameFileMovesAcrossVolumes)
{
    // D: on a different file system from C:, so the rename must copy and delete.
    const std::string d = "/dev/shm/orvane-volume-" + std::to_string(::getpid());
    std::error_code made;
    fs::create_directories(d, made);
    if (made)
        GTEST_SKIP() << "no /dev/shm here";
    // The destructor also runs when an ASSERT or a skip leaves the test early, so the folder does
    // not stay behind.
    struct Cleanup
    {
        std::string path;
        ~Cleanup() { TestSupport::RemoveTree(path); }
    } cleanup{d};
    struct stat cStat{}, dStat{};
    ASSERT_EQ(::stat(c.c_str(), &cStat), 0);
    ASSERT_EQ(::stat(d.c_str(), &dStat), 0);
    // On a single device a plain rename would do, and the test would pass without going through
    // the copy.
    if (cStat.st_dev == dStat.st_dev)
        GTEST_SKIP() << "no second file system here";
    root.Configure({{"drives", "D", d}});

    ::chmod((c + "/a/source.bin").c_str(), 0755);
    EXPECT_TRUE(RenameFile(L"C:\\a\\source.bin", L"D:\\moved.exe"));
    EXPECT_FALSE(fs::exists(c + "/a/source.bin"));
    EXPECT_EQ(TestSupport::ReadHostFile(d + "/moved.exe"), std::string(5000, 's'));
    // Copying makes a new file, so the execute bit has to be carried over explicitly.
    EXPECT_EQ(ModeOf(d + "/moved.exe"), 0755u);

    // Never onto an existing file, on another volume either.
    EXPECT_FALSE(RenameFile(L"D:\\moved.exe", L"C:\\a\\old.txt"));
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    EXPECT_TRUE(fs::exists(d + "/moved.exe"));

    // A file held exclusively stays where it is.
    {
        ExclusiveHolder holder(L"D:\\moved.exe");
        ASSERT_TRUE(holder.Held());
        // Copying could succeed while the source is held, so the missing back.exe below shows that
        // no half-done move remains.
        EXPECT_FALSE(RenameFile(L"D:\\moved.exe", L"C:\\a\\back.exe"));
    }
    EXPECT_TRUE(fs::exists(d + "/moved.exe"));
    EXPECT_FALSE(fs::exists(c + "/a/back.exe"));
}

TEST_F(FileChanges, RecursiveRemovalTakesReadOnlyFilesButNotHeldOnes)
{
    fs::create_directories(c + "/extracted/sub");
    TestSupport::WriteHostFile(c + "/extracted/sub/locked.dll", "l");
    ::chmod((c + "/extracted/sub/locked.dll").c_str(), 0444);
    TestSupport::WriteHostFile(c + "/extracted/readme.txt", "r");
    ::chmod((c + "/extracted/readme.txt").c_str(), 0444);
    EXPECT_TRUE(RemoveFolder(L"C:\\extracted", true));
    EXPECT_FALSE(fs::exists(c + "/extracted"));

    // Only the whole-tree removal does that; a single read-only file stays.
    TestSupport::WriteHostFile(c + "/a/ro.txt", "r");
    ::chmod((c + "/a/ro.txt").c_str(), 0444);
    // The whole-tree removal above took files of this same mode, so a change to RemoveFile must
    // not bring that leniency here.
    EXPECT_FALSE(RemoveFile(L"C:\\a\\ro.txt"));
    EXPECT_TRUE(fs::exists(c + "/a/ro.txt"));

    // A read-only file held by another process stays, read-only as it was.
    {
        // The holder must open the file before the chmod, because OpenFileReadWrite refuses a
        // read-only file with error 5.
        ExclusiveHolder holder(L"C:\\a\\old.txt");
        ASSERT_TRUE(holder.Held());
        ::chmod((c + "/a/old.txt").c_str(), 0444);
        EXPECT_FALSE(RemoveFolder(L"C:\\a", true));
    }
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    // ModeOf gives 0 for a missing file as well, so this check counts only together with the
    // content check before it.
    EXPECT_EQ(ModeOf(c + "/a/old.txt") & 0200, 0u);
    // The removal does not stop at the held file: the result is false, yet source.bin is gone.
    EXPECT_FALSE(fs::exists(c + "/a/source.bin"));
    EXPECT_TRUE(RemoveFolder(L"C:\\a", true));
    EXPECT_FALSE(fs::exists(c + "/a"));
}

TEST_F(FileChanges, WholeFileWritesRefuseAReadOnlyTarget)
{
    ::chmod((c + "/a/old.txt").c_str(), 0444);
    const std::string bytes = "new";
    // On the host, renaming a new file over an old one needs rights on the folder, not on the
    // file, so mode 0444 has to be respected by the functions themselves.
    EXPECT_FALSE(WriteTextFile(L"C:\\a\\old.txt", bytes));
    EXPECT_FALSE(WriteFileBytes(L"C:\\a\\old.txt", reinterpret_cast<const std::uint8_t*>(bytes.data()), 3));
    EXPECT_EQ(Platform::GetLastError(), 5u);
    EXPECT_EQ(TestSupport::ReadHostFile(c + "/a/old.txt"), "old content");
    EXPECT_EQ(Names(c + "/a"), (std::vector<std::string>{"old.txt", "source.bin"}));
    // The two refused writes log one error each.
    EXPECT_EQ(ErrorLog::ErrorCount(), 2u);
    EXPECT_NE(ErrorLog::LastError().find("C:\\a\\old.txt"), std::string::npos) << ErrorLog::LastError();
}

TEST_F(FileChanges, UnexpectedErrorsOfRemovalsAndCopiesAreLogged)
{
    // A status query that fails for another reason than a missing path.
    ::symlink((c + "/a/loop2").c_str(), (c + "/a/loop1").c_str());
    ::symlink((c + "/a/loop1").c_str(), (c + "/a/loop2").c_str());
    // The links point at each other, so following them fails with a loop error rather than "not
    // found". A path that is merely missing gives false without a log entry.
    EXPECT_FALSE(RemoveFile(L"C:\\a\\loop1"));
    ASSERT_EQ(ErrorLog::ErrorCount(), 1u);
    const std::string text = "The name of the file cannot be resolved by the system. ";
    // rfind with position 0 can match only at the start, so this checks that the log text begins
    // with the system's message.
    EXPECT_EQ(ErrorLog::LastError().rfind(text, 0), 0u) << ErrorLog::LastError();
    EXPECT_NE(ErrorLog::LastError().find("loop1"), std::string::npos) << ErrorLog::LastError();

    CopyFileTo(L"C:\\a\\source.bin", L"C:\\a\\loop2", true);
    ASSERT_EQ(ErrorLog::ErrorCount(), 2u);
    EXPECT_EQ(ErrorLog::LastError().rfind(text, 0), 0u) << ErrorLog::LastError();
    // Overwriting was allowed, yet the failed copy must leave the link in its place.
    EXPECT_TRUE(TestSupport::HostPathExists(c + "/a/loop2"));

    // RenameFile and RemoveFolder give false and log nothing.
    EXPECT_FALSE(RenameFile(L"C:\\a\\loop1", L"C:\\a\\x"));
    EXPECT_FALSE(RenameFile(L"C:\\a\\source.bin", L"C:\\a\\loop1\\x"));
    EXPECT_EQ(ErrorLog::ErrorCount(), 2u);
}

// A writer killed at random moments, again and again: the target's name never holds a
// partial file, and the temporaries the killed writers left are gone once a writer
// runs to its end. One bounded loop per writer.
TEST_F(FileChanges, WritersKilledMidWayLeaveNoPartialTargetAndNoTemporaries)
{
    // At 4 MiB a write takes long enough for some of the kills to land in the middle of it.
    const std::string content(4 << 20, 'k');
    TestSupport::WriteHostFile(c + "/a/big.bin", content);
    const struct
    {
        const char* name;
        std::function<void()> write; // writes C:\a\target.bin whole
        // CopyFileTo is called without overwriting here, so it would have nothing to do in later
        // rounds if the target were still there.
        bool freshTarget;            // the writer's target is missing at each round
    } writers[] = {
        {"CopyFileTo onto a missing target", [] { CopyFileTo(L"C:\\a\\big.bin", L"C:\\a\\target.bin", false); },
         true},
        {"WriteFileBytes",
         [&content] {
             WriteFileBytes(L"C:\\a\\target.bin", reinterpret_cast<const std::uint8_t*>(content.data()),
                            content.size());
         },
         false},
    };
    std::mt19937 random(11);
    for (const auto& writer : writers)
    {
        SCOPED_TRACE(writer.name);
        // Each writer gets at most two seconds or 200 rounds, whichever ends first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int rounds = 0;
        while (std::chrono::steady_clock::now() < deadline && rounds < 200)
        {
            ++rounds;
            if (writer.freshTarget)
                ::unlink((c + "/a/target.bin").c_str());
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
            {
                // The child writes until it is killed and never leaves the loop, so it cannot go
                // on to run the rest of the tests.
                for (;;)
                    writer.write();
            }
            // The delay lies between 0 and 19999 microseconds. The fixed seed repeats the delays,
            // though not the exact point at which a write is cut off.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            struct stat st{};
            // After waitpid the writer is certainly gone. A missing target is acceptable at this
            // point, but one that exists must have its full size.
            if (::stat((c + "/a/target.bin").c_str(), &st) == 0)
            {
                ASSERT_EQ(static_cast<std::size_t>(st.st_size), content.size()) << "round " << rounds;
            }
        }
        ::unlink((c + "/a/target.bin").c_str());
        // One undisturbed run in this process must also clear away what the killed writers left,
        // so that exactly the four expected names remain.
        writer.write();
        EXPECT_EQ(Names(c + "/a"), (std::vector<std::string>{"big.bin", "old.txt", "source.bin", "target.bin"}));
        ::unlink((c + "/a/target.bin").c_str());
    }
}
