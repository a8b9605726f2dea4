// The easing curves, with the constants exactly as the animations were tuned.
#include "System/EasingFunctions.h"

#include <cmath>
#include <map>

namespace
{
constexpr double Pi = 3.1415926545;

double InSine(double t) { return std::sin(1.5707963 * t); }
// The Out curve is the In curve turned about the centre, 1 - InSine(1 - t).
double OutSine(double t) { return 1 + std::sin(1.5707963 * (t - 1)); }
double InOutSine(double t) { return 0.5 * (1 + std::sin(3.1415926 * (t - 0.5))); }
double InQuad(double t) { return t * t; }
double OutQuad(double t) { return t * (2 - t); }
// Both halves meet at 0.5: the second gives 0.5 * (4 - 1) - 1 = 0.5.
double InOutQuad(double t) { return t < 0.5 ? 2 * t * t : t * (4 - 2 * t) - 1; }
double InCubic(double t) { return t * t * t; }
double OutCubic(double t) { return 1 + (t - 1) * (t - 1) * (t - 1); }
double InOutCubic(double t) { return t < 0.5 ? 4 * t * t * t : 1 + 4 * (t - 1) * (t - 1) * (t - 1); }
double InQuart(double t) { return t * t * t * t; }
// An even power of t - 1 is positive, so it is subtracted; the cubic and quintic curves add theirs
// because odd powers are negative below 1.
double OutQuart(double t) { return 1 - std::pow(t - 1, 4); }
double InOutQuart(double t) { return t < 0.5 ? 8 * std::pow(t, 4) : 1 - 8 * std::pow(t - 1, 4); }
double InQuint(double t) { return std::pow(t, 5); }
double OutQuint(double t) { return 1 + std::pow(t - 1, 5); }
double InOutQuint(double t) { return t < 0.5 ? 16 * std::pow(t, 5) : 1 + 16 * std::pow(t - 1, 5); }
// Subtracting 1 and dividing by 255 puts the ends exactly on 0 and 1, as 2^8 - 1 = 255.
double InExpo(double t) { return (std::pow(2, 8 * t) - 1) / 255; }
// Approaches its end exponentially: t = 1 gives 1 - 1/256, about 0.996.
double OutExpo(double t) { return 1 - std::pow(2, -8 * t); }
double InOutExpo(double t)
{
    // At 0.5 the first half would give 255 / 510 = 0.5, the value at which the second starts.
    return t < 0.5 ? (std::pow(2, 16 * t) - 1) / 510 : 1 - 0.5 * std::pow(2, -16 * (t - 0.5));
}
// Needs t no greater than 1, and OutCirc needs t no less than 0; beyond that the square root gives
// NaN.
double InCirc(double t) { return 1 - std::sqrt(1 - t); }
double OutCirc(double t) { return std::sqrt(t); }
double InOutCirc(double t)
{
    return t < 0.5 ? 0.5 * (1 - std::sqrt(1 - 2 * t)) : 0.5 * (1 + std::sqrt(2 * t - 1));
}
// Pulls back below 0 until t is about 0.63, then rises to 1: t = 0.5 gives 0.25 * (1.35079 -
// 1.70158), about -0.088. Callers must accept values outside 0..1; OutBack overshoots 1 by the
// same amount.
double InBack(double t) { return t * t * (2.70158 * t - 1.70158); }
double OutBack(double t) { return 1 + (t - 1) * (t - 1) * (2.70158 * (t - 1) + 1.70158); }
double InOutBack(double t)
{
    return t < 0.5 ? 2 * t * t * (7 * t - 2.5) : 1 + 2 * (t - 1) * (t - 1) * (7 * (t - 1) + 2.5);
}
// At t = 1 the sine of 4.5 Pi is 1, so the growing swing ends on its peak at the target.
double InElastic(double t) { return std::pow(t, 4) * std::sin(4.5 * Pi * t); }
double OutElastic(double t) { return 1 - std::pow(t - 1, 4) * std::cos(4.5 * Pi * t); }
double InOutElastic(double t)
{
    if (t < 0.45)
        return 8 * std::pow(t, 4) * std::sin(9 * Pi * t);
    // A plain sine carries the middle tenth through 0.5 at t = 0.5, between the growing swing and
    // the fading one.
    if (t < 0.55)
        return 0.5 + 0.75 * std::sin(4 * Pi * t);
    return 1 - 8 * std::pow(t - 1, 4) * std::sin(9 * Pi * t);
}
// The absolute value folds the swing upwards into bounces, which touch 0 at t = 2/7, 4/7 and 6/7.
double InBounce(double t) { return std::pow(2, 6 * (t - 1)) * std::fabs(std::sin(3.5 * Pi * t)); }
double OutBounce(double t) { return 1 - std::pow(2, -6 * t) * std::fabs(std::cos(3.5 * Pi * t)); }
double InOutBounce(double t)
{
    return t < 0.5 ? 8 * std::pow(2, 8 * (t - 1)) * std::fabs(std::sin(7 * Pi * t))
                   : 1 - 8 * std::pow(2, -8 * t) * std::fabs(std::sin(7 * Pi * t));
}
} // namespace

EasingCurve GetEasingFunction(std::int32_t id)
{
    // Built once on the first call, which the language makes thread-safe, and only read
    // afterwards, so lookups need no lock.
    static const std::map<std::int32_t, EasingCurve> curves = {
        {EaseInSine, InSine},         {EaseOutSine, OutSine},         {EaseInOutSine, InOutSine},
        {EaseInQuad, InQuad},         {EaseOutQuad, OutQuad},         {EaseInOutQuad, InOutQuad},
        {EaseInCubic, InCubic},       {EaseOutCubic, OutCubic},       {EaseInOutCubic, InOutCubic},
        {EaseInQuart, InQuart},       {EaseOutQuart, OutQuart},       {EaseInOutQuart, InOutQuart},
        {EaseInQuint, InQuint},       {EaseOutQuint, OutQuint},       {EaseInOutQuint, InOutQuint},
        {EaseInExpo, InExpo},         {EaseOutExpo, OutExpo},         {EaseInOutExpo, InOutExpo},
        {EaseInCirc, InCirc},         {EaseOutCirc, OutCirc},         {EaseInOutCirc, InOutCirc},
        {EaseInBack, InBack},         {EaseOutBack, OutBack},         {EaseInOutBack, InOutBack},
        {EaseInElastic, InElastic},   {EaseOutElastic, OutElastic},   {EaseInOutElastic, InOutElastic},
        {EaseInBounce, InBounce},     {EaseOutBounce, OutBounce},     {EaseInOutBounce, InOutBounce},
    };
    const auto found = curves.find(id);
    return found != curves.end() ? found->second : nullptr;
}
