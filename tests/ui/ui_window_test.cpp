// The real window under a virtual display: the renderer's colours read back
// from the framebuffer, fonts by pixel size, the texture cache, the layout
// sizes on a 1080-pixel screen and Dear ImGui's input. Skipped without a display.
#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Window/CoreInterface.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/CoreUI.h"
#include "CoreSystems/UI/FontTables.h"
#include "Platform/GlRenderer.h"
#include "Platform/GlfwWindow.h"
#include "System/ErrorLog.h"
#include "System/Texture.h"
#include "System/Timer.h"
#include "support/TestSupport.h"
#include "system/StdoutCapture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <thread>

namespace fs = std::filesystem;

namespace
{
TestSupport::PlatformRoot* Root = nullptr;
bool WindowReady = false;

// The stand-in fonts below the root's "C:\Windows\Fonts", but for those left out.
void LinkWindowsFonts(const std::string& folder, const std::vector<std::string>& leaveOut)
{
    const std::string list = TestSupport::ReadHostFile(TestSupport::SourceDir() + "/scripts/windows-fonts.txt");
    fs::create_directories(folder);
    std::istringstream lines(list);
    for (std::string name, source; lines >> name;)
    {
        if (name[0] == '#')
        {
            std::getline(lines, source);
            continue;
        }
        lines >> source;
        if (std::find(leaveOut.begin(), leaveOut.end(), name) == leaveOut.end())
            fs::create_symlink(source, folder + "/" + name);
    }
}

class WindowEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            return;
        Root = new TestSupport::PlatformRoot();
        const std::string fonts = Root->DriveC() + "/Windows/Fonts";
        // Malgun is left out and Msyh is no font: both optional, both reported once.
        LinkWindowsFonts(fonts, {"Malgun.ttf", "Msyh.ttc"});
        TestSupport::WriteHostFile(fonts + "/Msyh.ttc", "this is not a font");
        ErrorLog::Clear();
        Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
        if (!Application::Create())
            return;
        // The main loop shows the window at its first screen; these tests draw without it.
        Platform::ShowWindow(Application::GetWindowHandle());
        Timer::Start();
        Timer::Update();
        CoreUI::GetInstance()->Init();
        StdoutCapture quiet;
        CoreUI::GetInstance()->RebakeFonts();
        quiet.Finish();
        WindowReady = true;
    }
    void TearDown() override
    {
        // Puts the context's own atlas back first: nothing may be freed twice.
        if (WindowReady)
            CoreUI::GetInstance()->Shutdown();
        delete Root;
    }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new WindowEnvironment());

struct Rgba
{
    int R, G, B, A;
};

// One frame: events, Dear ImGui's frame, the drawing, the renderer; the back
// buffer is read before the swap.
class FrameReader
{
public:
    void Frame(const std::function<void()>& draw)
    {
        Platform::PollEvents();
        Timer::Update();
        CoreUI::GetInstance()->NewFrame();
        draw();
        CoreUI::GetInstance()->Render();
        Width = static_cast<int>(ImGui::GetIO().DisplaySize.x);
        Height = static_cast<int>(ImGui::GetIO().DisplaySize.y);
        Pixels = Platform::ReadFramebufferPixels(0, 0, Width, Height);
        Platform::SwapBuffers(Application::GetWindowHandle());
    }
    // Window coordinates, top-left origin.
    Rgba At(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(Height - 1 - y) * Width + x) * 4;
        return {Pixels[i], Pixels[i + 1], Pixels[i + 2], Pixels[i + 3]};
    }
    int InkIn(int x0, int y0, int x1, int y1) const
    {
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += At(x, y).R;
        return ink;
    }
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;
};

class UiWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!WindowReady)
            GTEST_SKIP() << "no display";
    }
};

ImDrawList* Background() { return ImGui::GetBackgroundDrawList(); }

