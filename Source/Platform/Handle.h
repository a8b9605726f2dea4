#pragma once
// Generic system handles. Every open thing the layer hands to the program (a
// file, a process, ...) is an object derived from HandleObject; the program
// holds a Handle and gives it back to CloseHandle, which releases the object.
// Handles are registered, so closing a stale or foreign value fails cleanly
// (error 6) instead of touching freed memory.

namespace Platform
{
class HandleObject
{
public:
    HandleObject();
    virtual ~HandleObject();
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
};

using Handle = HandleObject*;

// The system's invalid-handle value (not the null handle).
inline Handle InvalidHandleValue() { return reinterpret_cast<Handle>(static_cast<long>(-1)); }

// True when h is a live handle of this process.
bool IsLiveHandle(Handle h);
// Releases a live handle; false (error 6) for null, invalid or unknown values.
bool CloseHandle(Handle h);
// The live handle as T, or null when it is not one (no error set).
template <typename T> T* HandleAs(Handle h)
{
    return IsLiveHandle(h) ? dynamic_cast<T*>(h) : nullptr;
}
} // namespace Platform
