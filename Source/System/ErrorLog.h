#pragma once
// The one process-wide log: a line on standard output, a record in memory and,
// for errors, the message the error screens show. Every call runs under one
// re-entrant lock, so lines never interleave and record order is line order.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One log call: "time", "message", "error_code" (errors only), "detailed_message",
// "error_number", "file", "line", "log_index".
using LogRecord = nlohmann::json;

class ErrorLog
{
public:
    static void Error(const std::string& message, std::int32_t code, std::int32_t errorNumber,
                      const std::string& file, std::int32_t line);
    static void ErrorNoCode(const std::string& message, std::int32_t errorNumber, const std::string& file,
                            std::int32_t line);
    static void ErrorW(const std::wstring& message, std::int32_t code, std::int32_t errorNumber,
                       const std::string& file, std::int32_t line);
    static void ErrorNoCodeW(const std::wstring& message, std::int32_t errorNumber, const std::string& file,
                             std::int32_t line);
    static void Info(const std::string& message, const std::string& file, std::int32_t line);
    static void InfoW(const std::wstring& message, const std::string& file, std::int32_t line);
    // A failure with a Windows error number; not counted as an error.
    static void WinError(const std::string& message, std::uint32_t windowsError, const std::string& file,
                         std::int32_t line);
    static void WinErrorW(const std::wstring& message, std::uint32_t windowsError, const std::string& file,
                          std::int32_t line);

    // Empties the error messages and the records; the user messages stay.
    static void Clear();
    static std::size_t ErrorCount();
    // The last error message, or an empty text.
    static std::string LastError();
    // An empty text is ignored.
    static void AddUserMessage(const std::string& text);

    // Appends the records to logfile.txt (beside the executable when the path is
    // empty); nothing is written when the file's folder is missing.
    static void WriteFile(const std::wstring& path);

    // Copies taken under the lock.
    static std::vector<LogRecord> Records();
    static std::vector<std::string> UserMessages();
};

// The name of a WinINet error number's constant; empty when it has none.
std::string WinInetErrorName(std::uint32_t number);
