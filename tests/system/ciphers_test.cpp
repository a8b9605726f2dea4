/*
 * Checks Blowfish encryption against fixed ciphertexts and RotateCipherText by round trips and
 * rules about its keys. The Blowfish tests write keys, chain blocks and results as hex text:
 * EncryptHex turns them into bytes, encrypts with a new cipher object and returns hex for
 * comparison. Tests about state kept between calls or about refused input use a Blowfish object
 * directly. The refusal tests also look at the output buffer or string, because a refused call
 * must leave it as it was.
 */
#include "System/Blowfish.h"
#include "System/RotationCipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Takes two digits per byte, so "01AB" gives 01 and AB. A single digit left at the end is dropped,
// and text that does not start with a hex digit makes std::stoul throw.
std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes capital letters because the results are compared as text with capital literals: 0xAB
// gives index 10, then 11, hence "AB".
std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes)
    {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string EncryptHex(const std::vector<std::uint8_t>& key, const std::string& chainHex,
                       const std::vector<std::uint8_t>& data, int mode)
{
    const auto chain = FromHex(chainHex);
    // The chain block is passed without a length, so chainHex must supply all of it; the callers
    // here give 16 digits, which is 8 bytes.
    Blowfish cipher(key.data(), key.size(), chain.data());
    std::vector<std::uint8_t> out(data.size());
    cipher.Encrypt(data.data(), out.data(), data.size(), mode);
    return ToHex(out);
}

std::vector<std::uint8_t> ChainedModesData()
{
    std::string text = "7654321 Now is the time for ";
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The text has 28 characters; four zero bytes bring it to 32, four whole blocks of 8. Encrypt
    // refuses lengths that are not whole blocks.
    data.resize(32, 0);
    return data;
}

const std::vector<std::uint8_t> ChainedModesKey = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
} // namespace

TEST(Blowfish, PublishedEcbVectors)
{
    struct Case
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const Case& c : cases)
    {
        // Adds the key to failure messages, since all the cases share the same checks.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EncryptHex(FromHex(c.key), "0000000000000000", FromHex(c.plain), BlowfishModeEcb), c.cipher);
        // Unknown selectors are ECB too.
        EXPECT_EQ(EncryptHex(FromHex(c.key), "0000000000000000", FromHex(c.plain), 7), c.cipher);
    }
}

TEST(Blowfish, ChainBlockWordsAreLittleEndian)
{
    const auto data = ChainedModesData();
    struct Case
    {
        const char* chain;
        int mode;
        const char* cipher;
    };
    // Each group of four bytes is read in reverse: FE DC BA 98 acts as 98 BA DC FE. Using a chain
    // and its reversed form as separate cases catches a wrong byte order. The chain
    // 01020201A5C3C3A5 reads the same both ways, so its result does not depend on that order.
    const Case cases[] = {
        // Bytes FEDCBA9876543210 act as the standard initialisation vector 98BADCFE10325476.
        {"FEDCBA9876543210", BlowfishModeCbc, "80D15B9438A726DB2A9FC5C60A9BA02B4F2E0DD1C78243C5749EB1438EC32E44"},
        {"98BADCFE10325476", BlowfishModeCbc, "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
        {"01020201A5C3C3A5", BlowfishModeCbc, "8B490D87A8BFF69ECB71D409DC444ADD6B83F34F7C1977973390C47D0D57CEC9"},
        {"FEDCBA9876543210", BlowfishModeCfb, "CFCB6F1908810E2EF87C89139C178212378F992A383AF00925F45560A07E3763"},
        {"98BADCFE10325476", BlowfishModeCfb, "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3384ECE"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.chain) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(EncryptHex(ChainedModesKey, c.chain, data, c.mode), c.cipher);
    }
}

TEST(Blowfish, EveryCallStartsTheChainAfresh)
{
    const auto data = ChainedModesData();
    const auto chain = FromHex("FEDCBA9876543210");
    // One object serves all the calls on purpose: if the chain carried over, the second call would
    // start from the state the first one left, and the outputs would differ.
    Blowfish cipher(ChainedModesKey.data(), ChainedModesKey.size(), chain.data());
    for (int mode : {BlowfishModeCbc, BlowfishModeCfb})
    {
        std::vector<std::uint8_t> first(32), second(32);
        cipher.Encrypt(data.data(), first.data(), 32, mode);
        cipher.Encrypt(data.data(), second.data(), 32, mode);
        EXPECT_EQ(first, second);
    }
}

TEST(Blowfish, KeyAndLengthLimits)
{
    std::vector<std::uint8_t> key57(57);
    // The product passes 255 and is cut to its low byte: index 7 gives 260, stored as 4. The bytes
    // at 55 and 56 become 244 and 25.
    for (std::size_t i = 0; i < key57.size(); ++i)
        key57[i] = static_cast<std::uint8_t>(i * 37 + 1);
    const std::vector<std::uint8_t> key56(key57.begin(), key57.begin() + 56);
    const std::vector<std::uint8_t> key55(key57.begin(), key57.begin() + 55);
    const auto data = FromHex("0123456789ABCDEF");
    // The 57th key byte is ignored, while the 56th still counts, as the next check shows.
    EXPECT_EQ(EncryptHex(key57, "0000000000000000", data, 0), EncryptHex(key56, "0000000000000000", data, 0));
    EXPECT_NE(EncryptHex(key56, "0000000000000000", data, 0), EncryptHex(key55, "0000000000000000", data, 0));

    const std::uint8_t chain[8] = {};
    try
    {
        // The pointer is valid and only the length is 0, so the length alone must cause the
        // refusal.
        Blowfish cipher(key56.data(), 0, chain);
        FAIL() << "an empty key was accepted";
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "Incorrect key length");
    }

    Blowfish cipher(key56.data(), key56.size(), chain);
    std::vector<std::uint8_t> in(16, 0x5A), out(16, 0xEE);
    // Covers nothing at all, one and a half blocks, and less than one block. For 12 the first 8
    // bytes could have been encrypted, but the length must be refused before anything is written;
    // the 0xEE filling shows that.
    for (std::size_t length : {0u, 12u, 7u})
    {
        try
        {
            cipher.Encrypt(in.data(), out.data(), length, BlowfishModeCbc);
            // Unlike FAIL(), this does not leave the test, so the remaining lengths are still
            // tried.
            ADD_FAILURE() << "length " << length << " was accepted";
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ(e.what(), "Incorrect buffer length");
        }
        EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xEE)) << "output written for length " << length;
    }
}

