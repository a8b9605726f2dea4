// RegistryKey over the registry store: what the Uninstall entry relies on.

#include "System/RegistryKey.h"

#include "Platform/Registry.h"
#include "System/ErrorLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
const std::wstring Key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane_24";

class RegistryKeyTest : public TestSupport::PlatformRootTest
{
protected:
    // The log is shared by the whole test program, so records of an earlier test would spoil the
    // counts checked below.
    void SetUp() override { ErrorLog::Clear(); }

    std::shared_ptr<RegistryKey> Make()
    {
        auto key = RegistryKey::Create(HkeyLocalMachine, Key, RegistryAllAccess64);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // one.
        EXPECT_TRUE(key);
        return key;
    }

    // Value as stored, bypassing the wrapper.
    void Put(const std::wstring& name, std::uint32_t type, const std::vector<std::uint8_t>& data)
    {
        Platform::RegistryKeyHandle key = nullptr;
        // Creating a key that already exists opens it, so this also works after Make().
        ASSERT_EQ(Platform::RegistryCreateKey(HkeyLocalMachine, Key, RegistryAllAccess64, key), 0u);
        ASSERT_EQ(Platform::RegistrySetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())), 0u);
        Platform::RegistryCloseKey(key);
    }

    std::uint32_t StoredSize(const std::wstring& name)
    {
        Platform::RegistryKeyHandle key = nullptr;
        EXPECT_EQ(Platform::RegistryOpenKey(HkeyLocalMachine, Key, Platform::KeyRead, key), 0u);
        std::uint32_t size = 0;
        // Null type and data pointers ask only for the size, which comes back in bytes.
        EXPECT_EQ(Platform::RegistryQueryValue(key, name, nullptr, nullptr, &size), 0u);
        // The handle has to be released, as open keys are counted.
        Platform::RegistryCloseKey(key);
        return size;
    }
};
} // namespace

TEST_F(RegistryKeyTest, StringsOfAnyLengthReadBackWhole)
{
    auto key = Make();
    // 127 and 128 characters straddle the 256-byte buffer a fixed read would use; an install path
    // longer than that must still be found.
    for (std::size_t length : {0u, 1u, 127u, 128u, 260u, 5000u})
    {
        SCOPED_TRACE(length);
        std::wstring text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<wchar_t>(L'a' + i % 26);
        key->WriteString(L"InstallLocation", text);
        // Text is stored as two-byte units with a terminator: 127 characters take 256 bytes, 128
        // take 258, and the empty string still takes 2.
        EXPECT_EQ(StoredSize(L"InstallLocation"), (length + 1) * 2);
        // A preset text shows that reading an empty string really overwrites the variable.
        std::wstring read = L"unchanged";
        testing::internal::CaptureStdout();
        // Written as "InstallLocation" but read in lower case, because value names ignore case.
        EXPECT_TRUE(key->ReadString(L"installlocation", read));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(read, text);
    }
}

TEST_F(RegistryKeyTest, ReadsRefuseWrongTypesAndMissingValues)
{
    auto key = Make();
    Put(L"Expand", Platform::RegExpandSz, Platform::EncodeRegistryString(L"%SystemRoot%"));
    Put(L"Text", Platform::RegSz, Platform::EncodeRegistryString(L"1"));
    // Two bytes, where a DWORD needs four.
    Put(L"Short", Platform::RegDword, {1, 2});
    // In two-byte units this is "a", NUL, "b", NUL; reading stops at the first NUL and gives "a".
    Put(L"Embedded", Platform::RegSz, {'a', 0, 0, 0, 'b', 0, 0, 0});
    // Written by other programs: no terminator, or an odd byte count.
    Put(L"Unterminated", Platform::RegSz, {'a', 0, 'b', 0});
    // The fifth byte is half a unit and is dropped, which leaves "ab".
    Put(L"OddSize", Platform::RegSz, {'a', 0, 'b', 0, 'c'});
    key->WriteDWORD(L"NoModify", 1);
    // The top bit is set, so a detour through a signed number would show.
    key->WriteDWORD(L"Big", 0xFEDCBA98u);

    struct Case
    {
        const wchar_t* name;
        bool asString;
        bool ok;
        const char* console;
        std::wstring text;
        std::uint32_t number;
    };
    // A refused read leaves the caller's variable as it was, so those rows expect the presets
    // "before" and 7. ReadString prints why it failed, while ReadDWORD stays silent. An expandable
    // string is refused like any other wrong type and is not expanded.
    const std::vector<Case> cases = {
        {L"Expand", true, false, "RegistryKey::ReadString -> ERROR_INVALID_DATA", L"before", 0},
        {L"Missing", true, false, "RegistryKey::ReadString -> NOT FOUND!", L"before", 0},
        {L"NoModify", true, false, "RegistryKey::ReadString -> ERROR_INVALID_DATA", L"before", 0},
        {L"Embedded", true, true, "", L"a", 0},
        {L"Unterminated", true, true, "", L"ab", 0},
        {L"OddSize", true, true, "", L"ab", 0},
        {L"NoModify", false, true, "", L"", 1},
        {L"Big", false, true, "", L"", 0xFEDCBA98u},
        {L"Text", false, false, "", L"", 7},
        {L"Short", false, false, "", L"", 7},
        {L"Missing", false, false, "", L"", 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)) + (c.asString ? " as string" : " as number"));
        testing::internal::CaptureStdout();
        if (c.asString)
        {
            std::wstring text = L"before";
            EXPECT_EQ(key->ReadString(c.name, text), c.ok);
            EXPECT_EQ(text, c.text);
        }
        else
        {
            std::uint32_t number = 7;
            EXPECT_EQ(key->ReadDWORD(c.name, number), c.ok);
            EXPECT_EQ(number, c.number);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // An empty expectation demands no output whatsoever, where a search for empty text would
        // match anything.
        if (*c.console)
            EXPECT_NE(out.find(c.console), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    EXPECT_EQ(StoredSize(L"NoModify"), 4u);
}

TEST_F(RegistryKeyTest, OpenOfAMissingKeyIsInformationNotAnError)
{
    // Counted first, so that the check below measures just the one record this open adds.
    const auto before = ErrorLog::Records().size();
    testing::internal::CaptureStdout();
    auto key = RegistryKey::Open(HkeyLocalMachine, Key, RegistryAllAccess64);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(key);
    // The failure is recorded without raising the error count, since a key that is not there is a
    // normal answer.
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    const auto records = ErrorLog::Records();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back()["message"], "Failed to open registry key: " + std::string(Key.begin(), Key.end()));
    // A failed open must not leave a handle behind.
    EXPECT_EQ(Platform::OpenRegistryKeyCount(), 0u);
}

