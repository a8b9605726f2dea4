// What the screens show, computed apart from the drawing.
#include "CoreSystems/Screens/ScreenFigures.h"

#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr std::int32_t StyleCount = 3;
// Must match the number of values in ButtonState, since it both sizes the table and bounds the
// check in GetStyleColor. A state added to the enum alone would come back as all zeros.
constexpr std::int32_t StateCount = 4;
std::array<std::array<ButtonColors, StateCount>, StyleCount> ButtonStyles{};
std::once_flag ButtonStylesBuilt;
// GetStyleColor returns zeros until this is set, which the builder does as its last step.
bool ButtonStylesReady = false;

float ActivityPhase = 0.0f;

ButtonColors Pair(ImVec4 text, ImVec4 fill) { return ButtonColors{text, fill}; }
} // namespace

void BuildButtonStyles()
{
    std::call_once(ButtonStylesBuilt, [] {
        // Style 0: the plain dark button.
        ButtonStyles[0][BUTTON_NORMAL] = Pair(Rgb(255, 255, 255), Rgb(55, 55, 55));
        ButtonStyles[0][BUTTON_HOVERED] = Pair(Rgb(0, 0, 0), Rgb(255, 255, 255));
        ButtonStyles[0][BUTTON_PRESSED] = Pair(Rgb(255, 255, 255), Rgb(55, 55, 55));
        ButtonStyles[0][BUTTON_DISABLED] = Pair(Rgb(180, 180, 180), Rgb(107, 123, 129));
        // Style 1: filled.
        ButtonStyles[1][BUTTON_NORMAL] = Pair(Rgb(43, 84, 135), Rgb(184, 215, 236));
        ButtonStyles[1][BUTTON_HOVERED] = Pair(Rgb(43, 84, 135), Rgb(255, 255, 255));
        ButtonStyles[1][BUTTON_PRESSED] = Pair(Rgb(43, 84, 135), Rgb(55, 55, 55));
        ButtonStyles[1][BUTTON_DISABLED] = Pair(Rgb(150, 150, 150), Rgb(200, 200, 200));
        // Style 2: outline; the fill colour is the border's.
        ButtonStyles[2][BUTTON_NORMAL] = Pair(Rgb(255, 255, 255), Rgb(255, 255, 255));
        ButtonStyles[2][BUTTON_HOVERED] = Pair(Rgb(184, 215, 236), Rgb(184, 215, 236));
        ButtonStyles[2][BUTTON_PRESSED] = Pair(Rgb(255, 255, 255), Rgb(255, 255, 255));
        ButtonStyles[2][BUTTON_DISABLED] = Pair(Rgb(180, 180, 180), Rgb(107, 123, 129));
        ButtonStylesReady = true;
    });
}

ButtonColors GetStyleColor(std::int32_t style, std::int32_t state)
{
    // Both indexes are checked before use, so style 3 or state -1 yields transparent zeros instead
    // of a read outside the table.
    if (!ButtonStylesReady || style < 0 || style >= StyleCount || state < 0 || state >= StateCount)
        return ButtonColors{};
    return ButtonStyles[style][state];
}

