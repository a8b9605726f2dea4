/*
 * Prints one coloured line at a time to standard output and, when set, to a mirror file, and
 * builds the text progress bar. Both print methods filter first and then share PrintLine, whose
 * lock keeps the parts of a line together across threads.
 */
#include "System/Console.h"

#include "Platform/ConsoleText.h"
#include "System/StringTools.h"

#include <cstdarg>
#include <mutex>

namespace
{
constexpr std::uint16_t InfoColour = 0x0D;
constexpr std::uint16_t ErrorColour = 0x0C;
constexpr std::uint16_t DefaultColour = 0x07;

std::mutex ConsoleMutex;

void PrintLine(std::uint16_t colour, const char* format, std::va_list arguments)
{
    std::lock_guard<std::mutex> lock(ConsoleMutex);
    if (Console::TimePrefix)
        std::printf("%s ", TimeOfDayText().c_str());
    Platform::SetConsoleTextAttribute(colour);
    // The first vprintf uses up the argument list, so the mirror needs its own copy, taken
    // beforehand.
    std::va_list forMirror;
    va_copy(forMirror, arguments);
    std::vprintf(format, arguments);
    std::printf("\n");
    Platform::SetConsoleTextAttribute(DefaultColour);
    if (Console::MirrorFile != nullptr)
    {
        std::vfprintf(Console::MirrorFile, format, forMirror);
        std::fprintf(Console::MirrorFile, "\n");
        // Flushing per line keeps finished lines out of the stdio buffer.
        std::fflush(Console::MirrorFile);
    }
    va_end(forMirror);
}
} // namespace

void Console::PrintInfo(const char* format, ...)
{
    if (format == nullptr || Verbosity < 3)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    PrintLine(InfoColour, format, arguments);
    va_end(arguments);
}

void Console::PrintError(const char* format, ...)
{
    if (format == nullptr)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    PrintLine(ErrorColour, format, arguments);
    va_end(arguments);
}

std::string ProgressBarText(std::int32_t percent)
{
    std::string bar = "[";
    // Integer halving makes a cell worth two percent: 51 fills 25 cells, 99 fills 49.
    const std::int32_t filled = percent / 2;
    for (std::int32_t cell = 1; cell <= 50; ++cell)
        bar += (cell <= filled || percent == 100) ? '=' : ' ';
    bar += ']';
    return bar;
}
