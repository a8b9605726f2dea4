// Pure parts of the download engine: figures for the screens, storage signing,
// product codes, CRC-list records and shortened log lines.
#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Download/CrcListParser.h"
#include "CoreSystems/Download/UpdateList.h"
#include "DownloadSystem/LogRedaction.h"
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct PercentCase
{
    std::uint64_t done;
    std::uint64_t total;
    std::int32_t percent;
};

TEST(DownloadFiguresTest, PercentFollowsSinglePrecisionAndStaysInRange)
{
    // The fraction is computed as a float and cut, not rounded. 53/100 becomes slightly less than
    // 0.53, times 100 gives just under 53, and the cut leaves 52; 59 becomes 58 in the same way.
    // Integer arithmetic would give 53 and 59 and fail here. A total of 0 gives 0.
    const PercentCase cases[] = {
        {0, 0, 0}, {1, 3, 33}, {53, 100, 52}, {59, 100, 58}, {100, 100, 100},
        // More done than there is in total (a part counted twice) never shows above 100.
        {250, 100, 100},
    };
    for (const PercentCase& c : cases)
    {
        auto engine = std::make_shared<CoreDownload>();
        engine->doneBytes = c.done;
        engine->totalBytes = c.total;
        EXPECT_EQ(engine->GetPercent(), c.percent) << c.done << " of " << c.total;
    }
}

TEST(DownloadFiguresTest, TimeLeftSplitsIntoHoursMinutesSeconds)
{
    auto engine = std::make_shared<CoreDownload>();
    // Within the first second of the speed clock the speed is the session bytes.
    engine->sessionBytes = 1;
    // 7266 - 1 leaves 7265 bytes at 1 byte a second: 2 * 3600 + 1 * 60 + 5 seconds.
    engine->totalBytes = 7266;
    engine->doneBytes = 1;
    const TimeRemaining left = engine->GetTimeRemaining();
    EXPECT_EQ(left.hours, 2);
    EXPECT_EQ(left.minutes, 1);
    EXPECT_EQ(left.seconds, 5);
}

TEST(DownloadFiguresTest, NothingLeftAndNoSpeedWhilePausedOrOverCounted)
{
    auto engine = std::make_shared<CoreDownload>();
    engine->sessionBytes = 1000;
    engine->totalBytes = 100;
    engine->doneBytes = 500; // over the total: no underflow into years left
    TimeRemaining left = engine->GetTimeRemaining();
    EXPECT_EQ(left.hours + left.minutes + left.seconds, 0);

    // 90 bytes are left now, but pausing brings the speed to 0 despite the 1000 session bytes. The
    // time left then reads zero, with no division by that speed.
    engine->doneBytes = 10;
    engine->paused = true;
    left = engine->GetTimeRemaining();
    EXPECT_EQ(left.hours + left.minutes + left.seconds, 0);
    EXPECT_EQ(engine->GetSpeed(), 0u);
}

TEST(DownloadFiguresTest, TogglePauseWithoutTransfersKeepsTheFlag)
{
    auto engine = std::make_shared<CoreDownload>();
    // With no transfers to act on, the call returns the flag as it stands: false stays false, and
    // true, set by hand below, stays true.
    EXPECT_FALSE(engine->TogglePause());
    engine->paused = true;
    EXPECT_TRUE(engine->TogglePause());
}

TEST(DownloadFiguresTest, StatusNamesAndUpdaterFolder)
{
    EXPECT_EQ(CoreDownload::StatusName(0), "pending");
    EXPECT_EQ(CoreDownload::StatusName(1), "downloading");
    EXPECT_EQ(CoreDownload::StatusName(2), "downloaded");
    EXPECT_EQ(CoreDownload::StatusName(3), "error");
    // Numbers outside 0 to 3 give an empty name on either side of the range.
    EXPECT_EQ(CoreDownload::StatusName(4), "");
    EXPECT_EQ(CoreDownload::StatusName(-1), "");
    // The name carries a backslash at both ends, so it can be put directly between a root without
    // a trailing one and a file name.
    EXPECT_EQ(CoreDownload::GetUpdaterFolderName(), L"\\OrvaneUpdater\\");
}

