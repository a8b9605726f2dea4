#include "System/IniFile.h"

#include "Platform/FileReplace.h"
#include "System/IniGenerator.h"
#include "System/IniParser.h"
#include "System/IniReader.h"
#include "System/TextConversions.h"

#include <iterator>

namespace
{
constexpr const char* IniBlanks = " \t\n\r\f\v";
}

bool IniFile::Read(IniDocument& document) const
{
    if (!document.Empty())
        document.Clear();
    if (path.empty())
        return false;
    IniReader reader(path, false);
    return reader.ReadDocument(document);
}

bool IniFile::Generate(const IniDocument& document, bool pretty) const
{
    if (path.empty())
        return false;
    IniGenerator generator(path);
    generator.SetPretty(pretty);
    return generator.WriteDocument(document);
}

bool IniFile::Write(const IniDocument& document, bool pretty) const
{
    if (path.empty())
        return false;
    if (!Platform::PathHasStatus(ToWide(path)))
        return Generate(document, pretty);

    IniDocument storedDocument;
    std::shared_ptr<std::vector<std::string>> keptLines;
    {
        IniReader reader(path, true);
        if (!reader.ReadDocument(storedDocument))
            return false;
        keptLines = reader.GetKeptLines();
    }

    std::string text;
    bool first = true;
    for (const std::string& line : MergeLines(*keptLines, document, storedDocument, pretty))
    {
        if (!first)
            text += "\r\n";
        text += line;
        first = false;
    }
    return Platform::WriteFileReplacing(ToWide(path), text);
}

std::vector<std::string> IniFile::MergeLines(const std::vector<std::string>& keptLines, const IniDocument& document,
                                             const IniDocument& storedDocument, bool pretty)
{
    std::vector<std::string> output;
    std::string currentSection;
    bool inKeptSection = false;
    bool skippingSection = false;
    bool dropNextEmpty = false;
    std::size_t insertPosition = 0;

    auto addNewKeys = [&]() {
        const IniSection* section = document.Find(currentSection);
        const IniSection* storedSection = storedDocument.Find(currentSection);
        if (section == nullptr || storedSection == nullptr)
            return;
        std::vector<std::string> newLines;
        for (const auto& [key, value] : *section)
        {
            if (!storedSection->Has(key) && IniWritableKey(key, value))
                newLines.push_back(IniKeyLine(key, value, pretty));
        }
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(insertPosition),
                      std::make_move_iterator(newLines.begin()), std::make_move_iterator(newLines.end()));
    };

    std::string name;
    std::string value;
    for (const std::string& line : keptLines)
    {
        const IniLineKind kind = IniParser::ParseLine(line, name, value);
        if (kind == IniLineKind::Section)
        {
            if (inKeptSection)
            {
                addNewKeys();
                inKeptSection = false;
            }
            currentSection = name;
            if (document.Has(currentSection))
            {
                inKeptSection = true;
                skippingSection = false;
                dropNextEmpty = false;
                output.push_back(line);
                insertPosition = output.size();
            }
            else
            {
                skippingSection = true;
                dropNextEmpty = true;
            }
            continue;
        }

        if (kind == IniLineKind::KeyValue)
        {
            if (skippingSection)
                continue;
            const IniSection* section = document.Find(currentSection);
            const std::string* newValue = section ? section->Find(name) : nullptr;
            if (newValue == nullptr)
                continue;
            if (*newValue == value || !IniWritableKey(name, *newValue))
            {
                output.push_back(line); // a value refused keeps the line the file had
            }
            else
            {
                std::string trimmed = *newValue;
                IniTrim(trimmed);
                std::string masked = line;
                IniReplaceAll(masked, "\\=", "  ");
                const std::size_t equals = masked.find('=');
                const std::size_t valueStart = masked.find_first_not_of(IniBlanks, equals + 1);
                std::string rewritten = valueStart == std::string::npos ? line : line.substr(0, valueStart);
                if (pretty && valueStart == equals + 1)
                    rewritten += ' ';
                output.push_back(rewritten + trimmed);
            }
            insertPosition = output.size();
            continue;
        }

        if (dropNextEmpty && line.empty())
        {
            dropNextEmpty = false;
            continue;
        }
        output.push_back(line);
    }
    addNewKeys();

    for (const auto& [sectionName, section] : document)
    {
        if (storedDocument.Has(sectionName) || !IniWritableSection(sectionName))
            continue;
        if (pretty && !output.empty() && !output.back().empty())
            output.emplace_back();
        output.push_back("[" + sectionName + "]");
        for (const auto& [key, keyValue] : section)
            if (IniWritableKey(key, keyValue))
                output.push_back(IniKeyLine(key, keyValue, pretty));
    }
    return output;
}
