// COMPARE_UPDATE: the three folders of the compare tool (kept in settings.ini),
// the differences as a list with counts, Validate and Bake.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Compare/CompareSettings.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/FontTables.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "System/ErrorLog.h"
#include "System/FilePickers.h"
#include "System/FileQueries.h"
#include "System/FileVersions.h"
#include "System/TextConversions.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{
// The screen's state, for the whole run. The tasks write into it, so it
// outlives them.
struct CompareScreenState
{
    CompareFolders Folders;
    std::string CurrentProductName;
    std::string UpdateProductName;
    std::vector<CompareEntry> Entries;
    std::string VersionText;
    ProductType Product = NONE;
    std::int32_t Added = 0;
    std::int32_t Modified = 0;
    std::int32_t Deleted = 0;
    std::atomic<float> Progress{0.0f};
    bool SettingsLoaded = false;
};
CompareScreenState Screen;

const ImVec4 AddedColour(98 / 255.0f, 150 / 255.0f, 112 / 255.0f, 1.0f);
const ImVec4 ModifiedColour(168 / 255.0f, 147 / 255.0f, 112 / 255.0f, 1.0f);
const ImVec4 DeletedColour(151 / 255.0f, 98 / 255.0f, 98 / 255.0f, 1.0f);
const ImVec4 KindColour(0.25f, 0.46f, 0.55f, 1.0f);
const char* const FolderIcon = "\xEF\x81\xBB";   // U+F07B
const char* const FileIcon = "\xEF\x85\x9B";     // U+F15B
const char* const AddedIcon = "\xEF\x81\xA7";    // U+F067
const char* const DeletedIcon = "\xEF\x87\xB8";  // U+F1F8
const char* const ModifiedIcon = "\xEF\x8C\x84"; // U+F304

std::string ProductNameIn(const std::wstring& folder)
{
    return folder.empty() ? std::string() : ToNarrow(GetFileProductName(folder + L"\\Orvane.exe"));
}

void CheckProducts()
{
    if (!Screen.CurrentProductName.empty() && !Screen.UpdateProductName.empty() &&
        !IsSameProduct(Screen.CurrentProductName, Screen.UpdateProductName))
        ErrorLog::ErrorNoCode("Mismatch, can't mix different products!", 0, "", 0);
}

