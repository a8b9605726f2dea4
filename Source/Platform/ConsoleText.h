#pragma once
// Colours of console text, given as console text attributes (foreground bits:
// blue 1, green 2, red 4, intensity 8). Shown only when standard output is a terminal.

#include <cstdint>

namespace Platform
{
void SetConsoleTextAttribute(std::uint16_t attribute);
// Whether standard output (1) or standard error (2) is a terminal.
bool IsTerminalStream(int stream);
} // namespace Platform
