/*
 * Turns the text of a CRC list into part records and adds up their sizes. ParseCrcList splits the
 * text into records and fields, and the two helpers vet each name and number before a part is
 * built. Parts gather in a local list and reach the caller once every record has passed, so one
 * bad record rejects the whole list.
 */
#include "CoreSystems/Download/CrcListParser.h"

#include "System/TextHelpers.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Decimal as the list writes it: leading blanks, an optional sign, digits up to
// the first other character. False when no digit starts the field or on overflow.
bool ReadDecimal(const std::wstring& field, bool& negative, std::uint64_t& magnitude)
{
    std::size_t i = 0;
    while (i < field.size() && (field[i] == L' ' || field[i] == L'\t'))
        ++i;
    negative = false;
    if (i < field.size() && (field[i] == L'+' || field[i] == L'-'))
        negative = field[i++] == L'-';
    if (i >= field.size() || field[i] < L'0' || field[i] > L'9')
        return false;
    magnitude = 0;
    for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i)
    {
        const std::uint64_t digit = static_cast<std::uint64_t>(field[i] - L'0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. The largest value,
        // 18446744073709551615, still passes, while a final 6 in place of the 5 is refused.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

// The part name also gives the local file's extension, so it must stay a plain file name.
bool IsPlainFileName(const std::wstring& name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails as well.
    if (name.empty() || name.find(L"..") != std::wstring::npos)
        return false;
    for (wchar_t c : name)
        if (c == L'\\' || c == L'/' || c == L':' || c < 0x20)
            return false;
    return true;
}
} // namespace

bool ParseCrcList(const std::wstring& text, const std::shared_ptr<CrcInfo>& owner, CrcBinList& parts,
                  std::wstring& error)
{
    // Both outputs are cleared first, so a failed parse leaves no parts or total from an earlier
    // list. `owner` may be null; the parts then have no owner.
    parts.clear();
    if (owner)
        owner->listTotal = 0;
    std::vector<std::wstring> records;
    SplitInto(text, L";", records, true);
    if (!records.empty())
        records.erase(records.begin()); // the header
    CrcBinList read;
    std::uint64_t total = 0;
    for (std::size_t r = 0; r < records.size(); ++r)
    {
        // The header is already gone, so record 1 is the first part.
        const std::wstring where = L"record " + std::to_wstring(r + 1);
        std::vector<std::wstring> fields;
        SplitInto(records[r], L"\r\n", fields, true);
        // Fields after the third are ignored.
        if (fields.size() < 3)
        {
            error = where + L" has fewer than three fields";
            return false;
        }
        if (!IsPlainFileName(fields[0]))
        {
            error = where + L" has no usable part name";
            return false;
        }
        bool negative = false;
        std::uint64_t size = 0;
        // A size of "-0" is accepted as 0, while "-5" is refused.
        if (!ReadDecimal(fields[1], negative, size) || (negative && size != 0))
        {
            error = where + L" has no usable size";
            return false;
        }
        std::uint64_t crcMagnitude = 0;
        // The signed 32-bit range reaches one further below zero than above, so 2147483648 is
        // valid with a minus sign alone.
        if (!ReadDecimal(fields[2], negative, crcMagnitude) ||
            crcMagnitude > (negative ? 2147483648ull : 2147483647ull))
        {
            error = where + L" has no usable CRC";
            return false;
        }
        // Compares with the room left, because the sum itself could wrap past zero and look small.
        if (total > std::numeric_limits<std::uint64_t>::max() - size)
        {
            error = where + L" makes the list's size overflow";
            return false;
        }
        auto part = std::make_shared<CrcBinInfo>();
        part->owner = owner;
        part->name = fields[0];
        part->size = size;
        // Negated in 64 bits, since 2147483648 does not fit a positive 32-bit value; the result,
        // -2147483648, does.
        const std::int64_t crc = negative ? -static_cast<std::int64_t>(crcMagnitude)
                                          : static_cast<std::int64_t>(crcMagnitude);
        part->crc = static_cast<std::int32_t>(crc);
        total += size;
        read.push_back(std::move(part));
    }
    if (owner)
        owner->listTotal = total;
    parts = std::move(read);
    return true;
}
