#pragma once
// In-memory INI file: an ordered list of sections, each an ordered list of key texts.
// Names are stored trimmed and lower-cased; values are stored as given.

#include "System/IniText.h"

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

template <typename Value>
class IniMap
{
public:
    using Entry = std::pair<std::string, Value>;
    // A deque keeps references from lookup-or-insert valid while further names are
    // appended, so a writer may hold two sections at once.
    using Entries = std::deque<Entry>;

    bool Has(const std::string& name) const { return Index.count(IniNormalizedName(name)) != 0; }

    // The stored value, or null when the name is missing.
    const Value* Find(const std::string& name) const
    {
        const auto found = Index.find(IniNormalizedName(name));
        return found == Index.end() ? nullptr : &Items[found->second].second;
    }

    bool Remove(const std::string& name)
    {
        const auto found = Index.find(IniNormalizedName(name));
        if (found == Index.end())
            return false;
        const std::size_t removed = found->second;
        Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(removed));
        Index.erase(found);
        for (auto& item : Index)
        {
            if (item.second > removed)
                --item.second;
        }
        return true;
    }

    void Clear()
    {
        Items.clear();
        Index.clear();
    }

    std::size_t Size() const { return Items.size(); }
    bool Empty() const { return Items.empty(); }

    typename Entries::const_iterator begin() const { return Items.begin(); }
    typename Entries::const_iterator end() const { return Items.end(); }
    // For changing values in place; a name changed through an iterator would leave the
    // index pointing at the old one.
    typename Entries::iterator begin() { return Items.begin(); }
    typename Entries::iterator end() { return Items.end(); }

protected:
    Value& GetOrAdd(const std::string& name)
    {
        std::string key = IniNormalizedName(name);
        const auto found = Index.find(key);
        if (found != Index.end())
            return Items[found->second].second;
        Index.emplace(key, Items.size());
        Items.emplace_back(std::move(key), Value{});
        return Items.back().second;
    }

    Value Get(const std::string& name) const
    {
        const Value* found = Find(name);
        return found ? *found : Value{};
    }

private:
    std::unordered_map<std::string, std::size_t> Index;
    Entries Items;
};

class IniSection : public IniMap<std::string>
{
public:
    std::string& GetOrAddValue(const std::string& name) { return GetOrAdd(name); }
    std::string GetValue(const std::string& name) const { return Get(name); }
};

class IniDocument : public IniMap<IniSection>
{
public:
    IniSection& GetOrAddSection(const std::string& name) { return GetOrAdd(name); }
    IniSection GetSection(const std::string& name) const { return Get(name); }
};
