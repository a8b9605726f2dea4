// The update installation against a fixture installation: one table of
// packages (what must land, what must be rolled back, what must be refused),
// the held product executable, and a full disk during its rewrite.
#include "installer/UpdateFixture.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "Platform/FileHandles.h"
#include "System/Crc32.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace UpdateFixture;

namespace
{
// One row of the table below. Rows are filled by position, so a new field belongs at the end with
// a default, or the existing rows shift. Before and ScriptMeta have defaults because few rows need
// them.
struct PackageCase
{
    const char* Name;
    Tree InstalledExtra;     // files beside the installation before the update
    std::string Manifest;
    Tree Package;            // files in the package
    // The result expected of RunUpdate and of InstallationFinished; it also chooses which closing
    // checks a row gets.
    bool Succeeds;
    Tree Expected;           // the installation afterwards: changes to the old tree ("" removes)
    std::string LastError;   // of a failed update
    std::function<void(UpdateTest&)> Before = nullptr;
    std::string ScriptMeta = ""; // the update's script cache holds this meta.json
};

// The using declarations make both names public. A row's Before gets the fixture as an UpdateTest
// reference and casts it to this class to call InstallDir, which needs public access.
class UpdateInstallation : public UpdateTest
{
public:
    using UpdateTest::Install;
    using UpdateTest::InstallDir;
};

// Works on its own copy of the tree, so the caller's snapshot stays as it was. Because empty
// content means removal, a row cannot expect an empty file: {"data/gone.txt", ""} takes that path
// out, and does nothing if it is not there.
Tree Changed(Tree tree, const Tree& changes)
{
    for (const auto& [rel, content] : changes)
    {
        if (content.empty())
            tree.erase(rel);
        else
            tree[rel] = content;
    }
    return tree;
}

// Each row goes through the same steps: a new installation, the row's own preparation, the
// package, a snapshot, the update, then a comparison of the whole tree with the snapshot plus the
// row's changes.
TEST_F(UpdateInstallation, TableOfPackages)
{
    // More than a text to compare: the loop also uses it to tell a row that was rolled back from
    // one that was refused before any change.
    const std::string restored = "Update failed to install, restored Orvane successfully!";
    // The rows that end in a rollback list a file their package lacks: bin/core.dll in the second
    // and third, docs/LICENSE in the seventh. The manifest itself is acceptable there, so the
    // update gets past its checks and fails later.
    const std::vector<PackageCase> cases = {
        {"added, modified and deleted files, extension-less ones too",
         {},
         Manifest({"docs2\\NOTICE", "bin\\plugins\\new.dll"}, {"bin\\core.dll", "docs\\LICENSE"}, {"data\\gone.txt"}),
         {{"docs2/NOTICE", "notice"}, {"bin/plugins/new.dll", "new"}, {"bin/core.dll", "core v2"},
          {"docs/LICENSE", "new license"}},
         true,
         {{"docs2/NOTICE", "notice"}, {"bin/plugins/new.dll", "new"}, {"bin/core.dll", "core v2"},
          {"docs/LICENSE", "new license"}, {"data/gone.txt", ""}},
         ""},
        {"a listed file missing from the package",
         {{"keep/only.dat.backup", "the only copy"}},
         Manifest({"docs2\\NOTICE"}, {"bin\\core.dll", "docs\\LICENSE"}, {"data\\gone.txt"}),
         {{"docs2/NOTICE", "notice"}, {"docs/LICENSE", "new license"}},
         false,
         {{"keep/only.dat.backup", "the only copy"}},
         restored},
        {"an added file over an existing one is backed up and put back",
         {},
         Manifest({"readme.txt"}, {"bin\\core.dll"}, {}),
         {{"readme.txt", "new readme"}},
         false,
         {},
         restored},
        {"a '..' item refuses the whole update",
         {},
         Manifest({"..\\outside.txt"}, {"bin\\core.dll"}, {}),
         {{"bin/core.dll", "core v2"}},
         false,
         {},
         "Update installation information contains errors."},
        {"a manifest that is no JSON",
         {},
         "{\"filesAdded\": [",
         {},
         false,
         {},
         "Update installation information contains errors."},
        {"a backup left by an interrupted run is put back first",
         {{"bin/core.dll", ""}, {"bin/core.dll.backup", "core v1"}},
         Manifest({}, {"bin\\core.dll"}, {}),
         {{"bin/core.dll", "core v2"}},
         true,
         {{"bin/core.dll", "core v2"}},
         ""},
        {"a modified file whose older backup exists gets that older content back",
         {{"bin/core.dll.backup", "core v0"}},
         Manifest({}, {"bin\\core.dll", "docs\\LICENSE"}, {}),
         {{"bin/core.dll", "core v2"}},
         false,
         {{"bin/core.dll", "core v0"}},
         restored},
        {"a read-only listed file stops the update before anything changes",
         {},
         Manifest({"docs2\\NOTICE"}, {"bin\\core.dll"}, {"data\\gone.txt"}),
         {{"docs2/NOTICE", "notice"}, {"bin/core.dll", "core v2"}},
         false,
         {},
         "Unable to lock the files required for the installation.",
         [](UpdateTest& t) { ::chmod((static_cast<UpdateInstallation&>(t).InstallDir() + "/data/gone.txt").c_str(), 0444); }},
        {"an older copy of the executable goes once the new one is in place",
         {{"Orvane.exe.backup", "an interrupted run's copy"}},
         Manifest({}, {"Orvane.exe"}, {}),
         {{"Orvane.exe", "<new exe>"}},
         true,
         {{"Orvane.exe", "<new exe>"}},
         ""},
        {"a meta.json asset outside the update refuses the whole update",
         {},
         Manifest({"docs2\\NOTICE"}, {"bin\\core.dll"}, {}),
         {{"docs2/NOTICE", "notice"}, {"bin/core.dll", "core v2"}},
         false,
         {},
         "Update installation information contains errors.",
         nullptr,
         R"({"assets": {"scripts": {"evil": "..\\..\\evil.bat"}}, "pro": {"install_script": ["evil"]}})"},
        {"the product executable is rewritten in place",
         {},
         Manifest({}, {"Orvane.exe"}, {}),
         {{"Orvane.exe", "<new exe>"}},
         true,
         {{"Orvane.exe", "<new exe>"}},
         ""},
    };
    for (const PackageCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The rows share one fixture, so the installation is laid down again each time; otherwise
        // a row would start from what the previous one left.
        Install(c.InstalledExtra);
        // Must follow Install, because the hook changes a file that has to exist by then. An empty
        // function tests as false.
        if (c.Before)
            c.Before(*this);
        Tree package = c.Package;
        // "<new exe>" in the table is a placeholder. The bytes of the scratch executable replace
        // it here, and again in the expected tree further down, so both sides compare the same
        // content.
        if (package.count("Orvane.exe"))
            package["Orvane.exe"] = TestSupport::ReadHostFile(Scratch("exe-new"));
        Publish("U2024.0.2", "2024.0.2", c.Manifest, package);
        // The script cache is an archive of its own, placed as pro.cache next to the package parts
        // in the update's folder, so it is added after Publish.
        if (!c.ScriptMeta.empty())
        {
            const std::string cacheTree = Scratch("cache-tree");
            fs::remove_all(cacheTree);
            fs::create_directories(cacheTree);
            TestSupport::WriteHostFile(cacheTree + "/meta.json", c.ScriptMeta);
            ASSERT_EQ(TestSupport::RunProgram({"/usr/bin/7z", "a", "-t7z", UpdateDir("2024.0.2") + "/pro.cache",
                                               cacheTree + "/*"})
                          .ExitCode,
                      0);
        }
        // Cleared last, so that ErrorCount and LastError speak of the update and not of the
        // preparation.
        ErrorLog::Clear();
        // Taken after the extras and the hook, so a row's Expected lists just what the update
        // itself changes.
        const Tree before = ReadTree(InstallDir());

        EXPECT_EQ(RunUpdate(), c.Succeeds);
        EXPECT_EQ(core->InstallationFinished, c.Succeeds);
        // Old backups are in the snapshot too, so the loop below takes them out unless the row
        // names them. In the sixth row bin/core.dll.backup is dropped from the expected tree; in
        // the second keep/only.dat.backup is named in Expected and has to survive. The length test
        // keeps the 7-character substr within range.
        Tree expected = Changed(before, c.Expected);
        // Both counts are needed: the snapshot may hold an executable that the row does not expect
        // to change, and its old bytes must then stay.
        if (expected.count("Orvane.exe") && c.Expected.count("Orvane.exe"))
            expected["Orvane.exe"] = TestSupport::ReadHostFile(Scratch("exe-new"));
        // Backups of this update are gone either way; an unrelated one stays.
        if (c.Succeeds || c.LastError == restored)
            for (const auto& [rel, content] : before)
                if (rel.size() > 7 && rel.substr(rel.size() - 7) == ".backup" && !c.Expected.count(rel))
                    expected.erase(rel);
        // Comparing whole trees also catches a stray temporary, a forgotten backup or an extra
        // file, not just wrong contents.
        EXPECT_EQ(ReadTree(InstallDir()), expected);
        // The "..\outside.txt" item, taken from C:\inst, would land here, beyond the reach of the
        // tree comparison.
        EXPECT_FALSE(fs::exists(root.DriveC() + "/outside.txt"));
        if (c.Succeeds)
        {
            EXPECT_EQ(ErrorLog::ErrorCount(), 0u) << ErrorLog::LastError();
            EXPECT_FALSE(fs::exists(UpdateDir("2024.0.2")));
            // The count is 1 in each succeeding row; it must not add up over the rows.
            EXPECT_EQ(core->UpdatesDone, 1);
            EXPECT_EQ(core->StoredVersion, L"2024.0.2");
        }
        else
        {
            EXPECT_EQ(ErrorLog::LastError(), c.LastError);
            // After a failure the package parts remain, whereas success removes the update's
            // folder.
            EXPECT_TRUE(fs::exists(UpdateDir("2024.0.2") + "/pro.001"));
        }
        ::chmod((InstallDir() + "/data/gone.txt").c_str(), 0644);
    }
}

TEST_F(UpdateInstallation, AHeldListedFileStopsTheUpdateBeforeAnythingChanges)
{
    const std::string held = InstallDir() + "/bin/core.dll";
    // Opened without sharing, and the handle is not closed by the callback, so the updater's own
    // open of core.dll must fail.
    TestSupport::HolderProcess holder([&] {
        return Platform::OpenFile(L"C:\\inst\\bin\\core.dll", Platform::FileAccessRead | Platform::FileAccessWrite,
                                  Platform::FileShareNone, Platform::FileDisposition::OpenExisting) != nullptr;
    });
    ASSERT_TRUE(holder.Held());
    // The manifest also adds a file that nobody holds. If docs2/NOTICE appeared, the locks would
    // have been taken too late.
    Publish("U2024.0.2", "2024.0.2", Manifest({"docs2\\NOTICE"}, {"bin\\core.dll"}, {}),
            {{"docs2/NOTICE", "n"}, {"bin/core.dll", "core v2"}});
    const Tree before = ReadTree(InstallDir());
    // Read after Publish and before the run, so the comparison covers the update's own effect on
    // the ini.
    const std::string ini = TestSupport::ReadHostFile(root.DriveC() + "/ProgramData/OrvaneUpdater/pro/update.ini");
    EXPECT_FALSE(RunUpdate());
    EXPECT_EQ(ReadTree(InstallDir()), before);
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/ProgramData/OrvaneUpdater/pro/update.ini"), ini);
    // The dumped record is JSON, which doubles each backslash, and the C++ literal doubles it
    // again: C:\inst is C:\\inst in the dump and needs four backslashes in the source.
    const auto records = ErrorLog::Records();
    bool named = false;
    for (const auto& record : records)
        named = named || record.dump().find("Unable to lock file: C:\\\\inst\\\\bin\\\\core.dll") != std::string::npos;
    EXPECT_TRUE(named);
}

// update000 runs without the option: the installation's own choice decides the key.
TEST_F(UpdateInstallation, TheInstallationsSubversionChoiceStays)
{
    // The choice is on while the uninstall data and the registry entry are written, then switched
    // off as in a run without the option. Only what was stored can bring it back.
    core->IncludeSubversion = true;
    PathSet files, folders;
    ASSERT_TRUE(core->WriteUninstallData(L"C:\\inst", files, folders));
    ASSERT_TRUE(core->WriteRegistryEntry(L"C:\\inst", true));
    core->IncludeSubversion = false;
    // Dropping the data in memory forces the update to read the choice from disk.
    core->Uninstall = nullptr;
    Publish("U2024.0.2", "2024.0.2", Manifest({"docs2\\NOTICE"}, {}, {}), {{"docs2/NOTICE", "n"}});
    ASSERT_TRUE(RunUpdate()) << ErrorLog::LastError();

    // Dropped again, so the check reads the file as the update left it and not a copy still in
    // memory.
    core->Uninstall = nullptr;
    ASSERT_TRUE(core->ReadUninstallData(L"C:\\inst"));
    EXPECT_TRUE(core->Uninstall->IncludeSubversion);
    // With the choice on, the key carries the full version, "Orvane_24.0.2"; without it the name
    // would be "Orvane_24", as the test of the renewed uninstall data shows.
    EXPECT_EQ(core->GetRegistryKeyName(true, true), L"Orvane_24.0.2");
    EXPECT_TRUE(core->HasRegistryEntry());
    // Going back to the old version makes the lookup search for that version's key, which the
    // update must have removed.
    core->StoredVersion = L"2024.0.1";
    EXPECT_FALSE(core->HasRegistryEntry()) << "the old key stays";
}

// The administrator install takes product and version from uninstall000.dat and
// installs from the administrator's folder, which it leaves as it was.
TEST_F(UpdateInstallation, AdministratorInstallFromItsFolder)
{
    const std::string tree = Scratch("admin-package");
    WriteTree(tree, {{"bin/core.dll", "core v2"}});
    // The manifest travels inside the package, next to the files it lists.
    TestSupport::WriteHostFile(tree + "/installationData.json", Manifest({}, {"bin\\core.dll"}, {}));
    // The release is made for version 24.0.1, the one the installation must turn out to have, and
    // split into parts, which is why the copy below is a loop.
    const TestSupport::GeneratedRelease release = services.MakeRelease(
        tree, {"--kind", "update", "--name", "A2024.0.2", "--storage-path", "Updates/A2024.0.2", "--token", "?sv=u",
               "--password", "pw-admin", "--version", "2024.0.2", "--for-version", "24.0.1", "--for-product",
               "ORV24PRO", "--host", "download-cdn.orvane.test", "--part-size", "100k"});
    const std::string deploy = root.DriveC() + "/Deploy/2024.0.2";
    fs::create_directories(deploy);
    // Only the part's extension is kept, from the last dot on, so the part ending in ".001"
    // becomes orv24pro.001.
    for (const std::string& part : release.Parts)
        fs::copy_file(release.Folder + "/" + part, deploy + "/orv24pro" + part.substr(part.rfind('.')));
    core->Mode = SYSADMIN_INSTALL;
    core->SysadminUpdatePath = L"C:\\Deploy";
    // With both arguments empty, the values checked after the run can only have been worked out by
    // the run itself.
    core->ProductArgument.clear();
    core->VersionArgument.clear();

    ASSERT_TRUE(CoreSystem::UpdateInstallThread(core.get(), true)) << ErrorLog::LastError();
    // The product comes out with a capital P while the parts are named in lower case, so the
    // search for them has to bridge that difference.
    EXPECT_EQ(core->ProductArgument, "orv24Pro");
    EXPECT_EQ(core->VersionArgument, "24.0.1");
    EXPECT_EQ(TestSupport::ReadHostFile(InstallDir() + "/bin/core.dll"), "core v2");
    // The administrator's folder is a source and keeps its parts, unlike the update folder of a
    // normal update. The working folder for the extracted files must be gone.
    EXPECT_TRUE(fs::exists(deploy + "/orv24pro.001"));
    EXPECT_FALSE(fs::exists(root.DriveC() + "/ProgramData/OrvaneUpdater/extracted"));
    core->SysadminUpdatePath.clear();
}

TEST_F(UpdateInstallation, AnArchiveThatDoesNotOpenChangesNothing)
{
    Publish("U2024.0.2", "2024.0.2", Manifest({"docs2\\NOTICE"}, {"bin\\core.dll"}, {}),
            {{"docs2/NOTICE", "n"}, {"bin/core.dll", "core v2"}});
    // The package stays as published; only the password in the release configuration changes. This
    // has to come after Publish, which provides the entry being edited.
    nlohmann::json config = nlohmann::json::parse(services.ReleaseConfig());
    config["updateLists"][0]["updates"][0]["password"] = "not the password";
    services.SetReleaseConfig(config.dump());
    const Tree before = ReadTree(InstallDir());
    EXPECT_FALSE(RunUpdate());
    EXPECT_EQ(ErrorLog::LastError(), "Extracting update has failed.");
    EXPECT_EQ(ReadTree(InstallDir()), before);
    // Extraction comes before the backups, so a package that cannot be opened must not leave any
    // behind.
    EXPECT_TRUE(Backups().empty());
}

TEST_F(UpdateInstallation, SuccessRenewsUninstallDataAndUpdateIni)
{
    Publish("U2024.0.2", "2024.0.2", Manifest({"docs2\\NOTICE"}, {}, {"data\\gone.txt"}), {{"docs2/NOTICE", "n"}});
    ASSERT_TRUE(RunUpdate());
    // Without this the checks could see the object the update worked with instead of the file it
    // wrote.
    core->Uninstall = nullptr;
    ASSERT_TRUE(core->ReadUninstallData(L"C:\\inst"));
    const UninstallData& data = *core->Uninstall;
    EXPECT_EQ(data.Version, L"2024.0.2");
    // The file list follows the manifest: an added path joins it and a deleted one leaves it.
    EXPECT_TRUE(data.Files.count(L"docs2\\NOTICE"));
    EXPECT_FALSE(data.Files.count(L"data\\gone.txt"));
    // The folder part of an extension-less file is its parent, not the file.
    EXPECT_TRUE(data.Folders.count(L"docs2"));
    EXPECT_FALSE(data.Folders.count(L"docs2\\NOTICE"));
    const std::string ini = TestSupport::ReadHostFile(root.DriveC() + "/ProgramData/OrvaneUpdater/pro/update.ini");
    // The finished update must no longer be named in update.ini, or it would still be on record
    // there as one to install.
    EXPECT_EQ(ini.find("pro_2024.0.2"), std::string::npos) << ini;
    // The Uninstall entry and the Start Menu link now carry the new version.
    EXPECT_TRUE(core->HasRegistryEntry());
    EXPECT_EQ(core->GetRegistryKeyName(false, false), L"Orvane_24");
    // Reads the entry back as stored, since finding the key alone would not show which version it
    // displays.
    RegEntries entries;
    ASSERT_TRUE(core->ReadRegistryInfo(entries));
    EXPECT_EQ(entries.DisplayVersion, L"2024.0.2");
    EXPECT_TRUE(fs::exists(root.DriveC() + "/ProgramData/Microsoft/Windows/Start Menu/Programs/Orvane 2024.lnk"));
}

// The compare tool's package, installed by the update installer, turns the
// installation into the update build.
TEST_F(UpdateInstallation, ABakedPackageTurnsTheInstallationIntoTheUpdateBuild)
{
    const std::string current = Scratch("build-current");
    const std::string update = Scratch("build-update");
    WriteTree(current, oldTree);
    // The changes made here give the counts checked below: two modified (Orvane.exe and
    // bin/core.dll), two added (docs2/NOTICE and lib/x/y.dll) and one deleted (data/gone.txt).
    Tree updateTree = oldTree;
    updateTree["Orvane.exe"] = TestSupport::ReadHostFile(Scratch("exe-new"));
    // The length differs from the old content on purpose, so the file counts as modified even if
    // both builds carry the same time.
    updateTree["bin/core.dll"] = "core v2, longer";
    updateTree["docs2/NOTICE"] = "notice";
    updateTree["lib/x/y.dll"] = "y";
    updateTree.erase("data/gone.txt");
    WriteTree(update, updateTree);
    // Equal time and length would count as unchanged: the new build is younger.
    TestSupport::SetModifiedTime(update + "/Orvane.exe", 1700000100);

    // A system of its own plays the compare tool, so nothing it holds in memory can help the
    // installer, which is run through core.
    CoreSystem tool;
    std::atomic<float> progress{0.0f};
    std::string version;
    ProductType product = NONE;
    std::vector<CompareEntry> entries;
    std::int32_t added = 0, modified = 0, deleted = 0;
    // The comparison fills version, product and entries, and the packaging call below takes them
    // as its input; the two must run in this order.
    ASSERT_TRUE(CoreSystem::CompareThread(&tool, ZPath(current), ZPath(update), &progress, &version, &product,
                                          &entries, &added, &modified, &deleted));
    EXPECT_EQ(version, "24.0.2");
    EXPECT_EQ(added, 2);
    EXPECT_EQ(modified, 2);
    EXPECT_EQ(deleted, 1);
    const std::string package = Scratch("baked");
    ASSERT_TRUE(CoreSystem::CreateUpdatePackageThread(&tool, ZPath(update), ZPath(package), &version, &product,
                                                      &entries, &progress));

    // Publishes the folder as the tool made it, with the tool's own manifest rather than one
    // written by the test.
    PublishTree("U2024.0.2", "2024.0.2", package);
    ASSERT_TRUE(RunUpdate()) << ErrorLog::LastError();
    const Tree installed = ReadTree(InstallDir());
    // Together with the size check this demands equal trees, but names the file that differs. The
    // count comes first because at() throws on a missing path.
    for (const auto& [rel, content] : updateTree)
        EXPECT_TRUE(installed.count(rel) && installed.at(rel) == content) << rel;
    EXPECT_EQ(installed.size(), updateTree.size());
    EXPECT_TRUE(Backups().empty());
}

// Orvane.exe's rewrite runs out of room on a small file system: the old bytes
// go back and every other file of the update is rolled back.
TEST_F(UpdateInstallation, FullDiskDuringTheExecutableRewrite)
{
    // The old executable is still held open from the set-up. It has to be let go before its folder
    // is deleted and covered by the mount, and is locked anew once the new tree is in place.
    core->UnlockExecutable();
    const std::string mountPoint = InstallDir();
    fs::remove_all(mountPoint);
    fs::create_directories(mountPoint);
    // A file system of 160 KiB mounted over the installation folder gives a real lack of space.
    // Mounting needs rights that a test run may not have, so the test is then skipped.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=160k") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root)";
    // The destructor unmounts on each way out, also when an ASSERT returns early. The detaching
    // form works even while core still has the executable open. It is declared after the mount
    // succeeded, so a skipped test does not unmount anything.
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // A big new executable that cannot fit, a small old one.
    oldTree["Orvane.exe"] = TestSupport::ReadHostFile(Scratch("exe-old"));
    WriteTree(mountPoint, oldTree);
    PathSet files, folders;
    ASSERT_TRUE(core->WriteUninstallData(L"C:\\inst", files, folders));
    core->Uninstall = nullptr;
    // The lock must be on the file inside the mount, since that is the one the update rewrites.
    ASSERT_NE(core->LockExecutable(L"C:\\inst\\Orvane.exe"), nullptr);
    std::string bigExe = TestSupport::ReadHostFile(Scratch("exe-new"));
    // Padding keeps the beginning of the real executable. The result is 400 KiB, more than the
    // whole 160 KiB file system, so the rewrite cannot succeed however much is freed.
    bigExe.resize(400 * 1024, 'x');
    // core.dll is small enough to go in, so its return to the old content shows that a failed
    // executable takes the other files back with it.
    Publish("U2024.0.2", "2024.0.2", Manifest({}, {"bin\\core.dll", "Orvane.exe"}, {}),
            {{"bin/core.dll", "core v2"}, {"Orvane.exe", bigExe}});
    const Tree before = ReadTree(mountPoint);
    EXPECT_FALSE(RunUpdate());
    EXPECT_EQ(ReadTree(mountPoint), before);
    // Two messages are expected: a record for the executable put back in place, and as the last
    // error the one for the update as a whole.
    bool restoredLine = false;
    for (const auto& record : ErrorLog::Records())
        restoredLine = restoredLine ||
                       record.dump().find("Failed to update Orvane.exe, restored to previous version.") != std::string::npos;
    EXPECT_TRUE(restoredLine);
    EXPECT_EQ(ErrorLog::LastError(), "Update failed to install, restored Orvane successfully!");
}

// A process outside the program (a viewer, the product itself) that has a
// listed file open takes no lock that our open would meet, yet it would go on
// with the old file: the update waits for it like for an exclusive holder.
TEST_F(UpdateInstallation, AFileAnotherProcessHasOpenStopsTheUpdate)
{
    const std::string license = InstallDir() + "/docs/LICENSE";
    // A plain read-only open that takes no lock. The descriptor is not closed by the callback, so
    // the file stays open until Release.
    TestSupport::HolderProcess holder([&] { return ::open(license.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(holder.Held());
    Publish("U2024.0.2", "2024.0.2", Manifest({}, {"bin\\core.dll", "docs\\LICENSE"}, {}),
            {{"bin/core.dll", "core v2"}, {"docs/LICENSE", "new license"}});
    const Tree before = ReadTree(InstallDir());
    EXPECT_FALSE(RunUpdate());
    EXPECT_EQ(ErrorLog::LastError(), "Unable to lock the files required for the installation.");
    EXPECT_EQ(ReadTree(InstallDir()), before);
    // The same package is run again without publishing it anew, which shows that the refused
    // attempt left the update ready to install and that the open file was the sole obstacle.
    holder.Release();
    ErrorLog::Clear();
    EXPECT_TRUE(RunUpdate()) << ErrorLog::LastError();
}

// The disk fills up while the update's files go in: the update fails and the
// rollback, which renames the old files back and needs no room, leaves the old build.
TEST_F(UpdateInstallation, FullDiskDuringTheApplyLeavesTheOldBuild)
{
    core->UnlockExecutable();
    const std::string mountPoint = InstallDir();
    fs::remove_all(mountPoint);
    fs::create_directories(mountPoint);
    // 200 KiB is chosen to hold the old tree and one replaced file, but not the second.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root)";
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // The old 60 KiB and the new 70 KiB of big.dat make 130 KiB and fit side by side, so there is
    // a finished replacement to undo. The 300 KiB LICENSE exceeds the whole file system and is
    // sure to fail.
    oldTree["bin/big.dat"] = std::string(60 * 1024, 'o');
    WriteTree(mountPoint, oldTree);
    PathSet files, folders;
    for (const auto& [rel, content] : oldTree)
        files.insert(ToWide(rel));
    ASSERT_TRUE(core->WriteUninstallData(L"C:\\inst", files, folders));
    core->Uninstall = nullptr;
    ASSERT_NE(core->LockExecutable(L"C:\\inst\\Orvane.exe"), nullptr);
    // The first modified file fits beside its moved-aside old one, the second does not.
    Publish("U2024.0.2", "2024.0.2",
            Manifest({"docs2\\NOTICE"}, {"bin\\big.dat", "docs\\LICENSE"}, {"data\\gone.txt"}),
            {{"docs2/NOTICE", "notice"}, {"bin/big.dat", std::string(70 * 1024, 'n')},
             {"docs/LICENSE", std::string(300 * 1024, 'l')}});
    const Tree before = ReadTree(mountPoint);
    EXPECT_FALSE(RunUpdate());
    EXPECT_EQ(ErrorLog::LastError(), "Update failed to install, restored Orvane successfully!");
    EXPECT_EQ(ReadTree(mountPoint), before);
    // A Tree maps files to contents, so an empty folder left by the rollback could go unnoticed in
    // the comparison above.
    EXPECT_FALSE(fs::exists(mountPoint + "/docs2"));
    EXPECT_TRUE(fs::exists(UpdateDir("2024.0.2") + "/pro.001"));
}

// Manifest paths that reach their file through a folder link inside the
// installation folder are refused before anything is written or deleted.
TEST_F(UpdateInstallation, PathsThroughAFolderLinkAreRefused)
{
    const std::string outside = root.DriveC() + "/elsewhere";
    // Each manifest also lists the harmless bin\core.dll. That it stays old shows one bad path
    // refuses the whole update, not just that item.
    const struct
    {
        const char* Name;
        std::string Manifest;
    } cases[] = {
        {"an added file", Manifest({"linked\\new.txt"}, {"bin\\core.dll"}, {})},
        {"a modified file", Manifest({}, {"bin\\core.dll", "linked\\victim.txt"}, {})},
        {"a deleted file", Manifest({}, {"bin\\core.dll"}, {"linked\\victim.txt"})},
        {"a link deeper down", Manifest({}, {"bin\\core.dll"}, {"bin\\deep\\victim.txt"})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Lays the installation down anew, so the links made below do not exist yet; creating one
        // over an existing name would throw.
        Install();
        fs::remove_all(outside);
        TestSupport::WriteFileAt(outside + "/victim.txt", "not the product's", 1700000000);
        // Through this link C:\inst\linked\victim.txt is C:\elsewhere\victim.txt. The path has no
        // ".." in it, so a check of the text alone would accept it.
        fs::create_directory_symlink(outside, InstallDir() + "/linked");
        // The second link sits one level down, so looking at the first component of a path is not
        // enough.
        fs::create_directory_symlink(outside, InstallDir() + "/bin/deep");
        Publish("U2024.0.2", "2024.0.2", c.Manifest,
                {{"bin/core.dll", "core v2"}, {"linked/new.txt", "new"}, {"linked/victim.txt", "overwritten"}});
        const Tree before = ReadTree(InstallDir());
        ErrorLog::Clear();
        EXPECT_FALSE(RunUpdate());
        EXPECT_EQ(ErrorLog::LastError(), "Update installation information contains errors.");
        // Shows that victim.txt was neither overwritten nor deleted and that new.txt did not
        // arrive. The extra parentheses keep the macro from splitting the braces at their comma.
        EXPECT_EQ(ReadTree(outside), (Tree{{"victim.txt", "not the product's"}}));
        EXPECT_EQ(ReadTree(InstallDir()), before);
        bool logged = false;
        for (const auto& record : ErrorLog::Records())
            logged = logged || record.dump().find("a path through a folder link") != std::string::npos;
        EXPECT_TRUE(logged);
    }
}

// The update name from the web service picks a folder below the installation: a
// name with a path in it is skipped, logged, and nothing lands anywhere.
TEST_F(UpdateInstallation, AnUpdateNameThatIsAPathIsSkipped)
{
    Publish("U2024.0.2", "2024.0.2", Manifest({"docs2\\NOTICE"}, {}, {}), {{"docs2/NOTICE", "n"}});
    // A parent path with backslashes, one with slashes, and a name with a drive letter.
    for (const char* name : {"..\\..\\..\\tmp\\x", "../x", "C:x"})
    {
        SCOPED_TRACE(name);
        // Starts from the configuration now in place and replaces the name in it, so the next name
        // simply takes over from the last.
        nlohmann::json config = nlohmann::json::parse(services.ReleaseConfig());
        config["updateLists"][0]["updates"][0]["name"] = name;
        services.SetReleaseConfig(config.dump());
        const Tree before = ReadTree(InstallDir());
        ErrorLog::Clear();
        // The notice is looked for on standard output, so the capture has to start before the run,
        // and it is ended before the checks.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(RunUpdate());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("cannot name a folder; the update is skipped."), std::string::npos) << out;
        EXPECT_EQ(ReadTree(InstallDir()), before);
        // Scripts go to Various\Scripts\<name> in the installation. From C:\inst\Various\Scripts,
        // three steps up reach C:\, so the first name would end at C:\tmp\x.
        EXPECT_FALSE(fs::exists(root.DriveC() + "/tmp"));
        EXPECT_FALSE(fs::exists(root.DriveC() + "/x"));
        // "../x" would land inside Various, so the absence of that folder shows that nothing was
        // created for any of the names.
        EXPECT_FALSE(fs::exists(InstallDir() + "/Various"));
    }
}

// An update whose meta.json names its scripts in the "/category/name" form (or
// without the leading "/"): the update download fetches them into the script
// cache, and the installation runs them.
TEST_F(UpdateInstallation, AScriptOfTheUpdateRunsThroughDownloadAndInstall)
{
    const std::string marker = Scratch("script-ran");
    const std::string tree = Scratch("script-package");
    WriteTree(tree, {{"docs2/NOTICE", "notice"}});
    TestSupport::WriteHostFile(tree + "/installationData.json", Manifest({"docs2\\NOTICE"}, {}, {}));
    PublishTree("U2024.0.2", "2024.0.2", tree);
    // Takes away the local copy and its record in update.ini, so that the download has to fetch
    // the update and build the script cache itself.
    fs::remove_all(UpdateDir("2024.0.2"));
    fs::remove(root.DriveC() + "/ProgramData/OrvaneUpdater/pro/update.ini");
    // The service path writes the version with underscores, 2024_0_2 for 2024.0.2. The list under
    // "pro" runs s1 before s2.
    services.PutContentFile("downloadmanager/updates/2024_0_2/meta.json",
                            R"({"assets": {"scripts": {"s1": "/scripts/s1.sh", "s2": "scripts/s2.sh"}},
                                "pro": {"install_script": ["s1", "s2"]}})");
    // To a shell the "#set" line is a plain comment. The marker can hold C:\inst only if the
    // installer fills in that variable before the script runs.
    services.PutContentFile("downloadmanager/updates/2024_0_2/scripts/s1.sh",
                            "#set installation_dir=\nprintf '%s' \"$installation_dir\" > '" + marker + "'\n");
    // The same asset named without its leading "/" is fetched from the same place.
    services.PutContentFile("downloadmanager/updates/2024_0_2/scripts/s2.sh", "printf ' and s2' >> '" + marker + "'\n");

    // The two halves run in different modes: the download as UPDATER, then the installation as
    // UPDATE_INSTALLER.
    core->Mode = UPDATER;
    auto engine = std::make_shared<CoreDownload>();
    ASSERT_TRUE(engine->UpdateThread(false)) << ErrorLog::LastError();
    // The cache must come from the download, since the test did not put one there; without it the
    // installation would have no scripts to run.
    ASSERT_TRUE(fs::exists(UpdateDir("2024.0.2") + "/pro.cache"));
    core->Mode = UPDATE_INSTALLER;
    ErrorLog::Clear();
    ASSERT_TRUE(RunUpdate()) << ErrorLog::LastError();
    EXPECT_EQ(TestSupport::ReadHostFile(InstallDir() + "/docs2/NOTICE"), "notice");
    // The scripts are kept under the update's name, with their category folder below it.
    EXPECT_TRUE(fs::exists(InstallDir() + "/Various/Scripts/U2024.0.2/scripts/s1.sh"));
    ASSERT_TRUE(fs::exists(marker)) << "the update's script did not run";
    // s1 writes the file anew with ">" and s2 appends with ">>", so this exact text proves that
    // both ran, and in the listed order; the other way round s1 would wipe out what s2 wrote.
    EXPECT_EQ(TestSupport::ReadHostFile(marker), "C:\\inst and s2");
}
} // namespace
