// RUNNING_DOWNLOAD: the verifying view, the progress with bytes, time left and
// speed and the pause button, and the finalizing view.
#include "CoreSystems/Window/CoreInterface.h"

#include "CoreSystems/Download/CoreDownload.h"
#include "CoreSystems/Screens/ScreenLayout.h"
#include "System/Timer.h"

namespace
{
// The figures of the last refresh, kept for the run.
struct DownloadFigures
{
    // False until the progress view is first drawn, and never reset afterwards.
    bool ClockSet = false;
    // The Timer::ElapsedSeconds reading of the last refresh, in seconds.
    double RefreshClock = 0.0;
    std::uint64_t BytesSoFar = 0;
    std::uint64_t TotalBytes = 0;
    double Speed = 0.0;
    TimeRemaining Left;
};
DownloadFigures Figures;
} // namespace

// Picks one view on each frame from the download's flags, in a fixed order: verifying, nothing
// once succeeded, progress, finalizing.
void CoreInterface::DrawRunningDownloadScreen()
{
    const std::shared_ptr<CoreDownload> download = CoreDownload::GetInstance();
    const MainLayout l = MeasureMainLayout(*this);
    const ImVec2 barAt(l.Column, static_cast<float>(ScaleV(301)));
    const ImVec2 barSize(l.HalfWidth - ScaleH(90), static_cast<float>(ScaleV(28)));
    const ImVec2 lineAt(l.Column, static_cast<float>(ScaleV(340)));
    const float lineSize = static_cast<float>(TextSize(14));
    ImVec4 track = TrackColour();
    track.w = OpacityShare(Alpha, 1.0f);
    const ImVec4 bar = WhiteAt(Alpha, 1.0f);

    // A session without bytes counts as verifying too, unless it is paused: then the progress view
    // must stay, as it holds the button that continues the download.
    if (download->verifying || (download->sessionBytes == 0 && !download->paused))
    {
        DrawHeader(Translate("Verifying installation files"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
        DrawActivityBar(barAt, barSize, track, bar);
        DrawTextAt(lineSize, lineAt, WhiteAt(Alpha, 0.2f), Translate("Verifying..."));
        return;
    }
    if (download->succeeded)
        return;

    DrawHeader(Translate("Downloading installation files"), 20, ImVec2(l.Column, static_cast<float>(ScaleV(265))));
    const double now = Timer::ElapsedSeconds;
    // The first frame just starts the clock, so the figures stay at zero until more than a second
    // has passed.
    if (!Figures.ClockSet)
    {
        Figures.ClockSet = true;
        Figures.RefreshClock = now;
    }
    // A reference, so the share written at a refresh is still there for the frames between
    // refreshes.
    float& progress = ScreenValues[0];
    // Bytes, speed and time left are taken together about once a second. A refresh at 10.0 lasts
    // until the first frame after 11.0, which keeps the text readable instead of changing on every
    // frame.
    if (now - Figures.RefreshClock > 1.0)
    {
        Figures.BytesSoFar = download->doneBytes;
        Figures.TotalBytes = download->totalBytes;
        Figures.Speed = download->GetSpeed();
        Figures.Left = download->GetTimeRemaining();
        Figures.RefreshClock = now;
        // Percent to the bar's share: 37 becomes 0.37.
        progress = static_cast<float>(download->GetPercent()) / 100.0f;
    }

    // Tests the share of the last refresh, so the finalizing view can follow the last byte by
    // about a second.
    if (progress < 1.0f)
    {
        DrawProgressBar(progress, barAt, barSize, track, bar);
        TimeLeftWords words{Translate(" hour(s) left"), Translate(" minute(s) left"), Translate(" second(s) left")};
        DrawTextAt(lineSize, lineAt, WhiteAt(Alpha, 0.2f),
                   DownloadDetailsLine(Figures.BytesSoFar, Figures.TotalBytes, Figures.Left, Figures.Speed, words));
        // Read once, so that the button's label and icon agree within the frame.
        const bool paused = download->paused;
        if (DrawButton("PAUSE_BUTTON", ImVec2(l.Width - ScaleH(50), l.Height - ScaleV(45)),
                       ImVec2(static_cast<float>(ScaleH(190)), static_cast<float>(ScaleV(52))),
                       paused ? Translate("Continue download") : Translate("Pause download"),
                       paused ? "\xEF\x81\x8B" /* U+F04B */ : "\xEF\x81\x8C" /* U+F04C */, true, false, 2, 2, 2, false))
            download->TogglePause();
        return;
    }
    // Finalizing has no figure to show, hence the activity bar in place of a share.
    DrawActivityBar(barAt, barSize, track, bar);
    DrawTextAt(lineSize, lineAt, WhiteAt(Alpha, 0.2f), Translate("Finalizing download..."));
}
