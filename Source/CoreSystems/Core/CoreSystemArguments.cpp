// Run mode, product line and options of the run, from the executable's own
// name and version and from the command line.
#include "CoreSystems/Core/CoreSystem.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Archive/Core7z.h"
#include "Platform/LastError.h"
#include "Platform/Processes.h"
#include "System/ErrorLog.h"
#include "System/FileQueries.h"
#include "System/FileVersions.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SpecialFolders.h"
#include "System/StringTools.h"
#include "System/TextConversions.h"

#include <cxxopts.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// An option's name matches in any case; a value keeps the case it was typed in
// (a path may name one of two folders that differ only in case). "--name=value"
// keeps its value; "-dD:\x" keeps what follows the first letter unless it is
// all letters (a group of flags such as "-SE").
std::string OptionInLowerCase(const std::string& argument)
{
    // Plain values such as "D:\Games" and a lone "-" pass through unchanged, so a path given as
    // its own argument keeps its case.
    if (argument.size() < 2 || argument[0] != '-')
        return argument;
    if (argument[1] == '-')
    {
        // Only the text before the first "=" is lowered, so "--SilentInstallDir=D:\A=B" becomes
        // "--silentinstalldir=D:\A=B"; a later "=" belongs to the value.
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos)
            return ToLowerNarrow(argument);
        return ToLowerNarrow(argument.substr(0, equals)) + argument.substr(equals);
    }
    // The scan starts after the dash. "-SE" is all letters and becomes "-se", while "-P2" fails on
    // the digit, so only its first two characters are lowered and "2" is appended as typed.
    const bool allLetters = std::all_of(argument.begin() + 1, argument.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (allLetters)
        return ToLowerNarrow(argument);
    return ToLowerNarrow(argument.substr(0, 2)) + argument.substr(2);
}

// The UTF-8 argument vector the option tables read; freed on scope exit.
class ArgumentVector
{
public:
    // Builds the vector in two passes: first every text is copied into Owned, then Pointers is
    // filled from the finished list. Taking the pointers last keeps them in the same order as the
    // texts, including the program path that is put in front.
    explicit ArgumentVector(const std::wstring& commandTail)
    {
        std::vector<std::wstring> arguments = Platform::SplitCommandLine(commandTail);
        for (const std::wstring& argument : arguments)
            Owned.emplace_back(DuplicateCString(OptionInLowerCase(ToNarrow(argument))));
        // The option parser takes the first entry for the program's name and reads options from
        // the second one on. Without this entry the first real argument would be swallowed.
        Owned.emplace(Owned.begin(), DuplicateCString(ToNarrow(GetModulePath())));
        for (const auto& text : Owned)
            Pointers.push_back(text.get());
        // The closing null follows the argv convention and is not part of Count(): for the tail
        // "-s -e" Count() is 3 and Pointers holds 4 entries.
        Pointers.push_back(nullptr);
    }

    int Count() const { return static_cast<int>(Owned.size()); }
    const char* const* Values() const { return Pointers.data(); }

private:
    // Owns the character arrays that Pointers only borrows, so the object has to live as long as
    // anything reads Values().
    std::vector<std::unique_ptr<char[]>> Owned;
    std::vector<const char*> Pointers;
};

// Asks count first because reading the value of an option that was not given throws. An absent
// option and one given an empty text both come back empty, so callers need to test only for that.
std::string TextOption(const cxxopts::ParseResult& result, const std::string& name)
{
    return result.count(name) ? result[name].as<std::string>() : std::string();
}

// Product words, versions and process ids are read in lower case, as they always were.
std::string IdentifierOption(const cxxopts::ParseResult& result, const std::string& name)
{
    return ToLowerNarrow(TextOption(result, name));
}

void LogEnabledArguments(const cxxopts::ParseResult& result)
{
    ErrorLog::Info("Arguments enabled\n" + result.arguments_string(), __FILE__, __LINE__);
}

// Silent and administrator runs show the console and no window.
void GoWindowless()
{
    Application::OpenConsole();
    Application::SetWindowMode(WINDOW_MODE_NONE);
}

// Ends the run before it starts, with the reason logged.
void EndRunWithError(const char* message)
{
    // Only logs and asks for the close; it does not stop the caller, which has to return at once.
    // Callers here have already gone windowless, so that step is not repeated.
    ErrorLog::Error(message, LogCode::None, 0, __FILE__, __LINE__);
    Application::RequestClose();
}

// An unknown option or a value of the wrong kind ends the run before anything
// is done, with the reason on the console: going on would ignore what was asked.
void EndRunWithOptionError(const std::string& message, std::int32_t errorNumber)
{
    // The console has to be open before the error is logged, because the parse may have failed
    // before any option could open it.
    GoWindowless();
    ErrorLog::Error("Error parsing options: " + message, LogCode::None, errorNumber, __FILE__, __LINE__);
    Application::RequestClose();
}
} // namespace

