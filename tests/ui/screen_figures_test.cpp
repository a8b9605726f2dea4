// The figures the screens show, apart from the drawing.
#include "CoreSystems/Compare/CompareSettings.h"
#include "CoreSystems/Screens/ScreenFigures.h"
#include "System/PathTools.h"
#include "System/TextConversions.h"
#include "support/TestSupport.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace
{
// Feeds fixed inputs to the functions that work out button colours, progress figures, status
// lines, free space and wrapped notices, and compares the results with values worked out by hand.
// Many tests walk a local table of cases, so a new case is a new row. The colour test calls
// BuildButtonStyles before it looks up a style. The activity phase outlives a single call, so its
// test checks a difference and a range, not a fixed start. Two fixtures supply a drive root and a
// temporary folder for the tests that touch the file system.
constexpr std::uint64_t Unknown = std::numeric_limits<std::uint64_t>::max();

// Channels run from 0 to 1, so each is scaled by 255 and rounded to the nearest integer: halfway
// between 184 and 255 is 219.5, expected as 220. Alpha is not compared.
void ExpectRgb(const ImVec4& colour, int r, int g, int b)
{
    EXPECT_EQ(std::lround(colour.x * 255.0f), r);
    EXPECT_EQ(std::lround(colour.y * 255.0f), g);
    EXPECT_EQ(std::lround(colour.z * 255.0f), b);
}
} // namespace

TEST(ButtonColours, FilledButtonThroughItsFourStates)
{
    BuildButtonStyles();
    struct Case
    {
        bool disabled;
        bool pressed;
        float hover;
        int text[3];
        int fill[3];
    };
    const Case cases[] = {
        {false, false, 0.0f, {43, 84, 135}, {184, 215, 236}},  // at rest
        {false, false, 1.0f, {43, 84, 135}, {255, 255, 255}},  // hovered for 0.1 s
        {false, true, 1.0f, {43, 84, 135}, {55, 55, 55}},      // pressed
        {true, true, 1.0f, {150, 150, 150}, {200, 200, 200}},  // disabled wins over pressed
        {false, false, 0.5f, {43, 84, 135}, {220, 235, 246}},  // half way through the fade
    };
    for (const Case& c : cases)
    {
        const ButtonColors colours = ButtonColorsFor(1, c.disabled, c.pressed, c.hover);
        ExpectRgb(colours.Text, c.text[0], c.text[1], c.text[2]);
        ExpectRgb(colours.Fill, c.fill[0], c.fill[1], c.fill[2]);
    }
    // A style or state the table lacks gives zeros.
    EXPECT_EQ(GetStyleColor(3, 0).Fill.w, 0.0f);
    EXPECT_EQ(GetStyleColor(0, 4).Text.w, 0.0f);
}

TEST(ButtonColours, HoverFadesInAndOutOverATenthOfASecond)
{
    float hover = 0.0f;
    // Five frames of 0.02 s add up to the full 0.1 s. The tolerance absorbs the float error of the
    // repeated sum, while the single 0.5 s step below must clamp to exactly 1.
    for (int frame = 0; frame < 5; ++frame)
        hover = StepHover(hover, true, 0.02f);
    EXPECT_NEAR(hover, 1.0f, 1e-5f);
    EXPECT_EQ(StepHover(hover, true, 0.5f), 1.0f);
    EXPECT_NEAR(StepHover(1.0f, false, 0.05f), 0.5f, 1e-6f);
    EXPECT_EQ(StepHover(0.2f, false, 1.0f), 0.0f);
}

TEST(ButtonColours, HoverKeyIsTheLowHalfOfFnv1a64)
{
    EXPECT_EQ(HoverStorageKey(""), 0x84222325u);
    // FNV-1a-64("a") = 0xaf63dc4c8601ec8c.
    EXPECT_EQ(HoverStorageKey("a"), 0x8601ec8cu);
    EXPECT_NE(HoverStorageKey("PAUSE_BUTTON"), HoverStorageKey("CANCEL_BUTTON"));
}

