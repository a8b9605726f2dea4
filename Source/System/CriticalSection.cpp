/*
 * Builds a recursive mutex inside the object's own bytes; the flag tells each method whether one
 * is there.
 */
#include "System/CriticalSection.h"

#include <new>

void CriticalSection::Init()
{
    if (Initialised.load(std::memory_order_acquire) != 0)
        return;
    new (Storage) std::recursive_mutex();
    // Stored last, with release order, so a thread that reads 1 also sees the finished mutex.
    Initialised.store(1, std::memory_order_release);
}

void CriticalSection::Delete()
{
    if (Initialised.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    Lock().~recursive_mutex();
}

void CriticalSection::Enter()
{
    if (Initialised.load(std::memory_order_acquire) == 0)
        return;
    Lock().lock();
}

void CriticalSection::Leave()
{
    if (Initialised.load(std::memory_order_acquire) == 0)
        return;
    Lock().unlock();
}
