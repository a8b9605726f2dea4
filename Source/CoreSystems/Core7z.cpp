/*
 * Hands out one shared archive object that refuses all work: Init leaves it uninitialised, and
 * extraction and compression return false, extraction with an error text.
 */
#include "CoreSystems/Core7z.h"

std::shared_ptr<Core7z> Core7z::GetInstance()
{
    // Never deleted, so it stays valid while other statics are destroyed at exit.
    static auto* instance = new std::shared_ptr<Core7z>(std::make_shared<Core7z>());
    return *instance;
}

bool Core7z::Init()
{
    // No archive library in this build yet: no codecs.
    Initialized = false;
    return false;
}

bool Core7z::ExtractFile(const std::wstring&, const std::wstring&, const std::wstring&, std::set<std::wstring>&,
                         std::set<std::wstring>&, std::wstring& errorText)
{
    errorText = L"Core7z::ExtractFile() -> failed to run the installer, because the core is not proper initialized!";
    return false;
}

bool Core7z::CompressFolder(const std::wstring&, const std::wstring&, const std::wstring&) { return false; }
