/*
 * Keeps a copy of the argument vector behind a lock: one call replaces the stored list, the other
 * returns its own copy, which later changes cannot affect.
 */
#include "Platform/CommandLine.h"

#include <mutex>

namespace Platform
{
namespace
{
std::mutex ArgumentsLock;
std::vector<std::string> StoredArguments;
} // namespace

void SetProcessArguments(int argc, const char* const* argv)
{
    std::lock_guard<std::mutex> guard(ArgumentsLock);
    StoredArguments.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        StoredArguments.emplace_back(argv[i]);
}

std::vector<std::string> GetProcessArguments()
{
    std::lock_guard<std::mutex> guard(ArgumentsLock);
    return StoredArguments;
}

} // namespace Platform
