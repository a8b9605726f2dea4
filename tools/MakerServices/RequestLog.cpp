/*
 * Appends one JSON line per record to the log file, under a mutex shared with the numbering so
 * that concurrent requests neither mix lines nor share a number.
 */
#include "RequestLog.h"

#include <nlohmann/json.hpp>

namespace MakerServices
{
RequestLog::RequestLog(const std::string& file) : m_out(file, std::ios::app) {}

std::uint64_t RequestLog::NextNumber()
{
    std::lock_guard lock(m_mutex);
    return ++m_next;
}

void RequestLog::Write(const RequestRecord& record)
{
    nlohmann::json line = {{"n", record.number},        {"method", record.method}, {"target", record.target},
                           {"host", record.host},       {"headers", record.headers}, {"body", record.body},
                           {"status", record.status},   {"bytes", record.bytes},   {"fault", record.fault},
                           {"completed", record.completed},
                           {"phase", record.finished ? "end" : "start"}};
    std::lock_guard lock(m_mutex);
    // Request text may hold invalid UTF-8, on which dump would throw by default; replace
    // substitutes the bad bytes.
    m_out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    m_out.flush();
}
} // namespace MakerServices
