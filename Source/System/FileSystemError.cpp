/*
 * Turns the calling thread's last Windows error into a filesystem_error whose category fetches the
 * system's message text when asked for it.
 */
#include "System/FileSystemError.h"

#include "Platform/LastError.h"
#include "System/TextConversions.h"

#include <filesystem>

namespace
{
class WindowsCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int condition) const override
    {
        std::string text = ToNarrow(Platform::GetSystemErrorText(static_cast<std::uint32_t>(condition)));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text.empty() ? "Unknown error " + std::to_string(condition) : text;
    }
};
} // namespace

const std::error_category& WindowsErrorCategory()
{
    // One shared instance is needed because error codes compare their categories by address.
    static const WindowsCategory category;
    return category;
}

void ThrowFileSystemError(const std::string& operation, const std::wstring& path)
{
    // Read first, since the text conversion below may overwrite the thread's last error.
    std::uint32_t error = Platform::GetLastError();
    // An error_code of 0 reads as success, so a nonzero number replaces it.
    if (error == 0)
        error = 31;
    throw std::filesystem::filesystem_error(operation, std::filesystem::path(ToNarrow(path)),
                                            std::error_code(static_cast<int>(error), WindowsErrorCategory()));
}
