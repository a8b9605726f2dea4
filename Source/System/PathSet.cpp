#include "System/PathSet.h"

#include <cstdint>

namespace
{
// The first UTF-16 unit of a code point, widened so that surrogates
// (U+D800-U+DFFF) sort below U+E000 and compare units, not code points.
std::uint32_t FirstUnit(wchar_t c)
{
    const auto value = static_cast<std::uint32_t>(c);
    return value > 0xFFFF ? 0xD800 + ((value - 0x10000) >> 10) : value;
}
std::uint32_t SecondUnit(wchar_t c)
{
    const auto value = static_cast<std::uint32_t>(c);
    return 0xDC00 + ((value - 0x10000) & 0x3FF);
}
} // namespace

bool Utf16UnitsLess(const std::wstring& a, const std::wstring& b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        if (a[i] == b[i])
            continue;
        const std::uint32_t ua = FirstUnit(a[i]), ub = FirstUnit(b[i]);
        if (ua != ub)
            return ua < ub;
        // Same high surrogate: the low surrogates decide.
        return SecondUnit(a[i]) < SecondUnit(b[i]);
    }
    return a.size() < b.size();
}
