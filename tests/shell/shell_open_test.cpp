// The "open" verb: programs start detached with none of our descriptors, URLs
// and documents go to the opener, and an elevated run opens things as the
// user it was elevated for.

#include "Platform/LastError.h"
#include "Platform/ShellOpen.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// Gives each test a folder where started programs leave reports, and a replacement for xdg-open.
// Tests learn what was started from those reports, since the programs run detached.
class ShellOpenTest : public TestSupport::PlatformRootTest
{
protected:
    void SetUp() override
    {
        ::chmod(root.Root().c_str(), 0755);
        // Open to everyone, because some tests start programs as another user who must be able to
        // write a report here.
        out_ = root.Root() + "/out";
        fs::create_directories(out_);
        ::chmod(out_.c_str(), 0777);
        bin_ = root.Root() + "/bin";
        fs::create_directories(bin_);
        // The replacement writes each argument on its own line, so an address or path split at a
        // space would show as two lines.
        Script(bin_ + "/xdg-open", "printf '%s\\n' \"$@\" > '" + out_ + "/opened'\n");
        const char* path = std::getenv("PATH");
        // The folder comes first in PATH, so the replacement is found before an installed
        // xdg-open.
        Set("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
        // Both variables are cleared because a test run started through sudo or pkexec would
        // otherwise look like an elevated program.
        Set("SUDO_UID", std::nullopt);
        Set("PKEXEC_UID", std::nullopt);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    void Set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before the change, as setenv may invalidate the pointer that
        // getenv returned.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    void Script(const std::string& path, const std::string& body)
    {
        fs::create_directories(fs::path(path).parent_path());
        TestSupport::WriteHostFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        // Opens each folder between the script and the root, so another user can reach the script.
        // The loop stops once the path is no longer than the root's, so the path must lie below
        // the root.
        for (fs::path p = fs::path(path).parent_path(); p.string().size() > root.Root().size(); p = p.parent_path())
            ::chmod(p.c_str(), 0755);
    }
    // Polls for up to ten seconds, then waits 50 ms more because a file can exist before its text
    // is complete. A report that never comes yields "(nothing)", which makes the failed comparison
    // readable.
    std::string Await(const std::string& name)
    {
        const std::string file = out_ + "/" + name;
        for (int i = 0; i < 400 && !TestSupport::HostPathExists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return TestSupport::HostPathExists(file) ? TestSupport::ReadHostFile(file) : "(nothing)";
    }
    // A program that reports who runs it, its arguments and its open descriptors.
    std::string ReportingProgram(const std::string& windowsPath)
    {
        const std::string host = root.HostPath(windowsPath);
        // The report is written under another name and then moved, so "ran" appears complete. The
        // $$ stands for the shell itself, so the list shows the descriptors it inherited and not
        // those of ls.
        Script(host, "{ id -u; echo \"$#\"; ls /proc/$$/fd; } > '" + out_ + "/ran.tmp'; mv '" + out_ + "/ran.tmp' '" +
                         out_ + "/ran'\n");
        return host;
    }

    std::string out_, bin_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ShellOpenTest, StartsAProgramDetachedWithoutOurDescriptors)
{
    ReportingProgram("C:\\Program Files\\Orvane 2024\\Orvane.exe");
    const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec
    // A descriptor made by dup2 has no close-on-exec flag, so 77 would reach the program unless
    // the start closes it. The high number is easy to tell apart in the report.
    ASSERT_GE(::dup2(leaked, 77), 0);
    ASSERT_TRUE(Platform::ShellOpen(L"C:\\Program Files\\Orvane 2024\\Orvane.exe"));
    ::close(77);
    ::close(leaked);

    const std::string report = Await("ran");
    EXPECT_EQ(report.substr(0, report.find('\n')), std::to_string(::geteuid()));
    EXPECT_NE(report.find("\n0\n"), std::string::npos) << report; // no arguments
    EXPECT_EQ(report.find("\n77\n"), std::string::npos) << report;
    // 3 is the first number after the standard streams, where an inherited descriptor would most
    // likely show.
    EXPECT_EQ(report.find("\n3\n"), std::string::npos) << report;
}

TEST_F(ShellOpenTest, UrlsAndDocumentsGoToTheOpenerAsOneArgument)
{
    const std::wstring url = L"https://orvane.test/help?a=1&b=$(touch CANARY);c='x'";
    ASSERT_TRUE(Platform::ShellOpen(url));
    EXPECT_EQ(Await("opened"), "https://orvane.test/help?a=1&b=$(touch CANARY);c='x'\n");
    ::unlink((out_ + "/opened").c_str());

    const std::string document = root.HostPath("C:\\Docs\\read me.txt");
    fs::create_directories(fs::path(document).parent_path());
    TestSupport::WriteHostFile(document, "text");
    // The path differs in case from the file on disk. The opener must still get the host path as
    // it is really spelled.
    ASSERT_TRUE(Platform::ShellOpen(L"c:\\docs\\READ ME.txt"));
    EXPECT_EQ(Await("opened"), document + "\n");

    EXPECT_FALSE(Platform::ShellOpen(L"C:\\Docs\\missing.exe"));
    // 2 is the Windows code for a file that was not found.
    EXPECT_EQ(Platform::GetLastError(), 2u);
    EXPECT_FALSE(fs::exists(root.Root() + "/CANARY"));
}

TEST_F(ShellOpenTest, AnElevatedRunOpensAsTheUserItWasElevatedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch users";
    ReportingProgram("C:\\Program Files\\Orvane 2024\\Orvane.exe");
    // Each round first removes the earlier report, or Await would return that one at once.
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"})
    {
        ::unlink((out_ + "/ran").c_str());
        Set(variable, std::string("65534"));
        ASSERT_TRUE(Platform::ShellOpen(L"C:\\Program Files\\Orvane 2024\\Orvane.exe"));
        const std::string report = Await("ran");
        EXPECT_EQ(report.substr(0, report.find('\n')), "65534") << variable;
        // Cleared again so that the second round depends on PKEXEC_UID alone.
        Set(variable, std::nullopt);
    }
}

TEST_F(ShellOpenTest, WhatTheUserOpensNeverRunsAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch users";
    ReportingProgram("C:\\Program Files\\Orvane 2024\\Orvane.exe");
    // Root on behalf of nobody known: nothing is opened.
    EXPECT_FALSE(Platform::ShellOpenForUser(L"C:\\Program Files\\Orvane 2024\\Orvane.exe"));
    // 5 is the Windows code for access denied. SetUp has cleared both variables, so there is no
    // user to open things for.
    EXPECT_EQ(Platform::GetLastError(), 5u);
    EXPECT_FALSE(Platform::ShellOpenForUser(L"https://support.halvor.test/hc/en-us/articles/1"));
    // A program started by mistake would report a little later, so its absence means something
    // only after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(TestSupport::HostPathExists(out_ + "/ran"));
    EXPECT_FALSE(TestSupport::HostPathExists(out_ + "/opened"));

    // Once a user is known, the same call succeeds, and the report must carry that user's ID
    // instead of root's.
    Set("PKEXEC_UID", std::string("65534"));
    ASSERT_TRUE(Platform::ShellOpenForUser(L"C:\\Program Files\\Orvane 2024\\Orvane.exe"));
    const std::string report = Await("ran");
    EXPECT_EQ(report.substr(0, report.find('\n')), "65534");
}
} // namespace
