// LOADING_APP, the user-interface textures and the translator set-up.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Core/CoreSystem.h"
#include "CoreSystems/UI/CoreTranslator.h"
#include "CoreSystems/Core/RunMode.h"
#include "System/ErrorLog.h"
#include "System/LogCodes.h"
#include "System/PathTools.h"
#include "System/SystemQueries.h"
#include "System/TextConversions.h"
#include "System/Texture.h"

namespace
{
// Process-wide: a second load goes on counting.
std::int32_t SlideshowCounter = 0;

std::shared_ptr<Texture> TextureLoader(const std::wstring& name, const Hvr_Buffer* buffer)
{
    // Null here is counted as a failed texture by LoadTextures, which then goes on with the next
    // one.
    if (name.empty() || !buffer)
        return nullptr;
    return TextureCache::LoadFromMemory(name, buffer->GetData(), static_cast<std::size_t>(buffer->GetSize()));
}

std::wstring ReleaseName(const std::wstring& baseName)
{
    // Cuts at the last underscore: "Name_1_setup" becomes "Name_1", and a name without an
    // underscore is used whole.
    const std::size_t cut = baseName.rfind(L'_');
    return cut == std::wstring::npos ? baseName : baseName.substr(0, cut);
}
} // namespace

void CoreInterface::StepLoadingApp()
{
    // Applies the fade of the previous pass, so the first pass shows nothing while the window is
    // still being sized and centred.
    Application::SetOpacity(Fade);
    // SizeFor on the next line updates the fade as well, so in this state it rises by two steps a
    // pass.
    UpdateFade();
    SizeFor(LOADING_APP);
    Application::CenterOnBestMonitor();
    // A window-less run does not wait for the fade. A windowed one starts loading in the pass
    // where Fade reaches 1, and since each path through LoadWindowed requests a new state, the
    // loading is not repeated.
    if (Application::IsWindowless())
        LoadWindowless();
    else if (Fade >= 1.0f)
        LoadWindowed();
}

void CoreInterface::LoadWindowless()
{
    switch (Core.GetRunMode())
    {
    case DOWNLOAD_MANAGER:
        // An unreadable cache would be installed as uninstall000.cache and
        // make a release that cannot be uninstalled: stop before anything changes.
        if (!Core.LoadMeta() && Core.IsCacheUnreadable())
        {
            ErrorLog::Error("The cache beside the installer cannot be opened, nothing was installed.",
                            LogCode::CacheUnusable, 0, __FILE__, __LINE__);
            ChangeState(SETUP_ERROR);
            break;
        }
        // The registry entry decides the direction: a product already registered is uninstalled,
        // otherwise it is installed.
        ChangeState(Core.HasRegistryEntry() ? RUNNING_UNINSTALL : RUNNING_INSTALLATION);
        break;
    case UNINSTALLER:
        // Neither result is tested here, so the uninstall starts even when a load fails;
        // LoadWindowed shows the fatal error screen instead.
        Core.ReadOwnUninstallData();
        Core.LoadMeta();
        ChangeState(RUNNING_UNINSTALL);
        break;
    case UPDATER: ChangeState(RUNNING_UPDATE_DOWNLOAD); break;
    case SYSADMIN_DOWNLOAD: ChangeState(RUNNING_SYSADMIN_DOWNLOAD); break;
    case SYSADMIN_INSTALL: ChangeState(RUNNING_SYSADMIN_INSTALLATION); break;
    case UPDATE_COMPARE_TOOL: ChangeState(COMPARE_UPDATE); break;
    default: break;
    }
}

