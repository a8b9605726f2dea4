// Pickers: the configured answers, and the dialog program's arguments and
// answer (a stand-in zenity on PATH records what it was asked).

#include "System/FilePickers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace
{
namespace fs = std::filesystem;

class Environment
{
public:
    void Set(const char* name, const std::string& value)
    {
        Remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name)
    {
        Remember(name);
        ::unsetenv(name);
    }
    ~Environment()
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    void Remember(const char* name)
    {
        for (const auto& entry : saved_)
            if (entry.first == name)
                return;
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(FilePickerAnswers, ConfiguredAnswersStandInForTheUser)
{
    Environment env;
    env.Unset("DISPLAY");
    env.Unset("WAYLAND_DISPLAY");
    TestSupport::PlatformRoot root({{"pickers", "folder", "C:\\Users\\u\\Chosen Folder"},
                                    {"pickers", "file", "C:\\Users\\u\\file.txt"}});
    EXPECT_EQ(ShowFileOpenDialog(L"C:\\Users", false), L"C:\\Users\\u\\Chosen Folder");
    EXPECT_EQ(ShowFolderBrowser("C:\\Users"), L"C:\\Users\\u\\Chosen Folder");
    EXPECT_EQ(ShowFileOpenDialog(L"C:\\Users", true), L"C:\\Users\\u\\file.txt");

    // An empty answer is a cancel; a host path answer comes back in its Windows form.
    root.Configure({{"pickers", "folder", ""}, {"pickers", "file", root.DriveC() + "/Data/a.bin"}});
    EXPECT_EQ(ShowFolderBrowser("C:\\Users"), L"");
    EXPECT_EQ(ShowFileOpenDialog(L"", false), L"");
    EXPECT_EQ(ShowFileOpenDialog(L"", true), L"C:\\Data\\a.bin");

    // No answer and no display: nothing to show, so the pick is cancelled.
    root.Configure({});
    EXPECT_EQ(ShowFolderBrowser("C:\\Users"), L"");
    EXPECT_EQ(ShowFileOpenDialog(L"", true), L"");
}

TEST(FolderBrowseCallback, SelectsTheStartFolderOnlyOnceTheDialogIsSetUp)
{
    const std::wstring start = L"C:\\Users\\Jörg Ølsen";
    const auto data = reinterpret_cast<std::intptr_t>(start.c_str());
    struct Case
    {
        unsigned Message;
        std::intptr_t Data;
        std::wstring Selected;
    };
    const Case cases[] = {
        {Platform::FolderBrowserInitialized, data, start},
        {Platform::FolderBrowserInitialized, 0, L"before"}, // no start folder: the dialog's own
        {2, data, L"before"},                               // a selection change: left to the user
        {0, data, L"before"},
    };
    for (const Case& c : cases)
    {
        Platform::FolderBrowserDialog dialog;
        dialog.Selection = L"before";
        EXPECT_EQ(FolderBrowseCallback(&dialog, c.Message, 0, c.Data), 0);
        EXPECT_EQ(dialog.Selection, c.Selected) << c.Message;
    }
    EXPECT_EQ(FolderBrowseCallback(nullptr, Platform::FolderBrowserInitialized, 0, data), 0);
}

class FilePickerDialogTest : public TestSupport::PlatformRootTest
{
protected:
    void SetUp() override
    {
        bin_ = root.Root() + "/bin";
        fs::create_directories(bin_);
        record_ = root.Root() + "/zenity-arguments";
        const std::string zenity = bin_ + "/zenity";
        TestSupport::WriteHostFile(zenity, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_ +
                                               "'\n[ -n \"$FAKE_ANSWER\" ] && printf '%s\\n' \"$FAKE_ANSWER\"\n"
                                               "exit \"${FAKE_EXIT:-0}\"\n");
        ::chmod(zenity.c_str(), 0755);
        const char* path = std::getenv("PATH");
        env_.Set("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
        env_.Set("DISPLAY", ":99");
        env_.Unset("WAYLAND_DISPLAY");
        env_.Unset("FAKE_ANSWER");
        env_.Unset("FAKE_EXIT");
    }
    std::string Asked() { return TestSupport::HostPathExists(record_) ? TestSupport::ReadHostFile(record_) : ""; }

    Environment env_;
    std::string bin_, record_;
};

TEST_F(FilePickerDialogTest, FolderBrowserPreselectsAUtf8StartFolderAndReturnsTheChoice)
{
    const std::string start = root.DriveC() + "/Users/Jörg Ølsen";
    const std::string chosen = start + "/Ünter Ordner";
    fs::create_directories(chosen);
    env_.Set("FAKE_ANSWER", chosen);

    EXPECT_EQ(ShowFolderBrowser("C:\\Users\\Jörg Ølsen"), L"C:\\Users\\Jörg Ølsen\\Ünter Ordner");
    EXPECT_EQ(Asked(), "--file-selection\n--directory\n--filename=" + start + "/\n");

    // The file-open dialog in folder mode opens in its start folder too; lower case still finds it.
    EXPECT_EQ(ShowFileOpenDialog(L"c:\\users\\jörg ølsen", false), L"C:\\Users\\Jörg Ølsen\\Ünter Ordner");
    EXPECT_EQ(Asked(), "--file-selection\n--directory\n--filename=" + start + "/\n");

    // No start folder: the browser opens where the dialog likes.
    EXPECT_EQ(ShowFolderBrowser(""), L"C:\\Users\\Jörg Ølsen\\Ünter Ordner");
    EXPECT_EQ(Asked(), "--file-selection\n--directory\n");
}

TEST_F(FilePickerDialogTest, FileModeMissingStartFolderCancelAndVanishedChoice)
{
    const std::string file = root.DriveC() + "/Data/pick me.txt";
    fs::create_directories(fs::path(file).parent_path());
    TestSupport::WriteHostFile(file, "x");

    env_.Set("FAKE_ANSWER", file);
    EXPECT_EQ(ShowFileOpenDialog(L"C:\\Data", true), L"C:\\Data\\pick me.txt");
    EXPECT_EQ(Asked(), "--file-selection\n"); // the start folder is not used for files

    env_.Set("FAKE_ANSWER", root.DriveC() + "/Data");
    EXPECT_EQ(ShowFileOpenDialog(L"C:\\Does\\Not\\Exist", false), L"C:\\Data");
    EXPECT_EQ(Asked(), "--file-selection\n--directory\n"); // opens in the dialog's own folder

    env_.Set("FAKE_EXIT", "1"); // the user cancelled
    EXPECT_EQ(ShowFolderBrowser("C:\\Data"), L"");

    env_.Set("FAKE_EXIT", "0");
    env_.Set("FAKE_ANSWER", root.DriveC() + "/Data/gone.txt"); // not an existing file
    EXPECT_EQ(ShowFileOpenDialog(L"", true), L"");
    env_.Set("FAKE_ANSWER", file); // a file where a folder was asked for
    EXPECT_EQ(ShowFileOpenDialog(L"", false), L"");
}
} // namespace
