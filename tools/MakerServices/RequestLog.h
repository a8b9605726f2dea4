#pragma once
// One JSON object per line for every request: number, method, target, host,
// selected request headers, status, body bytes sent and the fault applied.

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace MakerServices
{
struct RequestRecord
{
    std::uint64_t number = 0;
    std::string method;
    std::string target;
    std::string host;
    std::map<std::string, std::string> headers;
    std::string body; // request body (form fields), short
    int status = 0;
    std::uint64_t bytes = 0;
    std::string fault;
    bool completed = true; // false when the connection was cut on purpose or failed
};

class RequestLog
{
public:
    explicit RequestLog(const std::string& file);
    std::uint64_t NextNumber();
    void Write(const RequestRecord& record);

private:
    std::mutex m_mutex;
    std::ofstream m_out;
    std::uint64_t m_next = 0;
};
} // namespace MakerServices
