// The build compare: differences of two fixture builds, its checks, the 64-bit
// length rule, agreement with diff -rq on generated trees, and the window-less run.
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "System/ErrorLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using TestSupport::WriteFileAt;

namespace
{
// One modification time for files that should look untouched; tests add seconds to it to force a
// look at the content.
constexpr std::int64_t T = 1700000000;

// Starts with values that a successful compare would not leave, so a test can prove both that
// success fills every result and that a failed check touches none.
struct Results
{
    std::atomic<float> Progress{-1.0f};
    std::string Version = "unset";
    ProductType Product = VIEWER;
    std::vector<CompareEntry> Entries{{COMPARE_MODIFIED, 0, L"sentinel"}};
    std::int32_t Added = -1;
    std::int32_t Modified = -1;
    std::int32_t Deleted = -1;
};

// Turns entries into one line each, so two lists compare as text and a failure prints them
// readably. Order matters in the comparison. Paths are narrowed character by character and so must
// be ASCII.
std::string Describe(const std::vector<CompareEntry>& entries)
{
    std::ostringstream out;
    for (const CompareEntry& e : entries)
    {
        std::string path;
        for (wchar_t c : e.RelativePath)
            path += static_cast<char>(c);
        out << e.Status << (e.IsFolder ? " dir " : " file ") << path << "\n";
    }
    return out.str();
}

// Builds a current and an update folder side by side. The members are public because the tables'
// lambdas receive the fixture and use its paths.
class BuildCompare : public TestSupport::PlatformRootTest
{
public:
    void SetUp() override
    {
        ErrorLog::Clear();
        ASSERT_TRUE(TestSupport::MakeVersionedExe(Cur("Orvane.exe"), "24,1,0,0", "Orvane Pro"));
        ASSERT_TRUE(TestSupport::MakeVersionedExe(Upd("Orvane.exe"), "24,1,3,7", "Orvane Pro"));
        // Different versions, equal bytes would be odd: keep the executables out of the lists.
        fs::copy_file(Upd("Orvane.exe"), Cur("Orvane.exe"), fs::copy_options::overwrite_existing);
        // The copy would otherwise carry its own time. Both executables get T, so they match in
        // length and time and stay out of the results. Tests that delete the folders call SetUp
        // again to get this state back.
        TestSupport::SetModifiedTime(Cur("Orvane.exe"), T);
        TestSupport::SetModifiedTime(Upd("Orvane.exe"), T);
    }
    // An empty name gives the folder with a slash at its end, which some tests rely on and others
    // cut off.
    std::string Cur(const std::string& rel) const { return root.DriveC() + "/cur/" + rel; }
    std::string Upd(const std::string& rel) const { return root.DriveC() + "/upd/" + rel; }

