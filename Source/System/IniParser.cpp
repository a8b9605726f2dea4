/*
 * Sorts one trimmed line into a kind and takes the name and value out of it. The tests run in a
 * fixed order, comment, section, then key, and a "[" line without a "]" falls through and may
 * still be a key line.
 */
#include "System/IniParser.h"

#include "System/IniText.h"

IniLineKind IniParser::ParseLine(std::string line, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    IniTrim(line);
    if (line.empty())
        return IniLineKind::None;
    if (line[0] == ';')
        return IniLineKind::Comment;

    if (line[0] == '[')
    {
        const std::size_t comment = line.find(';');
        if (comment != std::string::npos)
            line.erase(comment);
        // The last "]" closes the header, so "[a]b]" names the section "a]b".
        const std::size_t close = line.rfind(']');
        if (close != std::string::npos && close > 0)
        {
            name = line.substr(1, close - 1);
            IniTrim(name);
            return IniLineKind::Section;
        }
    }

    // "\=" and two blanks have the same length, so positions carry over to the line.
    std::string masked = line;
    // For "a\=b=c" the masked copy is "a  b=c", so the split falls at position 4.
    IniReplaceAll(masked, "\\=", "  ");
    const std::size_t equals = masked.find('=');
    if (equals == std::string::npos)
        return IniLineKind::Other;

    name = line.substr(0, equals);
    IniTrim(name);
    IniReplaceAll(name, "\\=", "=");
    value = line.substr(equals + 1);
    IniTrim(value);
    return IniLineKind::KeyValue;
}
