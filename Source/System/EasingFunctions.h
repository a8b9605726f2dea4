#pragma once
// Thirty easing curves by id (0 EaseInSine .. 29 EaseInOutBounce), each a pure
// function of a double; the input is not clamped.

#include <cstdint>

enum EasingFunction : std::int32_t
{
    EaseInSine = 0, EaseOutSine, EaseInOutSine,
    EaseInQuad, EaseOutQuad, EaseInOutQuad,
    EaseInCubic, EaseOutCubic, EaseInOutCubic,
    EaseInQuart, EaseOutQuart, EaseInOutQuart,
    EaseInQuint, EaseOutQuint, EaseInOutQuint,
    EaseInExpo, EaseOutExpo, EaseInOutExpo,
    EaseInCirc, EaseOutCirc, EaseInOutCirc,
    EaseInBack, EaseOutBack, EaseInOutBack,
    EaseInElastic, EaseOutElastic, EaseInOutElastic,
    EaseInBounce, EaseOutBounce, EaseInOutBounce,
};

using EasingCurve = double (*)(double);

// The curve of the id; null for an id outside 0..29. Any thread.
EasingCurve GetEasingFunction(std::int32_t id);