TEST(Bars, ProgressLabelAndItsColour)
{
    // The fraction is clamped to 0..1 and its percentage cut, not rounded: 0.456 is 45.6 percent
    // and shows 45%. NaN must come out as 0%.
    const std::pair<float, const char*> labels[] = {
        {1.7f, "100%"}, {0.456f, "45%"}, {-0.3f, "0%"}, {0.5f, "50%"}, {std::nanf(""), "0%"}};
    for (const auto& [value, text] : labels)
        EXPECT_EQ(ProgressLabel(value), text) << value;
    ExpectRgb(ProgressLabelColor(0.3f), 255, 255, 255);
    ExpectRgb(ProgressLabelColor(0.4775f), 255, 255, 255);
    ExpectRgb(ProgressLabelColor(0.5f), 43, 84, 135);
    // 0.49 lies between 0.4775, where the label is still white, and 0.5, where it is fully blue,
    // so its red must be strictly between 255 and 43.
    const ImVec4 between = ProgressLabelColor(0.49f);
    EXPECT_GT(between.x, 43 / 255.0f);
    EXPECT_LT(between.x, 1.0f);
}

TEST(Bars, ActivitySweepIsSharedAndWraps)
{
    const float before = GetActivityPhase();
    AdvanceActivityPhase();
    const float after = AdvanceActivityPhase(); // two bars in one frame advance it twice
    // Adding 1 before fmod keeps the difference positive when the phase wraps between the
    // readings: from 0.995 to 0.0075 gives -0.9875 + 1 = 0.0125.
    EXPECT_NEAR(std::fmod(after - before + 1.0f, 1.0f), 0.0125f, 1e-5f);
    // Enough further steps at that pace to pass the wrap at least once, so the range and the edge
    // order are checked on both sides of it.
    for (int i = 0; i < 200; ++i)
    {
        const float phase = AdvanceActivityPhase();
        ASSERT_GE(phase, 0.0f);
        ASSERT_LT(phase, 1.0f);
        const auto [left, right] = ActivityEdges(phase);
        ASSERT_LE(left, right);
    }
    const auto [left, right] = ActivityEdges(0.5f);
    EXPECT_FLOAT_EQ(left, 0.25f);
    EXPECT_FLOAT_EQ(right, 0.75f);
}

TEST(Opacity, SharesOfTheAlphaAreTruncatedTwice)
{
    EXPECT_FLOAT_EQ(OpacityShare(1.0f, 1.0f), 1.0f);
    // 255 * 0.5 = 127.5 is cut to 127, so the share is slightly below one half.
    EXPECT_FLOAT_EQ(OpacityShare(1.0f, 0.5f), 127 / 255.0f);
    EXPECT_FLOAT_EQ(OpacityShare(1.0f, 0.2f), 51 / 255.0f);
    EXPECT_FLOAT_EQ(OpacityShare(0.5f, 0.2f), 25 / 255.0f); // trunc(trunc(127.5) * 0.2)
    EXPECT_FLOAT_EQ(OpacityShare(0.0f, 0.5f), 0.0f);
}

TEST(DownloadLine, ReadsAsTheScreenShowsIt)
{
    EXPECT_EQ(DownloadDetailsLine(0, 0, TimeRemaining{}, 0.0), "0 B/0 B, 0 second(s) left (0 B/s)");
    TimeRemaining left;
    // Only the largest unit that is not zero is shown: 4 minutes 12 seconds reads as 4 minutes,
    // and the 12 is dropped.
    left.minutes = 4;
    left.seconds = 12;
    EXPECT_EQ(DownloadDetailsLine(1288490189ull, 3661393920ull, left, 10349445.9),
              "1.20 GB/3.41 GB, 4 minute(s) left (9.87 MB/s)");
    // The 4 minutes are still set, so this also shows that hours win over minutes. The speed of
    // 1023.9 is cut to 1023 and stays in bytes, as the next unit starts at 1024.
    left.hours = 2;
    EXPECT_EQ(DownloadDetailsLine(512, 2048, left, 1023.9), "512 B/2.00 kB, 2 hour(s) left (1023 B/s)");
    TimeLeftWords dutch{" uur over", " minuten over", " seconden over"};
    TimeRemaining seconds;
    seconds.seconds = 7;
    EXPECT_EQ(DownloadDetailsLine(1, 1, seconds, -5.0, dutch), "1 B/1 B, 7 seconden over (0 B/s)");
}

TEST(InstallationPercent, TargetsByTotal)
{
    EXPECT_EQ(ExtractionTargetPercent(250, 1000), 25.0f);
    EXPECT_EQ(ExtractionTargetPercent(3 * 1048576ull + 5, Unknown), 3.0f); // whole MiB while unknown
    // A total of zero gives no target at all, which differs from a target of 0 percent.
    EXPECT_FALSE(ExtractionTargetPercent(10, 0).has_value());
    // No overflow trouble for a large archive near its end.
    EXPECT_EQ(ExtractionTargetPercent(50ull << 30, 100ull << 30), 50.0f);
}

TEST(InstallationPercent, EasingNeverOvershootsOnLongFrames)
{
    struct Case
    {
        float displayed, target, seconds, expected;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 0.1f, 10.0f},   // a short frame covers its share of the distance
        {0.0f, 100.0f, 1.5f, 100.0f},  // a long frame lands on the target, not past it
        {80.0f, 40.0f, 2.5f, 40.0f},   // and never swings back beyond it
        {20.0f, 60.0f, 0.0f, 20.0f},
    };
    // The elapsed seconds act as the share of the remaining distance, capped at 1: 0.1 s of the
    // way from 0 to 100 gives 10, and 1.5 s gives 100, not 150.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(EaseDisplayedPercent(c.displayed, c.target, c.seconds), c.expected);

    // A run of slow frames converges monotonically.
    float shown = 0.0f, previous = 0.0f;
    for (int frame = 0; frame < 20; ++frame)
    {
        // The target is 700 of 1000, or 70. Without the cap on the share, a 3 s frame would jump
        // from 0 to 210 and the next one would swing back below zero.
        shown = SampleInstallationPercent(shown, 700, 1000, 3.0f);
        ASSERT_GE(shown, previous);
        ASSERT_LE(shown, 70.0f);
        previous = shown;
    }
    EXPECT_FLOAT_EQ(shown, 70.0f);
}

TEST(InstallationPercent, CompletedEqualToTotalIsAHundred)
{
    // Completion skips the easing, which would only reach 12 + 88 * 0.01 = 12.88 in this frame.
    // Equality also has to be tested before the zero total, or 0 of 0 would keep 12 instead of
    // giving 100.
    EXPECT_EQ(SampleInstallationPercent(12.0f, 1000, 1000, 0.01f), 100.0f);
    EXPECT_EQ(SampleInstallationPercent(12.0f, 0, 0, 0.01f), 100.0f);   // 0 of 0
    EXPECT_EQ(SampleInstallationPercent(12.0f, 5, 0, 0.01f), 12.0f);    // a total of 0 keeps it
}

TEST(UpdatePercent, StepsOfTheUpdateScreen)
{
    struct Case
    {
        float previous;
        std::uint64_t completed, total;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 250, 1000, 25.0f},  {60.0f, 5, Unknown, 0.0f}, {42.0f, 5, 0, 42.0f},
        {42.0f, 0, 0, 100.0f},     {0.0f, 999, 1000, 99.0f},  {0.0f, 1000, 1000, 100.0f},
    };
    // There is no easing here, and the percentage is cut to a whole number: 999 of 1000 gives 99,
    // so 100 appears only when both counts are equal. An unknown total resets the figure to 0,
    // while a total of 0 keeps the previous one.
    for (const Case& c : cases)
        EXPECT_EQ(SampleUpdatePercent(c.previous, c.completed, c.total), c.expected)
            << c.completed << " of " << c.total;
    // 250 of 1000 with no update progress yet: the step bar stands at 0.125.
    EXPECT_FLOAT_EQ(SampleUpdatePercent(0.0f, 250, 1000) / 100.0f * 0.5f + 0.0f, 0.125f);
}

TEST(ItemLine, FolderIsThePathLessItsLastComponent)
{
    struct Case
    {
        const wchar_t* path;
        const char* line;
    };
    const Case cases[] = {
        {L"Data\\Textures\\wood.dds", "..\\Data\\Textures\\wood.dds"},
        {L"readme.txt", "..\\readme.txt"},
        {L"docs\\LICENSE", "..\\docs\\LICENSE"},      // no extension: its real folder
        {L"bin\\v1.2\\tool", "..\\bin\\v1.2\\tool"},  // a dot in a folder name only
    };
    for (const Case& c : cases)
    {
        const std::wstring path = c.path;
        // The line is joined from two parts taken from the same relative path. The installation
        // folder passed in shows up in none of the expected lines; ".." stands in front instead.
        EXPECT_EQ(ItemLine(ItemFolderText(path, L"C:\\Program Files\\Orvane 24"), ToNarrow(GetFileName(path))),
                  c.line);
    }
    EXPECT_EQ(ItemLine("", "a.txt"), "a.txt");
}

TEST(RestartAdvice, NounPerRunMode)
{
    // Several run modes share a noun, so the table lists each mode by itself.
    const std::pair<RunMode, const char*> cases[] = {
        {DOWNLOAD_MANAGER, "installer."}, {UNINSTALLER, "uninstaller."},       {UPDATER, "updater."},
        {UPDATE_INSTALLER, "updater."},   {RESTORE, "update restore."},        {SYSADMIN_DOWNLOAD, "download manager."},
        {SYSADMIN_INSTALL, "download manager."}, {UPDATE_COMPARE_TOOL, "download manager."}};
    for (const auto& [mode, noun] : cases)
        EXPECT_EQ(RestartNoun(mode), noun) << mode;
}

// The base class provides root, whose DriveC() is the host directory behind C:, so the Windows
// paths in these tests resolve below it.
class TargetSpace : public TestSupport::PlatformRootTest
{
};

TEST_F(TargetSpace, MeasuredAtTheNearestExistingAncestor)
{
    std::uint64_t available = 0;
    // The target does not exist yet: its drive's volume answers.
    ASSERT_TRUE(AvailableSpaceFor(L"C:\\Program Files\\Orvane 24\\", available));
    EXPECT_GT(available, 0u);
    EXPECT_FALSE(AvailableSpaceFor(L"", available));
    // No drive Q: exists in this root, so there is no ancestor to measure and the call reports
    // failure.
    EXPECT_FALSE(AvailableSpaceFor(L"Q:\\nowhere", available));
}

TEST_F(TargetSpace, SmallVolumeBelowTheDriveIsTheOneMeasured)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small volume needs root";
    const std::string mountPoint = root.DriveC() + "/Small";
    ::mkdir(mountPoint.c_str(), 0755);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    std::uint64_t small = 0, drive = 0;
    // The result is kept and checked only after the unmount: a failed ASSERT returns from the test
    // at once and would leave the volume mounted below the root.
    const bool measured = AvailableSpaceFor(L"C:\\Small\\Orvane 24", small);
    AvailableSpaceFor(L"C:\\Other", drive);
    ::umount(mountPoint.c_str());
    ASSERT_TRUE(measured);
    // The tmpfs is limited to 1 MiB, so a larger figure would mean that the search went past the
    // mount point to the drive's own volume.
    EXPECT_LE(small, 1024u * 1024u);
    EXPECT_NE(small, drive);
}

// Gives each test a fresh folder, removed afterwards even when a check fails. The settings file
// itself does not exist until a test writes it.
class CompareSettingsFile : public ::testing::Test
{
protected:
    void SetUp() override { dir = TestSupport::MakeTempDir(); }
    void TearDown() override { TestSupport::RemoveTree(dir); }
    std::string Path() const { return dir + "/settings.ini"; }
    std::string dir;
};

TEST_F(CompareSettingsFile, MissingFileGivesEmptyFoldersAndSaveCreatesIt)
{
    const CompareFolders none = LoadCompareSettings(Path());
    EXPECT_TRUE(none.CurrentBuild.empty() && none.UpdateBuild.empty() && none.Output.empty());
    SaveCompareSettings(none, Path());
    // The whole content is compared: lower-case keys, CRLF between the lines and no line break
    // after the last one.
    EXPECT_EQ(TestSupport::ReadHostFile(Path()), "[paths]\r\ncurrentbuildpath=\r\nupdatebuildpath=\r\noutputpath=");
}

TEST_F(CompareSettingsFile, RoundTripKeepsOtherLinesAndReadsAnyCase)
{
    // Section and key differ in case from what a save writes, and the other two keys are absent,
    // so the load must match names without regard to case and leave missing fields empty.
    TestSupport::WriteHostFile(Path(), "; kept comment\r\n[Other]\r\nx=1\r\n[PATHS]\r\nCurrentBuildPath=C:\\Builds\\A\r\n");
    CompareFolders read = LoadCompareSettings(Path());
    EXPECT_EQ(read.CurrentBuild, L"C:\\Builds\\A");
    EXPECT_TRUE(read.UpdateBuild.empty());
    read.UpdateBuild = L"C:\\Builds\\B \u00e9";
    read.Output = L"C:\\Out";
    SaveCompareSettings(read, Path());
    // The raw text is read because the loaded folders could not show whether the comment and the
    // foreign section survived the save.
    const std::string text = TestSupport::ReadHostFile(Path());
    EXPECT_NE(text.find("; kept comment"), std::string::npos);
    EXPECT_NE(text.find("x=1"), std::string::npos);
    const CompareFolders again = LoadCompareSettings(Path());
    EXPECT_EQ(again.CurrentBuild, L"C:\\Builds\\A");
    EXPECT_EQ(again.UpdateBuild, L"C:\\Builds\\B \u00e9");
    EXPECT_EQ(again.Output, L"C:\\Out");
}

TEST_F(CompareSettingsFile, DamagedFileGivesEmptyFieldsWithoutFailing)
{
    // The explicit length of 22 is needed because of the embedded zero byte; without it the string
    // would end after "[paths".
    TestSupport::WriteHostFile(Path(), std::string("\xff\xfe[paths\x00garbage=\n=\n[[", 22));
    const CompareFolders read = LoadCompareSettings(Path());
    EXPECT_TRUE(read.Output.empty());
}

TEST(CompareProducts, SameLineByProductTag)
{
    // Neither the case nor the number at the end counts, but Pro and Student are different
    // products.
    EXPECT_TRUE(IsSameProduct("Orvane Pro 24", "orvane pro 25"));
    EXPECT_FALSE(IsSameProduct("Orvane Pro 24", "Orvane Student 24"));
    EXPECT_TRUE(IsSameProduct("", "Something"));  // both NONE
}

TEST(NoticeText, WrapsOverItsLinesAndMarksACut)
{
    // One unit per byte: widths are easy to read off the texts.
    const auto bytes = [](const std::string& text) { return static_cast<float>(text.size()); };
    struct Case
    {
        const char* Text;
        float Width;
        int Lines;
        std::vector<std::string> Expected;
    };
    // Words that no longer fit on the last line are cut to leave room for three dots. At width 14,
    // "your connection" has 15 bytes, so 11 remain for the text: "your connec...".
    const Case cases[] = {
        {"Disk full", 20, 2, {"Disk full"}},
        {"Please check your", 12, 2, {"Please check", "your"}},                 // fits two lines exactly
        {"Please check your connection", 14, 2, {"Please check", "your connec..."}},
        {"Please check your connection", 40, 1, {"Please check your connection"}},
        {"Please check your connection", 14, 1, {"Please chec..."}},
        {"Unreachable", 5, 3, {"Unrea", "chabl", "e"}},                          // a word wider than a line
        {"  spaced   out  ", 6, 2, {"spaced", "out"}},
        {"first\nsecond third", 20, 2, {"first", "second third"}},
        {"first\nsecond\nthird", 20, 2, {"first", "second third"}},              // the cut line joins the rest
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, 1, {"\xC3\xA9..."}},                     // never inside a character
        {"", 10, 2, {}},
        {"Disk full", 20, 0, {"Disk full"}},                                     // at least one line
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> lines = NoticeLines(c.Text, c.Width, c.Lines, bytes);
        EXPECT_EQ(lines, c.Expected) << c.Text;
        // The limit includes the dots, so a cut line must fit as well.
        for (const std::string& line : lines)
            EXPECT_LE(bytes(line), c.Width) << line;
    }
}
