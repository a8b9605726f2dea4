/*
 * Checks the way from INI text to a document: a parser sorts single lines into kinds, a reader
 * splits a file into lines and feeds a document, and the document holds sections of key and value
 * pairs in the order they were added. Names are matched without regard to outer blanks or ASCII
 * case, while values keep their case. Tests on the document and parser work in memory; those on
 * the reader write files into a temporary folder that is removed after each test.
 */
#include "System/IniDocument.h"
#include "System/IniParser.h"
#include "System/IniReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Iteration follows the order of adding, so comparing this list also checks the order of sections.
std::vector<std::string> Names(const IniDocument& document)
{
    std::vector<std::string> names;
    for (const auto& entry : document)
        names.push_back(entry.first);
    return names;
}

std::vector<std::pair<std::string, std::string>> Pairs(const IniSection& section)
{
    return {section.begin(), section.end()};
}

class IniReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = TestSupport::MakeTempDir("ini-reader"); }
    void TearDown() override { TestSupport::RemoveTree(dir); }

    std::string FileWith(const std::string& content)
    {
        const std::string path = dir + "/test.ini";
        TestSupport::WriteHostFile(path, content);
        return path;
    }

    std::string dir;
};
} // namespace

TEST(IniDocument, NamesAreStoredTrimmedAndLowerCased)
{
    IniDocument document;
    document.GetOrAddSection("  General\t").GetOrAddValue(" DestDir ") = "  C:\\X  ";
    // Finds the section and key made in the line before, so "!" is added to the stored value and
    // no second entry appears.
    document.GetOrAddSection("GENERAL").GetOrAddValue("destdir") += "!";
    document.GetOrAddSection("\xC3\x89t\xC3\xA9");  // non-ASCII letters keep their case

    EXPECT_EQ(Names(document), (std::vector<std::string>{"general", "\xC3\x89t\xC3\xA9"}));
    // Values are kept exactly as given.
    EXPECT_EQ(document.GetSection("general").GetValue("DESTDIR"), "  C:\\X  !");
    EXPECT_TRUE(document.Has(" general "));
    EXPECT_FALSE(document.Has("\xC3\xA9t\xC3\xA9"));

    // The copying lookups add nothing.
    EXPECT_EQ(document.GetSection("missing").Size(), 0u);
    EXPECT_EQ(document.GetSection("general").GetValue("missing"), "");
    EXPECT_EQ(document.Size(), 2u);
    EXPECT_EQ(document.GetSection("general").Size(), 1u);
}

TEST(IniDocument, ReferencesStayValidWhileMoreSectionsAreAdded)
{
    IniDocument document;
    // This reference is used again after 1000 more sections; storage that moves its elements while
    // growing would leave it dangling.
    IniSection& first = document.GetOrAddSection("first");
    for (int i = 0; i < 1000; ++i)
        document.GetOrAddSection("s" + std::to_string(i)).GetOrAddValue("k") = "v";
    first.GetOrAddValue("key") = "value";
    EXPECT_EQ(document.GetSection("first").GetValue("key"), "value");
}

TEST(IniDocument, RemoveKeepsIndexAndOrder)
{
    IniSection section;
    section.GetOrAddValue("a") = "1";
    section.GetOrAddValue("b") = "2";
    section.GetOrAddValue("c") = "3";
    EXPECT_FALSE(section.Remove("missing"));
    EXPECT_EQ(section.Size(), 3u);
    // Removing b shifts c from position 2 to 1, so a name index that stores positions has to be
    // adjusted as well.
    EXPECT_TRUE(section.Remove(" B "));
    EXPECT_EQ(Pairs(section), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"c", "3"}}));
    // c moved to position 1 and is still found, also for change in place.
    EXPECT_EQ(section.GetValue("c"), "3");
    section.GetOrAddValue("c") = "33";
    section.GetOrAddValue("d") = "4";
    EXPECT_EQ(Pairs(section),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"c", "33"}, {"d", "4"}}));
    section.Clear();
    EXPECT_EQ(section.Size(), 0u);
    EXPECT_FALSE(section.Has("a"));
}

