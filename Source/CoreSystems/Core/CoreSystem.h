#pragma once
// The program-core singleton: the state of the run that several subsystems
// share (command line, run mode, product line, options, paths, service
// content, uninstall data, archive listing, task progress) and the one
// tracked background task.

#include "CoreSystems/Compare/CompareEntry.h"
#include "CoreSystems/Core/ProductType.h"
#include "CoreSystems/Tasks/RegEntries.h"
#include "CoreSystems/Core/RunMode.h"
#include "CoreSystems/Core/TaskProgress.h"
#include "CoreSystems/Core/TaskResult.h"
#include "CoreSystems/Tasks/UninstallData.h"
#include "CoreSystems/Core/VersionParts.h"
#include "Platform/Handle.h"
#include "System/BackgroundTask.h"
#include "System/Hvr_Buffer.h"
#include "System/PathSet.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Category -> asset name -> the asset's bytes, named by its "/"-prefixed path.
using AssetMap = std::unordered_map<std::string, std::unordered_map<std::string, Hvr_Buffer>>;
// Product line -> kind (0 install, 1 uninstall, 2 an update's install scripts) -> script names.
using ScriptMap = std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, std::vector<std::string>>>;

class CoreSystem
{
public:
    CoreSystem();
    static std::shared_ptr<CoreSystem> GetInstance();

    // --- Start-up and shutdown ---
    void ParseArguments(const std::wstring& commandTail);
    void Shutdown();
    void DeleteStatusIni();
    bool HasBackupFiles();

    // --- Background task ---
    // The three starters refuse (and log) while a task still runs.
    void StartInstallation();
    void StartUpdateInstallation(bool sysadminInstall);
    void StartUninstall(TaskProgress& progress);
    // Only in the RESTORE run mode.
    void StartRestore();
    bool IsTaskRunning();
    TaskResult GetTaskResult();
    // Waits until the task has ended, at most the seconds given; at once without a
    // task. The result is still read with GetTaskResult.
    void AwaitTask(double seconds);
    void PauseTask();
    void ResumeTask();
    bool IsTaskPaused() const { return TaskPaused; }
    void StartProduct();
    // Opens Orvane.exe (empty path: beside the running executable) exclusively
    // and keeps it as the product lock; the held lock when there is one already.
    Platform::Handle LockExecutable(const std::wstring& path = std::wstring());
    // Releases the product lock that the update installation took.
    bool UnlockExecutable();

    // Task bodies of the installation engine.
    static bool InstallThread(CoreSystem* system);
    static bool UpdateInstallThread(CoreSystem* system, bool sysadminInstall);
    static bool UninstallThread(CoreSystem* system, TaskProgress* progress);
    static bool RestoreThread(CoreSystem* system);

    // --- Product model ---
    std::string GetProductWord();
    std::wstring GetModuleDir();
    std::wstring GetExeBaseName();
    std::wstring GetVersionText(VersionParts parts);
    std::wstring GetCustomBuildName(const bool& pretty);
    // "Orvane" and the major version alone unless parts asks for more.
    std::wstring GetDisplayName(const DisplayNameParts& parts = {});
    std::wstring GetRegistryKeyName(const bool& withMinor, const bool& withPatch);
    std::wstring GetDefaultInstallFolder();
    std::wstring GetInstallFolder();
    // The folder a restore works in, without a trailing backslash: the
    // recorded program folder, else the running program's own.
    std::wstring GetRestoreFolder();
    std::wstring GetInstalledFolder();
    void SetInstallFolder(const std::wstring& folder);
    std::wstring GetTempFolder();
    float GetProgress();
    std::string GetProductPid() const { return ProcessIdArgument; }

    // --- Installation ---
    // Lists the setup archive beside the executable once; a failed listing is tried again.
    void ReadArchiveInfo();
    // The setup archive lists more than one file and the cache beside the executable exists.
    bool CheckInstallerFiles();
    // Whether the offline cache beside the executable opens with its password.
    bool CanOpenCache();
    // The all-users Start Menu "Programs" folder; shortcuts are made and removed there.
    std::wstring GetStartMenuFolder();

    // --- Uninstall registry entry ---
    bool WriteRegistryEntry(const std::wstring& installFolder, const bool& includeSubversion);
    void DeleteRegistryEntry(const bool& includeSubversion);
    bool ReadRegistryInfo(RegEntries& entries);
    bool HasRegistryEntry();
    // The include-subversion flag of the installed release: uninstall000.dat's
    // once loaded, else the option's.
    bool GetIncludeSubversion() const;

