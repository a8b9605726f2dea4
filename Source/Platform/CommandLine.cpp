#include "Platform/CommandLine.h"

#include <mutex>

namespace Platform
{
namespace
{
std::mutex ArgumentsLock;
std::vector<std::string> StoredArguments;
} // namespace

void SetProcessArguments(int argc, const char* const* argv)
{
    std::lock_guard<std::mutex> guard(ArgumentsLock);
    StoredArguments.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        StoredArguments.emplace_back(argv[i]);
}

std::vector<std::string> GetProcessArguments()
{
    std::lock_guard<std::mutex> guard(ArgumentsLock);
    return StoredArguments;
}

std::string QuoteWindowsArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string GetCommandTail()
{
    const std::vector<std::string> arguments = GetProcessArguments();
    std::string tail;
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        if (i > 1)
            tail += ' ';
        tail += QuoteWindowsArgument(arguments[i]);
    }
    return tail;
}

std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine)
{
    std::vector<std::string> result;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    while (true)
    {
        while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string current;
        bool inQuotes = false;
        while (i < n)
        {
            const char c = commandLine[i];
            if (!inQuotes && (c == ' ' || c == '\t'))
                break;
            if (c == '\\')
            {
                std::size_t count = 0;
                while (i < n && commandLine[i] == '\\')
                {
                    ++count;
                    ++i;
                }
                if (i < n && commandLine[i] == '"')
                {
                    current.append(count / 2, '\\');
                    if (count % 2 == 1)
                    {
                        current += '"';
                        ++i;
                    }
                }
                else
                {
                    current.append(count, '\\');
                }
                continue;
            }
            if (c == '"')
            {
                // Two quotes in a row inside quotes stand for one literal quote.
                if (inQuotes && i + 1 < n && commandLine[i + 1] == '"')
                {
                    current += '"';
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            current += c;
            ++i;
        }
        result.push_back(current);
    }
    return result;
}
} // namespace Platform
