/*
 * Checks how in-memory log records are appended to a log file: their exact text, the size limit
 * above which the old file is replaced, and targets that must not be written through, such as
 * links. Records are logged first, then WriteFile sends them to a Windows path that leads to a
 * file on the temporary drive, whose bytes are compared. The records live in one shared store, so
 * the fixture clears it before and after each test.
 */
#include "System/ErrorLog.h"
#include "support/TestSupport.h"
#include "system/StdoutCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace
{
using TestSupport::HostPathExists;
using TestSupport::MakeSparseFile;
using TestSupport::ReadHostFile;
using TestSupport::WriteHostFile;

// 10 MiB, that is 10 * 1024 * 1024. The limit itself is still allowed: a file of 10485760 bytes is
// kept, one byte more is replaced.
constexpr std::uint64_t Limit = 10485760;

class LogFileTest : public TestSupport::PlatformRootTest
{
protected:
    void SetUp() override
    {
        ErrorLog::Clear();
        ::mkdir((root.DriveC() + "/logs").c_str(), 0755);
        hostLog = root.DriveC() + "/logs/logfile.txt";
    }
    void TearDown() override { ErrorLog::Clear(); }

    // Two records whose file form the test knows, timestamps taken from the records.
    std::string LogTwoRecords()
    {
        StdoutCapture quiet;
        ErrorLog::Error("Failed to create GL texture!", 30209, 0, "Source/CoreSystems/CoreUI.cpp", 208);
        ErrorLog::WinError("Open failed", 5, "w.cpp", 3);
        quiet.Finish();
        // The timestamps cannot be known beforehand, so they are copied from the records. "\t\n"
        // stands between records and not after the last.
        const auto records = ErrorLog::Records();
        return records[0]["time"].get<std::string>() +
               " - Code: 30209 -> (Failed to create GL texture!) - File: Source/CoreSystems/CoreUI.cpp - Line: 208"
               "\t\n" +
               records[1]["time"].get<std::string>() + " -> (Open failed) - File: w.cpp - Line: 3";
    }

    const std::wstring windowsLog = L"C:\\Logs\\logfile.txt";
    std::string hostLog;
};

TEST_F(LogFileTest, RecordFormatByteForByte)
{
    StdoutCapture quiet;
    ErrorLog::Error("Failed to create GL texture!", 30209, 0, "Source/CoreSystems/CoreUI.cpp", 208);
    ErrorLog::Info("Next window state: LOADING_APP", "Source/CoreSystems/CoreInterface.cpp", 2137);
    ErrorLog::Error("bare", 0, 0, "", 0);
    ErrorLog::Error("negative code", -4, 0, "n.cpp", -1);
    ErrorLog::WinError("Request failed", 12002, "h.cpp", 7);
    ErrorLog::Info("two\r\nlines\t\nand a tab", "", 1);
    quiet.Finish();
    const auto records = ErrorLog::Records();
    const auto time = [&](std::size_t i) { return records[i]["time"].get<std::string>(); };
    const std::string expected =
        time(0) + " - Code: 30209 -> (Failed to create GL texture!) - File: Source/CoreSystems/CoreUI.cpp - Line: 208" +
        "\t\n" + time(1) + " -> (Next window state: LOADING_APP) - File: Source/CoreSystems/CoreInterface.cpp - Line: 2137" +
        "\t\n" + time(2) + " -> (bare) - File:  - Line: 0" +
        "\t\n" + time(3) + " -> (negative code) - File: n.cpp - Line: -1" +
        // The Windows error number and its name stay out of the file.
        "\t\n" + time(4) + " -> (Request failed) - File: h.cpp - Line: 7" +
        "\t\n" + time(5) + " -> (two\r\nlines\t\nand a tab) - File:  - Line: 1";

    ErrorLog::WriteFile(windowsLog);
    EXPECT_EQ(ReadHostFile(hostLog), expected);
    EXPECT_EQ(ErrorLog::Records().size(), 6u) << "writing leaves the records in memory";
}

TEST_F(LogFileTest, KeptAtTheLimitReplacedAboveIt)
{
    const std::string text = LogTwoRecords();
    struct Case
    {
        std::uint64_t existingSize;
        bool kept;
    };
    for (const Case c : {Case{Limit, true}, Case{Limit + 1, false}, Case{0, true}})
    {
        // The same records can be written in each round because WriteFile does not use them up. A
        // file of size 0 exists too, so it gets the separator before the first record.
        MakeSparseFile(hostLog, c.existingSize);
        ErrorLog::WriteFile(windowsLog);
        const std::string content = ReadHostFile(hostLog);
        if (c.kept)
        {
            ASSERT_EQ(content.size(), c.existingSize + 2 + text.size()) << c.existingSize;
            EXPECT_EQ(content.substr(c.existingSize), "\t\n" + text);
        }
        else
        {
            EXPECT_EQ(content, text) << c.existingSize;
        }
        ::unlink(hostLog.c_str());
    }
}

TEST_F(LogFileTest, FilePastFourGibibytesIsReplacedNotTakenForASmallOne)
{
    // 4 GiB + 5 reads as 5 bytes in 32 bits.
    const std::string text = LogTwoRecords();
    MakeSparseFile(hostLog, (std::uint64_t{1} << 32) + 5);
    ErrorLog::WriteFile(windowsLog);
    struct stat status = {};
    ASSERT_EQ(::stat(hostLog.c_str(), &status), 0);
    // The size is checked before the content, so if the 4 GiB file were still there the test would
    // stop without reading it into memory.
    ASSERT_EQ(static_cast<std::uint64_t>(status.st_size), text.size());
    EXPECT_EQ(ReadHostFile(hostLog), text);
}

TEST_F(LogFileTest, EmptyRecordListStillOpensTheFile)
{
    ErrorLog::WriteFile(windowsLog);
    ASSERT_TRUE(HostPathExists(hostLog));
    EXPECT_EQ(ReadHostFile(hostLog), "");
    ErrorLog::WriteFile(windowsLog);
    // The separator depends on the file being there already, not on its holding text or on there
    // being records to write.
    EXPECT_EQ(ReadHostFile(hostLog), "\t\n");
}

TEST_F(LogFileTest, MissingFolderWritesNothing)
{
    LogTwoRecords();
    ErrorLog::WriteFile(L"C:\\Missing\\logfile.txt");
    EXPECT_FALSE(HostPathExists(root.DriveC() + "/Missing"));
}

TEST_F(LogFileTest, LinksInPlaceOfTheFileAreRefused)
{
    LogTwoRecords();
    const std::string target = root.Root() + "/elsewhere.txt";
    WriteHostFile(target, "precious");
    ASSERT_EQ(::symlink(target.c_str(), hostLog.c_str()), 0);
    ErrorLog::WriteFile(windowsLog);
    EXPECT_EQ(ReadHostFile(target), "precious");

    // A dangling link must not create its target either.
    ::unlink(hostLog.c_str());
    const std::string absent = root.Root() + "/created-through-link.txt";
    ASSERT_EQ(::symlink(absent.c_str(), hostLog.c_str()), 0);
    ErrorLog::WriteFile(windowsLog);
    EXPECT_FALSE(HostPathExists(absent));

    // Nor through a hard link to another file.
    ::unlink(hostLog.c_str());
    // A hard link looks like an ordinary file; its link count of 2 is what gives it away.
    ASSERT_EQ(::link(target.c_str(), hostLog.c_str()), 0);
    ErrorLog::WriteFile(windowsLog);
    EXPECT_EQ(ReadHostFile(target), "precious");
}

TEST_F(LogFileTest, FifoInPlaceOfTheFileDoesNotHang)
{
    LogTwoRecords();
    // Opening a pipe for writing normally waits for a reader, and here none comes. The check is
    // that WriteFile returns at all.
    ASSERT_EQ(::mkfifo(hostLog.c_str(), 0644), 0);
    ErrorLog::WriteFile(windowsLog);
    SUCCEED();
}

TEST_F(LogFileTest, OversizedFileThatCannotBeDeletedStillGetsTheSeparator)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string text = LogTwoRecords();
    // The folder is closed to uid 65534, the file is not: the delete fails, the append works.
    ASSERT_EQ(::chmod(root.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(root.DriveC().c_str(), 0755), 0);
    // Deleting a file needs write permission on its folder, appending only on the file. Root is
    // not bound by these modes, so the write has to run as another user.
    ASSERT_EQ(::chmod((root.DriveC() + "/logs").c_str(), 0555), 0);
    MakeSparseFile(hostLog, Limit + 1);
    ASSERT_EQ(::chown(hostLog.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(hostLog.c_str(), 0644), 0);

    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The group goes first, since without root the process may no longer change it. This
        // happens in a child, so the test itself stays root.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        ErrorLog::WriteFile(windowsLog);
        // _exit does not flush stdio, so output has to be flushed here.
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string content = ReadHostFile(hostLog);
    ASSERT_GT(content.size(), Limit + 1 + 2);
    const std::string appended = content.substr(Limit + 1);
    // Only the first 2 + text.size() bytes are compared, so further records may follow them.
    EXPECT_EQ(appended.substr(0, 2 + text.size()), "\t\n" + text) << "records must not be glued to old text";
}
} // namespace
