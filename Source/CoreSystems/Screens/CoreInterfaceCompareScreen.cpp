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
    const float width = static_cast<float>(Application::GetWidth());
    const float height = static_cast<float>(Application::GetHeight());
    const ImVec2 margin = GetLayoutScale();
    const float mx = margin.x;
    const float my = margin.y;
    const float s = mx / 45.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;

    const ImU32 top = ImGui::ColorConvertFloat4ToU32(ImVec4(33 / 255.0f, 33 / 255.0f, 36 / 255.0f, 1.0f));
    const ImU32 bottom = ImGui::ColorConvertFloat4ToU32(ImVec4(45 / 255.0f, 45 / 255.0f, 48 / 255.0f, 1.0f));
    list->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(width, height), top, top, bottom, bottom);
    DrawTextAt(30.0f, ImVec2(mx, my), White(), "Update Compare");
    list->AddLine(ImVec2(width - mx, my + 30.0f), ImVec2(mx, my + 30.0f), IM_COL32_WHITE, 1.0f);

    static const char* const CurrentLabel = "Target current build folder";
    static const char* const UpdateLabel = "Target update build folder";
    // The product name ends at the right margin on its row's label line: the
    // field and its button take the row's whole width below.
    const auto drawProductName = [&](float rowY, const char* label, const std::string& name) {
        ImFont* font = GetFontForSize(14);
        const float right = width - mx;
        const float labelEnd = mx + CalcTextSizeForFont(font, label).x + std::trunc(12.0f * s);
        const float x = std::max(labelEnd, right - CalcTextSizeForFont(font, name).x);
        DrawTextBlock(14.0f, White(), ImVec2(x, rowY), ImVec2(right, rowY + 20.0f), right - x, right, name);
    };
    if (DrawFolderRow(ImVec2(mx, std::trunc(120.0f * s)), "BROWSE_CURRENT_ORVANE_BUILD_FOLDER",
                      CurrentLabel, Screen.Folders.CurrentBuild))
    {
        ErrorLog::Clear();
        Screen.CurrentProductName = ProductNameIn(Screen.Folders.CurrentBuild);
        CheckProducts();
    }
    drawProductName(std::trunc(120.0f * s), CurrentLabel, Screen.CurrentProductName);
    if (DrawFolderRow(ImVec2(mx, std::trunc(180.0f * s)), "BROWSE_UPDATE_ORVANE_BUILD_FOLDER",
                      UpdateLabel, Screen.Folders.UpdateBuild))
    {
        ErrorLog::Clear();
        Screen.UpdateProductName = ProductNameIn(Screen.Folders.UpdateBuild);
        CheckProducts();
    }
    drawProductName(std::trunc(180.0f * s), UpdateLabel, Screen.UpdateProductName);
    if (DrawFolderRow(ImVec2(mx, std::trunc(240.0f * s)), "BROWSE_OUTPUT_ORVANE_BUILD_FOLDER",
                      "Target output build folder", Screen.Folders.Output))
    {
        ErrorLog::Clear();
        if (!OutputFolderExists(Screen.Folders.Output))
            ErrorLog::ErrorNoCode("Output folder doesnt exist!", 0, "", 0);
    }

    const bool taskRunning = system->IsTaskRunning();
    const ImVec2 buttonSize(std::trunc(100.0f * s), std::trunc(52.0f * s));
    // The list ends above the counts, the progress bar and the buttons.
    const float listTop = std::trunc(330.0f * s);
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    const float barHeight = std::max(1.0f, std::trunc(14.0f * s));
    const float room = height - my - buttonSize.y - listTop - 2.0f * lineHeight - barHeight;
    const float listHeight = std::max(lineHeight * 2.0f, std::min(std::trunc(175.0f * s), room));
    const float listWidth = width - 2.0f * mx;
    const float statusWidth = std::trunc(50.0f * s);
    const float pathWidth = std::max(1.0f, std::min(std::trunc(460.0f * s), listWidth - statusWidth - 16.0f));

    ImGui::SetCursorPos(ImVec2(mx, listTop));
    const ImGuiTableFlags flags = ImGuiTableFlags_Reorderable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                  ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody |
                                  ImGuiTableFlags_ScrollY;
    {
        std::lock_guard<std::mutex> results(system->CompareResultLock);
        if (ImGui::BeginTable("table_file_list", 2, flags, ImVec2(listWidth, listHeight)))
        {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Path", ImGuiTableColumnFlags_WidthFixed, pathWidth);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, statusWidth);
            ImGui::TableHeadersRow();
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(Screen.Entries.size()));
            while (clipper.Step())
            {
                for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
                {
                    const CompareEntry& entry = Screen.Entries[static_cast<std::size_t>(row)];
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
            }
            ImGui::EndTable();
        }
        ImGui::SetCursorPosX(mx);
        ImGui::TextColored(AddedColour, "%s (%d) ", AddedIcon, Screen.Added);
        ImGui::SameLine();
        ImGui::TextColored(ModifiedColour, "%s (%d) ", ModifiedIcon, Screen.Modified);
        ImGui::SameLine();
        ImGui::TextColored(DeletedColour, "%s (%d)", DeletedIcon, Screen.Deleted);
    }

    if (taskRunning)
    {
        ImGui::NewLine();
        ImGui::SetCursorPosX(mx);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        DrawProgressBar(Screen.Progress.load(), at, ImVec2(listWidth, barHeight),
                        ImVec4(65 / 255.0f, 117 / 255.0f, 139 / 255.0f, 1.0f), White());
    }
    if (ErrorLog::ErrorCount() > 0)
        DrawNotice(ImVec2(mx, height - my), ImVec2(listWidth, 32.0f), ErrorLog::LastError(), 1, L"");

    const bool validate = DrawButton("ORVANE_BUILD_VALIDATE", ImVec2(mx, height - my), buttonSize, "Validate", "", false,
                                     taskRunning, 0, 0, 2, true);
    if (validate && Alpha >= 1.0f)
    {
        ErrorLog::Clear();
        SaveCompareSettings(Screen.Folders);
        system->StartCompare(Screen.Folders.CurrentBuild, Screen.Folders.UpdateBuild, Screen.Progress,
                             Screen.VersionText, Screen.Product, Screen.Entries, Screen.Added, Screen.Modified,
                             Screen.Deleted);
    }
    const bool bake = DrawButton("ORVANE_BUILD_BAKE", ImVec2(width - mx, height - my), buttonSize, "Bake", "", false,
                                 taskRunning, 0, 2, 2, true);
    if (bake && Alpha >= 1.0f)
    {
        ErrorLog::Clear();
        system->StartCreateUpdatePackage(Screen.Folders.UpdateBuild, Screen.Folders.Output, Screen.VersionText,
                                         Screen.Product, Screen.Entries, Screen.Progress);
    }
}
