// installationData.json: the exact text the package carries, and the reader's
// refusal of anything but lists of plain relative paths.
#include "CoreSystems/Compare/InstallationData.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

namespace
{
// The members are filled in another order than the expected text shows them, so the text proves
// the writer's own key order and that an empty Modified still appears as [].
TEST(InstallationDataText, KeysInByteOrderAndJsonElevenEscapes)
{
    InstallationData data;
    data.Version = "24.1.3";
    data.Product = InstallationProductWord(STUDENT);
    // The backslash before "na" is a folder separator, not a newline: the path is "café",
    // separator, "naïve.txt". Its UTF-8 bytes must come out raw.
    data.Added = {"docs\\LICENSE", "caf\xC3\xA9\\na\xC3\xAFve.txt"};
    data.Deleted = {"odd\"name\t\x01.txt", "sep\xE2\x80\xA8x\xE2\x80\xA9y"};
    EXPECT_EQ(InstallationDataText(data),
              "{\"filesAdded\": [\"docs\\\\LICENSE\", \"caf\xC3\xA9\\\\na\xC3\xAFve.txt\"], "
              "\"filesDeleted\": [\"odd\\\"name\\t\\u0001.txt\", \"sep\\u2028x\\u2029y\"], "
              "\"filesModified\": [], \"orvaneProduct\": \"student\", \"orvaneVersion\": \"24.1.3\"}");
}

TEST(InstallationDataText, ReadsBackWhatItWrites)
{
    InstallationData data;
    data.Version = "24.1.3";
    data.Product = "pro";
    data.Added = {"a\\b.dll", "caf\xC3\xA9\\x\xE2\x80\xA8.txt"};
    data.Modified = {"Orvane.exe"};
    data.Deleted = {"old\\gone.txt"};
    InstallationData read;
    std::string reason;
    ASSERT_TRUE(ParseInstallationData(InstallationDataText(data), read, reason)) << reason;
    EXPECT_EQ(read.Added, data.Added);
    EXPECT_EQ(read.Modified, data.Modified);
    EXPECT_EQ(read.Deleted, data.Deleted);
    EXPECT_EQ(read.Version, "24.1.3");
    // The joined path names the same file as the written item.
    EXPECT_EQ(L"C:\\inst\\" + ToWide(read.Added[1]), L"C:\\inst\\caf\u00e9\\x\u2028.txt");
}

// An absent key reads as an empty list, and absent product and version do not refuse the text
// either.
TEST(InstallationDataRead, MissingListsAreEmpty)
{
    InstallationData read;
    std::string reason;
    ASSERT_TRUE(ParseInstallationData(R"({"filesAdded": ["x.txt"]})", read, reason)) << reason;
    EXPECT_EQ(read.Added, std::vector<std::string>{"x.txt"});
    EXPECT_TRUE(read.Modified.empty());
    EXPECT_TRUE(read.Deleted.empty());
}

TEST(InstallationDataRead, RefusesBadManifests)
{
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty text (missing file)", ""},
        {"not JSON", "{\"filesAdded\": [\"a\""},
        {"trailing text", "{} x"},
        {"not an object", "[\"a.txt\"]"},
        {"list is a text", R"({"filesAdded": "a.txt"})"},
        {"item is a number", R"({"filesModified": [1]})"},
        {"parent component", R"({"filesAdded": ["..\\outside.txt"]})"},
        {"parent component inside", R"({"filesDeleted": ["a\\..\\..\\b.txt"]})"},
        {"drive", R"({"filesAdded": ["C:\\Windows\\x.dll"]})"},
        {"drive-relative", R"({"filesAdded": ["C:x.dll"]})"},
        {"rooted", R"({"filesModified": ["\\etc\\passwd"]})"},
        {"rooted with slash", R"({"filesModified": ["/etc/passwd"]})"},
        {"empty path", R"({"filesDeleted": [""]})"},
        {"empty component", R"({"filesDeleted": ["a\\\\b"]})"},
        {"trailing separator", R"({"filesAdded": ["a\\"]})"},
    };
    for (const auto& [name, text] : bad)
    {
        SCOPED_TRACE(name);
        InstallationData read;
        std::string reason;
        // A refusal must also give a reason; the wording is left open.
        EXPECT_FALSE(ParseInstallationData(text, read, reason));
        EXPECT_FALSE(reason.empty());
    }
}
} // namespace
