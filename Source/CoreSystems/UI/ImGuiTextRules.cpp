// The program's text rule in Dear ImGui's two text routines, linked strongly
// over the weakened stock ones: every text is drawn with a font rasterised for
// its own pixel size, and every codepoint above 255 drawn at a size is
// recorded so that the size's atlas gets it before the next frame. Glyphs an
// atlas lacks are skipped without a fallback glyph.
#include "CoreSystems/UI/FontTables.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace
{
std::int32_t ClampSize(std::int32_t size) { return std::clamp(size, SmallestFontSize, LargestFontSize); }
} // namespace

void ImDrawList::AddText(const ImFont* font, float font_size, const ImVec2& pos, ImU32 col, const char* text_begin,
                         const char* text_end, float wrap_width, const ImVec4* cpu_fine_clip_rect)
{
    if ((col & IM_COL32_A_MASK) == 0)
        return;
    if (text_end == nullptr)
        text_end = text_begin + std::strlen(text_begin);
    if (text_begin == text_end)
        return;
    if (font_size == 0.0f)
        font_size = static_cast<float>(DefaultFontSize);
    if (font == nullptr)
    {
        // A size whose build failed falls back as GetFontForSize does.
        const std::int32_t key = ClampSize(static_cast<std::int32_t>(font_size));
        const auto found = FontsBySize.find(key);
        font = found != FontsBySize.end() && found->second ? found->second : GetFontForSize(key);
        if (font == nullptr)
            return;
    }

    ImVec4 clip_rect = _CmdHeader.ClipRect;
    if (cpu_fine_clip_rect)
    {
        clip_rect.x = ImMax(clip_rect.x, cpu_fine_clip_rect->x);
        clip_rect.y = ImMax(clip_rect.y, cpu_fine_clip_rect->y);
        clip_rect.z = ImMin(clip_rect.z, cpu_fine_clip_rect->z);
        clip_rect.w = ImMin(clip_rect.w, cpu_fine_clip_rect->w);
    }
    // Each text with its own size's atlas; shapes drawn after it keep the
    // texture that holds the white pixel they sample.
    const bool ownTexture = font->ContainerAtlas && font->ContainerAtlas->TexID != _CmdHeader.TextureId;
    if (ownTexture)
        PushTextureID(font->ContainerAtlas->TexID);
    font->RenderText(this, font_size, pos, col, clip_rect, text_begin, text_end, wrap_width,
                     cpu_fine_clip_rect != nullptr);
    if (ownTexture)
        PopTextureID();
}

void ImDrawList::AddText(const ImVec2& pos, ImU32 col, const char* text_begin, const char* text_end)
{
    AddText(nullptr, 0.0f, pos, col, text_begin, text_end);
}

