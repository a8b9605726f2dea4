// Any argument list survives being joined into a Windows command line and split again, and any
// text splits without fault: the elevated restart passes our arguments through this.
#include "Platform/Processes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i)
        text += static_cast<wchar_t>(data[i] == 1 ? L'\0' : data[i]); // byte 1 separates arguments
    Platform::SplitCommandLine(text);

    std::vector<std::wstring> arguments;
    std::wstring current;
    for (wchar_t c : text)
    {
        if (c == L'\0')
        {
            arguments.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    arguments.push_back(current);
    if (Platform::SplitCommandLine(Platform::JoinCommandLine(arguments)) != arguments)
        std::abort();
    return 0;
}
