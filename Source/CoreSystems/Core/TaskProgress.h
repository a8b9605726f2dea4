#pragma once
// Message and progress of the uninstall task, owned by the screen that starts
// it and written by the task while the screen reads it.

#include <atomic>
#include <mutex>
#include <string>

class TaskProgress
{
public:
    void SetMessage(const std::wstring& message)
    {
        std::lock_guard<std::mutex> guard(lock);
        text = message;
    }
    std::wstring GetMessage() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return text;
    }
    void SetProgress(float value) { progress = value; }
    float GetProgress() const { return progress; }

private:
    mutable std::mutex lock;
    std::wstring text;
    std::atomic<float> progress{0.0f};
};
