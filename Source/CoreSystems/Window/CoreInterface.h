#pragma once
// The window-state machine: what the program is doing at each moment of a run.
// Every run mode goes through it, windowed or window-less: it loads the
// service content, starts the download engine's and the installation engine's
// tasks, polls them every pass and chooses the next state. In windowed runs it
// also has the current state's screen drawn and owns the layout model.
// UI thread only.
//
// Index of CoreInterface*.cpp:
//   CoreInterface.cpp          construction, Update, ChangeState, the states' steps
//   CoreInterfaceCore.cpp      the calls into the program core and the download engine
//   CoreInterfaceLoading.cpp   LOADING_APP, textures, translator set-up
//   CoreInterfaceLayout.cpp    window size per state group, design scaling, fade
//   CoreInterfaceRender.cpp    the frame of a windowed pass
//   CoreInterfaceWidgets.cpp   the program's own widgets and text measurement
//   CoreInterfaceChrome.cpp    splash, slideshow, version label, window buttons, dragging
//   CoreInterface*Screen*.cpp, CoreInterfaceInstallationInfo.cpp
//                              one screen per state (download, installation info,
//                              installation, finished, errors, uninstall, update, compare)

#include "CoreSystems/Core/TaskProgress.h"
#include "CoreSystems/Core/TaskResult.h"
#include "CoreSystems/Core/VersionParts.h"
#include "CoreSystems/Window/WindowState.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Texture;

// The window's margin in design pixels.
inline constexpr std::int32_t LayoutMargin = 45;

// The window size of a group of states: height ceil(monitor height * B),
// width ceil(height * A).
struct StateGroupLayout
{
    float A;
    float B;
};
StateGroupLayout GetStateGroupLayout(WindowState state);

// What the machine asks of the program core and the download engine. The
// defaults call CoreSystem and CoreDownload; tests script them.
struct InterfaceCore
{
    std::function<std::int32_t()> GetRunMode;
    std::function<bool()> IsInstallOnly;
    std::function<bool()> IsBeta;
    std::function<bool()> LoadMeta;
    std::function<bool()> HasRegistryEntry;
    std::function<bool()> ReadOwnUninstallData;
    std::function<bool()> IsAlreadyRunning;
    std::function<bool()> ReadArchiveInfo;
    std::function<std::wstring(VersionParts parts)> GetVersionText;
    std::function<std::wstring()> GetInstalledFolder;
    std::function<std::string()> GetProductPid;
    std::function<std::wstring()> GetExeBaseName;
    // The installed and uninstalled flags the tasks raise on success.
    std::function<bool()> IsInstalled;
    std::function<bool()> IsUninstalled;
    // Background task of CoreSystem.
    std::function<void()> StartInstallation;
    std::function<void(bool sysadmin)> StartUpdateInstallation;
    std::function<void(TaskProgress&)> StartUninstall;
    std::function<void()> StartRestore;
    std::function<TaskResult()> GetTaskResult;
    // Blocks until the task has ended or the seconds have passed.
    std::function<void(double seconds)> WaitForTask;
    // What the last task that ended returned.
    std::function<bool()> TaskSucceeded;
    // True when the compare and the bake both succeeded.
    std::function<bool()> RunCompareTool;
    // An offline cache lies beside the executable and cannot be opened.
    std::function<bool()> IsCacheUnreadable;
    // True when a lock on Orvane.exe is held afterwards.
    std::function<bool()> LockExecutable;
    // True when it released a lock.
    std::function<bool()> UnlockExecutable;
    // Download engine.
    std::function<bool(const std::wstring& releaseName)> RequestDownload;
    std::function<void()> StartSetupDownload;
    std::function<bool()> IsDownloadFinished;
    std::function<bool()> HasDownloadSucceeded;
    std::function<void(bool sysadmin)> StartUpdate;
    std::function<bool()> IsDownloadRunning;
    std::function<void()> StoreProgress;
    std::function<void()> PauseAndStopDownloads;
    // Processes and waiting.
    std::function<bool(std::uint32_t processId)> IsProcessAlive;
    // Whether an Orvane.exe runs from the given folder.
    std::function<bool(const std::wstring& folder)> IsProductRunningIn;
    std::function<void(double seconds)> Sleep;
    // Seconds of a steady clock, for the retry pacing.
    std::function<double()> Now;
    // Ends the run: Application::RequestClose.
    std::function<void()> RequestClose;
    // Error records so far: a task without a success flag failed when it added one.
    std::function<std::size_t()> ErrorCount;
};

