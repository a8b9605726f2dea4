#pragma once
// The one process-wide log: a line on standard output, a record in memory and,
// for errors, the message the error screens show.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    static void WinError(const std::string& message, std::uint32_t windowsError, const std::string& file,
                         std::int32_t line);
    static void WinErrorW(const std::wstring& message, std::uint32_t windowsError, const std::string& file,
                          std::int32_t line);

    static void Clear();
    static std::size_t ErrorCount();
    static std::string LastError();
    static void AddUserMessage(const std::string& text);
};

std::string WinInetErrorName(std::uint32_t number);
