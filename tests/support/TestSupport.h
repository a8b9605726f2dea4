#pragma once
// Helpers shared by the tests.

#include <string>

namespace TestSupport
{
// Path of the built download manager.
inline std::string ExePath() { return ORVANE_EXE_PATH; }
inline std::string SourceDir() { return ORVANE_SOURCE_DIR; }
inline std::string BinaryDir() { return ORVANE_BINARY_DIR; }
} // namespace TestSupport
