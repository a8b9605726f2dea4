#pragma once
// What every archive callback of the process shares, without the archive
// library's headers: the callback lock and the break flag.

#include "System/CriticalSection.h"

#include <cstdint>
#include <functional>
#include <string>

// The one lock on which the extraction callbacks serialise; Core7z takes it to
// set or clear its current callback, the screens for their progress snapshot.
CriticalSection& ExtractCallbackLock();

// The process-wide break flag: raised once, never lowered.
void RaiseBreakFlag();
bool IsBreakFlagRaised();

// Test seam: called with the completed byte count each time an extraction
// reports progress, outside the callback lock. Empty by default.
void SetExtractProgressObserver(std::function<void(std::uint64_t completed)> observer);

// The console text of a failed item result ("ERROR: " and the result's text).
std::string ItemResultLine(int result, bool encrypted);
