// The registry store. One JSON file per root, replaced whole on every change (temporary file,
// rename; fsync at once, or for value changes when their key is closed): the program keeps a
// handful of keys, so a whole-file rewrite is cheap, readers
// always see a complete file without locking, and a change of several keys (a tree delete) is one
// atomic step. Writers of all processes serialise on an flock-ed lock file beside the store.
//
// Sections: names and hex data | the store file | the writers' lock and changes |
// keys and values | string data

#include "Platform/Registry.h"
#include "Platform/Internal/HostModes.h"

#include "Platform/Elevation.h"
#include "Platform/LastError.h"
#include "Platform/PlatformConfig.h"
#include "Platform/TextRules.h"
#include "Platform/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
struct RegistryKeyState
{
    RegistryRoot root;
    std::string path; // folded sub-key path, "\"-separated, no leading or trailing "\"
    std::uint32_t access;
    bool unflushed = false; // a value change through this handle is not on the disk yet
};

namespace
{
std::atomic<std::size_t> OpenKeys{0};

constexpr std::uint32_t StatusSuccess = 0;
constexpr std::uint32_t StatusNotFound = 2;
constexpr std::uint32_t StatusAccessDenied = 5;
constexpr std::uint32_t StatusInvalidHandle = 6;
constexpr std::uint32_t StatusInvalidParameter = 87;

// Access that changes the key: set value, create sub-key, create link, delete, write DAC, write owner.
constexpr std::uint32_t WritingAccess = 0x0002 | 0x0004 | 0x0020 | 0x10000 | 0x40000 | 0x80000;

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

// Names compare without regard to case by the rule Windows names follow;
// stored names keep their case and are folded as a hive is read.
std::string Fold(const std::string& text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return LowerAscii(text);
    return WideToUtf8(FoldCase(Utf8ToWide(text)));
}

// ---- names and hex data ----

// "Software\\A\\\\B\\" -> "Software\A\B": empty components are dropped.
bool SplitKeyPath(const std::wstring& subKey, std::vector<std::string>& parts)
{
    parts.clear();
    std::wstring part;
    for (wchar_t c : subKey + L"\\")
    {
        if (c == L'\\')
        {
            if (!part.empty())
                parts.push_back(Utf8(part));
            part.clear();
        }
        else
        {
            if (c == 0)
                return false;
            part += c;
        }
    }
    return true;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i)
            out += '\\';
        out += parts[i];
    }
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size)
{
    static const char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        out += Digits[data[i] >> 4];
        out += Digits[data[i] & 15];
    }
    return out;
}

