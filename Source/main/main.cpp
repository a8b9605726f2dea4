// Entry point: the command tail is built from the argument vector, which the
// layer keeps for restarts that must pass the very same arguments.
#include "CoreSystems/Window/Application.h"
#include "Platform/CommandLine.h"
#include "Platform/ProcessEnd.h"
#include "Platform/Processes.h"
#include "System/TextConversions.h"
#include "main/Startup.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    Platform::SetProcessArguments(argc, argv);
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(ToWide(argv[i]));
    const std::wstring commandTail = Platform::JoinCommandLine(arguments);

    Startup(commandTail);
    // A windowed run that start-up already ended (the self-update's restart) needs no window.
    const bool windowNeeded = Application::IsWindowless() || !Application::IsCloseRequested();
    const bool created = !windowNeeded || Application::Create();
    if (windowNeeded && created)
        Application::Run(FrameCallbacks{&PrepareInterface, &UpdateFrame, &RenderFrame});
    Shutdown(created);
    // Worker threads may still run: leave without static destructors.
    Platform::EndProcess(RunExitCode(created));
}
