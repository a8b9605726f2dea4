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
        std::lock_guard<std::mutex> guard(Lock);
        Text = message;
    }
    std::wstring GetMessage() const
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Text;
    }
    void SetProgress(float value) { Progress = value; }
    float GetProgress() const { return Progress; }

private:
    mutable std::mutex Lock;
    std::wstring Text;
    std::atomic<float> Progress{0.0f};
};
