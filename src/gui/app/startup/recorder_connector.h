#pragma once
// Adds the recorders named on the command line at start-up, one after another, through
// the connection dialog: it is opened as "Добавить" opens it, filled in, "Тест" is
// pressed and, once the test succeeded, "Подключить", so each recorder is remembered,
// logged, numbered and listed exactly as if the operator had added it. A recorder
// that fails its test is left out; at the end the dialog is left open showing a
// failure, as the operator would see it.

#include "app/startup/program_options.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TForm1;

namespace velomark {

class RecorderConnector : public QObject {
public:
    // `done` is called once, on the UI thread, when every recorder was added or failed.
    RecorderConnector(TForm1& form, QList<ConnectRequest> requests, std::function<void()> done);

    // Starts with the first recorder (from the event loop, after the window is shown).
    void start();
    bool finished() const { return FFinished; }
    // Each recorder that failed, in order: "HOST:PORT" or its serial port, and the
    // failure the dialog showed ("127.0.0.1:502: Соединение не установлено").
    const QStringList& failures() const { return FFailures; }
    int added() const { return FAdded; }

    // How a recorder is named in messages: "127.0.0.1:502", "COM3", "/dev/ttyUSB0".
    static QString describe(const ConnectRequest& r);

private:
    void next();
    // Opens the dialog and runs "Тест" then "Подключить" for request `index`.
    void run(int index, std::function<void(bool added)> outcome);
    // The dialog's port name for a serial request ("COM<n>"); a path of its own is
    // given a number after the listed ports.
    QString portName(const ConnectRequest& r);
    void finish();

    TForm1& FForm;
    QList<ConnectRequest> FRequests;
    std::function<void()> FDone;
    int FIndex = 0;
    int FAdded = 0;
    QList<int> FFailed;
    QStringList FFailures;
    QList<QString> FPathsGiven; // device paths given numbers of their own, in order
    int FFirstFreeNumber = 0;
    bool FFinished = false;
};

// The device list as a grab shows it: a section of each kind open, within the list's
// height (a lone recorder shows all three of its sections).
void openSectionsForGrab(TForm1& form);

} // namespace velomark
