#pragma once
// The OpenGL 3.3 core renderer of Dear ImGui's draw data: one shader program
// that turns every sRGB colour into linear light for an sRGB framebuffer,
// stream-draw buffers refilled per draw list, one vertex array per frame, and
// every GL state it changes put back afterwards. Also the few texture and
// pixel calls of the interface. UI thread, with the window's context current.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform
{
class GlRenderer
{
public:
    // The GL name of a draw command's texture; false binds nothing.
    using TextureResolver = std::function<bool(ImTextureID id, std::uint32_t& glTexture)>;

    // Shaders, program, locations and buffers; sRGB writes on.
    void CreateDeviceObjects();
    // Compile status, with the log on standard error when it failed.
    bool CheckShader(std::uint32_t shader, const char* description);
    // Viewport and clear to transparent black.
    void ClearFrame(std::int32_t framebufferWidth, std::int32_t framebufferHeight);
    void RenderDrawData(ImDrawData* drawData, const TextureResolver& resolve);
    void SetupRenderState(ImDrawData* drawData, std::int32_t width, std::int32_t height, std::uint32_t vertexArray);

    std::string GlslVersion = "#version 330";
    std::uint32_t ShaderProgram = 0;
    std::uint32_t VertexShader = 0;
    std::uint32_t FragmentShader = 0;
    std::int32_t TextureLocation = 0;
    std::int32_t ProjectionLocation = 0;
    std::int32_t PositionLocation = 0;
    std::int32_t UvLocation = 0;
    std::int32_t ColourLocation = 0;
    std::uint32_t VertexBuffer = 0;
    std::uint32_t IndexBuffer = 0;
};

// A linear-filtered RGBA8 texture from rows without padding; 0 when GL gave no name.
std::uint32_t CreateGlTexture(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);
void DeleteGlTexture(std::uint32_t texture);
// RGBA bytes of the back buffer, rows bottom to top as GL reads them.
std::vector<std::uint8_t> ReadFramebufferPixels(std::int32_t x, std::int32_t y, std::int32_t width,
                                                std::int32_t height);
} // namespace Platform
