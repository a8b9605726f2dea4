// The program's own widgets: header, beta badge, buttons, notices with their
// link, text buttons, text at a pixel size, single-line text blocks with an
// ellipsis, activity and progress bars, and the text measurement they share.
// Each draws into the current Dear ImGui window's draw list.
//
// Sections: text measurement | header and badge | buttons and notices |
// text | bars
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/CoreUI.h"
#include "CoreSystems/Screens/ScreenFigures.h"
#include "CoreSystems/UI/CoreTranslator.h"
#include "CoreSystems/UI/FontTables.h"
#include "Platform/ShellOpen.h"
#include "System/Texture.h"
#include "System/Timer.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
// "min(1, trunc(alpha * 255))": fully opaque once alpha reaches 1/255.
float BarOpacity(float alpha) { return std::min(1.0f, std::trunc(alpha * 255.0f)); }

// Without an end the text must be null-terminated; with one it needn't be.
const char* EndOf(const char* text, const char* end) { return end ? end : text + std::strlen(text); }

// Built on the first call and returned by reference, so DrawHeader's find and end belong to the
// same map. A product type without an entry gets no logo.
const std::map<ProductType, std::string>& LogoNames()
{
    static const std::map<ProductType, std::string> names = {{PRO, "orvane_pro_logo"},
                                                             {STANDARD, "orvane_standard_logo"},
                                                             {TRIAL, "orvane_trial_logo"},
                                                             {STUDENT, "orvane_student_logo"}};
    return names;
}

} // namespace

// ---- text measurement ----

std::string CoreInterface::Translate(const std::string& english)
{
    return CoreTranslator::GetInstance()->Translate(english);
}

// Measures text at the font's own size, not at any size it may be drawn with. Before the UI is
// ready, or without text, it gives zero instead of touching Dear ImGui.
ImVec2 CalcTextSizeForFont(ImFont* font, const char* text, const char* end, bool hideAfterDoubleHash, float wrapWidth)
{
    if (!CoreUI::GetInstance()->IsInitialized() || !ImGui::GetCurrentContext() || !text)
        return ImVec2(0.0f, 0.0f);
    const char* textEnd = EndOf(text, end);
    // Cuts the text at "##", behind which Dear ImGui labels carry a hidden id.
    if (hideAfterDoubleHash)
        textEnd = ImGui::FindRenderedTextEnd(text, textEnd);
    // A missing font falls back to size 16, then to the current font, which is why drawing code
    // may pass a null font.
    if (!font)
        font = GetFontForSize(16);
    if (!font)
        font = ImGui::GetFont();
    // Empty text has no width but still one line of height, so layouts built on it don't collapse.
    if (text == textEnd)
        return ImVec2(0.0f, font->FontSize);
    ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrapWidth > 0.0f ? wrapWidth : 0.0f, text, textEnd);
    // Rounds up to a whole pixel unless the excess is below about 0.05: 41.2 becomes 42, 41.03
    // becomes 41.
    size.x = std::trunc(size.x + 0.95f);
    return size;
}

// Measures the whole string, a "##" included, to match the drawing code, which also passes the
// full length.
ImVec2 CalcTextSizeForFont(ImFont* font, const std::string& text, float wrapWidth)
{
    return CalcTextSizeForFont(font, text.c_str(), text.c_str() + text.size(), false, wrapWidth);
}

// ---- header and badge ----

