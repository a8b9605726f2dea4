/*
 * Applies the platform configuration to a request's route and time-outs. A mapped host returns
 * before the offline switch is read, so it stays reachable offline. Both time-outs share one
 * scaling step, and connecting adds a floor.
 */
#include "Platform/HttpRouting.h"

#include "Platform/PlatformConfig.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Platform
{
namespace
{
std::string UrlHost(const std::string& host)
{
    // An IPv6 literal needs brackets in a connect-to entry.
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}
} // namespace

HttpRoute HttpRouteFor(const std::string& host, std::uint16_t port)
{
    HttpRoute route;
    if (const auto mapping = PlatformConfig::MapHost(host, port))
    {
        route.connectTo = UrlHost(host) + ":" + std::to_string(port) + ":" + UrlHost(mapping->TargetHost) + ":" +
                          std::to_string(mapping->TargetPort);
        return route;
    }
    route.reachable = !PlatformConfig::Offline();
    return route;
}

std::string HttpExtraCaFile() { return PlatformConfig::ExtraCaFile(); }

std::uint32_t HttpScaledTimeout(std::uint32_t milliseconds)
{
    if (milliseconds == 0)
        return 0;
    const double scaled = std::ceil(static_cast<double>(milliseconds) * PlatformConfig::TimeScale());
    // Keeps a nonzero time-out from turning into 0 at a very small scale.
    if (scaled < 1.0)
        return 1;
    if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(scaled);
}

std::uint32_t HttpScaledConnectTimeout(std::uint32_t milliseconds)
{
    constexpr std::uint32_t Floor = 2000;
    const std::uint32_t scaled = HttpScaledTimeout(milliseconds);
    if (milliseconds == 0 || scaled >= Floor)
        return scaled;
    // At scale 0.25, 10000 becomes 2500 and has returned above; 4000 scales to 1000 and is raised
    // to 2000; 500 scales to 125 and returns to 500.
    return std::min(milliseconds, Floor);
}
} // namespace Platform
