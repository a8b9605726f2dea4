#pragma once
// The journal of an update in progress: every path the update will add or move
// to its ".backup" name, the folders it creates, the registry key it replaces,
// and whether it has committed. Written and flushed before the first change
// and removed once the tree is fully new, so that the restore run and the next
// update bring an interrupted update back to the old build (not committed) or
// finish it (committed), touching nothing the journal does not name.

#include "CoreSystems/Tasks/RegEntries.h"
#include "Platform/Handle.h"

#include <string>
#include <vector>

class CoreSystem;

struct UpdateJournal
{
    std::string Name;            // the update's name
    std::wstring FromVersion;    // uninstall000.dat's version before and after the update
    std::wstring ToVersion;
    bool Committed = false;      // uninstall000.dat and the registry hold the new build
    std::vector<std::wstring> Added;      // files that did not exist: removed on roll-back
    std::vector<std::wstring> Backed;     // files whose old content goes to "<file>.backup"
    std::vector<std::wstring> NewFolders; // folders the update creates, deepest first
    std::wstring OldKey, NewKey;          // Uninstall key names before and after
    bool HadOldEntries = false;
    RegEntries OldEntries;
};

// "<installation folder>\update000.journal"; the folder may end with "\".
std::wstring UpdateJournalPath(const std::wstring& installFolder);

// Flushed to the disk through a temporary sibling; false (logged) when it cannot be written.
bool WriteUpdateJournal(const std::wstring& installFolder, const UpdateJournal& journal);

enum class JournalState
{
    None,   // no journal: no update of ours was interrupted
    Read,
    Broken, // unreadable, or naming a path outside the folder (logged)
};
JournalState ReadUpdateJournal(const std::wstring& installFolder, UpdateJournal& journal);

// Brings the tree named by the journal back to the old build: backups renamed
// over their files, added files, their temporaries and new folders removed,
// the registry key put back. skipExecutable leaves Orvane.exe and its backup
// to the caller; a run that holds Orvane.exe passes its lock, through which the
// old bytes are written back. False (logged) when a file could not be put
// back; its backup then stays.
bool RollBackJournal(const std::wstring& installFolder, const UpdateJournal& journal, bool skipExecutable,
                     Platform::Handle executableLock = nullptr);

// Finishes a committed update: the stale key deleted, every backup and
// temporary of the journal removed.
void FinishJournal(const std::wstring& installFolder, const UpdateJournal& journal);

// Whether the journal's update reached its commit: the flag, or uninstall000.dat
// already holding the new version (a run killed right after its rename).
bool JournalCommitted(CoreSystem& system, const std::wstring& installFolder, const UpdateJournal& journal);

// Rolls back or finishes an interrupted update and removes its journal. False
// (logged) when the journal is broken or the tree could not be put back whole;
// the journal then stays for another try.
bool RecoverInterruptedUpdate(CoreSystem& system, const std::wstring& installFolder);

// Removes the temporaries a killed update left below the folder: "<file>.backup.tmpXXXXXXXX"
// copies, and those of the journal and of uninstall000.dat. One still held by a writer stays.
void RemoveStaleUpdateTemporaries(const std::wstring& installFolder);
