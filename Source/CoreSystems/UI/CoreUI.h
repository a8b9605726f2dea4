#pragma once
// The Dear ImGui glue: the context with the program's colours, GLFW input
// fed into Dear ImGui, the frame, the OpenGL 3.3 renderer with its sRGB
// shader, and the font atlases of every pixel size from 8 to 32.
// UI thread only, and only in windowed runs.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform
{
class GlRenderer;
}

class CoreUI
{
public:
    static std::shared_ptr<CoreUI> GetInstance();
    CoreUI();
    ~CoreUI();
    CoreUI(const CoreUI&) = delete;
    CoreUI& operator=(const CoreUI&) = delete;

    // Device objects, font settings, context, style, cursors, key map and
    // input callbacks; always true.
    bool Init();
    bool IsInitialized() const { return Initialized; }
    // Finishes a frame left open, then starts the next: display size, time
    // step, fonts rebuilt when flagged, Dear ImGui's new frame.
    void NewFrame();
    // Ends and draws the pending frame; nothing when none is pending.
    void Render();
    // Ends the pending frame and draws it only when it differs from the last
    // one this drew or the window lost its pixels; true when it drew (the
    // buffers are to be swapped), false when the frame on screen stands.
    bool RenderIfChanged(bool windowDamaged);
    void RenderDrawData(ImDrawData* drawData);
    // Puts the context's own font atlas back and destroys the context.
    void Shutdown();

    // --- Fonts by pixel size ---
    // Rebuilds the sizes whose glyph set grew or that have no font; nothing
    // unless a rebuild is flagged.
    void RebakeFonts();
    // A new atlas for the size; the text font of it, or null when the build failed.
    ImFont* BuildFontsForSize(std::int32_t size, bool bold);
    // Merges one optional font file into the atlas; a missing file is logged once per path.
    void AddFontFile(ImFontAtlas* atlas, const std::wstring& path, std::int32_t size, const ImWchar* ranges);

    // --- Input, registered on the application window ---
    static void OnMouseButton(void* window, int button, int action, int modifiers);
    static void OnScroll(void* window, double xOffset, double yOffset);
    static void OnCursorPos(void* window, double x, double y);
    static void OnKey(void* window, int key, int scancode, int action, int modifiers);
    static void OnChar(void* window, unsigned int codepoint);
    static void HandleKey(void* window, int key, int scancode, int action, int modifiers);

    // Font build settings.
    std::int32_t FontBuildMode = 0;
    float RasterizerMultiply = 0.95f;
    std::int32_t GlyphPadding = 3;
    std::uint32_t FreeTypeBuilderFlags = 0;

    // Atlas per pixel size, and the id of each atlas's registered texture.
    std::map<std::int32_t, std::unique_ptr<ImFontAtlas>> AtlasBySize;
    std::map<std::int32_t, std::wstring> AtlasTextureIdBySize;

private:
    void SetStyleColours();
    void LatchMouseButtons();
    void EndFrame();
    void DrawFrame();
    // Everything of the frame that decides its pixels, as bytes.
    static void DescribeFrame(const ImDrawData* drawData, std::vector<std::uint8_t>& out);

    bool Initialized = false;
    double PreviousFrameTime = 0.0;
    bool FramePending = false;
    // The frame RenderIfChanged last drew (empty after Render) and the one being compared.
    std::vector<std::uint8_t> ShownFrame;
    std::vector<std::uint8_t> NextFrame;
    std::unique_ptr<Platform::GlRenderer> Renderer;
    // The atlas the context was created with; put back before it is destroyed.
    ImFontAtlas* ContextAtlas = nullptr;
    // The glyph ranges of each size's atlas, alive as long as its fonts.
    std::map<std::int32_t, std::vector<ImWchar>> RangesBySize;
};
