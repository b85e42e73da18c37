/*
 * Maps the export dialogs' row items to export types and date formats, turns a
 * "description|pattern" filter into Qt's form, supplies the two file choosers, and hands a
 * dialog's choices to an export object just before its worker starts. Each mapping falls back to
 * ET_OFF or the default format for an item it does not know.
 */
#include "dialogs/export_choices.h"

#include "export/export_objects.h"

#include <QFileDialog>
#include <QStringList>

namespace velomark::dialogs {

// Item 2 gives the union export; any item outside 0..2, such as -1, gives ET_OFF.
TExpType subKindExportType(int item)
{
    switch (item) {
    case 0:
        return ET_CSV_CHANNEL;
    case 1:
        return ET_CSV_GROUP;
    case 2:
        return ET_CSV_UNION;
    default:
        return ET_OFF;
    }
}

TExpType journalKindExportType(int item)
{
    switch (item) {
    case 0:
        return ET_CSV_JOURNAL;
    case 1:
        return ET_DB_JOURNAL;
    default:
        return ET_OFF;
    }
}

TExpType archiveKindExportType(int item)
{
    switch (item) {
    case 0:
        return ET_CSV_CHANNEL;
    case 1:
        return ET_DB_ARCHIVE;
    default:
        return ET_OFF;
    }
}

TCsvDateFormat timeFormatForItem(int item)
{
    // An item outside the enum's range falls back to the default item; inside it, the item is the
    // format itself.
    if (item < DATE_TIME_MSEC || item > DATETIMEMSEC)
        return static_cast<TCsvDateFormat>(kDefaultTimeFormatItem);
    return static_cast<TCsvDateFormat>(item);
}

QString qtFileFilter(const QString& filter)
{
    // Parts pair up as description then pattern: "Data|*.dat|All|*" gives "Data (*.dat);;All (*)",
    // and an empty filter gives an empty string.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList pairs;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        pairs << parts.at(i) + QStringLiteral(" (") + parts.at(i + 1) + QLatin1Char(')');
    if (parts.size() % 2 == 1 && !parts.last().isEmpty())
        pairs << parts.last(); // a bare pattern or description stays as it is
    return pairs.join(QStringLiteral(";;"));
}

TFileChooser platformFileChooser()
{
    return [](QWidget* parent, const QString& title, const QString& filter, const QString& folder, QString& chosen) {
        QFileDialog dialog(parent, title, folder, qtFileFilter(filter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Cancelling, or accepting with no file, returns false and leaves chosen untouched.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().constFirst();
        return true;
    };
}

TFileChooser fixedFileChooser(const QString& path)
{
    return [path](QWidget*, const QString&, const QString&, const QString&, QString& chosen) {
        if (path.isEmpty())
            return false;
        chosen = path;
        return true;
    };
}

void startExport(TDB_export& object, const TExportChoices& choices)
{
    // All three settings go in before the worker starts, so it reads them already set.
    object.Set_User_Interval(choices.interval);
    object.setgExportType(choices.type);
    object.setgCsvTimeFormat(choices.format);
    object.Start_exp_thread();
}

} // namespace velomark::dialogs
