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

// Flags the size's atlas for a rebuild when drawing a text recorded new glyphs.
class GlyphRecord
{
public:
    GlyphRecord(std::set<ImWchar>& used, std::int32_t key) : Used(used), Before(used.size()), Key(key) {}
    GlyphRecord(const GlyphRecord&) = delete;
    GlyphRecord& operator=(const GlyphRecord&) = delete;
    ~GlyphRecord()
    {
        if (Used.size() != Before)
        {
            GlyphsChangedBySize[Key] = true;
            FontRebakeNeeded = true;
        }
    }

private:
    std::set<ImWchar>& Used;
    std::size_t Before;
    std::int32_t Key;
};

// The start of the first line that reaches the top of the clip rectangle; y
// follows it down.
const char* SkipLinesAboveClip(const char* s, const char* textEnd, float& y, float lineHeight, float clipTop)
{
    while (y + lineHeight < clipTop && s < textEnd)
    {
        s = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(textEnd - s)));
        s = s ? s + 1 : textEnd;
        y += lineHeight;
    }
    return s;
}

// A long text is cut at its first line below the clip rectangle, so the
// reservation of its quads stays bounded.
const char* CutBelowClip(const char* s, const char* textEnd, float y, float lineHeight, float clipBottom)
{
    if (textEnd - s <= 10000)
        return textEnd;
    while (y < clipBottom && s < textEnd)
    {
        s = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(textEnd - s)));
        s = s ? s + 1 : textEnd;
        y += lineHeight;
    }
    return s;
}

// After a wrap the next line starts past the blanks, and past one line break.
const char* SkipBlanksAfterWrap(const char* s, const char* textEnd)
{
    while (s < textEnd)
    {
        const char c = *s;
        if (ImCharIsBlankA(c))
            s++;
        else if (c == '\n')
            return s + 1;
        else
            break;
    }
    return s;
}

// Where the next glyph goes, and where its lines start.
struct Pen
{
    float X;
    float Y;
    float LineLeft;
    float LineHeight;

    void NewLine()
    {
        X = LineLeft;
        Y += LineHeight;
    }
};

// Word wrap at a width: the end of the current line is found at its start,
// and reaching it starts the next line.
class WordWrap
{
public:
    WordWrap(const ImFont& font, float scale, float width) : Font(font), Scale(scale), Width(width) {}

    // True when s has reached the line's end: the pen is then on the next
    // line and s past the blanks.
    bool BreakAt(const char*& s, const char* textEnd, Pen& pen)
    {
        if (!LineEnd)
        {
            LineEnd = Font.CalcWordWrapPositionA(Scale, s, textEnd, Width - (pen.X - pen.LineLeft));
            if (LineEnd == s) // too narrow for anything: one character per line
                LineEnd++;
        }
        if (s < LineEnd)
            return false;
        pen.NewLine();
        LineEnd = nullptr;
        s = SkipBlanksAfterWrap(s, textEnd);
        return true;
    }

private:
    const ImFont& Font;
    float Scale;
    float Width;
    const char* LineEnd = nullptr;
};

// The next codepoint, s moved past it; false at malformed UTF-8, which ends
// the text. The decoder answers it with U+FFFD, which spelt out takes EF BF BD.
bool DecodeNext(const char*& s, const char* textEnd, unsigned int& c)
{
    c = static_cast<unsigned char>(*s);
    if (c < 0x80)
    {
        s += 1;
        return true;
    }
    const char* start = s;
    s += ImTextCharFromUtf8(&c, s, textEnd);
    return !(c == 0 ||
             (c == IM_UNICODE_CODEPOINT_INVALID && (s - start != 3 || std::memcmp(start, "\xEF\xBF\xBD", 3) != 0)));
}

// A glyph's rectangle on screen and in the atlas.
struct GlyphQuad
{
    float X1, Y1, X2, Y2;
    float U1, V1, U2, V2;
};

// Cuts the quad to the clip rectangle, its texture coordinates in step.
void ClipQuad(GlyphQuad& q, const ImVec4& clip)
{
    if (q.X1 < clip.x)
    {
        q.U1 = q.U1 + (1.0f - (q.X2 - clip.x) / (q.X2 - q.X1)) * (q.U2 - q.U1);
        q.X1 = clip.x;
    }
    if (q.Y1 < clip.y)
    {
        q.V1 = q.V1 + (1.0f - (q.Y2 - clip.y) / (q.Y2 - q.Y1)) * (q.V2 - q.V1);
        q.Y1 = clip.y;
    }
    if (q.X2 > clip.z)
    {
        q.U2 = q.U1 + ((clip.z - q.X1) / (q.X2 - q.X1)) * (q.U2 - q.U1);
        q.X2 = clip.z;
    }
    if (q.Y2 > clip.w)
    {
        q.V2 = q.V1 + ((clip.w - q.Y1) / (q.Y2 - q.Y1)) * (q.V2 - q.V1);
        q.Y2 = clip.w;
    }
}