    bool Compare(Results& r, const std::wstring& current = L"C:\\cur", const std::wstring& update = L"C:\\upd")
    {
        // Runs the worker in the calling thread, so the results can be read without the lock that
        // a started task needs.
        return CoreSystem::CompareThread(&system, current, update, &r.Progress, &r.Version, &r.Product, &r.Entries,
                                         &r.Added, &r.Modified, &r.Deleted);
    }
    CoreSystem system;
};

// Expected is in the order the compare must produce. The three counts cover files only, so they
// can be smaller than the number of entries.
struct CompareCase
{
    const char* Name;
    std::function<void(BuildCompare&)> Setup;
    std::vector<CompareEntry> Expected;
    std::int32_t Added, Modified, Deleted;
};

TEST_F(BuildCompare, TableOfDifferences)
{
    // Length and time decide first: if both match, the file counts as unchanged even when the
    // bytes differ, as abcd and wxyz show. With equal lengths and another time the bytes decide. A
    // folder's entry comes before its content, its own files before its subfolders. The docs case
    // gives five entries but Added is 2, as three of them are folders.
    const std::vector<CompareCase> cases = {
        {"identical builds",
         [](BuildCompare& f) {
             WriteFileAt(f.Cur("a.txt"), "same", T);
             WriteFileAt(f.Upd("a.txt"), "same", T);
             WriteFileAt(f.Cur("sub/b.dll"), "bb", T);
             WriteFileAt(f.Upd("sub/b.dll"), "bb", T);
         },
         {}, 0, 0, 0},
        {"only touched: same bytes, other time",
         [](BuildCompare& f) {
             WriteFileAt(f.Cur("a.txt"), "same", T);
             WriteFileAt(f.Upd("a.txt"), "same", T + 60);
         },
         {}, 0, 0, 0},
        {"same time and length count as unchanged",
         [](BuildCompare& f) {
             WriteFileAt(f.Cur("a.txt"), "abcd", T);
             WriteFileAt(f.Upd("a.txt"), "wxyz", T);
         },
         {}, 0, 0, 0},
        {"content appended, and empty on one side",
         [](BuildCompare& f) {
             WriteFileAt(f.Cur("grow.txt"), "head", T);
             WriteFileAt(f.Upd("grow.txt"), "head+tail", T + 1);
             WriteFileAt(f.Cur("e.txt"), "", T);
             WriteFileAt(f.Upd("e.txt"), "x", T + 1);
         },
         {{COMPARE_MODIFIED, 0, L"e.txt"}, {COMPARE_MODIFIED, 0, L"grow.txt"}}, 0, 2, 0},
        {"added and deleted files in a shared folder, merged names in order",
         [](BuildCompare& f) {
             WriteFileAt(f.Cur("lib/b.dll"), "old", T);
             WriteFileAt(f.Upd("lib/a.dll"), "new", T);
             WriteFileAt(f.Cur("lib/c.dll"), "1", T);
             WriteFileAt(f.Upd("lib/c.dll"), "22", T);
         },
         {{COMPARE_ADDED, 0, L"lib\\a.dll"}, {COMPARE_DELETED, 0, L"lib\\b.dll"}, {COMPARE_MODIFIED, 0, L"lib\\c.dll"}},
         1, 1, 1},
        {"new folders: files directly below, subfolders in their turn, an empty one alone",
         [](BuildCompare& f) {
             WriteFileAt(f.Upd("docs/LICENSE"), "text", T);
             WriteFileAt(f.Upd("docs/img/a.png"), "png", T);
             fs::create_directories(f.Upd("empty"));
         },
         {{COMPARE_ADDED, 1, L"docs"},
          {COMPARE_ADDED, 0, L"docs\\LICENSE"},
          {COMPARE_ADDED, 1, L"docs\\img"},
          {COMPARE_ADDED, 0, L"docs\\img\\a.png"},
          {COMPARE_ADDED, 1, L"empty"}},
         2, 0, 0},
        {"a folder gone from the update",
         [](BuildCompare& f) { WriteFileAt(f.Cur("old/x.dat"), "x", T); },
         {{COMPARE_DELETED, 1, L"old"}, {COMPARE_DELETED, 0, L"old\\x.dat"}}, 0, 0, 1},
    };
    for (const CompareCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Both folders are removed and SetUp runs again, so files of one case cannot show up in
        // the next.
        fs::remove_all(root.DriveC() + "/cur");
        fs::remove_all(root.DriveC() + "/upd");
        SetUp();
        c.Setup(*this);
        Results r;
        ASSERT_TRUE(Compare(r));
        EXPECT_EQ(Describe(r.Entries), Describe(c.Expected));
        EXPECT_EQ(r.Added, c.Added);
        EXPECT_EQ(r.Modified, c.Modified);
        EXPECT_EQ(r.Deleted, c.Deleted);
        EXPECT_EQ(r.Progress, 1.0f);
        // Taken from the update's executable, whose version is 24,1,3,7; the fourth number is left
        // out.
        EXPECT_EQ(r.Version, "24.1.3");
        EXPECT_EQ(r.Product, PRO);
    }
}

TEST_F(BuildCompare, FolderFormsGiveTheSameRelativePaths)
{
    WriteFileAt(Upd("sub/deep/n.txt"), "n", T);
    WriteFileAt(Cur("sub/gone.txt"), "g", T);
    Results plain;
    ASSERT_TRUE(Compare(plain));
    // A trailing separator, forward slashes and another case must neither stop the folders from
    // being found nor change where the relative paths begin.
    for (const auto& [current, update] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"C:\\cur\\", L"C:\\upd\\"}, {L"C:/cur", L"C:/upd/"}, {L"c:\\CUR", L"C:\\Upd"}})
    {
        Results other;
        ASSERT_TRUE(Compare(other, current, update));
        EXPECT_EQ(Describe(other.Entries), Describe(plain.Entries));
    }
}

