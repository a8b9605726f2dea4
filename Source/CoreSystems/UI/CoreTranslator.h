#pragma once
// The translator of the user interface: the English text of a screen is the
// key, the current language's text (or the key itself) the answer. English
// and Dutch, each a JSON file of the service-content store. UI thread only.

#include "System/Hvr_Buffer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class CoreTranslator
{
public:
    static std::shared_ptr<CoreTranslator> GetInstance();
    CoreTranslator();

    // Fetches and parses both translation files; a language whose file
    // cannot be had stays unloaded, silently.
    void LoadTranslations();
    // Adds one file's translations: a JSON array of objects with non-empty
    // string members "name" and "text"; the first of equal names counts. Text
    // that is not JSON changes nothing.
    void ParseLanguageFile(const std::wstring& code, const std::string& text);
    // Selects a loaded language; an empty or unknown code keeps the current one.
    void SetLanguage(const std::wstring& code);
    std::wstring GetLanguage() const { return CurrentCode; }
    // The current language's text for the key, else the key.
    std::string Translate(const std::string& key) const;
    // Language key (the translation file's stem) -> language code.
    std::map<std::wstring, std::wstring> GetLanguages() const;

    // The download behind LoadTranslations: the body of an HTTPS URL without
    // scheme, owned by the caller; null on failure.
    std::function<std::unique_ptr<Hvr_Buffer>(const std::wstring& url)> FetchUrlToBuffer;

private:
    using Texts = std::unordered_map<std::string, std::string>;
    std::wstring CurrentCode;
    const Texts* Current = nullptr;
    std::unordered_map<std::wstring, Texts> Translations;
    std::unordered_map<std::wstring, std::wstring> LanguageTable;
};
