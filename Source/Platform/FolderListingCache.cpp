#include "Platform/FolderListingCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Platform
{
namespace
{
// Only local file systems report every change through notices; a network
// folder changed by another machine never would.
bool NoticesSeeEveryChange(long type)
{
    switch (static_cast<unsigned long>(type))
    {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
        return true;
    default:
        return false;
    }
}

// Watches are a per-user resource that other programs need too: keep few.
constexpr std::size_t MaximumFolders = 1024;
constexpr std::uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                         IN_ONLYDIR;

struct Listing
{
    dev_t Device = 0;
    ino_t Inode = 0;
    std::unordered_map<std::string, std::vector<std::string>> NamesByKey;
};

struct Cache
{
    std::mutex Mutex;
    int Notices = -1;
    pid_t Owner = 0;
    std::map<std::pair<dev_t, ino_t>, int> WatchByFolder;
    std::unordered_map<int, Listing> Listings;
    FoldedKeyFunction KeyOf = nullptr;

    void ForgetAll()
    {
        if (Notices >= 0)
            ::close(Notices); // drops every watch at once
        Notices = -1;
        WatchByFolder.clear();
        Listings.clear();
    }

    void Forget(int watch)
    {
        const auto it = Listings.find(watch);
        if (it == Listings.end())
            return;
        WatchByFolder.erase({it->second.Device, it->second.Inode});
        Listings.erase(it);
    }

    static void Add(Listing& listing, const std::string& key, const std::string& name)
    {
        auto& names = listing.NamesByKey[key];
        for (const std::string& known : names)
            if (known == name)
                return;
        names.push_back(name);
    }

    static void Remove(Listing& listing, const std::string& key, const std::string& name)
    {
        const auto it = listing.NamesByKey.find(key);
        if (it == listing.NamesByKey.end())
            return;
        auto& names = it->second;
        for (auto n = names.begin(); n != names.end(); ++n)
            if (*n == name)
            {
                names.erase(n);
                break;
            }
        if (names.empty())
            listing.NamesByKey.erase(it);
    }

    // Applies every pending notice; forgets everything when notices were lost.
    void ReadNotices()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;)
        {
            const ssize_t got = ::read(Notices, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                if (got < 0 && errno != EAGAIN)
                    ForgetAll();
                return;
            }
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                {
                    ForgetAll();
                    return;
                }
                if (event->mask & (IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT))
                {
                    Forget(event->wd);
                    continue;
                }
                const auto it = Listings.find(event->wd);
                if (it == Listings.end() || event->len == 0)
                    continue;
                const std::string name = event->name;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    Add(it->second, KeyOf(name), name);
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    Remove(it->second, KeyOf(name), name);
            }
        }
    }

    // Watches folder and lists it. The watch is taken on the opened folder
    // itself and before the listing, so no change between the two is missed (one
    // seen twice is applied twice, harmlessly).
    Listing* Watch(const std::string& folder, const struct stat& status)
    {
        if (WatchByFolder.size() >= MaximumFolders)
            ForgetAll();
        if (Notices < 0)
        {
            Notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            Owner = ::getpid();
        }
        if (Notices < 0)
            return nullptr;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* d) { ::close(*d); });
        struct stat opened{};
        struct statfs fileSystem{};
        if (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino ||
            ::fstatfs(fd, &fileSystem) != 0 || !NoticesSeeEveryChange(fileSystem.f_type))
            return nullptr; // changed under us, or not watchable: list it the plain way
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int watch = ::inotify_add_watch(Notices, self.c_str(), WatchedChanges);
        if (watch < 0)
        {
            if (errno == ENOSPC)
                ForgetAll(); // the user's watches ran out: give ours back
            return nullptr;
        }
        Listing listing;
        listing.Device = status.st_dev;
        listing.Inode = status.st_ino;
        alignas(dirent64) char entries[32768];
        for (;;)
        {
            const ssize_t got = ::getdents64(fd, entries, sizeof entries);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                // A listing cut short would hide names: keep none.
                ::inotify_rm_watch(Notices, watch);
                Forget(watch);
                return nullptr;
            }
            if (got == 0)
                break;
            for (ssize_t at = 0; at < got;)
            {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    Add(listing, KeyOf(name), name);
            }
        }
        Listings[watch] = std::move(listing);
        WatchByFolder[{status.st_dev, status.st_ino}] = watch;
        // Changes made while listing are applied now, on top of the listing.
        ReadNotices();
        const auto it = Listings.find(watch);
        return it == Listings.end() ? nullptr : &it->second;
    }
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

} // namespace

bool LookUpCachedFoldedName(const std::string& folder, const struct stat* folderStatus, const std::string& key,
                            FoldedKeyFunction keyOf, std::string& found)
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.Mutex);
    // A forked child shares its parent's notice queue: reading it would take
    // the parent's notices, so the child starts afresh with its own.
    if (cache.Notices >= 0 && cache.Owner != ::getpid())
    {
        ::close(cache.Notices);
        cache.Notices = -1;
        cache.WatchByFolder.clear();
        cache.Listings.clear();
    }
    cache.KeyOf = keyOf;
    struct stat status{};
    if (folderStatus)
        status = *folderStatus;
    else if (::lstat(folder.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return false;
    Listing* listing = nullptr;
    if (cache.Notices >= 0)
    {
        cache.ReadNotices();
        const auto it = cache.WatchByFolder.find({status.st_dev, status.st_ino});
        if (it != cache.WatchByFolder.end())
            listing = &cache.Listings.at(it->second);
    }
    if (!listing)
        listing = cache.Watch(folder, status);
    if (!listing)
        return false;
    const auto names = listing->NamesByKey.find(key);
    if (names == listing->NamesByKey.end())
    {
        found.clear();
        return true;
    }
    if (names->second.size() != 1)
        return false; // which of several wins is the folder's own order
    found = names->second.front();
    return true;
}

void ForgetCachedFolderListings()
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.Mutex);
    cache.ForgetAll();
}
} // namespace Platform