void CoreInterface::LoadWindowed()
{
    ErrorLog::Info("Loading started.", __FILE__, __LINE__);
    const std::int32_t mode = Core.GetRunMode();
    // Common ending of the uninstall and update modes. The caller's loads run while the argument
    // is evaluated, so they are over before the instance check, and a failed load skips that
    // check. A null loadedLine logs nothing.
    const auto loadedWithInstanceCheck = [this](bool loaded, WindowState next, const char* loadedLine) {
        if (!loaded)
        {
            ChangeState(SHOW_FATAL_ERROR);
            return;
        }
        if (Core.IsAlreadyRunning())
        {
            ErrorLog::Error("Instance already running, please close this one.", LogCode::None, 0, __FILE__, __LINE__);
            ChangeState(SHOW_FATAL_ERROR);
            return;
        }
        if (loadedLine)
            ErrorLog::Info(loadedLine, __FILE__, __LINE__);
        ChangeState(next);
    };
    // Takes the coming state's group because CurrentState is still LOADING_APP here. It calls
    // ResizeWindow directly, not SizeFor, so the fade does not advance.
    const auto hideAndSize = [this](WindowState group) {
        // Invisible while resized and moved; Render restores the opacity from fade.
        Application::SetOpacity(0.0f);
        const StateGroupLayout layout = GetStateGroupLayout(group);
        ResizeWindow(layout.A, layout.B);
        Application::CenterOnBestMonitor();
    };

    switch (mode)
    {
    case DOWNLOAD_MANAGER:
        // An install-only run makes no download request and goes straight to the installation
        // info.
        if (Core.IsInstallOnly())
        {
            // LoadMeta comes first and its failure skips the textures. LoadTextures reports false
            // just for a window-less run, so missing images do not lead to the error screen.
            if (Core.LoadMeta() && LoadTextures())
            {
                ErrorLog::Info("Install only data loaded.", __FILE__, __LINE__);
                ChangeState(ENTER_INSTALLATION_INFO);
            }
            else
                ChangeState(SHOW_FATAL_ERROR);
            break;
        }
        // Two different failures: content that does not load ends in SHOW_FATAL_ERROR, while a
        // refused download request ends in SETUP_ERROR. The release is taken from the executable's
        // own name, less its last underscore part.
        if (!Core.LoadMeta() || !LoadTextures())
            ChangeState(SHOW_FATAL_ERROR);
        else
            ChangeState(Core.RequestDownload(ReleaseName(Core.GetExeBaseName())) ? RUNNING_DOWNLOAD : SETUP_ERROR);
        break;
    case UNINSTALLER:
        hideAndSize(ENTER_UNINSTALL);
        // The && chain stops at the first failure, so the uninstall data is read last and just
        // when the content has loaded.
        loadedWithInstanceCheck(Core.LoadMeta() && LoadTextures() && Core.ReadOwnUninstallData(), ENTER_UNINSTALL,
                                "Uninstall data loaded.");
        break;
    case UPDATE_INSTALLER:
        hideAndSize(RUNNING_UPDATE_INSTALLATION);
        loadedWithInstanceCheck(Core.LoadMeta() && LoadTextures() && Core.ReadOwnUninstallData(),
                                RUNNING_UPDATE_INSTALLATION, nullptr);
        break;
    case RESTORE:
        // Unlike the two modes above, the window is hidden and resized after the load and the
        // instance check have passed, so on failure it keeps the loading size.
        if (!(Core.LoadMeta() && LoadTextures()))
        {
            ChangeState(SHOW_FATAL_ERROR);
            break;
        }
        if (Core.IsAlreadyRunning())
        {
            ErrorLog::Error("Instance already running, please close this one.", LogCode::None, 0, __FILE__, __LINE__);
            ChangeState(SHOW_FATAL_ERROR);
            break;
        }
        hideAndSize(RUNNING_UPDATE_RESTORE);
        ChangeState(RUNNING_UPDATE_RESTORE);
        break;
    case UPDATE_COMPARE_TOOL:
        // The compare tool loads neither content nor textures here and makes no instance check.
        hideAndSize(COMPARE_UPDATE);
        ChangeState(COMPARE_UPDATE);
        break;
    default: ChangeState(SHOW_FATAL_ERROR); break;
    }
}

bool CoreInterface::LoadTextures()
{
    if (Application::IsWindowless())
        return false;
    const std::shared_ptr<CoreSystem> system = CoreSystem::GetInstance();
    std::int32_t failures = 0;
    for (const auto& [name, buffer] : system->GetAssetCategory("core"))
    {
        const std::wstring wide = ToWide(name);
        const std::shared_ptr<Texture> texture = TextureLoader(wide, buffer);
        if (!texture)
        {
            ++failures;
            continue;
        }
        // The key is the file name without its folder, and FindTexture must be given the same
        // form. emplace keeps the existing entry, so with two equal file names, or on a second
        // load, the first texture stays.
        Textures.emplace(ToNarrow(GetFileName(wide)), texture);
    }
    for (const Hvr_Buffer* buffer : system->GetAssets("slideshow"))
    {
        // The counter advances even when an upload fails, so no name is used twice: after a load
        // of three images the next load starts at slideshow_3. Slideshow itself is appended to,
        // not replaced.
        const std::shared_ptr<Texture> texture =
            TextureLoader(L"slideshow_" + std::to_wstring(SlideshowCounter++), buffer);
        // Failed images are left out, so Slideshow holds no null entries but may be shorter than
        // the asset list, or empty.
        if (texture)
            Slideshow.push_back(texture);
        else
            ++failures;
    }
    // One line however many failed, and the result is still true: callers have to cope with a null
    // from FindTexture.
    if (failures > 0)
        ErrorLog::Info("One or more textures failed to upload to GPU.", __FILE__, __LINE__);
    return true;
}

std::shared_ptr<Texture> CoreInterface::FindTexture(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    const auto found = Textures.find(name);
    return found != Textures.end() ? found->second : nullptr;
}

void CoreInterface::SetupTranslator()
{
    if (TranslatorReady)
        return;
    const std::shared_ptr<CoreTranslator> translator = CoreTranslator::GetInstance();
    translator->LoadTranslations();
    translator->SetLanguage(GetParentLocaleName());
    // Set last, so if loading throws, the next call tries again.
    TranslatorReady = true;
}
