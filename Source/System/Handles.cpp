/*
 * Guards the platform's close call against a null handle.
 */
#include "System/Handles.h"

bool CloseHandleIfOpen(Platform::Handle handle)
{
    if (!handle)
        return false;
    return Platform::CloseHandle(handle);
}