void CoreInterface::DrawHeader(const std::string& subtitle, float designSize, const ImVec2& position)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    const float width = static_cast<float>(Application::GetWidth());
    const float height = static_cast<float>(Application::GetHeight());
    const ImVec2 margin = GetLayoutScale();
    // Fills the entire right half of the window. Later draws lie on top of earlier ones, so a
    // screen must call DrawHeader before anything else it places in that half.
    list->AddRectFilled(ImVec2(width * 0.5f, 0.0f), ImVec2(width, height),
                        ColourU32(Rgb(43, 84, 135), OpacityShare(Alpha, 1.0f)));

    const auto logo = LogoNames().find(CoreSystem::GetInstance()->GetProductType());
    if (logo != LogoNames().end())
    {
        // A logo that isn't found is skipped; the subtitle is drawn all the same.
        if (const std::shared_ptr<Texture> texture = FindTexture(logo->second))
        {
            list->Flags = ImDrawListFlags_AntiAliasedLinesUseTex;
            // Edges are cut to whole pixels to keep the image from blurring between them.
            const float left = std::trunc(width * 0.5f + margin.x);
            const float top = std::trunc(margin.y);
            const ImVec2 max(std::trunc(width * 0.5f + margin.x + ScaleH(texture->Width)),
                             std::trunc(margin.y + ScaleV(texture->Height)));
            list->AddImage(TextureIdReference(texture->Id), ImVec2(left, top), max, ImVec2(0, 0), ImVec2(1, 1),
                           IM_COL32_WHITE);
        }
    }

    // A null font makes Dear ImGui use its current one, scaled to the given size. The subtitle is
    // drawn at half the page's opacity.
    list->AddText(nullptr, static_cast<float>(TextSize(designSize)), position,
                  ColourU32(ImVec4(1, 1, 1, 1), OpacityShare(Alpha, 0.5f)), subtitle.c_str(),
                  subtitle.c_str() + subtitle.size(), std::trunc(width - 2.0f * margin.x));
}

void CoreInterface::DrawBetaBadge()
{
    // IsBeta may be unset and is tested before it is called. The loading state shows no badge at
    // all.
    if (!Core.IsBeta || !Core.IsBeta() || CurrentState == LOADING_APP)
        return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    const float width = static_cast<float>(Application::GetWidth());
    const float height = static_cast<float>(Application::GetHeight());
    const float w = static_cast<float>(ScaleH(125));
    const float h = static_cast<float>(ScaleV(40));
    // The centre is at half the width for the two error states, else at three quarters, the middle
    // of the header's panel. With a width of 1000 and a badge of 125 the left edge is 750 - 62.5 =
    // 687.5.
    const float share = (CurrentState == SHOW_FATAL_ERROR || CurrentState == SETUP_ERROR) ? 0.5f : 0.75f;
    const float left = width * share - w / 2.0f;
    const float top = height - h;
    list->AddRectFilled(ImVec2(left, top), ImVec2(left + w, top + h),
                        ColourU32(ImVec4(1, 1, 1, 1), BarOpacity(Alpha)));
    ImFont* font = GetFontForSize(TextSize(30));
    const ImVec2 text = CalcTextSizeForFont(font, "BETA");
    list->AddText(font, font ? font->FontSize : static_cast<float>(TextSize(30)),
                  ImVec2(left + w / 2.0f - text.x / 2.0f, top + h / 2.0f - text.y / 2.0f), IM_COL32(255, 0, 0, 255),
                  "BETA");
}

// ---- buttons and notices ----

