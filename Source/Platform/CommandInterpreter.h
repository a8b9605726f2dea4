#pragma once
// The few command-interpreter and task-scheduler commands the program hands to
// the system ("cmd.exe /c ..." and "schtasks /create ..."), read into a plan of
// plain steps. Only these are understood: TIMEOUT, xcopy, Del, rmdir, start,
// "&" between commands and the ">NUL" redirection. Quotes are honoured by the
// Windows argument rules; nothing is expanded: "%VAR%", "^", "$(...)" and the
// like stay literal text. Windows paths are mapped to host paths here, when the
// plan is made. Anything else makes the whole text fail, so nothing half-runs.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
enum class CommandStepKind
{
    Pause,        // Seconds (already scaled), then the caller's end
    Copy,         // Operands: host source, host target
    Delete,       // Operands: host file
    RemoveFolder, // Operands: host folder (only when empty)
    Start,        // Operands: host program, then its arguments as given
};

struct CommandStep
{
    CommandStepKind Kind = CommandStepKind::Pause;
    std::vector<std::string> Operands;
    double Seconds = 0;
};

struct CommandPlan
{
    // Seconds (already scaled) before the first step: a scheduled task's delay.
    double DelaySeconds = 0;
    std::vector<CommandStep> Steps;
};

// Reads a command line into a plan. False, with the reason, for anything the
// interpreter does not know or cannot map.
bool ParseCommandLine(const std::wstring& commandLine, CommandPlan& plan, std::string& error);

// The plan as an argument list for the helper process, and back.
std::vector<std::string> EncodePlan(const CommandPlan& plan);
bool DecodePlan(const std::vector<std::string>& encoded, CommandPlan& plan);
} // namespace Platform
