#include "export/export_thread.h"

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
    thread_ = std::thread([this] { Execute(); });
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
    if (completion_)
        completion_(std::move(failure));
}

void TExportThread::DoUpdateProgress(std::int32_t value)
{
    if (FonUpdateProgress)
        FonUpdateProgress(this, value);
}
