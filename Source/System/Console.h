#pragma once
// Single coloured lines on standard output for messages that bypass the error log,
// and the text progress bar of the window-less uninstall.

#include <cstdint>
#include <cstdio>
#include <string>

class Console
{
public:
    // Printed only at verbosity 3 or more; a null format prints nothing.
    static void PrintInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Always printed; a null format prints nothing.
    static void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static inline std::uint8_t Verbosity = 0;
    // Each line starts with the local time of day and a blank.
    static inline bool TimePrefix = false;
    // Each line is also written here.
    static inline std::FILE* MirrorFile = nullptr;
};

// "[" then 50 cells ("=" up to percent / 2, all at 100) then "]".
std::string ProgressBarText(std::int32_t percent);