// Every hook a no-op: the layout checks need only the window and the state.
InterfaceCore QuietCore()
{
    InterfaceCore c;
    c.GetRunMode = [] { return 0; };
    c.IsInstallOnly = c.IsBeta = c.LoadMeta = c.HasRegistryEntry = c.ReadOwnUninstallData = c.IsAlreadyRunning =
        c.ReadArchiveInfo = c.IsInstalled = c.IsUninstalled = c.LockExecutable = c.UnlockExecutable =
            c.IsDownloadFinished = c.HasDownloadSucceeded = c.IsDownloadRunning = c.TaskSucceeded =
                c.RunCompareTool = c.IsCacheUnreadable = [] { return false; };
    c.GetVersionText = [](VersionParts) { return std::wstring(); };
    c.GetInstalledFolder = c.GetExeBaseName = [] { return std::wstring(); };
    c.GetProductPid = [] { return std::string(); };
    c.StartInstallation = c.StartRestore = c.StartSetupDownload = c.StoreProgress =
        c.PauseAndStopDownloads = c.RequestClose = [] {};
    c.StartUpdateInstallation = c.StartUpdate = [](bool) {};
    c.StartUninstall = [](TaskProgress&) {};
    c.GetTaskResult = [] { return TaskResult{"timeout, not ready.", 1}; };
    c.RequestDownload = [](const std::wstring&) { return false; };
    c.IsProcessAlive = [](std::uint32_t) { return false; };
    c.IsProductRunningIn = [](const std::wstring&) { return false; };
    c.Sleep = c.WaitForTask = [](double) {};
    c.Now = [] { return 0.0; };
    c.ErrorCount = [] { return std::size_t{0}; };
    return c;
}
} // namespace

TEST_F(UiWindow, WindowStartsCentredOnThePrimaryMonitor)
{
    std::int32_t x = 0, y = 0;
    Platform::GetWindowPos(Application::GetWindowHandle(), x, y);
    // Before any state sized it: 800 x 600 on 1920 x 1080.
    if (Application::GetWidth() == 800)
    {
        EXPECT_EQ(x, 560);
        EXPECT_EQ(y, 240);
    }
    EXPECT_EQ(Application::GetScreenSize(), std::make_pair(1920, 1080));
    // One screen and no refresh rate: the video-mode map has no 60 Hz entry.
    const auto modes = Application::GetVideoModes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_TRUE(modes.at(0).empty());
    EXPECT_DOUBLE_EQ(Application::GetFrameCapSeconds(), 1.0 / 60.0);
    Application::SetTitle("Setup");
    EXPECT_EQ(Application::GetTitle(), "Halvor | Setup");
    EXPECT_FALSE(Application::SetSize(Application::GetWidth(), Application::GetHeight()));
}

TEST_F(UiWindow, LayoutSizesOnA1080PixelScreen)
{
    CoreInterface machine(QuietCore());
    machine.Fade = 1.0f;
    struct Case
    {
        WindowState State;
        int Width, Height;
    };
    const Case cases[] = {
        {RUNNING_DOWNLOAD, 900, 480},
        {COMPARE_UPDATE, 360, 480},
        {SHOW_FATAL_ERROR, 414, 293},
        {LOADING_APP, 384, 75},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CoreInterface::GetWindowStateName(c.State));
        machine.ChangeState(c.State);
        machine.Update();
        EXPECT_EQ(Application::GetWidth(), c.Width);
        EXPECT_EQ(Application::GetHeight(), c.Height);
        std::int32_t w = 0, h = 0;
        Platform::GetWindowSize(Application::GetWindowHandle(), w, h);
        EXPECT_EQ(w, c.Width);
        EXPECT_EQ(h, c.Height);
    }
    machine.ChangeState(ENTER_INSTALLATION_INFO);
    machine.Update();
    EXPECT_EQ(machine.ScaleV(45), 33);
    EXPECT_EQ(machine.ScaleH(45), 33);
    EXPECT_FLOAT_EQ(machine.GetLayoutScale().x, 33.75f);
    EXPECT_FLOAT_EQ(machine.GetLayoutScale().y, 33.75f);
    EXPECT_EQ(CoreInterface::TextSize(12), 9);
    // The error screen measures widths with the main group's factor.
    machine.ChangeState(SHOW_FATAL_ERROR);
    machine.Update();
    EXPECT_EQ(machine.ScaleH(550), static_cast<int>(550.0f / 550.0f * std::ceil(293 * 1.875f)));
    // A request beyond the screen is clamped to it.
    EXPECT_TRUE(Application::SetSize(5000, 5000));
    EXPECT_EQ(Application::GetWidth(), 1920);
    EXPECT_EQ(Application::GetHeight(), 1080);
}

