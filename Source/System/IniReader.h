#pragma once
// Reading one INI file: its lines, and a document parsed from them.

#include "System/IniDocument.h"

#include <memory>
#include <string>
#include <vector>

class IniReader
{
public:
    // path: UTF-8, a Windows path or relative to the working folder. The whole file is
    // taken in at construction; keepLines makes the list that a merge writes back.
    IniReader(const std::string& path, bool keepLines);

    bool IsOpen() const { return Opened; }

    // Line feed ends a line; carriage returns and NUL bytes are dropped; the text after the
    // last line feed is the last line, even when empty. An empty file gives no lines.
    std::vector<std::string> ReadLines();

    // Adds the file's sections and keys (after the first header) to document; false when
    // the file is not open. The document is not emptied first.
    bool ReadDocument(IniDocument& document);

    // Null unless asked for at construction; outlives the reader.
    std::shared_ptr<std::vector<std::string>> GetKeptLines() const { return KeptLines; }

private:
    bool Opened = false;
    std::string Content;
    std::shared_ptr<std::vector<std::string>> KeptLines;
};
