#pragma once
// Calls an object posts to its driver's thread (from any thread), run when the test
// says so, on the test's thread.

#include <deque>
#include <functional>
#include <mutex>

namespace velomark::test {

class PostedCalls {
public:
    // The `post` an object takes.
    std::function<void(std::function<void()>)> post()
    {
        return [this](std::function<void()> f) {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(f));
        };
    }
    // Runs the calls posted so far; how many.
    int runAll()
    {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(calls_);
        }
        for (auto& f : now)
            f();
        return int(now.size());
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

} // namespace velomark::test
