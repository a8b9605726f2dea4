/*
 * Checks the file queries by building a small tree on the host disk and asking about it through
 * Windows paths, so the translation of drive, letter case and separators takes part in the
 * answers. The fixture lays out the tree before each test, and some tests add files or change
 * times on top of it. Together the tests pin down how the queries differ on bad input: some throw,
 * some return zero or an empty result, and ReadWholeFile also records a message in the shared
 * ErrorLog.
 */
#include "support/TestSupport.h"

#include "DownloadSystem/FileSystem.h"
#include "Platform/Handle.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Hvr_Buffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using TestSupport::PlatformRootTest;

class FileQueries : public PlatformRootTest
{
protected:
    // Later tests count on these exact names and sizes. One more file here would change the folder
    // total of 21, the six files listed without a filter and the expected name lists.
    void SetUp() override
    {
        c = root.DriveC();
        fs::create_directories(c + "/x/sub/deeper");
        fs::create_directories(c + "/x/empty");
        TestSupport::WriteHostFile(c + "/x/a.ini", "aaaa");
        TestSupport::WriteHostFile(c + "/x/c.INI", "cc");
        TestSupport::WriteHostFile(c + "/x/setup.001", "123456");
        TestSupport::WriteHostFile(c + "/x/sub/b.ini", "b");
        TestSupport::WriteHostFile(c + "/x/sub/deeper/d.txt", "dddddddd");
        ::symlink((c + "/x/a.ini").c_str(), (c + "/x/link.ini").c_str());
        ::symlink((c + "/x/sub").c_str(), (c + "/x/sublink").c_str());
        ::symlink((c + "/x/gone").c_str(), (c + "/x/dangling").c_str());
    }
    // Host path of the C: drive, so c + "/x/a.ini" and C:\x\a.ini name the same file.
    std::string c;
};

TEST_F(FileQueries, KindsOfPath)
{
    struct Case
    {
        const wchar_t* path;
        // emptyFolder is false only for a folder that has entries. Files, missing paths and
        // dangling links count as empty too, so true doesn't mean that a folder exists.
        bool file, folder, emptyFolder;
    };
    const Case cases[] = {
        {L"C:\\x\\a.ini", true, false, true},
        {L"c:\\X\\A.INI", true, false, true},
        {L"C:\\x", false, true, false},
        {L"C:\\x\\empty", false, true, true},
        {L"C:\\x\\missing", false, false, true},
        {L"C:\\x\\missing\\deeper\\f", false, false, true},
        {L"C:\\x\\a.ini\\below", false, false, true}, // a file on the way
        {L"C:\\x\\link.ini", true, false, true},        // links are followed
        {L"C:\\x\\sublink", false, true, false},
        {L"C:\\x\\dangling", false, false, true},
        {L"Q:\\unmapped", false, false, true},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(fs::path(k.path).string());
        EXPECT_EQ(FileExists(k.path), k.file);
        EXPECT_EQ(DirectoryExists(k.path), k.folder);
        EXPECT_EQ(IsFolderEmpty(k.path), k.emptyFolder);
    }
}

TEST_F(FileQueries, StatusFailuresOtherThanMissingRaise)
{
    ::symlink((c + "/x/loop2").c_str(), (c + "/x/loop1").c_str());
    ::symlink((c + "/x/loop1").c_str(), (c + "/x/loop2").c_str());
    // One name of 300 characters is over the usual limit of 255, and the two links above point at
    // each other. Both lookups therefore fail with an error other than "not found".
    const std::wstring overlong = L"C:\\x\\" + std::wstring(300, L'n');
    for (const std::wstring& path : {std::wstring(L"C:\\x\\loop1"), overlong})
    {
        EXPECT_THROW(FileExists(path), fs::filesystem_error);
        EXPECT_THROW(GetFileLength(path), fs::filesystem_error);
    }
    // EXPECT_THROW doesn't show the exception's text, so it is caught by hand to check that the
    // message names the path.
    try
    {
        DirectoryExists(L"C:\\x\\loop1");
        ADD_FAILURE() << "no error raised";
    }
    catch (const fs::filesystem_error& error)
    {
        EXPECT_NE(std::string(error.what()).find("loop1"), std::string::npos) << error.what();
    }
    EXPECT_EQ(GetFileSizeBytes(overlong), 0); // never raises
}

