/*
 * Checks that the file exists and its script is open, then runs the script and waits up to the
 * time-out. Only a run reported as Ended gives true; every other outcome is logged with the
 * platform's last error and gives false.
 */
#include "CoreSystems/Tasks/StartExeAndWait.h"

#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/LogCodes.h"
#include "System/SystemQueries.h"
#include "System/TextConversions.h"

bool StartExeAndWait(const std::wstring& file, const Platform::WrittenScript& script,
                     const ScriptEnvironment& environment, std::uint32_t timeoutMs)
{
    if (!FileExists(file) || !script.IsOpen())
    {
        ErrorLog::Error("StartExeAndWait: File not found! " + ToNarrow(file), LogCode::StartExeNotFound,
                        Platform::LastErrorNumber(), __FILE__, __LINE__);
        return false;
    }
    if (Platform::RunScriptAndWait(script, environment, timeoutMs) == Platform::ScriptRunResult::Ended)
        return true;
    ErrorLog::Error(GetLastErrorText(), LogCode::StartExeFailed, Platform::LastErrorNumber(), __FILE__, __LINE__);
    return false;
}
