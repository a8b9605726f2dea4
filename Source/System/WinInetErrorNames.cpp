/*
 * Turns an error number into its log name through a constant table expanded from a macro list,
 * with the row order checked at compile time.
 */
#include "System/ErrorLog.h"

#include "Platform/HttpErrors.h"
#include "Platform/NumberedRows.h"

namespace
{
struct NamedError
{
    std::uint32_t number;
    const char* name;
};

constexpr NamedError WinInetErrors[] = {
#define ORVANE_HTTP_ERROR_ROW(name, number, logName) {number, logName},
    ORVANE_HTTP_ERRORS(ORVANE_HTTP_ERROR_ROW)
#undef ORVANE_HTTP_ERROR_ROW
};

static_assert(Platform::SortedByNumber(WinInetErrors), "the lookup below searches the rows by number");
} // namespace

std::string WinInetErrorName(std::uint32_t number)
{
    const NamedError* found = Platform::FindByNumber(WinInetErrors, number);
    // An unknown number and a row without a name both give an empty string.
    if (found == nullptr || found->name == nullptr)
        return {};
    return found->name;
}
