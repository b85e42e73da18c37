#include "export/export_thread.h"

#include <future>
#include <utility>

TExportThread::TExportThread(Step step, StopTest stopTest, Finish finish, Completion completion)
    : step_(std::move(step))
    , stopTest_(std::move(stopTest))
    , finish_(std::move(finish))
    , completion_(std::move(completion))
{ }

TExportThread::~TExportThread()
{
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void TExportThread::Start()
{
    // The worker waits until its handle is stored: a completion that releases this object
    // from the worker must find the handle there to detach it.
    std::promise<void> stored;
    std::future<void> go = stored.get_future();
    thread_ = std::thread([this, go = std::move(go)] {
        go.wait();
        Execute();
    });
    stored.set_value();
}

void TExportThread::Join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TExportThread::Execute()
{
    std::exception_ptr failure;
    try {
        while (!stopTest_())
            DoUpdateProgress(step_());
        if (finish_)
            finish_();
    } catch (...) {
        failure = std::current_exception();
    }
    DoWorkDone(failure);
}

void TExportThread::DoWorkDone(std::exception_ptr failure)
{
    // The completion may destroy this object (and with it completion_), so it runs from
    // a local copy and nothing of the object is touched after it.
    Completion completion = std::move(completion_);
    if (completion)
        completion(std::move(failure));
}

void TExportThread::DoUpdateProgress(std::int32_t value)
{
    if (FonUpdateProgress)
        FonUpdateProgress(this, value);
}
