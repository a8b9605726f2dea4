#pragma once
// Two JSON objects per request: a "start" line once the answer is decided and
// an "end" line once it was sent or cut: number, method, target, host, selected
// request headers, status, body bytes sent and the fault applied.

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
    bool finished = false; // false: the "start" record, written before the answer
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
