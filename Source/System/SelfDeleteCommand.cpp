#include "System/SelfDelete.h"

#include "System/SelfUpdateDeployment.h"

#include <cstdio>

namespace
{
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The calendar minute after `now`; the seconds stay.
struct StartTime
{
    int Year, Month, Day, Hour, Minute, Second;
};

StartTime OneMinuteAhead(const std::tm& now)
{
    StartTime t{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec};
    if (++t.Minute < 60)
        return t;
    t.Minute = 0;
    if (++t.Hour < 24)
        return t;
    t.Hour = 0;
    if (++t.Day <= DaysInMonth(t.Year, t.Month))
        return t;
    t.Day = 1;
    if (++t.Month <= 12)
        return t;
    t.Month = 1;
    ++t.Year;
    return t;
}
} // namespace

std::wstring BuildSelfDeleteCommand(const std::wstring& executable, const std::wstring& folder, const std::tm& now)
{
    const StartTime start = OneMinuteAhead(now);
    wchar_t time[16];
    wchar_t date[16];
    std::swprintf(time, 16, L"%02d:%02d:%02d", start.Hour, start.Minute, start.Second);
    std::swprintf(date, 16, L"%02d/%02d/%04d", start.Month, start.Day, start.Year);

    // The action is one argument of /TR: its own quotes are escaped by the same
    // Windows rules, so paths with blanks reach Del and rmdir whole.
    const std::wstring action = L"cmd.exe /c Del /f /q " + QuoteCommandArgument(executable) + L" & rmdir /q " +
                                QuoteCommandArgument(folder);
    return L"schtasks /create /TN OrvaneCleaningCrew /TR " + QuoteCommandArgument(action) + L" /SC ONCE /SD " +
           date + L" /st " + time + L" /f /RL highest /ru \"SYSTEM\" /V1 /Z";
}
