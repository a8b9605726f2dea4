// Baking an update package from a compare's entries: copied files, the
// manifest, the product words, and the output folders that are refused.
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// Handed to the WriteFileAt calls in this file as the last argument, so files written by different
// tests do not differ by it.
constexpr std::int64_t T = 1700000000;

// Walks the whole tree below the folder and counts regular files, not folders: a tree of
// bin/core.dll and docs/LICENSE gives 2. A folder that does not exist makes the iterator throw, so
// the caller must be sure it is there.
std::size_t CountFiles(const std::string& folder)
{
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Holds a small update build in /upd and a current build in /cur, with entries describing the
// difference between them. Bake turns the entries into a package in /out, and the tests then read
// that folder, the error log and progress.
class UpdatePackage : public TestSupport::PlatformRootTest
{
public:
    void SetUp() override
    {
        // The log is shared by the whole process; without this, the tests that read the last error
        // or count errors would see those of an earlier test.
        ErrorLog::Clear();
        TestSupport::WriteFileAt(Upd("docs/LICENSE"), "license", T);
        TestSupport::WriteFileAt(Upd("bin/core.dll"), "core v2", T);
        TestSupport::WriteFileAt(Upd("Orvane.exe"), "exe", T);
        TestSupport::WriteFileAt(Cur("bin/core.dll"), "core v1", T);
        TestSupport::WriteFileAt(Cur("old.txt"), "old", T);
    }
    std::string Upd(const std::string& rel) const { return root.DriveC() + "/upd/" + rel; }
    std::string Cur(const std::string& rel) const { return root.DriveC() + "/cur/" + rel; }
    std::string Out(const std::string& rel) const { return root.DriveC() + "/out/" + rel; }

    // Calls the bake directly instead of starting it as a task, so its result, progress and the
    // files it wrote can be checked as soon as it returns. The arguments go in as pointers and
    // live until then.
    bool Bake(const std::vector<CompareEntry>& changed, ProductType product = PRO,
              const std::string& version = "24.1.3", const std::wstring& output = L"C:\\out")
    {
        return CoreSystem::CreateUpdatePackageThread(&system, L"C:\\upd", output, &version, &product, &changed,
                                                     &progress);
    }
    // Runs a compare so the system knows the current build of these entries.
    void CompareFirst()
    {
        std::string v;
        ProductType p = NONE;
        std::vector<CompareEntry> e;
        std::int32_t a = 0, m = 0, d = 0;
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(system.StartCompare(L"C:\\cur", L"C:\\upd", progress, v, p, e, a, m, d));
        // The locals handed to StartCompare must outlive its task, so the helper stays here until
        // the task has ended.
        while (system.IsTaskRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    CoreSystem system;
    // Starts at a value outside 0 to 1, so a test can tell a bake that never reported progress
    // (-1) from one that finished (1).
    std::atomic<float> progress{-1.0f};
    // The second field is 1 for a folder and 0 for a file. The folder docs does not appear in the
    // expected manifest, only the file below it does. Orvane.exe is in the update build but not in
    // this list, so a bake must leave it out.
    const std::vector<CompareEntry> entries = {{COMPARE_MODIFIED, 0, L"bin\\core.dll"},
                                               {COMPARE_ADDED, 1, L"docs"},
                                               {COMPARE_ADDED, 0, L"docs\\LICENSE"},
                                               {COMPARE_DELETED, 0, L"old.txt"}};
};

TEST_F(UpdatePackage, CopiesChangedFilesAndWritesTheManifest)
{
    // A previous package in the output folder gives way to the new one.
    TestSupport::WriteFileAt(Out("stale/leftover.txt"), "x", T);
    // The manifest lists the leftover file, which makes the folder a complete previous package.
    // With a file it does not list, the bake would refuse the folder, as a test further down
    // shows.
    TestSupport::WriteFileAt(Out("installationData.json"),
                             R"({"filesAdded": ["stale\\leftover.txt"], "orvaneProduct": "pro", "orvaneVersion": "1.0.0"})", T);
    ASSERT_TRUE(Bake(entries));
    EXPECT_EQ(TestSupport::ReadHostFile(Out("bin/core.dll")), "core v2");
    // An extension-less file below a new folder is a file, not a folder.
    EXPECT_TRUE(fs::is_regular_file(Out("docs/LICENSE")));
    EXPECT_EQ(TestSupport::ReadHostFile(Out("docs/LICENSE")), "license");
    EXPECT_FALSE(fs::exists(Out("stale")));
    // The three are bin/core.dll, docs/LICENSE and the manifest; old.txt is deleted by the update
    // and so is only named in the manifest.
    EXPECT_EQ(CountFiles(root.DriveC() + "/out"), 3u);
    // Compared as text, so the order of the keys, the spacing and the doubled backslashes all
    // count.
    EXPECT_EQ(TestSupport::ReadHostFile(Out("installationData.json")),
              R"({"filesAdded": ["docs\\LICENSE"], "filesDeleted": ["old.txt"], "filesModified": ["bin\\core.dll"], )"
              R"("orvaneProduct": "pro", "orvaneVersion": "24.1.3"})");
    EXPECT_EQ(progress, 1.0f);
}

TEST_F(UpdatePackage, ProductLinesAndDeletedOnlyPackages)
{
    // The folder entry "gone" must not reach filesDeleted, only the file in it.
    const std::vector<CompareEntry> deletedOnly = {{COMPARE_DELETED, 1, L"gone"}, {COMPARE_DELETED, 0, L"gone\\a.txt"}};
    for (const auto& [product, word] : std::vector<std::pair<ProductType, std::string>>{
             {PRO, "pro"}, {STANDARD, "pro"}, {TRIAL, "pro"}, {COMMERCIAL, "pro"}, {STUDENT, "student"}})
    {
        // Four of the products share the word "pro", so the number is what tells them apart in a
        // failure message.
        SCOPED_TRACE(word + std::to_string(product));
        // From the second round on, the output folder holds the package of the round before, which
        // has to be accepted and replaced.
        ASSERT_TRUE(Bake(deletedOnly, product));
        EXPECT_EQ(CountFiles(root.DriveC() + "/out"), 1u);
        EXPECT_EQ(TestSupport::ReadHostFile(Out("installationData.json")),
                  R"({"filesAdded": [], "filesDeleted": ["gone\\a.txt"], "filesModified": [], "orvaneProduct": ")" +
                      word + R"(", "orvaneVersion": "24.1.3"})");
    }
}

TEST_F(UpdatePackage, NothingToBakeLeavesEverythingAlone)
{
    // This file is no part of a package, so a bake that got as far as the output folder would log
    // a refusal. No error at all shows that the next three calls end before that.
    TestSupport::WriteFileAt(Out("keep.txt"), "k", T);
    EXPECT_FALSE(Bake({}, PRO));
    EXPECT_FALSE(Bake(entries, NONE));
    EXPECT_FALSE(Bake(entries, VIEWER));
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    EXPECT_EQ(progress, -1.0f);
    EXPECT_TRUE(fs::exists(Out("keep.txt")));

    // Unlike the calls above, an empty version is logged as an error, and the message is about the
    // version, not about keep.txt.
    EXPECT_FALSE(Bake(entries, PRO, ""));
    EXPECT_EQ(ErrorLog::LastError(), "Unable to determine Orvane version!");
    EXPECT_FALSE(fs::exists(Out("installationData.json")));
}

TEST_F(UpdatePackage, AFailedCopyFailsTheBake)
{
    // The update build changed after the compare.
    fs::remove(Upd("docs/LICENSE"));
    // The entries still name docs\\LICENSE, and bin\\core.dll stands before it in the list, so the
    // copy can fail when part of the package is already written.
    EXPECT_FALSE(Bake(entries));
    EXPECT_NE(ErrorLog::LastError().find("Unable to copy a file into the update package: "), std::string::npos);
    EXPECT_FALSE(fs::exists(Out("installationData.json")));
    // What the bake wrote went again: the folder can be baked into once the build is whole.
    EXPECT_TRUE(fs::is_empty(root.DriveC() + "/out"));
    TestSupport::WriteFileAt(Upd("docs/LICENSE"), "license", T);
    EXPECT_TRUE(Bake(entries));
}

// Every entry below the folder, "/" after folders and "@" after links.
std::vector<std::string> Tree(const std::string& folder)
{
    std::vector<std::string> entries;
    // The iterator does not enter linked folders, so what lies behind a link is not listed here
    // and needs a Tree call of its own.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = fs::relative(it->path(), folder).string();
        // The link is asked about first because is_directory follows it: a link to a folder would
        // otherwise be marked "/" instead of "@".
        entries.push_back(name + (it->is_symlink() ? "@" : it->is_directory() ? "/" : ""));
    }
    // Directory iteration has no fixed order; two lists of the same tree are only equal once
    // sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Only an empty folder or a previous package is emptied: a mistyped output
// folder keeps everything, and nothing outside it is touched either.
TEST_F(UpdatePackage, AnOutputFolderThatIsNoPackageIsRefusedWhole)
{
    // Lists a\\b.txt alone. The cases below that hold this manifest and a/b.txt would pass as a
    // package but for the one thing added to them.
    const std::string manifest = R"({"filesAdded": ["a\\b.txt"], "orvaneProduct": "pro", "orvaneVersion": "1.0.0"})";
    struct Case
    {
        const char* Name;
        // Pairs of path and content; a path ending in "/" makes an empty folder instead of a file.
        std::vector<std::pair<std::string, std::string>> Files; // below the output folder
        bool LinkOut;                                           // plus a link to a folder elsewhere
    };
    const Case cases[] = {
        {"photos", {{"holiday/beach.jpg", "jpeg"}, {"me.png", "png"}}, false},
        {"a package and a file of the user", {{"installationData.json", manifest}, {"a/b.txt", "b"}, {"notes.txt", "n"}}, false},
        {"a package and a folder it does not list", {{"installationData.json", manifest}, {"a/b.txt", "b"}, {"x/", ""}}, false},
        {"a manifest that is not one", {{"installationData.json", "{not json"}, {"a/b.txt", "b"}}, false},
        {"a manifest deeper down only", {{"sub/installationData.json", manifest}}, false},
        {"a package with a link in it", {{"installationData.json", manifest}, {"a/b.txt", "b"}}, true},
    };
    const std::string output = root.DriveC() + "/out";
    const std::string elsewhere = root.DriveC() + "/elsewhere";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Each case starts from nothing. remove_all deletes a link itself and does not follow it.
        fs::remove_all(output);
        fs::remove_all(elsewhere);
        TestSupport::WriteFileAt(elsewhere + "/precious.txt", "p", T);
        fs::create_directories(output);
        for (const auto& [path, text] : c.Files)
        {
            if (path.back() == '/')
                fs::create_directories(output + "/" + path);
            else
                TestSupport::WriteFileAt(output + "/" + path, text, T);
        }
        // The link goes into /out/a, which exists because the case with LinkOut also writes
        // a/b.txt.
        if (c.LinkOut)
            fs::create_directory_symlink(elsewhere, output + "/a/link");
        const std::vector<std::string> before = Tree(output);
        ErrorLog::Clear();
        EXPECT_FALSE(Bake(entries));
        EXPECT_NE(ErrorLog::LastError().find("The output folder holds files that are not an update package"),
                  std::string::npos)
            << ErrorLog::LastError();
        EXPECT_EQ(Tree(output), before);
        // A deletion that followed the link would have taken this file.
        EXPECT_EQ(Tree(elsewhere), std::vector<std::string>{"precious.txt"});
    }
}

