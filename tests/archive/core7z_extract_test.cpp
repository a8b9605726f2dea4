// Core7z::ExtractFile, GetArchiveInfo and CompressFolder on real archives made
// with Debian's 7z: methods, volumes, passwords, names, damage and refusals.
#include "ArchiveFixtures.h"

#include "Installer/ExtractCallbackShared.h"
#include "System/Crc32.h"
#include "System/ErrorLog.h"

#include <nlohmann/json.hpp>
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace ArchiveFixtures;
namespace fs = std::filesystem;

namespace
{
// Gives each test a small source tree and the process-wide Core7z. The core, the error log and the
// progress observer outlive a single test, so SetUp empties the log and TearDown removes the
// observer. Tests pack the tree with Run7z or CompressFolder, unpack it through Extract and
// compare files and folders with the expected sets.
class ExtractTest : public TestSupport::PlatformRootTest
{
protected:
    void SetUp() override
    {
        core = InitializedCore();
        ASSERT_TRUE(core->IsInitialized());
        ErrorLog::Clear();
        source = root.DriveC() + "/src";
        // The contents are 3, 5 and 4 bytes long; the unpacked size of 12 expected further down
        // depends on them.
        WriteTree(source, {{"Orvane.exe", "exe"}, {"docs/readme.txt", "hello"}, {"docs/deep/a.bin", "data"}});
    }
    // An observer may capture locals of a test. Removing it here also covers a test that an ASSERT
    // ended early.
    void TearDown() override { SetExtractProgressObserver(nullptr); }

