// The window among the monitors.
#include "CoreSystems/Window/MonitorLayout.h"

#include <algorithm>
#include <limits>

std::int32_t NearestMonitor(const std::vector<Platform::MonitorInfo>& monitors, std::int32_t x, std::int32_t y)
{
    std::int32_t best = -1;
    // Starting at the largest value lets the first monitor with a mode win; with none, best stays
    // -1.
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i)
    {
        const Platform::MonitorInfo& m = monitors[i];
        if (!m.HasMode)
            continue;
        // The far edges are summed in 64 bits, so a large position plus a size cannot overflow.
        const std::int64_t right = static_cast<std::int64_t>(m.X) + m.Current.Width;
        const std::int64_t bottom = static_cast<std::int64_t>(m.Y) + m.Current.Height;
        // The rectangle holds its left and top edges, not its right and bottom ones.
        const std::int64_t dx = x < m.X ? m.X - x : (x >= right ? x - right + 1 : 0);
        const std::int64_t dy = y < m.Y ? m.Y - y : (y >= bottom ? y - bottom + 1 : 0);
        // The squared distance orders monitors just as the true one does. For a monitor at X 0,
        // 1920 wide, a point at x 1920 has dx 1920 - 1920 + 1 = 1, while a neighbour starting at
        // 1920 has dx 0 and wins.
        const std::int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

std::int32_t MonitorUnderWindow(const std::vector<Platform::MonitorInfo>& monitors, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height)
{
    const std::int32_t topLeft = NearestMonitor(monitors, x, y);
    const std::int32_t bottomRight = NearestMonitor(monitors, x + width, y + height);
    // With no usable monitor both corners give -1, which are equal, so the result is still -1.
    return topLeft == bottomRight ? topLeft : -1;
}

std::optional<std::pair<std::int32_t, std::int32_t>> BestCentre(const std::vector<Platform::MonitorInfo>& monitors,
                                                                std::int32_t x, std::int32_t y, std::int32_t width,
                                                                std::int32_t height)
{
    std::int64_t bestOverlap = 0;
    std::pair<std::int32_t, std::int32_t> target{0, 0};
    for (const Platform::MonitorInfo& m : monitors)
    {
        if (!m.HasMode)
            continue;
        const std::int64_t w = std::min<std::int64_t>(m.X + m.Current.Width, x + width) - std::max(m.X, x);
        const std::int64_t h = std::min<std::int64_t>(m.Y + m.Current.Height, y + height) - std::max(m.Y, y);
        // Both sides must be tested before multiplying: for a monitor apart on both axes, -100
        // times -50 would pass as an overlap of 5000.
        const std::int64_t overlap = (w < 1 || h < 1) ? 0 : w * h;
        if (overlap > bestOverlap)
        {
            bestOverlap = overlap;
            // For a monitor at X 1920 that is 1920 wide and a window 800 wide, x becomes 1920 +
            // 560 = 2480.
            target = {m.X + (m.Current.Width - width) / 2, m.Y + (m.Current.Height - height) / 2};
        }
    }
    if (bestOverlap > 0)
        return target;
    for (const Platform::MonitorInfo& m : monitors)
        if (m.Primary)
        {
            // A primary without a mode ends the search; no other monitor stands in for it.
            if (!m.HasMode)
                return std::nullopt;
            return std::make_pair((m.Current.Width - width) / 2, (m.Current.Height - height) / 2);
        }
    return std::nullopt;
}

std::map<std::int32_t, std::vector<VideoMode>> SixtyHertzModes(const std::vector<Platform::MonitorInfo>& monitors)
{
    std::map<std::int32_t, std::vector<VideoMode>> result;
    for (const Platform::MonitorInfo& m : monitors)
    {
        // The size is read before the lookup below adds this monitor's entry. With the primary
        // first, as GLFW lists it, three monitors get 0, 1 and 2.
        const std::int32_t index =
            m.Primary ? 0 : (result.empty() ? 1 : static_cast<std::int32_t>(result.size()));
        // The lookup creates the entry even when no 60 Hz mode follows, so the monitor still
        // counts towards later indexes.
        std::vector<VideoMode>& modes = result[index];
        modes.clear();
        for (const Platform::MonitorMode& mode : m.Modes)
            if (mode.RefreshRate == 60)
                modes.push_back(VideoMode{mode.Width, mode.Height, mode.RefreshRate});
    }
    return result;
}
