/*
 * Pins down how the path and URL helpers split, join and normalise text, mostly by running tables
 * of literal inputs through them and comparing each piece that comes back. Those tests compare
 * strings only, so the files and servers they name need not exist. The last test asks whether two
 * spellings name one file, so it runs on the platform root fixture and creates real host files
 * under the folder that stands for drive C before it asks.
 */
#include "support/TestSupport.h"

#include "System/PathTools.h"

#include <gtest/gtest.h>

#include <filesystem>

using TestSupport::PlatformRootTest;

TEST(PathTools, TakesPathsApart)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* root;
        const wchar_t* name;
        const wchar_t* stem;
        const wchar_t* extension;
        const wchar_t* parent;
    };
    // Stem and extension part at the last dot of the last element: "archive.tar.gz" gives
    // "archive.tar" and ".gz". A leading dot starts no extension, so ".cache" and ".." are all
    // stem, while "file." has the extension ".". The parent of "C:\x.txt" keeps its root
    // separator, but a doubled separator before the name is dropped whole.
    const Case cases[] = {
        {L"C:\\x\\setup.001", L"C:", L"setup.001", L"setup", L".001", L"C:\\x"},
        {L"C:\\x\\archive.tar.gz", L"C:", L"archive.tar.gz", L"archive.tar", L".gz", L"C:\\x"},
        {L"C:\\x\\.cache", L"C:", L".cache", L".cache", L"", L"C:\\x"},
        {L"C:\\x\\file.", L"C:", L"file.", L"file", L".", L"C:\\x"},
        {L"C:/x/..", L"C:", L"..", L"..", L"", L"C:/x"},
        {L"C:\\x\\", L"C:", L"", L"", L"", L"C:\\x"},
        {L"C:", L"C:", L"", L"", L"", L"C:"},
        {L"C:\\x.txt", L"C:", L"x.txt", L"x", L".txt", L"C:\\"},
        {L"C:\\x\\\\y.txt", L"C:", L"y.txt", L"y", L".txt", L"C:\\x"},
        {L"C:name.txt", L"C:", L"name.txt", L"name", L".txt", L"C:"},
        {L"\\\\server\\share\\f.txt", L"\\\\server", L"f.txt", L"f", L".txt", L"\\\\server\\share"},
        {L"\\\\?\\C:\\long\\f.bin", L"\\\\?\\C:", L"f.bin", L"f", L".bin", L"\\\\?\\C:\\long"},
        {L"relative/dir/f", L"", L"f", L"f", L"", L"relative/dir"},
        {L"file.txt", L"", L"file.txt", L"file", L".txt", L""},
        {L"", L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::filesystem::path(c.path).string());
        EXPECT_EQ(GetRootName(c.path), c.root);
        EXPECT_EQ(GetFileName(c.path), c.name);
        EXPECT_EQ(GetLeafName(c.path), c.name);
        EXPECT_EQ(GetFileStem(c.path), c.stem);
        EXPECT_EQ(GetFileExtension(c.path), c.extension);
        EXPECT_EQ(GetParentPath(c.path), c.parent);
    }
    // Without an extension the result is empty, the same as for a path that has only its dot
    // removed.
    EXPECT_EQ(GetExtensionWithoutDot(L"C:\\a\\b.ini"), L"ini");
    EXPECT_EQ(GetExtensionWithoutDot(L"C:\\a\\b"), L"");
}

TEST(PathTools, ContainingFolderLooksOnlyAtTheLastElement)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* folder;
    };
    // A dot in an earlier element does not count: "C:\x.y\z" comes back whole because "z" has
    // none. A trailing separator leaves an empty last element, so "C:\x\" is also returned
    // unchanged.
    const Case cases[] = {
        {L"C:\\x\\file.txt", L"C:\\x"},
        {L"C:\\x", L"C:\\x"},
        {L"C:\\x\\", L"C:\\x\\"},
        {L"file.txt", L""},
        {L"C:\\x.y\\z", L"C:\\x.y\\z"},
        {L"C:\\Program Files\\Orvane 24.0", L"C:\\Program Files"}, // a dotted folder counts as a file
        {L"C:\\data\\README", L"C:\\data\\README"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetContainingFolder(c.path), c.folder) << std::filesystem::path(c.path).string();
}

