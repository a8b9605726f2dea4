#pragma once
// Process-wide constants and shared locks. Constants are compile-time values, so
// no static initialiser elsewhere can see them unset.

#include "DeploymentSettings.h"

#include <cstdint>
#include <mutex>

// The updater's folder below the all-users application data, with both backslashes.
inline constexpr wchar_t UpdaterFolderName[] = L"\\OrvaneUpdater\\";
inline constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Download storage host used when the web service names none.
inline constexpr const wchar_t* DefaultDownloadHost = Deployment::DefaultDownloadHost;
// Password of the setup archive; a secret: never log or show it.
inline constexpr const wchar_t* SetupArchivePassword = Deployment::SetupArchivePassword;

// Held for every read-modify-write of update.ini.
inline std::mutex UpdateIniMutex;
