#pragma once
// A dialog's hold on one export object: it opens the data file through the object,
// hands the operator's choices over, and brings the object's progress and completion,
// raised on the export worker's thread, to the UI thread as queued signals in the
// order they were raised (through the relay the live sources use too). Releasing the
// link stops a running worker after its current step, waits for it, and lets the
// object give the file its envelope back.

#include "dialogs/export_choices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDB_export;
class TDB_Archive_exp;
class TDB_Journal_exp;
struct Texp_channels;

namespace velomark::dialogs {

class ExportLink : public QObject {
    Q_OBJECT

public:
    enum class Kind { Journal, Archive };

    // Creates the export object for `path` (the file is taken off its envelope).
    ExportLink(Kind kind, const QString& path, QObject* parent = nullptr);
    ~ExportLink() override;

    Kind kind() const { return FKind; }
    TDB_export& object() const { return *FObject; }
    TDB_Archive_exp* archive() const; // null for a journal
    TDB_Journal_exp* journal() const; // null for an archive

    // The object's error code after creation and opening (0 = none).
    int errCode() const;
    bool Open_db();
    TTime_Interval Time_Interval() const;
    // The file's channels, and (archive only) the selection a channel selector edits in place.
    const Texp_channels& defChannels() const;
    Texp_channels& userChannels();

    // Hands the choices over and starts the worker.
    void start(const TExportChoices& choices);
    // Starts the worker on the object as it has been set up (the download's conversion
    // sets it up itself).
    void startPrepared();
    // Asks a running worker to stop after its current step.
    void stop();
    // The worker is running (it has not yet raised its completion).
    bool workerRunning() const;
    int progress() const;

    // Called on the worker thread after each step, before its progress is handed over
    // (tests hold the worker there to act at a known point of an export).
    void setWorkerStepObserver(std::function<void(int percent)> observer) { FStepObserver = std::move(observer); }

signals:
    // On the UI thread, in the order the worker raised them.
    void progressChanged(int percent);
    void done();

private:
    Kind FKind;
    std::unique_ptr<TDB_export> FObject;
    std::function<void(int percent)> FStepObserver;
};

} // namespace velomark::dialogs
