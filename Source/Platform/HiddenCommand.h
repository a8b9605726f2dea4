#pragma once
// The hidden, unawaited start of a command line ("cmd.exe /c ..." or
// "schtasks /create ..."). The text is read by the layer's small command
// interpreter (Platform/CommandInterpreter.h) and carried out by a detached
// helper; a text the interpreter does not know starts nothing.

#include <string>

namespace Platform
{
// False, with the last error set, when the text is not understood or the
// helper could not be started.
bool StartHiddenCommand(const std::wstring& commandLine);
} // namespace Platform
