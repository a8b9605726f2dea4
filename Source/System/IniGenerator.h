#pragma once
// Writing a whole INI document afresh.

#include "System/IniDocument.h"

#include <string>

// A key line: the name with "=" written "\=", " = " (pretty) or "=", the trimmed value.
std::string IniKeyLine(const std::string& name, const std::string& value, bool pretty);

// Whether a section, or a key with its value, reads back as written. Refused (and
// logged, so the rest of the file is still written): a CR or LF anywhere, which would
// start a line of its own; a section name holding ";", where reading cuts a comment
// off; a key starting with ";" or "[" (read as a comment or a section) or ending in
// "\" (read as an escaped "=").
bool IniWritableSection(const std::string& name);
bool IniWritableKey(const std::string& name, const std::string& value);

class IniGenerator
{
public:
    explicit IniGenerator(std::string path) : Path(std::move(path)) {}

    void SetPretty(bool value) { Pretty = value; }

    // Lines joined by CR LF, none after the last; in the pretty form an empty line
    // between sections. An empty document gives an empty text.
    static std::string ComposeDocument(const IniDocument& document, bool pretty);

    // Replaces the file with the composed document; false when the file could not be
    // written completely (the old file is then kept).
    bool WriteDocument(const IniDocument& document);

private:
    std::string Path;
    bool Pretty = false;
};
