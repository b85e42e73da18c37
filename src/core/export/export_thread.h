#pragma once
// The worker of one job cut into steps (a file export, a download from a recorder): a
// thread that runs the step until the stop test says so, reporting the progress each
// step returns, then runs the finishing work and reports completion. It knows only the
// callables it is given. Its owner joins it.

#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

using TProgressEv = std::function<void(void* sender, std::int32_t value)>;

class TExportThread {
public:
    // One step of the work (about a second at the most); returns the progress value
    // reported after it.
    using Step = std::function<std::int32_t()>;
    // Asked before every step; true ends the loop.
    using StopTest = std::function<bool()>;
    // Runs once after the loop ended (closing what the steps left open), unless a step
    // failed.
    using Finish = std::function<void()>;
    // Runs last, on the worker thread; `failure` is what a step or the finishing work
    // threw, null when nothing did.
    using Completion = std::function<void(std::exception_ptr failure)>;

    TExportThread(Step step, StopTest stopTest, Finish finish, Completion completion);
    // Joins the thread (detaches it when destroyed from the thread itself, e.g. by a
    // completion handler that releases the owner).
    ~TExportThread();
    TExportThread(const TExportThread&) = delete;
    TExportThread& operator=(const TExportThread&) = delete;

    void Start();
    void Join();

    // Raised on the worker thread after each step with the step's value.
    TProgressEv FonUpdateProgress;

private:
    void Execute();
    void DoWorkDone(std::exception_ptr failure);
    void DoUpdateProgress(std::int32_t value);

    Step step_;
    StopTest stopTest_;
    Finish finish_;
    Completion completion_;
    std::thread thread_;
};