// The output folder is emptied whole: it must not be, hold or lie in a build.
TEST_F(UpdatePackage, RefusesOutputFoldersThatWouldWipeABuild)
{
    // Bake names only the update build. The system knows C:\\cur as the current build from this
    // compare, and the C:\\cur cases below depend on that.
    CompareFirst();
    const std::size_t updateFiles = CountFiles(root.DriveC() + "/upd");
    const std::size_t currentFiles = CountFiles(root.DriveC() + "/cur");
    // The builds themselves, one also in other case and with a trailing separator, then folders
    // inside them that do not exist yet, then bare roots.
    for (const std::wstring output : {L"C:\\upd", L"C:\\UPD\\", L"C:\\upd\\pkg", L"C:\\cur", L"C:\\cur\\x\\y",
                                       L"C:\\", L"C:", L"Z:\\", L"/"})
    {
        SCOPED_TRACE(std::string(output.begin(), output.end()));
        ErrorLog::Clear();
        EXPECT_FALSE(Bake(entries, PRO, "24.1.3", output));
        // One refusal gives exactly one error; the log was cleared at the start of this round.
        EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
        EXPECT_EQ(CountFiles(root.DriveC() + "/upd"), updateFiles);
        EXPECT_EQ(CountFiles(root.DriveC() + "/cur"), currentFiles);
    }
    // Both builds inside the output folder.
    fs::create_directories(root.DriveC() + "/all");
    fs::rename(root.DriveC() + "/upd", root.DriveC() + "/all/upd");
    const std::vector<CompareEntry> one = {{COMPARE_ADDED, 0, L"Orvane.exe"}};
    const std::string version = "24.1.3";
    const ProductType product = PRO;
    EXPECT_FALSE(CoreSystem::CreateUpdatePackageThread(&system, L"C:\\all\\upd", L"C:\\all", &version, &product, &one,
                                                       &progress));
    EXPECT_TRUE(fs::exists(root.DriveC() + "/all/upd/Orvane.exe"));
}

TEST_F(UpdatePackage, AnOutputFolderThatCannotBeMadeIsLogged)
{
    // A regular file stands where the parent of the output folder would have to be, so
    // C:\\blocker\\out cannot be created. The file must survive the attempt.
    TestSupport::WriteHostFile(root.DriveC() + "/blocker", "a file where a folder should go");
    EXPECT_FALSE(Bake(entries, PRO, "24.1.3", L"C:\\blocker\\out"));
    EXPECT_NE(ErrorLog::LastError().find("Unable to fill the update package folder"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(root.DriveC() + "/blocker"));
}
} // namespace
