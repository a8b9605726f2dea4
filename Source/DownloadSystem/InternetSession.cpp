/*
 * Opens an HTTP session and sets its time-outs; only a failed open makes it return null.
 */
#include "DownloadSystem/InternetSession.h"

#include "System/ErrorLog.h"

std::shared_ptr<Platform::HttpSession> OpenInternetSession(const std::wstring& userAgent, const std::string& file,
                                                           std::int32_t line)
{
    std::shared_ptr<Platform::HttpSession> internet = Platform::HttpSession::Open(userAgent);
    if (!internet)
    {
        ErrorLog::Info("InternetOpen failed", file, line);
        return nullptr;
    }
    // Milliseconds, as the WinINet options named in the log lines count them: 10 seconds to
    // connect, two minutes each to send and to receive.
    if (!internet->SetConnectTimeout(10000))
        ErrorLog::Info("Setting INTERNET_OPTION_CONNECT_TIMEOUT failed", file, line);
    if (!internet->SetSendTimeout(120000))
        ErrorLog::Info("Setting INTERNET_OPTION_SEND_TIMEOUT failed", file, line);
    if (!internet->SetReceiveTimeout(120000))
        ErrorLog::Info("Setting INTERNET_OPTION_RECEIVE_TIMEOUT failed", file, line);
    return internet;
}
