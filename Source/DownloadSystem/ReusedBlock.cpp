#include "DownloadSystem/ReusedBlock.h"

#include <mutex>

namespace
{
// Part file, read-back check and second pass each hold at most one at a time.
constexpr std::size_t KeptLimit = 4;

std::mutex& KeptLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

// Never destroyed: a transfer thread may still return its block at exit.
std::uint8_t** Kept()
{
    static auto* kept = new std::uint8_t*[KeptLimit]();
    return kept;
}
} // namespace

ReusedBlock::ReusedBlock() : Block(nullptr)
{
    {
        std::lock_guard<std::mutex> guard(KeptLock());
        for (std::size_t i = 0; i < KeptLimit && !Block; ++i)
            std::swap(Block, Kept()[i]);
    }
    if (!Block)
        Block = new std::uint8_t[Size];
}

ReusedBlock::~ReusedBlock()
{
    {
        std::lock_guard<std::mutex> guard(KeptLock());
        for (std::size_t i = 0; i < KeptLimit && Block; ++i)
            if (!Kept()[i])
                std::swap(Block, Kept()[i]);
    }
    delete[] Block;
}