bool CoreInterface::DrawButton(const std::string& id, const ImVec2& position, const ImVec2& size,
                               const std::string& label, const std::string& icon, bool iconFirst, bool disabled,
                               std::int32_t style, std::int32_t anchorX, std::int32_t anchorY, bool fixedSize)
{
    // Without a window or draw list nothing is drawn and no click is reported.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!window || !list)
        return false;
    BuildButtonStyles();
    ImFont* font = GetFontForSize(TextSize(18));
    const float fontSize = font ? font->FontSize : static_cast<float>(TextSize(18));
    const ImVec2 labelSize = CalcTextSizeForFont(font, label);
    const ImVec2 iconSize = icon.empty() ? ImVec2(0, 0) : CalcTextSizeForFont(font, icon);

    const ImVec2 natural(labelSize.x + ScaleH(70), labelSize.y + ScaleV(30));
    // Cursor positions count from the window and draw list ones from the screen, so the item and
    // its picture agree for a window at the screen's origin.
    ImGui::SetCursorPos(position);
    ImVec2 box = size;
    if (!fixedSize)
    {
        // The box grows only when the label with half the padding no longer fits, and then takes
        // the full padding. At scale 1 and a width of 100, a label of 60 needs 95 and keeps 100;
        // one of 66 needs 101 and gets 136. The icon's width isn't counted.
        if (static_cast<float>(ScaleH(static_cast<int>(labelSize.x)) + ScaleH(35)) > size.x)
            box.x = natural.x;
        if (static_cast<float>(ScaleV(static_cast<int>(labelSize.y)) + ScaleV(15)) > size.y)
            box.y = natural.y;
    }
    // The anchor tells which part of the box lies at the position: 0 its start, 1 its middle, 2
    // its end. For position 900 and extent 100 the box starts at 900, 850 or 800.
    auto place = [](float at, float extent, std::int32_t anchor) {
        switch (anchor)
        {
        case 0:
            return at;
        case 1:
            return at - extent / 2.0f;
        case 2:
            return at - extent;
        default:
            return 0.0f;
        }
    };
    const ImVec2 min(place(position.x, box.x, anchorX), place(position.y, box.y, anchorY));
    const ImVec2 max(min.x + box.x, min.y + box.y);

    const bool hovered = ImGui::IsMouseHoveringRect(min, max, true);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The hover level is kept between frames in the window's storage under a key made from the id.
    // Two buttons with one id would share the level and disturb each other's fade.
    const ImGuiID key = HoverStorageKey(id);
    const float hover = StepHover(storage->GetFloat(key, 0.0f), hovered, Timer::DeltaSeconds);
    storage->SetFloat(key, hover);

    // Only colours the button; the click itself is decided by the release at the end.
    const bool pressed = hovered && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const ButtonColors colours = ButtonColorsFor(style, disabled, pressed, hover);
    // Styles up to 1 are filled, higher ones only outlined. The outline's path is moved inwards
    // because a two pixel stroke is centred on it.
    if (style <= 1)
        list->AddRectFilled(min, max, ImGui::ColorConvertFloat4ToU32(colours.Fill));
    else
        list->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                      ImGui::ColorConvertFloat4ToU32(colours.Fill), 0.0f, 0, 2.0f);

    const ImU32 textColour = ImGui::ColorConvertFloat4ToU32(colours.Text);
    const float centreX = min.x + box.x / 2.0f;
    const float textY = min.y + box.y / 2.0f - labelSize.y / 2.0f;
    if (!icon.empty())
    {
        const float gap = static_cast<float>(ScaleH(8));
        // Icon, gap and label are centred as one group. With an icon of 10, a label of 100 and a
        // gap of 8 the group is 118 wide and starts 59 left of the centre. A trailing icon then
        // stands 108 from that start, a label behind a leading icon 18.
        const float start = centreX - std::trunc(std::trunc(iconSize.x + labelSize.x + gap) * 0.5f);
        const float labelX = iconFirst ? start + iconSize.x + gap : start;
        const float iconX = iconFirst ? start : start + labelSize.x + gap;
        list->AddText(font, fontSize, ImVec2(iconX, textY), textColour, icon.c_str(), icon.c_str() + icon.size());
        list->AddText(font, fontSize, ImVec2(labelX, textY), textColour, label.c_str(),
                      label.c_str() + label.size());
    }
    else
    {
        list->AddText(font, fontSize, ImVec2(centreX - labelSize.x / 2.0f, textY), textColour, label.c_str(),
                      label.c_str() + label.size());
    }

    // A disabled button keeps its hover level but gets no hand cursor.
    if (hovered && !disabled)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ImGuiID itemId = window->GetID(id.c_str());
    const ImRect rect(min, max);
    ImGui::ItemSize(rect);
    // The box is also registered as a Dear ImGui item, so TextButtonHovered is raised for disabled
    // buttons too. The flag is only set here, never cleared. A clipped item skips the step.
    if (ImGui::ItemAdd(rect, itemId))
    {
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            TextButtonHovered = true;
    }
    // A click is the release of the left button inside the box, wherever the press began, and
    // never while Moving is set. Alpha plays no part, so callers that must ignore clicks during a
    // fade test it themselves.
    return !disabled && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !Moving;
}

