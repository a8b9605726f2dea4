#pragma once
// Parsing of one INI line.

#include <string>

enum class IniLineKind : int
{
    None = 0,
    Comment = 1,
    Section = 2,
    KeyValue = 3,
    Other = 4,
};

class IniParser
{
public:
    // name and value are emptied, then set for sections (name) and key/value lines.
    static IniLineKind ParseLine(std::string line, std::string& name, std::string& value);
};