TEST(DownloadFiguresTest, ProductCodeTakesTheVersionUpToItsFirstDot)
{
    // The code is "ORV", the version up to its first dot, then the product name. A version without
    // a dot is used whole.
    EXPECT_EQ(CoreDownload::MakeProductCode(L"2024.1.0", L"pro"), L"ORV2024pro");
    EXPECT_EQ(CoreDownload::MakeProductCode(L"2024", L"student"), L"ORV2024student");
}

TEST(StorageSigningTest, SignedPathOfTheKnownVector)
{
    // The time is passed in, which makes the signature repeatable. The expiry is 259200 seconds
    // (three days) later, 1000000000 + 259200 = 1000259200, and the path is put in lower case. The
    // suffix is empty because the token is not sent as a query here.
    const auto [suffix, path] =
        CoreDownload::MakeSignedUrlAt("eu.signed-storage.orvane.test", "Setup/Release", "tok", 1000000000);
    EXPECT_EQ(suffix, "");
    EXPECT_EQ(path, "B_S5aSG9VfZ2yiVJXD1yuQ==,1000259200/setup/release");
}

TEST(StorageSigningTest, UnsignedWhenNoTokenOrNoMarker)
{
    // Without the "signed-storage" marker in the host, the token is returned unchanged as the
    // URL's suffix and the path keeps its case. A marked host with an empty token also leaves the
    // path alone.
    const auto plain = CoreDownload::MakeSignedUrlAt("download-cdn.orvane.test", "Setup/Release", "?sv=1", 5);
    EXPECT_EQ(plain.first, "?sv=1");
    EXPECT_EQ(plain.second, "Setup/Release");
    const auto noToken = CoreDownload::MakeSignedUrlAt("eu.signed-storage.orvane.test", "Setup/Release", "", 5);
    EXPECT_EQ(noToken.first, "");
    EXPECT_EQ(noToken.second, "Setup/Release");
}

TEST(StorageSigningTest, SameSecondSameSignatureLaterSecondAnother)
{
    // The marker alone is enough as a host. The expiry is part of the path, 259300 for the first
    // two and 259301 for the third, so one second makes a different URL.
    const auto a = CoreDownload::MakeSignedUrlAt("signed-storage", "P", "t", 100);
    const auto b = CoreDownload::MakeSignedUrlAt("signed-storage", "P", "t", 100);
    const auto c = CoreDownload::MakeSignedUrlAt("signed-storage", "P", "t", 101);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.second, c.second);
}

TEST(LogRedactionTest, SignaturesAreShortenedAndOtherTextKept)
{
    // The first four characters of the signature and the expiry stay readable in the log. The
    // shorter "short==" is left whole, and so is a query suffix.
    EXPECT_EQ(ShortenSignedPaths(L"host//B_S5aSG9VfZ2yiVJXD1yuQ==,1000259200/setup/release/a.001"),
              L"host//B_S5...,1000259200/setup/release/a.001");
    EXPECT_EQ(ShortenSignedPaths(std::string("short==,5/a")), "short==,5/a");
    EXPECT_EQ(ShortenSignedPaths(L"/Setup/Release/a.001?sv=1"), L"/Setup/Release/a.001?sv=1");
}

struct ListCase
{
    const wchar_t* name;
    const wchar_t* text;
    bool usable;
    std::size_t parts;
};

