// The configured kill point.
#include "Platform/TestKillPoint.h"

#include "Platform/PlatformConfig.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace Platform
{
namespace
{
struct Armed
{
    std::string Name;
    long Pass = 1;
};

// Splits "a#3" into name "a" and pass 3. A "#" without a number gives pass 0, which acts like the
// first pass.
Armed Configured()
{
    Armed armed;
    const std::optional<std::string> value = PlatformConfig::Value("testing", "kill_point");
    if (!value || value->empty())
        return armed;
    const std::size_t hash = value->find('#');
    armed.Name = value->substr(0, hash);
    if (hash != std::string::npos)
        armed.Pass = std::strtol(value->c_str() + hash + 1, nullptr, 10);
    return armed;
}

// Counts only calls that reach the configured point, since KillPoint returns earlier for other
// names.
std::atomic<long> passes{0};
} // namespace

bool KillPointArmed(const char* name)
{
    const Armed armed = Configured();
    return !armed.Name.empty() && armed.Name == name;
}

void KillPoint(const char* name)
{
    const Armed armed = Configured();
    if (armed.Name.empty() || armed.Name != name)
        return;
    // SIGKILL cannot be caught, so no destructor or exit handler runs and buffered output is lost.
    if (passes.fetch_add(1) + 1 >= armed.Pass)
        ::kill(::getpid(), SIGKILL);
}
} // namespace Platform