TEST_F(FileQueries, SizesAtThe32BitLimit)
{
    struct Case
    {
        std::uint64_t size;
        std::uint32_t length;
    };
    // GetFileLength keeps the low 32 bits. 5 GiB is 4 GiB plus 1 GiB, so it reports 1 << 30, and a
    // file of exactly 4 GiB reports 0 like an empty one. GetFileSizeBytes gives the full size.
    const Case cases[] = {
        {(1ull << 32) - 1, 0xFFFFFFFFu},
        {1ull << 32, 0},
        {5ull << 30, 1u << 30},
    };
    for (const auto& k : cases)
    {
        TestSupport::MakeSparseFile(c + "/sparse.bin", k.size);
        EXPECT_EQ(GetFileLength(L"C:\\sparse.bin"), k.length) << k.size;
        EXPECT_EQ(GetFileSizeBytes(L"C:\\sparse.bin"), static_cast<std::int64_t>(k.size));
    }
    EXPECT_EQ(GetFileLength(L"C:\\x"), 0u);
    EXPECT_EQ(GetFileSizeBytes(L"C:\\x\\missing"), 0);
    EXPECT_EQ(GetFileSizeBytes(L"C:\\x\\dangling"), 0); // seen, then not openable
}

TEST_F(FileQueries, ReadWholeFileSizesByTheLow32Bits)
{
    // 4 GiB and 5 bytes: only the 5 bytes the 32-bit size names are read.
    TestSupport::MakeSparseFile(c + "/big.bin", (1ull << 32) + 5);
    Hvr_Buffer buffer;
    ReadWholeFile(L"C:\\big.bin", buffer);
    EXPECT_EQ(buffer.GetSize(), 5u);

    // Cleared so that the count below speaks for the a.ini read alone.
    ErrorLog::Clear();
    ReadWholeFile(L"C:\\x\\a.ini", buffer);
    ASSERT_EQ(buffer.GetSize(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), 4), "aaaa");
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);

    // The buffer still holds the 4 bytes of a.ini, so size 0 shows that a failed read empties it
    // instead of leaving old data.
    ReadWholeFile(L"C:\\x\\missing.bin", buffer);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(ErrorLog::LastError(), "Couldn't read file C:\\x\\missing.bin");
}

TEST_F(FileQueries, FolderSizeCountsRegularFilesOnly)
{
    // 4 + 2 + 6 + 1 + 8: the links to a.ini and to sub are not counted again.
    EXPECT_EQ(GetFolderSize(L"C:\\x"), 21);
    EXPECT_EQ(GetFolderSize(L"C:\\x\\empty"), 0);
    // An empty folder gives 0 but a missing one throws, so the two can be told apart.
    EXPECT_THROW(GetFolderSize(L"C:\\x\\missing"), fs::filesystem_error);
}