TEST(CrcListTest, RecordsAreCheckedOneByOne)
{
    // The text before the first ";" is a heading and not a part. Every later record holds name,
    // size and CRC on separate lines, and further lines are ignored. One bad record refuses the
    // whole list: "empty trailing record" has a good part before the bad one, yet no part is
    // returned. The CRC must fit a signed 32-bit number, so -2147483648 is taken and 2147483648 is
    // not.
    const ListCase cases[] = {
        {L"one record", L"Orvane;a.001\r\n10\r\n-1", true, 1},
        {L"no separator lists nothing", L"Orvane", true, 0},
        {L"two records, extra fields ignored", L"h;a.001\r\n1\r\n2\r\nextra;a.002\r\n3\r\n4", true, 2},
        {L"blanks and sign", L"h;a.001\r\n  +7\r\n -2147483648", true, 1},
        {L"too few fields", L"h;a.001\r\n10", false, 0},
        {L"empty trailing record", L"h;a.001\r\n1\r\n2;", false, 0},
        {L"size not a number", L"h;a.001\r\nten\r\n2", false, 0},
        {L"negative size", L"h;a.001\r\n-5\r\n2", false, 0},
        {L"CRC out of range", L"h;a.001\r\n1\r\n2147483648", false, 0},
        {L"name leaves the folder", L"h;a.\\..\\..\\evil\r\n1\r\n2", false, 0},
        {L"name with a slash", L"h;a.001/x\r\n1\r\n2", false, 0},
        {L"empty name", L"h;\r\n1\r\n2", false, 0},
    };
    for (const ListCase& c : cases)
    {
        auto info = std::make_shared<CrcInfo>();
        CrcBinList parts;
        std::wstring error;
        EXPECT_EQ(ParseCrcList(c.text, info, parts, error), c.usable) << c.name;
        EXPECT_EQ(parts.size(), c.parts) << c.name;
        // An error text is set exactly when the list is refused.
        EXPECT_EQ(c.usable, error.empty()) << c.name;
    }
}

TEST(CrcListTest, FieldsOfARecord)
{
    auto info = std::make_shared<CrcInfo>();
    CrcBinList parts;
    std::wstring error;
    // CRCs are listed as signed decimals and compared by their bits: -1 is 0xFFFFFFFF, and
    // -873187034 + 4294967296 = 3421780262, which is 0xCBF43926.
    ASSERT_TRUE(ParseCrcList(L"Orvane;a.001\r\n10\r\n-1;b.002\r\n9\r\n-873187034", info, parts, error));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->name, L"a.001");
    EXPECT_EQ(parts[0]->size, 10u);
    EXPECT_EQ(static_cast<std::uint32_t>(parts[0]->crc), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(parts[1]->crc), 0xCBF43926u); // CRC-32 of "123456789"
    EXPECT_EQ(parts[1]->owner, info);
    EXPECT_FALSE(parts[0]->checked || parts[0]->passed || parts[0]->attempts);
    // The parts' sizes are added up in the owner: 10 + 9.
    EXPECT_EQ(info->listTotal, 19u);
}

TEST(UpdateListTest, OnlyAnArrayListsUpdatesAndOddMembersReadEmpty)
{
    EXPECT_TRUE(ParseUpdateList(R"({"name": "a"})").empty());
    EXPECT_TRUE(ParseUpdateList("not json").empty());
    // A member of the wrong type reads as empty or 0 and does not drop the entry. Even the bare 7
    // in the array counts as an entry, one with an empty name.
    const auto entries = ParseUpdateList(
        R"([{"name": "a", "host": 5, "version": {"major": 24, "minor": 0, "patch": 3, "build": "x"}}, 7])");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].host, "");
    EXPECT_EQ(entries[0].major, 24);
    EXPECT_EQ(entries[0].patch, 3);
    EXPECT_EQ(entries[0].build, 0);
    EXPECT_EQ(entries[1].name, "");
}