bool OutputFolderExists(const std::wstring& folder)
{
    try
    {
        return DirectoryExists(folder);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The window's measures, shared by the steps of the screen.
struct CompareFrame
{
    float Width;
    float Height;
    float Mx;
    float My;
    // Design lengths to window pixels: the layout margin over its 45 design pixels.
    float S;
    ImDrawList* List;
};

// Where the difference list, its counts, the progress bar and the buttons go.
struct CompareListLayout
{
    ImVec2 ButtonSize;
    float Top;
    float Height;
    float Width;
    float BarHeight;
    float StatusWidth;
    float PathWidth;
};

const char* const CurrentLabel = "Target current build folder";
const char* const UpdateLabel = "Target update build folder";

void DrawBackdrop(CoreInterface& ui, const CompareFrame& f)
{
    const ImU32 top = ImGui::ColorConvertFloat4ToU32(ImVec4(33 / 255.0f, 33 / 255.0f, 36 / 255.0f, 1.0f));
    const ImU32 bottom = ImGui::ColorConvertFloat4ToU32(ImVec4(45 / 255.0f, 45 / 255.0f, 48 / 255.0f, 1.0f));
    f.List->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(f.Width, f.Height), top, top, bottom, bottom);
    ui.DrawTextAt(30.0f, ImVec2(f.Mx, f.My), White(), "Update Compare");
    f.List->AddLine(ImVec2(f.Width - f.Mx, f.My + 30.0f), ImVec2(f.Mx, f.My + 30.0f), IM_COL32_WHITE, 1.0f);
}

// The product name ends at the right margin on its row's label line: the
// field and its button take the row's whole width below.
void DrawProductName(CoreInterface& ui, const CompareFrame& f, float rowY, const char* label, const std::string& name)
{
    ImFont* font = GetFontForSize(14);
    const float right = f.Width - f.Mx;
    const float labelEnd = f.Mx + CalcTextSizeForFont(font, label).x + std::trunc(12.0f * f.S);
    const float x = std::max(labelEnd, right - CalcTextSizeForFont(font, name).x);
    ui.DrawTextBlock(14.0f, White(), ImVec2(x, rowY), ImVec2(right, rowY + 20.0f), right - x, right, name);
}

// A build folder's row; a newly chosen folder clears the log and has its product checked.
void DrawBuildFolderRow(CoreInterface& ui, const CompareFrame& f, float designY, const std::string& buttonId,
                        const char* label, std::wstring& folder, std::string& productName)
{
    const float rowY = std::trunc(designY * f.S);
    if (ui.DrawFolderRow(ImVec2(f.Mx, rowY), buttonId, label, folder))
    {
        ErrorLog::Clear();
        productName = ProductNameIn(folder);
        CheckProducts();
    }
    DrawProductName(ui, f, rowY, label, productName);
}

void DrawFolderRows(CoreInterface& ui, const CompareFrame& f)
{
    DrawBuildFolderRow(ui, f, 120.0f, "BROWSE_CURRENT_ORVANE_BUILD_FOLDER", CurrentLabel, Screen.Folders.CurrentBuild,
                       Screen.CurrentProductName);
    DrawBuildFolderRow(ui, f, 180.0f, "BROWSE_UPDATE_ORVANE_BUILD_FOLDER", UpdateLabel, Screen.Folders.UpdateBuild,
                       Screen.UpdateProductName);
    if (ui.DrawFolderRow(ImVec2(f.Mx, std::trunc(240.0f * f.S)), "BROWSE_OUTPUT_ORVANE_BUILD_FOLDER",
                         "Target output build folder", Screen.Folders.Output))
    {
        ErrorLog::Clear();
        if (!OutputFolderExists(Screen.Folders.Output))
            ErrorLog::ErrorNoCode("Output folder doesnt exist!", 0, "", 0);
    }
}

// The list ends above the counts, the progress bar and the buttons.
CompareListLayout MeasureList(const CompareFrame& f)
{
    CompareListLayout l;
    l.ButtonSize = ImVec2(std::trunc(100.0f * f.S), std::trunc(52.0f * f.S));
    l.Top = std::trunc(330.0f * f.S);
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    l.BarHeight = std::max(1.0f, std::trunc(14.0f * f.S));
    const float room = f.Height - f.My - l.ButtonSize.y - l.Top - 2.0f * lineHeight - l.BarHeight;
    l.Height = std::max(lineHeight * 2.0f, std::min(std::trunc(175.0f * f.S), room));
    l.Width = f.Width - 2.0f * f.Mx;
    l.StatusWidth = std::trunc(50.0f * f.S);
    l.PathWidth = std::max(1.0f, std::min(std::trunc(460.0f * f.S), l.Width - l.StatusWidth - 16.0f));
    return l;
}

void DrawDifferenceRow(const CompareEntry& entry)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(KindColour, "%s", entry.IsFolder == 1 ? FolderIcon : FileIcon);
    ImGui::SameLine();
    ImGui::TextColored(White(), "%s", ToNarrow(entry.RelativePath).c_str());
    ImGui::TableSetColumnIndex(1);
    if (entry.Status == COMPARE_ADDED)
        ImGui::TextColored(AddedColour, "%s", AddedIcon);
    else if (entry.Status == COMPARE_DELETED)
        ImGui::TextColored(DeletedColour, "%s", DeletedIcon);
    else
        ImGui::TextColored(ModifiedColour, "%s", ModifiedIcon);
}

// The differences as a scrolling table, only the visible rows drawn, and the
// counts below it. The compare task writes both: the caller holds its lock.
void DrawDifferences(const CompareFrame& f, const CompareListLayout& l)
{
    ImGui::SetCursorPos(ImVec2(f.Mx, l.Top));
    const ImGuiTableFlags flags = ImGuiTableFlags_Reorderable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                  ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody |
                                  ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("table_file_list", 2, flags, ImVec2(l.Width, l.Height)))
    {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Path", ImGuiTableColumnFlags_WidthFixed, l.PathWidth);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, l.StatusWidth);
        ImGui::TableHeadersRow();
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(Screen.Entries.size()));
        while (clipper.Step())
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
                DrawDifferenceRow(Screen.Entries[static_cast<std::size_t>(row)]);
        ImGui::EndTable();
    }
    ImGui::SetCursorPosX(f.Mx);
    ImGui::TextColored(AddedColour, "%s (%d) ", AddedIcon, Screen.Added);
    ImGui::SameLine();
    ImGui::TextColored(ModifiedColour, "%s (%d) ", ModifiedIcon, Screen.Modified);
    ImGui::SameLine();
    ImGui::TextColored(DeletedColour, "%s (%d)", DeletedIcon, Screen.Deleted);
}

