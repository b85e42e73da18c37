#pragma once
// A home folder for the export dialog tests (info lines logged, Russian locale), the
// data files they open, the controls an operator uses, and what an export left in
// "Export_to_csv".

#include "support/test_support.h"

#include <QMap>
#include <QString>
#include <QStringList>

class TBase_export_panel;
class TArch_exp_panel;
class TMultiButtonPanel;

namespace velomark::test {

class DialogHome {
public:
    DialogHome();
    ~DialogHome();
    DialogHome(const DialogHome&) = delete;
    DialogHome& operator=(const DialogHome&) = delete;

    const TempHome& home() const { return FHome; }
    QString file(const QString& relative) const { return FHome.file(relative); }

    // Three channels over 40 s from 2 Jan 1970 10:00:00: channels 1 and 2 every second
    // (channel 2 with a failed measurement), channel 3 every 2 s; serial "4837".
    QString archive() const { return file(QStringLiteral("data/arch.rad")); }
    QString journal() const { return file(QStringLiteral("data/jour.rjd")); }

    // The log lines of `unit` as "L|unit|routine|message".
    QStringList logLines(const QString& unit) const;

    // velomark-cli's arguments for `args` run in this home with this locale.
    QStringList cli(const QStringList& args) const;

    // Every file below Export_to_csv (relative name → bytes), then the folder removed.
    QMap<QString, QByteArray> takeExports() const;

private:
    TempHome FHome;
};

// An archive large enough that its channel export takes many steps.
bool writeLargeArchive(const QString& path);

// Operator actions.
void clickButton(TMultiButtonPanel* bar, int index);
void chooseTimeFormat(TBase_export_panel* dialog, int item);
void toggleChannel(TArch_exp_panel* dialog, int item);
void pressRun(TBase_export_panel* dialog);
void pressClose(TBase_export_panel* dialog);
// Waits (generously) until the dialog's export worker has ended and its completion ran.
bool waitForExportEnd(TBase_export_panel* dialog);

} // namespace velomark::test
