/*
 * Maps the numeric selector to a digest kind, lets the platform layer fill a byte vector and
 * copies that into the returned buffer.
 */
#include "System/SystemDigest.h"

#include "Platform/Digest.h"

#include <vector>

Hvr_Buffer ComputeHash(const void* data, std::uint32_t length, int algorithm)
{
    Platform::DigestKind kind;
    switch (algorithm)
    {
    case HashAlgorithmSha1:
        kind = Platform::DigestKind::Sha1;
        break;
    case HashAlgorithmMd5:
        kind = Platform::DigestKind::Md5;
        break;
    case HashAlgorithmSha256:
        kind = Platform::DigestKind::Sha256;
        break;
    default:
        return Hvr_Buffer();
    }
    std::vector<std::uint8_t> digest;
    // A reported success without any bytes is treated as a failure too.
    if (!Platform::ComputeDigest(kind, data, length, digest) || digest.empty())
        return Hvr_Buffer();
    Hvr_Buffer result;
    result.AppendBytes(digest.data(), digest.size());
    return result;
}