// Writes glyph quads into the room reserved for the whole text, and gives
// back at the end what clipped glyphs and blanks did not use.
class QuadWriter
{
public:
    QuadWriter(ImDrawList* drawList, int characters)
        : DrawList(drawList), ExpectedIdxSize(drawList->IdxBuffer.Size + characters * 6)
    {
        drawList->PrimReserve(characters * 6, characters * 4);
        Vtx = drawList->_VtxWritePtr;
        Idx = drawList->_IdxWritePtr;
        VtxIndex = drawList->_VtxCurrentIdx;
    }

    void Add(const GlyphQuad& q, ImU32 col)
    {
        Idx[0] = static_cast<ImDrawIdx>(VtxIndex);
        Idx[1] = static_cast<ImDrawIdx>(VtxIndex + 1);
        Idx[2] = static_cast<ImDrawIdx>(VtxIndex + 2);
        Idx[3] = static_cast<ImDrawIdx>(VtxIndex);
        Idx[4] = static_cast<ImDrawIdx>(VtxIndex + 2);
        Idx[5] = static_cast<ImDrawIdx>(VtxIndex + 3);
        Vtx[0].pos = ImVec2(q.X1, q.Y1);
        Vtx[0].col = col;
        Vtx[0].uv = ImVec2(q.U1, q.V1);
        Vtx[1].pos = ImVec2(q.X2, q.Y1);
        Vtx[1].col = col;
        Vtx[1].uv = ImVec2(q.U2, q.V1);
        Vtx[2].pos = ImVec2(q.X2, q.Y2);
        Vtx[2].col = col;
        Vtx[2].uv = ImVec2(q.U2, q.V2);
        Vtx[3].pos = ImVec2(q.X1, q.Y2);
        Vtx[3].col = col;
        Vtx[3].uv = ImVec2(q.U1, q.V2);
        Vtx += 4;
        VtxIndex += 4;
        Idx += 6;
    }

    void Finish()
    {
        DrawList->VtxBuffer.Size = static_cast<int>(Vtx - DrawList->VtxBuffer.Data);
        DrawList->IdxBuffer.Size = static_cast<int>(Idx - DrawList->IdxBuffer.Data);
        DrawList->CmdBuffer[DrawList->CmdBuffer.Size - 1].ElemCount -=
            static_cast<unsigned int>(ExpectedIdxSize - DrawList->IdxBuffer.Size);
        DrawList->_VtxWritePtr = Vtx;
        DrawList->_IdxWritePtr = Idx;
        DrawList->_VtxCurrentIdx = VtxIndex;
    }

private:
    ImDrawList* DrawList;
    int ExpectedIdxSize;
    ImDrawVert* Vtx = nullptr;
    ImDrawIdx* Idx = nullptr;
    unsigned int VtxIndex = 0;
};

// The quad of a visible glyph at the pen, unless the clip rectangle leaves
// nothing of it. Colour glyphs keep their own colours under the text's alpha.
void EmitGlyph(QuadWriter& writer, const ImFontGlyph& glyph, float x, float y, float scale, const ImVec4& clip,
               bool fineClip, ImU32 col)
{
    GlyphQuad q{x + glyph.X0 * scale, y + glyph.Y0 * scale, x + glyph.X1 * scale, y + glyph.Y1 * scale,
                glyph.U0,           glyph.V0,           glyph.U1,           glyph.V1};
    const bool overlapsClip = q.X1 <= clip.z && q.X2 >= clip.x;
    if (!overlapsClip)
        return;
    if (fineClip)
    {
        ClipQuad(q, clip);
        if (q.Y1 >= q.Y2)
            return;
    }
    writer.Add(q, glyph.Colored ? (col | ~IM_COL32_A_MASK) : col);
}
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
    const GlyphRecord record(used, key);

    pos.x = IM_FLOOR(pos.x);
    pos.y = IM_FLOOR(pos.y);
    if (pos.y > clip_rect.w)
        return;

    const float scale = size / FontSize;
    Pen pen{pos.x, pos.y, pos.x, FontSize * scale};
    const bool word_wrap_enabled = wrap_width > 0.0f;
    const char* s = text_begin;
    if (!word_wrap_enabled)
    {
        s = SkipLinesAboveClip(s, text_end, pen.Y, pen.LineHeight, clip_rect.y);
        text_end = CutBelowClip(s, text_end, pen.Y, pen.LineHeight, clip_rect.w);
    }
    if (s == text_end)
        return;

    QuadWriter writer(draw_list, static_cast<int>(text_end - s));
    WordWrap wrap(*this, scale, wrap_width);
    while (s < text_end)
    {
        if (word_wrap_enabled && wrap.BreakAt(s, text_end, pen))
            continue;

        unsigned int c = 0;
        if (!DecodeNext(s, text_end, c))
            break;
        if (c == '\n')
        {
            pen.NewLine();
            if (pen.Y > clip_rect.w)
                break;
            continue;
        }
        if (c == '\r')
            continue;
        if (c > 255)
            used.insert(static_cast<ImWchar>(c));

        const ImFontGlyph* glyph = FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (glyph == nullptr)
            continue;
        if (glyph->Visible)
            EmitGlyph(writer, *glyph, pen.X, pen.Y, scale, clip_rect, cpu_fine_clip, col);
        pen.X += glyph->AdvanceX * scale;
    }
    writer.Finish();
}