TEST_F(FileQueries, ModifiedTimeOfRegularFilesOnly)
{
    // utimensat takes the access time first and the modification time second. The result must be
    // the second one in whole seconds, with the 123 nanoseconds dropped.
    const timespec times[2] = {{1600000000, 0}, {1700000000, 123}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/x/a.ini").c_str(), times, 0), 0);
    EXPECT_EQ(GetFileModifiedTime(L"C:\\x\\a.ini"), 1700000000);
    EXPECT_EQ(GetFileModifiedTime(L"C:\\x"), 0);
    EXPECT_EQ(GetFileModifiedTime(L"C:\\x\\missing"), 0);
}

TEST_F(FileQueries, DiskSpaceOfTheFoldersVolume)
{
    // Distinct start values that add up to 6, so a failed call that zeroed or filled the outputs
    // would show in the sum.
    std::uint64_t available = 1, capacity = 2, free = 3;
    EXPECT_FALSE(GetDiskSpace(L"C:\\x\\a.ini", available, capacity, free));
    EXPECT_FALSE(GetDiskSpace(L"C:\\x\\missing", available, capacity, free));
    EXPECT_EQ(available + capacity + free, 6u); // untouched

    ASSERT_TRUE(GetDiskSpace(L"C:\\x", available, capacity, free));
    struct statvfs vfs{};
    ASSERT_EQ(::statvfs(c.c_str(), &vfs), 0);
    // statvfs counts f_blocks in units of f_frsize, not f_bsize. Capacity is compared exactly,
    // while free space can change between the two calls and is checked only by its order.
    EXPECT_EQ(capacity, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_LE(available, free);
    EXPECT_LE(free, capacity);
    EXPECT_GT(available, 0u);
}

TEST_F(FileQueries, ListFilesRecursiveMatchesExtensionsExactly)
{
    // Directory order is unspecified, so results are sorted before comparing.
    auto sorted = [](std::vector<std::wstring> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // c.INI is left out because the extension's case must match. link.ini is listed as a file, but
    // sublink isn't entered, or b.ini would appear twice.
    EXPECT_EQ(sorted(ListFilesRecursive(L"C:\\x", {".ini"})),
              (std::vector<std::wstring>{L"C:\\x\\a.ini", L"C:\\x\\link.ini", L"C:\\x\\sub\\b.ini"}));
    // The trailing backslash on the folder must not end up doubled in the results.
    EXPECT_EQ(sorted(ListFilesRecursive(L"C:\\x\\", {".txt", ".001"})),
              (std::vector<std::wstring>{L"C:\\x\\setup.001", L"C:\\x\\sub\\deeper\\d.txt"}));
    // An empty filter takes every extension. The six are a.ini, c.INI, setup.001, link.ini, b.ini
    // and d.txt, without the dangling link.
    EXPECT_EQ(ListFilesRecursive(L"C:\\x", {}).size(), 6u);
    EXPECT_TRUE(ListFilesRecursive(L"C:\\x\\missing", {}).empty());
    EXPECT_TRUE(ListFilesRecursive(L"C:\\x\\a.ini", {}).empty());
}

TEST_F(FileQueries, ListingsOfNamesAndFolders)
{
    // Names come back without their extension, and with false the files in sub and deeper stay
    // out.
    auto names = ListFileNames(L"C:\\x", false);
    std::sort(names.begin(), names.end());
    // Links and dangling links are listed; folders (and links to folders) are not.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"c", L"dangling", L"link", L"setup"}));
    EXPECT_TRUE(ListFileNames(L"C:\\x\\missing", true).empty());

    auto folders = ListFolders(L"C:\\x", true);
    std::sort(folders.begin(), folders.end());
    // The results use forward slashes although the query used backslashes. sublink is listed but
    // not followed, as C:/x/sublink/deeper is absent.
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"C:/x/empty", L"C:/x/sub", L"C:/x/sub/deeper", L"C:/x/sublink"}));
    // Depth first: a folder's contents follow its own entry.
    const auto walk = ListFolders(L"C:\\x", true);
    // Searched in the unsorted walk, since sorting would put sub/deeper after sub whatever the
    // real order was.
    const auto sub = std::find(walk.begin(), walk.end(), L"C:/x/sub");
    ASSERT_NE(sub, walk.end());
    EXPECT_EQ(*(sub + 1), L"C:/x/sub/deeper");
    EXPECT_EQ(ListFolders(L"C:\\x", false).size(), 3u);
    EXPECT_THROW(ListFolders(L"C:\\x\\missing", false), fs::filesystem_error);
}

TEST_F(FileQueries, WholeFilesReadInBinary)
{
    // The length 21 is needed because the text holds a zero byte; without it the string would end
    // after "zero", at 10 bytes.
    const std::string binary("line\r\nzero\0byte\x1A end\n", 21);
    TestSupport::WriteHostFile(c + "/x/data.bin", binary);
    EXPECT_EQ(ReadFileText(L"c:\\x\\DATA.bin"), binary);
    EXPECT_EQ(ReadFileBytes(L"C:\\x\\data.bin"), std::vector<std::uint8_t>(binary.begin(), binary.end()));

    // Missing, a folder, a dangling link: empty and no error.
    for (const wchar_t* path : {L"C:\\x\\missing.bin", L"C:\\x", L"C:\\x\\dangling"})
    {
        SCOPED_TRACE(fs::path(path).string());
        EXPECT_TRUE(ReadFileText(path).empty());
        EXPECT_TRUE(ReadFileBytes(path).empty());
    }
}

TEST_F(FileQueries, AFileHeldExclusivelyReadsAsEmpty)
{
    // While this handle is open, queries that must open the file fail as if it were unreadable,
    // and only ReadWholeFile is expected to report it.
    Platform::Handle held = OpenFileReadWrite(L"C:\\x\\a.ini");
    ASSERT_NE(held, nullptr);
    ErrorLog::Clear();
    EXPECT_TRUE(ReadFileText(L"C:\\x\\a.ini").empty());
    EXPECT_TRUE(ReadFileBytes(L"C:\\x\\a.ini").empty());
    EXPECT_EQ(GetFileSizeBytes(L"C:\\x\\a.ini"), 0);
    Hvr_Buffer buffer;
    ReadWholeFile(L"C:\\x\\a.ini", buffer);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(ErrorLog::LastError(), "Couldn't read file C:\\x\\a.ini");
    EXPECT_EQ(GetFileLength(L"C:\\x\\a.ini"), 4u); // a status query needs no open
    // Reading works again once the handle is closed, so the earlier failures came from the hold
    // and not from the file.
    Platform::CloseHandle(held);
    EXPECT_EQ(ReadFileText(L"C:\\x\\a.ini"), "aaaa");
}
