#pragma once
// A move-only owner of a host descriptor: closes it on every path out of a
// function, so failure returns need no close of their own.

#include <unistd.h>

#include <utility>

namespace Platform
{
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : Fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : Fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            Fd = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // The descriptor, -1 when none is held.
    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    // Hands the descriptor to the caller, who closes it from then on.
    int Release() { return std::exchange(Fd, -1); }

private:
    void Reset()
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }

    int Fd = -1;
};
} // namespace Platform
