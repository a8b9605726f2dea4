#pragma once
// The certificates a TLS connection of the HTTP client trusts: the system's
// CA certificates, read once per process, and the extra CA file of the
// platform configuration. Reading the system bundle costs OpenSSL tens of
// milliseconds, which every request would otherwise pay again; it is read
// only when a verification asks for a certificate the extra file lacks.

#include <cstddef>
#include <string>

namespace Platform
{
// Gives the OpenSSL context (an SSL_CTX) of one connection a new trust store
// holding the system's CA certificates and those of extraCaFile (none when
// empty). False when the extra file cannot be read or holds no certificate.
bool InstallHttpTrustStore(void* sslContext, const std::string& extraCaFile);

// The number of system CA certificates found (reads them if not read yet).
std::size_t HttpSystemCaCount();
} // namespace Platform