// Lengths 4 GiB apart with one time: a 32-bit length would call them equal.
TEST_F(BuildCompare, LengthsAreComparedWhole)
{
    const std::uint64_t n = 5;
    // The lengths are 4294967301 and 5, and the low 32 bits of both are 5. The files are sparse,
    // so the large one takes hardly any disk space.
    TestSupport::MakeSparseFile(Cur("big.bin"), (std::uint64_t(1) << 32) + n);
    TestSupport::MakeSparseFile(Upd("big.bin"), n);
    TestSupport::SetModifiedTime(Cur("big.bin"), T);
    TestSupport::SetModifiedTime(Upd("big.bin"), T);
    Results r;
    ASSERT_TRUE(Compare(r));
    EXPECT_EQ(Describe(r.Entries), Describe({{COMPARE_MODIFIED, 0, L"big.bin"}}));
}

TEST_F(BuildCompare, FailedChecksLogAndLeaveTheResults)
{
    struct Check
    {
        const char* Message;
        std::function<void(BuildCompare&)> Break;
    };
    // Each case breaks one thing and names the message it must cause. The product cases differ: an
    // empty product and Orvane Viewer both count as no product found, while Orvane Student is
    // recognised and fails only because it does not match Pro.
    const std::vector<Check> checks = {
        {"One of the selected folders doesn't exist!", [](BuildCompare& f) { fs::remove_all(f.Cur("")); }},
        {"One of the selected folders doesn't exist!", [](BuildCompare& f) { fs::remove_all(f.Upd("")); }},
        {"Orvane.exe not found in current build folder!", [](BuildCompare& f) { fs::remove(f.Cur("Orvane.exe")); }},
        {"Orvane.exe not found in update build folder!", [](BuildCompare& f) { fs::remove(f.Upd("Orvane.exe")); }},
        {"No product found in current build Orvane.exe!",
         [](BuildCompare& f) { TestSupport::MakeVersionedExe(f.Cur("Orvane.exe"), "24,1,0,0", ""); }},
        {"No product found in update build Orvane.exe!",
         [](BuildCompare& f) { TestSupport::MakeVersionedExe(f.Upd("Orvane.exe"), "24,1,3,7", "Orvane Viewer"); }},
        {"Mismatch, can't mix different products!",
         [](BuildCompare& f) { TestSupport::MakeVersionedExe(f.Upd("Orvane.exe"), "24,1,3,7", "Orvane Student"); }},
        // A plain file where a build folder should be.
        {"One of the selected folders doesn't exist!",
         [](BuildCompare& f) {
             fs::remove_all(f.Upd(""));
             // Upd("") ends in a slash, which is cut off here so that the path names a file and
             // not a folder.
             TestSupport::WriteHostFile(f.Upd("").substr(0, f.Upd("").size() - 1), "not a folder");
         }},
    };
    for (const Check& check : checks)
    {
        SCOPED_TRACE(check.Message);
        fs::remove_all(root.DriveC() + "/cur");
        fs::remove_all(root.DriveC() + "/upd");
        SetUp();
        // Would be reported as added if the compare went ahead, so untouched results really show
        // that it stopped at the check.
        WriteFileAt(Upd("new.txt"), "n", T);
        check.Break(*this);
        // Cleared after the breaking step, so the single error counted below comes from the
        // compare.
        ErrorLog::Clear();
        Results r;
        EXPECT_FALSE(Compare(r));
        EXPECT_EQ(ErrorLog::LastError(), check.Message);
        EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
        // These are the starting values of Results: a refused compare must leave the caller's
        // previous results as they were.
        EXPECT_EQ(r.Progress, -1.0f);
        EXPECT_EQ(r.Version, "unset");
        EXPECT_EQ(r.Product, VIEWER);
        EXPECT_EQ(r.Entries.size(), 1u);
        EXPECT_EQ(r.Added, -1);
    }
}

TEST_F(BuildCompare, TwoProBuildsOfDifferentVersionsPass)
{
    // Another version and the name in capitals still count as the same product. The executables
    // now differ, so Orvane.exe itself is listed as modified, and the version is still the
    // update's.
    TestSupport::MakeVersionedExe(Cur("Orvane.exe"), "23,2,0,0", "ORVANE PRO");
    Results r;
    ASSERT_TRUE(Compare(r));
    EXPECT_EQ(Describe(r.Entries), Describe({{COMPARE_MODIFIED, 0, L"Orvane.exe"}}));
    EXPECT_EQ(r.Version, "24.1.3");
}

// Generated trees with changes of every kind that diff -rq sees the same way
// (every changed file differs in length or time).
TEST_F(BuildCompare, AgreesWithDiffOnGeneratedTrees)
{
    // The fixed seed gives the same tree in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::set<std::string> expected;
    for (int i = 0; i < 400; ++i)
    {
        // Spreads the files over nested folders, some without an extension: 8 gives
        // f1/g2/file8.bin, and 10 gives f3/g1/file10.
        const std::string rel = "f" + std::to_string(i % 7) + "/g" + std::to_string(i % 3) + "/file" +
                                std::to_string(i) + (i % 5 ? ".bin" : "");
        // Between 0 and 63 equal letters, so empty files occur too.
        const std::string content(random() % 64, static_cast<char>('a' + i % 26));
        switch (random() % 6)
        {
        case 0: WriteFileAt(Cur(rel), content, T); break;
        case 1: WriteFileAt(Upd(rel), content, T); break;
        case 2:
            WriteFileAt(Cur(rel), content, T);
            // One character more than the current file, with the same time. The change has to show
            // in length or time, because the compare skips files that agree in both while diff
            // reads the bytes.
            WriteFileAt(Upd(rel), content + "+", T);
            break;
        case 3: // touched only
            WriteFileAt(Cur(rel), content, T);
            WriteFileAt(Upd(rel), content, T + 5);
            break;
        // The remaining two of six outcomes write identical files, which neither side may report.
        default:
            WriteFileAt(Cur(rel), content, T);
            WriteFileAt(Upd(rel), content, T);
        }
    }
    // Whole branches that exist on one side. diff names only the topmost folder, brand or went,
    // while the compare lists the file inside.
    WriteFileAt(Upd("brand/new/only.txt"), "o", T);
    WriteFileAt(Cur("went/away/only.txt"), "o", T);

    const auto diff = TestSupport::RunProgram({"/usr/bin/diff", "-rq", Cur(""), Upd("")});
    std::set<std::string> fromDiff;
    std::istringstream lines(diff.Out);
    for (std::string line; std::getline(lines, line);)
    {
        const std::string only = "Only in ";
        if (line.rfind(only, 0) == 0)
        {
            const std::size_t colon = line.find(": ");
            std::string dir = line.substr(only.size(), colon - only.size());
            // diff prints the folder and the name apart, as in "Only in DIR: NAME". The top folder
            // was passed with a slash at its end and the ones below come without, so a slash is
            // added only where it is missing.
            const std::string path = (dir.back() == '/' ? dir : dir + "/") + line.substr(colon + 2);
            const bool current = path.rfind(Cur(""), 0) == 0;
            const std::string base = current ? Cur("") : Upd("");
            std::vector<std::string> files;
            // A folder on one side is expanded into its files, to match the compare's file
            // entries.
            if (fs::is_directory(path))
                for (const auto& e : fs::recursive_directory_iterator(path))
                {
                    if (e.is_regular_file())
                        files.push_back(e.path().string());
                }
            else
                files.push_back(path);
            for (const std::string& f : files)
                fromDiff.insert(std::string(current ? "1 " : "0 ") + f.substr(base.size()));
        }
        else if (line.rfind("Files ", 0) == 0)
        {
            // The line reads "Files A and B differ". Skipping the six characters of "Files " and
            // stopping at " and " leaves A, the path in the current build; this works as long as
            // no path contains " and ".
            const std::string a = line.substr(6, line.find(" and ") - 6);
            fromDiff.insert("2 " + a.substr(Cur("").size()));
        }
    }
    Results r;
    ASSERT_TRUE(Compare(r));
    std::set<std::string> ours;
    for (const CompareEntry& e : r.Entries)
    {
        // Folder entries have no counterpart in the set made from diff, which holds files only.
        if (e.IsFolder)
            continue;
        std::string path;
        for (wchar_t c : e.RelativePath)
            path += c == L'\\' ? '/' : static_cast<char>(c);
        ours.insert(std::to_string(e.Status) + " " + path);
    }
    // Without this, a diff that did not run and a compare that found nothing would agree.
    EXPECT_FALSE(fromDiff.empty());
    EXPECT_EQ(ours, fromDiff);
    // The set drops duplicates, so equal sizes also show that no file was counted twice.
    EXPECT_EQ(static_cast<std::size_t>(r.Added + r.Modified + r.Deleted), ours.size());
}

// Makes StartTask callable from the test, which needs a task it can hold open.
class TaskSystem : public CoreSystem
{
public:
    using CoreSystem::StartTask;
};

TEST_F(BuildCompare, StartersRefuseQuietlyWhileATaskRuns)
{
    TaskSystem tasks;
    std::atomic<bool> release{false};
    // The task waits until release is set, so the starters below meet a busy system for certain.
    // It refers to a local variable and therefore must end before the test leaves this scope.
    ASSERT_TRUE(tasks.StartTask(
        [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        },
        "Test task"));
    ErrorLog::Clear();
    Results r;
    EXPECT_FALSE(tasks.StartCompare(L"C:\\cur", L"C:\\upd", r.Progress, r.Version, r.Product, r.Entries, r.Added,
                                    r.Modified, r.Deleted));
    EXPECT_FALSE(tasks.StartCreateUpdatePackage(L"C:\\upd", L"C:\\out", r.Version, r.Product, r.Entries, r.Progress));
    // The refusal shows in the return value alone; nothing is logged as an error.
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    EXPECT_TRUE(tasks.IsTaskRunning());
    // Lets the held task end and waits for it, since the next start would be refused while it
    // still runs.
    release = true;
    while (tasks.IsTaskRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    WriteFileAt(Upd("n.txt"), "n", T);
    ASSERT_TRUE(tasks.StartCompare(L"C:\\cur", L"C:\\upd", r.Progress, r.Version, r.Product, r.Entries, r.Added,
                                   r.Modified, r.Deleted));
    while (tasks.IsTaskRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The results were written on the task's thread, so they are read under the lock that guards
    // them.
    std::lock_guard<std::mutex> guard(tasks.CompareResultLock);
    EXPECT_EQ(Describe(r.Entries), Describe({{COMPARE_ADDED, 0, L"n.txt"}}));
}

TEST_F(BuildCompare, WindowLessRunComparesThenBakes)
{
    system.CompareCurrentBuildFolder = L"C:\\cur";
    system.CompareUpdateBuildFolder = L"C:\\upd";
    // No output folder is set yet, so the run fails before it starts a task, which the invalid
    // Result confirms. The message is recorded, but it does not count as an error.
    EXPECT_FALSE(system.RunCompareTool());
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    EXPECT_FALSE(system.Task.Result.valid());
    const auto records = ErrorLog::Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["message"], "Path empty for compare!");

    WriteFileAt(Upd("docs/LICENSE"), "text", T);
    WriteFileAt(Cur("gone.txt"), "g", T);
    system.CompareOutputFolder = L"C:\\out";
    EXPECT_TRUE(system.RunCompareTool());
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/out/docs/LICENSE"), "text");
    // The manifest lists files with Windows separators, which JSON doubles. The new docs folder
    // has no entry of its own, although the compare reports it.
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/out/installationData.json"),
              R"({"filesAdded": ["docs\\LICENSE"], "filesDeleted": ["gone.txt"], "filesModified": [], )"
              R"("orvaneProduct": "pro", "orvaneVersion": "24.1.3"})");
    EXPECT_EQ(ErrorLog::Records().back()["message"], "Compare done!");

    // A bake that is refused fails the run.
    WriteFileAt(root.DriveC() + "/photos/beach.jpg", "jpeg", T);
    // The folder already holds a foreign file. The run must refuse it as output and leave the file
    // as it was.
    system.CompareOutputFolder = L"C:\\photos";
    EXPECT_FALSE(system.RunCompareTool());
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/photos/beach.jpg"), "jpeg");
    EXPECT_EQ(ErrorLog::Records().back()["message"], "Compare failed, no update package was made.");
}

