#pragma once
// The codes the error log records beside a message, by road. A code tells
// support which check failed without the message text; each keeps its number.

#include <cstdint>

namespace LogCode
{
inline constexpr std::int32_t None = 0; // the record carries no code of its own

// Start-up guards
inline constexpr std::int32_t MinimalBuildEmpty = 101405;
inline constexpr std::int32_t MinimalBuildInvalid = 101411;
inline constexpr std::int32_t BuildNumberUnknown = 101423;
inline constexpr std::int32_t ExeNotLocked = 103272; // the program file is not on disk
inline constexpr std::int32_t PendingUpdates = 10353;

// Service content and the download of updates
inline constexpr std::int32_t ServiceRequestFailed = 101; // no answer in time, or one not read
inline constexpr std::int32_t UpdateServerTimeout = 10153;
inline constexpr std::int32_t NoServiceCache = 10157;
inline constexpr std::int32_t UpdateDownloadFailed = 10227;
inline constexpr std::int32_t IniNotDeleted = 10279;
inline constexpr std::int32_t TempFolderNotCreated = 10366;
inline constexpr std::int32_t UpdateIniNotExported = 10663;
inline constexpr std::int32_t NoUpdatesFound = 10682;

// Installation
inline constexpr std::int32_t ArchiveMissing = 10450;
inline constexpr std::int32_t CacheUnusable = 10456; // missing, damaged or of another password
inline constexpr std::int32_t InstallFileInaccessible = 10472;
inline constexpr std::int32_t InstallFolderInaccessible = 10479;
inline constexpr std::int32_t NotEnoughDiskSpace = 10513;
inline constexpr std::int32_t FilesIncomplete = 10529; // extracted files missing, install or update
inline constexpr std::int32_t ExtractionFolderMissing = 10537;
inline constexpr std::int32_t InstallStepFailed = 10544; // extract, uninstall data or installer copy
inline constexpr std::int32_t InstallCancelled = 10546;
inline constexpr std::int32_t InstallFailed = 10586;

// Update installation and restore
inline constexpr std::int32_t NoUpdatesToInstall = 10514;
inline constexpr std::int32_t UpdateInstallFailed = 10515;
inline constexpr std::int32_t UpdateInfoInvalid = 10952;
inline constexpr std::int32_t UpdateNotStarted = 10966; // files not locked, journal, undo
inline constexpr std::int32_t RestoreFailed = 11423;

// Uninstall
inline constexpr std::int32_t NoRegistryEntry = 10654;
inline constexpr std::int32_t UninstallDataUnreadable = 10666;
inline constexpr std::int32_t UninstallScriptFailed = 10713;

// Install and uninstall scripts
inline constexpr std::int32_t NoScriptsLoaded = 10988;
inline constexpr std::int32_t ScriptFolderRefused = 10990;
inline constexpr std::int32_t ScriptValueHasLineBreak = 10991;
inline constexpr std::int32_t ScriptPathLeavesFolder = 10992;
inline constexpr std::int32_t ScriptNotWritten = 10993;
inline constexpr std::int32_t ScriptLineOutsideComment = 10994;
inline constexpr std::int32_t ProductWordNotInMeta = 11410;

// Started programs
inline constexpr std::int32_t StartExeNotFound = 10746;
inline constexpr std::int32_t StartExeFailed = 10816;

// Registry entry
inline constexpr std::int32_t NoRegistryEntries = 20085;
inline constexpr std::int32_t RegistryKeyNotCreated = 20121;
inline constexpr std::int32_t RegistryValuesNotWritten = 20142;

// Textures
inline constexpr std::int32_t TextureNotLoaded = 30068;
inline constexpr std::int32_t NoGlTexture = 30209;
} // namespace LogCode

// The error numbers that records without a code of their own, and Windows-error
// records of failures the system gave no number for, carry in its place.
namespace LogNumber
{
// Service content and the download of updates
inline constexpr std::int32_t MetaJsonEmpty = 10291;
inline constexpr std::int32_t MetaJsonUnreadable = 10299;
inline constexpr std::int32_t ServiceAssetNotDownloaded = 10264;

// The setup download
inline constexpr std::int32_t VersionWithdrawn = 50154; // the list answered 404
inline constexpr std::int32_t CrcListNotDownloaded = 50236;
inline constexpr std::int32_t DownloadAttemptsExceeded = 50278;
inline constexpr std::int32_t PartNotDeleted = 50121;
inline constexpr std::int32_t AssetUrlEmpty = 11590;
inline constexpr std::int32_t AssetNotDownloaded = 11604;

// Update installation and restore
inline constexpr std::int32_t UpdateInformationMissing = 10655;
inline constexpr std::int32_t UpdateFileNotDeleted = 10832;
inline constexpr std::int32_t UpdateAddedFileNotDeleted = 11151;
inline constexpr std::int32_t UpdateFileNotRestored = 11165;
inline constexpr std::int32_t ExeNotUpdated = 11189; // its old bytes are still in place
inline constexpr std::int32_t ExeRestored = 11181;
inline constexpr std::int32_t ExeNotRestored = 11187;
inline constexpr std::int32_t UpdateRolledBack = 11271;
inline constexpr std::int32_t RestoreNeedsElevation = 11419;
inline constexpr std::int32_t NoRestoreFiles = 11428;
} // namespace LogNumber