bool FromHex(const std::string& text, std::vector<std::uint8_t>& out)
{
    if (text.size() % 2)
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    out.clear();
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

// ---- the store file ----

struct StoredValue
{
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct StoredKey
{
    std::string name; // the path as first created
    std::map<std::string, StoredValue> values; // by folded name
};

using Hive = std::map<std::string, StoredKey>; // by folded path

std::uint32_t ErrnoStatus(int error) { return WindowsErrorFromErrno(error); }

// Reads the hive. A missing file is an empty hive; a file that is not a well-formed store is
// reported as corrupt and never overwritten.
std::uint32_t LoadHive(const std::string& file, Hive& hive)
{
    hive.clear();
    if (file.empty())
        return 3;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? StatusSuccess : ErrnoStatus(errno);
    std::string text;
    char buffer[65536];
    for (;;)
    {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return ErrnoStatus(error);
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    try
    {
        auto doc = nlohmann::json::parse(text);
        if (!doc.is_object() || doc.value("format", 0) != 1 || !doc.contains("keys") || !doc["keys"].is_array())
            return RegistryStatusCorrupt;
        for (const auto& k : doc["keys"])
        {
            StoredKey key;
            key.name = k.at("name").get<std::string>();
            for (const auto& v : k.at("values"))
            {
                StoredValue value;
                value.name = v.at("name").get<std::string>();
                value.type = v.at("type").get<std::uint32_t>();
                if (!FromHex(v.at("data").get<std::string>(), value.data))
                    return RegistryStatusCorrupt;
                std::string folded = Fold(value.name);
                key.values[folded] = std::move(value);
            }
            // Names once told apart only by non-ASCII case are one key now: keep
            // the values of both.
            const auto [it, inserted] = hive.try_emplace(Fold(key.name), key);
            if (!inserted)
                for (auto& [name, value] : key.values)
                    it->second.values[name] = std::move(value);
        }
    }
    catch (const std::exception&)
    {
        hive.clear();
        return RegistryStatusCorrupt;
    }
    return StatusSuccess;
}

std::uint32_t WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            return ErrnoStatus(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return StatusSuccess;
}

// "<store>.tmp.<pid>" files of writers that were killed before their rename. Writers
// hold the store's lock, so one whose process is gone has left its file for good.
void RemoveStaleTemporaries(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string prefix = file.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp.";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(digits));
        if (owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

// Without flush the file is still replaced whole (readers never see a part of
// it), only not yet forced to the disk.
std::uint32_t SaveHive(const std::string& file, const Hive& hive, bool flush = true)
{
    RemoveStaleTemporaries(file);
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [folded, key] : hive)
    {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& [foldedName, value] : key.values)
            values.push_back({{"name", value.name}, {"type", value.type},
                              {"data", ToHex(value.data.data(), value.data.size())}});
        keys.push_back({{"name", key.name}, {"values", std::move(values)}});
    }
    nlohmann::json doc = {{"format", 1}, {"keys", std::move(keys)}};
    std::string text = doc.dump(1) + "\n";

    std::string temp = file + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FileMode);
    if (fd < 0)
        return ErrnoStatus(errno);
    SetCreatedFileMode(fd); // the store takes the temporary's mode with the rename
    std::uint32_t status = WriteAll(fd, text);
    if (status == StatusSuccess && flush && ::fsync(fd) != 0)
        status = ErrnoStatus(errno);
    ::close(fd);
    if (status == StatusSuccess && ::rename(temp.c_str(), file.c_str()) != 0)
        status = ErrnoStatus(errno);
    if (status != StatusSuccess)
        ::unlink(temp.c_str());
    return status;
}

// ---- the writers' lock and changes ----

// Holds the writers' lock of one store for the life of the object.
class StoreLock
{
public:
    explicit StoreLock(const std::string& file)
    {
        if (file.empty())
        {
            Outcome = 3;
            return;
        }
        std::string folder = file.substr(0, file.rfind('/'));
        if (!MakeHostFolders(folder))
        {
            Outcome = ErrnoStatus(errno);
            return;
        }
        std::string lockFile = file + ".lock";
        struct stat before{};
        const bool creates = ::lstat(lockFile.c_str(), &before) != 0;
        Fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, FileMode);
        if (Fd >= 0 && creates)
            SetCreatedFileMode(Fd);
        if (Fd < 0)
        {
            Outcome = ErrnoStatus(errno);
            return;
        }
        while (::flock(Fd, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                Outcome = ErrnoStatus(errno);
                return;
            }
        }
    }
    ~StoreLock()
    {
        if (Fd >= 0)
            ::close(Fd); // drops the flock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    std::uint32_t Status() const { return Outcome; }

private:
    int Fd = -1;
    std::uint32_t Outcome = StatusSuccess;
};

// Only an administrator may change HKEY_LOCAL_MACHINE, and a key opened for change is refused
// outright, as the system refuses such an open to a process without elevated rights.
bool AccessAllowed(RegistryRoot root, std::uint32_t access)
{
    if (root != RegistryRoot::LocalMachine || (access & WritingAccess) == 0)
        return true;
    return IsAdministrator();
}

std::uint32_t Finish(std::uint32_t status)
{
    SetLastError(status);
    return status;
}

// The hive as it stands under the writers' lock, which the caller holds until it has saved.
std::uint32_t LoadForChange(const StoreLock& lock, const std::string& file, Hive& hive)
{
    if (lock.Status() != StatusSuccess)
        return lock.Status();
    return LoadHive(file, hive);
}

// Applies change to the stored key of an open handle and saves the hive when change succeeds.
template <typename Change>
std::uint32_t ChangeStoredKey(RegistryKeyHandle key, Change&& change)
{
    if ((key->access & KeySetValue) == 0)
        return Finish(StatusAccessDenied);
    const std::string file = RegistryStoreFile(key->root);
    StoreLock lock(file);
    Hive hive;
    if (std::uint32_t status = LoadForChange(lock, file, hive); status != StatusSuccess)
        return Finish(status);
    auto k = hive.find(key->path);
    if (k == hive.end())
        return Finish(RegistryStatusKeyDeleted);
    if (std::uint32_t status = change(k->second); status != StatusSuccess)
        return Finish(status);
    // A key's values are written one by one (eighteen for an Uninstall entry):
    // they reach the disk together when the key is closed.
    key->unflushed = true;
    return Finish(SaveHive(file, hive, false));
}

RegistryKeyHandle NewHandle(RegistryRoot root, std::string path, std::uint32_t access)
{
    ++OpenKeys;
    return new RegistryKeyState{root, std::move(path), access};
}
} // namespace

// ---- keys and values ----

// HKEY_LOCAL_MACHINE lives where the system keeps its hives; HKEY_CURRENT_USER in the user's
// profile folder.
std::string RegistryStoreFile(RegistryRoot root)
{
    std::string drive = PlatformConfig::DriveRoot(L'C');
    if (drive.empty())
        return {}; // no "C:" drive: no store, never a file at the host's root
    while (drive.size() > 1 && drive.back() == '/')
        drive.pop_back();
    if (root == RegistryRoot::LocalMachine)
        return drive + "/Windows/System32/config/HKLM.json";
    std::string user = "user";
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        user = entry->pw_name;
    return drive + "/Users/" + user + "/NTUSER.json";
}

std::uint32_t RegistryCreateKey(RegistryRoot root, const std::wstring& subKey, std::uint32_t access,
                                RegistryKeyHandle& key, bool* created)
{
    key = nullptr;
    if (created)
        *created = false;
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, parts) || parts.empty())
        return Finish(StatusInvalidParameter);
    if (!AccessAllowed(root, access | KeyCreateSubKey))
    {
        // Without the right to create, an existing key still opens for what was asked.
        if (!AccessAllowed(root, access))
            return Finish(StatusAccessDenied);
        const std::uint32_t status = RegistryOpenKey(root, subKey, access, key);
        return Finish(status == StatusNotFound ? StatusAccessDenied : status);
    }

    const std::string file = RegistryStoreFile(root);
    StoreLock lock(file);
    Hive hive;
    if (std::uint32_t status = LoadForChange(lock, file, hive); status != StatusSuccess)
        return Finish(status);

    bool changed = false;
    for (std::size_t n = 1; n <= parts.size(); ++n)
    {
        std::string path = Join(parts, n);
        auto [it, inserted] = hive.try_emplace(Fold(path));
        if (inserted)
        {
            it->second.name = path;
            changed = true;
        }
    }
    if (changed)
        if (std::uint32_t status = SaveHive(file, hive); status != StatusSuccess)
            return Finish(status);
    if (created)
        *created = changed;
    key = NewHandle(root, Fold(Join(parts, parts.size())), access);
    return Finish(StatusSuccess);
}

