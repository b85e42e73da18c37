// The step runner alone: no export object, just callables.

#include "export/export_thread.h"

#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct StepLog {
    std::vector<QString> events; // only touched on the worker thread until done
    std::promise<std::exception_ptr> done;
};

// Runs steps that count 1, 2, 3 … until the stop test sees `steps` of them; the step
// numbered `throwAt` throws instead.
std::exception_ptr runSteps(StepLog& run, int steps, int throwAt = 0)
{
    auto count = std::make_shared<int>(0);
    TExportThread worker(
        [&run, count, throwAt] {
            ++*count;
            run.events.push_back(QStringLiteral("step %1").arg(*count));
            if (*count == throwAt)
                throw std::runtime_error("step failed");
            return *count * 10;
        },
        [count, steps] { return *count >= steps; }, [&run] { run.events.push_back(QStringLiteral("finish")); },
        [&run](std::exception_ptr failure) {
            run.events.push_back(QStringLiteral("done"));
            run.done.set_value(failure);
        });
    worker.FonUpdateProgress
        = [&run](void*, std::int32_t value) { run.events.push_back(QStringLiteral("progress %1").arg(value)); };
    auto result = run.done.get_future();
    worker.Start();
    worker.Join();
    return result.get();
}

TEST(ExportThread, RunsStepsUntilTheStopTestThenFinishesAndCompletesOnce)
{
    struct Case {
        int steps;
        int throwAt;
        std::vector<QString> events;
        bool failed;
    };
    const Case cases[] = {
        { 0, 0, { "finish", "done" }, false }, // stopped before the first step
        { 3, 0, { "step 1", "progress 10", "step 2", "progress 20", "step 3", "progress 30", "finish", "done" },
            false },
        // A step that throws ends the run without the finishing work or its progress.
        { 3, 2, { "step 1", "progress 10", "step 2", "done" }, true },
    };
    for (const auto& c : cases) {
        StepLog run;
        const std::exception_ptr failure = runSteps(run, c.steps, c.throwAt);
        EXPECT_EQ(run.events, c.events) << c.steps << " " << c.throwAt;
        EXPECT_EQ(failure != nullptr, c.failed) << c.steps << " " << c.throwAt;
    }
}

TEST(ExportThread, CompletionMayReleaseTheWorkerFromItsOwnThread)
{
    std::promise<void> released;
    auto holder = std::make_shared<std::unique_ptr<TExportThread>>();
    std::atomic<bool> stop { false };
    *holder = std::make_unique<TExportThread>(
        [&stop] {
            stop = true;
            return 100;
        },
        [&stop] { return stop.load(); }, TExportThread::Finish {},
        [holder, &released](std::exception_ptr) {
            holder->reset(); // destroyed on its own thread: detached, not joined
            released.set_value();
        });
    (*holder)->Start();
    released.get_future().get();
    EXPECT_EQ(*holder, nullptr);
}

} // namespace
