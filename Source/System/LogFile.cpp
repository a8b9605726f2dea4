#include "System/ErrorLog.h"

void ErrorLog::WriteFile(const std::wstring&)
{
    // Written once the file layer's queries are in place.
}