// Paths are taken as typed where they exist so; names that differ only in
// case are one file, baked under the update build's name.
TEST_F(BuildCompare, CaseOfPathsAndCaseOnlyRenames)
{
    // Two update builds whose folder names differ only in case.
    fs::rename(root.DriveC() + "/upd", root.DriveC() + "/NEW");
    // Needs a host file system that tells case apart, so that NEW and new can exist side by side.
    fs::create_directories(root.DriveC() + "/new");
    fs::copy_file(root.DriveC() + "/NEW/Orvane.exe", root.DriveC() + "/new/Orvane.exe");
    // Would appear in the manifest as added if the run picked the folder new for the typed NEW.
    WriteFileAt(root.DriveC() + "/new/wrong.txt", "the other build", T);
    WriteFileAt(Cur("readme.txt"), "old", T);
    WriteFileAt(root.DriveC() + "/NEW/README.txt", "new content", T + 60);
    // a1 and a2 have the same length, so only the later time makes the compare read the bytes and
    // find the change.
    WriteFileAt(Cur("Data/a.txt"), "a1", T);
    WriteFileAt(root.DriveC() + "/NEW/data/a.txt", "a2", T + 60);

    system.CompareCurrentBuildFolder = L"C:\\cur";
    system.CompareUpdateBuildFolder = L"C:\\NEW";
    system.CompareOutputFolder = L"C:\\OUT";
    ASSERT_TRUE(system.RunCompareTool());
    // The output folder is created in the case in which it was typed.
    EXPECT_TRUE(fs::is_directory(root.DriveC() + "/OUT"));
    EXPECT_FALSE(fs::exists(root.DriveC() + "/out"));
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/OUT/README.txt"), "new content");
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/OUT/data/a.txt"), "a2");
    // README.txt and data\a.txt appear as modified under the update's spelling. Treating the names
    // as different files would have listed each as one added and one deleted.
    EXPECT_EQ(TestSupport::ReadHostFile(root.DriveC() + "/OUT/installationData.json"),
              R"({"filesAdded": [], "filesDeleted": [], "filesModified": ["README.txt", "data\\a.txt"], )"
              R"("orvaneProduct": "pro", "orvaneVersion": "24.1.3"})");
}
} // namespace