// Works from the general to the specific: the executable's name picks the mode and a first product
// line, then that mode's own option table is parsed and may replace both. The mode has to be known
// first because the same letter differs between tables: "-s" is silent for the download manager
// but install for the updater, and "-p" takes a number in one and a product word in the other.
void CoreSystem::ParseArguments(const std::wstring& commandTail)
{
    CommandTail = commandTail;

    // The stem is lowered once so that the name tests below, all written in lower case, match
    // however the file's name is typed.
    const std::string stem = ToNarrow(ToLower(GetFileStem(GetModulePath())));
    Mode = DOWNLOAD_MANAGER;
    // These are substring tests, so a name with extra text such as "uninstall000 (1)" still
    // matches. They are not exclusive: when several match, the last one wins.
    if (ContainsNarrow(stem, "uninstall000"))
        Mode = UNINSTALLER;
    if (ContainsNarrow(stem, "orvane_update_compare_tool"))
        Mode = UPDATE_COMPARE_TOOL;
    if (ContainsNarrow(stem, "update000"))
        Mode = UPDATER;

    // The name can only choose between PRO and STUDENT. The other lines come from the options
    // parsed below, so this default has to be set before the switch.
    Product = PRO;
    if (ContainsNarrow(stem, "student"))
        Product = STUDENT;

    // Any revision above zero in the executable's own version marks a beta: revision 3 sets the
    // flag, revision 0 clears it.
    Beta = GetFileVersion(GetModulePath()).Revision > 0;

    // Kept as a local for the whole function because the parsers read its buffers through raw
    // pointers.
    const ArgumentVector arguments(commandTail);

    Core7z::GetInstance()->Init();

    // Only the four modes a file name can give reach this switch. The sysadmin, update installer
    // and restore modes are set later by the parsers themselves.
    switch (Mode)
    {
    case DOWNLOAD_MANAGER: ParseDownloadManagerArguments(arguments.Count(), arguments.Values()); break;
    case UNINSTALLER: ParseUninstallerArguments(arguments.Count(), arguments.Values()); break;
    case UPDATER: ParseUpdaterArguments(arguments.Count(), arguments.Values()); break;
    case UPDATE_COMPARE_TOOL: ParseCompareToolArguments(arguments.Count(), arguments.Values()); break;
    default: break;
    }
}

// Takes one of two paths: a sysadmin download, which needs a folder, product and version, or a
// normal run, which may be silent and first looks for a newer build of itself. Options bound to a
// field are written by the parse itself; the others are read from the result afterwards.
void CoreSystem::ParseDownloadManagerArguments(int count, const char* const* values)
{
    Application::SetTitle("Orvane Downloadmanager");
    cxxopts::Options options("Orvane Download Manager", "Options for Orvane installer");
    options.add_options()
        ("s,silent", "Silent installer", cxxopts::value<bool>()->default_value("false"))
        ("e,silentautoexit", "Auto exit in silent mode", cxxopts::value<bool>(SilentAutoExit))
        ("d,silentinstalldir", "Silent install dir", cxxopts::value<std::string>())
        ("o,installonly", "Install only mode", cxxopts::value<bool>(InstallOnly))
        ("i,includesubversion", "Include subversion for registry", cxxopts::value<bool>(IncludeSubversion))
        ("l,forcelogging", "Force logging", cxxopts::value<bool>(ForceLogging))
        ("p,forceproduct", "Force using product line", cxxopts::value<int>()->default_value("-1"))
        ("t,sysadmindownload", "System admin download", cxxopts::value<bool>()->default_value("false"))
        ("v,sysadminupdatepath", "System admin update path", cxxopts::value<std::string>())
        ("w,sysadminproduct", "System admin orvane product", cxxopts::value<std::string>())
        ("x,sysadminversion", "System admin orvane version", cxxopts::value<std::string>())
        ("z,updateown", "Update updater itself", cxxopts::value<bool>());
    try
    {
        const cxxopts::ParseResult result = options.parse(count, values);
        // count tells how often the option was typed and ignores its default, so the "false"
        // default above does not trigger this branch.
        if (result.count("sysadmindownload"))
        {
            GoWindowless();
            const std::string path = TextOption(result, "sysadminupdatepath");
            const std::string product = IdentifierOption(result, "sysadminproduct");
            const std::string version = IdentifierOption(result, "sysadminversion");
            // All three texts are required and are checked before any field changes, so a refused
            // run still has the mode its file name gave.
            if (path.empty() || product.empty() || version.empty())
                return EndRunWithError("Updater sysadmin is missing arguments, cannot continue.");
            const std::wstring widePath = ToWide(path);
            if (!DirectoryExists(widePath))
                return EndRunWithError("Updater sysadmin update path given doesnt exist.");
            // Reached only with a complete request and an existing folder. This path does not look
            // at the silent, forced product or self-update options.
            Mode = SYSADMIN_DOWNLOAD;
            ExecutableFolder = GetContainingFolder(GetModulePath());
            SysadminUpdatePath = widePath;
            SysadminProduct = ToWide(product);
            SysadminVersion = ToWide(version);
        }
        else
        {
            // The install folder option counts only together with silent; on its own it is
            // accepted but has no effect.
            if (result.count("silent"))
            {
                GoWindowless();
                if (result.count("silentinstalldir"))
                    ChosenInstallFolder = ToWide(result["silentinstalldir"].as<std::string>());
            }
            if (result.count("forceproduct"))
            {
                // Negative numbers, including the default -1, keep the line taken from the file
                // name. Other numbers are stored unchecked: one outside the known lines stays in
                // Product and is turned into NONE by GetProductType.
                const int forced = result["forceproduct"].as<int>();
                if (forced >= 0)
                    Product = static_cast<ProductType>(forced);
            }
            // The flag marks a run for which a self-update was already tried; skipping the check
            // here keeps the program from trying again on every start.
            if (result.count("updateown"))
            {
                ErrorLog::Info("Updater tried to update updater last try, skip it this time.", __FILE__, __LINE__);
            }
            else if (CheckReleaseMeta() && DownloadSelfUpdate())
            {
                // The return leaves before the arguments are logged, as this run is about to end.
                // DownloadSelfUpdate is reached only when CheckReleaseMeta returned true.
                Application::RequestClose();
                return;
            }
        }
        LogEnabledArguments(result);
    }
    catch (const cxxopts::exceptions::exception& e)
    {
        EndRunWithOptionError(e.what(), 0);
    }
}

