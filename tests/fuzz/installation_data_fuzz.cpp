// Any text read as installationData.json: refused or accepted without fault,
// and an accepted manifest holds only plain relative paths and reads back the
// same after it is written again.
#include "CoreSystems/Compare/InstallationData.h"
#include "System/TextConversions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    InstallationData read;
    std::string reason;
    if (!ParseInstallationData(text, read, reason))
        return 0;
    for (const auto* list : {&read.Added, &read.Modified, &read.Deleted})
        for (const std::string& path : *list)
            if (!IsPlainRelativePath(ToWide(path)))
                std::abort();
    InstallationData again;
    if (!ParseInstallationData(InstallationDataText(read), again, reason) || again.Added != read.Added ||
        again.Modified != read.Modified || again.Deleted != read.Deleted || again.Version != read.Version ||
        again.Product != read.Product)
        std::abort();
    return 0;
}
