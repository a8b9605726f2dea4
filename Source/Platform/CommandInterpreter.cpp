// The interpreter and task-scheduler command lines the program hands to the
// system, read into plans of plain steps and carried over between processes.
//
// Sections: words | commands | scheduled tasks | numbers | plans
#include "Platform/CommandInterpreter.h"

#include "Platform/LocalTime.h"
#include "Platform/PathTranslation.h"
#include "Platform/PlatformConfig.h"
#include "Platform/TextRules.h"
#include "Platform/Utf8.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace Platform
{
namespace
{
// Only these three kinds reach the parsers; "&&", "<" and "|" already fail in Tokenize.
enum class TokenKind
{
    Word,
    Sequence, // "&"
    Redirect, // ">" and its target in Text
};

// Quoted outlives the removal of the quotes because it changes the meaning of a word: a quoted
// "/x" is an operand rather than an option, and a quoted first word after start is the window
// title.
struct Token
{
    TokenKind Kind = TokenKind::Word;
    std::wstring Text;
    bool Quoted = false; // any part of the word stood in quotes
};

// ---- words ----

bool IsOperator(wchar_t c) { return c == L'&' || c == L'>' || c == L'<' || c == L'|'; }

// One word by the Windows argument rules: quotes group, backslashes escape a
// quote only when they stand right before it. Outside quotes a blank or an
// operator ends the word.
std::size_t ReadWord(const std::wstring& s, std::size_t i, Token& word)
{
    bool inQuotes = false;
    const std::size_t n = s.size();
    while (i < n)
    {
        const wchar_t c = s[i];
        if (!inQuotes && (IsBlank(c) || IsOperator(c)))
            break;
        if (c == L'\\')
        {
            // The run of backslashes is counted first, since its meaning depends on what follows
            // it. Before a quote each pair gives one backslash: three and a quote give one
            // backslash and a literal quote, two and a quote give one backslash and leave the
            // quote for the next pass to open or close a group. Before anything else all are kept,
            // so C:\dir\file needs no escaping.
            std::size_t count = 0;
            while (i < n && s[i] == L'\\')
            {
                ++count;
                ++i;
            }
            if (i < n && s[i] == L'"')
            {
                word.Text.append(count / 2, L'\\');
                if (count % 2 == 1)
                {
                    word.Text += L'"';
                    ++i;
                }
            }
            else
                word.Text.append(count, L'\\');
            continue;
        }
        if (c == L'"')
        {
            word.Quoted = true;
            // Inside quotes a doubled quote stands for one literal quote and the group stays open.
            if (inQuotes && i + 1 < n && s[i + 1] == L'"')
            {
                word.Text += L'"';
                i += 2;
                continue;
            }
            // A quote only toggles the state, so quoted and bare pieces join into one word: a" b"c
            // reads as "a bc". A group that is never closed runs to the end of the text.
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        word.Text += c;
        ++i;
    }
    return i;
}

// Each pass skips blanks and reads one token, so operators need no blanks around them: "a&b" gives
// three tokens. On failure the tokens read so far stay in the list, and callers must not use them.
bool Tokenize(const std::wstring& s, std::vector<Token>& tokens, std::string& error)
{
    std::size_t i = 0;
    while (true)
    {
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i >= s.size())
            return true;
        const wchar_t c = s[i];
        if (c == L'&')
        {
            if (i + 1 < s.size() && s[i + 1] == L'&')
            {
                error = "conditional sequences are not supported";
                return false;
            }
            tokens.push_back({TokenKind::Sequence, L"&", false});
            ++i;
            continue;
        }
        if (c == L'>')
        {
            ++i;
            while (i < s.size() && IsBlank(s[i]))
                ++i;
            // The target may come out empty, for a ">" at the end of the text or the first one of
            // ">>". It is still stored, and SplitCommands then refuses it because it is not NUL.
            Token target;
            target.Kind = TokenKind::Redirect;
            i = ReadWord(s, i, target);
            tokens.push_back(target);
            continue;
        }
        if (c == L'<' || c == L'|')
        {
            error = "pipes and input redirection are not supported";
            return false;
        }
        // The character here is neither blank nor operator, so ReadWord moves at least one place
        // and the loop always advances.
        Token word;
        i = ReadWord(s, i, word);
        tokens.push_back(word);
    }
}

// ---- commands ----

bool IsOption(const Token& word) { return !word.Quoted && !word.Text.empty() && word.Text[0] == L'/'; }

// An empty result from ToHostPath counts as failure, so no step is ever built with an empty path
// from here.
bool MapPath(const Token& word, std::string& host, std::string& error)
{
    host = ToHostPath(word.Text);
    if (host.empty())
    {
        error = "path cannot be mapped: " + WideToUtf8(word.Text);
        return false;
    }
    return true;
}

// The whole text must be a number: "5s" stops before the end and fails, as does empty text. A
// minus sign is accepted, so callers check the range themselves.
bool ParseInteger(const std::wstring& text, long& value)
{
    const std::string narrow = WideToUtf8(text);
    const char* end = narrow.data() + narrow.size();
    const auto result = std::from_chars(narrow.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// A command's name (lower case) and its words after it, options (lower case)
// apart from operands; start takes every word as an operand.
struct CommandWords
{
    std::wstring Name;
    std::vector<Token> Operands;
    std::vector<std::wstring> Options;
};

// Needs at least one word, which SplitCommands ensures by refusing empty commands. For start the
// order of all words is kept, because options after the program belong to that program.
CommandWords SplitWords(const std::vector<Token>& words)
{
    CommandWords command;
    command.Name = LowerAscii(words[0].Text);
    for (std::size_t i = 1; i < words.size(); ++i)
    {
        if (IsOption(words[i]) && command.Name != L"start")
            command.Options.push_back(LowerAscii(words[i].Text));
        else
            command.Operands.push_back(words[i]);
    }
    return command;
}

// An unknown option fails the command instead of being ignored, since the command would otherwise
// do something else than was asked.
bool OnlyOptions(const CommandWords& command, std::initializer_list<const wchar_t*> allowed, std::string& error)
{
    for (const std::wstring& option : command.Options)
    {
        bool known = false;
        for (const wchar_t* a : allowed)
            known = known || option == a;
        if (!known)
        {
            error = "unsupported option " + WideToUtf8(option) + " of " + WideToUtf8(command.Name);
            return false;
        }
    }
    return true;
}

// TIMEOUT /T seconds [/NOBREAK]
bool ParseTimeout(const std::vector<Token>& words, CommandPlan& plan, std::string& error)
{
    // Works on the raw words, because the number belongs to the /T before it and SplitWords would
    // part the two. The start value of -1 lies outside the accepted range.
    long seconds = -1;
    bool haveSeconds = false;
    for (std::size_t i = 1; i < words.size(); ++i)
    {
        const std::wstring word = LowerAscii(words[i].Text);
        if (word == L"/nobreak" && !words[i].Quoted)
            continue;
        // A /T without a following whole number does not match here and ends in the error below.
        // When /T is repeated, the last one counts.
        if (word == L"/t" && !words[i].Quoted && i + 1 < words.size() && ParseInteger(words[i + 1].Text, seconds))
        {
            haveSeconds = true;
            ++i;
            continue;
        }
        error = "unsupported TIMEOUT argument " + WideToUtf8(words[i].Text);
        return false;
    }
    if (!haveSeconds || seconds < 0 || seconds > 99999)
    {
        error = "TIMEOUT needs /T with 0 to 99999 seconds";
        return false;
    }
    CommandStep step;
    step.Kind = CommandStepKind::Pause;
    // The range check applies to the seconds as written; scaling comes after it, so 10 seconds at
    // a scale of 0.5 are stored as 5.
    step.Seconds = static_cast<double>(seconds) * PlatformConfig::TimeScale();
    plan.Steps.push_back(step);
    return true;
}

// The accepted options are only checked; the step carries nothing but the two paths.
bool ParseXcopy(const CommandWords& command, CommandPlan& plan, std::string& error)
{
    if (!OnlyOptions(command, {L"/s", L"/q", L"/y", L"/f"}, error))
        return false;
    if (command.Operands.size() != 2)
    {
        error = "xcopy needs a source and a target";
        return false;
    }
    CommandStep step;
    step.Kind = CommandStepKind::Copy;
    // Both slots exist before mapping, so that MapPath can write straight into them. The step
    // joins the plan only once both paths are mapped.
    step.Operands.resize(2);
    if (!MapPath(command.Operands[0], step.Operands[0], error) ||
        !MapPath(command.Operands[1], step.Operands[1], error))
        return false;
    plan.Steps.push_back(step);
    return true;
}

// Del and erase for files, rmdir and rd for empty folders: one step per path.
bool ParseRemove(const CommandWords& command, CommandStepKind kind, CommandPlan& plan, std::string& error)
{
    const bool folder = kind == CommandStepKind::RemoveFolder;
    if (folder ? !OnlyOptions(command, {L"/q"}, error) : !OnlyOptions(command, {L"/f", L"/q"}, error))
        return false;
    if (command.Operands.empty())
    {
        error = WideToUtf8(command.Name) + " needs a path";
        return false;
    }
    // Steps for earlier paths are already in the plan when a later path fails; ParseCommandLine
    // clears the plan in that case, so none of them survives.
    for (const Token& operand : command.Operands)
    {
        CommandStep step;
        step.Kind = kind;
        step.Operands.resize(1);
        if (!MapPath(operand, step.Operands[0], error))
            return false;
        plan.Steps.push_back(step);
    }
    return true;
}

// start ["title"] program [arguments...]
bool ParseStart(const CommandWords& command, CommandPlan& plan, std::string& error)
{
    // A quoted first operand is taken as the title whatever it holds. In start "" "C:\a.exe" /s
    // the empty title is skipped, C:\a.exe is the program and /s its argument; start "C:\a.exe"
    // alone has no program left and fails.
    const std::vector<Token>& operands = command.Operands;
    std::size_t at = 0;
    if (!operands.empty() && operands[0].Quoted)
        ++at; // the window title
    if (at >= operands.size() || IsOption(operands[at]))
    {
        error = "start needs a program (and no options)";
        return false;
    }
    CommandStep step;
    step.Kind = CommandStepKind::Start;
    // Slot 0 is always the program as a host path; EncodePlan and DecodePlan rely on a start step
    // having at least this one operand.
    step.Operands.emplace_back();
    if (!MapPath(operands[at], step.Operands[0], error))
        return false;
    // Arguments are converted to UTF-8 but not mapped, so a Windows path among them reaches the
    // program as written.
    for (std::size_t i = at + 1; i < operands.size(); ++i)
        step.Operands.push_back(WideToUtf8(operands[i].Text));
    plan.Steps.push_back(step);
    return true;
}

// One command between "&"s, appended to the plan's steps.
bool ParseCommand(const std::vector<Token>& words, CommandPlan& plan, std::string& error)
{
    // Names are compared in lower case, so "Del" and "TIMEOUT" match. ParseTimeout gets the
    // unsplit words, the others the split ones.
    const CommandWords command = SplitWords(words);
    const std::wstring& name = command.Name;
    if (name == L"timeout")
        return ParseTimeout(words, plan, error);
    if (name == L"xcopy")
        return ParseXcopy(command, plan, error);
    if (name == L"del" || name == L"erase")
        return ParseRemove(command, CommandStepKind::Delete, plan, error);
    if (name == L"rmdir" || name == L"rd")
        return ParseRemove(command, CommandStepKind::RemoveFolder, plan, error);
    if (name == L"start")
        return ParseStart(command, plan, error);
    error = "unknown command " + WideToUtf8(words[0].Text);
    return false;
}

// Commands split at "&"; only ">NUL" may redirect, and it discards output we never keep.
bool SplitCommands(const std::vector<Token>& tokens, std::size_t from, std::vector<std::vector<Token>>& commands,
                   std::string& error)
{
    // One command is open from the start and each "&" opens the next. An empty command is refused
    // both at an "&" and at the end, so "del a &" fails, and ParseCommand can rely on a first
    // word.
    commands.emplace_back();
    for (std::size_t i = from; i < tokens.size(); ++i)
    {
        const Token& token = tokens[i];
        if (token.Kind == TokenKind::Sequence)
        {
            if (commands.back().empty())
            {
                error = "empty command before \"&\"";
                return false;
            }
            commands.emplace_back();
        }
        else if (token.Kind == TokenKind::Redirect)
        {
            // An accepted redirection is dropped without a trace, so it may stand anywhere in a
            // command, even before its name.
            if (LowerAscii(token.Text) != L"nul")
            {
                error = "only >NUL is supported";
                return false;
            }
        }
        else
            commands.back().push_back(token);
    }
    if (commands.back().empty())
    {
        error = "empty command";
        return false;
    }
    return true;
}

// Serves both a direct command line and the action of a scheduled task. The first two tokens are
// the interpreter and /c, so the commands begin at index 2 and at least three tokens are needed.
// It only appends steps and leaves the delay alone.
bool ParseInterpreterLine(const std::vector<Token>& tokens, CommandPlan& plan, std::string& error)
{
    const std::wstring program = tokens.empty() ? L"" : LowerAscii(tokens[0].Text);
    if ((program != L"cmd.exe" && program != L"cmd") || tokens.size() < 3 || tokens[1].Kind != TokenKind::Word ||
        LowerAscii(tokens[1].Text) != L"/c")
    {
        error = "not a \"cmd.exe /c\" command";
        return false;
    }
    std::vector<std::vector<Token>> commands;
    if (!SplitCommands(tokens, 2, commands, error))
        return false;
    for (const std::vector<Token>& command : commands)
        if (!ParseCommand(command, plan, error))
            return false;
    return true;
}

// ---- scheduled tasks ----

// "MM/DD/YYYY" and "HH:MM[:SS]" in local time, the forms the task scheduler takes.
bool ParseStartTime(const std::wstring& date, const std::wstring& time, std::time_t& when, std::string& error)
{
    // Today's date is the default, so a task given only /ST is meant for today.
    std::tm local = LocalTimeNow();
    int month = local.tm_mon + 1, day = local.tm_mday, year = local.tm_year + 1900;
    int hour = 0, minute = 0, second = 0;
    const std::string d = WideToUtf8(date), t = WideToUtf8(time);
    // Catches a character left over after the date: in "01/02/20245" the year takes four digits,
    // the 5 lands here, and the count becomes 4 instead of 3.
    char tail = 0;
    if (!d.empty() && (std::sscanf(d.c_str(), "%2d/%2d/%4d%c", &month, &day, &year, &tail) != 3 || month < 1 ||
                       month > 12 || day < 1 || day > 31 || year < 1970))
    {
        error = "bad task date " + d;
        return false;
    }
    // Two fields mean that the seconds were left out, and they stay 0.
    const int fields = std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail);
    if ((fields != 2 && fields != 3) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
    {
        error = "bad task time " + t;
        return false;
    }
    std::tm target{};
    // The tm structure counts years from 1900 and months from 0, so 03/15/2030 becomes year 130,
    // month 2, day 15.
    target.tm_year = year - 1900;
    target.tm_mon = month - 1;
    target.tm_mday = day;
    target.tm_hour = hour;
    target.tm_min = minute;
    target.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    target.tm_isdst = -1;
    when = std::mktime(&target);
    if (when == static_cast<std::time_t>(-1))
    {
        error = "task time cannot be placed";
        return false;
    }
    return true;
}

// Collects the options first and checks them together afterwards, so their order does not matter.
// The action is then parsed as an interpreter line of its own, whose steps go into the same plan
// behind the delay.
bool ParseScheduledTask(const std::vector<Token>& tokens, CommandPlan& plan, std::string& error)
{
    if (tokens.size() < 2 || LowerAscii(tokens[1].Text) != L"/create")
    {
        error = "only \"schtasks /create\" is supported";
        return false;
    }
    std::wstring action, schedule, date, time, user = L"system";
    for (std::size_t i = 2; i < tokens.size(); ++i)
    {
        if (tokens[i].Kind != TokenKind::Word)
        {
            error = "schtasks takes no operators";
            return false;
        }
        const std::wstring option = LowerAscii(tokens[i].Text);
        // These switches are accepted without effect on the plan.
        if (option == L"/f" || option == L"/v1" || option == L"/z")
            continue;
        // /tn and /rl are listed so that their values are consumed, but neither value is kept.
        const bool takesValue = option == L"/tn" || option == L"/tr" || option == L"/sc" || option == L"/sd" ||
                                option == L"/st" || option == L"/rl" || option == L"/ru";
        if (!takesValue || i + 1 >= tokens.size() || tokens[i + 1].Kind != TokenKind::Word)
        {
            error = "unsupported schtasks argument " + WideToUtf8(tokens[i].Text);
            return false;
        }
        const std::wstring& value = tokens[++i].Text;
        if (option == L"/tr")
            action = value;
        else if (option == L"/sc")
            schedule = LowerAscii(value);
        else if (option == L"/sd")
            date = value;
        else if (option == L"/st")
            time = value;
        else if (option == L"/ru")
            user = LowerAscii(value);
    }
    if (schedule != L"once" || time.empty() || action.empty())
    {
        error = "schtasks needs /SC ONCE, /ST and /TR";
        return false;
    }
    // The task runs with the rights this process has; only SYSTEM is asked for.
    if (user != L"system")
    {
        error = "tasks run only as SYSTEM";
        return false;
    }
    std::time_t when = 0;
    if (!ParseStartTime(date, time, when, error))
        return false;
    const std::time_t now = std::time(nullptr);
    // One second of grace covers the time between composing the command and reading it: a start at
    // 12:00:00 is still taken at 12:00:01, with no delay, and refused at 12:00:02.
    if (when + 1 < now)
    {
        error = "the task's start time has passed";
        return false;
    }
    // The action is split a second time because the first pass removed only the outer quotes. /TR
    // "cmd.exe /c del \"C:\a b\"" arrives here as cmd.exe /c del "C:\a b", whose inner quotes now
    // group the path.
    std::vector<Token> actionTokens;
    if (!Tokenize(action, actionTokens, error) || !ParseInterpreterLine(actionTokens, plan, error))
        return false;
    // The difference is taken only when the start lies ahead, so the delay is never negative. It
    // is scaled like the pauses: 90 seconds at a scale of 0.1 become 9.
    plan.DelaySeconds = static_cast<double>(when > now ? when - now : 0) * PlatformConfig::TimeScale();
    return true;
}

// ---- numbers ----

std::string NumberText(double value)
{
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // whatever the locale, so a number survives the trip through EncodePlan and DecodePlan
    // unchanged. The buffer is ample for that form.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool ReadNumber(const std::string& text, double& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters are refused, and the last test turns away negative values as well as
    // NaN, which compares false.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0;
}
} // namespace

// ---- plans ----

bool ParseCommandLine(const std::wstring& commandLine, CommandPlan& plan, std::string& error)
{
    // Cleared at the start and again on failure, so a caller never sees steps of an earlier plan
    // or of a half-read line.
    plan = CommandPlan{};
    std::vector<Token> tokens;
    if (!Tokenize(commandLine, tokens, error))
        return false;
    if (tokens.empty() || tokens[0].Kind != TokenKind::Word)
    {
        error = "empty command line";
        return false;
    }
    const std::wstring program = LowerAscii(tokens[0].Text);
    const bool ok = (program == L"schtasks" || program == L"schtasks.exe")
                        ? ParseScheduledTask(tokens, plan, error)
                        : ParseInterpreterLine(tokens, plan, error);
    if (!ok)
        plan = CommandPlan{};
    return ok;
}

// Writes a flat list in which the position of an item gives its meaning, so nothing needs
// escaping. A pause of 5 seconds and one deletion give: delay, 0, pause, 5, delete, path.
// DecodePlan must know the same words and operand counts; change both together.
std::vector<std::string> EncodePlan(const CommandPlan& plan)
{
    std::vector<std::string> out{"delay", NumberText(plan.DelaySeconds)};
    for (const CommandStep& step : plan.Steps)
    {
        switch (step.Kind)
        {
        case CommandStepKind::Pause:
            out.insert(out.end(), {"pause", NumberText(step.Seconds)});
            break;
        case CommandStepKind::Copy:
            out.insert(out.end(), {"copy", step.Operands[0], step.Operands[1]});
            break;
        case CommandStepKind::Delete:
            out.insert(out.end(), {"delete", step.Operands[0]});
            break;
        case CommandStepKind::RemoveFolder:
            out.insert(out.end(), {"rmdir", step.Operands[0]});
            break;
        case CommandStepKind::Start:
            // Start is the only step of variable length, so its count, program included, goes
            // first. Without it an argument such as "pause" would be read as the next step.
            out.insert(out.end(), {"start", std::to_string(step.Operands.size())});
            out.insert(out.end(), step.Operands.begin(), step.Operands.end());
            break;
        }
    }
    return out;
}

// Reads what EncodePlan writes. After false the plan may still hold the steps read before the
// fault, so use it only after true.
bool DecodePlan(const std::vector<std::string>& in, CommandPlan& plan)
{
    plan = CommandPlan{};
    if (in.size() < 2 || in[0] != "delay" || !ReadNumber(in[1], plan.DelaySeconds))
        return false;
    std::size_t i = 2;
    auto take = [&](std::size_t count, CommandStep& step) {
        // i never passes the end of the list, so the subtraction cannot wrap, and a huge count is
        // refused here without overflowing a sum.
        if (in.size() - i < count)
            return false;
        step.Operands.assign(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + count));
        i += count;
        return true;
    };
    while (i < in.size())
    {
        const std::string kind = in[i++];
        CommandStep step;
        if (kind == "pause")
        {
            // The bounds test must come first, as the second half reads an item and moves on.
            if (i >= in.size() || !ReadNumber(in[i++], step.Seconds))
                return false;
            step.Kind = CommandStepKind::Pause;
        }
        else if (kind == "copy")
        {
            step.Kind = CommandStepKind::Copy;
            if (!take(2, step))
                return false;
        }
        else if (kind == "delete" || kind == "rmdir")
        {
            step.Kind = kind == "delete" ? CommandStepKind::Delete : CommandStepKind::RemoveFolder;
            if (!take(1, step))
                return false;
        }
        else if (kind == "start")
        {
            std::size_t count = 0;
            if (i >= in.size())
                return false;
            const std::string& countText = in[i++];
            const auto result = std::from_chars(countText.data(), countText.data() + countText.size(), count);
            // A count of 0 would make a step without a program in slot 0.
            if (result.ec != std::errc() || count == 0)
                return false;
            step.Kind = CommandStepKind::Start;
            if (!take(count, step))
                return false;
        }
        else
            return false;
        plan.Steps.push_back(step);
    }
    return true;
}
} // namespace Platform