// How a run ended, for its exit code: still going, in its finished state, or
// in an error state or with its task or download failed.
enum class RunEnd
{
    None,
    Finished,
    Failed,
};

// The calls of the real core and download engine.
InterfaceCore MakeDefaultInterfaceCore();

struct ImFont;
// Text measured with a font at its own size (Dear ImGui's default font without
// one); (0, 0) before the user interface is initialised. hideAfterDoubleHash
// ends the text at its first "##".
ImVec2 CalcTextSizeForFont(ImFont* font, const char* text, const char* end = nullptr, bool hideAfterDoubleHash = false,
                           float wrapWidth = 0.0f);
ImVec2 CalcTextSizeForFont(ImFont* font, const std::string& text, float wrapWidth = 0.0f);

class CoreInterface
{
public:
    static std::shared_ptr<CoreInterface> GetInstance();
    explicit CoreInterface(InterfaceCore core = MakeDefaultInterfaceCore());

    // One pass: a pending change takes effect ("Next window state: " logged),
    // then the current state's step. Always true.
    bool Update();
    // Draws the current state's screen; false in window mode 4 or before the
    // user interface is initialised, true otherwise (nothing drawn while a
    // change is pending).
    bool Render();
    // The change takes effect at the next Update; alpha and the per-screen values are reset.
    void ChangeState(WindowState state);
    WindowState GetCurrentState() const { return CurrentState; }
    WindowState GetNextState() const { return NextState; }
    // The name the log shows; empty for a number that is no state.
    static std::string GetWindowStateName(std::int32_t state);
    RunEnd GetRunEnd() const { return End; }

    // Once: loads the translations and picks the locale's language.
    void SetupTranslator();
    // False in window mode 4; else true, with one info line when some texture failed.
    bool LoadTextures();
    // The "core" texture of the name; null for an empty or unknown name.
    std::shared_ptr<Texture> FindTexture(const std::string& name) const;

    // --- Layout model ---
    // Sizes the window for a state group: height ceil(monitor height * b),
    // width ceil(height * a); false when the window straddles two monitors.
    bool ResizeWindow(float a, float b);
    // Fade rises by EaseInBounce(4 * frame delta), clamped to 1; alpha := fade.
    void UpdateFade();
    // Design lengths of the current state in window pixels.
    std::int32_t ScaleV(std::int32_t length) const;
    std::int32_t ScaleH(std::int32_t length) const;
    // LayoutMargin in window pixels on both axes.
    ImVec2 GetLayoutScale() const;
    // The pixel size of a design text size on the current screen.
    static std::int32_t TextSize(float designSize);

    // --- Screens, one per state (drawn inside "##main_window") ---
    void DrawSplash();
    void DrawRunningDownloadScreen();
    void DrawEnterInstallationInfoScreen();
    void DrawRunningInstallationScreen();
    void DrawInstallationFinishedScreen();
    void DrawEnterUninstallScreen();
    void DrawRunningUninstallScreen();
    void DrawUninstallFinishedScreen();
    void DrawCompareScreen();
    void DrawRunningUpdateInstallationScreen();
    void DrawRunningUpdateRestoreScreen();
    void DrawUpdateRestoreFinishedScreen();
    void DrawFatalError();
    void DrawSetupError();
    // Chrome shared by the screens.
    void DrawSlideshow();
    void DrawVersionLabel(bool rightAligned);
    void DrawWindowButtons();
    void DrawBetaBadge();
    // Moves the borderless window while it is dragged; after the screen's content.
    void DragWindow();

