// The loop every recorder source runs on: posted work in order, deadlines whose stale
// ticks never run, a blocking step that stop ends, and stopping while other threads post.

#include "device/source_loop.h"

#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

using velomark::device::SourceLoop;
using velomark::test::waitUntil;
using Ms = std::chrono::milliseconds;

TEST(SourceLoop, PostedWorkRunsInOrderOnTheLoopThread)
{
    SourceLoop loop;
    loop.start();
    constexpr int kThreads = 3, kEach = 2000;
    std::vector<int> last(kThreads, -1); // on the loop's thread only
    std::atomic<int> outOfOrder { 0 }, offThread { 0 }, ran { 0 };
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t]() {
            for (int i = 0; i < kEach; ++i) {
                loop.post([&, t, i]() {
                    if (last[std::size_t(t)] != i - 1)
                        ++outOfOrder;
                    last[std::size_t(t)] = i;
                    if (!loop.onLoopThread())
                        ++offThread;
                    ++ran;
                });
            }
        });
    }
    for (auto& p : posters)
        p.join();
    // call() waits for its work, which comes after everything posted before it
    int seen = 0;
    ASSERT_TRUE(loop.call([&]() { seen = ran.load(); }));
    EXPECT_EQ(seen, kThreads * kEach);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(offThread.load(), 0);
    EXPECT_FALSE(loop.onLoopThread());
}

TEST(SourceLoop, ClearedOrReArmedDeadlinesNeverTick)
{
    std::atomic<int> stale { 0 }, fresh { 0 }, periodic { 0 };
    // Done once the periodic timer has cleared itself and 6 has run (in either order:
    // a loaded machine may hold the loop back past 6's deadline).
    std::promise<void> thirdTick, done;
    SourceLoop loop; // goes before what its timers touch
    loop.start();
    ASSERT_TRUE(loop.call([&]() {
        loop.arm(1, Ms(0), [&]() { ++stale; });
        loop.disarm(1); // cleared before it was due
        loop.arm(2, Ms(0), [&]() { ++stale; });
        loop.arm(2, Ms(0), [&]() { ++fresh; }); // re-armed: only the new turn runs
        // 3 and 4 are both due when the loop looks; 3 comes first and clears 4
        loop.arm(3, Ms(0), [&]() {
            loop.disarm(4);
            ++fresh;
        });
        loop.arm(4, Ms(1), [&]() { ++stale; });
        loop.armPeriodic(5, Ms(1), [&]() {
            if (++periodic == 3) {
                loop.disarm(5);
                thirdTick.set_value();
            }
        });
        loop.arm(6, Ms(40), [&]() { done.set_value(); });
        EXPECT_TRUE(loop.armed(3));
        const auto before = loop.turn(6);
        loop.arm(7, Ms(1), [] {});
        EXPECT_EQ(loop.turn(6), before);
        std::this_thread::sleep_for(Ms(5)); // let 3 and 4 fall due together
    }));
    ASSERT_EQ(thirdTick.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    int armedAfter = -1;
    ASSERT_TRUE(loop.call([&]() { armedAfter = int(loop.armed(1)) + int(loop.armed(4)) + int(loop.armed(5)); }));
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(fresh.load(), 2);
    EXPECT_EQ(periodic.load(), 3);
    EXPECT_EQ(armedAfter, 0);
}

TEST(SourceLoop, StopEndsABlockingStepAndDropsQueuedWork)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    auto loop = std::make_unique<SourceLoop>();
    loop->start();
    std::promise<void> entered;
    std::atomic<int> result { -1 }, droppedRan { 0 };
    loop->post([&]() {
        entered.set_value();
        // nothing ever arrives on the pipe: only stop ends this wait
        result = int(loop->waitFd(pipeFds[0], POLLIN, SourceLoop::Clock::now() + std::chrono::hours(1)));
    });
    entered.get_future().wait();
    loop->post([&]() { ++droppedRan; });
    // a caller waiting for work that stop drops is released
    auto caller = std::async(std::launch::async, [&]() { return loop->call([&]() { ++droppedRan; }); });
    loop->stop();
    EXPECT_EQ(result.load(), int(SourceLoop::Wait::Stopped));
    ASSERT_EQ(caller.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(caller.get());
    EXPECT_EQ(droppedRan.load(), 0);
    EXPECT_FALSE(loop->post([] {}));
    loop.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(SourceLoop, WatchedDescriptorIsReadOnTheLoopAndWaitFdSeesItsBytes)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    SourceLoop loop;
    std::atomic<int> bytes { 0 };
    loop.setWatch([&]() { return pipeFds[0]; },
        [&]() {
            char buf[16];
            const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n > 0)
                bytes += int(n);
            return n > 0;
        });
    loop.start();
    ASSERT_EQ(::write(pipeFds[1], "abc", 3), 3);
    ASSERT_TRUE(waitUntil([&]() { return bytes == 3; }));

    // a blocking step on the loop sees bytes that arrive while it waits
    std::atomic<int> result { -1 };
    std::promise<void> entered;
    loop.post([&]() {
        entered.set_value();
        result = int(loop.waitFd(pipeFds[0], POLLIN, SourceLoop::Clock::now() + std::chrono::seconds(30)));
    });
    entered.get_future().wait();
    ASSERT_EQ(::write(pipeFds[1], "d", 1), 1);
    ASSERT_TRUE(waitUntil([&]() { return result != -1; }));
    EXPECT_EQ(result.load(), int(SourceLoop::Wait::Ready));
    ASSERT_TRUE(waitUntil([&]() { return bytes == 4; }));
    loop.stop();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(SourceLoop, StoppedWhileOtherThreadsKeepPosting)
{
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        auto loop = std::make_unique<SourceLoop>();
        loop->start();
        std::atomic<int> ran { 0 };
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t) {
            posters.emplace_back([&]() {
                // post and call until the loop refuses
                for (int i = 0;; ++i) {
                    const int key = i % 3;
                    const bool ok = i % 8 == 0 ? loop->call([&]() { ++ran; }) : loop->post([&ran, &loop, key]() {
                        ++ran;
                        loop->arm(key, Ms(0), [&ran]() { ++ran; });
                    });
                    if (!ok)
                        break;
                }
            });
        }
        EXPECT_TRUE(waitUntil([&]() { return ran > 200; })); // the posters are joined either way
        loop->stop();
        for (auto& p : posters)
            p.join();
        loop.reset();
    }
}
