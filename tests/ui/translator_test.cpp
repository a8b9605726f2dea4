// Translations of the user interface: the file format, the language choice
// and the download of both files from the service-content store.
#include "CoreSystems/Window/CoreInterface.h"
#include "CoreSystems/UI/CoreTranslator.h"
#include "support/MakerServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Checks how translation files are parsed, how a language is selected and how both files are
// fetched. A parsed file creates an entry for its language, SetLanguage switches only to a
// language that has one, and Translate falls back to the key when it finds no text. The first two
// tests feed text straight to a local translator. The later ones serve files through
// MakerServices, one of them using the shared instance that CoreInterface sets up.
TEST(Translator, FileFormatAndFallbacks)
{
    struct Case
    {
        const char* What;
        const char* File;
        const char* Key;
        const char* Shown;
    };
    const Case cases[] = {
        {"a translation", R"([{"name":"Installation complete","text":"Installatie voltooid"}])",
         "Installation complete", "Installatie voltooid"},
        {"first of two equal names", R"([{"name":"Exit","text":"Sluiten"},{"name":"Exit","text":"Weg"}])", "Exit",
         "Sluiten"},
        {"empty text is skipped", R"([{"name":"Exit","text":""}])", "Exit", "Exit"},
        {"members of the wrong type", R"([{"name":"Exit","text":5},{"name":7,"text":"x"},"loose",[1]])", "Exit",
         "Exit"},
        {"other members are ignored", R"([{"name":"Exit","text":"Sluiten","id":12}])", "Exit", "Sluiten"},
        {"a missing key shows the key", R"([{"name":"Exit","text":"Sluiten"}])", "Retry", "Retry"},
        {"top level object: language exists, empty", R"({"name":"Exit","text":"Sluiten"})", "Exit", "Exit"},
        {"non-ASCII key byte for byte", "[{\"name\":\"Caf\xc3\xa9\",\"text\":\"Koffie\"}]", "Caf\xc3\xa9", "Koffie"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        // A new translator for each case keeps entries of an earlier file from answering for this
        // one.
        CoreTranslator translator;
        translator.ParseLanguageFile(L"nl", c.File);
        translator.SetLanguage(L"nl");
        // This must hold even for the file whose top level is an object: it yields no texts, yet
        // the language can still be selected.
        EXPECT_EQ(translator.GetLanguage(), L"nl");
        EXPECT_EQ(translator.Translate(c.Key), c.Shown);
    }
}

TEST(Translator, BrokenFilesAndUnknownLanguagesKeepWhatWasThere)
{
    CoreTranslator translator;
    EXPECT_EQ(translator.Translate("Exit"), "Exit"); // nothing set yet
    translator.ParseLanguageFile(L"en", R"([{"name":"Exit","text":"Close"}])");
    translator.SetLanguage(L"en");
    // Not JSON: no language entry, so it cannot be selected.
    translator.ParseLanguageFile(L"nl", "[{\"name\": \"Exit\", ");
    // None of these three calls may change the selection: nl failed to parse, the empty name is no
    // language, and de was never loaded.
    translator.SetLanguage(L"nl");
    translator.SetLanguage(L"");
    translator.SetLanguage(L"de");
    EXPECT_EQ(translator.GetLanguage(), L"en");
    EXPECT_EQ(translator.Translate("Exit"), "Close");
    const auto languages = translator.GetLanguages();
    EXPECT_EQ(languages.at(L"LANG-US"), L"en");
    // The list names the languages by file name whether or not they loaded, so nl appears although
    // its file was broken.
    EXPECT_EQ(languages.at(L"LANG-NL"), L"nl");
}

TEST(Translator, DownloadsBothFilesAndPicksTheLocalesLanguage)
{
    TestSupport::MakerServices services;
    // The root is built from the entries of services, so services has to come first; it is then
    // also destroyed last.
    TestSupport::PlatformRoot root(services.PlatformEntries());
    services.PutContentFile("downloadmanager/translations/LANG-US.json",
                            R"([{"name":"Installation complete","text":"Installation completed"}])");
    services.PutContentFile("downloadmanager/translations/LANG-NL.json",
                            R"([{"name":"Installation complete","text":"Installatie voltooid"}])");
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards saved
    // serves only to tell whether the variable was set.
    const std::string previous = saved ? saved : "";
    ::setenv("LC_ALL", "nl_NL.UTF-8", 1);

    CoreInterface machine{InterfaceCore{}};
    machine.SetupTranslator();
    const std::shared_ptr<CoreTranslator> translator = CoreTranslator::GetInstance();
    EXPECT_EQ(translator->GetLanguage(), L"nl");
    EXPECT_EQ(translator->Translate("Installation complete"), "Installatie voltooid");
    EXPECT_EQ(translator->Translate("Exit"), "Exit");
    translator->SetLanguage(L"en");
    // The English file may word the key differently.
    EXPECT_EQ(translator->Translate("Installation complete"), "Installation completed");
    // Set up once: a second call fetches nothing more.
    const std::size_t fetched = services.RequestsTo("/downloadmanager/translations/").size();
    EXPECT_EQ(fetched, 2u);
    machine.SetupTranslator();
    EXPECT_EQ(services.RequestsTo("/downloadmanager/translations/").size(), fetched);

    // The checks above are EXPECT, not ASSERT, so a failure still reaches this point and later
    // tests get their locale back.
    if (saved)
        ::setenv("LC_ALL", previous.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(Translator, MissingFileLeavesThatLanguageOut)
{
    TestSupport::MakerServices services;
    TestSupport::PlatformRoot root(services.PlatformEntries());
    services.PutContentFile("downloadmanager/translations/LANG-US.json", R"([{"name":"Exit","text":"Close"}])");
    // A local translator, not the shared instance, so languages loaded by other tests cannot
    // appear here.
    CoreTranslator translator;
    translator.LoadTranslations();
    translator.SetLanguage(L"nl");
    // With no entry for nl, the selection stays empty, while the English file still loads and
    // works.
    EXPECT_EQ(translator.GetLanguage(), L"");
    translator.SetLanguage(L"en");
    EXPECT_EQ(translator.Translate("Exit"), "Close");
}
