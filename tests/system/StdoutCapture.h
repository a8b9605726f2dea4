#pragma once
// Redirects file descriptor 1 into a temporary file for the lifetime of the object,
// so tests can compare what the program printed byte for byte.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        char name[] = "/tmp/orvane-stdout-XXXXXX";
        file = mkstemp(name);
        unlink(name);
        saved = dup(STDOUT_FILENO);
        dup2(file, STDOUT_FILENO);
    }
    ~StdoutCapture() { Restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns everything printed meanwhile.
    std::string Finish()
    {
        Restore();
        std::string text;
        char chunk[4096];
        lseek(file, 0, SEEK_SET);
        for (ssize_t n; (n = read(file, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    void Restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }

    int file = -1;
    int saved = -1;
};
