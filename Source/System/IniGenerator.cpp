#include "System/IniGenerator.h"

#include "Platform/FileReplace.h"
#include "System/TextConversions.h"

std::string IniKeyLine(const std::string& name, const std::string& value, bool pretty)
{
    std::string line = name;
    IniReplaceAll(line, "=", "\\=");
    line += pretty ? " = " : "=";
    std::string trimmed = value;
    IniTrim(trimmed);
    return line + trimmed;
}

std::string IniGenerator::ComposeDocument(const IniDocument& document, bool pretty)
{
    std::string text;
    std::size_t remaining = document.Size();
    for (const auto& [sectionName, section] : document)
    {
        text += "[" + sectionName + "]";
        for (const auto& [key, value] : section)
            text += "\r\n" + IniKeyLine(key, value, pretty);
        if (--remaining > 0)
            text += pretty ? "\r\n\r\n" : "\r\n";
    }
    return text;
}

bool IniGenerator::WriteDocument(const IniDocument& document)
{
    if (path.empty())
        return false;
    return Platform::WriteFileReplacing(ToWide(path), ComposeDocument(document, pretty));
}