TEST(IniText, ReplaceAllAndTrim)
{
    std::string text = "a=b=c";
    IniReplaceAll(text, "=", "\\=");
    EXPECT_EQ(text, "a\\=b\\=c");
    // An empty search text matches everywhere, so it must change nothing rather than loop without
    // end.
    IniReplaceAll(text, "", "x");
    EXPECT_EQ(text, "a\\=b\\=c");

    std::string blanks = " \t\n\r\f\vx y\v\f\r\n\t ";
    IniTrim(blanks);
    EXPECT_EQ(blanks, "x y");
    std::string onlyBlanks = " \t ";
    IniTrim(onlyBlanks);
    EXPECT_EQ(onlyBlanks, "");

    // "@" and "[" are the neighbours of A and Z in ASCII, so they show that the range of changed
    // letters is exact.
    std::string mixed = "AbZ\xC3\x89@[";
    IniToLower(mixed);
    EXPECT_EQ(mixed, "abz\xC3\x89@[");
}

TEST(IniParser, LineKinds)
{
    struct Case
    {
        std::string line;
        IniLineKind kind;
        std::string name, value;
    };
    // The last "]" closes a header, so "[a]b]" is named "a]b". In a line that starts with "[",
    // text from ";" on does not count: "[a;b]" loses its bracket and becomes Other, and "[a=1;b]"
    // turns into key "[a" with value "1". A ";" after an ordinary value stays part of it. "\="
    // does not separate key from value, and is unescaped in the name but not in the value.
    const Case cases[] = {
        {"", IniLineKind::None, "", ""},
        {" \t ", IniLineKind::None, "", ""},
        {";comment = x", IniLineKind::Comment, "", ""},
        {"   ; indented", IniLineKind::Comment, "", ""},
        {"[ Paths ]", IniLineKind::Section, "Paths", ""},
        {"[]", IniLineKind::Section, "", ""},
        {"[a] b = c", IniLineKind::Section, "a", ""},
        {"[a]b]", IniLineKind::Section, "a]b", ""},
        {"[a;b]", IniLineKind::Other, "", ""},
        {"[a=1;b]", IniLineKind::KeyValue, "[a", "1"},
        {"[", IniLineKind::Other, "", ""},
        {"#k=v", IniLineKind::KeyValue, "#k", "v"},
        {"a\\=b = c\\=d", IniLineKind::KeyValue, "a=b", "c\\=d"},
        {"k\\=v", IniLineKind::Other, "", ""},
        {"=v", IniLineKind::KeyValue, "", "v"},
        {"k=", IniLineKind::KeyValue, "k", ""},
        {"k = v ; not a comment", IniLineKind::KeyValue, "k", "v ; not a comment"},
        {"  Key  =  a = b  ", IniLineKind::KeyValue, "Key", "a = b"},
        {"just text", IniLineKind::Other, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Stale text shows that both outputs are emptied even for lines that have no name or
        // value.
        std::string name = "stale", value = "stale";
        EXPECT_EQ(IniParser::ParseLine(c.line, name, value), c.kind);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(IniReaderTest, LineEnds)
{
    struct Case
    {
        std::string content;
        std::vector<std::string> lines;
    };
    // What follows the last line feed counts as a line too, so "a\r\nb\r\n" gives three. NUL bytes
    // are dropped; the length 6 is given because the text would otherwise end at its first NUL.
    const Case cases[] = {
        {"", {}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\rb\r", {"ab"}},  // carriage return alone ends no line
        {std::string("a\0b\n\0", 6), {"ab", ""}},
        {"\n", {"", ""}},
    };
    for (const Case& c : cases)
    {
        IniReader reader(FileWith(c.content), false);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.ReadLines(), c.lines);
    }
}

TEST_F(IniReaderTest, DocumentAndKeptLines)
{
    // The first two lines stand before any header and add nothing to the document. "[SEC]"
    // continues "[ Sec ]", and the second "key" overwrites the first.
    const std::string content = "orphan=1\r\n"
                                "junk line\r\n"
                                "; comment\r\n"
                                "[ Sec ]\r\n"
                                "Key=1\r\n"
                                "junk\r\n"
                                "key = 2\r\n"
                                "\r\n"
                                "[empty]\r\n"
                                "[SEC]\r\n"
                                "new\\=name = 3\r\n";
    IniReader reader(FileWith(content), true);
    IniDocument document;
    document.GetOrAddSection("before").GetOrAddValue("x") = "y";  // reading adds, it does not empty
    ASSERT_TRUE(reader.ReadDocument(document));

    EXPECT_EQ(Names(document), (std::vector<std::string>{"before", "sec", "empty"}));
    EXPECT_EQ(Pairs(document.GetSection("sec")),
              (std::vector<std::pair<std::string, std::string>>{{"key", "2"}, {"new=name", "3"}}));
    EXPECT_EQ(document.GetSection("empty").Size(), 0u);

    const auto kept = reader.GetKeptLines();
    ASSERT_TRUE(kept);
    // Comments, headers, key lines and empty lines are kept as they were written, even both lines
    // of a repeated key. Lines of kind Other and the key before the first header are left out. The
    // last entry is the empty line after the final line end.
    EXPECT_EQ(*kept, (std::vector<std::string>{"; comment", "[ Sec ]", "Key=1", "key = 2", "", "[empty]", "[SEC]",
                                               "new\\=name = 3", ""}));
    EXPECT_FALSE(IniReader(FileWith(content), false).GetKeptLines());
}

TEST_F(IniReaderTest, MalformedInputReadsWithoutHarm)
{
    const std::string hugeValue(4 * 1024 * 1024, 'v');
    const std::string contents[] = {
        "[",
        "[a]\r[b]\rk=v\r",                    // CR-only lines: one line, a header with text after "]"
        std::string("[a]\n\0\0k\0=\0v\n", 12), // NUL bytes vanish
        "[big]\nk=" + hugeValue + "\n",
        "\xFF\xFE[\x80]\n\xC3=\xC3\n",
        std::string(100000, '['),
        std::string(100000, '='),
    };
    // Here it only matters that reading ends and succeeds; the results of three of these inputs
    // are checked below.
    for (const std::string& content : contents)
    {
        IniReader reader(FileWith(content), true);
        IniDocument document;
        EXPECT_TRUE(reader.ReadDocument(document));
    }

    IniReader reader(FileWith(std::string("[a]\n\0\0k\0=\0v\n", 12)), false);
    IniDocument document;
    ASSERT_TRUE(reader.ReadDocument(document));
    EXPECT_EQ(document.GetSection("a").GetValue("k"), "v");

    IniReader big(FileWith("[big]\nk=" + hugeValue + "\n"), false);
    IniDocument bigDocument;
    ASSERT_TRUE(big.ReadDocument(bigDocument));
    EXPECT_EQ(bigDocument.GetSection("big").GetValue("k"), hugeValue);

    IniReader crOnly(FileWith("[a]\r[b]\rk=v\r"), false);
    IniDocument crDocument;
    ASSERT_TRUE(crOnly.ReadDocument(crDocument));
    // Without the carriage returns the text is "[a][b]k=v", and the last "]" ends the name.
    EXPECT_EQ(Names(crDocument), (std::vector<std::string>{"a][b"}));
}

TEST_F(IniReaderTest, MissingFileIsNotOpen)
{
    IniReader reader(dir + "/missing.ini", true);
    EXPECT_FALSE(reader.IsOpen());
    IniDocument document;
    EXPECT_FALSE(reader.ReadDocument(document));
    EXPECT_TRUE(reader.ReadLines().empty());
    IniReader folder(dir, false);
    EXPECT_FALSE(folder.ReadDocument(document));
}
