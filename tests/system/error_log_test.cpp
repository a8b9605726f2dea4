/*
 * Drives ErrorLog and checks the views it gives of one event: the line printed to standard output,
 * the record kept in memory, and the error count with the last error text. The tests of printed
 * lines set up a StdoutCapture before the call and pass its text through LineAfterTimestamp, which
 * checks and strips the timestamp and line end. The log is shared by the whole process, so the
 * tests that use it start from Clear. A last test lets eight threads log at once and matches lines
 * with records by position.
 */
#include "System/ErrorLog.h"
#include "support/TestSupport.h"
#include "system/StdoutCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

namespace
{
// "HH:MM:SS | DD-MM-YYYY" starts every line.
constexpr std::size_t TimestampLength = 21;
// This must stay as long as TimestampLength: 8 for the time, 3 for the separator and 10 for the
// date make 21.
const std::string TimestampShape = "##:##:## | ##-##-####";

// The line without its timestamp, after checking the timestamp's form and the CR LF.
std::string LineAfterTimestamp(const std::string& printed)
{
    EXPECT_GE(printed.size(), TimestampLength + 2);
    // EXPECT_GE reports a short line but does not stop. Without this return, size() - 2 could wrap
    // around on a very short text and substr would throw.
    if (printed.size() < TimestampLength + 2)
        return {};
    EXPECT_TRUE(TestSupport::FitsShape(printed.substr(0, TimestampLength), TimestampShape)) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), "\r\n");
    return printed.substr(TimestampLength, printed.size() - TimestampLength - 2);
}

// Clearing on both sides keeps records of other tests out of the indexes and counts checked here,
// and leaves none behind.
class ErrorLogTest : public ::testing::Test
{
protected:
    void SetUp() override { ErrorLog::Clear(); }
    void TearDown() override { ErrorLog::Clear(); }
};

TEST_F(ErrorLogTest, ErrorLineAndRecord)
{
    struct Case
    {
        std::int32_t code;
        std::string file;
        std::int32_t line;
        std::string expected;
    };
    // A code of 0 drops the "Code:" part, and an empty file name drops file and line together.
    // Negative numbers are printed as unsigned 32-bit values, so -1 becomes 4294967295, while the
    // record keeps -1.
    const std::vector<Case> cases = {
        {30209, "Source/CoreSystems/CoreUI.cpp", 208,
         " Code: 30209 -> Failed to create GL texture! - File: Source/CoreSystems/CoreUI.cpp - Line: 208"},
        {0, "", 0, " -> Failed to create GL texture!"},
        {-1, "f.cpp", -2, " Code: 4294967295 -> Failed to create GL texture! - File: f.cpp - Line: 4294967294"},
    };
    for (const auto& c : cases)
    {
        StdoutCapture capture;
        ErrorLog::Error("Failed to create GL texture!", c.code, 5, c.file, c.line);
        EXPECT_EQ(LineAfterTimestamp(capture.Finish()), c.expected);
    }

    const auto records = ErrorLog::Records();
    ASSERT_EQ(records.size(), 3u);
    const LogRecord& first = records[0];
    EXPECT_EQ(first["message"], "Failed to create GL texture!");
    EXPECT_EQ(first["error_code"], 30209);
    EXPECT_TRUE(first["detailed_message"].is_null());
    // The third argument, 5, goes into the record but does not appear in the printed line.
    EXPECT_EQ(first["error_number"], 5);
    EXPECT_EQ(first["file"], "Source/CoreSystems/CoreUI.cpp");
    EXPECT_EQ(first["line"], 208);
    EXPECT_EQ(first["log_index"], 0);
    EXPECT_TRUE(TestSupport::FitsShape(first["time"].get<std::string>(), TimestampShape));
    EXPECT_EQ(records[2]["error_code"], -1);
    EXPECT_EQ(records[2]["log_index"], 2);
    EXPECT_EQ(ErrorLog::ErrorCount(), 3u);
}

