// Feeds arbitrary bytes to the reader of the web API's update list; number fields of
// any size or kind must be refused, not cast.
#include "CoreSystems/Download/UpdateList.h"
#include "System/ErrorLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The skipped-update records would flood the console.
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const UpdateListEntry& entry : ParseUpdateList(text))
        (void)UpdateVersionText(entry.major, entry.minor, entry.patch);
    ErrorLog::Clear();
    return 0;
}
