// Fonts by pixel size: one atlas per size from 8 to 32 with the Latin text
// font and, merged into it, the recorded glyphs above U+00FF from the Windows
// fonts and the carried icon font. Each font file is read once and its bytes
// are shared by every atlas.
#include "CoreSystems/UI/CoreUI.h"

#include "CoreSystems/UI/FontTables.h"
#include "Platform/FileReplace.h"
#include "System/ErrorLog.h"
#include "System/SpecialFolders.h"
#include "System/TextConversions.h"
#include "System/Texture.h"
#include "System/Timer.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <set>

// On a flagged rebuild, each size whose glyph set grew or that has no font gets a fresh atlas,
// whose text font then replaces the old pointer in FontsBySize. Text drawing fills
// UsedGlyphsBySize and raises the flags, so a glyph first drawn in one frame is rasterised at the
// next rebuild. Font bytes are cached for the whole process, while atlases, textures and glyph
// ranges are replaced size by size.
extern "C" const unsigned char CarriedTextFont[];
extern "C" const unsigned char CarriedTextFontEnd[];
extern "C" const unsigned char CarriedIconFont[];
extern "C" const unsigned char CarriedIconFontEnd[];

namespace
{
// Inclusive first and last codepoint, closed by 0. It stops at U+00FF because drawing records only
// codepoints above 255, which the merged fonts cover.
const ImWchar LatinRanges[] = {0x0020, 0x00FF, 0};
// Order matters: Dear ImGui keeps the first glyph merged for a codepoint, so an earlier font wins
// over a later one, and the icon font, added last, fills only what these lack.
const wchar_t* const MergedFonts[] = {L"\\Fonts\\Tahoma.ttf", L"\\Fonts\\Msgothic.ttc", L"\\Fonts\\Malgun.ttf",
                                      L"\\Fonts\\Msyh.ttc"};

struct FontBytes
{
    std::string Bytes;
    bool Usable = false;
};

// Whether FreeType can open the first face of the data.
bool IsFont(const std::string& bytes)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    const bool ok = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                       static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
    // The face stays null when opening failed; an open one is closed before the library that owns
    // it.
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

// The bytes of a font file, read and checked once per process; null when the
// file is missing or is not a font. Optional fonts are reported once, as
// information: their absence must not read as the run's error.
const std::string* ReadFontFile(const std::wstring& path, bool optional)
{
    // Never deleted, and map nodes don't move, so returned pointers stay valid while atlases refer
    // to the bytes. Failures are cached too: a file that appears later is not picked up in this
    // run.
    static std::map<std::wstring, FontBytes>* files = new std::map<std::wstring, FontBytes>();
    const auto known = files->find(path);
    if (known != files->end())
        return known->second.Usable ? &known->second.Bytes : nullptr;
    FontBytes& entry = (*files)[path];
    const bool read = Platform::ReadWholeFile(path, entry.Bytes);
    entry.Usable = read && IsFont(entry.Bytes);
    if (!entry.Usable && optional)
        ErrorLog::Info("Couldnt load " + ToNarrow(path) + (read ? ", not a font!" : ", file not found!"), __FILE__,
                       __LINE__);
    if (!entry.Usable)
        entry.Bytes.clear();
    return entry.Usable ? &entry.Bytes : nullptr;
}

// By default an atlas frees its font data when destroyed, which would be wrong for cached or
// built-in bytes.
ImFontConfig SharedDataConfig()
{
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    return config;
}

ImFontConfig MergedConfig(float size, bool limitAdvance)
{
    ImFontConfig config = SharedDataConfig();
    config.MergeMode = true;
    config.OversampleH = 3;
    config.OversampleV = 2;
    config.PixelSnapH = false;
    config.GlyphOffset = ImVec2(1.0f, 1.0f);
    // Caps the advance at the pixel size, so a glyph at size 16 moves the pen at most 16 pixels.
    // The icon font is merged without this cap.
    if (limitAdvance)
        config.GlyphMaxAdvanceX = size;
    return config;
}

// Adds a font whose bytes stay ours: Dear ImGui copies data it does not own
// into every atlas, so the copy is dropped for the one shared buffer.
ImFont* AddSharedFont(ImFontAtlas* atlas, const void* data, std::size_t size, float pixels, ImFontConfig config,
                      const ImWchar* ranges)
{
    config.FontDataOwnedByAtlas = false;
    ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<void*>(data), static_cast<int>(size), pixels, &config,
                                               ranges);
    // AddFontFromMemoryTTF appends its config, so the last entry is the font just added.
    ImFontConfig& added = atlas->ConfigData.back();
    if (added.FontData != data)
    {
        if (added.FontDataOwnedByAtlas)
            IM_FREE(added.FontData);
        added.FontData = const_cast<void*>(data);
        added.FontDataOwnedByAtlas = false;
    }
    return font;
}
} // namespace

