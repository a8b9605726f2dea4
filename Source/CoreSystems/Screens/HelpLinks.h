#pragma once
// The help articles the screens' error notices link to: the maker's support
// site (a deployment setting) followed by each article's path. An empty site
// gives empty links, and a notice then shows no "Learn more".

#include "DeploymentSettings.h"

#include <string>

namespace HelpLinks
{
inline std::wstring OnSupportSite(const wchar_t* path)
{
    const std::wstring site = Deployment::SupportSiteAddress;
    return site.empty() ? std::wstring() : site + path;
}
inline std::wstring DownloadManager()
{
    return OnSupportSite(L"/hc/en-us/articles/360003475453-Why-is-the-Download-Manager-not-working-");
}
inline std::wstring InstallationProblems()
{
    return OnSupportSite(L"/hc/en-us/articles/360012090313-How-do-you-resolve-installation-problems-");
}
inline std::wstring FinishedScreen() { return OnSupportSite(L"/hc/en-us/articles/360042039073"); }
inline std::wstring SystemSoftware() { return Deployment::SystemSoftwareHelpLink; }
} // namespace HelpLinks
