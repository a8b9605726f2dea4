#include "System/SelfUpdateDeployment.h"

#include "Platform/Processes.h"
#include "System/PathTools.h"

std::wstring QuoteCommandArgument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring BuildSelfUpdateCommand(const DeploymentPairs& pairs, const std::wstring& executable,
                                    const std::wstring& arguments)
{
    // The pause lets the program end before its files are replaced.
    std::wstring command = L"cmd.exe /c TIMEOUT /T 1 /NOBREAK >NUL";
    for (const auto& [source, target] : pairs)
        command += L" & xcopy /S /Q /Y /F " + QuoteCommandArgument(source) + L" " + QuoteCommandArgument(target);
    for (const auto& pair : pairs)
        command += L" & Del /f /q " + QuoteCommandArgument(pair.first);
    for (const auto& pair : pairs)
        command += L" & rmdir /q " + QuoteCommandArgument(GetContainingFolder(pair.first));
    if (!executable.empty())
    {
        command += L" & start \"\" " + QuoteCommandArgument(executable) + L" -z";
        // Each former argument stays one quoted argument: none can become a command.
        for (const std::wstring& argument : Platform::SplitCommandLine(arguments))
            command += L" " + QuoteCommandArgument(argument);
    }
    return command;
}
