/*
 * Checks reading, generating and merging of INI files on disk, byte for byte. Generate writes a
 * document as a new file; Write takes the lines of an existing file and changes what differs from
 * the document, and without a file it generates. Writes are also made to fail by a file-size
 * limit, a read-only file and a full disk, after which the old file must still be whole. The
 * fixture tests go through Windows paths on a temporary drive C; the full-disk and threaded ones
 * use plain host paths.
 */
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/IniFile.h"
#include "System/IniGenerator.h"
#include "System/IniReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using TestSupport::ReadHostFile;
using TestSupport::WriteHostFile;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\r\n" : "") + lines[i];
    return text;
}

// Names come in mixed case and one value has blanks around it, so the written form shows what is
// lower-cased and trimmed. The section without keys shows that a bare header is written.
IniDocument ProgressDocument()
{
    IniDocument document;
    IniSection& general = document.GetOrAddSection("General");
    general.GetOrAddValue("error") = "none";
    general.GetOrAddValue("Prod") = "prod_24.1.0";
    IniSection& update = document.GetOrAddSection("prod_24.1.0");
    update.GetOrAddValue("name") = " Upd ";
    update.GetOrAddValue("destDir") = "C:\\ProgramData\\OrvaneUpdater\\24.1.0";
    update.GetOrAddValue("progress") = "0.500000";
    document.GetOrAddSection("Empty");
    return document;
}

// The pretty form of the document above: blanks around "=", an empty line between sections, CR LF
// between lines and no line end after the last.
const std::string ProgressGolden = "[general]\r\nerror = none\r\nprod = prod_24.1.0\r\n\r\n"
                                   "[prod_24.1.0]\r\nname = Upd\r\n"
                                   "destdir = C:\\ProgramData\\OrvaneUpdater\\24.1.0\r\nprogress = 0.500000\r\n\r\n"
                                   "[empty]";

class IniFileTest : public TestSupport::PlatformRootTest
{
protected:
    std::string Host(const std::string& name) const { return root.Root() + "/" + name; }
    // The file through its Windows path below "C:".
    std::string WindowsPath(const std::string& name) const { return "C:\\ProgramData\\" + name; }
    std::string HostOfWindows(const std::string& name) const
    {
        return root.HostPath(WindowsPath(name));
    }
    // Writing an INI file creates no folders, so this one has to exist before the tests use it.
    void SetUp() override { ::mkdir((root.DriveC() + "/ProgramData").c_str(), 0755); }
};

// Keeps the process's file-size limit for the test and puts it back afterwards.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, it lets
        // the write fail with an error that the code under test has to handle.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered; with the hard limit unchanged the destructor may raise
        // it again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
} // namespace

TEST_F(IniFileTest, GenerateWritesTheGoldenBytes)
{
    IniFile file(WindowsPath("update.ini"));
    ASSERT_TRUE(file.Generate(ProgressDocument(), true));
    EXPECT_EQ(ReadHostFile(HostOfWindows("update.ini")), ProgressGolden);

    // Plain form; "=" in a key is escaped and reads back under the same name.
    IniDocument plain;
    IniSection& paths = plain.GetOrAddSection("Paths");
    paths.GetOrAddValue("a=b") = "c";
    ASSERT_TRUE(file.Generate(plain, false));
    // The plain form has no blanks around "=". The key's own "=" is written as "\=", which the
    // parser does not take for the separator.
    EXPECT_EQ(ReadHostFile(HostOfWindows("update.ini")), "[paths]\r\na\\=b=c");
    IniDocument back;
    ASSERT_TRUE(file.Read(back));
    EXPECT_EQ(back.GetSection("paths").GetValue("a=b"), "c");

    ASSERT_TRUE(file.Generate(IniDocument(), true));
    EXPECT_EQ(ReadHostFile(HostOfWindows("update.ini")), "");
}

