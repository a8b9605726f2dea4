// Service content: the asset store the screens and scripts read. Loading
// meta.json and its assets (cache or store) comes with the service-content
// loader; until then nothing is loaded.
#include "CoreSystems/CoreSystem.h"

#include "System/ErrorLog.h"

bool CoreSystem::LoadMeta()
{
    ErrorLog::Error("Service content is not available in this build.", 0, 0, __FILE__, __LINE__);
    return false;
}

const Hvr_Buffer* CoreSystem::GetAsset(const std::string& category, const std::string& name)
{
    const auto found = Assets.find(category);
    if (found == Assets.end())
        return nullptr;
    const auto asset = found->second.find(name);
    return asset == found->second.end() ? nullptr : &asset->second;
}

std::vector<const Hvr_Buffer*> CoreSystem::GetAssets(const std::string& category)
{
    std::vector<const Hvr_Buffer*> buffers;
    const auto found = Assets.find(category);
    if (found != Assets.end())
        for (const auto& asset : found->second)
            buffers.push_back(&asset.second);
    return buffers;
}

std::unordered_map<std::string, const Hvr_Buffer*> CoreSystem::GetAssetCategory(const std::string& category)
{
    std::unordered_map<std::string, const Hvr_Buffer*> copy;
    const auto found = Assets.find(category);
    if (found != Assets.end())
        for (const auto& asset : found->second)
            copy.emplace(asset.first, &asset.second);
    return copy;
}