TEST_F(ErrorLogTest, InfoAndWindowsErrorsAreNotCounted)
{
    EXPECT_EQ(ErrorLog::LastError(), "");
    ErrorLog::ErrorNoCode("first", 0, "", 0);
    // The wide text is stored as UTF-8: U+00E9 becomes the two bytes C3 A9 checked below.
    ErrorLog::ErrorNoCodeW(L"caf\u00E9", 0, "", 0);
    {
        StdoutCapture capture;
        ErrorLog::Info("Next window state: LOADING_APP", "Source/x.cpp", 2137);
        ErrorLog::WinError("Open failed", 12002, "", 0);
        capture.Finish();
    }
    // Four calls give four records but two errors. Info and WinError neither raise the count nor
    // replace the last error, which is still the text of ErrorNoCodeW.
    EXPECT_EQ(ErrorLog::ErrorCount(), 2u);
    EXPECT_EQ(ErrorLog::LastError(), "caf\xC3\xA9");

    const auto records = ErrorLog::Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_FALSE(records[2].contains("error_code"));
    // An Info record holds an empty string here, whereas an Error record holds null.
    EXPECT_EQ(records[2]["detailed_message"], "");
    EXPECT_EQ(records[2]["error_number"], 0);
    EXPECT_EQ(records[2]["line"], 2137);
    EXPECT_FALSE(records[3].contains("error_code"));
    EXPECT_EQ(records[3]["detailed_message"], "ERROR_INTERNET_TIMEOUT");
    EXPECT_EQ(records[3]["error_number"], 12002);

    ErrorLog::AddUserMessage("");
    ErrorLog::AddUserMessage("Archive piece 3 retried");
    ErrorLog::Clear();
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
    EXPECT_EQ(ErrorLog::LastError(), "");
    EXPECT_TRUE(ErrorLog::Records().empty());
    // Clear leaves the user messages alone, and the empty one was never stored, so a single text
    // remains.
    EXPECT_EQ(ErrorLog::UserMessages(), std::vector<std::string>{"Archive piece 3 retried"});
}

TEST_F(ErrorLogTest, InfoLine)
{
    StdoutCapture capture;
    ErrorLog::InfoW(L"Next window state: LOADING_APP", "Source/CoreSystems/CoreInterface.cpp", 2137);
    EXPECT_EQ(LineAfterTimestamp(capture.Finish()),
              " -> Next window state: LOADING_APP - File: Source/CoreSystems/CoreInterface.cpp - Line: 2137");
}

TEST_F(ErrorLogTest, WindowsErrorLine)
{
    struct Case
    {
        std::uint32_t number;
        std::string expectedTail;
    };
    // The number is printed in hex without padding: 12002 is 0x2ee2. Of the numbers here, those
    // from 12000 to 12191 get a blank after them even when no name follows, but 0 gets none.
    const std::vector<Case> cases = {
        {12002, "2ee2 ERROR_INTERNET_TIMEOUT"},
        {12000, "2ee0 "},
        {12152, "2f78 "},
        {12191, "2f9f "},
        {0, "0"},
    };
    for (const auto& c : cases)
    {
        StdoutCapture capture;
        ErrorLog::WinError("Request failed", c.number, "", 0);
        EXPECT_EQ(LineAfterTimestamp(capture.Finish()), " -> Request failed Error code: 0x" + c.expectedTail)
            << c.number;
    }

    // A system error gets its message text as the system gives it (CR LF included,
    // inserts not expanded); file and line follow it.
    const std::vector<std::pair<std::uint32_t, std::string>> systemCases = {
        {5, "5 Windows error message: Access is denied.\r\n"},
        {193, "c1 Windows error message: %1 is not a valid Win32 application.\r\n"},
    };
    for (const auto& [number, expectedTail] : systemCases)
    {
        StdoutCapture capture;
        ErrorLog::WinError("Open failed", number, "a.cpp", 9);
        // LineAfterTimestamp strips just the final CR LF, so the one inside the system's text is
        // still there to compare.
        EXPECT_EQ(LineAfterTimestamp(capture.Finish()),
                  " -> Open failed Error code: 0x" + expectedTail + " - File: a.cpp - Line: 9");
        const auto record = ErrorLog::Records().back();
        EXPECT_EQ(record["error_number"], number);
        // The record keeps the message alone, so the expected text is what follows the first ": ",
        // for example "Access is denied." with its CR LF.
        EXPECT_EQ(record["detailed_message"], expectedTail.substr(expectedTail.find(": ") + 2));
    }

    // A number the system has no text for: the line goes on with the file part.
    StdoutCapture capture;
    ErrorLog::WinError("Odd failure", 0xE0001234u, "b.cpp", 4);
    EXPECT_EQ(LineAfterTimestamp(capture.Finish()), " -> Odd failure Error code: 0xe0001234 - File: b.cpp - Line: 4");
    const auto record = ErrorLog::Records().back();
    // With no text to be found the detail is empty, yet the number is still recorded in full.
    EXPECT_EQ(record["detailed_message"], "");
    EXPECT_EQ(record["error_number"], 0xE0001234u);
    EXPECT_EQ(ErrorLog::ErrorCount(), 0u);
}

