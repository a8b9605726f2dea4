// Any byte string decodes without failing, re-encodes as valid UTF-8, and the
// decoded text survives a second round unchanged.
#include "System/TextConversions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = ToWide(bytes);
    if (wide.size() > bytes.size())
        std::abort();
    for (wchar_t c : wide)
        if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<std::uint32_t>(c) > 0x10FFFF)
            std::abort();
    const std::string narrow = ToNarrow(wide);
    if (ToWide(narrow) != wide)
        std::abort();
    if (ToNarrow(ToWide(narrow)) != narrow)
        std::abort();

    // Wide input of any unit values, joined pairs included.
    std::wstring units;
    for (std::size_t i = 0; i + 3 < size; i += 4)
        units += static_cast<wchar_t>(static_cast<std::uint32_t>(data[i]) | (data[i + 1] << 8) |
                                      (static_cast<std::uint32_t>(data[i + 2] & 0x11) << 16));
    const std::string encoded = ToNarrow(units);
    if (ToNarrow(ToWide(encoded)) != encoded)
        std::abort();
    return 0;
}