void ImFont::RenderText(ImDrawList* draw_list, float size, ImVec2 pos, ImU32 col, const ImVec4& clip_rect,
                        const char* text_begin, const char* text_end, float wrap_width, bool cpu_fine_clip) const
{
    if (!text_end)
        text_end = text_begin + std::strlen(text_begin);

    // Recorded under the size of the atlas that draws it, so that sizes beyond
    // 8..32 still bring their glyphs into the 8- or 32-pixel atlas.
    const std::int32_t key = ClampSize(static_cast<std::int32_t>(size));
    std::set<ImWchar>& used = UsedGlyphsBySize[key];
    const std::size_t usedBefore = used.size();
    struct MarkWhenGrown
    {
        std::set<ImWchar>& used;
        std::size_t before;
        std::int32_t key;
        ~MarkWhenGrown()
        {
            if (used.size() != before)
            {
                GlyphsChangedBySize[key] = true;
                FontRebakeNeeded = true;
            }
        }
    } mark{used, usedBefore, key};

    pos.x = IM_FLOOR(pos.x);
    pos.y = IM_FLOOR(pos.y);
    float x = pos.x;
    float y = pos.y;
    if (y > clip_rect.w)
        return;

    const float scale = size / FontSize;
    const float line_height = FontSize * scale;
    const bool word_wrap_enabled = wrap_width > 0.0f;
    const char* word_wrap_eol = nullptr;

    const char* s = text_begin;
    if (y + line_height < clip_rect.y && !word_wrap_enabled)
        while (y + line_height < clip_rect.y && s < text_end)
        {
            s = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(text_end - s)));
            s = s ? s + 1 : text_end;
            y += line_height;
        }

    // A long text is cut at its first line below the clip rectangle, so the
    // reservation below stays bounded.
    if (text_end - s > 10000 && !word_wrap_enabled)
    {
        const char* s_end = s;
        float y_end = y;
        while (y_end < clip_rect.w && s_end < text_end)
        {
            s_end = static_cast<const char*>(std::memchr(s_end, '\n', static_cast<size_t>(text_end - s_end)));
            s_end = s_end ? s_end + 1 : text_end;
            y_end += line_height;
        }
        text_end = s_end;
    }
    if (s == text_end)
        return;

    const int vtx_count_max = static_cast<int>(text_end - s) * 4;
    const int idx_count_max = static_cast<int>(text_end - s) * 6;
    const int idx_expected_size = draw_list->IdxBuffer.Size + idx_count_max;
    draw_list->PrimReserve(idx_count_max, vtx_count_max);

    ImDrawVert* vtx_write = draw_list->_VtxWritePtr;
    ImDrawIdx* idx_write = draw_list->_IdxWritePtr;
    unsigned int vtx_current_idx = draw_list->_VtxCurrentIdx;
    const ImU32 col_untinted = col | ~IM_COL32_A_MASK;

    while (s < text_end)
    {
        if (word_wrap_enabled)
        {
            if (!word_wrap_eol)
            {
                word_wrap_eol = CalcWordWrapPositionA(scale, s, text_end, wrap_width - (x - pos.x));
                if (word_wrap_eol == s) // too narrow for anything: one character per line
                    word_wrap_eol++;
            }
            if (s >= word_wrap_eol)
            {
                x = pos.x;
                y += line_height;
                word_wrap_eol = nullptr;
                while (s < text_end)
                {
                    const char c = *s;
                    if (ImCharIsBlankA(c))
                        s++;
                    else if (c == '\n')
                    {
                        s++;
                        break;
                    }
                    else
                        break;
                }
                continue;
            }
        }

        unsigned int c = static_cast<unsigned char>(*s);
        if (c < 0x80)
            s += 1;
        else
        {
            const char* start = s;
            s += ImTextCharFromUtf8(&c, s, text_end);
            // Malformed UTF-8 ends the text: this decoder answers it with
            // U+FFFD, which spelt out takes EF BF BD.
            if (c == 0 || (c == IM_UNICODE_CODEPOINT_INVALID &&
                           (s - start != 3 || std::memcmp(start, "\xEF\xBF\xBD", 3) != 0)))
                break;
        }

        if (c < 32)
        {
            if (c == '\n')
            {
                x = pos.x;
                y += line_height;
                if (y > clip_rect.w)
                    break;
                continue;
            }
            if (c == '\r')
                continue;
        }
        if (c > 255)
            used.insert(static_cast<ImWchar>(c));

        const ImFontGlyph* glyph = FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (glyph == nullptr)
            continue;

        const float char_width = glyph->AdvanceX * scale;
        if (glyph->Visible)
        {
            float x1 = x + glyph->X0 * scale;
            float x2 = x + glyph->X1 * scale;
            float y1 = y + glyph->Y0 * scale;
            float y2 = y + glyph->Y1 * scale;
            if (x1 <= clip_rect.z && x2 >= clip_rect.x)
            {
                float u1 = glyph->U0;
                float v1 = glyph->V0;
                float u2 = glyph->U1;
                float v2 = glyph->V1;
                if (cpu_fine_clip)
                {
                    if (x1 < clip_rect.x)
                    {
                        u1 = u1 + (1.0f - (x2 - clip_rect.x) / (x2 - x1)) * (u2 - u1);
                        x1 = clip_rect.x;
                    }
                    if (y1 < clip_rect.y)
                    {
                        v1 = v1 + (1.0f - (y2 - clip_rect.y) / (y2 - y1)) * (v2 - v1);
                        y1 = clip_rect.y;
                    }
                    if (x2 > clip_rect.z)
                    {
                        u2 = u1 + ((clip_rect.z - x1) / (x2 - x1)) * (u2 - u1);
                        x2 = clip_rect.z;
                    }
                    if (y2 > clip_rect.w)
                    {
                        v2 = v1 + ((clip_rect.w - y1) / (y2 - y1)) * (v2 - v1);
                        y2 = clip_rect.w;
                    }
                    if (y1 >= y2)
                    {
                        x += char_width;
                        continue;
                    }
                }
                const ImU32 glyph_col = glyph->Colored ? col_untinted : col;
                idx_write[0] = static_cast<ImDrawIdx>(vtx_current_idx);
                idx_write[1] = static_cast<ImDrawIdx>(vtx_current_idx + 1);
                idx_write[2] = static_cast<ImDrawIdx>(vtx_current_idx + 2);
                idx_write[3] = static_cast<ImDrawIdx>(vtx_current_idx);
                idx_write[4] = static_cast<ImDrawIdx>(vtx_current_idx + 2);
                idx_write[5] = static_cast<ImDrawIdx>(vtx_current_idx + 3);
                vtx_write[0].pos = ImVec2(x1, y1);
                vtx_write[0].col = glyph_col;
                vtx_write[0].uv = ImVec2(u1, v1);
                vtx_write[1].pos = ImVec2(x2, y1);
                vtx_write[1].col = glyph_col;
                vtx_write[1].uv = ImVec2(u2, v1);
                vtx_write[2].pos = ImVec2(x2, y2);
                vtx_write[2].col = glyph_col;
                vtx_write[2].uv = ImVec2(u2, v2);
                vtx_write[3].pos = ImVec2(x1, y2);
                vtx_write[3].col = glyph_col;
                vtx_write[3].uv = ImVec2(u1, v2);
                vtx_write += 4;
                vtx_current_idx += 4;
                idx_write += 6;
            }
        }
        x += char_width;
    }

    // Give back what clipped glyphs and blanks did not use.
    draw_list->VtxBuffer.Size = static_cast<int>(vtx_write - draw_list->VtxBuffer.Data);
    draw_list->IdxBuffer.Size = static_cast<int>(idx_write - draw_list->IdxBuffer.Data);
    draw_list->CmdBuffer[draw_list->CmdBuffer.Size - 1].ElemCount -=
        static_cast<unsigned int>(idx_expected_size - draw_list->IdxBuffer.Size);
    draw_list->_VtxWritePtr = vtx_write;
    draw_list->_IdxWritePtr = idx_write;
    draw_list->_VtxCurrentIdx = vtx_current_idx;
}
