/*
 * Takes a file into memory, cuts it into lines and passes them through IniParser into a document.
 * The lines can be taken once: ReadLines releases the content, so a later ReadDocument adds
 * nothing, though it still returns true for an opened file.
 */
#include "System/IniReader.h"

#include "Platform/FileReplace.h"
#include "System/IniParser.h"
#include "System/TextConversions.h"

IniReader::IniReader(const std::string& path, bool keepLines)
{
    Opened = !path.empty() && Platform::ReadWholeFile(ToWide(path), Content);
    if (keepLines)
        KeptLines = std::make_shared<std::vector<std::string>>();
}

std::vector<std::string> IniReader::ReadLines()
{
    std::vector<std::string> lines;
    if (!Opened || Content.empty())
        return lines;
    std::string current;
    for (char c : Content)
    {
        if (c == '\n')
        {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        }
        else if (c != '\r' && c != '\0')
        {
            current.push_back(c);
        }
    }
    lines.push_back(std::move(current));
    Content.clear();
    Content.shrink_to_fit();
    return lines;
}

bool IniReader::ReadDocument(IniDocument& document)
{
    if (!Opened)
        return false;
    std::string sectionName;
    // A flag is needed because "[]" is a valid header with an empty name.
    bool seenHeader = false;
    std::string name;
    std::string value;
    for (std::string& line : ReadLines())
    {
        // ParseLine works on its own copy, so the line is still untouched when it is moved into
        // the kept list below.
        const IniLineKind kind = IniParser::ParseLine(line, name, value);
        bool keep = kind != IniLineKind::Other;
        switch (kind)
        {
        case IniLineKind::Section:
            sectionName = name;
            seenHeader = true;
            document.GetOrAddSection(sectionName);
            break;
        case IniLineKind::KeyValue:
            if (seenHeader)
                document.GetOrAddSection(sectionName).GetOrAddValue(name) = value;
            else
                keep = false;
            break;
        default:
            break;
        }
        if (keep && KeptLines)
            KeptLines->push_back(std::move(line));
    }
    return true;
}
