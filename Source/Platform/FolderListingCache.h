// Folder listings kept for case-insensitive name lookups. Each kept folder is
// watched through the kernel's change notices, which report every change to it
// by any process, so a kept listing follows the folder's real contents and a
// lookup costs one status query and one read of pending notices instead of a
// listing of the folder.
#pragma once

#include <string>

struct stat;

namespace Platform
{
// Gives the key under which a host name is compared (its case-folded form).
using FoldedKeyFunction = std::string (*)(const std::string& name);

// The one name in folder whose key is key: true with found set (empty when no
// name has that key) when the kept listing answers; false when it cannot (an
// unwatchable folder, or several names differing only in case), and the
// caller lists the folder itself.
// folderStatus, when not null, is folder's status (not following a link) just taken.
bool LookUpCachedFoldedName(const std::string& folder, const struct stat* folderStatus, const std::string& key,
                            FoldedKeyFunction keyOf, std::string& found);

// Forgets every kept listing.
void ForgetCachedFolderListings();
} // namespace Platform
