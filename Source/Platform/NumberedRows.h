#pragma once
// Lookup in a table of rows sorted by their `number` field, as the error
// families' tables are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace Platform
{
// True when the numbers rise strictly from row to row; for a static_assert.
template <typename Row, std::size_t N>
constexpr bool SortedByNumber(const Row (&rows)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i - 1].number >= rows[i].number)
            return false;
    return true;
}

// The row of the number; nullptr when the table has none.
template <typename Row, std::size_t N>
const Row* FindByNumber(const Row (&rows)[N], std::uint32_t number)
{
    const Row* found = std::lower_bound(std::begin(rows), std::end(rows), number,
                                        [](const Row& row, std::uint32_t n) { return row.number < n; });
    return found == std::end(rows) || found->number != number ? nullptr : found;
}
} // namespace Platform
