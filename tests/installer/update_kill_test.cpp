// An update installer killed (SIGKILL) at each of a list of points, followed by
// the restore run: every file of the product holds its old or its new content.
#include "installer/UpdateFixture.h"

#include <unistd.h>

#include <cstdlib>

using namespace UpdateFixture;

namespace
{
std::string OwnExecutable()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The installer run of the parent's fixture, in a process of its own.
class UpdateKillChild : public ::testing::Test
{
};

TEST_F(UpdateKillChild, RunUpdate)
{
    if (!std::getenv("ORVANE_UPDATE_KILL_CHILD"))
        GTEST_SKIP() << "started by UpdateKill only";
    Platform::PlatformConfig::Reload();
    Core7z::GetInstance()->Init();
    auto core = CoreSystem::GetInstance();
    core->Mode = UPDATE_INSTALLER;
    core->Product = PRO;
    core->StoredVersion = L"2024.0.1";
    core->ProductArgument = "pro";
    core->VersionArgument = "24.0.1";
    core->ExecutableFolder = L"C:\\inst";
    ASSERT_NE(core->LockExecutable(L"C:\\inst\\Orvane.exe"), nullptr);
    CoreSystem::UpdateInstallThread(core.get(), false);
}

class UpdateKill : public UpdateTest
{
};

TEST_F(UpdateKill, EveryFileIsOldOrNewAfterTheRestore)
{
    const Tree package = {{"docs2/NOTICE", "notice"},
                          {"readme.txt", "new readme"},
                          {"bin/core.dll", "core v2"},
                          {"docs/LICENSE", "new license"},
                          {"Orvane.exe", TestSupport::ReadHostFile(Scratch("exe-new"))}};
    const std::string manifest =
        Manifest({"docs2\\NOTICE", "readme.txt"}, {"bin\\core.dll", "docs\\LICENSE", "Orvane.exe"}, {"data\\gone.txt"});
    Tree newTree = oldTree;
    for (const auto& [rel, content] : package)
        newTree[rel] = content;
    newTree.erase("data/gone.txt");

    const std::vector<std::string> points = {
        "update.apply.added#1",         "update.apply.added#2",    "update.apply.modified.renamed#1",
        "update.apply.modified#2",      "update.apply.deleted.backup", "update.apply.deleted",
        "update.exe.backed-up",         "update.exe.partial",      "update.exe.rewritten",
        "update.backups-removed",       "update.registry",
    };
    const auto baseConfig = [&] {
        auto entries = services.PlatformEntries();
        entries.push_back({"system", "time_scale", "0.01"});
        return entries;
    };
    for (const std::string& point : points)
    {
        SCOPED_TRACE(point);
        Install();
        core->UnlockExecutable(); // the child takes the lock
        Publish("U2024.0.2", "2024.0.2", manifest, package);
        auto entries = baseConfig();
        entries.push_back({"testing", "kill_point", point});
        root.Configure(entries);

        TestSupport::RunOptions options;
        options.ExtraEnv = {"ORVANE_UPDATE_KILL_CHILD=1"};
        options.TimeoutSeconds = 60;
        const TestSupport::RunResult child =
            TestSupport::RunProgram({OwnExecutable(), "--gtest_filter=UpdateKillChild.RunUpdate"}, options);
        EXPECT_EQ(child.Signal, 9) << "the point was not reached\n" << child.Out.substr(child.Out.size() > 3000 ? child.Out.size() - 3000 : 0);

        root.Configure(baseConfig());
        core->Mode = RESTORE;
        CoreSystem::RestoreThread(core.get());

        const Tree after = ReadTree(InstallDir());
        for (const auto& [rel, content] : after)
        {
            if (rel.find(".tmp") != std::string::npos)
                continue; // an unfinished temporary copy, never a product file
            EXPECT_TRUE(oldTree.count(rel) || newTree.count(rel)) << "unexpected file " << rel;
        }
        for (const auto& tree : {oldTree, newTree})
            for (const auto& [rel, content] : tree)
            {
                const auto found = after.find(rel);
                const std::string now = found == after.end() ? "<absent>" : found->second;
                const std::string old = oldTree.count(rel) ? oldTree.at(rel) : "<absent>";
                const std::string fresh = newTree.count(rel) ? newTree.at(rel) : "<absent>";
                EXPECT_TRUE(now == old || now == fresh) << rel << " holds neither its old nor its new content";
            }
    }
}
} // namespace
