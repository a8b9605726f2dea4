#pragma once
// The archive singleton. Only the members the other subsystems call are here
// so far; until the archive library is bound, it stays uninitialised and
// refuses every operation.

#include <memory>
#include <set>
#include <string>

class Core7z
{
public:
    static std::shared_ptr<Core7z> GetInstance();
    // False when no codec could be loaded; the singleton then stays uninitialised.
    bool Init();
    bool IsInitialized() const { return Initialized; }
    bool ExtractFile(const std::wstring& archivePath, const std::wstring& outputFolder, const std::wstring& password,
                     std::set<std::wstring>& extractedFiles, std::set<std::wstring>& extractedFolders,
                     std::wstring& errorText);
    bool CompressFolder(const std::wstring& folderPattern, const std::wstring& archivePath,
                        const std::wstring& password);

private:
    bool Initialized = false;
};