TEST_F(UiWindow, SlideshowPanelReadsBackAsItsOwnColour)
{
    CoreInterface machine(QuietCore());
    machine.Fade = 1.0f;
    machine.ChangeState(RUNNING_DOWNLOAD);
    machine.Update();
    FrameReader frame;
    // A pending change draws nothing at all.
    machine.ChangeState(RUNNING_DOWNLOAD == machine.GetCurrentState() ? RUNNING_INSTALLATION : RUNNING_DOWNLOAD);
    frame.Frame([&] { EXPECT_TRUE(machine.Render()); });
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
    machine.Update();
    frame.Frame([&] { machine.Render(); });
    // Decoded to linear light in the shader, encoded on write: the sRGB value
    // itself. One step too many reads (6, 23, 62); none reads about (114, 155, 192).
    const Rgba panel = frame.At(100, 200);
    EXPECT_EQ(panel.R, 43);
    EXPECT_EQ(panel.G, 84);
    EXPECT_EQ(panel.B, 135);
    // The screen's header fills the right half in the same colour.
    const Rgba right = frame.At(frame.Width - 5, frame.Height - 5);
    EXPECT_EQ(right.R, 43);
    EXPECT_EQ(right.G, 84);
    EXPECT_EQ(right.B, 135);
}

TEST_F(UiWindow, TranslucentRectangleBlendsOnceWithItsOwnAlpha)
{
    FrameReader frame;
    frame.Frame([] {
        Background()->AddRectFilled(ImVec2(10, 10), ImVec2(60, 60), IM_COL32(255, 255, 255, 255));
        Background()->AddRectFilled(ImVec2(10, 10), ImVec2(60, 60), IM_COL32(0, 0, 0, 128));
        // Text at another size first: shapes after it still sample the white pixel.
        Background()->AddText(nullptr, 12.0f, ImVec2(100, 10), IM_COL32(255, 255, 255, 255), "Text");
        Background()->AddRectFilled(ImVec2(200, 10), ImVec2(250, 60), IM_COL32(43, 84, 135, 255));
    });
    // Half of white in linear light, encoded: about 188.
    const Rgba blended = frame.At(30, 30);
    EXPECT_NEAR(blended.R, 188, 2);
    const Rgba afterText = frame.At(220, 30);
    EXPECT_EQ(afterText.R, 43);
    EXPECT_EQ(afterText.G, 84);
    EXPECT_EQ(afterText.B, 135);
}

TEST_F(UiWindow, EuroSignIsSkippedInItsFirstFrameAndDrawnFromTahomaInTheNext)
{
    ASSERT_FALSE(UsedGlyphsBySize[16].count(0x20AC));
    const std::wstring oldTexture = TextureCache::Find(L"font_texture_16")->Id;
    const auto drawEuro = [] {
        Background()->AddText(nullptr, 16.0f, ImVec2(20, 100), IM_COL32(255, 255, 255, 255), "\xE2\x82\xAC");
        Background()->AddText(nullptr, 16.0f, ImVec2(20, 140), IM_COL32(255, 255, 255, 255), "a\xE2\x82\xAC" "b");
        Background()->AddText(nullptr, 16.0f, ImVec2(20, 180), IM_COL32(255, 255, 255, 255), "ab");
    };
    FrameReader frame;
    frame.Frame(drawEuro);
    EXPECT_EQ(frame.InkIn(15, 95, 45, 125), 0);
    // No pen advance: "a€b" lays out exactly as "ab".
    EXPECT_EQ(frame.InkIn(15, 135, 60, 160), frame.InkIn(15, 175, 60, 200));
    EXPECT_TRUE(UsedGlyphsBySize[16].count(0x20AC));
    EXPECT_TRUE(GlyphsChangedBySize[16]);
    EXPECT_TRUE(FontRebakeNeeded);

    StdoutCapture capture;
    frame.Frame(drawEuro);
    const std::string out = capture.Finish();
    EXPECT_NE(out.find("font 16 loaded: "), std::string::npos) << out;
    EXPECT_EQ(out.find("font 15 loaded"), std::string::npos) << out;
    EXPECT_EQ(out.find("font 17 loaded"), std::string::npos) << out;
    EXPECT_GT(frame.InkIn(15, 95, 45, 125), 0);
    EXPECT_GT(frame.InkIn(15, 135, 60, 160), frame.InkIn(15, 175, 60, 200));
    // The first merged font is the Tahoma stand-in, and it has the glyph.
    ASSERT_NE(FontsBySize[16], nullptr);
    const ImFontAtlas* atlas = FontsBySize[16]->ContainerAtlas;
    ASSERT_GE(atlas->ConfigData.Size, 2);
    EXPECT_EQ(atlas->ConfigData[1].FontDataSize,
              static_cast<int>(fs::file_size(Root->DriveC() + "/Windows/Fonts/Tahoma.ttf")));
    EXPECT_NE(FontsBySize[16]->FindGlyphNoFallback(0x20AC), nullptr);
    // The size's old texture went and a new one with a new id took its name.
    const std::shared_ptr<Texture> renewed = TextureCache::Find(L"font_texture_16");
    ASSERT_NE(renewed, nullptr);
    EXPECT_NE(renewed->Id, oldTexture);
    EXPECT_EQ(TextureCache::Find(oldTexture), nullptr);

    // Drawing it again marks nothing.
    frame.Frame(drawEuro);
    EXPECT_FALSE(GlyphsChangedBySize[16]);
    EXPECT_FALSE(FontRebakeNeeded);
}

