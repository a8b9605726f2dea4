/*
 * Turns each logging call into one text line on standard output and one JSON record kept in
 * memory. The other variants convert or fill in arguments and hand on to Error, Info or WinError,
 * which take the lock, build line and record, store the record and print. Only Error also adds to
 * errorMessages, which ErrorCount and LastError read, so infos and Windows errors change neither.
 * User messages are a separate list that is neither printed nor recorded. MakeRecord relies on its
 * caller holding the lock.
 */
#include "System/ErrorLog.h"

#include "Platform/HttpErrors.h"
#include "Platform/LastError.h"
#include "System/ErrorLogState.h"
#include "System/TextConversions.h"
#include "System/Timer.h"

#include <cstdio>

ErrorLogState& GetErrorLogState()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the state's own lock is set up before anyone can take it.
    static ErrorLogState* state = new ErrorLogState();
    return *state;
}

namespace
{
// The state exists before the entry point runs.
[[maybe_unused]] const ErrorLogState& StateAtStartUp = GetErrorLogState();

// Prints the bits as unsigned: -1 comes out as 4294967295. The JSON record keeps the signed value,
// so line and record differ for negative numbers.
std::string Decimal(std::int32_t value)
{
    return std::to_string(static_cast<std::uint32_t>(value));
}

std::string Hexadecimal(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

void AppendFileAndLine(std::string& text, const std::string& file, std::int32_t line)
{
    if (!file.empty())
        text += " - File: " + file;
    if (line != 0)
        text += " - Line: " + Decimal(line);
}

LogRecord MakeRecord(const ErrorLogState& state, const std::string& message, const std::string& file,
                     std::int32_t line)
{
    LogRecord record = LogRecord::object();
    record["time"] = Timer::TimestampText();
    record["message"] = message;
    record["file"] = file;
    record["line"] = line;
    // The position the record is about to take, so it must be stored under the same lock before
    // another is made. The first gets 0, and numbering starts at 0 again after Clear.
    record["log_index"] = state.records.size();
    return record;
}

void WriteLine(const std::string& text)
{
    // The text is an argument, not the format, so a percent sign in a message is printed as it is.
    std::printf("%s\r\n", text.c_str());
    // At once, so a crash or a killed run still leaves its last lines.
    std::fflush(stdout);
}
} // namespace

void ErrorLog::Error(const std::string& message, std::int32_t code, std::int32_t errorNumber,
                     const std::string& file, std::int32_t line)
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    std::string text = Timer::TimestampText();
    if (code != 0)
        text += " Code: " + Decimal(code);
    text += " -> " + message;
    AppendFileAndLine(text, file, line);

    LogRecord record = MakeRecord(state, message, file, line);
    record["error_code"] = code;
    // Null here, whereas Info and WinError store a text, so readers of the records must accept
    // both types.
    record["detailed_message"] = nullptr;
    record["error_number"] = errorNumber;
    state.records.push_back(std::move(record));
    state.errorMessages.push_back(message);
    WriteLine(text);
}

void ErrorLog::ErrorNoCode(const std::string& message, std::int32_t errorNumber, const std::string& file,
                           std::int32_t line)
{
    Error(message, 0, errorNumber, file, line);
}

void ErrorLog::ErrorW(const std::wstring& message, std::int32_t code, std::int32_t errorNumber,
                      const std::string& file, std::int32_t line)
{
    Error(ToNarrow(message), code, errorNumber, file, line);
}

void ErrorLog::ErrorNoCodeW(const std::wstring& message, std::int32_t errorNumber, const std::string& file,
                            std::int32_t line)
{
    Error(ToNarrow(message), 0, errorNumber, file, line);
}

void ErrorLog::Info(const std::string& message, const std::string& file, std::int32_t line)
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    std::string text = Timer::TimestampText() + " -> " + message;
    AppendFileAndLine(text, file, line);

    LogRecord record = MakeRecord(state, message, file, line);
    record["detailed_message"] = "";
    record["error_number"] = 0;
    state.records.push_back(std::move(record));
    WriteLine(text);
}

void ErrorLog::InfoW(const std::wstring& message, const std::string& file, std::int32_t line)
{
    Info(ToNarrow(message), file, line);
}

void ErrorLog::WinError(const std::string& message, std::uint32_t windowsError, const std::string& file,
                        std::int32_t line)
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    std::string text = Timer::TimestampText() + " -> " + message + " Error code: 0x" + Hexadecimal(windowsError);
    std::string detail;
    // Numbers in this range get the name of their constant instead of a system lookup. Of the
    // rest, Success leaves detail empty and the others get the system's text.
    if (windowsError >= Platform::HttpError::RangeFirst && windowsError <= Platform::HttpError::RangeLast)
    {
        detail = WinInetErrorName(windowsError);
        text += " " + detail;
    }
    else if (windowsError != Platform::ErrorNumber::Success)
    {
        // Taken as the system gives it: inserts such as "%1" are never expanded.
        detail = ToNarrow(Platform::GetSystemErrorText(windowsError));
        if (!detail.empty())
            text += " Windows error message: " + detail;
    }
    AppendFileAndLine(text, file, line);

    LogRecord record = MakeRecord(state, message, file, line);
    record["detailed_message"] = detail;
    record["error_number"] = windowsError;
    state.records.push_back(std::move(record));
    WriteLine(text);
}

void ErrorLog::WinErrorW(const std::wstring& message, std::uint32_t windowsError, const std::string& file,
                         std::int32_t line)
{
    WinError(ToNarrow(message), windowsError, file, line);
}

void ErrorLog::Clear()
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    state.errorMessages.clear();
    state.records.clear();
}

std::size_t ErrorLog::ErrorCount()
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    return state.errorMessages.size();
}

std::string ErrorLog::LastError()
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    // Calling back() on an empty list is undefined, hence the test. The result is copied before
    // the lock is released, so a concurrent Clear cannot invalidate it.
    return state.errorMessages.empty() ? std::string() : state.errorMessages.back();
}

void ErrorLog::AddUserMessage(const std::string& text)
{
    if (text.empty())
        return;
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    state.userMessages.push_back(text);
}

std::vector<LogRecord> ErrorLog::Records()
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    return state.records;
}

std::vector<std::string> ErrorLog::UserMessages()
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    return state.userMessages;
}
