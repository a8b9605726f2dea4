#include "CoreSystems/CoreInterface.h"

#include "CoreSystems/Application.h"
#include "CoreSystems/CoreTranslator.h"

std::shared_ptr<CoreInterface> CoreInterface::GetInstance()
{
    static auto* instance = new std::shared_ptr<CoreInterface>(std::make_shared<CoreInterface>());
    return *instance;
}

void CoreInterface::SetupTranslator() { CoreTranslator::GetInstance(); }

bool CoreInterface::Update()
{
    // No state machine yet: nothing more for the run to do.
    Application::RequestClose();
    return true;
}

void CoreInterface::Render() {}