TEST(UpdateListTest, VersionNumbersOutOfRangeOrNotWholeSkipTheirUpdate)
{
    // The numbers must be whole and fit 32 signed bits; 24.0 passes because it has no fraction.
    // 18446744073709551615 is the largest unsigned 64-bit value and would turn into -1, which is
    // in range, if it were first converted to a signed one.
    const struct
    {
        const char* version;
        bool kept;
        std::int32_t major;
    } cases[] = {
        {R"({"major": 1e300})", false, 0},
        {R"({"major": -1e300})", false, 0},
        {R"({"major": 2147483648})", false, 0},
        {R"({"major": 18446744073709551615})", false, 0},
        {R"({"major": -2147483649})", false, 0},
        {R"({"minor": 1.5})", false, 0},
        {R"({"major": 2147483647})", true, 2147483647},
        {R"({"major": -2147483648})", true, -2147483648},
        {R"({"major": 24.0})", true, 24},
    };
    for (const auto& c : cases)
    {
        ErrorLog::Clear();
        // The capture is ended before the first ASSERT. An early return with it still open would
        // make the next CaptureStdout abort the test program.
        testing::internal::CaptureStdout();
        // The second update, "next", shows that a bad version drops its own update and not the
        // rest of the list.
        const auto entries =
            ParseUpdateList(std::string(R"([{"name": "odd", "version": )") + c.version + R"(}, {"name": "next"}])");
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(entries.size(), c.kept ? 2u : 1u) << c.version;
        EXPECT_EQ(entries.back().name, "next") << c.version;
        if (c.kept)
            EXPECT_EQ(entries[0].major, c.major) << c.version;
        else
            EXPECT_NE(out.find("Update list: the update \"odd\""), std::string::npos) << c.version << out;
    }
}

TEST(UpdateListTest, AnUpdateNameThatIsAPathSkipsItsUpdate)
{
    // The raw string keeps the doubled backslashes, which JSON then reads as single ones:
    // ..\..\..\tmp\x. "C:x" is refused for its colon although it has no separator, while dots
    // inside a name are allowed.
    const struct
    {
        const char* name;
        bool kept;
    } cases[] = {
        {R"(..\\..\\..\\tmp\\x)", false}, {"../x", false}, {"a/b", false}, {"C:x", false}, {"..", false},
        {"U2024.0.2", true},            {"Orvane_24_0_3", true},
    };
    for (const auto& c : cases)
    {
        ErrorLog::Clear();
        testing::internal::CaptureStdout();
        const auto entries = ParseUpdateList(std::string(R"([{"name": ")") + c.name + R"("}, {"name": "next"}])");
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(entries.size(), c.kept ? 2u : 1u) << c.name;
        EXPECT_EQ(entries.back().name, "next");
        if (!c.kept)
        {
            EXPECT_NE(out.find("cannot name a folder; the update is skipped."), std::string::npos) << out;
        }
    }
}

TEST(UpdateListTest, AssetPathsHaveOneForm)
{
    // An accepted path comes back with one leading "/" and forward slashes; a refused one comes
    // back empty. "/" alone is refused since it names no file, and so is "scripts/../../x", which
    // climbs above its start.
    const struct
    {
        const wchar_t* path;
        const wchar_t* contained;
    } cases[] = {
        {L"/scripts/s1.sh", L"/scripts/s1.sh"}, {L"scripts/s1.sh", L"/scripts/s1.sh"},
        {L"scripts\\a.bat", L"/scripts/a.bat"}, {L"/../../evil.bat", L""},
        {L"C:\\evil.bat", L""},                 {L"//twice", L""},
        {L"/", L""},                            {L"scripts/../../x", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainedAssetPath(c.path), c.contained) << ToNarrow(c.path);
}

TEST(UpdateListTest, PlainPathElements)
{
    // Dots within a name are accepted, but "." and ".." as the whole element are not. Neither is
    // an empty element or one with a separator or colon.
    for (const wchar_t* good : {L"pro", L"student", L"pro.2"})
        EXPECT_TRUE(IsPlainPathElement(good)) << good;
    for (const wchar_t* bad : {L"", L"..", L"a\\b", L"a/b", L"c:", L"."})
        EXPECT_FALSE(IsPlainPathElement(bad)) << bad;
}
} // namespace
