#pragma once
// The download storage's signed paths: "<digest>,<expiry>/<path lower-cased>",
// the digest being MD5 over expiry, "/", the path in its own case and the
// token, in Base64 with "/" as "_" and "+" as "-".

#include <cstdint>
#include <string>

namespace MakerServices
{
std::string StorageDigest(std::uint64_t expiry, const std::string& path, const std::string& token);
std::string SignStoragePath(std::uint64_t expiry, const std::string& path, const std::string& token);
} // namespace MakerServices
