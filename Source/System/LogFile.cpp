/*
 * Writes the error log's records as text to a given path, or to "logfile.txt" beside the program.
 * The log's lock is held from the choice of the path to the end of the write, so the records are
 * formatted and appended under one lock. An existing file is continued unless it has grown past
 * the size limit, in which case its removal is tried first.
 */
#include "System/ErrorLog.h"

#include "Platform/AppendFile.h"
#include "System/ErrorLogState.h"
#include "System/FileChanges.h"
#include "System/FileQueries.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"

#include <exception>

namespace
{
constexpr std::int64_t LargestKeptLogFile = 10485760;
// Stands between records and not after the last one, so text appended to an existing file has to
// begin with it.
constexpr char RecordSeparator[] = "\t\n";

// A field that is missing or holds another type gives an empty text, so one incomplete record does
// not stop the log.
std::string TextField(const LogRecord& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing or non-numeric field counts as 0, which LogFileText treats as having no code.
std::int64_t NumberField(const LogRecord& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_number() ? found->get<std::int64_t>() : 0;
}

std::string LogFileText(const std::vector<LogRecord>& records, bool appendToKeptFile)
{
    std::string text = appendToKeptFile ? RecordSeparator : "";
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const LogRecord& record = records[i];
        if (i != 0)
            text += RecordSeparator;
        text += TextField(record, "time");
        const std::int64_t code = NumberField(record, "error_code");
        // With code 10450 a record reads "time -> (message)" with " - Code: 10450" put in after
        // the time; zero and negative codes are left out.
        if (code > 0)
            text += " - Code: " + std::to_string(code);
        text += " -> (" + TextField(record, "message") + ")";
        text += " - File: " + TextField(record, "file");
        text += " - Line: " + std::to_string(NumberField(record, "line"));
    }
    return text;
}
} // namespace

void ErrorLog::WriteFile(const std::wstring& path)
{
    ErrorLogState& state = GetErrorLogState();
    ScopedCriticalSection lock(state.lock);
    try
    {
        const std::wstring filePath = path.empty() ? GetContainingFolder(GetModulePath()) + L"\\logfile.txt" : path;
        // The folder is not created: without it nothing is written.
        if (!DirectoryExists(GetContainingFolder(filePath)))
            return;
        bool kept = false;
        if (FileExists(filePath))
        {
            // The full size: a file past 4 GiB must not pass for a small one.
            if (GetFileSizeBytes(filePath) > LargestKeptLogFile)
                RemoveFile(filePath);
            // A file that could not be deleted still gets its separator.
            kept = FileExists(filePath);
        }
        Platform::AppendToFileNoFollow(filePath, LogFileText(state.records, kept));
    }
    catch (const std::exception&)
    {
        // Writing the log at shutdown has nobody left to report to.
    }
}
