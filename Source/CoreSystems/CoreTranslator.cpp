/*
 * Hands out one shared translator, never destroyed, and a language table built anew on each call.
 */
#include "CoreSystems/CoreTranslator.h"

std::shared_ptr<CoreTranslator> CoreTranslator::GetInstance()
{
    static auto* instance = new std::shared_ptr<CoreTranslator>(std::make_shared<CoreTranslator>());
    return *instance;
}

std::map<std::wstring, std::wstring> CoreTranslator::GetLanguages() const
{
    return {{L"LANG-US", L"en"}, {L"LANG-NL", L"nl"}};
}
