#pragma once
// The Dear ImGui glue. Only the members the program core calls are here so
// far; they do nothing until the user interface is built.

#include <memory>

class CoreUI
{
public:
    static std::shared_ptr<CoreUI> GetInstance();
    void Init();
    void RebakeFonts();
    void NewFrame();
    void Render();
    // Does nothing when no Dear ImGui context exists.
    void Shutdown();
};