// Knows just two options. One from another mode's table, such as "-d", is unknown here and ends
// the run through the catch below.
void CoreSystem::ParseUninstallerArguments(int count, const char* const* values)
{
    Application::SetTitle("Orvane uninstaller");
    cxxopts::Options options("Orvane Download Manager", "Options for Orvane uninstaller");
    options.add_options()
        ("s,silent", "Silent installer", cxxopts::value<bool>()->default_value("false"))
        ("e,silentautoexit", "Auto exit in silent mode", cxxopts::value<bool>(SilentAutoExit));
    try
    {
        const cxxopts::ParseResult result = options.parse(count, values);
        if (result.count("silent"))
            GoWindowless();
        LogEnabledArguments(result);
    }
    catch (const cxxopts::exceptions::exception& e)
    {
        EndRunWithOptionError(e.what(), 0);
    }
}

// Chooses one job by testing in a fixed order: update, install, sysadmin install, then restore
// when backup files exist. The first match wins, so "-u -s" runs as an update. With none of them,
// only an error is logged and the mode stays UPDATER.
void CoreSystem::ParseUpdaterArguments(int count, const char* const* values)
{
    cxxopts::Options options("Orvane Updater", "Options for Orvane Updater");
    options.add_options()
        ("u,update", "Update mode", cxxopts::value<bool>()->default_value("false"))
        ("s,install", "Installer mode", cxxopts::value<bool>()->default_value("false"))
        ("e,silentautoexit", "Auto exit in silent mode", cxxopts::value<bool>()->default_value("false"))
        ("l,forcelogging", "Force logging", cxxopts::value<bool>(ForceLogging))
        ("c,showconsole", "Show console", cxxopts::value<bool>(ShowConsole))
        ("a,noadmin", "No restart elevated", cxxopts::value<bool>()->default_value("false"))
        ("k,singleupdate", "Install one update only", cxxopts::value<bool>(SingleUpdate))
        ("p,orvaneproduct", "Orvane product", cxxopts::value<std::string>())
        ("v,orvaneversion", "Orvane version", cxxopts::value<std::string>())
        ("i,orvanepid", "Orvane process id", cxxopts::value<std::string>())
        ("j,sysadmininstall", "System admin install", cxxopts::value<bool>()->default_value("false"))
        ("n,sysadminupdatepath", "System admin update path", cxxopts::value<std::string>())
        ("m,sysadminupdatetoversion", "System admin install update to version", cxxopts::value<std::string>())
        ("z,updateown", "Update updater itself", cxxopts::value<bool>());
    try
    {
        const cxxopts::ParseResult result = options.parse(count, values);
        // Read ahead of the branches so that product, version and process id are filled in
        // whichever job is chosen.
        ProductArgument = IdentifierOption(result, "orvaneproduct");
        VersionArgument = IdentifierOption(result, "orvaneversion");
        ProcessIdArgument = IdentifierOption(result, "orvanepid");
        NoAdmin = result.count("noadmin") > 0;

        if (result.count("update"))
        {
            Application::SetTitle("Orvane updater");
            // ShowConsole is bound to its option, so the parse has already set it. An update run
            // has no window in either case; the console is the only choice.
            if (ShowConsole)
                Application::OpenConsole();
            Application::SetWindowMode(WINDOW_MODE_NONE);
            ExecutableFolder = GetContainingFolder(GetModulePath());
            // In this table the option is not bound to the field, so it takes effect for the
            // update job alone.
            SilentAutoExit = result.count("silentautoexit") > 0;
        }
        else if (result.count("install"))
        {
            Application::SetTitle("Orvane update installer");
            Mode = UPDATE_INSTALLER;
            // The argument was lowered when read, so it is raised again to match the words below:
            // "Student" is stored as "student" and compared as "STUDENT". If no word matches, the
            // line from the file name stays.
            const std::string product = ToUpperNarrow(ProductArgument);
            if (ContainsNarrow(product, "PRO"))
                Product = PRO;
            if (ContainsNarrow(product, "STANDARD"))
                Product = STANDARD;
            if (ContainsNarrow(product, "TRIAL"))
                Product = TRIAL;
            if (ContainsNarrow(product, "STUDENT"))
                Product = STUDENT;
            ExecutableFolder = GetContainingFolder(GetModulePath());
            if (result.count("updateown"))
            {
                ErrorLog::Info("Updater tried to update last try, skip it this time.", __FILE__, __LINE__);
            }
            else if (CheckReleaseMeta() && DownloadSelfUpdate())
            {
                Application::RequestClose();
                return;
            }
        }
        else if (result.count("sysadmininstall"))
        {
            GoWindowless();
            const std::string path = TextOption(result, "sysadminupdatepath");
            // Unlike the path, the target version may be missing; it is then stored as an empty
            // text and the run goes on.
            const std::string toVersion = IdentifierOption(result, "sysadminupdatetoversion");
            const std::wstring widePath = ToWide(path);
            if (path.empty() || !DirectoryExists(widePath))
                return EndRunWithError("Updater sysadmin update path is missing or path doesnt exist.");
            Mode = SYSADMIN_INSTALL;
            ExecutableFolder = GetContainingFolder(GetModulePath());
            SysadminUpdatePath = widePath;
            SysadminUpdateToVersion = ToWide(toVersion);
        }
        else if (HasBackupFiles())
        {
            // Leftover backup files alone lead here, without any option. The mode has to be
            // RESTORE because StartRestore works in no other.
            Application::SetTitle("Orvane restore");
            Mode = RESTORE;
        }
        else
        {
            Application::SetTitle("Orvane updater");
            ErrorLog::Error("Please start Orvane to download and install any pending updates.", LogCode::PendingUpdates,
                            Platform::LastErrorNumber(), __FILE__, __LINE__);
        }
    }
    catch (const cxxopts::exceptions::exception& e)
    {
        EndRunWithOptionError(e.what(), 10376);
    }
}

