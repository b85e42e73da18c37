#pragma once
// What an export dialog offers and how the operator's choices become an export: the
// item lists of its choice rows and format selector, the export type and date format
// each item stands for, and the hand-over of the choices to the export object right
// before its worker starts. The file dialogs and velomark-cli export thus hand the
// same settings to the same objects, and write the same files.

#include "foundation/arch_time.h"
#include "foundation/records.h"

#include <QString>
#include <QWidget>

#include <functional>

class TDB_export;

namespace velomark::dialogs {

// The export kinds offered by the file dialogs: CSV only, so the row shows one button.
inline const QString kCsvExportKinds = QStringLiteral("*.CSV;");
inline const QString kSubKinds = QStringLiteral("по каналам;по группам;");
// The date/time formats in TCsvDateFormat order; the blanks are part of the items.
inline const QString kTimeFormatItems = QStringLiteral("(ДД.ММ.ГГ) (чч:мм:сс) (мсек);"
                                                       "(ДД.ММ.ГГ) (чч:мм:сс)       ;"
                                                       "(ДД.ММ.ГГ   чч:мм:сс)       ;"
                                                       "(ДД.ММ.ГГ   чч:мм:сс) (мсек);"
                                                       "(ДД.ММ.ГГ   чч:мм:сс.мсек)  ;");
inline const QString kTimeFormatCaption = QStringLiteral("Выбор формата даты/времени");
// The item the format selector shows before the operator touches it.
inline constexpr int kDefaultTimeFormatItem = DATE_TIME;

// Item of the "по каналам;по группам;" row → export type (2 is the union export).
TExpType subKindExportType(int item);
// Item of the journal dialog's kind row → export type.
TExpType journalKindExportType(int item);
// Item of the archive dialog's kind row → export type.
TExpType archiveKindExportType(int item);
// Item of the format selector → date/time format (the item's own position).
TCsvDateFormat timeFormatForItem(int item);

// A chooser filter written as "description|pattern" in the form a Qt file dialog takes:
// "description (pattern)". Several pairs are separated by ";;".
QString qtFileFilter(const QString& filter);

// The file chooser: asks for one file to open (title, filter as "description|pattern",
// starting folder). True with `chosen` set on a choice, false when cancelled. Tests and
// `velomark --grab` answer it without a window.
using TFileChooser = std::function<bool(
    QWidget* parent, const QString& title, const QString& filter, const QString& folder, QString& chosen)>;
// The platform's file dialog.
TFileChooser platformFileChooser();
// A chooser that answers every question with `path` (cancels when it is empty).
TFileChooser fixedFileChooser(const QString& path);

// The operator's choices at "Применить".
struct TExportChoices {
    TTime_Interval interval;
    TExpType type = ET_OFF;
    TCsvDateFormat format = DATE_TIME;
};

// Hands the choices to the object (an archive's channel selection is edited in place
// by the dialog's channel selector) and starts its worker.
void startExport(TDB_export& object, const TExportChoices& choices);

} // namespace velomark::dialogs
