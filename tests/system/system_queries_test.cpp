// The Windows version setting, the user's locale and error texts.

#include "Platform/FileHandles.h"
#include "Platform/LastError.h"
#include "System/Handles.h"
#include "System/HiddenCommand.h"
#include "System/SystemQueries.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SystemQueries, LocaleComesFromTheFirstSetLocaleVariable)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::wstring locale;
        std::wstring parent;
    };
    // LC_ALL goes before LC_MESSAGES and that before LANG, and an empty value counts as not set.
    // The encoding and the "@" modifier are cut off: "de_AT.ISO-8859-1@euro" gives "de-AT" and the
    // parent "de". "C", "POSIX" and no setting at all mean "en-US", but a malformed value gives
    // empty names with no fallback. A region may be two letters or three digits, so "es_419"
    // passes and "nl_NLX" does not.
    const std::vector<Case> cases = {
        {nullptr, nullptr, "nl_NL.UTF-8", L"nl-NL", L"nl"},
        {nullptr, "en_GB.UTF-8", "nl_NL.UTF-8", L"en-GB", L"en"},
        {"de_AT.ISO-8859-1@euro", "en_GB.UTF-8", "nl_NL.UTF-8", L"de-AT", L"de"},
        {"", "", "fr_FR", L"fr-FR", L"fr"},
        {nullptr, nullptr, "nl", L"nl", L""},
        {nullptr, nullptr, "es_419.UTF-8", L"es-419", L"es"},
        {nullptr, nullptr, "C.UTF-8", L"en-US", L"en"},
        {nullptr, nullptr, "POSIX", L"en-US", L"en"},
        {nullptr, nullptr, nullptr, L"en-US", L"en"},
        {nullptr, nullptr, "../../etc/passwd", L"", L""},
        {nullptr, nullptr, "nl_NLX.UTF-8", L"", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // A null entry removes the variable, which differs from setting it to empty. All three are
        // handled in every row, so nothing carries over from the row before.
        auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(GetThreadLocaleName(), c.locale);
        EXPECT_EQ(GetParentLocaleName(), c.parent);
    }
}

TEST(SystemQueries, TheWindowsVersionIsTheConfiguredOne)
{
    struct Case
    {
        const char* setting;
        bool ok;
        std::uint32_t major, minor, build;
    };
    // The first row adds no setting and gets the default version. When the version is unavailable
    // the call fails and leaves the outputs at their presets 1, 2 and 3.
    for (const Case& c : std::vector<Case>{{nullptr, true, 10, 0, 19045},
                                           {"10.0.17763", true, 10, 0, 17763},
                                           {"6.3.9600", true, 6, 3, 9600},
                                           {"Unavailable", false, 1, 2, 3}})
    {
        SCOPED_TRACE(c.setting ? c.setting : "default");
        std::vector<TestSupport::ConfigEntry> extra;
        if (c.setting)
            extra.push_back({"system", "windows_version", c.setting});
        // Built anew for each row, so that every version is asked for under its own configuration.
        TestSupport::PlatformRoot root(extra);
        std::uint32_t major = 1, minor = 2, build = 3;
        EXPECT_EQ(GetWindowsVersion(major, minor, build), c.ok);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(build, c.build);
    }
}

TEST(SystemQueries, LastErrorTextIsTheSystemMessageInUtf8)
{
    Platform::SetLastError(2);
    // The line ending is part of the system's message and is kept.
    EXPECT_EQ(GetLastErrorText(), "The system cannot find the file specified.\r\n");
    Platform::SetLastError(0);
    EXPECT_EQ(GetLastErrorText(), "");
    EXPECT_EQ(GetSystemErrorText(1223), L"The operation was canceled by the user.\r\n");
    // A number without a known message gives empty text, not a placeholder.
    EXPECT_EQ(GetSystemErrorText(0x7FFFABCD), L"");
}

TEST(SystemQueries, LastErrorTextAfterAFailedOpenOfAMissingFile)
{
    TestSupport::PlatformRoot root;
    EXPECT_EQ(Platform::OpenFile(L"C:\\no such folder\\missing.txt", Platform::FileAccessRead,
                                 Platform::FileShareRead, Platform::FileDisposition::OpenExisting),
              nullptr);
    // Read before the next open, which sets the last error again. A missing folder and a missing
    // file must give different messages.
    const std::string folder = GetLastErrorText();
    EXPECT_EQ(Platform::OpenFile(L"C:\\missing.txt", Platform::FileAccessRead, Platform::FileShareRead,
                                 Platform::FileDisposition::OpenExisting),
              nullptr);
    EXPECT_EQ(GetLastErrorText(), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(folder, "The system cannot find the path specified.\r\n");
}

namespace
{
struct TestObject : Platform::HandleObject
{
};
} // namespace

TEST(SystemQueries, CloseHandleIfOpenClosesLiveHandlesOnly)
{
    // A null handle and the invalid handle value are refused with false, just like one that is
    // already closed.
    EXPECT_FALSE(CloseHandleIfOpen(nullptr));
    Platform::Handle handle = new TestObject();
    EXPECT_TRUE(CloseHandleIfOpen(handle));
    EXPECT_FALSE(CloseHandleIfOpen(handle)); // already closed: refused, nothing touched
    EXPECT_FALSE(CloseHandleIfOpen(Platform::InvalidHandleValue()));
}

TEST(SystemQueries, AHiddenCommandIsEchoedBeforeItStarts)
{
    TestSupport::PlatformRoot root;
    testing::internal::CaptureStdout();
    StartHiddenCommand(L"not-a-known-command /x \"y z\"");
    // The echo is the command line unchanged, quotes included, plus a newline. It appears even
    // though no such command exists, so it does not depend on the start succeeding.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "not-a-known-command /x \"y z\"\n");
}