// Names and values that would not read back as written (an update name from the web
// API holding CR LF would start sections of its own) are refused and logged; the rest
// of the file is written as usual, both when generated and when merged.
TEST_F(IniFileTest, WhatWouldNotReadBackIsRefusedAndTheRestWritten)
{
    // Written as they are, these would come back as something else. Key "[name]" would be read as
    // a header and ";name" as a comment. Key "name\" with value "x" would become "name\=x", where
    // the escaped "=" separates nothing. A carriage return is dropped on reading, so "x\ry" would
    // return as "xy", and "[upd;x]" loses its closing bracket at the ";".
    const struct
    {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
    } cases[] = {
        {"CR LF in a section name", "upd\r\n[general]\r\nerror", "name", "x"},
        {"LF in a section name", "upd\nx", "name", "x"},
        {"; in a section name", "upd;x", "name", "x"},
        {"CR LF in a value", "upd", "name", "x\r\n[evil]\r\nk=v"},
        {"CR alone in a value", "upd", "name", "x\ry"},
        {"LF in a key", "upd", "na\nme", "x"},
        {"key starting with ;", "upd", ";name", "x"},
        {"key starting with [", "upd", "[name]", "x"},
        {"key ending in a backslash", "upd", "name\\", "x"},
    };
    for (const auto& c : cases)
    {
        for (const bool merge : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (merge ? ", merged" : ", generated"));
            const std::string host = HostOfWindows("update.ini");
            ::unlink(host.c_str());
            // Gives the merge old lines to work on. In the generated case the file is absent, so
            // nothing from the last round can be mistaken for output.
            if (merge)
                WriteHostFile(host, "[general]\r\nerror=none\r\n\r\n[upd]\r\nname=old");
            IniDocument document;
            document.GetOrAddSection("general").GetOrAddValue("error") = "none";
            document.GetOrAddSection(c.section).GetOrAddValue(c.key) = c.value;
            ErrorLog::Clear();
            // The refusal is reported on standard output, so that is captured around the call. The
            // call still returns true, since a refused entry does not count as a failed write.
            testing::internal::CaptureStdout();
            IniFile file(WindowsPath("update.ini"));
            EXPECT_TRUE(merge ? file.Write(document, false) : file.Generate(document, false));
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("INI: not written"), std::string::npos) << out;

            IniDocument back;
            ASSERT_TRUE(file.Read(back));
            EXPECT_EQ(back.GetSection("general").GetValue("error"), "none");
            EXPECT_FALSE(back.Has("evil"));
            // Whatever was written of the refused entry reads back unchanged: nothing, or
            // the line the file had.
            for (const auto& [sectionName, section] : back)
                for (const auto& [key, value] : section)
                {
                    // name=old is accepted only after a merge, where a refused value may leave the
                    // file's line as it was.
                    const bool kept = (sectionName == "general" && key == "error" && value == "none") ||
                                      (merge && sectionName == "upd" && key == "name" && value == "old");
                    EXPECT_TRUE(kept) << sectionName << "/" << key << "=" << value;
                }
        }
    }
}

TEST_F(IniFileTest, ReadThroughLowerCasedWindowsPath)
{
    WriteHostFile(HostOfWindows("Settings.ini"), "[Paths]\r\nOutputPath=C:\\out");
    IniDocument document;
    // IniFile::Read starts with an emptied document, unlike the reader's ReadDocument, which adds.
    // A failed read leaves it empty too, as the check on the missing file shows.
    document.GetOrAddSection("stale");
    ASSERT_TRUE(IniFile("c:\\programdata\\settings.ini").Read(document));
    EXPECT_EQ(document.GetSection("paths").GetValue("outputpath"), "C:\\out");
    EXPECT_FALSE(document.Has("stale"));

    EXPECT_FALSE(IniFile("C:\\ProgramData\\missing.ini").Read(document));
    EXPECT_EQ(document.Size(), 0u);
    EXPECT_FALSE(IniFile("").Read(document));
    EXPECT_FALSE(IniFile("").Generate(ProgressDocument(), true));
    EXPECT_FALSE(IniFile("").Write(ProgressDocument(), true));
}

