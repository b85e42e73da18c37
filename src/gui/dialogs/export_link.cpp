#include "dialogs/export_link.h"

#include "export/export_objects.h"
#include "toolkit/source_events.h"

namespace velomark::dialogs {

ExportLink::ExportLink(Kind kind, const QString& path, QObject* parent)
    : QObject(parent)
    , FKind(kind)
{
    if (kind == Kind::Journal)
        FObject = std::make_unique<TDB_Journal_exp>(path);
    else
        FObject = std::make_unique<TDB_Archive_exp>(path);
    // Raised on the worker thread; each is handed over to this object's thread.
    auto* relay = new velomark::ui::SourceEventRelay(this);
    FObject->setOnShowProgress([this, relay](TDB_export* sender) {
        const int percent = sender->Exp_progress();
        if (FStepObserver)
            FStepObserver(percent);
        relay->post([this, percent] { emit progressChanged(percent); });
    });
    FObject->setOnThreadDone([this, relay](TDB_export*) { relay->post([this] { emit done(); }); });
}

ExportLink::~ExportLink()
{
    // The object stops and joins its worker, then gives the file its envelope back;
    // events the worker posted and nobody received are dropped with the relay.
    FObject.reset();
}

TDB_Archive_exp* ExportLink::archive() const
{
    return FKind == Kind::Archive ? static_cast<TDB_Archive_exp*>(FObject.get()) : nullptr;
}

TDB_Journal_exp* ExportLink::journal() const
{
    return FKind == Kind::Journal ? static_cast<TDB_Journal_exp*>(FObject.get()) : nullptr;
}

int ExportLink::errCode() const
{
    return FObject->errCode();
}

bool ExportLink::Open_db()
{
    return FObject->Open_db();
}

TTime_Interval ExportLink::Time_Interval() const
{
    return FObject->Time_Interval();
}

const Texp_channels& ExportLink::defChannels() const
{
    return FObject->defChannels();
}

Texp_channels& ExportLink::userChannels()
{
    Q_ASSERT(FKind == Kind::Archive);
    return static_cast<TDB_Archive_exp&>(*FObject).User_Channels();
}

void ExportLink::start(const TExportChoices& choices)
{
    startExport(*FObject, choices);
}

void ExportLink::startPrepared()
{
    FObject->Start_exp_thread();
}

void ExportLink::stop()
{
    FObject->StopExport();
}

bool ExportLink::workerRunning() const
{
    return FObject->isExporting();
}

int ExportLink::progress() const
{
    return FObject->Exp_progress();
}

} // namespace velomark::dialogs
