#pragma once
// The window-state machine. Only the members the program core calls are here
// so far: without the state machine a run ends after its start-up.

#include <memory>

class CoreInterface
{
public:
    static std::shared_ptr<CoreInterface> GetInstance();
    void SetupTranslator();
    // One pass of the state machine; always true.
    bool Update();
    void Render();
};
