/*
 * Builds the digest and the signed form of a storage path, for the signer and the server's check
 * alike.
 */
#include "StorageSignature.h"

#include <openssl/evp.h>

namespace MakerServices
{
std::string StorageDigest(std::uint64_t expiry, const std::string& path, const std::string& token)
{
    const std::string text = std::to_string(expiry) + "/" + path + token;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    unsigned char encoded[64];
    // An MD5 digest of 16 bytes becomes 24 characters, the "==" padding included, which the loop
    // below leaves in place.
    const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    std::string result(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    for (char& c : result)
    {
        if (c == '/')
            c = '_';
        else if (c == '+')
            c = '-';
    }
    return result;
}

std::string SignStoragePath(std::uint64_t expiry, const std::string& path, const std::string& token)
{
    std::string lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // The digest takes the path in its own case; only the visible path is lowered.
    return StorageDigest(expiry, path, token) + "," + std::to_string(expiry) + "/" + lower;
}
} // namespace MakerServices
