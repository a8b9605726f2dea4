/*
 * Checks the Windows folder paths that the platform layer reports against real host folders under
 * a per-test C: drive, and the path a program reports for itself. Two of the tests need a
 * different user or a very deep location, so they start another run of this same test binary. The
 * parent sets an environment variable and a filter that picks one probe test, the probe prints its
 * answer, and the parent parses the output. A probe skips itself when its variable is not set,
 * which keeps it quiet in an ordinary run.
 */
#include "support/TestSupport.h"

#include "Platform/KnownFolders.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"
#include "Platform/Utf8.h"
#include "System/SpecialFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;
using TestSupport::PlatformRootTest;

namespace
{
// Keeps the permission bits together with setuid, setgid and sticky. A failed stat gives 0, so an
// absent folder fails a comparison with 0700 instead of passing by accident.
mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

TEST_F(PlatformRootTest, KnownFoldersLieInsideTheCDrive)
{
    const std::wstring user = Platform::GetUserName();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(GetCommonAppDataFolder(), L"C:\\ProgramData");
    EXPECT_EQ(GetWindowsFolder(), L"C:\\Windows");
    EXPECT_EQ(GetDesktopFolder(), L"C:\\Users\\" + user + L"\\Desktop");
    EXPECT_EQ(Platform::GetFontsFolder(), L"C:\\Windows\\Fonts");
    EXPECT_EQ(Platform::GetCommonProgramsFolder(), L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    const std::wstring temp = GetTempFolder();
    EXPECT_EQ(temp, L"C:\\Users\\" + user + L"\\AppData\\Local\\Temp\\");

    const std::string hostTemp = root.DriveC() + "/Users/" + Platform::WideToUtf8(user) + "/AppData/Local/Temp";
    EXPECT_TRUE(fs::is_directory(hostTemp));
    EXPECT_EQ(ModeOf(hostTemp), 0700u);
    EXPECT_TRUE(fs::is_directory(root.DriveC() + "/Windows/Fonts"));
    EXPECT_TRUE(fs::is_directory(root.DriveC() + "/ProgramData/Microsoft/Windows/Start Menu/Programs"));
}

TEST_F(PlatformRootTest, TemporaryFolderStaysPrivate)
{
    const std::string user = Platform::WideToUtf8(Platform::GetUserName());
    const std::string hostTemp = root.DriveC() + "/Users/" + user + "/AppData/Local/Temp";
    // create_directories is subject to the umask, so chmod sets the open mode explicitly.
    // GetTempFolder then has to tighten a folder that already exists, not just one it makes
    // itself.
    fs::create_directories(hostTemp);
    ::chmod(hostTemp.c_str(), 0777);
    EXPECT_FALSE(GetTempFolder().empty());
    EXPECT_EQ(ModeOf(hostTemp), 0700u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    // Ownership decides here, not access: root could still write to the folder, yet the call must
    // return an empty path and error 5, access denied.
    ASSERT_EQ(::chown(hostTemp.c_str(), 65534, 65534), 0);
    EXPECT_EQ(GetTempFolder(), L"");
    EXPECT_EQ(Platform::GetLastError(), 5u);
}

TEST_F(PlatformRootTest, ModulePathIsTheExecutableInDriveForm)
{
    const std::wstring self = GetModulePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(Platform::ToHostPath(self), fs::read_symlink("/proc/self/exe").string());
    // Searching backwards from position 0 can match at the beginning and nowhere else, so this is
    // a prefix test.
    EXPECT_EQ(self.rfind(L"Z:\\", 0), 0u);
}

// Run by UnprivilegedRun below as uid 65534; prints what it found.
TEST(KnownFoldersProbe, PrintsTheTemporaryFolder)
{
    if (!std::getenv("ORVANE_PROBE_TEMP"))
        GTEST_SKIP() << "helper of UnprivilegedRun";
    const std::wstring temp = GetTempFolder();
    std::cout << "TEMP=" << Platform::WideToUtf8(temp) << "\n";
    std::cout << "HOST=" << Platform::ToHostPath(temp) << "\n";
}

TEST_F(PlatformRootTest, UnprivilegedRunGetsItsOwnPrivateTemporaryFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setpriv needs root";
    const std::string copy = root.PrepareForNobody("known_folders_probe", fs::read_symlink("/proc/self/exe").string());
    TestSupport::RunOptions options;
    // HOME names a folder that does not exist, so the expected C:\Users\nobody path cannot depend
    // on a usable home directory.
    options.ExtraEnv = {"ORVANE_PROBE_TEMP=1", "HOME=/nonexistent"};
    options.AsNobody = true;
    const auto run = TestSupport::RunProgram({copy, "--gtest_filter=KnownFoldersProbe.PrintsTheTemporaryFolder"}, options);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("TEMP=C:\\Users\\nobody\\AppData\\Local\\Temp\\"), std::string::npos) << run.Out;
    const std::string hostTemp = root.DriveC() + "/Users/nobody/AppData/Local/Temp";
    struct stat st{};
    // The printed text proves just the path. Owner and mode on disk show that the folder belongs
    // to the child's user and is closed to others.
    ASSERT_EQ(::stat(hostTemp.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Run by ModulePathIsCutAt260Characters below from a deep folder.
TEST(KnownFoldersProbe, PrintsTheModulePath)
{
    if (!std::getenv("ORVANE_PROBE_MODULE"))
        GTEST_SKIP() << "helper of ModulePathIsCutAt260Characters";
    std::cout << "MODULE=" << Platform::WideToUtf8(GetModulePath()) << "\n";
}

TEST_F(PlatformRootTest, ModulePathIsCutAt260Characters)
{
    // Five names of 60 characters with their separators add 305 characters, which passes 260 while
    // each name stays below the usual limit of 255 bytes for one file name.
    std::string deep = root.Root();
    for (int i = 0; i < 5; ++i)
        deep += "/" + std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string probe = deep + "/probe.exe";
    std::error_code linked;
    // A hard link fails across file systems, hence the copy as second choice. A symbolic link
    // would not do, since /proc/self/exe names the link's target and the short path would come
    // back.
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), probe, linked);
    if (linked)
        fs::copy_file(fs::read_symlink("/proc/self/exe"), probe);
    const std::wstring full = Platform::ToWindowsPath(probe);
    ASSERT_GT(full.size(), 260u);

    TestSupport::RunOptions options;
    options.ExtraEnv = {"ORVANE_PROBE_MODULE=1"};
    const auto run = TestSupport::RunProgram({probe, "--gtest_filter=KnownFoldersProbe.PrintsTheModulePath"}, options);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    const auto start = run.Out.find("MODULE=");
    ASSERT_NE(start, std::string::npos) << run.Out;
    // Skips the seven characters of "MODULE=" and stops before the newline: with start 10 and the
    // newline at 30, it takes 13 characters, positions 17 to 29.
    const std::string module = run.Out.substr(start + 7, run.Out.find('\n', start) - start - 7);
    // Room for 260 characters holds 259 and the terminator.
    EXPECT_EQ(Platform::Utf8ToWide(module), full.substr(0, 259));
}