TEST_F(UiWindow, FontsBySizeAndTheirFallbacks)
{
    ASSERT_NE(GetFontForSize(16), nullptr);
    EXPECT_EQ(GetFontForSize(4), FontsBySize[8]);
    EXPECT_EQ(GetFontForSize(40), FontsBySize[32]);
    EXPECT_FLOAT_EQ(GetFontForSize(12)->FontSize, 12.0f);
    ImFont* const twenty = FontsBySize[20];
    FontsBySize[20] = nullptr; // as after a failed build
    EXPECT_EQ(GetFontForSize(20), FontsBySize[16]);
    FontsBySize[20] = twenty;

    // No font given: 12.7 draws with the 12-pixel font at 12.7 and records under 12.
    FrameReader frame;
    frame.Frame([] {
        Background()->AddText(nullptr, 12.7f, ImVec2(20, 20), IM_COL32(255, 255, 255, 255), "\xC5\x81");
        Background()->AddText(nullptr, 0.0f, ImVec2(20, 60), IM_COL32(255, 255, 255, 255), "\xC5\x82");
        // Malformed UTF-8 stops at the bad byte: nothing after it is recorded.
        Background()->AddText(nullptr, 14.0f, ImVec2(20, 90), IM_COL32(255, 255, 255, 255), "A\xC3(\xC5\x83");
    });
    EXPECT_TRUE(UsedGlyphsBySize[12].count(0x141));
    EXPECT_TRUE(UsedGlyphsBySize[16].count(0x142));
    EXPECT_FALSE(UsedGlyphsBySize[14].count(0x143));
    frame.Frame([] {});
    EXPECT_NE(FontsBySize[12]->FindGlyphNoFallback(0x141), nullptr);
    EXPECT_EQ(FontsBySize[13]->FindGlyphNoFallback(0x141), nullptr);
    // An icon reaches the atlas of the size it was drawn at, and no other.
    frame.Frame([] {
        Background()->AddText(nullptr, 18.0f, ImVec2(20, 20), IM_COL32(255, 255, 255, 255), "\xEF\x80\x8D");
    });
    frame.Frame([] {});
    EXPECT_NE(FontsBySize[18]->FindGlyphNoFallback(0xF00D), nullptr);
    EXPECT_EQ(FontsBySize[14]->FindGlyphNoFallback(0xF00D), nullptr);
}

TEST_F(UiWindow, OptionalFontsMissingOrBrokenAreReportedOnceAsInformation)
{
    // The start-up built every size; glyph rebuilds since then read the same files.
    std::size_t missing = 0, broken = 0;
    for (const LogRecord& record : ErrorLog::Records())
    {
        const std::string message = record.value("message", "");
        if (message.find("Malgun.ttf, file not found!") != std::string::npos)
            ++missing;
        if (message.find("Msyh.ttc, not a font!") != std::string::npos)
            ++broken;
        if (message.rfind("Couldnt load ", 0) == 0)
        {
            EXPECT_FALSE(record.contains("error_code")) << message;
        }
    }
    EXPECT_EQ(missing, 1u);
    EXPECT_EQ(broken, 1u);
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    // The other fonts still load.
    ASSERT_NE(FontsBySize[16], nullptr);
}

