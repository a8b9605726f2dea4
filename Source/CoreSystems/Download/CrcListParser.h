#pragma once
// Reading the CRC list of a download: records separated by ";" (the first is a
// header), fields separated by CR LF: part name, size, signed CRC-32.

#include "CoreSystems/Download/CrcInfo.h"

#include <memory>
#include <string>

// Fills `parts` from the list text (zero bytes already dropped). False with a
// reason in `error` when a record is unusable; `parts` is then left empty.
bool ParseCrcList(const std::wstring& text, const std::shared_ptr<CrcInfo>& owner, CrcBinList& parts,
                  std::wstring& error);