// Only stores the three folders and does not check that they exist. One that is not given stays
// empty, which RunCompareTool later refuses in a run without a window.
void CoreSystem::ParseCompareToolArguments(int count, const char* const* values)
{
    Application::SetTitle("Orvane Update Compare Tool");
    cxxopts::Options options("Orvane Update Compare Tool", "Options for Orvane Update Compare Tool");
    options.add_options()
        ("s,silent", "Silent installer", cxxopts::value<bool>()->default_value("false"))
        ("c,currentbuildpath", "Current build", cxxopts::value<std::string>())
        ("u,updatebuildpath", "Update build to compare against", cxxopts::value<std::string>())
        ("o,outputpath", "Output dir for the differences", cxxopts::value<std::string>())
        ("e,silentautoexit", "Auto exit in silent mode", cxxopts::value<bool>(SilentAutoExit));
    try
    {
        const cxxopts::ParseResult result = options.parse(count, values);
        if (result.count("silent"))
            GoWindowless();
        if (result.count("currentbuildpath"))
            CompareCurrentBuildFolder = ToWide(result["currentbuildpath"].as<std::string>());
        if (result.count("updatebuildpath"))
            CompareUpdateBuildFolder = ToWide(result["updatebuildpath"].as<std::string>());
        if (result.count("outputpath"))
            CompareOutputFolder = ToWide(result["outputpath"].as<std::string>());
        LogEnabledArguments(result);
    }
    catch (const cxxopts::exceptions::exception& e)
    {
        EndRunWithOptionError(e.what(), 10419);
    }
}
