/*
 * Derives frame time and elapsed time from two steady-clock marks, one set at the start and one
 * moved by each update. The calls without a time argument read the clock and pass it to the At
 * variants, which do the arithmetic. Start must precede the first update, because both marks are 0
 * until then.
 */
#include "System/Timer.h"

#include "Platform/LocalTime.h"

#include <chrono>

std::int64_t Timer::SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Timer::Start() { return StartAt(SteadyNanoseconds()); }
void Timer::Update() { UpdateAt(SteadyNanoseconds()); }
std::int32_t Timer::MillisecondsSinceFrame() { return MillisecondsSinceFrameAt(SteadyNanoseconds()); }

bool Timer::StartAt(std::int64_t now)
{
    if (Started)
        return true;
    FrameMark = now;
    StartMark = now;
    DeltaSeconds = 0.0f;
    ElapsedSeconds = 0.0f;
    Started = true;
    return true;
}

void Timer::UpdateAt(std::int64_t now)
{
    // Integer division drops partial microseconds before the conversion to float: 16,666,700 ns
    // gives 16666, so 0.016666 s.
    DeltaSeconds = static_cast<float>((now - FrameMark) / 1000) / 1000000.0f;
    ElapsedSeconds = static_cast<float>((now - StartMark) / 1000000) / 1000.0f;
    FrameMark = now;
}

std::int32_t Timer::MillisecondsSinceFrameAt(std::int64_t now)
{
    return static_cast<std::int32_t>(static_cast<float>((now - FrameMark) / 1000) / 1000.0f);
}

std::string Timer::FormatTimestamp(const std::tm& localTime)
{
    char text[80];
    // The program never changes the C library's locale, so %X reads HH:MM:SS.
    const std::size_t length = std::strftime(text, sizeof text, "%X | %d-%m-%Y", &localTime);
    return std::string(text, length);
}

std::string Timer::TimestampText() { return FormatTimestamp(Platform::LocalTimeNow()); }
