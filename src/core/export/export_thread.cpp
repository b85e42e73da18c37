#include "export/export_thread.h"

#include "export/export_objects.h"
#include "foundation/log.h"

#include <exception>

TExportThread::TExportThread(TDB_export* owner)
    : FDB_Class(owner)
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

void TExportThread::CancelExport()
{
    FDB_Class->RequestStop();
}

void TExportThread::Execute()
{
    try {
        while (!FDB_Class->NeedStopExport()) {
            FDB_Class->Exec_Export();
            DoUpdateProgress(FDB_Class->gWork_csv().progress);
        }
        FDB_Class->FinishStoppedExport();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("db_export_base"), QStringLiteral("Execute"),
            QStringLiteral("exception: ") + QString::fromLocal8Bit(e.what()));
        FDB_Class->FExportFailed.store(true);
    } catch (...) {
        LogError(QStringLiteral("db_export_base"), QStringLiteral("Execute"), QStringLiteral("exception"));
        FDB_Class->FExportFailed.store(true);
    }
    DoWorkDone();
}

void TExportThread::DoWorkDone()
{
    if (FonWorkDone)
        FonWorkDone();
}

void TExportThread::DoUpdateProgress(std::int32_t value)
{
    if (FonUpdateProgress)
        FonUpdateProgress(this, value);
}