    std::string Host(const std::string& name) const { return root.DriveC() + "/" + name; }
    // Extracts to C:\target and leaves the recorded paths in files and folders. Both are emptied
    // first, so they describe this call alone.
    bool Extract(const std::wstring& archive, const std::wstring& password, std::wstring* errorOut = nullptr)
    {
        files.clear();
        folders.clear();
        // The caller's text goes in as well as out, so a test can preset it and see whether a
        // failure left it untouched.
        std::wstring error = errorOut ? *errorOut : std::wstring();
        const bool ok = core->ExtractFile(archive, L"C:\\target", password, files, folders, error);
        if (errorOut)
            *errorOut = error;
        return ok;
    }
    // Looks for the part anywhere in a message, in all records since the last Clear.
    bool ErrorLogged(const std::string& part) const
    {
        for (const auto& record : ErrorLog::Records())
            if (record["message"].get<std::string>().find(part) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<Core7z> core;
    std::string source;
    PathSet files, folders;
};

// Paths as the core records them: relative to the target, with backslashes, and with each parent
// folder as an entry of its own. Tests that add files to the source tree cannot compare against
// these sets.
const PathSet SourceFiles{L"Orvane.exe", L"docs\\deep\\a.bin", L"docs\\readme.txt"};
const PathSet SourceFolders{L"docs", L"docs\\deep"};

TEST_F(ExtractTest, EncryptedSplitArchiveExtractsAndListsWithItsRecordedPaths)
{
    // -mhe=on encrypts the headers, and with them the names; -v1k cuts the archive into volumes of
    // 1 KiB, and extraction is pointed at the first, .001.
    Run7z({"a", "-t7z", "-mhe=on", "-psecret", "-v1k", Host("setup.7z"), "."}, source);
    std::wstring error;
    ASSERT_TRUE(Extract(L"C:\\setup.7z.001", L"secret", &error)) << ToNarrow(error);
    EXPECT_EQ(TestSupport::ReadHostFile(Host("target/docs/readme.txt")), "hello");
    EXPECT_EQ(files, SourceFiles);
    EXPECT_EQ(folders, SourceFolders);
    EXPECT_TRUE(core->IsFinished());
    EXPECT_FALSE(core->IsBusy());
    EXPECT_FALSE(core->GetExtractionProgress().Active);

    std::vector<std::wstring> fileNames, folderNames;
    // The counts start at 9, so the values checked below must have been written by the call.
    std::uint64_t folderCount = 9, fileCount = 9, packed = 0, unpacked = 0;
    ASSERT_TRUE(core->GetArchiveInfo(L"C:\\setup.7z.001", L"secret", fileNames, folderNames, folderCount, fileCount,
                                     packed, unpacked));
    EXPECT_EQ(PathSet(fileNames.begin(), fileNames.end()), SourceFiles);
    EXPECT_EQ(PathSet(folderNames.begin(), folderNames.end()), SourceFolders);
    EXPECT_EQ(fileCount, 3u);
    EXPECT_EQ(folderCount, 2u);
    // 3 + 5 + 4 bytes, the contents of the three source files.
    EXPECT_EQ(unpacked, 12u);
    EXPECT_GT(packed, 0u);

    // Encrypted names: not even a listing without the password; the prompt finds no input.
    StdinAtEnd noInput;
    std::vector<std::wstring> none;
    EXPECT_FALSE(core->GetArchiveInfo(L"C:\\setup.7z.001", L"", none, none, folderCount, fileCount, packed, unpacked));
    EXPECT_TRUE(none.empty());
}

TEST_F(ExtractTest, EveryMethodTheSetupUsesRoundTrips)
{
    // Content that the filters actually transform: repeated machine-code-like bytes.
    std::string binary(200000, '\0');
    std::mt19937 random(7);
    // In each run of 64 bytes the first 8 are 0xE8 and the other 56 are random values from 0 to
    // 15.
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = (i % 64 < 8) ? static_cast<char>(0xE8) : static_cast<char>(random() % 16);
    WriteTree(source, {{"bin/tool.dll", binary}, {"text/notes.txt", std::string(50000, 'n')}});
    // Each entry is a set of 7z switches. In the first, the -mb switches bind three output streams
    // of BCJ2 to an LZMA coder each. The password must stay the last switch of its entry, because
    // the loop recognises encryption by looking there.
    const std::vector<std::vector<std::string>> methods{
        {"-m0=BCJ2", "-m1=LZMA:d20", "-m2=LZMA:d20", "-m3=LZMA:d20", "-mb0:1", "-mb0s1:2", "-mb0s2:3"},
        {"-m0=Delta:4", "-m1=LZMA2"},
        {"-m0=ARM64", "-m1=LZMA2"},
        {"-m0=PPMd"},
        {"-m0=LZMA2", "-ms=1f"}, // one solid block per file
        {"-m0=LZMA", "-mhe=on", "-pk3y"},
    };
    for (const auto& method : methods)
    {
        SCOPED_TRACE(method.front());
        // 7z's "a" command would add to an existing archive, and files left in the target could
        // hide a failed extraction, so both are removed before each method.
        fs::remove(Host("m.7z"));
        fs::remove_all(Host("target"));
        std::vector<std::string> arguments{"a", "-t7z"};
        arguments.insert(arguments.end(), method.begin(), method.end());
        arguments.insert(arguments.end(), {Host("m.7z"), "."});
        Run7z(arguments, source);
        const bool encrypted = method.back() == "-pk3y";
        std::wstring error;
        ASSERT_TRUE(Extract(L"C:\\m.7z", encrypted ? L"k3y" : L"", &error)) << ToNarrow(error);
        EXPECT_EQ(TestSupport::ReadHostFile(Host("target/bin/tool.dll")), binary);
        EXPECT_EQ(TestSupport::ReadHostFile(Host("target/text/notes.txt")), std::string(50000, 'n'));
    }
}

TEST_F(ExtractTest, UnicodeAndLongNamesAreRecordedInUtf16Order)
{
    // 120 + 1 + 120 + 1 + 60 + 4 = 306 characters: longer than the classic Windows path limit of
    // 260, while each single name stays below the 255 bytes common on Linux file systems.
    const std::string longName = std::string(120, 'l') + "/" + std::string(120, 'm') + "/" + std::string(60, 'n') + ".txt";
    // U+1F600 sorts before U+FF21 by UTF-16 units, after it by code points.
    WriteTree(source, {{"\xF0\x9F\x98\x80.txt", "smile"}, {"\xEF\xBC\xA1.txt", "wide A"}, {"caf\xC3\xA9/\xE6\x97\xA5.txt", "sun"},
                       {longName, "long"}});
    Run7z({"a", "-t7z", Host("u.7z"), "."}, source);
    ASSERT_TRUE(Extract(L"C:\\u.7z", L""));
    EXPECT_EQ(TestSupport::ReadHostFile(Host("target/caf\xC3\xA9/\xE6\x97\xA5.txt")), "sun");
    EXPECT_EQ(TestSupport::ReadHostFile(Host("target/" + longName)), "long");
    auto smile = files.find(L"\U0001F600.txt");
    auto wideA = files.find(L"\uFF21.txt");
    ASSERT_NE(smile, files.end());
    ASSERT_NE(wideA, files.end());
    // In UTF-16, U+1F600 begins with the unit 0xD83D, which is less than 0xFF21. Comparing 32-bit
    // wchar_t values, as on Linux, would give the opposite order. Set iterators have no less-than,
    // so the positions are measured from the beginning.
    EXPECT_TRUE(std::distance(files.begin(), smile) < std::distance(files.begin(), wideA));
    EXPECT_EQ(files.count(L"caf\u00E9\\\u65E5.txt"), 1u);
}

TEST_F(ExtractTest, ItemNamesThatLeaveTheTargetRefuseTheWholeArchive)
{
    // -spf stores the names as given: a parent step and an absolute path.
    const std::string outside = root.DriveC() + "/outside.txt";
    // The source and target folders lie side by side on the drive, so ../outside.txt leads to this
    // file from either of them.
    TestSupport::WriteHostFile(outside, "outside");
    WriteTree(root.Root() + "/abs", {{"x.txt", "abs"}});
    for (const std::string& hostile : {std::string("../outside.txt"), root.Root() + "/abs/x.txt"})
    {
        SCOPED_TRACE(hostile);
        fs::remove(Host("h.7z"));
        fs::remove_all(Host("target"));
        // The folder has to exist for the check below, as fs::is_empty throws on a missing path.
        fs::create_directories(Host("target"));
        // The ordinary readme is packed along with the hostile name, to show that it is not
        // extracted either.
        Run7z({"a", "-t7z", "-spf", Host("h.7z"), "docs/readme.txt", hostile}, source);
        // Drops the records of the previous round, so the message found below belongs to this
        // extraction.
        ErrorLog::Clear();
        EXPECT_FALSE(Extract(L"C:\\h.7z", L""));
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(folders.empty());
        EXPECT_TRUE(fs::is_empty(Host("target"))) << "nothing is written before the refusal";
        EXPECT_EQ(TestSupport::ReadHostFile(outside), "outside");
        EXPECT_TRUE(ErrorLogged("leaves the target folder"));

        std::vector<std::wstring> fileNames, folderNames;
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        // Listing refuses the archive too, and names it may already have handed out must not
        // contain a parent step.
        EXPECT_FALSE(core->GetArchiveInfo(L"C:\\h.7z", L"", fileNames, folderNames, a, b, c, d));
        for (const auto& name : fileNames)
            EXPECT_EQ(name.find(L".."), std::wstring::npos);
    }
}

TEST_F(ExtractTest, BadArchivesFailWithAClearErrorAndWriteNothingOutside)
{
    Run7z({"a", "-t7z", "-mhe=on", "-psecret", "-v1k", Host("split.7z"), "."}, source);
    // A file bigger than one volume, so that a middle volume carries data.
    WriteTree(source, {{"big.bin", std::string(5000, 'b') + std::to_string(std::random_device{}())}});
    fs::remove_all(Host("split.7z.001"));
    // Clears the volumes of the first set, so none can mix with the new one. fs::remove just
    // returns false for a number that does not exist.
    for (int i = 2; i < 10; ++i)
        fs::remove(Host("split.7z.00" + std::to_string(i)));
    Run7z({"a", "-t7z", "-mx=0", "-psecret", "-v1k", Host("split.7z"), "."}, source);
    fs::remove(Host("split.7z.002"));
    Run7z({"a", "-t7z", "-psecret", Host("visible.7z"), "."}, source);
    Run7z({"a", "-t7z", Host("truncated.7z"), "."}, source);
    // A 7z archive keeps its main header at the end, so cutting off the second half loses it.
    fs::resize_file(Host("truncated.7z"), fs::file_size(Host("truncated.7z")) / 2);
    Run7z({"a", "-t7z", Host("corrupt.7z"), "."}, source);
    {
        std::fstream corrupt(Host("corrupt.7z"), std::ios::in | std::ios::out | std::ios::binary);
        // The signature header takes the first 32 bytes. Offset 40 is therefore inside the packed
        // data, and the start header with its checksum stays intact.
        corrupt.seekp(40);
        corrupt.write("\x13\x37\x13\x37\x13\x37", 6);
    }
    TestSupport::WriteHostFile(Host("notes.001"), "plain text, no archive at all");
    // Encrypted names, in one volume of a split set as the setup archive is.
    Run7z({"a", "-t7z", "-mhe=on", "-psecret", "-v1m", Host("locked.7z"), "."}, source);

    struct Case
    {
        const wchar_t* Archive;
        const wchar_t* Password;
        const char* Printed;      // on the error stream
        const wchar_t* ErrorText; // in the error text, when it says more than that it failed
    };
    // The same wrong password fails at different points. With visible names the archive opens and
    // the error comes from an item's data; with encrypted names it cannot even be opened, and only
    // then is the error text expected to name the password.
    const Case cases[] = {
        {L"C:\\visible.7z", L"wrong", "ERROR: Data Error in encrypted file. Wrong password? : ", nullptr},
        {L"C:\\split.7z.001", L"secret", "ERROR: ", nullptr},
        {L"C:\\truncated.7z", L"", "ERROR: ", nullptr},
        {L"C:\\corrupt.7z", L"", "ERROR: ", nullptr},
        {L"C:\\notes.001", L"", "Cannot open the file as [7z] archive", nullptr},
        {L"C:\\locked.7z.001", L"wrong", "Cannot open encrypted archive. Wrong password?", L"the password is wrong"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToNarrow(c.Archive));
        fs::remove_all(Host("target"));
        std::wstring error;
        // Capturing covers just the extraction; Finish puts standard error back before the checks
        // run.
        StderrCapture capture;
        const bool ok = Extract(c.Archive, c.Password, &error);
        const std::string printed = capture.Finish();
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(printed.find(c.Printed), std::string::npos) << printed;
        if (c.ErrorText)
        {
            EXPECT_NE(error.find(c.ErrorText), std::wstring::npos) << ToNarrow(error);
        }
        EXPECT_FALSE(fs::exists(root.Root() + "/Orvane.exe"));
    }
    // A wrong password on visible names writes no file.
    EXPECT_FALSE(fs::exists(Host("target/docs/readme.txt")));
}

TEST_F(ExtractTest, MissingArchiveIsLoggedAndTheNextExtractionRuns)
{
    ErrorLog::Clear();
    // A missing archive is reported through the error log alone, and the caller's text must keep
    // its preset value.
    std::wstring error = L"untouched";
    EXPECT_FALSE(Extract(L"C:\\missing.7z.001", L"", &error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(ErrorLog::LastError(), "File not found: C:\\missing.7z.001");
    EXPECT_FALSE(core->IsBusy());

    std::vector<std::wstring> fileNames, folderNames;
    std::uint64_t folderCount = 5, fileCount = 5, packed = 5, unpacked = 5;
    // Listing a missing archive succeeds with empty results, so a true return does not prove that
    // the file exists. The counters start at 5 to show that they are reset.
    EXPECT_TRUE(core->GetArchiveInfo(L"C:\\missing.7z.001", L"", fileNames, folderNames, folderCount, fileCount,
                                     packed, unpacked));
    EXPECT_EQ(folderCount + fileCount + packed + unpacked, 0u);
    EXPECT_TRUE(fileNames.empty());

    Run7z({"a", "-t7z", Host("ok.7z"), "."}, source);
    // The failed call must not leave the core marked as busy, or this extraction would be refused.
    EXPECT_TRUE(Extract(L"C:\\ok.7z", L""));
}

TEST_F(ExtractTest, EmptyArchiveExtractsNothingAndListsNothing)
{
    // The signature header of a 7z archive without items: no next header at all.
    std::string archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    // Offset (8 bytes), size (8) and checksum (4) of the next header, all zero because there is
    // none.
    const std::string startHeader(20, '\0');
    const std::uint32_t crc = ComputeCrc32(reinterpret_cast<const std::uint8_t*>(startHeader.data()), 20, 0);
    // Appends the checksum in little-endian order, lowest byte first. The finished file has 8 + 4
    // + 20 = 32 bytes.
    for (int i = 0; i < 4; ++i)
        archive += static_cast<char>((crc >> (8 * i)) & 0xFF);
    archive += startHeader;
    TestSupport::WriteHostFile(Host("empty.7z"), archive);
    std::wstring error;
    EXPECT_TRUE(Extract(L"C:\\empty.7z", L"", &error)) << ToNarrow(error);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(folders.empty());
    std::vector<std::wstring> fileNames, folderNames;
    std::uint64_t folderCount = 1, fileCount = 1, packed = 1, unpacked = 1;
    EXPECT_TRUE(core->GetArchiveInfo(L"C:\\empty.7z", L"", fileNames, folderNames, folderCount, fileCount, packed,
                                     unpacked));
    // The packed size is left out of the sum, so this test does not settle its value for an empty
    // archive.
    EXPECT_EQ(folderCount + fileCount + unpacked, 0u);
}

TEST_F(ExtractTest, UnwritableItemsFailTheExtractionAndAreLogged)
{
    Run7z({"a", "-t7z", Host("ok.7z"), "."}, source);
    // A file where the archive needs a folder.
    WriteTree(Host("target"), {{"docs", "in the way"}});
    ErrorLog::Clear();
    StderrCapture capture;
    EXPECT_FALSE(Extract(L"C:\\ok.7z", L""));
    const std::string printed = capture.Finish();
    // Each item message: one "ERROR: " line on the error stream and one "Error: " record.
    std::string message;
    // rfind with position 0 tests for a prefix. The first matching record is kept, and substr(7)
    // cuts off the seven characters of "Error: ", leaving text that can be searched for behind
    // "ERROR: " on the stream.
    for (const auto& record : ErrorLog::Records())
        if (record["message"].get<std::string>().rfind("Error: ", 0) == 0 && message.empty())
            message = record["message"].get<std::string>().substr(7);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(printed.find("ERROR: " + message), std::string::npos) << printed;
    EXPECT_EQ(TestSupport::ReadHostFile(Host("target/docs")), "in the way");
}

TEST_F(ExtractTest, FullDiskFailsTheExtraction)
{
    const std::string small = root.Root() + "/small";
    fs::create_directories(small);
    // Mounting needs privileges that a test run may lack, in which case the test is skipped. The
    // drive holds 256 KiB, a quarter of the 1 MiB file, whose random bytes do not shrink when
    // packed.
    TestSupport::RunResult mounted = TestSupport::RunProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small});
    if (mounted.ExitCode != 0)
        GTEST_SKIP() << "no tmpfs mount here: " << mounted.Err;
    std::string noise(1 << 20, '\0');
    std::mt19937 random(3);
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteTree(source, {{"noise.bin", noise}});
    Run7z({"a", "-t7z", "-mx=1", Host("big.7z"), "."}, source);
    root.Configure({{"drives", "D", small}});
    std::wstring error;
    // The Extract helper writes to C:\target, so this test calls the core itself for drive D and
    // has to empty the sets by hand.
    files.clear();
    folders.clear();
    const bool ok = core->ExtractFile(L"C:\\big.7z", L"D:\\target", L"", files, folders, error);
    // Read before the unmount, since the contents of a tmpfs disappear with it.
    const std::uintmax_t written = fs::exists(small + "/target/noise.bin") ? fs::file_size(small + "/target/noise.bin") : 0;
    TestSupport::RunProgram({"/bin/umount", small});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_LT(written, noise.size()) << "the extraction reached the small drive";
    // A file whose writing failed part way is still recorded among the extracted files.
    EXPECT_TRUE(files.count(L"noise.bin"));
}

TEST_F(ExtractTest, RefusesWhileBusyAndBeforeInitialisation)
{
    Run7z({"a", "-t7z", Host("ok.7z"), "."}, source);
    // Starts as true, so only a refused nested call can make the later check pass.
    bool nestedResult = true;
    std::wstring nestedError = L"untouched";
    bool progressSeen = false;
    // The observer runs inside the outer extraction, so its own ExtractFile call finds the core
    // busy. progressSeen limits this to one attempt, and the outer extraction must still succeed.
    SetExtractProgressObserver([&](std::uint64_t) {
        if (!progressSeen)
        {
            progressSeen = true;
            const ExtractionProgress progress = core->GetExtractionProgress();
            EXPECT_TRUE(progress.Active);
            PathSet f, d;
            nestedResult = core->ExtractFile(L"C:\\ok.7z", L"C:\\other", L"", f, d, nestedError);
        }
    });
    EXPECT_TRUE(Extract(L"C:\\ok.7z", L""));
    SetExtractProgressObserver(nullptr);
    EXPECT_TRUE(progressSeen);
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(nestedError, L"untouched");

    // A separate object instead of the shared one, with no Init call. Unlike the refusal while
    // busy, this one does fill in the error text.
    Core7z fresh;
    std::wstring error;
    PathSet f, d;
    EXPECT_FALSE(fresh.ExtractFile(L"C:\\ok.7z", L"C:\\other", L"", f, d, error));
    EXPECT_EQ(error, L"Core7z::ExtractFile() -> failed to run the installer, because the core is not proper initialized!");
}

TEST_F(ExtractTest, CompressFolderRoundTripsWithAndWithoutPassword)
{
    // The pattern src\* packs the contents of the folder, so the recorded paths carry no leading
    // src and match SourceFiles.
    ASSERT_TRUE(core->CompressFolder(L"C:\\src\\*", L"C:\\packed.cache", L"pw"));
    std::vector<std::wstring> names, folderNames;
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    // Stays in effect until the end of the test, so a password prompt fails at once instead of
    // waiting for input.
    StdinAtEnd noInput;
    EXPECT_FALSE(core->GetArchiveInfo(L"C:\\packed.cache", L"", names, folderNames, a, b, c, d))
        << "headers are encrypted";
    ASSERT_TRUE(Extract(L"C:\\packed.cache", L"pw"));
    EXPECT_EQ(files, SourceFiles);
    EXPECT_EQ(folders, SourceFolders);
    EXPECT_EQ(TestSupport::ReadHostFile(Host("target/docs/deep/a.bin")), "data");

    ASSERT_TRUE(core->CompressFolder(L"C:\\src\\*", L"C:\\open.cache", L""));
    const TestSupport::RunResult listed = TestSupport::RunProgram({"/usr/bin/7z", "l", "-slt", Host("open.cache")});
    EXPECT_EQ(listed.ExitCode, 0);
    EXPECT_NE(listed.Out.find("Path = docs/readme.txt"), std::string::npos);
    // With -slt, 7z prints this line for an encrypted item; its absence shows that an empty
    // password means no encryption.
    EXPECT_EQ(listed.Out.find("Encrypted = +"), std::string::npos);
}

// Checks the text for each item result with and without the encrypted flag. Only results 2 and 3
// change with the flag, gaining the hint about a wrong password. The numbers 10 and 42 have no
// text of their own and appear as "Error #" with the number.
TEST(ItemResultLines, TextPerResultAndEncryptedFlag)
{
    struct Case
    {
        int Result;
        const char* Plain;
        const char* Encrypted;
    };
    const Case cases[] = {
        {1, "Unsupported Method", "Unsupported Method"},
        {2, "Data Error", "Data Error in encrypted file. Wrong password?"},
        {3, "CRC Failed", "CRC Failed in encrypted file. Wrong password?"},
        {4, "Unavailable data", "Unavailable data"},
        {5, "Unexpected end of data", "Unexpected end of data"},
        {6, "There are some data after the end of the payload data",
         "There are some data after the end of the payload data"},
        {7, "Is not archive", "Is not archive"},
        {8, "Headers Error", "Headers Error"},
        {9, "Wrong password", "Wrong password"},
        {10, "Error #10", "Error #10"},
        {42, "Error #42", "Error #42"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ItemResultLine(c.Result, false), std::string("ERROR: ") + c.Plain);
        EXPECT_EQ(ItemResultLine(c.Result, true), std::string("ERROR: ") + c.Encrypted);
    }
}
} // namespace
