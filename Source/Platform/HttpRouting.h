#pragma once
// Where the HTTP client sends a request, from the platform configuration:
// host map, offline switch, extra CA file and time scale.

#include <cstdint>
#include <optional>
#include <string>

namespace Platform
{
struct HttpRoute
{
    // False: the host may not be looked up (offline and not in the map).
    bool reachable = true;
    // curl connect-to entry "host:port:address:port", empty when unmapped.
    std::string connectTo;
};

// host is the request's host name (any case), port its port.
HttpRoute HttpRouteFor(const std::string& host, std::uint16_t port);

// Extra CA certificates to trust besides the system's; empty for none.
std::string HttpExtraCaFile();

// Caller's time-out in milliseconds times the platform time scale; 0 stays 0.
std::uint32_t HttpScaledTimeout(std::uint32_t milliseconds);
// The same for connecting, which includes the TLS handshake: never scaled
// below 2 s (or the caller's own value when smaller), so that a shortened
// scale speeds up stall tests without failing slow but healthy handshakes.
std::uint32_t HttpScaledConnectTimeout(std::uint32_t milliseconds);
} // namespace Platform
