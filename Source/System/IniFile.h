#pragma once
// One INI file on disk: reading it into a document, writing a document afresh, and
// merging a document into the file's own lines.

#include "System/IniDocument.h"

#include <string>
#include <vector>

class IniFile
{
public:
    // UTF-8 path, a Windows path or relative to the working folder.
    explicit IniFile(std::string path) : Path(std::move(path)) {}

    const std::string& GetPath() const { return Path; }

    // Empties the document, then reads the file into it; false for an empty path or a file
    // that cannot be read.
    bool Read(IniDocument& document) const;

    // Replaces the file with the whole document. False when it could not be written
    // completely; the old file is then kept as it was.
    bool Generate(const IniDocument& document, bool pretty) const;

    // Generate for a missing file; otherwise merges the document into the file's lines
    // (comments, order, case and spacing kept) and replaces the file with the result.
    bool Write(const IniDocument& document, bool pretty) const;

    // The lines Write writes back, from the kept lines and stored document of the file.
    static std::vector<std::string> MergeLines(const std::vector<std::string>& keptLines,
                                               const IniDocument& document, const IniDocument& storedDocument,
                                               bool pretty);

private:
    std::string Path;
};
