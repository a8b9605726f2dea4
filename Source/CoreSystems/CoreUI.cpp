/*
 * Keeps one shared instance on the heap, never deleted, so no destructor runs at program exit.
 */
#include "CoreSystems/CoreUI.h"

std::shared_ptr<CoreUI> CoreUI::GetInstance()
{
    static auto* instance = new std::shared_ptr<CoreUI>(std::make_shared<CoreUI>());
    return *instance;
}

void CoreUI::Init() {}
void CoreUI::RebakeFonts() {}
void CoreUI::NewFrame() {}
void CoreUI::Render() {}
void CoreUI::Shutdown() {}
