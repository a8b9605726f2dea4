// The command interpreter stand-in: what it accepts, what it refuses, and that
// quoted text stays data.

#include "Platform/CommandInterpreter.h"
#include "System/SelfDelete.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Platform::CommandPlan;
using Platform::CommandStep;
using Platform::CommandStepKind;

namespace
{
// Checks how Platform::ParseCommandLine turns one command line into a CommandPlan, which holds a
// delay and an ordered list of steps; the plans are compared here, not run. Lines that should be
// accepted go through Parse, and C builds the host paths that the steps are expected to carry. The
// time scale has to be configured before parsing, because the waits in the plan are already
// scaled. The final test leaves command text behind and sends a hand-built plan through EncodePlan
// and DecodePlan.
class CommandInterpreterTest : public TestSupport::PlatformRootTest
{
protected:
    // EXPECT is used because gtest's ASSERT macros need a void function. A failed parse therefore
    // still returns a plan, so callers assert the step count before they index into Steps.
    CommandPlan Parse(const std::wstring& text)
    {
        CommandPlan plan;
        std::string error;
        EXPECT_TRUE(Platform::ParseCommandLine(text, plan, error)) << error;
        return plan;
    }
    std::string C(const std::string& rest) { return root.HostPath("C:\\" + rest); }
};

TEST_F(CommandInterpreterTest, DeploymentLineBecomesStepsInOrder)
{
    // With this scale the one second of TIMEOUT /T 1 becomes a pause of 0.5.
    root.Configure({{"system", "time_scale", "0.5"}});
    // Five commands joined by & must give five steps. The >NUL after TIMEOUT is accepted and
    // leaves no trace in the plan, while redirection to a named file is refused further down.
    const CommandPlan plan = Parse(
        L"cmd.exe /c TIMEOUT /T 1 /NOBREAK >NUL & xcopy /S /Q /Y /F \"C:\\T\\update.exe\" \"C:\\D D\\update000.exe\""
        L" & Del /f /q \"C:\\T\\update.exe\" & rmdir /q \"C:\\T\" & start \"\" \"C:\\D D\\update000.exe\" -z "
        L"\"update\" \"a&b | c\" \"%PATH%\" \"$(touch x)\" \"say \\\"hi\\\"\"");
    // A TIMEOUT wait is a step of its own; DelaySeconds stays zero because the line is not a
    // scheduled task.
    EXPECT_EQ(plan.DelaySeconds, 0);
    ASSERT_EQ(plan.Steps.size(), 5u);
    EXPECT_EQ(plan.Steps[0].Kind, CommandStepKind::Pause);
    EXPECT_DOUBLE_EQ(plan.Steps[0].Seconds, 0.5); // scaled
    EXPECT_EQ(plan.Steps[1].Kind, CommandStepKind::Copy);
    EXPECT_EQ(plan.Steps[1].Operands, (std::vector<std::string>{C("T/update.exe"), C("D D/update000.exe")}));
    EXPECT_EQ(plan.Steps[2].Kind, CommandStepKind::Delete);
    EXPECT_EQ(plan.Steps[2].Operands, std::vector<std::string>{C("T/update.exe")});
    EXPECT_EQ(plan.Steps[3].Kind, CommandStepKind::RemoveFolder);
    EXPECT_EQ(plan.Steps[3].Operands, std::vector<std::string>{C("T")});
    // The empty quoted word after start is its window title. It is dropped, so the first operand
    // is the program and its arguments follow.
    EXPECT_EQ(plan.Steps[4].Kind, CommandStepKind::Start);
    // Quoted arguments arrive literally: no sequencing, piping, expansion or substitution.
    EXPECT_EQ(plan.Steps[4].Operands, (std::vector<std::string>{C("D D/update000.exe"), "-z", "update", "a&b | c",
                                                               "%PATH%", "$(touch x)", "say \"hi\""}));
}

TEST_F(CommandInterpreterTest, ScheduledTaskWaitsUntilItsDateAndTime)
{
    root.Configure({{"system", "time_scale", "0.01"}});
    // The extra 30 seconds make the seconds field of /st count. Close to midnight the start falls
    // on the next day, which /SD then carries.
    std::time_t later = std::time(nullptr) + 2 * 3600 + 30;
    std::tm local{};
    localtime_r(&later, &local);
    wchar_t when[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the two corrections. The result, such as
    // /SD 12/21/2026 /st 10:59:30, takes 27 characters of the 64.
    std::swprintf(when, 64, L"/SD %02d/%02d/%04d /st %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    // The whole action is one quoted word of /TR with its inner quotes escaped. Only after that
    // word is unwrapped does its & separate two commands, which gives the two steps below.
    const CommandPlan plan =
        Parse(L"schtasks /create /TN OrvaneCleaningCrew /TR \"cmd.exe /c Del /f /q \\\"C:\\A B\\u.exe\\\" & rmdir /q "
              L"\\\"C:\\A B\\\"\" /SC ONCE " +
              std::wstring(when) + L" /f /RL highest /ru \"SYSTEM\" /V1 /Z");
    // 7230 seconds scale to 72.3. The tolerance of 0.05 stands for 5 unscaled seconds, which
    // covers the time that passes between reading the clock and parsing.
    EXPECT_NEAR(plan.DelaySeconds, (2 * 3600 + 30) * 0.01, 0.05);
    ASSERT_EQ(plan.Steps.size(), 2u);
    EXPECT_EQ(plan.Steps[0].Kind, CommandStepKind::Delete);
    EXPECT_EQ(plan.Steps[0].Operands, std::vector<std::string>{C("A B/u.exe")});
    EXPECT_EQ(plan.Steps[1].Kind, CommandStepKind::RemoveFolder);
    EXPECT_EQ(plan.Steps[1].Operands, std::vector<std::string>{C("A B")});
}

// A start on the next day whose clock time is earlier than now: the date keeps
// it a day ahead; without the date the same time has already passed.
TEST_F(CommandInterpreterTest, SelfDeleteTaskDatedTomorrowWaitsForTomorrow)
{
    root.Configure({{"system", "time_scale", "0.01"}});
    const std::time_t now = std::time(nullptr);
    const std::time_t called = now + 24 * 3600 - 120; // the task starts a minute after this
    std::tm calledAt{};
    localtime_r(&called, &calledAt);
    // If now is 10:00 on the 21st, the call time is 09:58 on the 22nd and the task starts at 09:59
    // that day, 86340 seconds ahead, or 863.4 when scaled.
    const std::wstring text = BuildSelfDeleteCommand(L"C:\\A B\\u.exe", L"C:\\A B", calledAt);

    CommandPlan plan = Parse(text);
    EXPECT_NEAR(plan.DelaySeconds, (24 * 3600 - 60) * 0.01, 0.05);
    ASSERT_EQ(plan.Steps.size(), 2u);
    EXPECT_EQ(plan.Steps[0].Operands, std::vector<std::string>{C("A B/u.exe")});
    EXPECT_EQ(plan.Steps[1].Operands, std::vector<std::string>{C("A B")});

    std::tm nowAt{};
    localtime_r(&now, &nowAt);
    const std::size_t date = text.find(L"/SD ");
    ASSERT_NE(date, std::wstring::npos);
    // The 15 characters cut out are "/SD " (4), the date as MM/DD/YYYY (10) and the blank after it
    // (1).
    const std::wstring undated = text.substr(0, date) + text.substr(date + 15);
    std::string error;
    if (nowAt.tm_hour != 0 || nowAt.tm_min > 1) // just after midnight the undated time still lies ahead
    {
        EXPECT_FALSE(Platform::ParseCommandLine(undated, plan, error)) << std::string(undated.begin(), undated.end());
    }
}

TEST_F(CommandInterpreterTest, RefusesWhatItDoesNotKnow)
{
    // The pipe, && and file redirection entries begin with a valid Del, so a parser that stopped
    // at the first command would wrongly accept them. The last two entries hold a date in the past
    // and one that does not exist.
    const std::wstring refused[] = {
        L"",
        L"sh -c \"touch x\"",
        L"cmd.exe /k Del /f /q \"C:\\x\"",
        L"cmd.exe /c Del /f /q \"C:\\x\" | more",
        L"cmd.exe /c Del /f /q \"C:\\x\" && Del /f /q \"C:\\y\"",
        L"cmd.exe /c Del /f /q \"C:\\x\" > \"C:\\log.txt\"",
        L"cmd.exe /c Del /f /q \"C:\\x\" < \"C:\\in.txt\"",
        L"cmd.exe /c rmdir /s /q \"C:\\x\"",
        L"cmd.exe /c calc.exe",
        L"cmd.exe /c Del /f /q \"C:\\x\" & ",
        L"cmd.exe /c TIMEOUT /T -1",
        L"cmd.exe /c start /wait \"C:\\x.exe\"",
        L"cmd.exe /c Del /f /q \"\\\\server\\share\\x\"",
        L"schtasks /delete /TN x /f",
        L"schtasks /create /TN x /TR \"cmd.exe /c Del /f /q \\\"C:\\x\\\"\" /SC ONCE /st 00:00 /ru \"someone\"",
        L"schtasks /create /TN x /TR \"sh -c x\" /SC ONCE /st 00:00",
        L"schtasks /create /TN x /TR \"cmd.exe /c Del /f /q \\\"C:\\x\\\"\" /SC DAILY /st 00:00",
        L"schtasks /create /TN x /TR \"cmd.exe /c Del /f /q \\\"C:\\x\\\"\" /SC ONCE /SD 01/01/2001 /st 00:00:00",
        L"schtasks /create /TN x /TR \"cmd.exe /c Del /f /q \\\"C:\\x\\\"\" /SC ONCE /SD 13/40/2030 /st 00:00:00",
    };
    for (const std::wstring& text : refused)
    {
        // Plan and error are new for each line, so a message left by an earlier refusal cannot
        // satisfy the check for a non-empty error.
        CommandPlan plan;
        std::string error;
        EXPECT_FALSE(Platform::ParseCommandLine(text, plan, error)) << std::string(text.begin(), text.end());
        EXPECT_FALSE(error.empty());
        // A refusal must not hand out the steps read before the fault, such as the Del in front of
        // a pipe.
        EXPECT_TRUE(plan.Steps.empty());
    }
}

TEST_F(CommandInterpreterTest, PlanSurvivesTheTripToTheHelper)
{
    // The operands are chosen to upset a flat list of strings: blanks, a quote, shell syntax, an
    // empty argument, and the words start and delete, which must come back as operands and not as
    // new steps.
    CommandPlan plan;
    plan.DelaySeconds = 1.25;
    plan.Steps.push_back({CommandStepKind::Pause, {}, 0.05});
    plan.Steps.push_back({CommandStepKind::Copy, {"/a b/x\"y", "/c;d/$(e)"}, 0});
    plan.Steps.push_back({CommandStepKind::Delete, {"/a b/x"}, 0});
    plan.Steps.push_back({CommandStepKind::RemoveFolder, {"/a b"}, 0});
    plan.Steps.push_back({CommandStepKind::Start, {"/p", "-z", "", "start"}, 0});
    plan.Steps.push_back({CommandStepKind::Delete, {"delete"}, 0});

    CommandPlan back;
    ASSERT_TRUE(Platform::DecodePlan(Platform::EncodePlan(plan), back));
    EXPECT_DOUBLE_EQ(back.DelaySeconds, 1.25);
    // The count has to match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(back.Steps.size(), plan.Steps.size());
    for (std::size_t i = 0; i < plan.Steps.size(); ++i)
    {
        EXPECT_EQ(back.Steps[i].Kind, plan.Steps[i].Kind);
        EXPECT_EQ(back.Steps[i].Operands, plan.Steps[i].Operands);
        EXPECT_DOUBLE_EQ(back.Steps[i].Seconds, plan.Steps[i].Seconds);
    }

    // In order: nothing at all, a delay without a value, a negative delay, a copy lacking its
    // second path, a start that announces three operands but has one, a start without a program,
    // and an unknown step word.
    const std::vector<std::vector<std::string>> damaged = {
        {},
        {"delay"},
        {"delay", "-1"},
        {"delay", "0", "copy", "/only-one"},
        {"delay", "0", "start", "3", "/p"},
        {"delay", "0", "start", "0"},
        {"delay", "0", "format", "/"},
    };
    for (const auto& encoded : damaged)
        EXPECT_FALSE(Platform::DecodePlan(encoded, back));
}
} // namespace
