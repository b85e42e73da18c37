#pragma once
// Waiting for something another thread does: polls a condition until it holds or a
// generous limit passes. The limit is a safety net, never what a test measures.

#include <chrono>
#include <functional>
#include <thread>

namespace velomark::test {

inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace velomark::test
