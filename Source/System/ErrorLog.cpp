// Placeholder implementation; replaced by the full error log.
#include "System/ErrorLog.h"
#include "System/TextConversions.h"

#include <cstdio>

void ErrorLog::Error(const std::string& m, std::int32_t, std::int32_t, const std::string&, std::int32_t) { std::printf("%s\r\n", m.c_str()); }
void ErrorLog::ErrorNoCode(const std::string& m, std::int32_t n, const std::string& f, std::int32_t l) { Error(m, 0, n, f, l); }
void ErrorLog::ErrorW(const std::wstring& m, std::int32_t c, std::int32_t n, const std::string& f, std::int32_t l) { Error(ToNarrow(m), c, n, f, l); }
void ErrorLog::ErrorNoCodeW(const std::wstring& m, std::int32_t n, const std::string& f, std::int32_t l) { Error(ToNarrow(m), 0, n, f, l); }
void ErrorLog::Info(const std::string& m, const std::string&, std::int32_t) { std::printf("%s\r\n", m.c_str()); }
void ErrorLog::InfoW(const std::wstring& m, const std::string& f, std::int32_t l) { Info(ToNarrow(m), f, l); }
void ErrorLog::WinError(const std::string& m, std::uint32_t, const std::string& f, std::int32_t l) { Info(m, f, l); }
void ErrorLog::WinErrorW(const std::wstring& m, std::uint32_t n, const std::string& f, std::int32_t l) { WinError(ToNarrow(m), n, f, l); }
void ErrorLog::Clear() {}
std::size_t ErrorLog::ErrorCount() { return 0; }
std::string ErrorLog::LastError() { return {}; }
void ErrorLog::AddUserMessage(const std::string&) {}
std::string WinInetErrorName(std::uint32_t) { return {}; }
