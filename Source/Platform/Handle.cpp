#include "Platform/Handle.h"

#include "Platform/LastError.h"

#include <mutex>
#include <unordered_set>

namespace Platform
{
namespace
{
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<const HandleObject*>& Registry()
{
    static std::unordered_set<const HandleObject*> live;
    return live;
}
} // namespace

HandleObject::HandleObject()
{
    std::lock_guard lock(RegistryMutex());
    Registry().insert(this);
}

HandleObject::~HandleObject()
{
    std::lock_guard lock(RegistryMutex());
    Registry().erase(this);
}

bool IsLiveHandle(Handle h)
{
    if (!h || h == InvalidHandleValue())
        return false;
    std::lock_guard lock(RegistryMutex());
    return Registry().count(h) != 0;
}

bool CloseHandle(Handle h)
{
    {
        std::lock_guard lock(RegistryMutex());
        if (!h || h == InvalidHandleValue() || Registry().count(h) == 0)
        {
            SetLastError(ErrorNumber::InvalidHandle);
            return false;
        }
        // Take it out first so a second close of the same value fails.
        Registry().erase(h);
    }
    // The destructor's erase finds nothing left; re-insert would be wrong, so
    // we let the destructor run on an unregistered object.
    delete h;
    return true;
}
} // namespace Platform
