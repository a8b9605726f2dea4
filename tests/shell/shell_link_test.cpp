// Shortcuts: real .lnk files as another reader (lnkinfo) sees them, and the
// AppUserModel ID read back from the property store.

#include "System/ShellLinks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace
{
// What our own reader finds in a link file, walking it block by block.
struct LinkSeen
{
    // The header's bit set, which tells which optional sections and texts follow.
    std::uint32_t Flags = 0;
    std::uint32_t FileSize = 0;
    std::int32_t IconIndex = 0;
    std::uint32_t ShowCommand = 0;
    // Stays empty when the link has no location section or one whose header is too short for a
    // wide path.
    std::u16string LocalPathWide;
    std::map<std::uint32_t, std::u16string> Strings; // by flag bit
    // Without a value when the link stores no such property, which tells a missing ID from an
    // empty one.
    std::optional<std::u16string> AppUserModelId;
    // True only when the closing block is also the very end of the file, so trailing bytes leave
    // it false.
    bool ReachedTerminalBlock = false;
};

// Reads four bytes, lowest first, and throws rather than read outside a damaged file. Each byte
// passes through uint8_t because char may be signed: 0xA0 would otherwise turn negative and set
// the higher bits. The top byte is widened before its shift, as a value of 0x80 or more does not
// fit an int there.
std::uint32_t U32(const std::string& b, std::size_t at)
{
    if (at + 4 > b.size())
        throw std::runtime_error("read past the end");
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at)
{
    if (at + 2 > b.size())
        throw std::runtime_error("read past the end");
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
// The count is in 16-bit units, not bytes: three units at offset 10 cover bytes 10 to 15.
std::u16string Utf16(const std::string& b, std::size_t at, std::size_t count)
{
    std::u16string s;
    for (std::size_t i = 0; i < count; ++i)
        s.push_back(static_cast<char16_t>(U16(b, at + 2 * i)));
    return s;
}

// Walks the file with one running offset. Each optional section moves it by its own size, so the
// sections must be taken in file order and a wrong step spoils everything after it.
LinkSeen ReadLink(const std::string& b)
{
    LinkSeen seen;
    EXPECT_EQ(U32(b, 0), 0x4Cu);
    seen.Flags = U32(b, 0x14);
    seen.FileSize = U32(b, 0x34);
    seen.IconIndex = static_cast<std::int32_t>(U32(b, 0x38));
    seen.ShowCommand = U32(b, 0x3C);
    // The fixed header is 0x4C bytes long, the same number its first field holds.
    std::size_t at = 0x4C;
    // This section's 16-bit size does not count itself, hence the extra 2.
    if (seen.Flags & 0x1)
        at += 2 + U16(b, at);
    if (seen.Flags & 0x2)
    {
        // Unlike the list before it, this size includes its own four bytes, so it is added as it
        // stands below.
        const std::uint32_t size = U32(b, at);
        const std::uint32_t headerSize = U32(b, at + 4);
        // Only a header of at least 0x24 bytes has room for the offset of the wide path at 0x1C.
        // That offset counts from the start of this section, and the path runs to a zero unit.
        if (headerSize >= 0x24)
        {
            std::size_t p = at + U32(b, at + 0x1C);
            while (U16(b, p) != 0)
            {
                seen.LocalPathWide.push_back(static_cast<char16_t>(U16(b, p)));
                p += 2;
            }
        }
        at += size;
    }
    // The texts follow in the order of their flag bits, and an absent one takes no space.
    for (std::uint32_t flag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u})
    {
        if (!(seen.Flags & flag))
            continue;
        const std::uint16_t count = U16(b, at);
        seen.Strings[flag] = Utf16(b, at + 2, count);
        // Two bytes of count, then two per unit with no terminator: a text of six units takes 14
        // bytes.
        at += 2 + 2u * count;
    }
    while (true)
    {
        const std::uint32_t blockSize = U32(b, at);
        // A size below 4 cannot be a real block and closes the list. The closing field is four
        // bytes long, so the file has to end right behind it.
        if (blockSize < 4)
        {
            seen.ReachedTerminalBlock = at + 4 == b.size();
            break;
        }
        // This signature marks the property store block; other blocks are passed over by their
        // size alone.
        if (U32(b, at + 4) == 0xA0000009)
        {
            std::size_t store = at + 8;
            // A size of zero ends the list of storages, and in the same way the list of values
            // inside each one.
            while (const std::uint32_t storageSize = U32(b, store))
            {
                EXPECT_EQ(U32(b, store + 4), 0x53505331u);
                const std::string formatId = b.substr(store + 8, 16);
                const std::string wanted("\x55\x28\x4C\x9F\x79\x9F\x39\x4B\xA8\xD0\xE1\xD4\x2D\xE1\xD5\xF3", 16);
                // The values begin after 4 bytes of size, 4 of version and 16 of format ID.
                std::size_t value = store + 24;
                while (const std::uint32_t valueSize = U32(b, value))
                {
                    const std::uint32_t id = U32(b, value + 4);
                    // A value starts with 4 bytes of size, 4 of ID and one reserved byte, which
                    // puts the type at 9. Two type bytes and two of padding put the length at 13
                    // and the text at 17.
                    const std::uint16_t type = U16(b, value + 9);
                    if (formatId == wanted && id == 5 && type == 0x1F)
                    {
                        const std::uint32_t length = U32(b, value + 13);
                        std::u16string text = Utf16(b, value + 17, length);
                        // The stored length counts the closing zero, which is checked and then
                        // dropped so that the ID compares equal to plain text.
                        EXPECT_EQ(text.back(), u'\0');
                        text.pop_back();
                        seen.AppUserModelId = text;
                    }
                    value += valueSize;
                }
                store += storageSize;
            }
        }
        at += blockSize;
    }
    return seen;
}

// Turns wide text into the UTF-16 that link files hold. Where wchar_t has 32 bits, a character
// from 0x10000 up becomes two units: for U+1F600 the rest is 0xF600, its upper part 0x3D gives
// D83D and its lower ten bits 0x200 give DE00.
std::u16string U(const std::wstring& w)
{
    std::u16string out;
    for (wchar_t c : w)
    {
        if (c >= 0x10000)
        {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

class ShellLinkTest : public TestSupport::PlatformRootTest
{
protected:
    // The default empty content serves tests that only need the folder to exist.
    void Put(const std::string& windowsPath, const std::string& content = "")
    {
        const std::string host = root.HostPath(windowsPath);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        TestSupport::WriteHostFile(host, content);
    }
    // Fails the test when lnkinfo rejects the file, so a call that ignores the text is still a
    // check.
    std::string LnkInfo(const std::string& hostPath)
    {
        const TestSupport::RunResult r = TestSupport::RunProgram({"/usr/bin/lnkinfo", hostPath});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return r.Out;
    }
    // Looks for a line with this key whose whole value, from behind the first ": " to the line
    // end, is equal; a value that merely contains the wanted text does not match.
    static bool HasLine(const std::string& out, const std::string& key, const std::string& value)
    {
        std::size_t at = 0;
        while ((at = out.find(key, at)) != std::string::npos)
        {
            const std::size_t colon = out.find(": ", at);
            const std::size_t end = out.find('\n', at);
            // The colon must come before the line end, or a key without a value would borrow that
            // of a later line.
            if (colon != std::string::npos && colon < end && out.substr(colon + 2, end - colon - 2) == value)
                return true;
            // Going on from the line end lets a later line with the same key still match.
            at = end;
        }
        return false;
    }
};

TEST_F(ShellLinkTest, EveryPropertyReachesTheLinkFile)
{
    const std::wstring folder = L"C:\\Program Files\\Orvane 2024 Ærø ☃";
    // The five bytes written here are the "5 bytes" lnkinfo must report, so the size comes from
    // the real target.
    Put("C:\\Program Files\\Orvane 2024 Ærø ☃\\Orvane.exe", "12345");
    Put("C:\\ProgramData\\keep");
    const std::wstring target = folder + L"\\Orvane.exe";
    // The last character lies outside the 16-bit range, so the ID must be stored with a surrogate
    // pair.
    const std::wstring id = L"Halvor.Orvane.2024.\U0001F600";

    CreateShortcut(target.c_str(), L"-x \"a b\"", L"C:\\ProgramData\\Orvane 2024.lnk", L"Dé description",
                   Platform::ShowMinimizedNoActivate, folder.c_str(), L"C:\\icons\\orvane.ico", 2, id.c_str());

    const std::string linkHost = root.HostPath("C:\\ProgramData\\Orvane 2024.lnk");
    const std::string out = LnkInfo(linkHost);
    EXPECT_TRUE(HasLine(out, "Local path", "C:\\Program Files\\Orvane 2024 Ærø ☃\\Orvane.exe")) << out;
    EXPECT_TRUE(HasLine(out, "Description", "Dé description")) << out;
    EXPECT_TRUE(HasLine(out, "Working directory", "C:\\Program Files\\Orvane 2024 Ærø ☃")) << out;
    EXPECT_TRUE(HasLine(out, "Command line arguments", "-x \"a b\"")) << out;
    EXPECT_TRUE(HasLine(out, "Icon location", "C:\\icons\\orvane.ico")) << out;
    EXPECT_TRUE(HasLine(out, "Icon index", "2")) << out;
    EXPECT_TRUE(HasLine(out, "File size", "5 bytes")) << out;

    // The same file goes through the block reader as well, for the raw show command and the ID in
    // the property store.
    const LinkSeen seen = ReadLink(TestSupport::ReadHostFile(linkHost));
    EXPECT_EQ(seen.LocalPathWide, U(target));
    EXPECT_EQ(seen.ShowCommand, 7u);
    ASSERT_TRUE(seen.AppUserModelId.has_value());
    EXPECT_EQ(*seen.AppUserModelId, U(id));
    EXPECT_TRUE(seen.ReachedTerminalBlock);
}

TEST_F(ShellLinkTest, EmptyOrOutOfRangeValuesLeavePropertiesUnset)
{
    // Only the folder for the links is made. The target does not exist, and both links must be
    // written all the same.
    Put("C:\\Links\\keep");
    // As the installation calls it: no arguments, description, icon or show command.
    CreateShortcut(L"C:\\Orvane\\Orvane.exe", nullptr, L"C:\\Links\\a.lnk", L"", 0, L"C:\\Orvane", L"", 0, nullptr);
    // Swaps null and empty text against the call before for arguments, description and ID, as both
    // must mean unset. The show command and icon index are now negative.
    CreateShortcut(L"C:\\Orvane\\Orvane.exe", L"", L"C:\\Links\\b.lnk", nullptr, -3, nullptr, L"C:\\i.ico", -1, L"");

    for (const char* name : {"a.lnk", "b.lnk"})
    {
        const std::string host = root.HostPath(std::string("C:\\Links\\") + name);
        const LinkSeen seen = ReadLink(TestSupport::ReadHostFile(host));
        EXPECT_EQ(seen.Flags & (0x4 | 0x20 | 0x40), 0u) << name; // no description, arguments or icon
        // Both 0 and -3 end up as the normal show command 1.
        EXPECT_EQ(seen.ShowCommand, 1u) << name;
        // For b.lnk an icon path was given, but with index -1 neither the path nor the index is
        // stored.
        EXPECT_EQ(seen.IconIndex, 0) << name;
        EXPECT_FALSE(seen.AppUserModelId.has_value()) << name;
        EXPECT_EQ(seen.LocalPathWide, u"C:\\Orvane\\Orvane.exe");
        EXPECT_TRUE(seen.ReachedTerminalBlock);
    }
    EXPECT_EQ(ReadLink(TestSupport::ReadHostFile(root.HostPath("C:\\Links\\a.lnk"))).Strings[0x10], u"C:\\Orvane");
}

TEST_F(ShellLinkTest, ReplacesAnOldLinkButAFailedPropertyStepKeepsIt)
{
    Put("C:\\Links\\keep");
    const std::string host = root.HostPath("C:\\Links\\o.lnk");
    CreateShortcut(L"C:\\A\\a.exe", L"first", L"C:\\Links\\o.lnk", nullptr, 0, nullptr, nullptr, 0, L"Id.One");
    CreateShortcut(L"C:\\A\\a.exe", L"second", L"C:\\Links\\o.lnk", nullptr, 0, nullptr, nullptr, 0, L"Id.Two");
    // The complete bytes are kept, so the later comparison notices any change to the file and not
    // just to one property.
    const std::string replaced = TestSupport::ReadHostFile(host);
    EXPECT_EQ(ReadLink(replaced).Strings[0x20], u"second");
    EXPECT_EQ(*ReadLink(replaced).AppUserModelId, u"Id.Two");

    // An ID the property store refuses: nothing is saved, the old link stays.
    const std::wstring tooLong(129, L'x');
    // An application user model ID may have at most 128 characters, so 129 is just too long.
    CreateShortcut(L"C:\\A\\a.exe", L"third", L"C:\\Links\\o.lnk", nullptr, 0, nullptr, nullptr, 0, tooLong.c_str());
    EXPECT_EQ(TestSupport::ReadHostFile(host), replaced);

    // A missing folder: no file anywhere, no crash, and no temporary left behind.
    CreateShortcut(L"C:\\A\\a.exe", L"", L"C:\\Missing\\o.lnk", nullptr, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(TestSupport::HostPathExists(root.HostPath("C:\\Missing")));
    // The -A option lists hidden names too, so a temporary file with a leading dot would also
    // break the exact match.
    const TestSupport::RunResult listing = TestSupport::RunProgram({"/usr/bin/ls", "-A", root.HostPath("C:\\Links")});
    EXPECT_EQ(listing.Out, "keep\no.lnk\n");
}

TEST_F(ShellLinkTest, SaveReportsTheResultOfWritingTheLink)
{
    Put("C:\\Links\\keep");
    // Makes a new object for each case because SaveShellLink takes the link over.
    auto link = [](const std::wstring& description = L"") {
        ShellLinkObject made = std::make_unique<Platform::ShellLinkFields>();
        made->TargetPath = L"C:\\A\\a.exe";
        made->Description = description;
        return made;
    };
    struct Case
    {
        const char* What;
        ShellLinkObject Link;
        const wchar_t* Path;
        std::uint32_t Result;
    };
    // The failures are the usual Windows codes: 0x80070057 for an invalid argument and 0x80070003
    // for a path not found. A text of 70000 units cannot be stored because its length field has 16
    // bits and ends at 65535.
    Case cases[] = {
        {"saved", link(), L"C:\\Links\\s.lnk", 0},
        {"no link object", nullptr, L"C:\\Links\\n.lnk", 0x80070057u},
        {"no path", link(), nullptr, 0x80070057u},
        {"empty path", link(), L"", 0x80070057u},
        {"missing folder", link(), L"C:\\Missing\\s.lnk", 0x80070003u},
        {"text too long for the format", link(std::wstring(70000, L'd')), L"C:\\Links\\t.lnk", 0x80070057u},
    };
    // The loop needs a non-const reference, since each link is moved out of its case.
    for (Case& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(SaveShellLink(std::move(c.Link), c.Path)), c.Result) << c.What;

    LnkInfo(root.HostPath("C:\\Links\\s.lnk"));
    const TestSupport::RunResult listing = TestSupport::RunProgram({"/usr/bin/ls", "-A", root.HostPath("C:\\Links")});
    // Only the successful case may leave a file; the refused t.lnk and n.lnk must not appear even
    // in part.
    EXPECT_EQ(listing.Out, "keep\ns.lnk\n");
}
} // namespace
