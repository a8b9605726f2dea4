// Frame cost under a virtual display (Mesa llvmpipe): a typical screen of the
// program (CoreUI with its renderer, the state machine's frame) against a
// plain Dear ImGui demo window of the same size drawn by Dear ImGui's own
// GLFW and OpenGL 3 back ends with the same text font, in one window, one run.
// Also the rebuild of one size's atlas after a new glyph, and the font bytes
// the atlases share.
#include "BenchProcess.h"
#include "BenchRatios.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Window/CoreInterface.h"
#include "CoreSystems/UI/CoreUI.h"
#include "CoreSystems/UI/FontTables.h"
#include "Platform/GlfwWindow.h"
#include "Platform/PlatformConfig.h"
#include "System/Timer.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace
{
ImGuiContext* ProgramContext = nullptr;
ImGuiContext* PeerContext = nullptr;
CoreInterface* Machine = nullptr;

InterfaceCore IdleCore()
{
    InterfaceCore c;
    c.GetRunMode = [] { return 1; };
    c.IsDownloadFinished = [] { return false; };
    c.StartSetupDownload = [] {};
    return c;
}

bool SetUpWindow()
{
    if (!std::getenv("DISPLAY"))
        return false;
    // A private "C:" with the stand-in fonts, so both sides read the same files.
    const std::string root = BenchProcess::MakeScratchFolder("/tmp/orvane-bench-XXXXXX");
    if (root.empty())
        return false;
    const std::string fonts = root + "/c/Windows/Fonts";
    if (std::system(("bash " ORVANE_SOURCE_DIR "/scripts/fonts.sh windows " + fonts).c_str()) != 0)
        return false;
    std::ofstream(root + "/platform.ini") << "[drives]\nC = " << root << "/c\n[system]\nadministrator = 1\n"
                                          << "[http]\noffline = 1\n";
    setenv("ORVANE_PLATFORM", (root + "/platform.ini").c_str(), 1);
    Platform::PlatformConfig::Reload();

    Application::SetWindowMode(WINDOW_MODE_UNDECORATED);
    if (!Application::Create())
        return false;
    // Shown, as the main loop shows it: frames reach the display as they do in a run.
    Platform::ShowWindow(Application::GetWindowHandle());
    Timer::Start();
    Timer::Update();
    CoreUI::GetInstance()->Init();
    CoreUI::GetInstance()->RebakeFonts();
    ProgramContext = ImGui::GetCurrentContext();
    Machine = new CoreInterface(IdleCore());
    Machine->Fade = 1.0f;
    Machine->ChangeState(RUNNING_DOWNLOAD);
    Machine->Update();

    // The peer: its own context and Dear ImGui's stock back ends on the same window.
    PeerContext = ImGui::CreateContext();
    ImGui::SetCurrentContext(PeerContext);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    io.Fonts->AddFontFromFileTTF((fonts + "/Arial.ttf").c_str(), 16.0f);
    ImGui_ImplGlfw_InitForOpenGL(static_cast<GLFWwindow*>(Application::GetWindowHandle()), false);
    ImGui_ImplOpenGL3_Init("#version 330");
    ImGui::SetCurrentContext(ProgramContext);
    return true;
}

void WarmUp();

bool SetUpAndWarmUp()
{
    if (!SetUpWindow())
        return false;
    WarmUp();
    return true;
}

bool Ready()
{
    static const bool ready = SetUpAndWarmUp();
    return ready;
}

void DrawProgramFrame()
{
    Platform::PollEvents();
    Timer::Update();
    Machine->Update();
    CoreUI::GetInstance()->NewFrame();
    Machine->Render();
    CoreUI::GetInstance()->Render();
    Platform::SwapBuffers(Application::GetWindowHandle());
}

void DrawDemoFrame()
{
    Platform::PollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(Application::GetWidth()), static_cast<float>(Application::GetHeight())));
    ImGui::ShowDemoWindow();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Platform::SwapBuffers(Application::GetWindowHandle());
}

