#pragma once
// The process-wide frame timer and the timestamp text of log lines.
// Start, Update and the readers of the two fields run on the UI thread.

#include <cstdint>
#include <ctime>
#include <string>

class Timer
{
public:
    // The first call sets both marks to now; later calls change nothing.
    static bool Start();
    // One frame: delta and elapsed from now, then the frame mark moves to now.
    static void Update();
    // Whole milliseconds since the frame mark.
    static std::int32_t MillisecondsSinceFrame();
    // Local time as "%X | %d-%m-%Y", e.g. "14:03:27 | 20-12-2026"; any thread.
    static std::string TimestampText();

    // The same on a given steady-clock reading (nanoseconds) or calendar time.
    static bool StartAt(std::int64_t nowNanoseconds);
    static void UpdateAt(std::int64_t nowNanoseconds);
    static std::int32_t MillisecondsSinceFrameAt(std::int64_t nowNanoseconds);
    static std::string FormatTimestamp(const std::tm& localTime);
    static std::int64_t SteadyNanoseconds();

    // Seconds between the two latest updates, microsecond resolution.
    static inline float DeltaSeconds = 0.0f;
    // Seconds from Start to the latest update, millisecond resolution.
    static inline float ElapsedSeconds = 0.0f;

private:
    static inline bool Started = false;
    static inline std::int64_t FrameMark = 0;
    static inline std::int64_t StartMark = 0;
};
