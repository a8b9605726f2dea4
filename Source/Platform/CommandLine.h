#pragma once
// The process's own argument vector, kept from the entry point. Restarts reuse
// it as it stands; the Windows-style command tail is built from it only where
// the program needs the command line as one text.

#include <string>
#include <vector>

namespace Platform
{
// Stores argv (UTF-8) once, at the very start of the process.
void SetProcessArguments(int argc, const char* const* argv);
// Every argument, the program path first.
std::vector<std::string> GetProcessArguments();
// The arguments after the program path, each quoted by the Windows rules
// (so that CommandLineToArgvW would split the text back into the same list),
// joined by blanks. UTF-8.
std::string GetCommandTail();
// One argument quoted by the Windows rules; unchanged when it needs no quotes.
std::string QuoteWindowsArgument(const std::string& argument);
// Splits a command line by the Windows rules (CommandLineToArgvW's).
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);
} // namespace Platform
