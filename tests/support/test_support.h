#pragma once
// Test helpers shared by every test program.

#include "datafile/envelope_journal.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace velomark::test {

// A fresh temporary folder made the process's home folder for the life of the object.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const; // absolute, no trailing '/'
    QString file(const QString& relative) const; // path() + "/" + relative

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString previous_;
};

// Gives every test a home folder of its own: when a test starts, a fresh temporary
// folder becomes the process's home folder and $VELOMARK_HOME (so the programs the test
// starts keep their files there too, unless told otherwise) and the log starts afresh
// there; when it ends, the home and $VELOMARK_HOME are put back and the folder is
// removed. The test mains call it once,
// before running the tests, so nothing a test writes lands beside the test program.
void giveEachTestItsOwnHome();

// Reads a whole file (empty when missing).
QByteArray readFile(const QString& path);
// Writes a whole file, creating folders; returns success.
bool writeFile(const QString& path, const QByteArray& bytes);

// Everything written to the log files in the "logs" folder of `homeDir`, file after
// file in name order.
QString logText(const QString& homeDir);

// Process-wide settings a test changes, put back when the guard goes out of scope, so
// that a failing assertion that ends the test early can't leak them into the next.
// The program's locale: `name` now, the process locale afterwards.
class LocaleGuard {
public:
    explicit LocaleGuard(const QString& name);
    ~LocaleGuard();
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;
};

// The length of an export step: `ms` now, the length before afterwards.
class ExportStepGuard {
public:
    explicit ExportStepGuard(int ms);
    ~ExportStepGuard();
    ExportStepGuard(const ExportStepGuard&) = delete;
    ExportStepGuard& operator=(const ExportStepGuard&) = delete;

private:
    int previous_;
};

// The envelope's stage hook: `hook` now, none afterwards.
class StageHookGuard {
public:
    explicit StageHookGuard(velomark::envelope::StageHook hook);
    ~StageHookGuard();
    StageHookGuard(const StageHookGuard&) = delete;
    StageHookGuard& operator=(const StageHookGuard&) = delete;
};

// Runs the event loop until `done` holds (true) or `ms` milliseconds have passed (false).
bool processUntil(const std::function<bool()>& done, int ms = 20000);

} // namespace velomark::test
