/*
 * Checks the way from errno to a Windows error number, from that number to its message text, and
 * that the last error is kept per thread.
 */
#include "Platform/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(LastError, ErrnoValuesBecomeWindowsNumbers)
{
    struct Case
    {
        int errnoValue;
        // ENOENT alone cannot tell a missing file from a missing folder, so the caller says which:
        // false gives 2, true gives 3.
        bool missingFolder;
        std::uint32_t windows;
    };
    const Case cases[] = {
        {ENOENT, false, 2}, {ENOENT, true, 3}, {ENOTDIR, false, 3},  {EACCES, false, 5},   {EPERM, false, 5},
        {EROFS, false, 5},  {ETXTBSY, false, 32}, {EBUSY, false, 32}, {EEXIST, false, 183}, {ENOSPC, false, 112},
        {EDQUOT, false, 112}, {ENOTEMPTY, false, 145}, {ENAMETOOLONG, false, 206}, {EFBIG, false, 223},
        {EXDEV, false, 17}, {0, false, 0},
    };
    for (const auto& c : cases)
    {
        // The number is both returned and stored, so both are compared. The closing row turns
        // errno 0 into 0 and must clear the 17 left by EXDEV.
        EXPECT_EQ(Platform::SetLastErrorFromErrno(c.errnoValue, c.missingFolder), c.windows) << c.errnoValue;
        EXPECT_EQ(Platform::GetLastError(), c.windows);
    }
}

TEST(LastError, EveryNumberTheLayerProducesHasATextEndingInCrLf)
{
    for (int e : {ENOENT, ENOTDIR, EACCES, EBADF, ENOMEM, EMFILE, EXDEV, ETXTBSY, EEXIST, ENOSPC, EFBIG, ENOTEMPTY,
                  ENAMETOOLONG, EINVAL, ELOOP, EIO, ENOSYS, ETIMEDOUT, EINTR, ECANCELED, EHOSTDOWN})
    {
        const std::wstring text = Platform::GetSystemErrorText(Platform::WindowsErrorFromErrno(e));
        // Three characters means at least one besides the CR LF.
        ASSERT_GE(text.size(), 3u) << e;
        EXPECT_EQ(text.substr(text.size() - 2), L"\r\n") << e;
    }
    for (std::uint32_t n : {80u, 131u, 267u, 1812u, 1813u})
        EXPECT_FALSE(Platform::GetSystemErrorText(n).empty()) << n;
    EXPECT_EQ(Platform::GetSystemErrorText(32),
              L"The process cannot access the file because it is being used by another process.\r\n");
    EXPECT_EQ(Platform::GetSystemErrorText(193), L"%1 is not a valid Win32 application.\r\n"); // inserts stay
    EXPECT_EQ(Platform::GetSystemErrorText(987654), L"");
}

TEST(ThreadedLastError, EachThreadHasItsOwn)
{
    Platform::SetLastError(5);
    // 99 shows whether the other thread ran at all. It must read 0, not the 5 set here, and its
    // own 32 must not reach this thread. The join comes before seen is read.
    std::uint32_t seen = 99;
    std::thread other([&] {
        seen = Platform::GetLastError();
        Platform::SetLastError(32);
    });
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(Platform::GetLastError(), 5u);
}
