// Translations of the user interface.
#include "CoreSystems/UI/CoreTranslator.h"

#include "DeploymentSettings.h"
#include "DownloadSystem/FileDownload.h"
#include "System/PathTools.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace
{
// The default behind FetchUrlToBuffer. It blocks until the transfer is over, and only one that
// reports its end yields a buffer.
std::unique_ptr<Hvr_Buffer> FetchOverHttps(const std::wstring& url)
{
    if (url.empty())
        return nullptr;
    const UrlParts parts = ParseUri(url);
    std::unique_ptr<Hvr_Buffer> result;
    {
        FileDownload transfer;
        transfer.SetHost(parts.Host);
        transfer.SetPath(parts.Path);
        transfer.DownloadToMemory(L"");
        if (transfer.GetStatus() == FILE_DOWNLOAD_ENDED)
            result = std::make_unique<Hvr_Buffer>(transfer.GetBuffer());
    }
    return result;
}
} // namespace

std::shared_ptr<CoreTranslator> CoreTranslator::GetInstance()
{
    // The pointer is allocated once and not deleted, so the translator stays usable while other
    // static objects are destroyed at exit.
    static auto* instance = new std::shared_ptr<CoreTranslator>(std::make_shared<CoreTranslator>());
    return *instance;
}

CoreTranslator::CoreTranslator()
    : FetchUrlToBuffer(&FetchOverHttps), LanguageTable{{L"LANG-US", L"en"}, {L"LANG-NL", L"nl"}}
{
}

void CoreTranslator::LoadTranslations()
{
    // Ascending order of language code.
    std::vector<std::pair<std::wstring, std::wstring>> files;
    // The table is unordered, so the pairs are sorted by code: "en" with LANG-US.json comes before
    // "nl" with LANG-NL.json.
    for (const auto& [key, code] : LanguageTable)
        files.emplace_back(code, key + L".json");
    std::sort(files.begin(), files.end());
    for (const auto& [code, file] : files)
    {
        const std::unique_ptr<Hvr_Buffer> buffer =
            FetchUrlToBuffer(std::wstring(Deployment::ContentCdnHost) + L"/downloadmanager/translations/" + file);
        if (!buffer)
            continue;
        const char* bytes = reinterpret_cast<const char*>(buffer->GetData());
        // A std::string must not be built from a null pointer. Missing data becomes empty text,
        // which does not parse and so adds nothing.
        ParseLanguageFile(code, std::string(bytes ? bytes : "", bytes ? static_cast<std::size_t>(buffer->GetSize()) : 0));
    }
}

void CoreTranslator::ParseLanguageFile(const std::wstring& code, const std::string& text)
{
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return;
    // From here the language counts as loaded, even when the JSON is not an array and gives no
    // texts; Translate then answers with the keys.
    Texts& language = Translations[code];
    if (!document.is_array())
        return;
    for (const nlohmann::json& element : document)
    {
        if (!element.is_object())
            continue;
        const auto name = element.find("name");
        const auto translated = element.find("text");
        if (name == element.end() || translated == element.end() || !name->is_string() || !translated->is_string())
            continue;
        const std::string& key = name->get_ref<const std::string&>();
        const std::string& value = translated->get_ref<const std::string&>();
        if (key.empty() || value.empty())
            continue;
        // emplace keeps an existing entry, so parsing a second file for the same code adds new
        // keys but replaces no text.
        language.emplace(key, value);
    }
}

void CoreTranslator::SetLanguage(const std::wstring& code)
{
    if (code.empty())
        return;
    const auto found = Translations.find(code);
    if (found == Translations.end())
        return;
    CurrentCode = code;
    // The pointer survives later insertions, because an unordered_map does not move its elements
    // when it grows. Erasing the language or clearing Translations would leave it dangling.
    Current = &found->second;
}

std::string CoreTranslator::Translate(const std::string& key) const
{
    // Before the first successful SetLanguage there is no table, and each key comes back
    // unchanged.
    if (Current)
        if (const auto found = Current->find(key); found != Current->end())
            return found->second;
    return key;
}

std::map<std::wstring, std::wstring> CoreTranslator::GetLanguages() const
{
    return std::map<std::wstring, std::wstring>(LanguageTable.begin(), LanguageTable.end());
}