ImFont* GetFontForSize(std::int32_t size)
{
    // A request for 40 uses the 32-pixel font and one for 5 the 8-pixel font.
    const std::int32_t key = std::clamp(size, SmallestFontSize, LargestFontSize);
    if (const auto found = FontsBySize.find(key); found != FontsBySize.end() && found->second)
        return found->second;
    if (const auto fallback = FontsBySize.find(DefaultFontSize); fallback != FontsBySize.end() && fallback->second)
        return fallback->second;
    return nullptr;
}

void CoreUI::RebakeFonts()
{
    if (!FontRebakeNeeded)
        return;
    const std::int32_t t0 = Timer::MillisecondsSinceFrame();
    std::printf("**** ui preload: %d\n", t0);
    std::printf("total textures: %zu\n", TextureCache::Count());
    for (std::int32_t size = SmallestFontSize; size <= LargestFontSize; ++size)
    {
        // The first run finds every font pointer null, so all 25 sizes are built; later runs touch
        // only grown or failed sizes.
        const bool changed = GlyphsChangedBySize[size];
        if (!changed && FontsBySize[size] != nullptr)
            continue;
        const std::int32_t t1 = Timer::MillisecondsSinceFrame();
        // Must come before BuildFontsForSize, which erases the id needed to find the old texture.
        if (const auto id = AtlasTextureIdBySize.find(size); id != AtlasTextureIdBySize.end())
            TextureCache::Remove(id->second);
        FontsBySize[size] = BuildFontsForSize(size, false);
        GlyphsChangedBySize[size] = false;
        std::printf("font %d loaded: %d\n", size, Timer::MillisecondsSinceFrame() - t1);
    }
    // The 16-pixel atlas may just have been replaced, so the context's pointers into it are
    // renewed.
    if (ImGui::GetCurrentContext())
    {
        // Without a 16-pixel font the context's own atlas stands in, never a destroyed one.
        ImFont* font = FontsBySize[DefaultFontSize];
        ImGuiIO& io = ImGui::GetIO();
        io.FontDefault = font;
        io.Fonts = font ? font->ContainerAtlas : ContextAtlas;
    }
    std::printf("ui rebake: %d\n", Timer::MillisecondsSinceFrame() - t0);
    std::fflush(stdout);
    FontRebakeNeeded = false;
}

