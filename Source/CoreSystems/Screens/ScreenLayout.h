#pragma once
// The measures the main screens share, computed afresh every frame from the
// window's size and the current state's layout scale.

#include "CoreSystems/Window/Application.h"
#include "CoreSystems/Window/CoreInterface.h"
#include "CoreSystems/Screens/ScreenFigures.h"

#include <imgui.h>

#include <cmath>

struct MainLayout
{
    float Width = 0.0f;
    float Height = 0.0f;
    float HalfWidth = 0.0f;
    ImVec2 Margin{0.0f, 0.0f};
    // Left edge of the form column on the right half.
    float Column = 0.0f;
    float Right = 0.0f;
    float Bottom = 0.0f;
};

inline MainLayout MeasureMainLayout(const CoreInterface& ui)
{
    MainLayout l;
    l.Width = static_cast<float>(Application::GetWidth());
    l.Height = static_cast<float>(Application::GetHeight());
    l.HalfWidth = l.Width * 0.5f;
    l.Margin = ui.GetLayoutScale();
    l.Column = std::trunc(l.HalfWidth + l.Margin.x);
    l.Right = l.Width - l.Margin.x;
    l.Bottom = l.Height - l.Margin.y;
    return l;
}

// White at a share of the alpha (1, 0.5 or 0.2).
inline ImVec4 WhiteAt(float alpha, float share) { return ImVec4(1.0f, 1.0f, 1.0f, OpacityShare(alpha, share)); }

// The bar track of the main screens, RGB (38, 74, 118).
inline ImVec4 TrackColour() { return ImVec4(38 / 255.0f, 74 / 255.0f, 118 / 255.0f, 1.0f); }
inline ImVec4 White() { return ImVec4(1.0f, 1.0f, 1.0f, 1.0f); }