void CoreInterface::DrawNotice(const ImVec2& position, const ImVec2& size, const std::string& text,
                               std::int32_t kind, const std::wstring& link)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    ImFont* font = GetFontForSize(TextSize(16));
    const float fontSize = font ? font->FontSize : static_cast<float>(TextSize(16));
    const float opacity = OpacityShare(Alpha, 1.0f);
    const ImVec2 max(position.x + size.x, position.y + size.y);
    // Kind 0 is the orange warning; other kinds get the red of an error.
    list->AddRectFilled(position, max, ColourU32(kind == 0 ? Rgb(205, 110, 56) : Rgb(142, 51, 51), opacity));

    const ImU32 textColour = ColourU32(Rgb(230, 230, 230), opacity);
    // One line's box centred in the notice: the sign, "Learn more", and a text of one line.
    const float y = position.y + size.y / 2.0f - fontSize / 2.0f;
    const char* sign = kind == 0 ? "\xEF\x81\xB1" : "\xEF\x81\x97"; // U+F071 warning, U+F057 circled cross
    list->AddText(font, fontSize, ImVec2(position.x + ScaleH(7), y), textColour, sign);

    // A longer text wraps over the lines the notice has room for; a cut ends in an ellipsis.
    const float textX = position.x + ScaleH(33);
    // A link reserves ScaleH(90) at the right for "Learn more", so the text can't run beneath it.
    const float clipRight = link.empty() ? max.x : max.x - ScaleH(90);
    // As many lines as fit the height, but at least one: a height of 32 gives two lines at font
    // size 16 and one at 20.
    const int lineCount = std::max(1, static_cast<int>(std::floor(size.y / fontSize)));
    // The measuring function is handed over so that lines break by the same widths they are drawn
    // with.
    const std::vector<std::string> lines = NoticeLines(
        text, clipRight - textX, lineCount, [font](const std::string& t) { return CalcTextSizeForFont(font, t).x; });
    const ImVec4 clip(position.x, position.y, clipRight, max.y);
    float widest = 0.0f;
    // Centres the block of lines. In a notice of height 32 at y 100, two lines of 16 start at 100
    // and a single one at 108.
    float lineY = position.y + size.y / 2.0f - fontSize * static_cast<float>(lines.size()) / 2.0f;
    for (const std::string& line : lines)
    {
        list->AddText(font, fontSize, ImVec2(textX, lineY), textColour, line.c_str(), line.c_str() + line.size(), 0.0f,
                      &clip);
        // The widest line decides where "Learn more" goes.
        widest = std::max(widest, CalcTextSizeForFont(font, line).x);
        lineY += fontSize;
    }

    // Only kind 1 shows its link; with another kind the reserved space stays blank.
    if (kind != 1 || link.empty())
        return;
    const std::string more = "Learn more";
    const ImVec2 moreSize = CalcTextSizeForFont(font, more);
    // The link follows the widest line, but no further right than the reserved space allows. At
    // scale 1, from x 0 with a width of 400, a line of 120 puts it at 160, while long text stops
    // it at 310 + 10 = 320.
    const float x = std::min(position.x + widest + ScaleH(40), clipRight + ScaleH(10));
    list->AddText(font, fontSize, ImVec2(x, y), textColour, more.c_str(), more.c_str() + more.size());
    // Under the letters: the foot of the line's box, one pixel below the baseline.
    const float underlineY = y + moreSize.y;
    list->AddLine(ImVec2(x, underlineY), ImVec2(x + moreSize.x, underlineY), textColour, 1.5f);
    const ImVec2 linkMin(x, y);
    const ImVec2 linkMax(x + moreSize.x, y + moreSize.y);
    if (ImGui::IsMouseHoveringRect(linkMin, linkMax, true))
    {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // DrawNotice returns nothing, so the link is opened here and callers have no click to
        // handle.
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left))
            Platform::ShellOpenForUser(link);
    }
}

