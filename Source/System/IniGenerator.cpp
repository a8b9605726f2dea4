/*
 * Turns a document in memory into INI text and replaces a file with it. Each section and key is
 * checked before it is added; a refused one is logged and left out while the rest goes on. The
 * whole text is composed before the file is touched.
 */
#include "System/IniGenerator.h"

#include "Platform/FileReplace.h"
#include "System/ErrorLog.h"
#include "System/IniText.h"
#include "System/TextConversions.h"

std::string IniKeyLine(const std::string& name, const std::string& value, bool pretty)
{
    // The name is escaped but the value is not, because reading splits at the first unescaped "=".
    // Name "a=b" with value "c=d" becomes "a\=b=c=d" and reads back as the same pair.
    std::string line = name;
    IniReplaceAll(line, "=", "\\=");
    line += pretty ? " = " : "=";
    std::string trimmed = value;
    IniTrim(trimmed);
    return line + trimmed;
}

namespace
{
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool Refuse(const std::string& what)
{
    ErrorLog::ErrorNoCode("INI: not written, it would not read back as written: " + what, 0, __FILE__, __LINE__);
    return false;
}

// The refused text shown on one line.
std::string Shown(std::string text)
{
    IniReplaceAll(text, "\r", "\\r");
    IniReplaceAll(text, "\n", "\\n");
    return text;
}
} // namespace

bool IniWritableSection(const std::string& name)
{
    if (HasLineBreak(name) || name.find(';') != std::string::npos)
        return Refuse("section [" + Shown(name) + "]");
    return true;
}

bool IniWritableKey(const std::string& name, const std::string& value)
{
    // The empty() tests must come first, as back() may not be called on an empty string.
    if (HasLineBreak(name) || HasLineBreak(value) || (!name.empty() && (name[0] == ';' || name[0] == '[')) ||
        (!name.empty() && name.back() == '\\'))
        return Refuse("key " + Shown(name) + " = " + Shown(value));
    return true;
}

std::string IniGenerator::ComposeDocument(const IniDocument& document, bool pretty)
{
    std::string text;
    for (const auto& [sectionName, section] : document)
    {
        if (!IniWritableSection(sectionName))
            continue;
        // The separator depends on text already written, not on the position in the document, so a
        // refused first section leaves no empty line at the top.
        if (!text.empty())
            text += pretty ? "\r\n\r\n" : "\r\n";
        text += "[" + sectionName + "]";
        for (const auto& [key, value] : section)
            if (IniWritableKey(key, value))
                text += "\r\n" + IniKeyLine(key, value, pretty);
    }
    return text;
}

bool IniGenerator::WriteDocument(const IniDocument& document)
{
    if (Path.empty())
        return false;
    return Platform::WriteFileReplacing(ToWide(Path), ComposeDocument(document, Pretty));
}
