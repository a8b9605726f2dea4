#pragma once
// Closing the system handles the program holds.

#include "Platform/Handle.h"

// Closes a handle that is not null; true when it was closed, false for null or a failed close.
bool CloseHandleIfOpen(Platform::Handle handle);