std::uint32_t RegistryOpenKey(RegistryRoot root, const std::wstring& subKey, std::uint32_t access,
                              RegistryKeyHandle& key)
{
    key = nullptr;
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, parts) || parts.empty())
        return Finish(StatusInvalidParameter);
    if (!AccessAllowed(root, access))
        return Finish(StatusAccessDenied);
    Hive hive;
    if (std::uint32_t status = LoadHive(RegistryStoreFile(root), hive); status != StatusSuccess)
        return Finish(status);
    std::string path = Fold(Join(parts, parts.size()));
    if (hive.find(path) == hive.end())
        return Finish(StatusNotFound);
    key = NewHandle(root, std::move(path), access);
    return Finish(StatusSuccess);
}

std::uint32_t RegistryCloseKey(RegistryKeyHandle key)
{
    if (!key)
        return Finish(StatusInvalidHandle);
    std::uint32_t status = StatusSuccess;
    if (key->unflushed)
    {
        const int fd = ::open(RegistryStoreFile(key->root).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            status = ErrnoStatus(errno);
        if (fd >= 0)
            ::close(fd);
    }
    delete key;
    --OpenKeys;
    return Finish(status);
}

std::uint32_t RegistryQueryValue(RegistryKeyHandle key, const std::wstring& name, std::uint32_t* type,
                                 std::uint8_t* data, std::uint32_t* size)
{
    if (!key)
        return Finish(StatusInvalidHandle);
    if (data && !size)
        return Finish(StatusInvalidParameter);
    if ((key->access & KeyQueryValue) == 0)
        return Finish(StatusAccessDenied);
    Hive hive;
    if (std::uint32_t status = LoadHive(RegistryStoreFile(key->root), hive); status != StatusSuccess)
        return Finish(status);
    auto k = hive.find(key->path);
    if (k == hive.end())
        return Finish(RegistryStatusKeyDeleted);
    auto v = k->second.values.find(Fold(Utf8(name)));
    if (v == k->second.values.end())
        return Finish(StatusNotFound);
    const StoredValue& value = v->second;
    const auto needed = static_cast<std::uint32_t>(value.data.size());
    if (type)
        *type = value.type;
    if (data)
    {
        if (*size < needed)
        {
            *size = needed;
            return Finish(RegistryStatusMoreData);
        }
        if (needed)
            std::memcpy(data, value.data.data(), needed);
    }
    if (size)
        *size = needed;
    return Finish(StatusSuccess);
}

std::uint32_t RegistrySetValue(RegistryKeyHandle key, const std::wstring& name, std::uint32_t type,
                               const std::uint8_t* data, std::uint32_t size)
{
    if (!key)
        return Finish(StatusInvalidHandle);
    if (size && !data)
        return Finish(StatusInvalidParameter);
    return ChangeStoredKey(key, [&](StoredKey& stored) {
        std::string valueName = Utf8(name);
        StoredValue& value = stored.values[Fold(valueName)];
        if (value.name.empty())
            value.name = valueName;
        value.type = type;
        value.data.assign(data, data + size);
        return StatusSuccess;
    });
}

std::uint32_t RegistryDeleteValue(RegistryKeyHandle key, const std::wstring& name)
{
    if (!key)
        return Finish(StatusInvalidHandle);
    return ChangeStoredKey(key, [&](StoredKey& stored) {
        return stored.values.erase(Fold(Utf8(name))) == 0 ? StatusNotFound : StatusSuccess;
    });
}

std::uint32_t RegistryDeleteTree(RegistryRoot root, const std::wstring& subKey)
{
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, parts) || parts.empty())
        return Finish(StatusInvalidParameter);
    if (!AccessAllowed(root, 0x10000))
        return Finish(StatusAccessDenied);
    const std::string file = RegistryStoreFile(root);
    StoreLock lock(file);
    Hive hive;
    if (std::uint32_t status = LoadForChange(lock, file, hive); status != StatusSuccess)
        return Finish(status);
    const std::string path = Fold(Join(parts, parts.size()));
    const std::string below = path + "\\";
    if (hive.erase(path) == 0)
        return Finish(StatusNotFound);
    for (auto it = hive.lower_bound(below); it != hive.end() && it->first.compare(0, below.size(), below) == 0;)
        it = hive.erase(it);
    return Finish(SaveHive(file, hive));
}

// ---- string data ----

std::vector<std::uint8_t> EncodeRegistryString(const std::wstring& text)
{
    std::vector<std::uint8_t> out;
    out.reserve((text.size() + 1) * 2);
    auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (wchar_t wc : text)
    {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF)
            c = 0xFFFD;
        if (c >= 0x10000)
        {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        }
        else
            unit(c);
    }
    unit(0);
    return out;
}

std::wstring DecodeRegistryString(const std::uint8_t* data, std::size_t units)
{
    std::wstring out;
    for (std::size_t i = 0; i < units; ++i)
    {
        std::uint32_t u = data[2 * i] | (static_cast<std::uint32_t>(data[2 * i + 1]) << 8);
        if (u == 0)
            break;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units)
        {
            std::uint32_t low = data[2 * i + 2] | (static_cast<std::uint32_t>(data[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000)
            {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        out += static_cast<wchar_t>(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

std::size_t OpenRegistryKeyCount() { return OpenKeys.load(); }
} // namespace Platform
