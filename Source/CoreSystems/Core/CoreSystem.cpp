// The CoreSystem singleton and its one tracked background task.
#include "CoreSystems/Core/CoreSystem.h"

#include "Platform/ShellOpen.h"
#include "Platform/LastError.h"
#include "System/ErrorLog.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/Handles.h"
#include "System/LogCodes.h"

#include <chrono>

// Holds the one shared object and runs its long jobs one at a time on a background thread. Each
// Start method wraps a thread function in a lambda and hands it to StartTask, which refuses while
// a task runs and otherwise keeps the new one in Task. Callers then poll IsTaskRunning or wait
// with AwaitTask, and read the outcome afterwards. The executable's lock handle and the
// mutex-guarded update texts are kept here too.
CoreSystem::CoreSystem()
{
    // The maps start with 8 buckets and a maximum load factor of 1.
    Assets.max_load_factor(1.0f);
    Assets.rehash(8);
    Scripts.max_load_factor(1.0f);
    Scripts.rehash(8);
    AppUserModelIds.max_load_factor(1.0f);
    AppUserModelIds.rehash(8);
}

std::shared_ptr<CoreSystem> CoreSystem::GetInstance()
{
    // Never destroyed: task threads may still use it while the process ends.
    static auto* instance = new std::shared_ptr<CoreSystem>(std::make_shared<CoreSystem>());
    // The caller gets a copy, while the pointer on the heap keeps its own count, so dropping every
    // copy does not destroy the object.
    return *instance;
}

bool CoreSystem::StartTask(const std::function<bool()>& body, const char* what)
{
    // Two tasks on one installation tree would undo each other's work.
    if (IsTaskRunning())
    {
        ErrorLog::Error(std::string(what) + " not started: another task is still running.", LogCode::None, 0, __FILE__,
                        __LINE__);
        return false;
    }
    try
    {
        // Reset before the launch: a later reset could overwrite the result of a quick task. A
        // failed launch or a body that throws leaves it false.
        LastTaskSucceeded = false;
        BackgroundTask started = RunDetachedTask([this, body] {
            const bool succeeded = body();
            LastTaskSucceeded = succeeded;
            return succeeded;
        });
        // Reached only when the launch did not throw; otherwise Task still describes the previous
        // task.
        Task = std::move(started);
        TaskPaused = false;
        return true;
    }
    catch (const std::exception& e)
    {
        ErrorLog::Error(std::string(what) + " could not be started: " + e.what(), LogCode::None, 0, __FILE__, __LINE__);
        return false;
    }
}

void CoreSystem::StartInstallation()
{
    CoreSystem* self = this;
    // The return value is dropped, so a refused start shows only in the log.
    StartTask([self] { return InstallThread(self); }, "Installation");
}

void CoreSystem::StartUpdateInstallation(bool sysadminInstall)
{
    CoreSystem* self = this;
    StartTask([self, sysadminInstall] { return UpdateInstallThread(self, sysadminInstall); }, "Update installation");
}

void CoreSystem::StartUninstall(TaskProgress& progress)
{
    CoreSystem* self = this;
    // The thread works on the caller's object through this address, so it must outlive the task.
    TaskProgress* target = &progress;
    StartTask([self, target] { return UninstallThread(self, target); }, "Uninstall");
}

void CoreSystem::StartRestore()
{
    if (Mode != RESTORE)
        return;
    CoreSystem* self = this;
    StartTask([self] { return RestoreThread(self); }, "Restore");
}

bool CoreSystem::IsTaskRunning()
{
    // Before the first task there is no result to wait on, and waiting on an invalid future is
    // undefined.
    if (!Task.Result.valid())
        return false;
    return Task.Result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;
}

TaskResult CoreSystem::GetTaskResult()
{
    TaskResult result;
    try
    {
        const int status = TaskStatus(Task);
        result.Code = status;
        if (status != 0)
            result.Message = "timeout, not ready.";
    }
    catch (const std::exception& e)
    {
        // An exception from the status query does not reach the caller: it becomes code -1 with
        // its text.
        result.Code = -1;
        result.Message = e.what();
    }
    return result;
}

void CoreSystem::AwaitTask(double seconds) { WaitForTaskEnd(Task, seconds); }

// The flag pairs the calls: a second pause does nothing, so one resume is enough. A paused task
// still counts as running, so StartTask refuses others until it is resumed and ends.
void CoreSystem::PauseTask()
{
    // A task that has ended is not held.
    if (!Task.ThreadHandle || TaskPaused || !IsTaskRunning())
        return;
    SuspendTaskThread(Task);
    TaskPaused = true;
}

void CoreSystem::ResumeTask()
{
    if (!Task.ThreadHandle || !TaskPaused)
        return;
    ResumeTaskThread(Task);
    TaskPaused = false;
}

void CoreSystem::StartProduct()
{
    const std::wstring path = GetInstallFolder() + L"/Orvane.exe";
    // As the user the installer was elevated for, never as administrator.
    Platform::ShellOpenForUser(path);
}

Platform::Handle CoreSystem::LockExecutable(const std::wstring& path)
{
    // A lock already held is returned whatever path is asked for; another file needs
    // UnlockExecutable first.
    if (ProductLock)
        return ProductLock;
    const std::wstring target = path.empty() ? GetModuleDir() + L"\\Orvane.exe" : path;
    if (!FileExists(target))
    {
        ErrorLog::Error("Unable to lock Orvane.exe because it doesn't exist on disk.", LogCode::ExeNotLocked,
                        Platform::LastErrorNumber(), __FILE__, __LINE__);
        return nullptr;
    }
    ProductLock = OpenFileReadWrite(target);
    return ProductLock;
}

bool CoreSystem::UnlockExecutable()
{
    // False means either that no lock was held or that closing failed; the field is cleared below
    // only after a successful close.
    if (!ProductLock || !CloseHandleIfOpen(ProductLock))
        return false;
    ProductLock = nullptr;
    return true;
}

void CoreSystem::SetUpdateTexts(const std::string& displayName, const std::string& name, const std::string& file)
{
    std::lock_guard<std::mutex> guard(UpdateTextLock);
    UpdateDisplayName = displayName;
    UpdateName = name;
    UpdateFile = file;
}

std::string CoreSystem::GetUpdateDisplayName() const
{
    // The returned copy is made while the lock is held, so SetUpdateTexts cannot change the text
    // halfway through.
    std::lock_guard<std::mutex> guard(UpdateTextLock);
    return UpdateDisplayName;
}

std::string CoreSystem::GetUpdateName() const
{
    std::lock_guard<std::mutex> guard(UpdateTextLock);
    return UpdateName;
}

std::string CoreSystem::GetUpdateFile() const
{
    std::lock_guard<std::mutex> guard(UpdateTextLock);
    return UpdateFile;
}
