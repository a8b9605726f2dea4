#pragma once
// The translator of the user interface. Only the language table is here so far.

#include <map>
#include <memory>
#include <string>

class CoreTranslator
{
public:
    static std::shared_ptr<CoreTranslator> GetInstance();
    // Language key (the translation file's stem) -> language code.
    std::map<std::wstring, std::wstring> GetLanguages() const;
};