    // --- uninstall000.dat ---
    // True when an UninstallData is held afterwards; a held one is kept and no
    // file is read. Copies the version and custom build name into the run.
    bool ReadUninstallData(const std::wstring& folder);
    bool ReadOwnUninstallData();
    // Writes folder\uninstall000.dat for this run's release with the given sets
    // (through a temporary sibling, renamed over); false (logged) when it fails.
    bool WriteUninstallData(const std::wstring& folder, const PathSet& files, const PathSet& folders);
    // Merges an update's changes into folder\uninstall000.dat: removed paths
    // dropped, added ones appended. The held UninstallData is not changed.
    // False (logged) when the file could not be read or written: the old one stays.
    bool UpdateUninstallData(const std::wstring& folder, const PathSet& filesToAdd, const PathSet& filesToRemove,
                             const PathSet& foldersToAdd, const PathSet& foldersToRemove);

    // --- Removal of installed files ---
    // Deletes the listed files (relative to the folder, which has no trailing
    // "\"); folders are left. Paths that would leave the folder are skipped and
    // logged, links are removed as links. Progress goes to the record when given.
    void DeleteInstalledFiles(const std::wstring& folder, const PathSet& files, const PathSet& folders,
                              TaskProgress* progress);

    // --- Guards ---
    bool CheckWindowsBuild();
    bool IsAlreadyRunning();

    // --- Scripts ---
    bool RunScripts(const ProductType& tag, const std::int32_t& kind, const std::wstring& folder);

    // --- Service content ---
    bool LoadMeta();
    // The store's meta.json, assets and translations; writes a fresh cache.
    bool DownloadMeta();
    void ParseScripts(const nlohmann::json& root);
    // True when the cache beside the executable holds the content afterwards.
    bool WriteCache(bool overwrite);
    // The executable's folder, "\", the base name and ".cache".
    std::wstring GetCachePath();
    // The cache's password: the lower-case hex SHA-256 of the setup password's UTF-8 text.
    static std::wstring GetCachePassword(const std::wstring& setupPassword);
    const Hvr_Buffer* GetAsset(const std::string& category, const std::string& name);
    std::vector<const Hvr_Buffer*> GetAssets(const std::string& category);
    std::unordered_map<std::string, const Hvr_Buffer*> GetAssetCategory(const std::string& category);

    // --- Release channel and self-update ---
    bool CheckReleaseMeta();
    bool DownloadSelfUpdate();

    // --- Texts a running update task publishes to the UI ---
    void SetUpdateTexts(const std::string& displayName, const std::string& name, const std::string& file);
    std::string GetUpdateDisplayName() const;
    std::string GetUpdateName() const;
    std::string GetUpdateFile() const;

    // --- Update installation ---
    // True when every listed file but Orvane.exe can be opened exclusively; a
    // missing file's ".backup" is put back first. Else "Unable to lock file: "
    // and the path in errorText.
    bool CheckFilesLockable(const std::wstring& installFolder, const std::vector<std::string>& items,
                            std::wstring& errorText);
    // The Start Menu link, and with desktop the desktop link, to Orvane.exe in
    // the install folder (or in folder, taken as it stands).
    void CreateShortcuts(bool desktop);
    void CreateShortcuts(const std::wstring& folder, bool desktop);
    // Unpacks an update's script cache into the folder and runs the update's
    // install scripts (kind 2); true when its meta.json was read.
    bool RunUpdateScripts(const std::wstring& scriptCache, const std::wstring& scriptFolder);

    // --- Update compare tool ---
    // Both refuse silently (false) while a task runs. The folders are copied; the
    // other arguments are the caller's storage and must outlive the task. The
    // compare writes its results once, at its end, under CompareResultLock, and a
    // reader takes that lock for a consistent copy; progress is written whole.
    bool StartCompare(const std::wstring& currentBuildFolder, const std::wstring& updateBuildFolder,
                      std::atomic<float>& progress, std::string& versionText, ProductType& product,
                      std::vector<CompareEntry>& entries, std::int32_t& addedCount, std::int32_t& modifiedCount,
                      std::int32_t& deletedCount);
    // Bakes the package from the last compare's results (only read).
    bool StartCreateUpdatePackage(const std::wstring& updateBuildFolder, const std::wstring& outputFolder,
                                  const std::string& versionText, const ProductType& product,
                                  const std::vector<CompareEntry>& entries, std::atomic<float>& progress);
    // The window-less compare-tool run: compare, then bake, with the command
    // line's three folders; false (logged) when one of them is empty or the
    // compare or the bake failed.
    bool RunCompareTool();
    static bool CompareThread(CoreSystem* system, std::wstring currentBuildFolder, std::wstring updateBuildFolder,
                              std::atomic<float>* progress, std::string* versionText, ProductType* product,
                              std::vector<CompareEntry>* entries, std::int32_t* addedCount,
                              std::int32_t* modifiedCount, std::int32_t* deletedCount);
    static bool CreateUpdatePackageThread(CoreSystem* system, std::wstring updateBuildFolder,
                                          std::wstring outputFolder, const std::string* versionText,
                                          const ProductType* product, const std::vector<CompareEntry>* entries,
                                          std::atomic<float>* progress);
    std::mutex CompareResultLock;

