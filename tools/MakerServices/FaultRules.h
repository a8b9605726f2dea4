#pragma once
// Fault rules: per request path (exact or regex) and request number, what to
// do to the answer. Read from a JSON file; the file is read again whenever
// it changes, so tests can switch faults while the server runs.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace MakerServices
{
enum class FaultAction
{
    Drop,      // send the headers and afterBytes body bytes, then close
    Stall,     // wait seconds before the headers, or after afterBytes bytes
    Flip,      // invert the body byte at offset
    Status,    // answer with status and a short body instead
    Alternate, // serve body (text) or file (below the root) instead
    Gzip,      // gzip the body and say so, asked for or not
    Redirect,  // answer status (default 302) with Location: location
};

// Whole-text match of a pattern where "*" stands for any run of characters ("/"
// included) and "?" for any one character.
bool GlobMatch(const std::string& pattern, const std::string& text);

struct FaultRule
{
    std::string path;           // matched against the request path (no query)
    bool glob = false;          // "*" any run of characters, "?" any one; else exact
    std::uint64_t request = 0;  // only the Nth matching request (1-based); 0 = every
    std::uint64_t firstRequests = 0; // only the first N matching requests; 0 = no limit
    FaultAction action = FaultAction::Status;
    std::optional<std::uint64_t> afterBytes;
    double seconds = 0;
    std::uint64_t offset = 0;
    int status = 500;
    std::optional<std::string> body;
    std::optional<std::string> file;
    std::string location;
    std::string key;            // the rule's JSON text, keys its request counter
};

class FaultRules
{
public:
    explicit FaultRules(std::string file);

    // Counts the request against every rule whose path matches and gives the
    // first rule that applies to this request number.
    std::optional<FaultRule> Match(const std::string& path);

private:
    void ReloadIfChanged();

    std::string m_file;
    std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
    std::vector<std::pair<std::string, std::uint64_t>> m_counters; // rule key -> matches so far
    std::string m_loadedText;
};

// Parses a rule list; throws std::runtime_error naming what is wrong.
std::vector<FaultRule> ParseFaultRules(const std::string& jsonText);
} // namespace MakerServices
