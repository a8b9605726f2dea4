#pragma once
// Images the interface draws, font atlases included: OpenGL textures held by
// shared Texture objects and registered in one process-wide cache under a
// random five-character id and under their name. Dear ImGui draw commands
// carry a reference to the id text (TextureIdReference), which the renderer
// resolves through the cache. UI thread only (it owns the GL context).

#include <cstdint>
#include <memory>
#include <string>

class Texture
{
public:
    explicit Texture(const std::wstring& name);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Creates and fills the GL texture from RGBA rows; always true (a missing
    // GL name is logged, 30209, and the texture draws with GL texture 0).
    bool Upload(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);

    std::wstring Id;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::wstring Name;
    std::uint32_t GlTexture = 0;
};

class TextureCache
{
public:
    // Null without pixels or for a zero width or height.
    static std::shared_ptr<Texture> CreateFromPixels(const std::wstring& name, const std::uint8_t* pixels,
                                                     std::int32_t width, std::int32_t height);
    // Any image stb_image reads, as RGBA; null (logged, 30068) when it cannot be decoded.
    static std::shared_ptr<Texture> LoadFromMemory(const std::wstring& name, const std::uint8_t* bytes,
                                                   std::size_t count);
    // By name first (dropping a name whose texture is gone), then by id.
    static std::shared_ptr<Texture> Find(const std::wstring& key);
    // Whether a texture had this id; its name entry goes with it.
    static bool Remove(const std::wstring& id);
    static std::size_t Count();
};

// A stable reference to an id text for Dear ImGui's texture identifier: the
// text outlives every texture and every frame's draw data.
void* TextureIdReference(const std::wstring& id);
// The id text behind such a reference; empty for null.
std::wstring TextureIdFromReference(void* reference);
