/*
 * Decides which fault, if any, a request meets. Match is the way in: under the mutex it rereads
 * the rule file, counts the request against the rules whose path fits, and returns a copy of the
 * first one that applies. The file text is parsed again only when it differs from the text last
 * loaded, and a list that fails to parse leaves the old rules in force. Counters are kept apart
 * from the rules, so they outlive a reload.
 */
#include "FaultRules.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace MakerServices
{
namespace
{
// An unknown name throws, which rejects the whole list and not just the one rule.
FaultAction ActionFromName(const std::string& name)
{
    if (name == "drop")
        return FaultAction::Drop;
    if (name == "stall")
        return FaultAction::Stall;
    if (name == "flip")
        return FaultAction::Flip;
    if (name == "status")
        return FaultAction::Status;
    if (name == "alternate")
        return FaultAction::Alternate;
    if (name == "gzip")
        return FaultAction::Gzip;
    if (name == "redirect")
        return FaultAction::Redirect;
    throw std::runtime_error("unknown fault action \"" + name + "\"");
}
} // namespace

bool GlobMatch(const std::string& pattern, const std::string& text)
{
    // Greedy with one back-track point: the last "*" seen.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size())
    {
        // With "a*b" and "aXbYb", the "b" after the star first meets the middle "b". The pattern
        // is then used up but text is left, so the star takes one character more until the last
        // "b" fits.
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]))
        {
            ++p;
            ++t;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            star = p++;
            resume = t;
        }
        else if (star != std::string::npos)
        {
            // Goes back to just behind the star and lets it cover one more character of the text.
            p = star + 1;
            t = ++resume;
        }
        else
            return false;
    }
    // Stars left at the end match an empty rest, so "/a*" fits "/a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<FaultRule> ParseFaultRules(const std::string& jsonText)
{
    std::vector<FaultRule> rules;
    // Blank text is a valid, empty list; emptying the file thus switches the faults off.
    if (jsonText.find_first_not_of(" \t\r\n") == std::string::npos)
        return rules;
    const auto document = nlohmann::json::parse(jsonText);
    if (!document.is_array())
        throw std::runtime_error("fault rules must be a JSON array");
    for (const auto& item : document)
    {
        if (!item.is_object() || !item.contains("path") || !item.contains("action"))
            throw std::runtime_error("a fault rule needs \"path\" and \"action\"");
        FaultRule rule;
        // The dump has sorted keys and no spacing, so reformatting a rule keeps its counter, while
        // changing a value starts a new one.
        rule.key = item.dump();
        rule.path = item.at("path").get<std::string>();
        const std::string match = item.value("match", std::string("exact"));
        if (match != "exact" && match != "glob")
            throw std::runtime_error("unknown match \"" + match + "\"");
        rule.glob = match == "glob";
        rule.request = item.value("request", std::uint64_t{0});
        rule.firstRequests = item.value("firstRequests", std::uint64_t{0});
        rule.action = ActionFromName(item.at("action").get<std::string>());
        if (item.contains("afterBytes"))
            rule.afterBytes = item.at("afterBytes").get<std::uint64_t>();
        rule.seconds = item.value("seconds", 0.0);
        rule.offset = item.value("offset", std::uint64_t{0});
        // Defaults that suit the action: 500 for an error answer, 302 for a redirect, 200 where
        // the answer counts as a success.
        const int defaultStatus = rule.action == FaultAction::Status     ? 500
                                  : rule.action == FaultAction::Redirect ? 302
                                                                         : 200;
        rule.status = item.value("status", defaultStatus);
        rule.location = item.value("location", std::string());
        if (rule.action == FaultAction::Redirect && rule.location.empty())
            throw std::runtime_error("a \"redirect\" rule needs \"location\"");
        if (item.contains("body"))
            rule.body = item.at("body").get<std::string>();
        if (item.contains("file"))
            rule.file = item.at("file").get<std::string>();
        // A drop without a count closes right after the headers. For other actions afterBytes
        // stays unset, which keeps "not given" distinct from 0.
        if (rule.action == FaultAction::Drop && !rule.afterBytes)
            rule.afterBytes = 0;
        if (rule.action == FaultAction::Alternate && !rule.body && !rule.file)
            throw std::runtime_error("an \"alternate\" rule needs \"body\" or \"file\"");
        rules.push_back(std::move(rule));
    }
    return rules;
}

FaultRules::FaultRules(std::string file) : m_file(std::move(file)) {}

// Must be called with m_mutex held, as it replaces the rules. A file that cannot be opened reads
// as empty text, so removing it clears the rules.
void FaultRules::ReloadIfChanged()
{
    std::ifstream in(m_file, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    if (text.str() == m_loadedText)
        return;
    try
    {
        // Parsing may throw before anything is assigned. The loaded text then stays the old one,
        // so the next request tries the file again.
        m_rules = ParseFaultRules(text.str());
        m_loadedText = text.str();
    }
    catch (const std::exception& error)
    {
        // Keep the previous rules: a half-written file must not clear them.
        std::cerr << "MakerServices: fault rules in " << m_file << " not loaded: " << error.what() << "\n";
    }
}

// Returns a copy, so the caller can use the rule after the lock is gone and a reload has replaced
// the list.
std::optional<FaultRule> FaultRules::Match(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    ReloadIfChanged();
    std::optional<FaultRule> chosen;
    for (const auto& rule : m_rules)
    {
        const bool matches = rule.glob ? GlobMatch(rule.path, path) : path == rule.path;
        if (!matches)
            continue;
        // The pointer is used only within this pass, before a later emplace_back could move the
        // counters.
        std::uint64_t* counter = nullptr;
        for (auto& [key, count] : m_counters)
            if (key == rule.key)
                counter = &count;
        if (!counter)
            counter = &m_counters.emplace_back(rule.key, 0).second;
        // Counting goes on after a rule was chosen. Take A with firstRequests 1 and B with request
        // 2 on one path: request 1 gets A and raises both counters, so request 2 gets B.
        const std::uint64_t number = ++*counter;
        // Both limits must hold; 0 switches a limit off.
        const bool applies = (rule.request == 0 || rule.request == number) &&
                             (rule.firstRequests == 0 || number <= rule.firstRequests);
        if (applies && !chosen)
            chosen = rule;
    }
    return chosen;
}
} // namespace MakerServices
