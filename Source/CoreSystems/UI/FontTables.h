#pragma once
// The fonts of every pixel size and the glyphs that text drawn at each size
// has used. Drawing records; CoreUI::RebakeFonts rebuilds the sizes that grew
// before the next frame. UI thread only.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <set>

// Pixel size -> the text font of that size's atlas, null where the build failed.
inline std::map<std::int32_t, ImFont*> FontsBySize;
// Drawing size truncated -> every codepoint above 255 drawn at it; only grows.
inline std::map<std::int32_t, std::set<ImWchar>> UsedGlyphsBySize;
// Drawing size truncated -> its set grew since its atlas was built.
inline std::map<std::int32_t, bool> GlyphsChangedBySize;
// Some size needs its atlas rebuilt.
inline bool FontRebakeNeeded = true;

inline constexpr std::int32_t SmallestFontSize = 8;
inline constexpr std::int32_t LargestFontSize = 32;
inline constexpr std::int32_t DefaultFontSize = 16;

// The font of the size clamped to 8..32, else the 16-pixel font, else null.
ImFont* GetFontForSize(std::int32_t size);
