/*
 * Checks Sha256 and ComputeHash by comparing lower-case hex digests with known values. Sha256 is
 * used in two ways: ComputeHex takes a whole message, while Update gathers one in parts and
 * HexDigest or Final reads the result. ComputeHash picks the algorithm by a selector and returns
 * the digest in an Hvr_Buffer, which Hex turns into text, so a wrong length fails the comparison
 * just as a wrong byte does.
 */
#include "System/Sha256.h"
#include "System/SystemDigest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
std::string Hex(const std::uint8_t* data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The high nibble goes first: 0xBA gives digits[11] and then digits[10], "ba".
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string BytesUpTo(std::size_t n)
{
    // Appending byte by byte keeps the zero byte at the front, where a C string would already end.
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}
} // namespace

TEST(Sha256, PublishedVectorsIncludingPaddingBoundaries)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    // SHA-256 adds one 0x80 byte and an 8-byte length and pads to 64 bytes. 55 bytes just fit one
    // block (55 + 9 = 64), while 56 spill into a second; 1000000 bytes are exactly 15625 blocks
    // before the padding.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    Sha256 sha;  // one object for every message: ComputeHex starts afresh
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(sha.ComputeHex(c.message), c.digest);
    }
}

TEST(Sha256, SplitUpdatesAndRepeatedDigests)
{
    const std::string bytes = BytesUpTo(74);
    const char* expected = "2087ebd358ae3ea2a092fc19c2dfee57c5f0860296bc7b057c14e1227c5cb9d1";
    Sha256 sha;
    sha.Update(bytes.data(), 1);
    // After the first byte, these 70 run past the end of the first 64-byte block and leave 7 in
    // the second; the last 3 bring the total to 74.
    sha.Update(bytes.data() + 1, 70);
    // A digest taken midway leaves the message running.
    EXPECT_EQ(sha.HexDigest(), Sha256().ComputeHex(bytes.substr(0, 71)));
    sha.Update(bytes.data() + 71, 3);
    EXPECT_EQ(sha.HexDigest(), expected);
    // A second request must give the same text, so taking a digest may not add its padding to the
    // running message.
    EXPECT_EQ(sha.HexDigest(), expected);

    std::uint8_t raw[32];
    sha.Final(raw);
    EXPECT_EQ(Hex(raw, 32), expected);
}

TEST(SystemDigest, SelectorsGiveTheSystemDigests)
{
    const std::string abc = "abc";
    struct Case
    {
        int algorithm;
        const char* digest;
    };
    const Case cases[] = {
        {HashAlgorithmSha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashAlgorithmMd5, "900150983cd24fb0d6963f7d28e17f72"},
        {HashAlgorithmSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.algorithm);
        const Hvr_Buffer digest = ComputeHash(abc.data(), 3, c.algorithm);
        EXPECT_EQ(Hex(digest.GetData(), digest.GetSize()), c.digest);
    }
    // An unknown selector gives an empty buffer with a null pointer instead of an exception.
    for (int invalid : {3, -1, 99})
    {
        const Hvr_Buffer digest = ComputeHash(abc.data(), 3, invalid);
        EXPECT_EQ(digest.GetSize(), 0u);
        EXPECT_EQ(digest.GetData(), nullptr);
    }
}

TEST(SystemDigest, Md5OfTheStorageSigningText)
{
    const std::string text = "1000259200/Setup/Releasetok";
    const Hvr_Buffer digest = ComputeHash(text.data(), static_cast<std::uint32_t>(text.size()), HashAlgorithmMd5);
    EXPECT_EQ(Hex(digest.GetData(), digest.GetSize()), "07f4b96921bd55f676ca25495c3d72b9");
    // An empty message still has a 16-byte MD5, which sets it apart from the empty buffer of an
    // unknown selector.
    EXPECT_EQ(ComputeHash("", 0, HashAlgorithmMd5).GetSize(), 16u);
}
