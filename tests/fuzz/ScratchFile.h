#pragma once
// Writes a fuzz input to a scratch file; any failure ends the run, since an
// input that never reached the file would test nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

inline void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            std::abort();
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}