    // Fields, in the order of the run's life. Texts are wide where they are paths.
    std::wstring CommandTail;
    bool NewerBuildAvailable = false;
    bool SelfUpdateDownloaded = false;
    std::string NewerBuildVersion;
    std::string NewerBuildPath;
    std::wstring SelfUpdateFile;
    RunMode Mode = DOWNLOAD_MANAGER;
    ProductType Product = PRO; // may hold any number a forced product line gives: read through GetProductType
    std::wstring StoredVersion;
    std::wstring StoredCustomBuildName;
    std::wstring ExecutableFolder;
    std::wstring ChosenInstallFolder;
    std::wstring InstalledFolder;
    std::wstring CompareCurrentBuildFolder;
    std::wstring CompareUpdateBuildFolder;
    std::wstring CompareOutputFolder;
    std::string MetaJsonText;
    Platform::Handle ProductLock = nullptr;
    std::string MinimalWindowsBuild;
    std::string ProductArgument;
    std::string VersionArgument;
    std::string ProcessIdArgument;
    std::wstring UpdatesFolder;
    std::atomic<std::int32_t> UpdatesDone{0};
    std::atomic<float> UpdateProgress{0.0f};
    std::atomic<std::int32_t> UpdatesTotal{0};
    std::atomic<bool> RestoreFinished{false};
    std::atomic<float> RestoreProgress{0.0f};
    std::wstring SysadminUpdatePath;
    std::wstring SysadminProduct;
    std::wstring SysadminVersion;
    std::wstring SysadminUpdateToVersion;
    std::shared_ptr<UninstallData> Uninstall;
    std::atomic<bool> UninstallFinished{false};
    std::atomic<bool> ArchiveListed{false};
    std::atomic<bool> InstallationFinished{false};
    bool InstallOnly = false;
    bool IncludeSubversion = false;
    bool SilentAutoExit = false;
    bool ForceLogging = false;
    bool ShowConsole = false;
    bool NoAdmin = false;
    bool SingleUpdate = false;
    bool Beta = false;
    std::uint64_t ArchiveFolderCount = 0;
    std::uint64_t ArchiveFileCount = 0;
    std::uint64_t ArchivePackedSize = 0;
    std::uint64_t ArchiveUnpackedSize = 0;
    std::vector<std::wstring> ArchiveFiles;
    std::vector<std::wstring> ArchiveFolders;
    BackgroundTask Task;
    // What the body of the last task that ended returned.
    std::atomic<bool> LastTaskSucceeded{false};
    AssetMap Assets;
    ScriptMap Scripts;
    std::unordered_map<std::int32_t, std::string> AppUserModelIds;

    // The current product line, with a forced value outside the known lines read as NONE.
    ProductType GetProductType() const { return ValidProductType(Product); }

protected:
    // Starts a body as the one tracked task; false (logged) while another one runs.
    bool StartTask(const std::function<bool()>& body, const char* what);

private:
    // The options of each run mode (CoreSystemArguments.cpp), from the argument
    // vector with the option names in lower case.
    void ParseDownloadManagerArguments(int count, const char* const* values);
    void ParseUninstallerArguments(int count, const char* const* values);
    void ParseUpdaterArguments(int count, const char* const* values);
    void ParseCompareToolArguments(int count, const char* const* values);

    mutable std::mutex UpdateTextLock;
    std::string UpdateDisplayName;
    std::string UpdateName;
    std::string UpdateFile;
    std::atomic<bool> TaskPaused{false};
    // The current build of the last compare started: baking never writes into it.
    std::wstring LastCompareCurrentBuild;
};
