/*
 * Sets up an installed product with known files, offers update packages for it and runs the update
 * in the test's own thread. SetUp builds the two executables and calls Install, which writes the
 * old tree and brings the core to the state of an update run. A test then calls Publish, which
 * packs a tree through the maker's services and places the parts and update.ini where a finished
 * download would lie, and then RunUpdate. ReadTree and Backups show what is left on disk. The core
 * is one shared instance, so each run must reset its state.
 */
#pragma once
// An installed product in a private "C:" root, update packages served by the
// maker's services and downloaded into the updater folder, and the expected
// trees before and after an update.
#include "support/MakerServices.h"
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "CoreSystems/Archive/Core7z.h"
#include "Platform/PlatformConfig.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace UpdateFixture
{
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>; // relative path ("/") -> content

// Every regular file below the folder, but the bookkeeping the update keeps.
inline Tree ReadTree(const std::string& folder)
{
    Tree tree;
    // A missing folder reads as an empty tree, where the iterator would throw.
    if (!fs::exists(folder))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            const std::string rel = fs::relative(entry.path(), folder).string();
            // The whole relative path is compared, so only the file at the top of the folder is
            // left out; one of the same name in a subfolder would be listed.
            if (rel != "uninstall000.dat")
                tree[rel] = TestSupport::ReadHostFile(entry.path().string());
        }
    return tree;
}

inline void WriteTree(const std::string& folder, const Tree& tree)
{
    // Adds and overwrites but removes nothing, so a caller that wants an exact tree must empty the
    // folder first. The fixed time keeps the files' dates the same in each run.
    for (const auto& [rel, content] : tree)
        TestSupport::WriteFileAt(folder + "/" + rel, content, 1700000000);
}

class UpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ErrorLog::Clear();
        auto entries = services.PlatformEntries();
        entries.push_back({"system", "time_scale", "0.01"});
        // Read during SetUp, so a derived fixture has to fill extraConfig before calling this one.
        for (const auto& extra : extraConfig)
            entries.push_back(extra);
        root.Configure(entries);
        Core7z::GetInstance()->Init();
        ASSERT_TRUE(TestSupport::MakeVersionedExe(Scratch("exe-old"), "24,0,1,0", "Orvane Pro"));
        ASSERT_TRUE(TestSupport::MakeVersionedExe(Scratch("exe-new"), "24,0,2,0", "Orvane Pro 24.0.2 build"));
        // Covers what an update can do to a file: executables and texts to modify, and
        // data/gone.txt to delete. exe-new stays in the scratch folder for a test to put into its
        // package.
        oldTree = {{"Orvane.exe", TestSupport::ReadHostFile(Scratch("exe-old"))},
                   {"bin/core.dll", "core v1"},
                   {"docs/LICENSE", "old license"},
                   {"data/gone.txt", "gone"},
                   {"readme.txt", "old readme"}};
        Install();
    }
    void TearDown() override
    {
        // The core outlives the fixture, so the lock from Install and the paths into this root
        // must not reach the next test.
        core->UnlockExecutable();
        core->Uninstall = nullptr;
        core->ExecutableFolder.clear();
    }

    std::string Scratch(const std::string& name) const { return root.Root() + "/" + name; }
    std::string InstallDir() const { return root.DriveC() + "/inst"; }
    // The Windows form of a host path (Z: is the host's root).
    static std::wstring ZPath(const std::string& host)
    {
        std::wstring path = L"Z:";
        // Turns /tmp/a into Z:\tmp\a. Characters are widened one by one, so the path has to be
        // ASCII.
        for (char c : host)
            path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        return path;
    }
    std::string UpdateDir(const std::string& version) const
    {
        return root.DriveC() + "/ProgramData/OrvaneUpdater/pro/" + version;
    }

    // The installed product, its uninstall000.dat and the run's state.
    void Install(const Tree& extra = {})
    {
        // A test may install again, so a lock held on the old Orvane.exe is released before the
        // folder is deleted.
        core->UnlockExecutable();
        fs::remove_all(InstallDir());
        WriteTree(InstallDir(), oldTree);
        // Written second, so an extra file replaces one of the same name from the old tree. Extra
        // files are not entered in the uninstall data below, which lists oldTree alone.
        WriteTree(InstallDir(), extra);
        core->Mode = UPDATE_INSTALLER;
        core->Product = PRO;
        core->StoredVersion = L"2024.0.1";
        core->StoredCustomBuildName.clear();
        core->ProductArgument = "pro";
        core->VersionArgument = "24.0.1";
        core->SingleUpdate = false;
        core->IncludeSubversion = false;
        core->SysadminUpdateToVersion.clear();
        core->ExecutableFolder = L"C:\\inst";
        core->InstallationFinished = false;
        core->Uninstall = nullptr;
        PathSet files, folders;
        for (const auto& [rel, content] : oldTree)
            files.insert(ToWide(rel));
        ASSERT_TRUE(core->WriteUninstallData(L"C:\\inst", files, folders));
        // Drops what writing left in memory, so the run starts without loaded uninstall data.
        core->Uninstall = nullptr;
        ASSERT_TRUE(core->WriteRegistryEntry(L"C:\\inst", false));
        ASSERT_NE(core->LockExecutable(L"C:\\inst\\Orvane.exe"), nullptr);
    }

    // A package (manifest text and files) as update "name" of the version,
    // downloaded into the updater folder with update.ini listing it.
    void Publish(const std::string& name, const std::string& version, const std::string& manifest, const Tree& files)
    {
        const std::string tree = Scratch("package-" + name);
        fs::remove_all(tree);
        fs::create_directories(tree);
        WriteTree(tree, files);
        // Written after the files, so this manifest wins over an installationData.json among them.
        TestSupport::WriteHostFile(tree + "/installationData.json", manifest);
        PublishTree(name, version, tree);
    }

    // The same for a package folder as it is.
    void PublishTree(const std::string& name, const std::string& version, const std::string& tree)
    {
        const TestSupport::GeneratedRelease release = services.MakeRelease(
            tree, {"--kind", "update", "--name", name, "--storage-path", "Updates/" + name, "--token", "?sv=u",
                   "--password", "pw-" + name, "--version", version, "--for-version", "24.0.1", "--for-product",
                   "PRO", "--host", "download-cdn.orvane.test", "--part-size", "100k"});
        // The version's folder holds one package at a time: publishing another name for the same
        // version replaces the earlier parts.
        fs::remove_all(UpdateDir(version));
        fs::create_directories(UpdateDir(version));
        for (const std::string& part : release.Parts)
        {
            // Parts are renamed to pro but keep the volume number, so u1.001 becomes pro.001.
            const std::string extension = part.substr(part.rfind('.'));
            fs::copy_file(release.Folder + "/" + part, UpdateDir(version) + "/pro" + extension);
        }
        // The file is written anew each time and so knows the last published version only. For
        // 24.0.2, pro points to the section pro_24.0.2, marked as downloaded.
        TestSupport::WriteHostFile(root.DriveC() + "/ProgramData/OrvaneUpdater/pro/update.ini",
                                   "[general]\r\npro=pro_" + version + "\r\n[pro_" + version +
                                       "]\r\nprogress=1\r\nstatus=downloaded\r\nerror=");
    }

    // Calls the worker function directly, so the update has finished when this returns.
    bool RunUpdate() { return CoreSystem::UpdateInstallThread(core.get(), false); }

    std::vector<std::string> Backups() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(InstallDir()))
            if (entry.path().extension() == ".backup")
                found.push_back(entry.path().string());
        return found;
    }

    std::vector<TestSupport::ConfigEntry> extraConfig;
    // Must stay above root, whose initializer already asks it for the platform entries.
    TestSupport::MakerServices services;
    TestSupport::PlatformRoot root{services.PlatformEntries()};
    std::shared_ptr<CoreSystem> core = CoreSystem::GetInstance();
    Tree oldTree;
};

// A manifest text; lists in the order added, modified, deleted.
inline std::string Manifest(const std::vector<std::string>& added, const std::vector<std::string>& modified,
                            const std::vector<std::string>& deleted)
{
    auto list = [](const std::vector<std::string>& items) {
        std::string text = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            text += (i ? ", \"" : "\"");
            // Doubles backslashes for JSON: bin\core.dll is written as bin\\core.dll. Quotes are
            // not escaped, so names must not contain them.
            for (char c : items[i])
                text += c == '\\' ? std::string("\\\\") : std::string(1, c);
            text += "\"";
        }
        return text + "]";
    };
    // The text puts deleted before modified, although the parameters come the other way round.
    return "{\"filesAdded\": " + list(added) + ", \"filesDeleted\": " + list(deleted) +
           ", \"filesModified\": " + list(modified) + ", \"orvaneProduct\": \"pro\", \"orvaneVersion\": \"24.0.2\"}";
}
} // namespace UpdateFixture
