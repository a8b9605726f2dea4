#pragma once
// What the screens show, computed apart from the drawing: the button colours,
// hover fading, the activity-bar sweep, progress labels, the download details
// line, the extraction percent and item line, the restart advice and the disk
// space of an installation target. Pure functions but for the button table
// and the activity-bar phase, which are process-wide.

#include "CoreSystems/Download/CrcInfo.h"
#include "CoreSystems/Core/RunMode.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// --- Buttons ---

enum ButtonState : std::int32_t
{
    BUTTON_NORMAL = 0,
    BUTTON_HOVERED = 1,
    BUTTON_PRESSED = 2,
    BUTTON_DISABLED = 3,
};

struct ButtonColors
{
    ImVec4 Text{0.0f, 0.0f, 0.0f, 0.0f};
    ImVec4 Fill{0.0f, 0.0f, 0.0f, 0.0f};
};

// Builds the style table once (thread-safe); later calls change nothing.
void BuildButtonStyles();
// The pair of a style and state; zeros before the table exists or for a pair it lacks.
ButtonColors GetStyleColor(std::int32_t style, std::int32_t state);
// Per component, a + (b - a) * t.
ImVec4 BlendColor(const ImVec4& a, const ImVec4& b, float t);
// The colours a button shows: disabled, pressed, else normal blended towards hovered.
ButtonColors ButtonColorsFor(std::int32_t style, bool disabled, bool pressed, float hover);
// One frame of hover fading: up or down by 10 per second, kept in 0..1.
float StepHover(float value, bool hovered, float deltaSeconds);
// The key of a button's hover value: low 32 bits of the FNV-1a-64 hash of its id.
std::uint32_t HoverStorageKey(const std::string& id);

// --- Bars ---

// Advances the shared sweep by one bar's draw and returns the new phase.
float AdvanceActivityPhase();
float GetActivityPhase();
// Left and right edge fractions of the moving bar at a phase.
std::pair<float, float> ActivityEdges(float phase);
// Clamped to 0..1.
float ClampProgress(float value);
// "45%" for 0.456; "100%" for anything from 1 on.
std::string ProgressLabel(float value);
// The label's colour: white while the fill is far from it, the bar blue once it is under it.
ImVec4 ProgressLabelColor(float value);

// --- Colours ---

// An opaque colour from channels of 0 to 255.
inline ImVec4 Rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }
// The colour's RGB at the given opacity, packed for a draw list.
inline ImU32 ColourU32(const ImVec4& colour, float opacity)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, opacity));
}

// --- Opacity ---

// trunc(alpha * 255) / 255, scaled by a share (0.5, 0.2) with a second truncation.
float OpacityShare(float alpha, float share);

// --- Download ---

// The translated endings of the time-left figure.
struct TimeLeftWords
{
    std::string Hours = " hour(s) left";
    std::string Minutes = " minute(s) left";
    std::string Seconds = " second(s) left";
};
// "1.20 GB/3.41 GB, 4 minute(s) left (9.87 MB/s)".
std::string DownloadDetailsLine(std::uint64_t done, std::uint64_t total, const TimeRemaining& left, double speed,
                                const TimeLeftWords& words = {});

// --- Extraction progress ---

// The percent a sample aims at: whole MiB while the total is unknown (all bits
// set), completed * 100 / total otherwise; none for a total of 0.
std::optional<float> ExtractionTargetPercent(std::uint64_t completed, std::uint64_t total);
// One frame of easing towards the target; the step factor is at most 1, so a
// long frame lands on the target instead of passing it.
float EaseDisplayedPercent(float displayed, float target, float frameSeconds);
// One sample of the installation screen: eased towards the target, 100 once completed equals total.
float SampleInstallationPercent(float displayed, std::uint64_t completed, std::uint64_t total, float frameSeconds);
// The update screen's percent: 0 while the total is unknown, completed * 100 / total
// (whole numbers), unchanged for a total of 0, and 100 once completed equals total.
float SampleUpdatePercent(float previous, std::uint64_t completed, std::uint64_t total);
// "..\" and the item's folder (the path without its last component, the
// install folder's text removed once), in UTF-8.
std::string ItemFolderText(const std::wstring& itemPath, const std::wstring& installFolder);
// The folder text, "\" unless it already ends in one, and the name.
std::string ItemLine(const std::string& folderText, const std::string& name);

// --- Error screens ---

// "installer." ... "update restore."; "download manager." for the modes without a noun.
std::string RestartNoun(RunMode mode);

// --- Notices ---

// A notice's text over at most maxLines lines of at most maxWidth, broken at
// spaces (inside a word only when it alone is too wide; never inside a UTF-8
// character). Text that does not fit ends the last line with "...". measure
// gives the width of a text; empty for an empty text.
std::vector<std::string> NoticeLines(const std::string& text, float maxWidth, int maxLines,
                                     const std::function<float(const std::string&)>& measure);

// --- Installation target ---

// Bytes available to the caller on the volume that holds the target folder,
// measured at its nearest existing ancestor (the target need not exist yet).
// False when no ancestor exists or the query fails; never throws.
bool AvailableSpaceFor(const std::wstring& target, std::uint64_t& available);