TEST_F(IniFileTest, MergeIntoExistingFile)
{
    // Holds what a rewrite could spoil: mixed case in names, uneven blanks around "=", a key
    // without value, and comments inside and between sections.
    const std::vector<std::string> base = {
        "; settings",
        "[Paths]",
        "CurrentBuildPath = C:\\old",
        "updateBuildPath=C:\\upd",
        "   OutputPath   =   ",
        "; end of paths",
        "",
        "[Gone]",
        "x = 1",
        "",
        "; gone comment",
        "[Keep]",
        "a = 1",
    };
    struct Case
    {
        const char* what;
        std::string content;
        bool pretty;
        std::function<void(IniDocument&)> change;
        std::string expected;
    };
    // Lines are read without their ends and joined with CR LF again, which is why lone line feeds
    // change even if the document does not. A final line end survives as an empty last line.
    const Case cases[] = {
        {"unchanged document gives the same bytes", Joined(base), true, [](IniDocument&) {}, Joined(base)},
        {"a final line end comes back", Joined(base) + "\r\n", false, [](IniDocument&) {}, Joined(base) + "\r\n"},
        {"line-feed line ends become CR LF", "[s]\nk = v\n", true, [](IniDocument&) {}, "[s]\r\nk = v\r\n"},
        {"changed values, pretty",
         Joined(base), true,
         [](IniDocument& d) {
             IniSection& paths = d.GetOrAddSection("paths");
             paths.GetOrAddValue("currentbuildpath") = "C:\\new";
             paths.GetOrAddValue("updatebuildpath") = " C:\\u2 ";
             paths.GetOrAddValue("outputpath") = "C:\\out";
         },
         Joined({"; settings", "[Paths]", "CurrentBuildPath = C:\\new", "updateBuildPath= C:\\u2",
                 "   OutputPath   =   C:\\out", "; end of paths", "", "[Gone]", "x = 1", "", "; gone comment",
                 "[Keep]", "a = 1"})},
        {"changed value, plain",
         Joined(base), false, [](IniDocument& d) { d.GetOrAddSection("paths").GetOrAddValue("updatebuildpath") = "C:\\u2"; },
         Joined({"; settings", "[Paths]", "CurrentBuildPath = C:\\old", "updateBuildPath=C:\\u2",
                 "   OutputPath   =   ", "; end of paths", "", "[Gone]", "x = 1", "", "; gone comment", "[Keep]",
                 "a = 1"})},
        {"removed key and section",
         Joined(base), false,
         [](IniDocument& d) {
             // What the document lacks is taken as removed. The header, its key line and one of
             // the two empty lines around them go, but the comment after the section stays.
             d.Remove("gone");
             d.GetOrAddSection("paths").Remove("updatebuildpath");
         },
         Joined({"; settings", "[Paths]", "CurrentBuildPath = C:\\old", "   OutputPath   =   ", "; end of paths", "",
                 "; gone comment", "[Keep]", "a = 1"})},
        {"new keys after the last key line, new section at the end",
         Joined(base), true,
         [](IniDocument& d) {
             // New names are written lower-cased, as the document stores them. newkey goes behind
             // the last key line, OutputPath, and thus before the comment that ends the section.
             // The new section gets an empty line before it.
             d.GetOrAddSection("Paths").GetOrAddValue("NewKey") = " v ";
             d.GetOrAddSection("keep").GetOrAddValue("b") = "2";
             d.GetOrAddSection("Added").GetOrAddValue("k") = "v";
         },
         Joined({"; settings", "[Paths]", "CurrentBuildPath = C:\\old", "updateBuildPath=C:\\upd",
                 "   OutputPath   =   ", "newkey = v", "; end of paths", "", "[Gone]", "x = 1", "",
                 "; gone comment", "[Keep]", "a = 1", "b = 2", "", "[added]", "k = v"})},
        {"no empty line added before a new section after an empty last line",
         "[s]\r\nk=v\r\n", true, [](IniDocument& d) { d.GetOrAddSection("t").GetOrAddValue("x") = "1"; },
         "[s]\r\nk=v\r\n\r\n[t]\r\nx = 1"},
        {"new key right after the header when no key line was written",
         "[s]\r\na=1\r\n; c\r\nb=2", false,
         [](IniDocument& d) {
             // Both old keys are gone, so no key line is left to put n behind, and it goes right
             // under the header. The comment between them stays.
             IniSection& s = d.GetOrAddSection("s");
             s.Clear();
             s.GetOrAddValue("n") = "9";
         },
         "[s]\r\nn=9\r\n; c"},
        {"a repeated header gets the new keys after each occurrence",
         "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[A]\r\nz=3", false,
         [](IniDocument& d) { d.GetOrAddSection("a").GetOrAddValue("new") = "9"; },
         "[a]\r\nx=1\r\nnew=9\r\n[b]\r\ny=2\r\n[A]\r\nz=3\r\nnew=9"},
        {"empty file receives the document as a fresh write",
         "", true, [](IniDocument& d) { d = ProgressDocument(); }, ProgressGolden},
        {"other lines and keys before the first header vanish",
         "top=1\r\njunk\r\n[s]\r\nk=v", false, [](IniDocument&) {}, "[s]\r\nk=v"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteHostFile(HostOfWindows("settings.ini"), c.content);
        IniFile file(WindowsPath("settings.ini"));
        IniDocument document;
        // Read has to come first: Write treats a missing key as deleted, so a document with only
        // the changes would strip the rest of the file.
        ASSERT_TRUE(file.Read(document));
        c.change(document);
        ASSERT_TRUE(file.Write(document, c.pretty));
        EXPECT_EQ(ReadHostFile(HostOfWindows("settings.ini")), c.expected);
        EXPECT_FALSE(TestSupport::HostPathExists(HostOfWindows("settings.ini") + ".tmp"));
    }
}

TEST_F(IniFileTest, WriteOfMissingFileGenerates)
{
    IniFile file(WindowsPath("update.ini"));
    ASSERT_TRUE(file.Write(ProgressDocument(), true));
    EXPECT_EQ(ReadHostFile(HostOfWindows("update.ini")), ProgressGolden);
    // A missing folder is a failure, not a crash, and creates nothing.
    EXPECT_FALSE(IniFile("C:\\ProgramData\\NoSuchFolder\\update.ini").Write(ProgressDocument(), true));
    EXPECT_FALSE(TestSupport::HostPathExists(root.DriveC() + "/ProgramData/NoSuchFolder"));
}

TEST_F(IniFileTest, FailedWriteKeepsTheOldFile)
{
    const std::string old = "[general]\r\nerror = none";
    const std::string host = HostOfWindows("update.ini");
    IniFile file(WindowsPath("update.ini"));
    IniDocument big = ProgressDocument();
    big.GetOrAddSection("general").GetOrAddValue("padding") = std::string(4096, 'x');

    {
        WriteHostFile(host, old);
        // Lives only in this block, so the file can be compared and changed normally after it. The
        // padding of 4096 bytes is far beyond the 64 allowed.
        FileSizeLimit limit(64);
        EXPECT_FALSE(file.Generate(big, true));
        EXPECT_FALSE(file.Write(big, true));
    }
    EXPECT_EQ(ReadHostFile(host), old);
    EXPECT_FALSE(TestSupport::HostPathExists(host + ".tmp"));

    // The read-only attribute refuses the write, also for root.
    ::chmod(host.c_str(), 0444);
    EXPECT_FALSE(file.Generate(big, true));
    // 5 is ERROR_ACCESS_DENIED in Windows. It is checked before the next call can set another
    // code.
    EXPECT_EQ(Platform::GetLastError(), 5u);
    EXPECT_FALSE(file.Write(big, true));
    EXPECT_EQ(ReadHostFile(host), old);
    ::chmod(host.c_str(), 0644);

    // The rewrite keeps the file's permissions.
    ::chmod(host.c_str(), 0600);
    ASSERT_TRUE(file.Generate(big, true));
    struct stat status;
    ASSERT_EQ(::stat(host.c_str(), &status), 0);
    // 0600 differs from the 0644 set just before, so a new file with default permissions in place
    // of the old one would be noticed.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(IniFileFullDisk, ReportsFailureAndKeepsTheOldFile)
{
    // A 64 KiB tmpfs: a real ENOSPC part-way through the write.
    struct SmallVolume
    {
        std::string dir = TestSupport::MakeTempDir("ini-full");
        bool mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
        ~SmallVolume()
        {
            // Unmounting comes first, as the folder cannot be removed while something is mounted
            // on it. The destructor also runs when the test is skipped, and then there is nothing
            // to unmount.
            if (mounted)
                ::umount2(dir.c_str(), MNT_DETACH);
            TestSupport::RemoveTree(dir);
        }
    } volume;
    if (!volume.mounted)
        GTEST_SKIP() << "tmpfs cannot be mounted here";

    const std::string path = volume.dir + "/update.ini";
    WriteHostFile(path, "[general]\r\nerror = none");
    IniDocument huge;
    // 100000 bytes do not fit the 65536 of the volume, so the write runs out of space.
    huge.GetOrAddSection("general").GetOrAddValue("padding") = std::string(100000, 'x');

    EXPECT_FALSE(IniFile(path).Generate(huge, true));
    // 112 is ERROR_DISK_FULL in Windows, the counterpart of ENOSPC.
    EXPECT_EQ(Platform::GetLastError(), 112u);
    EXPECT_FALSE(IniFile(path).Write(huge, true));
    EXPECT_EQ(ReadHostFile(path), "[general]\r\nerror = none");
    EXPECT_FALSE(TestSupport::HostPathExists(path + ".tmp"));
}

TEST(ThreadedIniFile, ReadersSeeWholeFilesWhileItIsRewritten)
{
    const std::string dir = TestSupport::MakeTempDir("ini-atomic");
    const std::string path = dir + "/update.ini";
    IniDocument small;
    small.GetOrAddSection("general").GetOrAddValue("error") = "none";
    IniDocument large = ProgressDocument();
    large.GetOrAddSection("general").GetOrAddValue("padding") = std::string(200000, 'p');
    const std::string smallBytes = IniGenerator::ComposeDocument(small, true);
    const std::string largeBytes = IniGenerator::ComposeDocument(large, true);
    ASSERT_TRUE(IniFile(path).Generate(small, true));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load())
        {
            const std::string content = ReadHostFile(path);
            // Content that is neither full version counts as torn, for instance the beginning of
            // the large file, or an empty one seen between truncating and writing.
            if (content != smallBytes && content != largeBytes)
                ++torn;
            ++reads;
        }
    });
    int failedWrites = 0;
    for (int i = 0; i < 200; ++i)
    {
        // The file starts small and i = 0 writes the large document, so each round swaps one
        // version for the other.
        if (!IniFile(path).Generate(i % 2 ? small : large, true))
            ++failedWrites;
    }
    // The reader loops until this is set, so it has to come before join. After join the counters
    // no longer change.
    done = true;
    reader.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    TestSupport::RemoveTree(dir);
}
