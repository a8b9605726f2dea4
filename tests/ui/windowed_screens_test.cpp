// The screens of the real program in a window of the virtual X server, driven
// with xdotool against the maker's services on loopback. Every screen reached
// is photographed into <build>/artifacts/screens/<test>/.
//
// Positions are those of the layout model on a 1920 x 1080 screen: the main
// window is 900 x 480, design lengths scale by 0.75 and the margins are 33.75
// pixels, so a button placed by its bottom-right corner at the margins ends at
// (866, 446) and one at (window width - 50h, window height - 45v) at (863, 447).
#include "support/MakerServices.h"
#include "support/ProductBuild.h"
#include "support/TestSupport.h"
#include "support/WindowedRun.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace
{
namespace fs = std::filesystem;
using WindowedRun::Program;
using WindowedRun::Rgb;
using WindowedRun::Shot;

constexpr const char* ReleaseName = "Orvane_24_0";
constexpr const char* SignedHost = "signed-storage.orvane.test";
constexpr const char* ExeName = "Orvane_24_0_Download.exe";

// Click points inside the buttons of the main screens (window pixels).
constexpr int StartX = 843, StartY = 432;     // START_ORVANE_INSTALLATION, PAUSE_BUTTON
constexpr int CornerX = 846, CornerY = 431;   // a button at the margins' corner: Cancel, Yes, Exit
constexpr int SecondX = 756, SecondY = 431;   // the button left of it: No
constexpr int EmptyX = 200, EmptyY = 240;     // the slideshow panel

bool Near(const Rgb& colour, int r, int g, int b, int tolerance = 2)
{
    return std::abs(colour.R - r) <= tolerance && std::abs(colour.G - g) <= tolerance &&
           std::abs(colour.B - b) <= tolerance;
}

std::string Describe(const Rgb& c)
{
    return "(" + std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B) + ")";
}

void WriteRandomFile(const std::string& path, std::size_t bytes, unsigned seed)
{
    fs::create_directories(fs::path(path).parent_path());
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    TestSupport::WriteHostFile(path, data);
}

// Bytes of the regular files below the folder: what the extraction has written.
std::uintmax_t FolderBytes(const std::string& folder)
{
    std::error_code ec;
    std::uintmax_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
    {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError))
            bytes += it->file_size(sizeError);
    }
    return bytes;
}

class WindowedScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!WindowedRun::DisplayAvailable())
            GTEST_SKIP() << "no display or X tools";
        services = std::make_unique<TestSupport::MakerServices>();
        root = std::make_unique<TestSupport::PlatformRoot>(services->PlatformEntries({SignedHost}));
        tree = TestSupport::MakeTempDir("orvane-tree");
        content = TestSupport::MakeTempDir("orvane-content");
        app = root->Root() + "/app";
        fs::create_directories(app);
    }
    void TearDown() override
    {
        if (!tree.empty())
            TestSupport::RemoveTree(tree);
        if (!content.empty())
            TestSupport::RemoveTree(content);
    }

    // A product tree of `files` files of `bytes` bytes each, released as the
    // setup; zero-filled files pack small and take long to extract.
    void MakeRelease(int files, std::size_t bytes, bool zeros = false)
    {
        WriteRandomFile(tree + "/Orvane.exe", 4096, 1);
        TestSupport::WriteHostFile(tree + "/readme.txt", "Orvane test build\n");
        WriteRandomFile(tree + "/docs/LICENSE", 2048, 2);
        for (int i = 0; i < files; ++i)
        {
            const std::string path = tree + "/Data/Textures/texture" + std::to_string(i) + ".dds";
            if (zeros)
            {
                fs::create_directories(fs::path(path).parent_path());
                std::ofstream(path, std::ios::binary).close();
                fs::resize_file(path, bytes);
            }
            else
                WriteRandomFile(path, bytes, 10 + i);
        }
        services->MakeRelease(tree, {"--name", ReleaseName, "--storage-path", "Setup/Release", "--token", "tok",
                                     "--signed", "--host", SignedHost, "--part-size", "1m"});
        fs::create_directories(content + "/core");
        TestSupport::WriteHostFile(content + "/core/orvane_pro_logo.png", LogoPng());
        services->MakeRelease(content, {"--name", ReleaseName, "--kind", "content"});
        fs::copy_file(TestSupport::ExePath(), app + "/" + ExeName, fs::copy_options::overwrite_existing);
    }

    std::unique_ptr<Program> Start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv = {app + "/" + ExeName};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto program = std::make_unique<Program>(argv, std::vector<std::string>{"ORVANE_PLATFORM=" + root->ConfigPath()},
                                                 app);
        EXPECT_NE(program->Window(), 0u) << program->Output();
        return program;
    }

    // After a state change the window fades in; clicks count at full opacity.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

    std::string Installed() const { return root->HostPath("C:\\Program Files\\Orvane 2024"); }

    // A small release installed with Start on the first screen, then Exit.
    void InstallThroughTheWindow()
    {
        MakeRelease(2, 64 * 1024);
        auto installer = Start();
        ASSERT_TRUE(installer->WaitForState("ENTER_INSTALLATION_INFO", 60)) << installer->Output();
        Settle();
        installer->Click(StartX, StartY);
        ASSERT_TRUE(installer->WaitForState("INSTALLATION_FINISHED", 60)) << installer->Output();
        Settle();
        installer->Click(CornerX - 150, CornerY); // Exit
        ASSERT_EQ(installer->WaitExit(20), 0);
    }

    // A 16 x 16 PNG in one colour, made the way the demo makes its image.
    static std::string LogoPng()
    {
        const std::string png = TestSupport::RunProgram(
                                    {"/usr/bin/python3", "-c",
                                     "import sys,struct,zlib\n"
                                     "def c(k,d): return struct.pack('>I',len(d))+k+d+struct.pack('>I',zlib.crc32(k+d))\n"
                                     "raw=b''.join(b'\\0'+b'\\xff\\xff\\xff\\xff'*16 for _ in range(16))\n"
                                     "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',16,16,8,6,0,0,0))"
                                     "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))"})
                                    .Out;
        return png;
    }

    std::unique_ptr<TestSupport::MakerServices> services;
    std::unique_ptr<TestSupport::PlatformRoot> root;
    std::string tree, content, app;
};

TEST_F(WindowedScreens, DownloadManagerRoadFromDownloadToFinished)
{
    MakeRelease(3, 200 * 1024);
    // The part stalls after its first bytes, so the download view stays a while.
    services->SetFaultRules(R"([{"path": "*.001", "match": "glob", "request": 1, "action": "stall",
                                 "afterBytes": 100000, "seconds": 5}])");
    auto program = Start();
    ASSERT_TRUE(program->WaitForState("RUNNING_DOWNLOAD")) << program->Output();
    // The download view is there once the pause button's outline is.
    const auto pauseButtonShown = [](const Shot& shot) {
        for (int y = 415; y < 446; ++y)
            if (Near(shot.At(862, y), 255, 255, 255, 30))
                return true;
        return false;
    };
    Shot first;
    ASSERT_TRUE(WindowedRun::Eventually([&] { return pauseButtonShown(first = program->Screenshot()); }, 20));
    first.Save(WindowedRun::ArtifactFolder() + "/1-download-first-second.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const Shot refreshed = program->Keep("1-download-refreshed");
    // The details line (at 340v) shows the zero figures first, then the refreshed ones.
    int changed = 0;
    for (int y = 252; y < 268; ++y)
        for (int x = 483; x < 700; ++x)
            changed += Near(first.At(x, y), refreshed.At(x, y).R, refreshed.At(x, y).G, refreshed.At(x, y).B, 8) ? 0 : 1;
    EXPECT_GT(changed, 10) << "the download figures were not refreshed";
    ASSERT_TRUE(program->WaitForState("ENTER_INSTALLATION_INFO", 60)) << program->Output();
    Settle();
    const Shot info = program->Keep("2-installation-info");
    EXPECT_EQ(info.Width, 900);
    EXPECT_EQ(info.Height, 480);
    // The slideshow panel's blue on the left, the form's on the right.
    EXPECT_TRUE(Near(info.At(EmptyX, EmptyY), 43, 84, 135)) << Describe(info.At(EmptyX, EmptyY));

    // Dragging the window by the panel moves it by the drag.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    ASSERT_TRUE(program->Geometry(x0, y0, w, h));
    program->MoveTo(EmptyX, EmptyY);
    program->Press();
    for (int step = 1; step <= 5; ++step)
        program->MoveTo(EmptyX + 10 * step, EmptyY + 6 * step);
    program->Release();
    int x1 = 0, y1 = 0;
    ASSERT_TRUE(program->Geometry(x1, y1, w, h));
    EXPECT_GT(x1 - x0, 20);
    EXPECT_GT(y1 - y0, 10);

    program->Click(StartX, StartY);
    ASSERT_TRUE(program->WaitForState("RUNNING_INSTALLATION")) << program->Output();
    program->Keep("3-installation");
    ASSERT_TRUE(program->WaitForState("INSTALLATION_FINISHED", 60)) << program->Output();
    Settle();
    program->Keep("4-installation-finished");
    EXPECT_TRUE(fs::exists(Installed() + "/Orvane.exe"));
    EXPECT_TRUE(fs::exists(Installed() + "/docs/LICENSE"));
    // Exit sits left of "Start Orvane"; the corner holds the start button, so
    // the window's own exit is used to end the run.
    program->Click(CornerX - 150, CornerY);
    EXPECT_EQ(program->WaitExit(20), 0) << program->Output();
}

