// Whatever the former arguments hold, the deployment command read back by the
// command interpreter restarts the program with exactly those arguments and
// runs nothing else: no argument can become a command of its own.
#include "Platform/CommandInterpreter.h"
#include "Platform/Processes.h"
#include "Platform/Utf8.h"
#include "System/SelfUpdateDeployment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::wstring> arguments(1);
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 1) // byte 1 separates arguments
            arguments.emplace_back();
        else if (data[i] != 0)
            arguments.back() += static_cast<wchar_t>(data[i]);
    }

    const std::wstring command = BuildSelfUpdateCommand({{L"C:\\T\\update.exe", L"C:\\D\\update000.exe"}},
                                                        L"C:\\D\\update000.exe", Platform::JoinCommandLine(arguments));
    Platform::CommandPlan plan;
    std::string error;
    if (!Platform::ParseCommandLine(command, plan, error))
        std::abort();
    if (plan.Steps.size() != 5 || plan.Steps[4].Kind != Platform::CommandStepKind::Start)
        std::abort();
    const std::vector<std::string>& start = plan.Steps[4].Operands;
    if (start.size() != arguments.size() + 2 || start[1] != "-z")
        std::abort();
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (start[i + 2] != Platform::WideToUtf8(arguments[i]))
            std::abort();
    return 0;
}
