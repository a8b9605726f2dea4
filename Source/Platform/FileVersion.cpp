// The version resource of a program file, read from PE files and from the
// version note of ELF builds.
//
// Sections: reading bytes | the version block | PE files | ELF files | queries
#include "Platform/FileVersion.h"

#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace Platform
{
namespace
{
constexpr std::uint32_t NoResourceSection = 1812;
constexpr std::uint32_t NoVersionResource = 1813;
constexpr std::uint64_t MaxVersionBlock = 1 << 20;

// ---- reading bytes ----

class Reader
{
public:
    explicit Reader(int fd) : Fd(fd)
    {
        struct stat st{};
        FileSize = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    std::uint64_t Size() const { return FileSize; }
    bool Read(std::uint64_t offset, void* into, std::size_t count) const
    {
        if (offset > FileSize || count > FileSize - offset)
            return false;
        std::size_t done = 0;
        while (done < count)
        {
            const ssize_t n = ::pread(Fd, static_cast<char*>(into) + done, count - done,
                                      static_cast<off_t>(offset + done));
            if (n <= 0)
            {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    template <typename T> std::optional<T> Get(std::uint64_t offset) const
    {
        unsigned char bytes[sizeof(T)];
        if (!Read(offset, bytes, sizeof(T)))
            return std::nullopt;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
        return value;
    }

private:
    int Fd;
    std::uint64_t FileSize = 0;
};

template <typename T> T LittleEndian(const std::vector<unsigned char>& block, std::size_t offset)
{
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<T>(block[offset + i]) << (8 * i));
    return value;
}

std::wstring Utf16ToWide(const std::vector<std::uint16_t>& units)
{
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        const std::uint16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        {
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        }
        else if (u >= 0xD800 && u <= 0xDFFF)
            out.push_back(L'\uFFFD');
        else
            out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

std::wstring Upper(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
    return text;
}

// ---- the version block ----

// One node of a VS_VERSIONINFO tree.
struct Node
{
    std::size_t Start = 0;
    std::size_t End = 0;
    std::uint16_t ValueLength = 0;
    std::uint16_t Type = 0;
    std::wstring Key;
    std::size_t ValueOffset = 0;
    std::size_t ChildrenOffset = 0;
};

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

std::optional<Node> ParseNode(const std::vector<unsigned char>& block, std::size_t start, std::size_t limit)
{
    if (start + 6 > limit)
        return std::nullopt;
    Node node;
    node.Start = start;
    const std::uint16_t length = LittleEndian<std::uint16_t>(block, start);
    if (length < 6 || start + length > limit)
        return std::nullopt;
    node.End = start + length;
    node.ValueLength = LittleEndian<std::uint16_t>(block, start + 2);
    node.Type = LittleEndian<std::uint16_t>(block, start + 4);
    std::vector<std::uint16_t> key;
    std::size_t pos = start + 6;
    for (;;)
    {
        if (pos + 2 > node.End)
            return std::nullopt;
        const std::uint16_t u = LittleEndian<std::uint16_t>(block, pos);
        pos += 2;
        if (u == 0)
            break;
        key.push_back(u);
    }
    node.Key = Utf16ToWide(key);
    node.ValueOffset = Align4(pos);
    const std::size_t valueBytes = node.Type == 1 ? std::size_t(node.ValueLength) * 2 : node.ValueLength;
    if (node.ValueOffset + valueBytes > node.End)
    {
        if (node.ValueLength != 0)
            return std::nullopt;
        node.ValueOffset = node.End;
    }
    node.ChildrenOffset = Align4(node.ValueOffset + valueBytes);
    return node;
}

template <typename F> void ForEachChild(const std::vector<unsigned char>& block, const Node& parent, F&& visit)
{
    std::size_t pos = parent.ChildrenOffset;
    while (pos + 6 <= parent.End)
    {
        const auto child = ParseNode(block, pos, parent.End);
        if (!child)
            return;
        visit(*child);
        pos = Align4(child->End);
    }
}

std::wstring TextValue(const std::vector<unsigned char>& block, const Node& node)
{
    std::vector<std::uint16_t> units;
    const std::size_t count = node.Type == 1 ? node.ValueLength : node.ValueLength / 2;
    for (std::size_t i = 0; i < count && node.ValueOffset + 2 * i + 2 <= node.End; ++i)
        units.push_back(LittleEndian<std::uint16_t>(block, node.ValueOffset + 2 * i));
    while (!units.empty() && units.back() == 0)
        units.pop_back();
    return Utf16ToWide(units);
}

VersionQueryStep ParseVersionBlock(const std::vector<unsigned char>& block, FileVersionInfo& info)
{
    const auto root = ParseNode(block, 0, block.size());
    if (!root)
    {
        SetLastError(NoVersionResource);
        return VersionQueryStep::Read;
    }
    if (root->ValueLength >= 52 && root->ValueOffset + 52 <= root->End &&
        LittleEndian<std::uint32_t>(block, root->ValueOffset) == 0xFEEF04BDu)
    {
        info.FileVersionMS = LittleEndian<std::uint32_t>(block, root->ValueOffset + 8);
        info.FileVersionLS = LittleEndian<std::uint32_t>(block, root->ValueOffset + 12);
        info.HasFixedInfo = true;
    }
    ForEachChild(block, *root, [&](const Node& child) {
        if (Upper(child.Key) != L"STRINGFILEINFO")
            return;
        ForEachChild(block, child, [&](const Node& table) {
            auto& strings = info.StringTables[Upper(table.Key)];
            ForEachChild(block, table, [&](const Node& entry) { strings[entry.Key] = TextValue(block, entry); });
        });
    });
    if (!info.HasFixedInfo)
    {
        SetLastError(NoVersionResource);
        return VersionQueryStep::RootBlock;
    }
    return VersionQueryStep::None;
}

// ---- PE files ----

struct PeSection
{
    std::uint32_t VirtualAddress;
    std::uint32_t VirtualSize;
    std::uint32_t RawSize;
    std::uint32_t RawOffset;
};

std::optional<std::uint64_t> RvaToOffset(const std::vector<PeSection>& sections, std::uint32_t rva)
{
    for (const auto& s : sections)
    {
        const std::uint32_t span = s.VirtualSize ? s.VirtualSize : s.RawSize;
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span)
        {
            const std::uint32_t delta = rva - s.VirtualAddress;
            if (delta >= s.RawSize)
                return std::nullopt;
            return std::uint64_t(s.RawOffset) + delta;
        }
    }
    return std::nullopt;
}

struct PeImage
{
    std::vector<PeSection> Sections;
    std::uint64_t ResourceBase = 0; // file offset of the resource directory
};

std::vector<PeSection> ReadSectionTable(const Reader& r, std::uint64_t table, std::uint16_t count)
{
    std::vector<PeSection> sections;
    for (std::uint16_t i = 0; i < count && i < 96; ++i)
    {
        const std::uint64_t s = table + std::uint64_t(i) * 40;
        const auto vsize = r.Get<std::uint32_t>(s + 8), va = r.Get<std::uint32_t>(s + 12),
                   rawSize = r.Get<std::uint32_t>(s + 16), rawOffset = r.Get<std::uint32_t>(s + 20);
        if (!vsize || !va || !rawSize || !rawOffset)
            break;
        sections.push_back({*va, *vsize, *rawSize, *rawOffset});
    }
    return sections;
}

// The headers up to the resource directory; None when they lead there, else the
// failing step with the last error set.
VersionQueryStep ReadPeHeaders(const Reader& r, PeImage& image)
{
    const auto peOffset = r.Get<std::uint32_t>(0x3C);
    const auto signature = peOffset ? r.Get<std::uint32_t>(*peOffset) : std::nullopt;
    if (!signature || *signature != 0x00004550u)
    {
        SetLastError(ErrorNumber::BadExeFormat);
        return VersionQueryStep::Size;
    }
    const std::uint64_t coff = *peOffset + 4;
    const auto sectionCount = r.Get<std::uint16_t>(coff + 2);
    const auto optionalSize = r.Get<std::uint16_t>(coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = r.Get<std::uint16_t>(optional);
    if (!sectionCount || !optionalSize || !magic || (*magic != 0x10B && *magic != 0x20B))
    {
        SetLastError(ErrorNumber::BadExeFormat);
        return VersionQueryStep::Size;
    }
    const bool plus = *magic == 0x20B;
    const std::uint64_t countOffset = optional + (plus ? 108 : 92);
    const auto directoryCount = r.Get<std::uint32_t>(countOffset);
    if (!directoryCount || *directoryCount <= 2 || countOffset + 4 + 3 * 8 > optional + *optionalSize)
    {
        SetLastError(NoResourceSection);
        return VersionQueryStep::Size;
    }
    const auto resourceRva = r.Get<std::uint32_t>(countOffset + 4 + 2 * 8);
    image.Sections = ReadSectionTable(r, optional + *optionalSize, *sectionCount);
    const auto resourceBase =
        resourceRva && *resourceRva != 0 ? RvaToOffset(image.Sections, *resourceRva) : std::nullopt;
    if (!resourceBase)
    {
        SetLastError(NoResourceSection);
        return VersionQueryStep::Size;
    }
    image.ResourceBase = *resourceBase;
    return VersionQueryStep::None;
}

// The target of the entry with this id in a resource directory, or of its first
// entry when no id is given.
std::optional<std::uint32_t> ResourceEntry(const Reader& r, std::uint64_t directory, std::optional<std::uint32_t> id)
{
    const auto named = r.Get<std::uint16_t>(directory + 12), ids = r.Get<std::uint16_t>(directory + 14);
    if (!named || !ids)
        return std::nullopt;
    const unsigned total = unsigned(*named) + *ids;
    for (unsigned i = 0; i < total && i < 4096; ++i)
    {
        const std::uint64_t entry = directory + 16 + std::uint64_t(i) * 8;
        const auto name = r.Get<std::uint32_t>(entry), target = r.Get<std::uint32_t>(entry + 4);
        if (!name || !target)
            return std::nullopt;
        if (!id || (!(*name & 0x80000000u) && *name == *id))
            return *target;
    }
    return std::nullopt;
}

// Type 16 (version), then the first name and the first language below it: the
// data entry's offset from the resource base.
std::optional<std::uint32_t> VersionDataEntry(const Reader& r, std::uint64_t resourceBase)
{
    auto level = ResourceEntry(r, resourceBase, 16u);
    for (int depth = 0; level && depth < 2; ++depth)
    {
        if (!(*level & 0x80000000u))
            return std::nullopt;
        level = ResourceEntry(r, resourceBase + (*level & 0x7FFFFFFFu), std::nullopt);
    }
    if (!level || (*level & 0x80000000u))
        return std::nullopt;
    return level;
}

VersionQueryStep ReadPe(const Reader& r, FileVersionInfo& info)
{
    PeImage image;
    const VersionQueryStep headers = ReadPeHeaders(r, image);
    if (headers != VersionQueryStep::None)
        return headers;
    const auto level = VersionDataEntry(r, image.ResourceBase);
    if (!level)
    {
        SetLastError(NoVersionResource);
        return VersionQueryStep::Size;
    }
    const std::uint64_t dataEntry = image.ResourceBase + *level;
    const auto dataRva = r.Get<std::uint32_t>(dataEntry), dataSize = r.Get<std::uint32_t>(dataEntry + 4);
    if (!dataRva || !dataSize || *dataSize == 0 || *dataSize > MaxVersionBlock)
    {
        SetLastError(NoVersionResource);
        return VersionQueryStep::Size;
    }
    const auto dataOffset = RvaToOffset(image.Sections, *dataRva);
    std::vector<unsigned char> block(*dataSize);
    if (!dataOffset || !r.Read(*dataOffset, block.data(), block.size()))
    {
        SetLastError(ErrorNumber::ReadFault);
        return VersionQueryStep::Read;
    }
    return ParseVersionBlock(block, info);
}

// ---- ELF files ----

VersionQueryStep ReadElf(const Reader& r, FileVersionInfo& info)
{
    unsigned char ident[6] = {};
    if (!r.Read(0, ident, sizeof ident) || ident[4] != 2 || ident[5] != 1)
    {
        SetLastError(NoVersionResource); // only 64-bit little-endian files carry our record
        return VersionQueryStep::Size;
    }
    const auto shoff = r.Get<std::uint64_t>(0x28);
    const auto shentsize = r.Get<std::uint16_t>(0x3A), shnum = r.Get<std::uint16_t>(0x3C),
               shstrndx = r.Get<std::uint16_t>(0x3E);
    if (!shoff || !shentsize || !shnum || !shstrndx || *shentsize < 64 || *shstrndx >= *shnum)
    {
        SetLastError(NoResourceSection);
        return VersionQueryStep::Size;
    }
    auto header = [&](unsigned index) { return *shoff + std::uint64_t(index) * *shentsize; };
    const auto strOffset = r.Get<std::uint64_t>(header(*shstrndx) + 24);
    const auto strSize = r.Get<std::uint64_t>(header(*shstrndx) + 32);
    if (!strOffset || !strSize || *strSize > MaxVersionBlock)
    {
        SetLastError(NoResourceSection);
        return VersionQueryStep::Size;
    }
    std::vector<char> names(*strSize + 1, '\0');
    if (!r.Read(*strOffset, names.data(), *strSize))
    {
        SetLastError(ErrorNumber::ReadFault);
        return VersionQueryStep::Size;
    }
    static const char wanted[] = ".orvane_version";
    for (unsigned i = 0; i < *shnum; ++i)
    {
        const auto nameIndex = r.Get<std::uint32_t>(header(i));
        if (!nameIndex || *nameIndex >= *strSize || std::strcmp(names.data() + *nameIndex, wanted) != 0)
            continue;
        const auto offset = r.Get<std::uint64_t>(header(i) + 24), size = r.Get<std::uint64_t>(header(i) + 32);
        if (!offset || !size || *size < 24 || *size > MaxVersionBlock)
        {
            SetLastError(NoVersionResource);
            return VersionQueryStep::Size;
        }
        std::vector<unsigned char> record(*size);
        if (!r.Read(*offset, record.data(), record.size()))
        {
            SetLastError(ErrorNumber::ReadFault);
            return VersionQueryStep::Read;
        }
        if (std::memcmp(record.data(), "ORVVER1\0", 8) != 0)
        {
            SetLastError(NoVersionResource);
            return VersionQueryStep::RootBlock;
        }
        const auto part = [&](int k) { return LittleEndian<std::uint32_t>(record, 8 + 4 * std::size_t(k)) & 0xFFFF; };
        info.FileVersionMS = (part(0) << 16) | part(1);
        info.FileVersionLS = (part(2) << 16) | part(3);
        info.HasFixedInfo = true;
        std::string name;
        for (std::size_t k = 24; k < record.size() && record[k] != 0; ++k)
            name.push_back(static_cast<char>(record[k]));
        std::wstring wide;
        for (unsigned char c : name)
            wide.push_back(static_cast<wchar_t>(c)); // the build writes ASCII names
        info.StringTables[L"040904B0"][L"ProductName"] = wide;
        return VersionQueryStep::None;
    }
    SetLastError(NoVersionResource);
    return VersionQueryStep::Size;
}
} // namespace

// ---- queries ----

VersionQueryStep ReadFileVersionInfo(const std::wstring& path, FileVersionInfo* info)
{
    FileVersionInfo result;
    const std::string host = ToHostPath(path);
    if (host.empty())
        return VersionQueryStep::Size;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        SetLastErrorFromErrno(errno);
        return VersionQueryStep::Size;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        SetLastError(ErrorNumber::AccessDenied);
        return VersionQueryStep::Size;
    }
    Reader reader(fd);
    unsigned char magic[4] = {};
    VersionQueryStep step;
    if (!reader.Read(0, magic, 4))
    {
        SetLastError(NoResourceSection);
        step = VersionQueryStep::Size;
    }
    else if (magic[0] == 'M' && magic[1] == 'Z')
        step = ReadPe(reader, result);
    else if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        step = ReadElf(reader, result);
    else
    {
        SetLastError(NoResourceSection);
        step = VersionQueryStep::Size;
    }
    ::close(fd);
    if (step == VersionQueryStep::None)
        SetLastError(ErrorNumber::Success);
    if (info)
        *info = std::move(result);
    return step;
}

bool QueryVersionString(const FileVersionInfo& info, const std::wstring& subBlock, std::wstring* value)
{
    std::vector<std::wstring> parts;
    std::wstring piece;
    for (wchar_t c : subBlock + L"\\")
    {
        if (c == L'\\')
        {
            if (!piece.empty())
                parts.push_back(piece);
            piece.clear();
        }
        else
            piece.push_back(c);
    }
    if (parts.size() != 3 || Upper(parts[0]) != L"STRINGFILEINFO")
        return false;
    const auto table = info.StringTables.find(Upper(parts[1]));
    if (table == info.StringTables.end())
        return false;
    for (const auto& [name, text] : table->second)
        if (NamesEqualIgnoringCase(name, parts[2]))
        {
            if (value)
                *value = text;
            return true;
        }
    return false;
}
} // namespace Platform
