// Folders and files the program creates get fixed modes whatever the umask: 0755
// folders, 0644 files, 0700 for the private temporary folder.
#include "Platform/AppendFile.h"
#include "Platform/FileHandles.h"
#include "Platform/FileOperations.h"
#include "Platform/KnownFolders.h"
#include "Platform/PathTranslation.h"
#include "Platform/Registry.h"
#include "System/FileChanges.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace
{
// Returns the permission bits together with the setuid, setgid and sticky bits. A path that cannot
// be read gives 0, which is none of the expected modes, so a file that was never created fails the
// comparison too.
mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class CreatedModesTest : public TestSupport::PlatformRootTest
{
};

TEST_F(CreatedModesTest, CreatedFoldersAndFilesHaveFixedModesWhateverTheUmask)
{
    const std::string c = root.DriveC();
    // The order of the rows matters: the first one makes C:\\one, which later rows write into, and
    // "deepest of them" creates nothing but checks the folder left by the row before it.
    const struct
    {
        const char* what;
        std::function<bool()> create;
        // Empty for the two rows whose path is asked from the platform once the thing exists.
        std::string hostPath;
        mode_t mode;
    } cases[] = {
        {"folder", [] { return Platform::CreateFolder(L"C:\\one"); }, c + "/one", 0755},
        {"folders with parents", [] { return CreateDirectories(L"C:\\two\\deeper"); }, c + "/two", 0755},
        {"deepest of them", [] { return true; }, c + "/two/deeper", 0755},
        {"file opened anew",
         [] {
             // The handle is closed again before the mode is read, and a failed open or close
             // fails the row.
             Platform::Handle file = Platform::OpenFile(L"C:\\one\\new.bin", Platform::FileAccessWrite,
                                                        Platform::FileShareNone,
                                                        Platform::FileDisposition::CreateAlways);
             return file != nullptr && Platform::CloseHandle(file);
         },
         c + "/one/new.bin", 0644},
        {"whole-file write", [] { return WriteTextFile(L"C:\\one\\whole.txt", "text"); }, c + "/one/whole.txt",
         0644},
        {"appended log", [] { return Platform::AppendToFileNoFollow(L"C:\\one\\log.txt", "line\n"); },
         c + "/one/log.txt", 0644},
        {"registry store",
         [] {
             Platform::RegistryKeyHandle key = nullptr;
             const bool made = Platform::RegistryCreateKey(Platform::RegistryRoot::LocalMachine, L"Software\\Modes",
                                                           Platform::KeyAllAccess | Platform::KeyWow64_64Key,
                                                           key) == 0;
             // The key stays null when it could not be created, and then there is nothing to
             // close.
             if (key)
                 Platform::RegistryCloseKey(key);
             return made;
         },
         "", 0644},
        {"private temporary folder", [] { return !Platform::GetTempFolder().empty(); }, "", 0700},
    };
    // The two masks err in opposite ways. Under 0000 a file asked for with 0666 would keep 0666
    // instead of 0644; under 0077 a folder asked for with 0755 would end as 0700. What a round
    // made is removed after it, since an existing file would keep its mode.
    for (const mode_t mask : {mode_t{0000}, mode_t{0077}})
    {
        // The umask belongs to the whole process, so the old one is kept here and set again after
        // the rows.
        const mode_t saved = ::umask(mask);
        for (const auto& made : cases)
        {
            SCOPED_TRACE(std::string(made.what) + (mask ? ", umask 077" : ", umask 000"));
            // Fatal, because later rows need what earlier ones made.
            ASSERT_TRUE(made.create());
            std::string path = made.hostPath;
            if (std::string(made.what) == "registry store")
                path = Platform::RegistryStoreFile(Platform::RegistryRoot::LocalMachine);
            else if (std::string(made.what) == "private temporary folder")
                path = Platform::ToHostPath(Platform::GetTempFolder());
            EXPECT_EQ(ModeOf(path), made.mode) << path;
        }
        ::umask(saved);
        // Made afresh under the next umask.
        for (const std::string& made : {c + "/one", c + "/two", Platform::ToHostPath(Platform::GetTempFolder()),
                                        Platform::RegistryStoreFile(Platform::RegistryRoot::LocalMachine)})
            std::filesystem::remove_all(made);
    }
}
} // namespace
