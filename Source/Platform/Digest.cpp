/*
 * Hashes one memory buffer in a single pass through OpenSSL's EVP calls, copying the result out
 * only after each step has succeeded.
 */
#include "Platform/Digest.h"

#include <openssl/evp.h>

#include <memory>

namespace Platform
{
namespace
{
const EVP_MD* DigestFor(DigestKind kind)
{
    switch (kind)
    {
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Md5:
        return EVP_md5();
    case DigestKind::Sha256:
        return EVP_sha256();
    }
    // Reached only by a value outside the enumeration; ComputeDigest turns the null into false.
    return nullptr;
}

struct ContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
} // namespace

bool ComputeDigest(DigestKind kind, const void* data, std::size_t length, std::vector<std::uint8_t>& digest)
{
    digest.clear();
    const EVP_MD* algorithm = DigestFor(kind);
    // Null data with length 0 is valid and yields the digest of empty input.
    if (algorithm == nullptr || (data == nullptr && length != 0))
        return false;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        return false;
    if (length != 0 && EVP_DigestUpdate(context.get(), data, length) != 1)
        return false;
    // Sized for the largest EVP digest; size reports the bytes used, 20 for SHA-1.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), value, &size) != 1)
        return false;
    digest.assign(value, value + size);
    return true;
}
} // namespace Platform