TEST_F(WindowedScreens, StartButtonThroughItsStatesAndAPressOnItIsNoDrag)
{
    MakeRelease(1, 16 * 1024);
    auto program = Start();
    ASSERT_TRUE(program->WaitForState("ENTER_INSTALLATION_INFO", 60)) << program->Output();
    Settle();
    // A point of the Start button's fill, away from its label.
    const int px = 857, py = 443;
    program->MoveTo(EmptyX, EmptyY);
    const Shot rest = program->Keep("rest");
    EXPECT_TRUE(Near(rest.At(px, py), 184, 215, 236)) << Describe(rest.At(px, py));
    program->MoveTo(px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Shot hovered = program->Keep("hovered");
    EXPECT_TRUE(Near(hovered.At(px, py), 255, 255, 255)) << Describe(hovered.At(px, py));

    int x0 = 0, y0 = 0, w = 0, h = 0;
    ASSERT_TRUE(program->Geometry(x0, y0, w, h));
    program->Press();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Shot pressed = program->Keep("pressed");
    EXPECT_TRUE(Near(pressed.At(px, py), 55, 55, 55)) << Describe(pressed.At(px, py));
    // Moving with the button held over the Start button does not drag the window.
    int x1 = 0, y1 = 0;
    ASSERT_TRUE(program->Geometry(x1, y1, w, h));
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
    program->MoveTo(EmptyX, EmptyY); // released away from the button: no click
    program->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(program->Output().find("Next window state: RUNNING_INSTALLATION"), std::string::npos);
}

TEST_F(WindowedScreens, CancelNoHoldsTheTaskAndYesEndsTheInstallation)
{
    // Two gigabytes of zeros: a small download, an extraction of some seconds.
    MakeRelease(8, 256u << 20, true);
    auto program = Start();
    ASSERT_TRUE(program->WaitForState("ENTER_INSTALLATION_INFO", 120)) << program->Output();
    Settle();
    program->Click(StartX, StartY);
    ASSERT_TRUE(program->WaitForState("RUNNING_INSTALLATION")) << program->Output();
    program->Click(CornerX, CornerY); // Cancel acts during the fade-in too
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    program->Keep("dialog");
    ASSERT_EQ(program->Output().find("Next window state: INSTALLATION_FINISHED"), std::string::npos)
        << "the installation ended before the dialog held it";
    const std::uintmax_t held = FolderBytes(Installed());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(FolderBytes(Installed()), held) << "the task went on while the dialog was open";
    program->Click(SecondX, SecondY); // No
    ASSERT_TRUE(WindowedRun::Eventually([&] { return FolderBytes(Installed()) > held; }, 30))
        << "the task did not resume after No";
    program->Keep("resumed");
    EXPECT_EQ(program->Output().find("Next window state: INSTALLATION_FINISHED"), std::string::npos);

    program->Click(CornerX, CornerY); // Cancel again
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program->Click(CornerX, CornerY); // Yes
    ASSERT_TRUE(program->WaitForState("INSTALLATION_FINISHED")) << program->Output();
    EXPECT_NE(program->Output().find("Installation cancelled activated by user!"), std::string::npos);
    program->Keep("cancelling");
    ASSERT_TRUE(WindowedRun::Eventually([&] { return !fs::exists(Installed() + "/Data/Textures/texture0.dds"); }, 60))
        << program->Output();
    Settle();
    program->Keep("rolled-back");
    EXPECT_FALSE(fs::exists(Installed() + "/readme.txt"));
}

TEST_F(WindowedScreens, SmallTargetVolumeShowsRetryUntilSpaceIsFreed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small volume needs root";
    MakeRelease(4, 512 * 1024);
    const std::string programFiles = root->HostPath("C:\\Program Files");
    fs::create_directories(programFiles);
    if (::mount("tmpfs", programFiles.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{programFiles};
    // Most of the small volume is taken.
    WriteRandomFile(programFiles + "/ballast.bin", 200 * 1024, 3);

    auto program = Start();
    ASSERT_TRUE(program->WaitForState("ENTER_INSTALLATION_INFO", 60)) << program->Output();
    Settle();
    program->Keep("not-enough-space");
    program->Click(StartX, StartY); // Retry: still too small
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(program->Output().find("Next window state: RUNNING_INSTALLATION"), std::string::npos);

    fs::remove(programFiles + "/ballast.bin");
    // Room for the files, the 100 MiB that must stay free and the installer copies.
    ASSERT_EQ(::mount("tmpfs", programFiles.c_str(), "tmpfs", MS_REMOUNT, "size=1g"), 0);
    program->Click(StartX, StartY); // Retry measures again and starts at once
    ASSERT_TRUE(program->WaitForState("RUNNING_INSTALLATION")) << program->Output();
    ASSERT_TRUE(program->WaitForState("INSTALLATION_FINISHED", 60)) << program->Output();
    EXPECT_TRUE(fs::exists(Installed() + "/Orvane.exe"));
}

// A copy of sleep named Orvane.exe, running from the folder until the end of the scope.
class StubProduct
{
public:
    explicit StubProduct(const std::string& folder)
    {
        fs::create_directories(folder);
        const std::string exe = folder + "/Orvane.exe";
        fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
        program = std::make_unique<Program>(std::vector<std::string>{exe, "120"}, std::vector<std::string>{}, "");
    }
    std::unique_ptr<Program> program;
};

TEST_F(WindowedScreens, UninstallerWaitsForTheProductRunningFromTheInstalledFolderOnly)
{
    ASSERT_NO_FATAL_FAILURE(InstallThroughTheWindow());
    const std::string uninstaller = Installed() + "/uninstall000.exe";
    ASSERT_TRUE(fs::exists(uninstaller));
    const std::string installedExe = Installed() + "/Orvane.exe";
    const std::string product = TestSupport::ReadHostFile(installedExe);

    // The product runs from the installed folder: the notice shows and Yes is disabled.
    auto running = std::make_unique<StubProduct>(Installed());
    // The stub replaced the installed Orvane.exe; its bytes go back before Yes.
    Program program({uninstaller}, {"ORVANE_PLATFORM=" + root->ConfigPath()}, Installed());
    ASSERT_NE(program.Window(), 0u) << program.Output();
    ASSERT_TRUE(program.WaitForState("ENTER_UNINSTALL", 30)) << program.Output();
    Settle();
    const int yesX = 860, yesY = 441; // fill of the Yes button, away from its label
    program.MoveTo(EmptyX, EmptyY);
    const Shot waiting = program.Keep("product-running");
    EXPECT_TRUE(Near(waiting.At(yesX, yesY), 200, 200, 200)) << Describe(waiting.At(yesX, yesY));
    program.Click(CornerX, CornerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(program.Output().find("Next window state: RUNNING_UNINSTALL"), std::string::npos);

    // Only a copy from another folder runs now: Yes is enabled again.
    running.reset();
    const StubProduct elsewhere(root->Root() + "/elsewhere");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    program.MoveTo(EmptyX, EmptyY);
    const Shot free = program.Keep("product-elsewhere");
    EXPECT_TRUE(Near(free.At(yesX, yesY), 184, 215, 236)) << Describe(free.At(yesX, yesY));
    TestSupport::WriteHostFile(installedExe, product);
    program.Click(CornerX, CornerY);
    ASSERT_TRUE(program.WaitForState("RUNNING_UNINSTALL")) << program.Output();
    EXPECT_NE(program.Output().find("Uninstall started by user."), std::string::npos);
    ASSERT_TRUE(program.WaitForState("UNINSTALL_FINISHED", 60)) << program.Output();
    Settle();
    program.Keep("uninstall-finished");
    program.Click(CornerX, CornerY); // Exit
    EXPECT_EQ(program.WaitExit(20), 0) << program.Output();
}

// The compare tool's window on a 1080-pixel screen is 360 x 480; its fixed
// positions scale by 0.75 (the layout margin 33.75 over 45).
TEST_F(WindowedScreens, CompareToolEndToEndKeepsItsSettings)
{
    const std::string drive = root->DriveC();
    TestSupport::WriteFileAt(drive + "/cur/bin/core.dll", "core v1", 1700000000);
    TestSupport::WriteFileAt(drive + "/cur/old.txt", "old", 1700000000);
    TestSupport::WriteFileAt(drive + "/upd/bin/core.dll", "core version 2", 1700000100);
    TestSupport::WriteFileAt(drive + "/upd/docs/LICENSE", "license", 1700000000);
    ASSERT_TRUE(TestSupport::MakeVersionedExe(drive + "/cur/Orvane.exe", "24,1,2,0", "Orvane Pro 24"));
    ASSERT_TRUE(TestSupport::MakeVersionedExe(drive + "/upd/Orvane.exe", "24,1,3,0", "Orvane Pro 24"));
    fs::create_directories(drive + "/picked");
    // Every folder pick answers C:\picked.
    auto entries = services->PlatformEntries({SignedHost});
    entries.push_back({"pickers", "folder", "C:\\picked"});
    root->Configure(entries);
    const std::string settings = app + "/settings.ini";
    TestSupport::WriteHostFile(settings, "; compare folders\r\n[Paths]\r\nCurrentBuildPath=C:\\cur\r\n"
                                         "UpdateBuildPath=C:\\upd\r\nOutputPath=C:\\out\r\n[other]\r\nkeep=1\r\n");
    const std::string exe = app + "/Orvane_Update_Compare_Tool.exe";
    fs::copy_file(TestSupport::ExePath(), exe, fs::copy_options::overwrite_existing);

    Program program({exe}, {"ORVANE_PLATFORM=" + root->ConfigPath()}, app);
    ASSERT_NE(program.Window(), 0u) << program.Output();
    ASSERT_TRUE(program.WaitForState("COMPARE_UPDATE")) << program.Output();
    Settle();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(program.Geometry(x, y, w, h));
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 480);
    const Shot start = program.Keep("1-start");
    // The output row's "..." button lies inside the window.
    EXPECT_TRUE(Near(start.At(275, 202), 55, 55, 55)) << Describe(start.At(275, 202));
    program.Click(289, 210); // "..." of the output row: the picker answers C:\picked
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.Click(70, 427); // Validate
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    program.Keep("2-compared");
    const std::string kept = TestSupport::ReadHostFile(settings);
    EXPECT_NE(kept.find("; compare folders"), std::string::npos) << kept;
    EXPECT_NE(kept.find("keep=1"), std::string::npos) << kept;
    EXPECT_NE(kept.find("C:\\picked"), std::string::npos) << kept;
    EXPECT_NE(kept.find("C:\\cur"), std::string::npos) << kept;

    program.Click(290, 427); // Bake
    ASSERT_TRUE(WindowedRun::Eventually([&] { return fs::exists(drive + "/picked/installationData.json"); }, 30))
        << program.Output();
    EXPECT_EQ(TestSupport::ReadHostFile(drive + "/picked/bin/core.dll"), "core version 2") << program.Output();
    EXPECT_EQ(TestSupport::ReadHostFile(drive + "/picked/docs/LICENSE"), "license");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.Keep("3-baked");

    // The window is dragged by its title band only.
    program.MoveTo(180, 300);
    program.Press();
    program.MoveTo(230, 330);
    program.Release();
    int x1 = 0, y1 = 0;
    ASSERT_TRUE(program.Geometry(x1, y1, w, h));
    EXPECT_EQ(x1, x);
    program.MoveTo(180, 20);
    program.Press();
    for (int step = 1; step <= 4; ++step)
        program.MoveTo(180 + 10 * step, 20 + 5 * step);
    program.Release();
    ASSERT_TRUE(program.Geometry(x1, y1, w, h));
    EXPECT_GT(x1 - x, 15);
}

TEST_F(WindowedScreens, CompareToolShowsWholeProductNamesBesideTheirLabels)
{
    const std::string drive = root->DriveC();
    ASSERT_TRUE(TestSupport::MakeVersionedExe(drive + "/cur/Orvane.exe", "24,1,2,0", "Orvane 2024"));
    // Every folder pick answers C:\cur.
    auto entries = services->PlatformEntries({SignedHost});
    entries.push_back({"pickers", "folder", "C:\\cur"});
    root->Configure(entries);
    const std::string exe = app + "/Orvane_Update_Compare_Tool.exe";
    fs::copy_file(TestSupport::ExePath(), exe, fs::copy_options::overwrite_existing);
    Program program({exe}, {"ORVANE_PLATFORM=" + root->ConfigPath()}, app);
    ASSERT_TRUE(program.WaitForState("COMPARE_UPDATE")) << program.Output();
    Settle();
    program.Click(289, 120); // "..." of the current build's row
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    program.Click(289, 165); // and of the update build's
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    program.MoveTo(180, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Shot shot = program.Keep("names");
    const auto inkIn = [&](int x0, int x1, int y0, int y1) {
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += shot.At(x, y).R > 150 ? 1 : 0;
        return ink;
    };
    // Each name ends at the right margin (326) on its label's line; nothing
    // of it runs on to the window's edge.
    for (const int labelY : {90, 135})
    {
        EXPECT_GT(inkIn(240, 327, labelY, labelY + 16), 20) << "no product name beside the label at " << labelY;
        EXPECT_EQ(inkIn(328, 360, labelY - 4, labelY + 40), 0) << "the name reaches the edge at " << labelY;
    }
}

TEST_F(WindowedScreens, UpdateInstallerWaitsForTheProductThenForTheLock)
{
    ASSERT_NO_FATAL_FAILURE(InstallThroughTheWindow());
    const std::string updater = Installed() + "/update000.exe";
    ASSERT_TRUE(fs::exists(updater));
    const std::string installedExe = Installed() + "/Orvane.exe";
    const std::string product = TestSupport::ReadHostFile(installedExe);

    // The product named by the process id still runs (from elsewhere), and a
    // copy runs from the installed folder, which keeps the lock from holding.
    auto named = std::make_unique<StubProduct>(root->Root() + "/elsewhere");
    auto holder = std::make_unique<StubProduct>(Installed());
    Program program({updater, "--install", "--orvanepid", std::to_string(named->program->Pid()), "--updateown"},
                    {"ORVANE_PLATFORM=" + root->ConfigPath()}, Installed());
    ASSERT_NE(program.Window(), 0u) << program.Output();
    ASSERT_TRUE(program.WaitForState("RUNNING_UPDATE_INSTALLATION", 30)) << program.Output();
    Settle();
    program.Keep("1-product-running");
    named.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    program.Keep("2-cannot-lock");
    EXPECT_EQ(program.Output().find("Next window state: INSTALLATION_FINISHED"), std::string::npos);
    holder.reset();
    TestSupport::WriteHostFile(installedExe, product);
    ASSERT_TRUE(program.WaitForState("INSTALLATION_FINISHED", 30)) << program.Output();
    Settle();
    program.Keep("3-finished");
}

TEST_F(WindowedScreens, CompareToolFirstRunWithoutSettingsStopsAtTheEmptyFolders)
{
    // Translations at hand, so start-up logs no error of its own.
    fs::create_directories(content + "/core");
    TestSupport::WriteHostFile(content + "/core/orvane_pro_logo.png", LogoPng());
    services->MakeRelease(content, {"--name", ReleaseName, "--kind", "content"});
    const std::string exe = app + "/Orvane_Update_Compare_Tool.exe";
    fs::copy_file(TestSupport::ExePath(), exe, fs::copy_options::overwrite_existing);
    Program program({exe}, {"ORVANE_PLATFORM=" + root->ConfigPath()}, app);
    ASSERT_TRUE(program.WaitForState("COMPARE_UPDATE")) << program.Output();
    Settle();
    const int noticeX = 100, noticeY = 462;
    const Shot before = program.Keep("1-empty-fields");
    EXPECT_FALSE(Near(before.At(noticeX, noticeY), 142, 51, 51)) << program.Output();
    program.Click(70, 427); // Validate
    ASSERT_TRUE(program.WaitFor("One of the selected folders doesn't exist!", 20)) << program.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const Shot after = program.Keep("2-stopped");
    EXPECT_TRUE(Near(after.At(noticeX, noticeY), 142, 51, 51)) << Describe(after.At(noticeX, noticeY));
    EXPECT_EQ(TestSupport::ReadHostFile(app + "/settings.ini"),
              "[paths]\r\ncurrentbuildpath=\r\nupdatebuildpath=\r\noutputpath=");
}

TEST_F(WindowedScreens, PickedDriveRootBecomesTheRootAndTheDisplayName)
{
    MakeRelease(1, 16 * 1024);
    const std::string driveD = root->Root() + "/drive_d";
    fs::create_directories(driveD);
    auto entries = services->PlatformEntries({SignedHost});
    entries.push_back({"drives", "D", driveD});
    entries.push_back({"pickers", "folder", "D:\\"});
    root->Configure(entries);
    auto program = Start();
    ASSERT_TRUE(program->WaitForState("ENTER_INSTALLATION_INFO", 60)) << program->Output();
    Settle();
    program->Click(742, 246); // "..." beside the target folder
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program->Keep("drive-root-picked");
    program->Click(StartX, StartY);
    ASSERT_TRUE(program->WaitForState("INSTALLATION_FINISHED", 60)) << program->Output();
    EXPECT_TRUE(fs::exists(driveD + "/Orvane 2024/Orvane.exe")) << program->Output();
    EXPECT_FALSE(fs::exists(driveD + "/Orvane.exe"));
}
} // namespace

namespace
{
// Exit ends the run at once, whatever the workers are doing: they are woken,
// not waited out.
TEST_F(WindowedScreens, ExitEndsTheRunAtOnce)
{
    struct Case
    {
        const char* Name;
        bool Stalled;      // the part stalls, so the download view stays
        bool Install;      // Start is clicked on the installation info screen first
        const char* State; // where Exit is clicked
        int X, Y;
    };
    const Case cases[] = {
        {"download", true, false, "RUNNING_DOWNLOAD", 876, 14}, // the window's own exit
        {"installation info", false, false, "ENTER_INSTALLATION_INFO", 876, 14},
        {"finished", false, true, "INSTALLATION_FINISHED", CornerX - 150, CornerY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        if (c.Stalled)
            services->SetFaultRules(R"([{"path": "*.001", "match": "glob", "action": "stall",
                                         "afterBytes": 10000, "seconds": 30}])");
        else
            services->ClearFaultRules();
        MakeRelease(2, 64 * 1024);
        auto program = Start();
        if (c.Install)
        {
            ASSERT_TRUE(program->WaitForState("ENTER_INSTALLATION_INFO", 60)) << program->Output();
            Settle();
            program->Click(StartX, StartY);
        }
        ASSERT_TRUE(program->WaitForState(c.State, 60)) << program->Output();
        Settle();
        program->MoveTo(c.X, c.Y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        program->Press();
        const auto pressed = std::chrono::steady_clock::now();
        program->Release();
        ASSERT_EQ(program->WaitExit(20), 0) << program->Output();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        EXPECT_LT(seconds, 0.5) << program->Output();
    }

    // The uninstaller's Exit, which also schedules its own removal.
    ASSERT_TRUE(fs::exists(Installed() + "/uninstall000.exe"));
    Program uninstaller({Installed() + "/uninstall000.exe"}, {"ORVANE_PLATFORM=" + root->ConfigPath()}, Installed());
    ASSERT_TRUE(uninstaller.WaitForState("ENTER_UNINSTALL", 30)) << uninstaller.Output();
    Settle();
    uninstaller.Click(CornerX, CornerY); // Yes
    ASSERT_TRUE(uninstaller.WaitForState("UNINSTALL_FINISHED", 60)) << uninstaller.Output();
    Settle();
    uninstaller.MoveTo(CornerX, CornerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uninstaller.Press();
    const auto pressed = std::chrono::steady_clock::now();
    uninstaller.Release();
    ASSERT_EQ(uninstaller.WaitExit(20), 0) << uninstaller.Output();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_LT(seconds, 0.5) << uninstaller.Output();
}
} // namespace
