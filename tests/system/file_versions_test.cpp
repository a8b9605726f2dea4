/*
 * Tests reading version numbers and product names from executables, and comparing version texts.
 * Most of the executables are built during the test from resource scripts, and some are then
 * damaged byte by byte; one test reads the program's own executable instead. The version number
 * and the product name are checked separately because they come from different parts of the
 * resource, so one can fail while the other still answers. GetFileVersion reports failures on
 * standard output, which the tests capture around the call.
 */
#include "support/ProductBuild.h"
#include "support/TestSupport.h"

#include "DeploymentSettings.h"
#include "Platform/PathTranslation.h"
#include "Platform/Utf8.h"
#include "System/FileVersions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using TestSupport::PlatformRootTest;

namespace
{
// Joins the four numbers with dots so that one comparison checks them all and a failure prints the
// whole version.
std::string VersionText(const VersionNumber& v)
{
    return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build) + "." +
           std::to_string(v.Revision);
}
} // namespace

// PE files made at test time from resource scripts with the mingw-w64 binutils.
class FileVersions : public PlatformRootTest
{
protected:
    // Builds C:\pe\<name>.exe from the resource script; false when the tools fail.
    bool MakePe(const std::string& name, const std::string& script)
    {
        return TestSupport::MakePeExe(root.DriveC() + "/pe/" + name + ".exe", script);
    }

    // fileVersion is written with commas, as the resource script wants it, and serves as both file
    // and product version. table is the string table's key in hex, language then code page:
    // 040904B0 is 0x0409 and 1200. The Translation entry stays the same whatever table is passed.
    static std::string VersionScript(const std::string& fileVersion, const std::string& table, const std::string& product)
    {
        return "1 VERSIONINFO\nFILEVERSION " + fileVersion + "\nPRODUCTVERSION " + fileVersion +
               "\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"" + table +
               "\"\n  BEGIN\n   VALUE \"CompanyName\", \"Halvor\"\n   VALUE \"ProductName\", \"" + product +
               "\"\n  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n";
    }
};

TEST_F(FileVersions, ReadsTheVersionResourceOfAPeFile)
{
    // 65535 is the largest value one of the four 16-bit fields can hold, so a signed 16-bit read
    // would show up as a wrong build number.
    ASSERT_TRUE(MakePe("product", VersionScript("24,0,65535,7", "040904B0", "Orvane Test Product")));
    // Lower-cased, as paths arrive from the command line.
    EXPECT_EQ(VersionText(GetFileVersion(L"c:\\PE\\Product.EXE")), "24.0.65535.7");
    EXPECT_EQ(GetFileProductName(L"C:\\pe\\product.exe"), L"Orvane Test Product");
}

TEST_F(FileVersions, ProductNameOnlyFromTheUsEnglishUnicodeTable)
{
    ASSERT_TRUE(MakePe("german", VersionScript("1,2,3,4", "040704B0", "Deutsches Produkt")));
    // The number sits in the fixed block, which has no language, so it is found although the
    // string table is German.
    EXPECT_EQ(VersionText(GetFileVersion(L"C:\\pe\\german.exe")), "1.2.3.4");
    EXPECT_EQ(GetFileProductName(L"C:\\pe\\german.exe"), L"");
}

TEST_F(FileVersions, FilesWithoutVersionPrintTheFirstStepAndGiveZero)
{
    // This file has a resource section but no version entry in it, unlike notes.txt, which isn't a
    // PE file at all. Hence the different codes below, 1813 and 1812.
    ASSERT_TRUE(MakePe("plain", "STRINGTABLE\nBEGIN\n 1 \"just a string\"\nEND\n"));
    TestSupport::WriteHostFile(root.DriveC() + "/pe/notes.txt", "not an executable");
    // A PE cut short in the middle of its headers.
    const std::string whole = TestSupport::ReadHostFile(root.DriveC() + "/pe/plain.exe");
    TestSupport::WriteHostFile(root.DriveC() + "/pe/cut.exe", whole.substr(0, 300));
    struct Case
    {
        const wchar_t* path;
        const char* printed;
    };
    // The codes are Win32 error numbers, and 2 is file not found. For the cut file only the text
    // before the number is fixed.
    const Case cases[] = {
        {L"C:\\pe\\plain.exe", "Error in GetFileVersionInfoSize: 1813\n"},
        {L"C:\\pe\\notes.txt", "Error in GetFileVersionInfoSize: 1812\n"},
        {L"C:\\pe\\cut.exe", "Error in GetFileVersionInfoSize: "},
        {L"C:\\pe\\missing.exe", "Error in GetFileVersionInfoSize: 2\n"},
        {L"Z:\\usr\\bin\\true", "Error in GetFileVersionInfoSize: 1813\n"}, // an ELF file without our record
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Platform::WideToUtf8(c.path));
        ::testing::internal::CaptureStdout();
        const VersionNumber v = GetFileVersion(c.path);
        // Capture ends here, before the product name is asked for, so only GetFileVersion's output
        // is checked.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(VersionText(v), "0.0.0.0");
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
        EXPECT_EQ(GetFileProductName(c.path), L"");
    }
}

