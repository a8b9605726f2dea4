// Placeholder implementation; replaced by the full conversions.
#include "System/TextConversions.h"

std::wstring ToWide(const std::string& narrow) { return std::wstring(narrow.begin(), narrow.end()); }
std::string ToNarrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }
