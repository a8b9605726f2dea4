/*
 * Checks the process timer against explicit nanosecond marks, and console printing against the
 * exact bytes that reach standard output. The timer keeps its start and last frame between calls,
 * so the steps of its arithmetic test build on each other and cannot be reordered. Console output
 * is examined when captured, when mirrored to a file, and when standard output is a
 * pseudo-terminal.
 */
#include "System/Console.h"
#include "System/Timer.h"
#include "support/TestSupport.h"
#include "system/StdoutCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace
{
TEST(Timer, FrameArithmetic)
{
    // One process-wide timer: every case hangs on this single start.
    constexpr std::int64_t Start = 5'000'000'000;
    ASSERT_TRUE(Timer::StartAt(Start));
    EXPECT_EQ(Timer::MillisecondsSinceFrameAt(Start), 0);

    // Elapsed time is cut to whole milliseconds and the delta to whole microseconds: 999,999 ns
    // give 0 s and 0.000999 s.
    Timer::UpdateAt(Start + 999'999);
    EXPECT_FLOAT_EQ(Timer::ElapsedSeconds, 0.0f);
    EXPECT_FLOAT_EQ(Timer::DeltaSeconds, 0.000999f);

    // Counted from the last update, not from the start, and cut rather than rounded: 1,999,999 ns
    // are still 1 ms.
    EXPECT_EQ(Timer::MillisecondsSinceFrameAt(Start + 999'999 + 1'999'000), 1);
    EXPECT_EQ(Timer::MillisecondsSinceFrameAt(Start + 999'999 + 1'999'999), 1);

    Timer::UpdateAt(Start + 2'999'600'000);
    EXPECT_FLOAT_EQ(Timer::ElapsedSeconds, 2.999f);
    EXPECT_FLOAT_EQ(Timer::DeltaSeconds, 2.998600f);

    // A second start changes neither mark.
    EXPECT_TRUE(Timer::StartAt(Start + 9'000'000'000));
    EXPECT_EQ(Timer::MillisecondsSinceFrameAt(Start + 2'999'600'000 + 5'000'000), 5);
    // Measured from the first start, this is 4 s; had the second start counted, the mark would lie
    // before it.
    Timer::UpdateAt(Start + 4'000'000'000);
    EXPECT_FLOAT_EQ(Timer::ElapsedSeconds, 4.0f);
}

TEST(Timer, TimestampText)
{
    std::tm fifthOfJanuary{};
    // The C structure counts years from 1900 and months from 0, so month 0 must print as 01.
    fifthOfJanuary.tm_year = 2027 - 1900;
    fifthOfJanuary.tm_mon = 0;
    fifthOfJanuary.tm_mday = 5;
    fifthOfJanuary.tm_hour = 9;
    fifthOfJanuary.tm_min = 8;
    fifthOfJanuary.tm_sec = 7;
    EXPECT_EQ(Timer::FormatTimestamp(fifthOfJanuary), "09:08:07 | 05-01-2027");
    fifthOfJanuary.tm_hour = 21;
    EXPECT_EQ(Timer::FormatTimestamp(fifthOfJanuary), "21:08:07 | 05-01-2027");
    EXPECT_TRUE(TestSupport::FitsShape(Timer::TimestampText(), "##:##:## | ##-##-####"));
}

// Console settings are process-wide; each test puts them back.
class ConsoleTest : public ::testing::Test
{
protected:
    // Also runs after a fatal assertion, so settings do not leak into the next test. The mirror
    // pointer is only cleared; the test that opened the file closes it.
    void TearDown() override
    {
        Console::Verbosity = 0;
        Console::TimePrefix = false;
        Console::MirrorFile = nullptr;
    }
};

TEST_F(ConsoleTest, PlainLinesWhenStandardOutputIsNoTerminal)
{
    StdoutCapture capture;
    // Info lines stay hidden until the verbosity is raised, while error lines pass. A null format
    // prints nothing, not even a line break.
    Console::PrintInfo("hidden %d", 1);
    Console::PrintError(nullptr);
    Console::PrintError("Failed to read %s: %d", "DisplayName", 2);
    Console::Verbosity = 3;
    Console::PrintInfo("shown %s", "now");
    Console::PrintInfo(nullptr);
    EXPECT_EQ(capture.Finish(), "Failed to read DisplayName: 2\nshown now\n");
}

TEST_F(ConsoleTest, TimePrefixAndMirrorFile)
{
    std::FILE* mirror = std::tmpfile();
    ASSERT_NE(mirror, nullptr);
    Console::MirrorFile = mirror;
    Console::TimePrefix = true;
    StdoutCapture capture;
    Console::PrintError("code %u", 42u);
    const std::string printed = capture.Finish();
    EXPECT_TRUE(TestSupport::FitsShape(printed, "##:##:## code 42\n")) << printed;

    // The stream was just written, so it must be rewound before reading. The mirror gets the line
    // without the time prefix.
    std::rewind(mirror);
    char text[64] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, mirror);
    EXPECT_EQ(std::string(text, length), "code 42\n");
    std::fclose(mirror);
}

TEST_F(ConsoleTest, ColoursOnATerminalAndResetAfterEachLine)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw{};
    tcgetattr(terminal, &raw);
    // Raw mode switches off output processing; otherwise each line break would arrive as a
    // carriage return plus line feed.
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);

    // Text still buffered must leave before the descriptor is swapped, or it would end up on the
    // terminal. The flush before switching back is needed for the same reason.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(terminal, STDOUT_FILENO);
    Console::Verbosity = 3;
    Console::PrintError("boom %d", 7);
    Console::PrintInfo("note");
    Console::PrintError(nullptr);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    const std::string expected = "\x1b[91mboom 7\n\x1b[0m\x1b[95mnote\n\x1b[0m";
    std::string received;
    char chunk[256];
    // Non-blocking reads with at most 200 tries and 5 ms pauses keep missing output from hanging
    // the test.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (int tries = 0; tries < 200 && received.size() < expected.size(); ++tries)
    {
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0)
            received.append(chunk, static_cast<std::size_t>(n));
        else
            usleep(5000);
    }
    EXPECT_EQ(received, expected);
    close(terminal);
    close(master);
}
} // namespace