ImVec4 BlendColor(const ImVec4& a, const ImVec4& b, float t)
{
    return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

ButtonColors ButtonColorsFor(std::int32_t style, bool disabled, bool pressed, float hover)
{
    // Disabled wins over pressed, and both ignore the hover value. Only the normal state fades:
    // style 0 at hover 0.5 has a fill halfway between 55 and 255, which is 155.
    if (disabled)
        return GetStyleColor(style, BUTTON_DISABLED);
    if (pressed)
        return GetStyleColor(style, BUTTON_PRESSED);
    const ButtonColors normal = GetStyleColor(style, BUTTON_NORMAL);
    const ButtonColors hovered = GetStyleColor(style, BUTTON_HOVERED);
    return ButtonColors{BlendColor(normal.Text, hovered.Text, hover), BlendColor(normal.Fill, hovered.Fill, hover)};
}

float StepHover(float value, bool hovered, float deltaSeconds)
{
    constexpr float HoverRate = 10.0f;
    // A full fade takes a tenth of a second whatever the frame rate. A step past the end is
    // clamped: 0.95 plus a 0.016 s frame would be 1.11 and becomes 1.
    return hovered ? std::min(1.0f, value + HoverRate * deltaSeconds) : std::max(0.0f, value - HoverRate * deltaSeconds);
}

std::uint32_t HoverStorageKey(const std::string& id)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Bytes are read as unsigned so that those above 127 in UTF-8 ids are not sign-extended into
    // the upper bits of the hash.
    for (const unsigned char c : id)
    {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    // Only the low half is kept, so two ids can in principle share a key. An empty id gives the
    // low half of the starting value, 0x84222325.
    return static_cast<std::uint32_t>(hash);
}

float AdvanceActivityPhase()
{
    // One sweep every 160 drawn bars.
    float next = ActivityPhase + 0.00625f;
    // Subtracting the whole part keeps the phase in 0 up to 1 and carries the excess into the next
    // sweep. The step is per draw, not per second, so two bars drawn in one frame move the shared
    // phase twice.
    ActivityPhase = next - std::floor(next);
    return ActivityPhase;
}

float GetActivityPhase() { return ActivityPhase; }

std::pair<float, float> ActivityEdges(float phase)
{
    // The right edge starts fast and slows down while the left does the opposite, so the bar grows
    // and then shrinks. Both are 0 at phase 0 and 1 at phase 1; at 0.5 they are 0.25 and 0.75, the
    // widest the bar gets.
    const float right = 1.0f - (phase - 1.0f) * (phase - 1.0f);
    const float left = phase * phase;
    return {left, right};
}

float ClampProgress(float value)
{
    // Written as a negated comparison so that NaN also becomes 0, which keeps the integer
    // conversion in ProgressLabel defined.
    if (!(value > 0.0f))
        return 0.0f;
    return std::min(value, 1.0f);
}

std::string ProgressLabel(float value)
{
    // The conversion cuts the fraction off, so 0.999 still reads "99%" and the label does not
    // claim completion early.
    return std::to_string(static_cast<int>(ClampProgress(value) * 100.0f)) + "%";
}

ImVec4 ProgressLabelColor(float value)
{
    // Progress is doubled so that the edges 0.955 and 1.0 correspond to a bar filled to 0.4775 and
    // 0.5, just before its middle. In the blend below, 0 gives the blue and 1 gives white.
    const float s = SmoothStep(1.0f, 0.955f, 2.0f * ClampProgress(value));
    return BlendColor(Rgb(43, 84, 135), Rgb(255, 255, 255), s);
}

float OpacityShare(float alpha, float share)
{
    // Opacity is brought to whole steps of 1/255 before and after scaling. For alpha 0.5 and share
    // 0.5, 127.5 becomes 127, then 63.5 becomes 63, and the result is 63/255.
    const float whole = std::trunc(alpha * 255.0f);
    if (share >= 1.0f)
        return whole / 255.0f;
    return std::trunc(whole * share) / 255.0f;
}

std::string DownloadDetailsLine(std::uint64_t done, std::uint64_t total, const TimeRemaining& left, double speed,
                                const TimeLeftWords& words)
{
    // Only the largest non-zero unit of the time left is shown, so 1 hour 59 minutes reads as 1
    // hour.
    std::string line = FormatBytes(done) + "/" + FormatBytes(total) + ", ";
    if (left.hours > 0)
        line += std::to_string(left.hours) + words.Hours;
    else if (left.minutes > 0)
        line += std::to_string(left.minutes) + words.Minutes;
    else
        line += std::to_string(left.seconds) + words.Seconds;
    // A negative or NaN speed is shown as 0, because converting such a value to an unsigned
    // integer is undefined.
    const std::uint64_t wholeSpeed = speed > 0.0 ? static_cast<std::uint64_t>(speed) : 0;
    line += " (" + FormatBytes(wholeSpeed) + "/s)";
    return line;
}

std::optional<float> ExtractionTargetPercent(std::uint64_t completed, std::uint64_t total)
{
    if (total == std::numeric_limits<std::uint64_t>::max())
        return static_cast<float>(completed / 1048576ull);
    if (total != 0)
        return static_cast<float>(completed * 100ull / total);
    return std::nullopt;
}

float EaseDisplayedPercent(float displayed, float target, float frameSeconds)
{
    // The frame time itself is the share of the gap that is closed: from 20 towards 70, a 0.1 s
    // frame moves to 25.
    const float factor = std::clamp(frameSeconds, 0.0f, 1.0f);
    return displayed + (target - displayed) * factor;
}

float SampleInstallationPercent(float displayed, std::uint64_t completed, std::uint64_t total, float frameSeconds)
{
    if (const auto target = ExtractionTargetPercent(completed, total))
        displayed = EaseDisplayedPercent(displayed, *target, frameSeconds);
    // Checked after the easing so that the figure jumps to 100 at the end instead of creeping up
    // to it. A sample of 0 out of 0 has no target but also counts as complete here.
    if (completed == total)
        displayed = 100.0f;
    return displayed;
}

float SampleUpdatePercent(float previous, std::uint64_t completed, std::uint64_t total)
{
    // The previous value survives only when the total is 0 and completed is not; 0 out of 0 gives
    // 100 through the last check.
    float percent = previous;
    if (total == std::numeric_limits<std::uint64_t>::max())
        percent = 0.0f;
    else if (total != 0)
        percent = static_cast<float>(completed * 100ull / total);
    if (completed == total)
        percent = 100.0f;
    return percent;
}

std::string ItemFolderText(const std::wstring& itemPath, const std::wstring& installFolder)
{
    // The path less its last component: a file without an extension is not
    // taken for a folder of its own name.
    return ToNarrow(L"..\\" + EraseFirst(GetParentPath(itemPath), installFolder));
}

std::string ItemLine(const std::string& folderText, const std::string& name)
{
    std::string line = folderText;
    // An empty folder text gets no backslash, so the name stands alone; the emptiness test also
    // has to come before back().
    if (!line.empty() && line.back() != '\\')
        line += '\\';
    return line + name;
}

namespace
{
// The byte after the UTF-8 character that starts at `at`.
std::size_t NextCharacter(const std::string& text, std::size_t at)
{
    // Expects an offset inside the text. It moves at least one byte, then skips continuation bytes
    // (10xxxxxx), so a three-byte character at 0 gives 3 and loops over malformed text still end.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

// The most bytes of text from `from`, whole characters, whose width fits (at least one character).
std::size_t FittingBytes(const std::string& text, std::size_t from, const std::string& suffix, float maxWidth,
                         const std::function<float(const std::string&)>& measure, bool atLeastOne)
{
    std::vector<std::size_t> ends;
    for (std::size_t at = from; at < text.size(); at = NextCharacter(text, at))
        ends.push_back(NextCharacter(text, at));
    // Widths grow with every character: the last end that fits, by halving.
    std::size_t low = 0, high = ends.size();
    while (low < high)
    {
        // low counts the characters known to fit. Rounding up keeps mid at 1 or more, so the index
        // below is valid and low = mid always makes progress. With ten characters of width 7 and a
        // limit of 30, mid goes 5, 2, 3, 4 and low ends at 4.
        const std::size_t mid = (low + high + 1) / 2;
        if (measure(text.substr(from, ends[mid - 1] - from) + suffix) <= maxWidth)
            low = mid;
        else
            high = mid - 1;
    }
    // Line breaking asks for at least one character, or a very narrow width would never advance
    // through the text; the ellipsis cut accepts none.
    if (low == 0)
        return atLeastOne && !ends.empty() ? ends[0] - from : 0;
    return ends[low - 1] - from;
}
} // namespace

std::vector<std::string> NoticeLines(const std::string& text, float maxWidth, int maxLines,
                                     const std::function<float(const std::string&)>& measure)
{
    std::vector<std::string> lines;
    // A limit of zero or less still gives one line.
    const std::size_t lineLimit = static_cast<std::size_t>(std::max(1, maxLines));
    std::size_t at = 0;
    const auto skipSpaces = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
            ++at;
    };
    skipSpaces();
    std::size_t lastStart = at;
    while (at < text.size() && lines.size() < lineLimit)
    {
        // Remembered so that, if the text is cut, the last line can be rebuilt from its own start.
        lastStart = at;
        // Whole words while they fit, up to a line break.
        std::string line;
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n')
        {
            std::size_t wordEnd = text.find_first_of(" \n", end);
            if (wordEnd == std::string::npos)
                wordEnd = text.size();
            // The whole line so far is measured again with the next word, inner spaces included,
            // while end moves on past the spaces that follow. A line thus never ends in the spaces
            // it was broken at.
            const std::string candidate = text.substr(at, wordEnd - at);
            if (measure(candidate) > maxWidth)
                break;
            line = candidate;
            end = wordEnd;
            while (end < text.size() && text[end] == ' ')
                ++end;
        }
        if (line.empty())
        {
            // A word too wide for a line of its own is broken where the width ends.
            end = at + FittingBytes(text, at, "", maxWidth, measure, true);
            line = text.substr(at, end - at);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
        at = end;
        // Line breaks are skipped as well, so blank lines in the text vanish and the next line
        // starts with a visible character.
        skipSpaces();
    }
    if (at >= text.size() || lines.empty())
        return lines;
    // Cut: the last line takes as much of the rest as fits before the ellipsis.
    std::string last = text.substr(lastStart);
    for (char& c : last)
        if (c == '\n')
            c = ' ';
    // With its line breaks turned into spaces the rest may fit after all: "Retry\nlater" limited
    // to one wide line becomes "Retry later" without an ellipsis.
    if (measure(last) <= maxWidth)
    {
        lines.back() = last;
        return lines;
    }
    // The ellipsis is measured together with the text, so it stays within the width. If not even
    // one character fits beside it, the line is "..." alone.
    last = last.substr(0, FittingBytes(last, 0, "...", maxWidth, measure, false));
    while (!last.empty() && last.back() == ' ')
        last.pop_back();
    lines.back() = last + "...";
    return lines;
}

std::string RestartNoun(RunMode mode)
{
    // The full stop is part of each text, so a sentence ending in one needs none of its own.
    switch (mode)
    {
    case DOWNLOAD_MANAGER:
        return "installer.";
    case UNINSTALLER:
        return "uninstaller.";
    case UPDATER:
    case UPDATE_INSTALLER:
        return "updater.";
    case RESTORE:
        return "update restore.";
    default:
        return "download manager.";
    }
}

bool AvailableSpaceFor(const std::wstring& target, std::uint64_t& available)
{
    try
    {
        std::wstring folder = RemoveTrailingBackslash(target);
        if (folder.empty())
            return false;
        // Climbs until a folder exists: for D:\Games\New\App where only D:\Games is present, the
        // space is measured at D:\Games.
        while (!DirectoryExists(folder))
        {
            const std::wstring parent = GetParentPath(folder);
            // A missing root has no parent or is its own parent; without this test the loop would
            // not end.
            if (parent.empty() || parent == folder)
                return false;
            folder = parent;
        }
        std::uint64_t capacity = 0, free = 0, caller = 0;
        if (!GetDiskSpace(folder, caller, capacity, free))
            return false;
        // Written only after the query has succeeded, so on a false result the argument keeps its
        // earlier value.
        available = caller;
        return true;
    }
    catch (const std::exception&)
    {
        // A drive that is not ready or a folder we may not look into: keep the figures we had.
        return false;
    }
}