// The count over 11990 to 12199 catches a name too many or too few, and the samples pin the edges
// of gaps, such as 12034 named, 12035 not and 12036 named again.
TEST(WinInetErrorName, HoldsExactlyTheNamedRanges)
{
    std::size_t named = 0;
    for (std::uint32_t n = 11990; n < 12200; ++n)
        if (!WinInetErrorName(n).empty())
            ++named;
    EXPECT_EQ(named, 70u);
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {12001, "ERROR_INTERNET_OUT_OF_HANDLES"},
        {12034, "ERROR_INTERNET_NEED_UI"},
        {12035, ""},
        {12036, "ERROR_INTERNET_HANDLE_EXISTS"},
        {12051, ""},
        {12057, "ERROR_INTERNET_SEC_CERT_REV_FAILED"},
        {12157, "ERROR_INTERNET_SECURITY_CHANNEL_ERROR"},
        {12168, ""},
        {12175, "ERROR_INTERNET_DECODING_FAILED"},
        {12176, ""},
        {0, ""},
    };
    for (const auto& [number, name] : cases)
        EXPECT_EQ(WinInetErrorName(number), name) << number;
}

TEST(ThreadedErrorLog, EightThreadsLogWholeLinesInRecordOrder)
{
    ErrorLog::Clear();
    constexpr int Threads = 8;
    constexpr int PerThread = 200;
    StdoutCapture capture;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
            {
                const std::string message = "thread " + std::to_string(t) + " message " + std::to_string(i);
                // Even numbers log errors and odd ones infos, so half of the 1600 records count as
                // errors. The code is t + 1 because a code of 0 would drop the "Code:" part.
                if (i % 2 == 0)
                    ErrorLog::Error(message, t + 1, 0, "w.cpp", i + 1);
                else
                    ErrorLog::Info(message, "w.cpp", i + 1);
            }
        });
    for (auto& w : workers)
        w.join();
    // The capture ends only after all workers are joined; otherwise lines still being printed
    // would be missing.
    const std::string printed = capture.Finish();

    const auto records = ErrorLog::Records();
    ASSERT_EQ(records.size(), std::size_t(Threads * PerThread));
    EXPECT_EQ(ErrorLog::ErrorCount(), std::size_t(Threads * PerThread / 2));

    // Each printed line is whole and in the same order as the records.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < printed.size();)
    {
        const auto end = printed.find("\r\n", start);
        // Messages hold no CR LF, so each one found ends a line; text left over without one means
        // a broken line.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(printed.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), records.size());
    std::vector<int> nextPerThread(Threads, 0);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(records[i]["log_index"], i);
        const std::string message = records[i]["message"];
        // The search starts at "-> " and so passes over the code that only error lines carry.
        EXPECT_NE(lines[i].find("-> " + message + " - File: w.cpp"), std::string::npos) << lines[i];
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "thread %d message %d", &t, &n), 2);
        // Threads may interleave freely, but within one thread the messages must appear as 0, 1, 2
        // and so on.
        EXPECT_EQ(n, nextPerThread[t]++);
    }
    ErrorLog::Clear();
}
} // namespace
