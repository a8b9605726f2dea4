/*
 * Prints a prompt and waits for one byte on standard input, switching a terminal to unbuffered,
 * silent input meanwhile.
 */
#include "Platform/ConsoleKey.h"

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace Platform
{
void PauseForKey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);

    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal)
    {
        termios raw = saved;
        // Without ICANON the key arrives before Enter is pressed; without ECHO it is not shown.
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char key = 0;
    ssize_t got;
    do
        got = read(STDIN_FILENO, &key, 1);
    while (got < 0 && errno == EINTR);
    // Otherwise the shell would inherit the changed mode.
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}
} // namespace Platform
