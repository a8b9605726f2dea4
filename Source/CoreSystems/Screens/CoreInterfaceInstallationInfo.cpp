// ENTER_INSTALLATION_INFO: the preconditions once per run, then the form with
// the target folder, the space needed and available, and Start.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/Screens/HelpLinks.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "CoreSystems/Screens/ScreenSources.h"
#include "Platform/LastError.h"
#include "System/Elevation.h"
#include "System/ErrorLog.h"
#include "System/FilePickers.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

namespace
{
// Kept for the rest of the run, also when the state is entered again.
struct InstallationInfo
{
    bool Taken = false;
    bool PreviousVersion = false;
    std::wstring Target;
    std::wstring PickerStart;
    bool WindowsBuildGood = false;
    bool InstallerFilesPresent = false;
    bool TargetEmpty = true;
    bool Admin = false;
    std::string RequiredText;
    std::string AvailableText;
    std::uint64_t Required = 0;
    std::uint64_t Available = 0;
    bool EnoughSpace = false;
    bool FailureLogged = false;
};
InstallationInfo Info;

bool TargetIsEmpty(const std::wstring& folder)
{
    try
    {
        return IsFolderEmpty(folder);
    }
    catch (const std::exception&)
    {
        // A folder we may not look into is no empty target.
        return false;
    }
}

bool FolderExists(const std::wstring& folder)
{
    try
    {
        return !folder.empty() && DirectoryExists(folder);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void TakeFirstValues(CoreSystem& system)
{
    Info.Taken = true;
    Info.PreviousVersion = system.HasRegistryEntry();
    Info.Target = Info.PreviousVersion ? RemoveTrailingBackslash(system.GetInstalledFolder())
                                       : system.GetDefaultInstallFolder();
    const std::wstring installed = system.GetInstalledFolder();
    Info.PickerStart = FolderExists(installed) ? installed : L"C:\\Program Files\\";
    Info.WindowsBuildGood = system.CheckWindowsBuild();
    Info.InstallerFilesPresent = InstallerFilesPresent();
    Info.TargetEmpty = TargetIsEmpty(Info.Target);
    Info.Admin = IsAdmin();
}

// The available figures of the target's volume; kept as they were when it cannot be measured.
void MeasureAvailable()
{
    std::uint64_t available = 0;
    if (AvailableSpaceFor(Info.Target, available))
        Info.Available = available;
    Info.AvailableText = FormatBytes(Info.Available);
}

void RefreshFigures()
{
    if (Info.AvailableText.empty())
        MeasureAvailable();
    if (Info.RequiredText.empty())
    {
        ListSetupArchive();
        const std::uint64_t unpacked = SetupUnpackedSize();
        if (unpacked != 0)
        {
            Info.Required = unpacked;
            Info.RequiredText = FormatBytes(unpacked);
            Info.EnoughSpace = Info.Available > Info.Required;
        }
        else
        {
            Info.Required = 0;
            Info.RequiredText = "-";
        }
    }
}

// A bare drive root as target becomes that root followed by the display name.
void ApplyDriveRootRule(CoreSystem& system)
{
    if (RemoveTrailingBackslash(GetRootName(Info.Target)) != RemoveTrailingBackslash(Info.Target) ||
        Info.Target.empty())
        return;
    Info.Target = EnsureTrailingBackslash(Info.Target) + system.GetDisplayName();
    Info.TargetEmpty = TargetIsEmpty(Info.Target);
}

// The precondition failure, logged once per run with the three flags.
void LogPreconditionsOnce()
{
    if (Info.FailureLogged)
        return;
    Info.FailureLogged = true;
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    ErrorLog::ErrorNoCode("Windows version good (" + flag(Info.WindowsBuildGood) + ") - Installation Files (" +
                              flag(Info.InstallerFilesPresent) + ") - admin (" + flag(Info.Admin) + ")",
                          static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
}

// The first failed precondition's notice, with its help link.
void DrawPreconditionNotice(CoreInterface& ui, const CoreSystem& system, const ImVec2& at, const ImVec2& size)
{
    std::string notice;
    std::wstring link;
    if (!Info.WindowsBuildGood)
    {
        notice = CoreInterface::Translate("Orvane requires Windows 10 (build ") + system.MinimalWindowsBuild +
                 CoreInterface::Translate(") or later to run.");
        link = HelpLinks::SystemSoftware();
    }
    else if (!Info.InstallerFilesPresent)
    {
        notice = CoreInterface::Translate("There are some installation files missing");
        link = HelpLinks::DownloadManager();
    }
    else
    {
        notice = CoreInterface::Translate("The installer doesn't have admin rights.");
        link = HelpLinks::DownloadManager();
    }
    ui.DrawNotice(at, size, notice, 1, link);
}

// What the screen shows instead of the form when the installation cannot run: only Exit.
void DrawPreconditionFailure(CoreInterface& ui, const CoreSystem& system, const MainLayout& l,
                             const ImVec2& noticeSize)
{
    LogPreconditionsOnce();
    ui.DrawHeader(CoreInterface::Translate("Something went wrong"), 20,
                  ImVec2(l.Column, static_cast<float>(ui.ScaleV(265))));
    DrawPreconditionNotice(ui, system, ImVec2(l.Column, static_cast<float>(ui.ScaleV(300))), noticeSize);
    if (ui.DrawButton("EXIT_INSTALLATION", ImVec2(l.Width - ui.ScaleH(50), l.Height - ui.ScaleV(45)),
                      ImVec2(static_cast<float>(ui.ScaleH(100)), static_cast<float>(ui.ScaleV(52))),
                      CoreInterface::Translate("Exit"), "", false, false, 1, 2, 2, false))
        Application::RequestClose();
}

// The target folder's label, its path on an underline and the browse button;
// a chosen folder that exists becomes the target and is measured.
void DrawTargetField(CoreInterface& ui, const MainLayout& l)
{
    // Drawn at an "h" length as the layout gives it, though it is a vertical position.
    ui.DrawTextAt(static_cast<float>(CoreInterface::TextSize(12)), ImVec2(l.Column, static_cast<float>(ui.ScaleH(302))),
                  WhiteAt(ui.Alpha, 0.2f), CoreInterface::Translate("Target folder"));
    const float fieldRight = l.Column + ui.ScaleH(312);
    ui.DrawTextBlock(static_cast<float>(CoreInterface::TextSize(16)), WhiteAt(ui.Alpha, 0.5f),
                     ImVec2(l.Column, static_cast<float>(ui.ScaleV(320))),
                     ImVec2(fieldRight, static_cast<float>(ui.ScaleV(220))), fieldRight, fieldRight,
                     ToNarrow(Info.Target));
    if (ImDrawList* list = ImGui::GetWindowDrawList())
        list->AddLine(ImVec2(l.Column, static_cast<float>(ui.ScaleV(340))),
                      ImVec2(fieldRight, static_cast<float>(ui.ScaleV(340))),
                      ImGui::ColorConvertFloat4ToU32(WhiteAt(ui.Alpha, 1.0f)), 1.0f);

    if (!ui.DrawButton("BROWSE_ORVANE_INSTALLATION_FOLDER",
                       ImVec2(l.HalfWidth + ui.ScaleH(375), static_cast<float>(ui.ScaleV(318))),
                       ImVec2(static_cast<float>(ui.ScaleH(30)), static_cast<float>(ui.ScaleV(23))), "...", "", false,
                       false, 1, 0, 0, true) ||
        ui.Alpha < 1.0f)
        return;
    const std::wstring chosen = ShowFileOpenDialog(Info.PickerStart, false);
    if (!FolderExists(chosen))
        return;
    Info.Target = chosen;
    MeasureAvailable();
    Info.EnoughSpace = Info.Available > Info.Required;
    Info.TargetEmpty = TargetIsEmpty(Info.Target);
    Info.PickerStart = Info.Target;
}

// One notice about the target, the most serious first, and the two space figures.
void DrawTargetNoticeAndSpace(CoreInterface& ui, const MainLayout& l, const ImVec2& noticeSize)
{
    const ImVec2 noticeAt(l.Column, static_cast<float>(ui.ScaleV(354)));
    if (!Info.EnoughSpace)
        ui.DrawNotice(noticeAt, noticeSize, CoreInterface::Translate("Not enough diskspace."), 1, L"");
    else if (Info.PreviousVersion)
        ui.DrawNotice(noticeAt, noticeSize,
                      CoreInterface::Translate("Previous version detected, old version will be uninstalled first."),
                      0, L"");
    else if (!Info.TargetEmpty)
        ui.DrawNotice(noticeAt, noticeSize, CoreInterface::Translate("The target folder is not empty."), 0, L"");

    const float wrap = std::trunc(l.HalfWidth);
    ui.DrawTextAt(static_cast<float>(CoreInterface::TextSize(14)), ImVec2(l.Column, static_cast<float>(ui.ScaleV(560))),
                  WhiteAt(ui.Alpha, 0.2f), CoreInterface::Translate("Total space required: ") + Info.RequiredText,
                  wrap);
    ui.DrawTextAt(static_cast<float>(CoreInterface::TextSize(14)), ImVec2(l.Column, static_cast<float>(ui.ScaleV(580))),
                  WhiteAt(ui.Alpha, 0.2f), CoreInterface::Translate("Total space available: ") + Info.AvailableText,
                  wrap);
}

// Start (Retry while space is short) measures again and starts when the
// files are there, the space suffices and a target is set: through the
// uninstall first when a previous version is installed.
void DrawStartButton(CoreInterface& ui, CoreSystem& system, const MainLayout& l)
{
    const std::string startLabel =
        Info.EnoughSpace ? CoreInterface::Translate("Start installation") : CoreInterface::Translate("Retry");
    if (!ui.DrawButton("START_ORVANE_INSTALLATION", ImVec2(l.Width - ui.ScaleH(50), l.Height - ui.ScaleV(45)),
                       ImVec2(static_cast<float>(ui.ScaleH(174)), static_cast<float>(ui.ScaleV(50))), startLabel,
                       "\xEF\x84\x85" /* U+F105 */, false, false, 1, 2, 2, false) ||
        ui.Alpha < 1.0f)
        return;
    MeasureAvailable();
    Info.EnoughSpace = Info.Available > Info.Required;
    if (!InstallerFilesPresent() || !Info.EnoughSpace || Info.Target.empty())
        return;
    system.SetInstallFolder(Info.Target);
    ui.ChangeState(Info.PreviousVersion ? RUNNING_UNINSTALL : RUNNING_INSTALLATION);
    if (!Info.TargetEmpty)
        ErrorLog::InfoW(L"Installation started by user while target folder is not empty: " + Info.Target, __FILE__,
                        __LINE__);
}
} // namespace

void CoreInterface::DrawEnterInstallationInfoScreen()
{
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    if (!Info.Taken)
        TakeFirstValues(*system);
    RefreshFigures();

    const MainLayout l = MeasureMainLayout(*this);
    const ImVec2 noticeSize(l.HalfWidth - 2.0f * l.Margin.x, static_cast<float>(ScaleV(32)));
    if (!(Info.WindowsBuildGood && Info.InstallerFilesPresent && Info.Admin))
    {
        DrawPreconditionFailure(*this, *system, l, noticeSize);
        return;
    }

    DrawHeader(Translate("Choose where to install Orvane"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    DrawTargetField(*this, l);
    ApplyDriveRootRule(*system);
    DrawTargetNoticeAndSpace(*this, l, noticeSize);
    DrawStartButton(*this, *system, l);
}