// First frames build windows, glyph sets and GL objects: both sides are
// measured after them, so a short run compares steady frames too.
void WarmUp()
{
    for (int i = 0; i < 30; ++i)
    {
        ImGui::SetCurrentContext(ProgramContext);
        DrawProgramFrame();
        ImGui::SetCurrentContext(PeerContext);
        DrawDemoFrame();
    }
    ImGui::SetCurrentContext(ProgramContext);
}

void ProgramFrame(benchmark::State& state)
{
    if (!Ready())
    {
        state.SkipWithError("no display");
        return;
    }
    ImGui::SetCurrentContext(ProgramContext);
    for (auto _ : state)
        DrawProgramFrame();
}

void DearImGuiDemoFrame(benchmark::State& state)
{
    if (!Ready())
    {
        state.SkipWithError("no display");
        return;
    }
    ImGui::SetCurrentContext(PeerContext);
    for (auto _ : state)
        DrawDemoFrame();
    ImGui::SetCurrentContext(ProgramContext);
}

// One size rebuilt after a glyph it had not drawn before.
void RebakeOneSize(benchmark::State& state)
{
    if (!Ready())
    {
        state.SkipWithError("no display");
        return;
    }
    ImGui::SetCurrentContext(ProgramContext);
    ImWchar next = 0x0400;
    for (auto _ : state)
    {
        UsedGlyphsBySize[20].insert(next++);
        GlyphsChangedBySize[20] = true;
        FontRebakeNeeded = true;
        CoreUI::GetInstance()->RebakeFonts();
    }
}

// CPU time per iteration of the UI thread, in microseconds, by benchmark name.
class CpuTimeReporter : public benchmark::ConsoleReporter
{
public:
    CpuTimeReporter() : ConsoleReporter(BenchRatios::ConsoleOptions()) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.iterations > 0 && !run.error_occurred)
                cpu[run.run_name.function_name] = run.cpu_accumulated_time * 1e6 / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double Cpu(const std::string& name) const
    {
        const auto found = cpu.find(name);
        return found == cpu.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> cpu;
};

BENCHMARK(ProgramFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(DearImGuiDemoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(RebakeOneSize)->Unit(benchmark::kMillisecond);

void PrintFontMemory()
{
    if (!Ready())
        return;
    std::set<const void*> distinct;
    std::size_t referenced = 0, shared = 0, pixels = 0;
    for (const auto& [size, atlas] : CoreUI::GetInstance()->AtlasBySize)
    {
        for (const ImFontConfig& config : atlas->ConfigData)
        {
            referenced += static_cast<std::size_t>(config.FontDataSize);
            if (distinct.insert(config.FontData).second)
                shared += static_cast<std::size_t>(config.FontDataSize);
        }
        pixels += static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight) * 5;
    }
    std::printf("fonts: %zu atlases hold %.1f MB of font data through %zu shared copies (%.1f MB); "
                         "atlas pixels %.1f MB\n",
                 CoreUI::GetInstance()->AtlasBySize.size(), referenced / 1048576.0, distinct.size(),
                 shared / 1048576.0, pixels / 1048576.0);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CpuTimeReporter reporter;
    // The atlas timing lines go to standard output: silence it while measuring.
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    dup2(savedOut, 1);
    const double program = reporter.Cpu("ProgramFrame"), peer = reporter.Cpu("DearImGuiDemoFrame");
    if (program > 0.0 && peer > 0.0)
        std::printf("ratio frame/imgui-demo = %.2f (CPU time per frame ProgramFrame / DearImGuiDemoFrame; "
                    "target at most 1.2)%s\n", program / peer, BenchRatios::SmokeNote());
    else
        std::printf("ratio frame/imgui-demo = n/a (not measured)\n");
    if (const double rebake = reporter.Cpu("RebakeOneSize"); rebake > 0.0)
        std::printf("font rebake of one size: %.2f ms CPU\n", rebake / 1000.0);
    PrintFontMemory();
    benchmark::Shutdown();
    std::fflush(stdout);
    BenchProcess::RemoveScratch();
    std::_Exit(0);
}
