#include "Platform/ConsoleText.h"

#include <cstdio>
#include <unistd.h>

namespace Platform
{
void SetConsoleTextAttribute(std::uint16_t attribute)
{
    // Escape codes in a redirected stream would only litter files and pipes.
    if (isatty(STDOUT_FILENO) != 1)
        return;
    const unsigned foreground = attribute & 0x0F;
    if (foreground == 0x07)
    {
        std::fputs("\x1b[0m", stdout);
        return;
    }
    // Console bits are blue 1, green 2, red 4; the escape colours count red 1, green 2, blue 4.
    const unsigned colour = ((foreground & 4) ? 1 : 0) | (foreground & 2) | ((foreground & 1) ? 4 : 0);
    const unsigned base = (foreground & 8) ? 90 : 30;
    std::fprintf(stdout, "\x1b[%um", base + colour);
}

bool IsTerminalStream(int stream)
{
    return isatty(stream == 2 ? STDERR_FILENO : STDOUT_FILENO) == 1;
}
} // namespace Platform