TEST_F(UiWindow, TextureCacheKeysByNameAndId)
{
    const std::uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const auto first = TextureCache::CreateFromPixels(L"logo", pixels, 2, 2);
    const auto second = TextureCache::CreateFromPixels(L"logo", pixels, 2, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->Id, second->Id);
    EXPECT_EQ(first->Id.size(), 5u);
    EXPECT_NE(first->GlTexture, 0u);
    EXPECT_EQ(TextureCache::Find(L"logo"), first);
    EXPECT_EQ(TextureCache::Find(second->Id), second);
    EXPECT_FALSE(TextureCache::Remove(L"nope!"));
    EXPECT_TRUE(TextureCache::Remove(first->Id));
    // The name went with the first; the second is still found by its id only.
    EXPECT_EQ(TextureCache::Find(L"logo"), nullptr);
    EXPECT_EQ(TextureCache::Find(second->Id), second);
    const auto third = TextureCache::CreateFromPixels(L"logo", pixels, 2, 2);
    EXPECT_EQ(TextureCache::Find(L"logo"), third);
    EXPECT_EQ(TextureCache::CreateFromPixels(L"empty", pixels, 0, 2), nullptr);
    EXPECT_EQ(TextureCache::CreateFromPixels(L"none", nullptr, 2, 2), nullptr);
    TextureCache::Remove(second->Id);
    TextureCache::Remove(third->Id);
}

TEST_F(UiWindow, ImageAssetsDecodeToRgbaAndBadBytesAreRefused)
{
    const std::uint8_t rgb[3 * 4] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    std::string png;
    stbi_write_png_to_func([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &png, 2, 2, 3, rgb, 2 * 3);
    ErrorLog::Clear();
    const auto texture = TextureCache::LoadFromMemory(L"asset.png", reinterpret_cast<const std::uint8_t*>(png.data()),
                                                      png.size());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width, 2);
    EXPECT_EQ(texture->Height, 2);

    // The pixels on screen: the texture drawn over a rectangle, alpha 255.
    FrameReader frame;
    frame.Frame([&] {
        Background()->AddImage(TextureIdReference(texture->Id), ImVec2(0, 0), ImVec2(100, 100));
    });
    EXPECT_EQ(frame.At(50, 50).R, 10);
    EXPECT_EQ(frame.At(50, 50).G, 20);
    EXPECT_EQ(frame.At(50, 50).A, 255);

    const std::string junk = "GIF89a but not really an image";
    EXPECT_EQ(TextureCache::LoadFromMemory(L"broken.png", reinterpret_cast<const std::uint8_t*>(junk.data()),
                                           junk.size()),
              nullptr);
    ASSERT_EQ(ErrorLog::ErrorCount(), 1u);
    EXPECT_EQ(ErrorLog::LastError(), "Texture failed loading broken.png");
    EXPECT_EQ(ErrorLog::Records().back().value("error_code", 0), 30068);
    EXPECT_EQ(TextureCache::Find(L"broken.png"), nullptr);
    ErrorLog::Clear();
}

TEST_F(UiWindow, InputCallbacksReachDearImGui)
{
    FrameReader frame;
    frame.Frame([] {});
    // A press and its release within one poll still make a click.
    CoreUI::OnMouseButton(nullptr, 0, 1, 0);
    CoreUI::OnMouseButton(nullptr, 0, 0, 0);
    bool clicked = false, downAfter = true;
    frame.Frame([&] { clicked = ImGui::IsMouseClicked(0); });
    frame.Frame([&] { downAfter = ImGui::IsMouseDown(0); });
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(downAfter);

    // Of two wheel events in one frame the last counts; buttons 5 to 7 change nothing.
    CoreUI::OnScroll(nullptr, 0.0, 3.0);
    CoreUI::OnScroll(nullptr, 0.0, -1.0);
    CoreUI::OnMouseButton(nullptr, 6, 1, 0);
    float wheel = 0.0f;
    frame.Frame([&] { wheel = ImGui::GetIO().MouseWheel; });
    EXPECT_FLOAT_EQ(wheel, -1.0f);

    // Keys: repeat keeps the down state, Ctrl from either key, characters above 65535 dropped.
    CoreUI::OnKey(nullptr, 65, 0, 1, 0);
    CoreUI::OnKey(nullptr, 65, 0, 2, 0);
    CoreUI::OnKey(nullptr, 345, 0, 1, 0);
    CoreUI::OnChar(nullptr, 0x1F600);
    CoreUI::OnChar(nullptr, 'x');
    bool aDown = false, ctrl = false;
    int characters = 0;
    frame.Frame([&] {
        aDown = ImGui::GetIO().KeysDown[65];
        ctrl = ImGui::GetIO().KeyCtrl;
        characters = ImGui::GetIO().InputQueueCharacters.Size;
    });
    EXPECT_TRUE(aDown);
    EXPECT_TRUE(ctrl);
    EXPECT_EQ(characters, 1);
    CoreUI::OnKey(nullptr, 65, 0, 0, 0);
    CoreUI::OnKey(nullptr, 345, 0, 0, 0);
    frame.Frame([&] {
        aDown = ImGui::GetIO().KeysDown[65];
        ctrl = ImGui::GetIO().KeyCtrl;
    });
    EXPECT_FALSE(aDown);
    EXPECT_FALSE(ctrl);
}

