#pragma once
// The session both transfers open: the time-outs every connection of the program uses.

#include "Platform/HttpClient.h"

#include <cstdint>
#include <memory>
#include <string>

// A session for userAgent with its connect, send and receive time-outs set; a time-out that
// cannot be set is logged and the session still serves. Null, logged, when no session opens.
// Log lines carry the caller's file and line.
std::shared_ptr<Platform::HttpSession> OpenInternetSession(const std::wstring& userAgent, const std::string& file,
                                                           std::int32_t line);