ImFont* CoreUI::BuildFontsForSize(std::int32_t size, bool bold)
{
    // Destroys the old atlas and its fonts, so earlier ImFont pointers for this size dangle until
    // the caller stores the result.
    AtlasBySize.erase(size);
    AtlasTextureIdBySize.erase(size);
    auto atlas = std::make_unique<ImFontAtlas>();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    const float pixels = static_cast<float>(size);

    const std::wstring fonts = GetWindowsFolder() + L"\\Fonts\\";
    const std::string* regular = ReadFontFile(fonts + L"Arial.ttf", false);
    const std::string* boldFace = ReadFontFile(fonts + L"arialbd.ttf", false);
    ImFontConfig textConfig = SharedDataConfig();
    // Both faces are required whichever is chosen: if either is unusable, the carried font serves
    // regular and bold alike.
    if (regular && boldFace)
    {
        const std::string* chosen = bold ? boldFace : regular;
        AddSharedFont(atlas.get(), chosen->data(), chosen->size(), pixels, textConfig, LatinRanges);
    }
    else
        AddSharedFont(atlas.get(), CarriedTextFont, static_cast<std::size_t>(CarriedTextFontEnd - CarriedTextFont),
                      pixels, textConfig, LatinRanges);

    ImFontGlyphRangesBuilder builder;
    for (ImWchar c : UsedGlyphsBySize[size])
        builder.AddChar(c);
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    // Dear ImGui keeps only a pointer to the ranges, so they live in a member and not in a local.
    // Recorded U+4E00, U+4E01 and U+4E10 become {4E00, 4E01, 4E10, 4E10, 0}; no recorded glyphs
    // give just {0}.
    std::vector<ImWchar>& ranges = RangesBySize[size];
    ranges.assign(built.begin(), built.end());
    if (ranges.empty())
        ranges.push_back(0);

    for (const wchar_t* name : MergedFonts)
        AddFontFile(atlas.get(), GetWindowsFolder() + name, size, ranges.data());
    if (ranges.front() != 0)
    {
        ImFontConfig icons = MergedConfig(pixels, false);
        AddSharedFont(atlas.get(), CarriedIconFont, static_cast<std::size_t>(CarriedIconFontEnd - CarriedIconFont),
                      pixels, icons, ranges.data());
    }

    atlas->TexDesiredWidth = 4096;
    atlas->TexGlyphPadding = GlyphPadding;
    const unsigned int flags = FontBuildMode == 0 ? FreeTypeBuilderFlags : 0;
    atlas->FontBuilderFlags = flags;
    // Runs after the last font is added so that it reaches every config, replacing the flags
    // AddFontFile set; a nonzero FontBuildMode thus clears them.
    for (ImFontConfig& config : atlas->ConfigData)
    {
        config.RasterizerMultiply = RasterizerMultiply;
        config.FontBuilderFlags = flags;
    }
    // On failure the new atlas is destroyed on return and the size keeps a null font, so
    // GetFontForSize falls back to 16 pixels and the next flagged rebuild tries again.
    if (!atlas->Build())
    {
        ErrorLog::ErrorNoCode("Font atlas couldnt be created.", 0, __FILE__, __LINE__);
        return nullptr;
    }
    unsigned char* rgba = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&rgba, &width, &height);
    const std::shared_ptr<Texture> texture =
        TextureCache::CreateFromPixels(L"font_texture_" + std::to_wstring(size), rgba, width, height);
    if (texture)
    {
        // AddText compares this id with the draw list's current texture to decide whether to
        // switch.
        atlas->SetTexID(TextureIdReference(texture->Id));
        AtlasTextureIdBySize[size] = texture->Id;
    }
    // Merged fonts add no entry of their own, so index 0 is the text font with all merged glyphs.
    ImFont* font = atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    // Moving the pointer leaves the atlas where it is, so font stays valid.
    AtlasBySize[size] = std::move(atlas);
    return font;
}

void CoreUI::AddFontFile(ImFontAtlas* atlas, const std::wstring& path, std::int32_t size, const ImWchar* ranges)
{
    // Read before the range check, so a missing file is reported even while no glyph needs it.
    const std::string* bytes = ReadFontFile(path, true);
    // No recorded glyph: the font would add nothing to the atlas.
    if (!bytes || !ranges || ranges[0] == 0)
        return;
    ImFontConfig config = MergedConfig(static_cast<float>(size), true);
    config.FontBuilderFlags = FreeTypeBuilderFlags;
    AddSharedFont(atlas, bytes->data(), bytes->size(), static_cast<float>(size), config, ranges);
}