TEST_F(UiWindow, RealClickFromTheDisplayIsSeen)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool";
    FrameReader frame;
    frame.Frame([] {});
    // Sent to this process's window itself: other tests' windows may lie over it.
    const TestSupport::RunResult search = TestSupport::RunProgram(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(::getpid())}, [] {
            TestSupport::RunOptions keep;
            keep.KeepDisplay = true;
            return keep;
        }());
    const std::string window = search.Out.substr(0, search.Out.find('\n'));
    ASSERT_FALSE(window.empty()) << search.Err;
    const std::string command =
        "xdotool mousedown --window " + window + " 1 sleep 0.1 mouseup --window " + window + " 1";
    std::thread clicker([command] { std::system(command.c_str()); });
    bool clicked = false;
    for (int i = 0; i < 200 && !clicked; ++i)
    {
        frame.Frame([&] { clicked = ImGui::IsMouseClicked(0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clicker.join();
    EXPECT_TRUE(clicked);
}

TEST_F(UiWindow, TexturesFromTheServiceContent)
{
    const std::uint8_t rgba[4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    std::string png;
    stbi_write_png_to_func([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &png, 2, 2, 4, rgba, 2 * 4);
    const auto buffer = [](const std::string& bytes) {
        Hvr_Buffer b;
        b.AppendString(bytes);
        return b;
    };
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    system->Assets["core"].emplace("/images/logo.png", buffer(png));
    system->Assets["core"].emplace("/images/broken.png", buffer("not an image"));
    system->Assets["slideshow"].emplace("/slides/a.png", buffer(png));
    system->Assets["slideshow"].emplace("/slides/b.png", buffer(png));
    ErrorLog::Clear();

    CoreInterface machine(QuietCore());
    EXPECT_TRUE(machine.LoadTextures());
    ASSERT_NE(machine.FindTexture("logo.png"), nullptr);
    EXPECT_EQ(machine.FindTexture("broken.png"), nullptr);
    EXPECT_EQ(machine.FindTexture(""), nullptr);
    ASSERT_EQ(machine.Slideshow.size(), 2u);
    EXPECT_EQ(machine.Slideshow[0]->Name, L"slideshow_0");
    EXPECT_EQ(machine.Slideshow[1]->Name, L"slideshow_1");
    bool reported = false;
    for (const LogRecord& record : ErrorLog::Records())
        reported |= record.value("message", "") == "One or more textures failed to upload to GPU.";
    EXPECT_TRUE(reported);
    // The counter is process-wide: a second load goes on from 2.
    CoreInterface again(QuietCore());
    again.LoadTextures();
    ASSERT_EQ(again.Slideshow.size(), 2u);
    EXPECT_EQ(again.Slideshow[0]->Name, L"slideshow_2");
    system->Assets.clear();
    ErrorLog::Clear();
}

TEST_F(UiWindow, MainLoopIsPacedWhenSwappingDoesNotWait)
{
    int frames = 0;
    FrameCallbacks callbacks;
    callbacks.Update = [&frames] { return ++frames < 21; };
    const auto start = std::chrono::steady_clock::now();
    Application::Run(callbacks);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(frames, 21);
    // Twenty whole frames at no more than 60 a second.
    EXPECT_GE(seconds, 20.0 / 60.0 - 0.01);
}

TEST_F(UiWindow, RenderWithoutAFrameDoesNothing)
{
    const std::shared_ptr<CoreUI> ui = CoreUI::GetInstance();
    const auto frame = [&] {
        Platform::PollEvents();
        Timer::Update();
        ui->NewFrame();
        Background()->AddRectFilled(ImVec2(10, 10), ImVec2(30, 30), IM_COL32(255, 0, 0, 255));
        const bool drawn = ui->RenderIfChanged(false);
        if (drawn)
            Platform::SwapBuffers(Application::GetWindowHandle());
        return drawn;
    };
    frame();
    // Drawing anything here would leave nothing to compare the next frame with.
    ui->Render();
    EXPECT_FALSE(frame()) << "the frame on screen still stands";

    // A frame left open is finished by the next one.
    ui->NewFrame();
    const int open = ImGui::GetFrameCount();
    ui->NewFrame();
    EXPECT_EQ(ImGui::GetCurrentContext()->FrameCountRendered, open);
    ui->Render();
    EXPECT_EQ(ImGui::GetCurrentContext()->FrameCountRendered, open + 1);
}

TEST_F(UiWindow, UnchangedFrameIsNeitherDrawnNorSwapped)
{
    const std::shared_ptr<CoreUI> ui = CoreUI::GetInstance();
    const auto frame = [&](float x, bool damaged) {
        Platform::PollEvents();
        Timer::Update();
        ui->NewFrame();
        Background()->AddRectFilled(ImVec2(x, 10), ImVec2(x + 20, 30), IM_COL32(255, 0, 0, 255));
        const bool drawn = ui->RenderIfChanged(damaged);
        if (drawn)
            Platform::SwapBuffers(Application::GetWindowHandle());
        return drawn;
    };
    frame(10, false);
    EXPECT_FALSE(frame(10, false)) << "the same frame again";
    EXPECT_TRUE(frame(11, false)) << "moved by a pixel";
    EXPECT_FALSE(frame(11, false));
    EXPECT_TRUE(frame(11, true)) << "the window lost its pixels";
    EXPECT_FALSE(frame(11, false));
    // A frame drawn the plain way leaves nothing to compare the next one with.
    ui->NewFrame();
    ui->Render();
    EXPECT_TRUE(frame(11, false));

    // What stands on screen is the last frame drawn.
    FrameReader reader;
    reader.Frame([] { Background()->AddRectFilled(ImVec2(40, 40), ImVec2(60, 60), IM_COL32(0, 255, 0, 255)); });
    EXPECT_EQ(reader.At(50, 50).G, 255);
}

TEST_F(UiWindow, LearnMoreIsUnderlinedBelowItsLetters)
{
    CoreInterface machine(QuietCore());
    machine.Fade = 1.0f;
    machine.ChangeState(SETUP_ERROR);
    machine.Update();
    machine.Alpha = 1.0f;
    const ImVec2 at(20, 20), size(360, 32);
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##notice", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        machine.DrawNotice(at, size, "Disk full", 1, L"https://help.orvane.test/");
        ImGui::End();
    };
    FrameReader frame;
    frame.Frame(draw);
    frame.Frame(draw); // glyphs first asked for are drawn from the next frame on
    // Text ink (230, 230, 230) on the notice's red (142, 51, 51).
    const auto ink = [&](int x, int y) { return frame.At(x, y).G > 150; };
    // The underline: the first row with a run of ink no letter has.
    int lineRow = -1, lineStart = 0, lineEnd = 0;
    for (int y = 20; y < 52 && lineRow < 0; ++y)
        for (int x = 20, run = 0; x < 380; ++x)
        {
            run = ink(x, y) ? run + 1 : 0;
            if (run >= 30)
            {
                lineRow = y;
                lineEnd = x;
                while (x < 380 && ink(x, y))
                    lineEnd = x++;
                lineStart = lineEnd - run;
                break;
            }
        }
    ASSERT_GE(lineRow, 0) << "no underline";
    int above = 0, below = 0;
    for (int y = 20; y < 52; ++y)
        for (int x = lineStart; x <= lineEnd; ++x)
            if (ink(x, y) && y < lineRow)
                ++above;
            else if (ink(x, y) && y > lineRow + 2)
                ++below;
    EXPECT_GT(above, 20) << "no letters over the line";
    EXPECT_EQ(below, 0) << "letters reach below the line: it runs through them";
}