TEST(PathTools, TrailingSeparatorsAndNormalisedNames)
{
    EXPECT_EQ(EnsureTrailingBackslash(L"C:\\a\\"), L"C:\\a\\");
    // Only a backslash counts as the separator already being there, so a path ending in "/" gets a
    // second one.
    EXPECT_EQ(EnsureTrailingBackslash(L"C:\\a/"), L"C:\\a/\\");
    EXPECT_EQ(EnsureTrailingBackslash(L""), L"\\");
    EXPECT_EQ(EnsureTrailingSlash(L"a"), L"a/");
    EXPECT_EQ(EnsureTrailingSlash(L""), L"/");
    // One call removes one backslash, so a doubled ending keeps one; a forward slash is left
    // alone.
    EXPECT_EQ(RemoveTrailingBackslash(L"C:\\a\\\\"), L"C:\\a\\");
    EXPECT_EQ(RemoveTrailingBackslash(L"C:\\a/"), L"C:\\a/");
    const PathChange all = PathChange::ForwardSlashes | PathChange::Underscores | PathChange::Lowercase;
    EXPECT_EQ(NormalizePath(L"C:\\My Files\\A.TXT", all), L"c:/my_files/a.txt");
    // Lowercase changes ASCII letters here and leaves the umlaut as it is. Slashes and spaces stay
    // too, since their flags are not given.
    EXPECT_EQ(NormalizePath(L"C:\\My Files\\\u00C4.TXT", PathChange::Lowercase), L"c:\\my files\\\u00C4.txt");
    EXPECT_EQ(NormalizePath(L"C:\\My Files", PathChange::Underscores), L"C:\\My_Files");
}

TEST(PathTools, JoinsPutOneSeparatorBetween)
{
    EXPECT_EQ(JoinPath(L"C:\\a", L"b.txt"), L"C:\\a\\b.txt");
    EXPECT_EQ(JoinPath(L"C:\\a\\", L"b.txt"), L"C:\\a\\b.txt");
    // Here a forward slash does count as a separator, unlike in EnsureTrailingBackslash.
    EXPECT_EQ(JoinPath(L"C:\\a/", L"b.txt"), L"C:\\a/b.txt");
    // An empty folder still gets its separator, which makes the result rooted; JoinRelative is the
    // variant that avoids this.
    EXPECT_EQ(JoinPath(L"", L"b.txt"), L"\\b.txt");
    // Relative paths stay relative: the root adds no separator.
    EXPECT_EQ(JoinRelative(L"", L"b.txt"), L"b.txt");
    EXPECT_EQ(JoinRelative(L"a\\c", L"b.txt"), L"a\\c\\b.txt");
}

TEST(PathTools, ParseUriSplitsFiveParts)
{
    struct Case
    {
        const wchar_t* url;
        const wchar_t* port;
        const wchar_t* host;
        const wchar_t* protocol;
        const wchar_t* path;
        const wchar_t* query;
    };
    const Case cases[] = {
        {L"xyz://server:8443/a/b?x=1", L"8443", L"server", L"xyz", L"/a/b", L"?x=1"},
        {L"server/a", L"", L"server", L"", L"/a", L""},
        {L"xyz://server", L"", L"server", L"xyz", L"", L""},
        {L"/p?t=a:b", L"", L"", L"", L"/p", L"?t=a:b"},
        {L"https://host.test?sig=a/b", L"", L"host.test", L"https", L"", L"?sig=a/b"}, // "/" only in the query
        {L"https://host.test:443?x", L"443", L"host.test", L"https", L"", L"?x"},
        {L"host:80", L"80", L"host", L"", L"", L""},
        {L"a://", L"", L"a", L"", L"//", L""}, // "://" with nothing after is no protocol
        {L"", L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::filesystem::path(c.url).string());
        const UrlParts parts = ParseUri(c.url);
        EXPECT_EQ(parts.Port, c.port);
        EXPECT_EQ(parts.Host, c.host);
        EXPECT_EQ(parts.Protocol, c.protocol);
        EXPECT_EQ(parts.Path, c.path);
        EXPECT_EQ(parts.Query, c.query);
    }
}

TEST_F(PlatformRootTest, PathsEquivalentFindsOneFileWrittenTwoWays)
{
    std::filesystem::create_directories(root.DriveC() + "/x");
    TestSupport::WriteHostFile(root.DriveC() + "/x/A.txt", "a");
    TestSupport::WriteHostFile(root.DriveC() + "/x/B.txt", "b");
    // The two spellings differ in separators and in case, yet name the one file written above.
    EXPECT_TRUE(PathsEquivalent(L"C:/x/A.txt", L"c:\\x\\a.txt"));
    EXPECT_FALSE(PathsEquivalent(L"C:\\x\\A.txt", L"C:\\x\\B.txt"));
    EXPECT_FALSE(PathsEquivalent(L"C:\\x\\A.txt", L"C:\\x\\missing.txt"));
    // Equal text is not enough: a file that does not exist is not equivalent even to itself.
    EXPECT_FALSE(PathsEquivalent(L"C:\\x\\missing.txt", L"C:\\x\\missing.txt"));
}