// The progress bar while a task runs, and the last error above the buttons.
void DrawTaskStatus(CoreInterface& ui, const CompareFrame& f, const CompareListLayout& l, bool taskRunning)
{
    if (taskRunning)
    {
        ImGui::NewLine();
        ImGui::SetCursorPosX(f.Mx);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui.DrawProgressBar(Screen.Progress.load(), at, ImVec2(l.Width, l.BarHeight),
                           ImVec4(65 / 255.0f, 117 / 255.0f, 139 / 255.0f, 1.0f), White());
    }
    if (ErrorLog::ErrorCount() > 0)
        ui.DrawNotice(ImVec2(f.Mx, f.Height - f.My), ImVec2(l.Width, 32.0f), ErrorLog::LastError(), 1, L"");
}

// Validate compares the two builds (the folders saved first); Bake makes the
// update package of the last compare. Both wait while a task runs.
void DrawTaskButtons(CoreInterface& ui, CoreSystem& system, const CompareFrame& f, const CompareListLayout& l,
                     bool taskRunning)
{
    const bool validate = ui.DrawButton("ORVANE_BUILD_VALIDATE", ImVec2(f.Mx, f.Height - f.My), l.ButtonSize,
                                        "Validate", "", false, taskRunning, 0, 0, 2, true);
    if (validate && ui.Alpha >= 1.0f)
    {
        ErrorLog::Clear();
        SaveCompareSettings(Screen.Folders);
        system.StartCompare(Screen.Folders.CurrentBuild, Screen.Folders.UpdateBuild, Screen.Progress,
                            Screen.VersionText, Screen.Product, Screen.Entries, Screen.Added, Screen.Modified,
                            Screen.Deleted);
    }
    const bool bake = ui.DrawButton("ORVANE_BUILD_BAKE", ImVec2(f.Width - f.Mx, f.Height - f.My), l.ButtonSize,
                                    "Bake", "", false, taskRunning, 0, 2, 2, true);
    if (bake && ui.Alpha >= 1.0f)
    {
        ErrorLog::Clear();
        system.StartCreateUpdatePackage(Screen.Folders.UpdateBuild, Screen.Folders.Output, Screen.VersionText,
                                        Screen.Product, Screen.Entries, Screen.Progress);
    }
}
} // namespace

bool CoreInterface::DrawFolderRow(const ImVec2& position, const std::string& buttonId, const std::string& label,
                                  std::wstring& folder)
{
    // The fixed positions of this screen were laid out for a 1440-pixel
    // screen; they scale with the state's layout margin so that the whole
    // screen stays inside its window on smaller ones.
    const float s = GetLayoutScale().x / 45.0f;
    const float field = std::trunc(312.0f * s);
    DrawTextAt(14.0f, position, White(), label);
    DrawTextBlock(18.0f, White(), ImVec2(position.x, position.y + 20.0f), ImVec2(position.x + field, position.y + 60.0f),
                  300.0f * s, 312.021666f * s, ToNarrow(folder));
    if (ImDrawList* list = ImGui::GetWindowDrawList())
        list->AddLine(ImVec2(position.x, position.y + 40.0f), ImVec2(position.x + field, position.y + 40.0f),
                      IM_COL32_WHITE, 1.0f);
    const bool clicked = DrawButton(buttonId, ImVec2(position.x + std::trunc(320.0f * s), position.y + 20.0f),
                                    ImVec2(31.0f, 21.0f), "...", "", false, false, 0, 0, 0, true);
    if (!clicked || Alpha < 1.0f)
        return false;
    folder = ShowFolderBrowser(ToNarrow(folder));
    return true;
}

void CoreInterface::DrawCompareScreen()
{
    Application::SetOpacity(1.0f);
    if (!Screen.SettingsLoaded)
    {
        Screen.Folders = LoadCompareSettings();
        Screen.SettingsLoaded = true;
    }
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    const ImVec2 margin = GetLayoutScale();
    const CompareFrame frame{static_cast<float>(Application::GetWidth()),
                             static_cast<float>(Application::GetHeight()),
                             margin.x,
                             margin.y,
                             margin.x / 45.0f,
                             ImGui::GetWindowDrawList()};
    if (!frame.List)
        return;

    DrawBackdrop(*this, frame);
    DrawFolderRows(*this, frame);
    const bool taskRunning = system->IsTaskRunning();
    const CompareListLayout list = MeasureList(frame);
    {
        std::lock_guard<std::mutex> results(system->CompareResultLock);
        DrawDifferences(frame, list);
    }
    DrawTaskStatus(*this, frame, list, taskRunning);
    DrawTaskButtons(*this, *system, frame, list, taskRunning);
}
