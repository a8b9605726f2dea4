#pragma once
// Paths recorded relative to an installation folder (archive items,
// uninstall000.dat): the test that one stays inside its folder.

#include <string>

// False for a path that starts with a separator, begins with a drive ("C:"),
// or has a ".." component; "\" and "/" both separate. An empty path is inside.
bool IsContainedRelativePath(const std::wstring& path);

// Stricter, for paths a manifest lists: true for a non-empty path of named
// components below a folder: no drive, no leading separator, no empty, "." or
// ".." component.
bool IsPlainRelativePath(const std::wstring& path);