bool CoreInterface::DrawTextButton(const std::string& id, const ImVec2& position, const std::string& text,
                                   float pixelSize)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!window || !list)
        return false;
    // The measured text is also the clickable area; no padding is added.
    ImFont* font = GetFontForSize(static_cast<int>(pixelSize));
    const ImVec2 size = CalcTextSizeForFont(font, text);
    const ImVec2 max(position.x + size.x, position.y + size.y);
    list->AddText(nullptr, pixelSize, position, ColourU32(ImVec4(1, 1, 1, 1), OpacityShare(Alpha, 1.0f)),
                  text.c_str(), text.c_str() + text.size());
    const ImRect rect(position, max);
    ImGui::ItemSize(rect);
    // Raises the same flag as DrawButton.
    if (ImGui::ItemAdd(rect, window->GetID(id.c_str())))
    {
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            TextButtonHovered = true;
    }
    // The pointer test and the release rule match DrawButton's, including the check of Moving.
    if (!ImGui::IsMouseHoveringRect(position, max, true))
        return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !Moving;
}

// ---- text ----

void CoreInterface::DrawTextAt(float pixelSize, const ImVec2& position, const ImVec4& colour, const std::string& text,
                               float wrapWidth, const ImVec4* clip)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    // The colour is used as given, so callers work the page's Alpha into it themselves. A wrap
    // width of 0 or less means no wrapping, a null clip no extra clipping.
    list->AddText(nullptr, pixelSize, position, ImGui::ColorConvertFloat4ToU32(colour), text.c_str(),
                  text.c_str() + text.size(), wrapWidth > 0.0f ? wrapWidth : 0.0f, clip);
}

void CoreInterface::DrawTextBlock(float pixelSize, const ImVec4& colour, const ImVec2& min, const ImVec2& max,
                                  float clipRight, float ellipsisRight, const char* text, const char* end,
                                  const ImVec2* knownSize)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* font = GetFontForSize(static_cast<int>(pixelSize));
    // A font is required here, unlike in DrawTextAt, because its glyphs are read below.
    if (!list || !font || !text)
        return;
    // Without an end the text stops at "##" or at its terminator.
    const char* textEnd = end ? end : ImGui::FindRenderedTextEnd(text, nullptr);
    // A size passed in isn't measured again, so it must belong to this text and font.
    const ImVec2 size = knownSize ? *knownSize : CalcTextSizeForFont(font, text, textEnd, false, 0.0f);
    const ImU32 packed = ImGui::ColorConvertFloat4ToU32(colour);

    // Text that fits is drawn whole; all that follows deals with text that is too wide.
    if (size.x <= max.x - min.x)
    {
        const ImVec4 clip(min.x, min.y, min.x + clipRight, min.y + max.y);
        list->AddText(font, pixelSize, min, packed, text, textEnd, 0.0f, &clip);
        return;
    }

    // The ellipsis: the font's own character, or three dots.
    ImWchar ellipsis = font->EllipsisChar;
    int count = 1;
    if (ellipsis == static_cast<ImWchar>(-1))
    {
        // A font without an ellipsis character gets three of its dot characters, or plain full
        // stops.
        ellipsis = font->DotChar != static_cast<ImWchar>(-1) ? font->DotChar : static_cast<ImWchar>('.');
        count = 3;
    }
    const ImFontGlyph* glyph = font->FindGlyph(ellipsis);
    // X1 runs from the pen position and so includes the space left of the glyph. A missing glyph
    // counts as zero wide.
    float glyphWidth = glyph ? glyph->X1 : 0.0f;
    float total = glyphWidth;
    if (count == 3)
    {
        const float spacing = ImGui::GetFontSize() / font->FontSize;
        // For dots the glyph's own width plus a spacing is the step from one to the next, and the
        // last needs no spacing. A dot of 3 with spacing 1 gives steps of 4 and a total of 11.
        glyphWidth = (glyph ? glyph->X1 - glyph->X0 : 0.0f) + spacing;
        total = 3.0f * glyphWidth - spacing;
    }
    // Glyph widths are for the font's own size; it is drawn at that size.
    const float available = std::max(std::max(max.x, ellipsisRight) - total - min.x, 1.0f);
    const char* cut = nullptr;
    // Stops at the first character beyond the available width and reports it in cut. With min.x at
    // 100, the right limit at 300 and an ellipsis of 11, the text may take 189.
    ImVec2 kept = font->CalcTextSizeA(pixelSize, available, 0.0f, text, textEnd, &cut);
    if (cut == text && text < textEnd)
    {
        // Not even the first character fits: it is kept anyway.
        unsigned int c = 0;
        // A UTF-8 character can take several bytes, so cut moves by the decoded length; a fixed
        // step of one could split it.
        cut = text + ImTextCharFromUtf8(&c, text, textEnd);
        kept = font->CalcTextSizeA(pixelSize, FLT_MAX, 0.0f, text, cut);
    }
    // Drops trailing blanks so that the ellipsis follows a visible character directly.
    while (cut > text && (cut[-1] == ' ' || cut[-1] == '\t'))
        --cut;
    // Measured again because cut may have moved back; the clip and the ellipsis both rely on this
    // width.
    kept = font->CalcTextSizeA(pixelSize, FLT_MAX, 0.0f, text, cut);
    const ImVec4 clip(min.x, min.y, min.x + kept.x, min.y + size.y);
    list->AddText(font, pixelSize, min, packed, text, cut, 0.0f, &clip);
    // The ellipsis is left out when it would pass its limit, as can happen when the first
    // character was kept by force.
    if (min.x + kept.x + total <= ellipsisRight)
    {
        float x = min.x + kept.x;
        for (int i = 0; i < count; ++i, x += glyphWidth)
            font->RenderChar(list, pixelSize, ImVec2(x, min.y), packed, ellipsis);
    }
}