TEST(RotationCipher, RoundTripAndShiftRules)
{
    const std::string text = "{\"files\":[\"C:\\\\Program Files\\\\Orvane 2024\\\\bin\\\\Orvane.exe\"],\"orvane_type\":3}";
    // The keys 56, 57 and 58 lie just before, on and just after a full turn of the alphabet;
    // 4294967295 is the largest 32-bit value.
    for (const std::string key : {"0", "1", "56", "57", "58", "1234", "4294967295"})
    {
        SCOPED_TRACE(key);
        std::string encoded;
        ASSERT_TRUE(RotateCipherText(text, key, false, encoded));
        ASSERT_EQ(encoded.size(), text.size());
        std::string decoded;
        ASSERT_TRUE(RotateCipherText(encoded, key, true, decoded));
        EXPECT_EQ(decoded, text);
    }

    // Multiples of 57 change nothing; 58 acts as 1.
    for (const std::string key : {"0", "57", "114"})
    {
        std::string out;
        ASSERT_TRUE(RotateCipherText(text, key, false, out));
        EXPECT_EQ(out, text) << key;
    }
    std::string with58, with1;
    RotateCipherText(text, "58", false, with58);
    RotateCipherText(text, "1", false, with1);
    EXPECT_EQ(with58, with1);
    // If both calls had left their output empty, the comparison above would hold too; this line at
    // least shows that the shift changed something.
    EXPECT_NE(with1, text);

    // Digits, line ends and UTF-8 bytes pass unchanged.
    const std::string passthrough = "0123456789\r\n\xC3\xA9\xE2\x82\xAC";
    std::string out;
    ASSERT_TRUE(RotateCipherText(passthrough, "1234", false, out));
    EXPECT_EQ(out, passthrough);

    // Empty text counts as success but does not touch the output, so a caller that reuses a string
    // finds its old content there.
    std::string empty = "kept";
    EXPECT_TRUE(RotateCipherText("", "1234", false, empty));
    EXPECT_EQ(empty, "kept");
}

TEST(RotationCipher, RefusedKeysLeaveTheOutput)
{
    // A key must consist of ASCII digits only. std::stoul by itself would accept " 12", "+12",
    // "-1" and the leading 1 of "1a", so the conversion cannot serve as the check.
    for (const std::string key : {"", " 12", "12 ", "+12", "-1", "1a", "0x10", "\xD9\xA3"})
    {
        std::string out = "before";
        EXPECT_FALSE(RotateCipherText("abc", key, false, out)) << key;
        EXPECT_FALSE(RotateCipherText("abc", key, true, out)) << key;
        EXPECT_EQ(out, "before");
    }
    std::string out;
    // One more than the largest 32-bit value is all digits and yet too big: it throws instead of
    // returning false, so callers have two kinds of refusal to handle.
    EXPECT_THROW(RotateCipherText("abc", "4294967296", false, out), std::out_of_range);
    EXPECT_TRUE(out.empty());
}

TEST(RotationCipher, EnciphersOntoItsOwnAlphabetOnly)
{
    // Every printable ASCII letter that enters comes out as some letter of the alphabet,
    // and a shift of 1 moves each of them: the alphabet is a single cycle of 57.
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += c;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += c;
    std::string shifted;
    ASSERT_TRUE(RotateCipherText(letters, "1", false, shifted));
    // The 52 letters do not fill a cycle of 57, so a shifted letter may come out as another
    // character. The check is therefore only that each one changed.
    for (std::size_t i = 0; i < letters.size(); ++i)
        EXPECT_NE(shifted[i], letters[i]) << letters[i];
    std::string back;
    ASSERT_TRUE(RotateCipherText(shifted, "1", true, back));
    // If two letters were shifted onto the same character, the way back could not restore both, so
    // this also shows that the shift keeps them apart.
    EXPECT_EQ(back, letters);
}
