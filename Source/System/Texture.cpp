// The texture cache: textures by id and ids by name, on the UI thread.
#include "System/Texture.h"

#include "Platform/GlRenderer.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/LogCodes.h"
#include "System/StringTools.h"

#include <stb_image.h>

#include <unordered_map>
#include <unordered_set>

namespace
{
// 62 characters, so five of them give 916,132,832 possible ids.
const char* const IdAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct Cache
{
    // Holds a share of each texture, whereas the name map below leads only to an id and keeps
    // nothing alive.
    std::unordered_map<std::wstring, std::shared_ptr<Texture>> byId;
    std::unordered_map<std::wstring, std::wstring> idByName;
    // Every id text ever handed to Dear ImGui; node-based, so references stay valid.
    std::unordered_set<std::wstring> idTexts;
};

Cache& TheCache()
{
    // Allocated once and never deleted, so program exit runs no texture destructors from here and
    // the id texts stay readable to the end.
    static Cache* cache = new Cache();
    return *cache;
}

std::shared_ptr<Texture> Register(const std::shared_ptr<Texture>& texture)
{
    Cache& cache = TheCache();
    // A drawn id equal to a registered one would shadow it: draw again.
    while (cache.byId.count(texture->Id))
        texture->Id = RandomWString(5, IdAlphabet);
    cache.byId.emplace(texture->Id, texture);
    // emplace leaves an existing entry alone: when the name is taken it still leads to the earlier
    // id, and the new texture is found by its own id.
    cache.idByName.emplace(texture->Name, texture->Id);
    return texture;
}
} // namespace

Texture::Texture(const std::wstring& name) : Id(RandomWString(5, IdAlphabet)), Name(name) {}

// Runs when the last holder lets go, which can be after Remove, since the cache gives up only its
// own share.
Texture::~Texture() { Platform::DeleteGlTexture(GlTexture); }

bool Texture::Upload(const std::uint8_t* pixels, std::int32_t width, std::int32_t height)
{
    GlTexture = Platform::CreateGlTexture(pixels, width, height);
    Width = width;
    Height = height;
    if (GlTexture == 0)
        ErrorLog::Error("Failed to create GL texture!", LogCode::NoGlTexture,
                        static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
    return true;
}

std::shared_ptr<Texture> TextureCache::CreateFromPixels(const std::wstring& name, const std::uint8_t* pixels,
                                                        std::int32_t width, std::int32_t height)
{
    // Checked before a texture is made, so a refused call registers nothing.
    if (!pixels || width <= 0 || height <= 0)
        return nullptr;
    auto texture = std::make_shared<Texture>(name);
    texture->Upload(pixels, width, height);
    return Register(texture);
}

std::shared_ptr<Texture> TextureCache::LoadFromMemory(const std::wstring& name, const std::uint8_t* bytes,
                                                      std::size_t count)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = nullptr;
    // stb_image takes the length as an int, hence the upper bound. The final 4 asks for four
    // channels whatever the image holds; its own count goes to channels.
    if (bytes && count > 0 && count <= 0x7FFFFFFF)
        pixels = stbi_load_from_memory(bytes, static_cast<int>(count), &width, &height, &channels, 4);
    if (!pixels)
    {
        // Reached both for input refused above and for a failed decode; pixels is null in either
        // case, so there is nothing to free.
        ErrorLog::ErrorW(L"Texture failed loading " + name, LogCode::TextureNotLoaded,
                         static_cast<std::int32_t>(Platform::GetLastError()), __FILE__, __LINE__);
        return nullptr;
    }
    auto texture = std::make_shared<Texture>(name);
    texture->Upload(pixels, width, height);
    // The decoded pixels are needed until Upload has handed them to GL.
    stbi_image_free(pixels);
    return Register(texture);
}

std::shared_ptr<Texture> TextureCache::Find(const std::wstring& key)
{
    Cache& cache = TheCache();
    // A key that is one texture's name and another's id gives the named one.
    if (const auto named = cache.idByName.find(key); named != cache.idByName.end())
    {
        if (const auto found = cache.byId.find(named->second); found != cache.byId.end())
            return found->second;
        // After dropping the stale name the key is still tried as an id.
        cache.idByName.erase(named);
    }
    const auto found = cache.byId.find(key);
    return found != cache.byId.end() ? found->second : nullptr;
}

bool TextureCache::Remove(const std::wstring& id)
{
    Cache& cache = TheCache();
    const auto found = cache.byId.find(id);
    if (found == cache.byId.end())
        return false;
    // The name is read through the cache entry, so this must come before that entry is erased,
    // which may destroy the texture.
    cache.idByName.erase(found->second->Name);
    cache.byId.erase(found);
    return true;
}

std::size_t TextureCache::Count() { return TheCache().byId.size(); }

void* TextureIdReference(const std::wstring& id)
{
    // Inserting a known id returns the element already there, so equal ids share one pointer.
    const auto placed = TheCache().idTexts.insert(id).first;
    return const_cast<std::wstring*>(&*placed);
}

std::wstring TextureIdFromReference(void* reference)
{
    // The pointer must come from TextureIdReference, as it is read as a wide string without a
    // check.
    return reference ? *static_cast<const std::wstring*>(reference) : std::wstring();
}