// Passes the string's full length as the end, so a "##" in a path or file name is drawn and not
// treated as a hidden id.
void CoreInterface::DrawTextBlock(float pixelSize, const ImVec4& colour, const ImVec2& min, const ImVec2& max,
                                  float clipRight, float ellipsisRight, const std::string& text)
{
    DrawTextBlock(pixelSize, colour, min, max, clipRight, ellipsisRight, text.c_str(), text.c_str() + text.size(),
                  nullptr);
}

// ---- bars ----

void CoreInterface::DrawActivityBar(const ImVec2& position, const ImVec2& size, const ImVec4& background,
                                    const ImVec4& bar)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    // The phase is advanced by the draw itself, so callers keep no animation state.
    const auto [left, right] = ActivityEdges(AdvanceActivityPhase());
    const float opacity = BarOpacity(Alpha);
    list->AddRectFilled(position, ImVec2(position.x + size.x, position.y + size.y), ColourU32(background, opacity));
    // The edges are shares of the bar's width: 0.2 and 0.5 on a width of 300 fill from 60 to 150.
    list->AddRectFilled(ImVec2(position.x + left * size.x, position.y),
                        ImVec2(position.x + right * size.x, position.y + size.y), ColourU32(bar, opacity));
}

void CoreInterface::DrawProgressBar(float value, const ImVec2& position, const ImVec2& size, const ImVec4& background,
                                    const ImVec4& fill)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!list)
        return;
    // Clamped before use, so the fill and the label agree and the fill can't leave the bar.
    const float v = ClampProgress(value);
    const float opacity = BarOpacity(Alpha);
    list->AddRectFilled(position, ImVec2(position.x + size.x, position.y + size.y), ColourU32(background, opacity));
    // Drawn over the background: 0.45 of a width of 400 fills 180 pixels.
    list->AddRectFilled(position, ImVec2(position.x + v * size.x, position.y + size.y), ColourU32(fill, opacity));
    ImFont* font = GetFontForSize(TextSize(14));
    const std::string label = ProgressLabel(v);
    const ImVec2 labelSize = CalcTextSizeForFont(font, label);
    // The label is centred on the whole bar, not on the fill, so it stays in place as the fill
    // passes beneath it. Its colour is chosen from the value and doesn't follow Alpha.
    list->AddText(font, font ? font->FontSize : static_cast<float>(TextSize(14)),
                  ImVec2(position.x + size.x / 2.0f - labelSize.x / 2.0f, position.y + size.y / 2.0f - labelSize.y / 2.0f),
                  ImGui::ColorConvertFloat4ToU32(ProgressLabelColor(v)), label.c_str(), label.c_str() + label.size());
}
