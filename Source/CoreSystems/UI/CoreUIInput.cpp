// GLFW input into Dear ImGui. The window system delivers these during the
// main loop's event poll, before CoreUI::NewFrame, on the UI thread.
#include "CoreSystems/UI/CoreUI.h"

#include <imgui.h>

namespace
{
constexpr int Release = 0;
constexpr int Press = 1;
constexpr int MouseButtons = 5;
constexpr int Keys = 512;

// A press is latched until a frame has seen it, so a press and release that
// arrive in one poll still make a click.
bool ButtonDown[MouseButtons] = {};
bool ButtonJustPressed[MouseButtons] = {};

bool HasContext() { return ImGui::GetCurrentContext() != nullptr; }
} // namespace

void CoreUI::OnMouseButton(void*, int button, int action, int)
{
    if (!HasContext() || button < 0 || button >= MouseButtons)
        return;
    ButtonDown[button] = action != Release;
    if (action == Press)
        ButtonJustPressed[button] = true;
    ImGui::GetIO().MouseDown[button] = ButtonDown[button] || ButtonJustPressed[button];
}

void CoreUI::LatchMouseButtons()
{
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < MouseButtons; ++i)
    {
        io.MouseDown[i] = ButtonJustPressed[i] || ButtonDown[i];
        ButtonJustPressed[i] = false;
    }
}

void CoreUI::OnScroll(void*, double, double yOffset)
{
    if (!HasContext())
        return;
    // Set, not added: of several wheel events in one frame the last counts.
    ImGui::GetIO().MouseWheel = static_cast<float>(yOffset);
}

void CoreUI::OnCursorPos(void*, double x, double y)
{
    if (!HasContext())
        return;
    ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void CoreUI::OnKey(void* window, int key, int scancode, int action, int modifiers)
{
    HandleKey(window, key, scancode, action, modifiers);
}

void CoreUI::HandleKey(void*, int key, int, int action, int)
{
    if (!HasContext())
        return;
    ImGuiIO& io = ImGui::GetIO();
    if (key >= 0 && key < Keys)
    {
        if (action == Press)
            io.KeysDown[key] = true;
        else if (action == Release)
            io.KeysDown[key] = false;
    }
    io.KeyCtrl = io.KeysDown[341] || io.KeysDown[345];
    io.KeyShift = io.KeysDown[340] || io.KeysDown[344];
    io.KeyAlt = io.KeysDown[342] || io.KeysDown[346];
    io.KeySuper = io.KeysDown[343] || io.KeysDown[347];
}

void CoreUI::OnChar(void*, unsigned int codepoint)
{
    if (!HasContext())
        return;
    if (codepoint >= 1 && codepoint <= 0xFFFF)
        ImGui::GetIO().AddInputCharacter(codepoint);
}
