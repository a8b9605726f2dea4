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

// One pass over a file's kept lines: each line is kept, rewritten with the
// document's value or dropped, and the document's new keys go in after the
// last kept line of their section.
class IniLineMerger
{
public:
    IniLineMerger(const IniDocument& document, const IniDocument& storedDocument, bool pretty)
        : Document(document), StoredDocument(storedDocument), Pretty(pretty)
    {
    }

    void Take(const std::string& line)
    {
        std::string name;
        std::string value;
        switch (IniParser::ParseLine(line, name, value))
        {
        case IniLineKind::Section: EnterSection(line, name); break;
        case IniLineKind::KeyValue: TakeKeyLine(line, name, value); break;
        default: TakeOtherLine(line); break;
        }
    }

    // The merged lines, with the last section's new keys and the document's
    // new sections added.
    std::vector<std::string> Finish()
    {
        InsertNewKeys();
        AppendNewSections();
        return std::move(Output);
    }

private:
    // A section the document still has is kept; any other is dropped with
    // its keys and the blank line after its header.
    void EnterSection(const std::string& line, const std::string& name)
    {
        if (InKeptSection)
        {
            InsertNewKeys();
            InKeptSection = false;
        }
        CurrentSection = name;
        if (Document.Has(CurrentSection))
        {
            InKeptSection = true;
            SkippingSection = false;
            DropNextEmpty = false;
            Output.push_back(line);
            InsertPosition = Output.size();
        }
        else
        {
            SkippingSection = true;
            DropNextEmpty = true;
        }
    }

    // A key the document no longer has is dropped; one whose value changed
    // gets the new value in the line's own spacing.
    void TakeKeyLine(const std::string& line, const std::string& key, const std::string& value)
    {
        if (SkippingSection)
            return;
        const IniSection* section = Document.Find(CurrentSection);
        const std::string* newValue = section ? section->Find(key) : nullptr;
        if (newValue == nullptr)
            return;
        if (*newValue == value || !IniWritableKey(key, *newValue))
            Output.push_back(line); // a value refused keeps the line the file had
        else
            Output.push_back(RewrittenKeyLine(line, *newValue));
        InsertPosition = Output.size();
    }

    std::string RewrittenKeyLine(const std::string& line, const std::string& newValue) const
    {
        std::string trimmed = newValue;
        IniTrim(trimmed);
        std::string masked = line;
        IniReplaceAll(masked, "\\=", "  ");
        const std::size_t equals = masked.find('=');
        const std::size_t valueStart = masked.find_first_not_of(IniBlanks, equals + 1);
        std::string rewritten = valueStart == std::string::npos ? line : line.substr(0, valueStart);
        if (Pretty && valueStart == equals + 1)
            rewritten += ' ';
        return rewritten + trimmed;
    }

    void TakeOtherLine(const std::string& line)
    {
        if (DropNextEmpty && line.empty())
        {
            DropNextEmpty = false;
            return;
        }
        Output.push_back(line);
    }

    // The current section's keys the file did not have, after its last kept key.
    void InsertNewKeys()
    {
        const IniSection* section = Document.Find(CurrentSection);
        const IniSection* storedSection = StoredDocument.Find(CurrentSection);
        if (section == nullptr || storedSection == nullptr)
            return;
        std::vector<std::string> newLines;
        for (const auto& [key, value] : *section)
        {
            if (!storedSection->Has(key) && IniWritableKey(key, value))
                newLines.push_back(IniKeyLine(key, value, Pretty));
        }
        Output.insert(Output.begin() + static_cast<std::ptrdiff_t>(InsertPosition),
                      std::make_move_iterator(newLines.begin()), std::make_move_iterator(newLines.end()));
    }

    // The sections the file did not have, at its end.
    void AppendNewSections()
    {
        for (const auto& [sectionName, section] : Document)
        {
            if (StoredDocument.Has(sectionName) || !IniWritableSection(sectionName))
                continue;
            if (Pretty && !Output.empty() && !Output.back().empty())
                Output.emplace_back();
            Output.push_back("[" + sectionName + "]");
            for (const auto& [key, keyValue] : section)
                if (IniWritableKey(key, keyValue))
                    Output.push_back(IniKeyLine(key, keyValue, Pretty));
        }
    }

    const IniDocument& Document;
    const IniDocument& StoredDocument;
    const bool Pretty;
    std::vector<std::string> Output;
    std::string CurrentSection;
    bool InKeptSection = false;
    bool SkippingSection = false;
    bool DropNextEmpty = false;
    std::size_t InsertPosition = 0;
};
} // namespace

bool IniFile::Read(IniDocument& document) const
{
    if (!document.Empty())
        document.Clear();
    if (Path.empty())
        return false;
    IniReader reader(Path, false);
    return reader.ReadDocument(document);
}

bool IniFile::Generate(const IniDocument& document, bool pretty) const
{
    if (Path.empty())
        return false;
    IniGenerator generator(Path);
    generator.SetPretty(pretty);
    return generator.WriteDocument(document);
}

bool IniFile::Write(const IniDocument& document, bool pretty) const
{
    if (Path.empty())
        return false;
    if (!Platform::PathHasStatus(ToWide(Path)))
        return Generate(document, pretty);

    IniDocument storedDocument;
    std::shared_ptr<std::vector<std::string>> keptLines;
    {
        IniReader reader(Path, true);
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
    return Platform::WriteFileReplacing(ToWide(Path), text);
}

std::vector<std::string> IniFile::MergeLines(const std::vector<std::string>& keptLines, const IniDocument& document,
                                             const IniDocument& storedDocument, bool pretty)
{
    IniLineMerger merger(document, storedDocument, pretty);
    for (const std::string& line : keptLines)
        merger.Take(line);
    return merger.Finish();
}
