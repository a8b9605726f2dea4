#include "System/CriticalSection.h"

#include <new>

void CriticalSection::Init()
{
    if (initialised.load(std::memory_order_acquire) != 0)
        return;
    new (storage) std::recursive_mutex();
    initialised.store(1, std::memory_order_release);
}

void CriticalSection::Delete()
{
    if (initialised.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    Lock().~recursive_mutex();
}

void CriticalSection::Enter()
{
    if (initialised.load(std::memory_order_acquire) == 0)
        return;
    Lock().lock();
}

void CriticalSection::Leave()
{
    if (initialised.load(std::memory_order_acquire) == 0)
        return;
    Lock().unlock();
}
