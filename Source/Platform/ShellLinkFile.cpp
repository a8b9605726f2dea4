/*
 * Turns a set of link fields into the bytes of a Windows shell link and puts them on disk.
 * SerializeShellLink gathers the string data first, because the header precedes it in the output
 * but its flags depend on which strings are present. It then appends the LinkInfo block, the
 * strings, the property store and a terminator. An empty result means failure, and
 * WriteShellLinkFile checks for that before it touches the disk. ReadTargetFacts is a separate
 * step that must run before serializing if the link is to carry the target's size, times and
 * attributes.
 */
#include "Platform/ShellLinkFile.h"

#include "Platform/AnsiCodePage.h"
#include "Platform/LastError.h"
#include "Platform/PathTranslation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Platform
{
namespace
{
// Counts what SerializeShellLink writes ahead of LinkInfo, this field included: 4 + 16 + 4 + 4 +
// 24 + 12 + 4 + 8 = 76 bytes.
constexpr std::uint32_t HeaderSize = 0x4C;
constexpr std::uint8_t LinkClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// A reader decides from these bits which optional parts to parse, so a bit may be set only when
// its part is written; a stray one would misplace everything after it.
constexpr std::uint32_t HasLinkInfo = 0x00000002;
constexpr std::uint32_t HasName = 0x00000004;
constexpr std::uint32_t HasRelativePath = 0x00000008;
constexpr std::uint32_t HasWorkingDir = 0x00000010;
constexpr std::uint32_t HasArguments = 0x00000020;
constexpr std::uint32_t HasIconLocation = 0x00000040;
constexpr std::uint32_t IsUnicode = 0x00000080;

constexpr std::uint32_t PropertyStoreSignature = 0xA0000009;
constexpr std::uint32_t PropertyStoreVersion = 0x53505331; // "1SPS"
constexpr std::uint16_t TypeWideString = 0x001F;           // VT_LPWSTR
constexpr std::uint32_t DriveFixed = 3;

constexpr std::uint32_t AttributeDirectory = 0x10;
constexpr std::uint32_t AttributeArchive = 0x20;
constexpr std::uint32_t AttributeReadOnly = 0x01;

// Appends integers low byte first whatever the host's byte order, as the format wants: U32(0x4C)
// gives 4C 00 00 00.
class ByteWriter
{
public:
    void U8(std::uint8_t v) { Bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v)
    {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Raw(const std::uint8_t* data, std::size_t size) { Bytes.insert(Bytes.end(), data, data + size); }
    void Raw(const std::vector<std::uint8_t>& data) { Bytes.insert(Bytes.end(), data.begin(), data.end()); }
    // Writes the code units alone; callers add the count or terminator that the place calls for.
    void Utf16(const std::u16string& text)
    {
        for (char16_t c : text)
            U16(static_cast<std::uint16_t>(c));
    }
    // Overwrites four bytes already written and does not grow the buffer, so at + 4 must not
    // exceed Size().
    void PatchU32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::size_t Size() const { return Bytes.size(); }

    std::vector<std::uint8_t> Bytes;
};

// Code points above U+FFFF are split in two: U+1F600 less 0x10000 is 0xF600, which gives D83D and
// DE00. The result can be longer than the input, so length limits are checked on the result.
std::u16string ToUtf16(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
    {
        auto c = static_cast<std::uint32_t>(wc);
        // A surrogate is no code point by itself, so each becomes U+FFFD, even where two would
        // form a pair.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

// The single-byte copy of a path that old readers use, in the ANSI code page;
// the Unicode copy beside it is the one that counts.
std::string ToSingleByte(const std::wstring& text) { return WideToAnsiCodePage(text, text.size()); }

// Decides whether the target can go into LinkInfo: "C:\a" and "c:/a" pass, while "C:a" and network
// paths do not.
bool IsDrivePath(const std::wstring& path)
{
    return path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// LinkInfo with a VolumeID and the local base path, ANSI and Unicode.
std::vector<std::uint8_t> BuildLinkInfo(const std::wstring& target)
{
    // Nine 32-bit fields. A header of at least this size tells readers that the two Unicode
    // offsets are present.
    constexpr std::uint32_t infoHeaderSize = 0x24;
    const std::string basePath = ToSingleByte(target);
    const std::u16string basePathWide = ToUtf16(target);

    ByteWriter volume;
    volume.U32(0x11);       // VolumeIDSize
    volume.U32(DriveFixed); // DriveType
    volume.U32(0);          // DriveSerialNumber
    volume.U32(0x10);       // VolumeLabelOffset: an empty ANSI label follows
    volume.U8(0);

    // Offsets count from the start of LinkInfo and must match the order of the writes below. For
    // an 8-character path with an 8-byte ANSI copy they are 36, 53, 62, 63 and 81, and the total
    // is 83.
    const std::uint32_t volumeOffset = infoHeaderSize;
    const std::uint32_t basePathOffset = volumeOffset + static_cast<std::uint32_t>(volume.Size());
    const std::uint32_t suffixOffset = basePathOffset + static_cast<std::uint32_t>(basePath.size() + 1);
    const std::uint32_t basePathWideOffset = suffixOffset + 1;
    const std::uint32_t suffixWideOffset =
        basePathWideOffset + static_cast<std::uint32_t>((basePathWide.size() + 1) * 2);
    const std::uint32_t totalSize = suffixWideOffset + 2;

    ByteWriter info;
    info.U32(totalSize);
    info.U32(infoHeaderSize);
    info.U32(0x1); // VolumeIDAndLocalBasePath
    info.U32(volumeOffset);
    info.U32(basePathOffset);
    info.U32(0); // no network share
    info.U32(suffixOffset);
    info.U32(basePathWideOffset);
    info.U32(suffixWideOffset);
    info.Raw(volume.Bytes);
    info.Raw(reinterpret_cast<const std::uint8_t*>(basePath.data()), basePath.size());
    info.U8(0);
    info.U8(0); // empty common path suffix
    info.Utf16(basePathWide);
    info.U16(0);
    info.U16(0);
    return info.Bytes;
}

// Serialized property storage holding one wide-string property.
std::vector<std::uint8_t> BuildPropertyStore(const std::u16string& value)
{
    ByteWriter typed;
    typed.U16(TypeWideString);
    typed.U16(0);
    typed.U32(static_cast<std::uint32_t>(value.size() + 1)); // characters with the terminator
    typed.Utf16(value);
    typed.U16(0);
    // The padding counts in ValueSize: a two-character id takes 8 + 4 + 2 = 14 bytes, padded to
    // 16.
    while (typed.Size() % 4 != 0)
        typed.U8(0);

    ByteWriter store;
    store.U32(0); // StorageSize, patched below
    store.U32(PropertyStoreVersion);
    store.Raw(AppUserModelFormatId, sizeof AppUserModelFormatId);
    // Covers itself, the id, the reserved byte and the padded value: 25 for a value of 16 bytes.
    store.U32(static_cast<std::uint32_t>(4 + 4 + 1 + typed.Size())); // ValueSize
    store.U32(AppUserModelIdPropertyId);
    store.U8(0); // reserved
    store.Raw(typed.Bytes);
    store.U32(0); // end of values
    // The size includes its own field and the end marker, so it is known only now.
    store.PatchU32(0, static_cast<std::uint32_t>(store.Size()));

    ByteWriter block;
    // Adds the size and signature before the store and the end marker after it: a 53-byte store
    // makes a 65-byte block.
    block.U32(static_cast<std::uint32_t>(8 + store.Size() + 4));
    block.U32(PropertyStoreSignature);
    block.Raw(store.Bytes);
    block.U32(0); // end of stores
    return block.Bytes;
}

// Moves the epoch from 1970 to 1601 and counts in 100 ns steps: 1 s and 500 ns after 1970 gives
// 116444736010000005. Times before 1970 become 0.
std::uint64_t ToFileTime(const timespec& t)
{
    constexpr std::uint64_t secondsFrom1601To1970 = 11644473600ULL;
    if (t.tv_sec < 0)
        return 0;
    return (static_cast<std::uint64_t>(t.tv_sec) + secondsFrom1601To1970) * 10000000ULL +
           static_cast<std::uint64_t>(t.tv_nsec) / 100;
}
} // namespace

std::vector<std::uint8_t> SerializeShellLink(const ShellLinkFields& link)
{
    // A drive path is stored in LinkInfo; any other non-empty target goes into the relative path
    // string instead.
    const bool linkInfo = IsDrivePath(link.TargetPath);
    struct Counted
    {
        std::uint32_t Flag;
        const std::wstring* Text;
    };
    // String data in the order the format fixes.
    const Counted strings[] = {
        {HasName, &link.Description},
        {HasRelativePath, linkInfo ? nullptr : &link.TargetPath},
        {HasWorkingDir, &link.WorkingFolder},
        {HasArguments, &link.Arguments},
        {HasIconLocation, &link.IconPath},
    };

    std::uint32_t flags = IsUnicode | (linkInfo ? HasLinkInfo : 0);
    ByteWriter stringData;
    for (const Counted& entry : strings)
    {
        if (!entry.Text || entry.Text->empty())
            continue;
        const std::u16string text = ToUtf16(*entry.Text);
        // The count is 16 bits of UTF-16 units, so 0xFFFF units still fit; these strings carry no
        // terminator.
        if (text.size() > 0xFFFF)
            return {};
        flags |= entry.Flag;
        stringData.U16(static_cast<std::uint16_t>(text.size()));
        stringData.Utf16(text);
    }

    const bool showKnown = link.ShowCommand == ShowNormal || link.ShowCommand == ShowMaximized ||
                           link.ShowCommand == ShowMinimizedNoActivate;
    ByteWriter out;
    out.U32(HeaderSize);
    out.Raw(LinkClassId, sizeof LinkClassId);
    out.U32(flags);
    out.U32(link.TargetAttributes);
    out.U64(link.TargetCreationTime);
    out.U64(link.TargetAccessTime);
    out.U64(link.TargetWriteTime);
    out.U32(link.TargetSize);
    out.U32(static_cast<std::uint32_t>(link.IconIndex));
    out.U32(static_cast<std::uint32_t>(showKnown ? link.ShowCommand : ShowNormal));
    out.U16(0); // hot key
    out.U16(0);
    out.U32(0);
    out.U32(0);
    if (linkInfo)
        out.Raw(BuildLinkInfo(link.TargetPath));
    out.Raw(stringData.Bytes);
    if (!link.AppUserModelId.empty())
    {
        const std::u16string id = ToUtf16(link.AppUserModelId);
        // One unit less than the strings may have, because BuildPropertyStore adds a terminator.
        if (id.size() >= 0xFFFF)
            return {};
        out.Raw(BuildPropertyStore(id));
    }
    // Ends the list of extra blocks, so it is needed even without a property store.
    out.U32(0); // terminal block
    return out.Bytes;
}

// Leaves the facts as they were when the path is empty, cannot be mapped or stat fails, so a link
// to an absent target can still be written.
void ReadTargetFacts(ShellLinkFields& link)
{
    if (link.TargetPath.empty())
        return;
    const std::string host = ToHostPath(link.TargetPath);
    struct stat st{};
    if (host.empty() || ::stat(host.c_str(), &st) != 0)
        return;
    link.TargetAttributes = S_ISDIR(st.st_mode) ? AttributeDirectory : AttributeArchive;
    // Read-only follows the owner's write bit alone, not whether this process could write.
    if ((st.st_mode & S_IWUSR) == 0)
        link.TargetAttributes |= AttributeReadOnly;
    // The cast drops the high bits: a 5 GiB file is recorded as 1 GiB.
    link.TargetSize = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint32_t>(st.st_size);
    link.TargetCreationTime = ToFileTime(st.st_ctim);
    link.TargetAccessTime = ToFileTime(st.st_atim);
    link.TargetWriteTime = ToFileTime(st.st_mtim);
}

bool WriteShellLinkFile(const ShellLinkFields& link, const std::wstring& linkPath)
{
    const std::vector<std::uint8_t> bytes = SerializeShellLink(link);
    if (bytes.empty())
    {
        SetLastError(ErrorNumber::InvalidParameter); // a text too long for the format
        return false;
    }
    const std::string host = ToHostPath(linkPath);
    if (host.empty())
        return false;
    const std::size_t slash = host.rfind('/');
    // Keeps the slash, so "/a.lnk" gives "/" rather than an empty folder name.
    const std::string folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash + 1);
    struct stat folderState{};
    if (::stat(folder.c_str(), &folderState) != 0 || !S_ISDIR(folderState.st_mode))
    {
        SetLastError(ErrorNumber::PathNotFound);
        return false;
    }

    // Write beside the link and rename over it, so a reader never sees half a link.
    std::string temporary = host + ".XXXXXX";
    // mkostemp fills in the X's, so temporary then names the real file. It creates it with mode
    // 0600, hence the fchmod after writing.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        SetLastErrorFromErrno(errno, true);
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // errno is saved before close and unlink can change it. A write of 0 bytes sets no
            // errno and is reported as a full disk, which also keeps the loop from spinning.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            SetLastErrorFromErrno(error);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    // Some file systems report a failed write only at close, so the old link is not replaced until
    // close succeeds.
    if (::close(fd) != 0)
    {
        const int error = errno;
        ::unlink(temporary.c_str());
        SetLastErrorFromErrno(error);
        return false;
    }
    if (::rename(temporary.c_str(), host.c_str()) != 0)
    {
        const int error = errno;
        ::unlink(temporary.c_str());
        SetLastErrorFromErrno(error);
        return false;
    }
    return true;
}
} // namespace Platform