TEST_F(FileVersions, DamagedVersionResources)
{
    ASSERT_TRUE(MakePe("good", VersionScript("3,1,4,1", "040904B0", "Orvane Test Product")));
    const std::string good = TestSupport::ReadHostFile(root.DriveC() + "/pe/good.exe");
    // Version resources store their keys as UTF-16 little endian, so each ASCII character is
    // followed by a zero byte.
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (char ch : ascii)
            out += std::string{ch, '\0'};
        return out;
    };
    // The fixed block without its signature: the string tables still answer.
    std::string noSignature = good;
    // These are the bytes of the signature 0xFEEF04BD in little-endian order. Clearing the first
    // one is enough to make the fixed block invalid.
    const auto signature = noSignature.find(std::string("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(signature, std::string::npos);
    noSignature[signature] = 0;
    TestSupport::WriteHostFile(root.DriveC() + "/pe/unsigned.exe", noSignature);
    // A ProductName whose value length runs past its own entry.
    std::string overlong = good;
    const auto key = overlong.find(utf16("ProductName"));
    ASSERT_NE(key, std::string::npos);
    // An entry starts with three 16-bit fields, length, value length and type, directly before its
    // key. The value length is thus at key - 4 and key - 3, and becomes 0x7FFF, or 32767.
    ASSERT_GE(key, 6u);
    overlong[key - 4] = '\xFF';
    overlong[key - 3] = '\x7F';
    TestSupport::WriteHostFile(root.DriveC() + "/pe/overlong.exe", overlong);

    struct Case
    {
        const wchar_t* path;
        const char* version;
        const char* printed;
        const wchar_t* product;
    };
    // Each damage must stay local: without the signature the version is lost but the name is read,
    // and with the bad length it is the other way round, with nothing printed.
    const Case cases[] = {
        {L"C:\\pe\\unsigned.exe", "0.0.0.0", "Error in VerQueryValue: 1813\n", L"Orvane Test Product"},
        {L"C:\\pe\\overlong.exe", "3.1.4.1", "", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Platform::WideToUtf8(c.path));
        ::testing::internal::CaptureStdout();
        const VersionNumber v = GetFileVersion(c.path);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(VersionText(v), c.version);
        EXPECT_EQ(GetFileProductName(c.path), c.product);
    }
}

TEST_F(FileVersions, ReadsTheBuiltExecutablesOwnVersionSection)
{
    // GetFileVersion takes Windows paths, so the host path of the executable is translated first.
    const std::wstring exe = Platform::ToWindowsPath(TestSupport::ExePath());
    const VersionNumber v = GetFileVersion(exe);
    EXPECT_EQ(v.Major, Deployment::FileVersionMajor);
    EXPECT_EQ(v.Minor, Deployment::FileVersionMinor);
    EXPECT_EQ(v.Build, Deployment::FileVersionBuild);
    EXPECT_EQ(v.Revision, Deployment::FileVersionRevision);
    // The literal is checked besides the constants, so raising the version in the deployment
    // settings means changing this line too.
    EXPECT_EQ(VersionText(v), "9.5.0.0");
    EXPECT_EQ(GetFileProductName(exe), L"Orvane Download Manager");
}

TEST(IsVersionLower, ComparesFourNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        // 1 when a is lower than b, 0 when it is equal or higher, and -1 when either text is
        // malformed. A caller that treats the result as a bool would take -1 for lower.
        int expected;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.10.0", 1}, // numbers, not texts
        {"1.2.10.0", "1.2.3.4", 0},
        {"1.2.3.4", "1.2.3.4", 0},
        {"1.2.3", "1.2.3.4", -1},
        {"1.2.3.x", "1.2.3.4", -1},
        {"1.2.3.4", "1.2.3.-4", -1},
        {"1..2.3.4", "1.2.3.5", 1}, // empty pieces between dots are dropped
        {".1.2.3.4", "1.2.3.4", 0},
        {"1.2.3.4.", "1.2.3.4", -1}, // a trailing dot makes a fifth piece
        {"1.2.3.", "1.2.3.4", -1},   // an empty fourth piece is no number
        {"", "1.2.3.4", -1},
        {"2147483647.0.0.0", "1.0.0.0", 0},
        {"0000000000002147483647.0.0.0", "1.0.0.0", 0}, // leading zeros are no overflow
        // Out of range is malformed, whichever text holds it, and never throws.
        {"2147483648.0.0.0", "1.0.0.0", -1},
        {"2147483648.0.0.0", "1.2.3", -1},
        {"1.2.3.4", "1.2.3.99999999999999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsVersionLower(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}