    // --- Widgets (CoreInterfaceWidgets.cpp); positions and sizes in window
    // pixels, colours RGBA 0..1, texts UTF-8 ---
    // The right-half panel, the product line's logo and the subtitle.
    void DrawHeader(const std::string& subtitle, float designSize, const ImVec2& position);
    // Anchors: 0 the position is the left (top) edge, 1 the centre, 2 the right
    // (bottom) edge. Styles: 0 plain, 1 filled, 2 outline. True when clicked.
    bool DrawButton(const std::string& id, const ImVec2& position, const ImVec2& size, const std::string& label,
                    const std::string& icon, bool iconFirst, bool disabled, std::int32_t style, std::int32_t anchorX,
                    std::int32_t anchorY, bool fixedSize);
    // Kind 0 warning, any other an error, which shows "Learn more" for a non-empty link.
    void DrawNotice(const ImVec2& position, const ImVec2& size, const std::string& text, std::int32_t kind,
                    const std::wstring& link);
    bool DrawTextButton(const std::string& id, const ImVec2& position, const std::string& text, float pixelSize);
    void DrawTextAt(float pixelSize, const ImVec2& position, const ImVec4& colour, const std::string& text,
                    float wrapWidth = 0.0f, const ImVec4* clip = nullptr);
    // One line that ends in an ellipsis when it does not fit between min and max.
    void DrawTextBlock(float pixelSize, const ImVec4& colour, const ImVec2& min, const ImVec2& max, float clipRight,
                       float ellipsisRight, const char* text, const char* end, const ImVec2* knownSize);
    void DrawTextBlock(float pixelSize, const ImVec4& colour, const ImVec2& min, const ImVec2& max, float clipRight,
                       float ellipsisRight, const std::string& text);
    void DrawActivityBar(const ImVec2& position, const ImVec2& size, const ImVec4& background, const ImVec4& bar);
    void DrawProgressBar(float value, const ImVec2& position, const ImVec2& size, const ImVec4& background,
                         const ImVec4& fill);
    // The current language's text for the English one.
    static std::string Translate(const std::string& english);

    // The finished layout of UNINSTALL_FINISHED and UPDATE_RESTORE_FINISHED, showing the folder worked in.
    void DrawFinishedLayout(const std::string& header, const std::string& buttonId, const std::wstring& targetFolder);
    // One folder row of the compare tool; true when the folder browser replaced the path.
    bool DrawFolderRow(const ImVec2& position, const std::string& buttonId, const std::string& label,
                       std::wstring& folder);

    // Fields the screens share, in the order of the machine's life.
    bool Moving = false;
    bool DragArmed = false;
    bool TextButtonHovered = false;
    bool TranslatorReady = false;
    bool ProductRunning = false;
    ImVec2 DragOffset{0.0f, 0.0f};
    float ScreenValues[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t SlideshowIndex = 0;
    std::int32_t SlideshowNextIndex = 0;
    float SlidePeriod = 15.0f;
    float SlideCountdown = 15.0f;
    float Fade = 0.0f;
    float Alpha = 0.0f;
    std::map<std::string, std::shared_ptr<Texture>> Textures;
    std::vector<std::shared_ptr<Texture>> Slideshow;
    TaskProgress UninstallProgress;

    // The core the machine drives.
    InterfaceCore Core;

private:
    struct StateEntry
    {
        WindowState State;
        const char* Name;
        void (CoreInterface::*Step)();
    };
    // Name and step of every state, in one place.
    static const std::vector<StateEntry>& States();

    // One entry step and one polling step per state; Update calls the current one.
    void StepLoadingApp();
    void LoadWindowless();
    void LoadWindowed();
    void StepRunningDownload();
    void StepEnterInstallationInfo();
    void StepRunningInstallation();
    void StepInstallationFinished();
    void StepEnterUninstall();
    void StepRunningUninstall();
    void StepUninstallFinished();
    void StepCompareUpdate();
    void StepRunningUpdateDownload();
    void StepRunningUpdateInstallation();
    void StepRunningUpdateRestore();
    void StepUpdateRestoreFinished();
    void StepRunningSysadminDownload();
    void StepRunningSysadminInstallation();
    void StepShowFatalError();
    void StepSetupError();

    // Size step of the state's group: ResizeWindow with its pair, then UpdateFade.
    void SizeFor(WindowState state);
    // Application::CenterOnBestMonitor once per state.
    void CenterOnce(WindowState state);
    // True the first time for this state's entry work, false ever after.
    bool Once(WindowState state);
    // A lock on Orvane.exe, tried at most every 0.5 s.
    bool TryLockExecutable();
    // The task's poll. Window-less passes first wait a moment on the task: no
    // frame paces them, and the poll would otherwise spin a core.
    TaskResult PollTask();
    void WriteUninstallProgressLine();

    WindowState CurrentState = WINDOW_STATE_NONE;
    WindowState NextState = LOADING_APP;
    std::map<WindowState, bool> EntryDone;
    std::map<WindowState, bool> CentreDone;
    bool UninstallFailed = false;
    double LastLockAttempt = -1.0;
    std::string LastProgressLine;
    std::size_t ErrorsBeforeTask = 0;
    RunEnd End = RunEnd::None;
};
