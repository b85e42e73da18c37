#include "app/startup/recorder_connector.h"

#include "app/form1.h"
#include "device/program_sources.h"
#include "device/serial_ports.h"
#include "dialogs/connect_panel.h"
#include "live/base_panel.h"
#include "live/device_list.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace velomark {

RecorderConnector::RecorderConnector(TForm1& form, QList<ConnectRequest> requests, std::function<void()> done)
    : QObject(&form)
    , FForm(form)
    , FRequests(std::move(requests))
    , FDone(std::move(done))
{
    const QList<device::SerialPortEntry> ports = device::serial_ports();
    FFirstFreeNumber = ports.isEmpty() ? 1 : ports.last().number + 1;
}

QString RecorderConnector::describe(const ConnectRequest& r)
{
    return r.serial ? r.serialPort : r.host + u':' + QString::number(r.port);
}

void RecorderConnector::start()
{
    QTimer::singleShot(0, this, [this] { next(); });
}

void RecorderConnector::next()
{
    if (FForm.closed()) {
        FFinished = true; // the window closed meanwhile: nothing more is added
        return;
    }
    if (FIndex >= FRequests.size()) {
        finish();
        return;
    }
    const int index = FIndex++;
    run(index, [this, index](bool added) {
        if (added) {
            ++FAdded;
        } else {
            FFailed << index;
            const QString reason = FForm.connectDialog() ? FForm.connectDialog()->gErrorMsg() : QString();
            FFailures << describe(FRequests[index]) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        }
        QTimer::singleShot(0, this, [this] { next(); });
    });
}

void RecorderConnector::run(int index, std::function<void(bool added)> outcome)
{
    // A recorder that failed left its dialog open: the next one starts in a fresh one,
    // as the operator would close it and press "Добавить" again.
    if (FForm.connectDialog())
        FForm.connectDialog()->DoClosePanel();
    FForm.OpenConnectPanel();
    TConnectPanel* dialog = FForm.connectDialog();
    if (!dialog) {
        outcome(false);
        return;
    }
    // Added means registered: "Подключить" for a recorder gone since its test adds none.
    const int before = FForm.recorders() ? FForm.recorders()->owner().FcountOfAllDevice() : 0;
    auto called = std::make_shared<bool>(false);
    auto once = [this, called, before, outcome](bool added) {
        if (*called)
            return;
        *called = true;
        outcome(added && FForm.recorders() && FForm.recorders()->owner().FcountOfAllDevice() > before);
    };
    // The dialog gone without an outcome (closed by the operator meanwhile) counts as a
    // failure; "Подключить" destroys it just before its outcome, so this waits a turn.
    connect(dialog, &QObject::destroyed, this, [this, once] { QTimer::singleShot(0, this, [once] { once(false); }); });

    const ConnectRequest& r = FRequests[index];
    if (r.serial)
        dialog->ConnectSerial(portName(r), r.address, baudRateCode(r.baudRate), r.period, once);
    else
        dialog->ConnectEthernet(r.host, r.port, r.period, once);
}

QString RecorderConnector::portName(const ConnectRequest& r)
{
    int number = 0;
    QString path;
    QString error;
    if (!device::resolve_serial_port(r.serialPort, number, path, error)) {
        // "COM<n>" naming no port present is tested as named and fails as the dialog shows
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption)
                  .match(r.serialPort);
        return m.hasMatch() ? QStringLiteral("COM") + m.captured(1) : r.serialPort;
    }
    if (number >= FFirstFreeNumber) {
        // a path outside the numbered list: a number of its own after them, the same one
        // for the same path
        qsizetype k = FPathsGiven.indexOf(path);
        if (k < 0) {
            FPathsGiven << path;
            k = FPathsGiven.size() - 1;
        }
        number = FFirstFreeNumber + int(k);
        if (FForm.recorders() && FForm.recorders()->programFactory())
            FForm.recorders()->programFactory()->setPortPath(std::uint8_t(number), path);
    }
    return QStringLiteral("COM") + QString::number(number);
}

void RecorderConnector::finish()
{
    auto complete = [this] {
        FFinished = true;
        if (FDone)
            FDone();
    };
    // The last recorder was added, an earlier one failed: its test runs again in a dialog
    // left open with its failure.
    if (!FFailed.isEmpty() && !FForm.connectDialog() && !FForm.closed()) {
        run(FFailed.front(), [this, complete](bool added) {
            if (added) {
                ++FAdded;
                FFailed.removeFirst();
                FFailures.removeFirst();
            }
            complete();
        });
        return;
    }
    complete();
}

void openSectionsForGrab(TForm1& form)
{
    if (!form.deviceList() || form.deviceList()->FdevList.isEmpty())
        return;
    const QList<TexpandField*>& list = form.deviceList()->FdevList;
    auto open = [](TexpandField* entry, std::initializer_list<int> units) {
        if (!entry->sectionsOpen())
            entry->ToggleSections();
        for (int unit : units) {
            if (!entry->sectionOpen(unit))
                entry->ToggleSection(unit);
        }
    };
    // The channels alone fill most of the list's height: with a second recorder the first
    // one shows its relays and inputs and the second its channels, so both recorders
    // and a section of each kind are in view.
    if (list.size() == 1) {
        open(list.first(), { 0, 1, 2 });
        return;
    }
    open(list.at(0), { 1, 2 });
    open(list.at(1), { 0 });
}

} // namespace velomark