TEST_F(RegistryKeyTest, CreateFailureIsAnErrorWithTheStatus)
{
    root.Configure({}, false);
    testing::internal::CaptureStdout();
    auto key = RegistryKey::Create(HkeyLocalMachine, Key, RegistryAllAccess64);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(key);
    EXPECT_EQ(ErrorLog::ErrorCount(), 1u);
    EXPECT_EQ(ErrorLog::LastError(), "Failed to create registry key: " + std::string(Key.begin(), Key.end()));
    // 5 is the Windows number for access denied.
    EXPECT_EQ(ErrorLog::Records().back()["error_number"], 5);
}

TEST_F(RegistryKeyTest, ADamagedStoreFailsCleanlyAndStaysAsItWas)
{
    const std::string file = Platform::RegistryStoreFile(HkeyLocalMachine);
    // Creating the key first makes sure the store file exists; the key is then released before the
    // file is overwritten.
    auto made = Make();
    made.reset();
    TestSupport::WriteHostFile(file, "{ not a registry");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RegistryKey::Open(HkeyLocalMachine, Key, RegistryAllAccess64));
    EXPECT_FALSE(RegistryKey::Create(HkeyLocalMachine, Key, RegistryAllAccess64));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("The registry store cannot be read: " + file), std::string::npos) << out;
    EXPECT_EQ(ErrorLog::Records().back()["error_number"], Platform::RegistryStatusCorrupt);
    // Create must not replace a store it cannot read with a fresh one, as that would lose whatever
    // the file still holds.
    EXPECT_EQ(TestSupport::ReadHostFile(file), "{ not a registry");
}

TEST_F(RegistryKeyTest, WriteFailuresPrintTheStatusAsANumber)
{
    auto key = Make();
    // Deletes the key while the wrapper still holds it open, so both writes below fail with 1018,
    // the Windows number for a key marked for deletion.
    ASSERT_EQ(Platform::RegistryDeleteTree(HkeyLocalMachine, Key), 0u);
    testing::internal::CaptureStdout();
    key->WriteString(L"DisplayName", L"Orvane");
    key->WriteDWORD(L"NoModify", 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RegistryKey::WriteString -> failed to write string 1018"), std::string::npos) << out;
    EXPECT_NE(out.find("failed to write DWORD 1018"), std::string::npos) << out;
    // The searches above would also match "1018l", so a type suffix in the output has to be ruled
    // out separately.
    EXPECT_EQ(out.find("1018l"), std::string::npos) << out;
}

TEST_F(RegistryKeyTest, TheLastHolderClosesTheKeyOnce)
{
    ASSERT_EQ(Platform::OpenRegistryKeyCount(), 0u);
    auto key = Make();
    // Copying the pointer shares the one open handle, so the count stays at 1 until the second
    // holder lets go.
    auto copy = key;
    EXPECT_EQ(Platform::OpenRegistryKeyCount(), 1u);
    key.reset();
    EXPECT_EQ(Platform::OpenRegistryKeyCount(), 1u);
    copy.reset();
    EXPECT_EQ(Platform::OpenRegistryKeyCount(), 0u);
    std::shared_ptr<RegistryKey> empty;
    // Resetting a pointer that holds nothing closes nothing, so the count does not move.
    empty.reset();
    EXPECT_EQ(Platform::OpenRegistryKeyCount(), 0u);
}
