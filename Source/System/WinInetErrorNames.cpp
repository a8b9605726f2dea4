#include "System/ErrorLog.h"

#include "Platform/HttpErrors.h"

#include <algorithm>
#include <iterator>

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

constexpr bool SortedByNumber()
{
    for (std::size_t i = 1; i < std::size(WinInetErrors); ++i)
        if (WinInetErrors[i - 1].number >= WinInetErrors[i].number)
            return false;
    return true;
}
static_assert(SortedByNumber(), "the lookup below searches the rows by number");
} // namespace

std::string WinInetErrorName(std::uint32_t number)
{
    const auto* found = std::lower_bound(std::begin(WinInetErrors), std::end(WinInetErrors), number,
                                         [](const NamedError& e, std::uint32_t n) { return e.number < n; });
    if (found == std::end(WinInetErrors) || found->number != number || found->name == nullptr)
        return {};
    return found->name;
}
