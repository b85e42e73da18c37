#pragma once
// A download of a recorder's archive or journal without a window: the steps the base
// panel takes with a source (time range or range list, the data request) and the
// steps the remote export dialogs take with the received file (storing an archive under
// Export_to_db/<serial>/, converting to CSV under Export_to_csv/ with an export
// object, deleting the temporary files). The dialogs run the same steps and only show
// them.

#include "device/source_owner.h"
#include "export/csv_out_file.h"
#include "export/export_params.h"
#include "transfer/temp_files.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TDB_export;

namespace velomark::remote {

// Claims temp_files_folder/temp_db_<serial>_<k> for the first free k (the folder is
// made when missing): the file is created and held until the claim goes. An empty
// path when the folder or the file cannot be made.
velomark::transfer::TempClaim claimTempFile(const QString& serial);
// The compressed file is deleted and the path becomes the inflated file's (+".tdb").
void updateTmpFile(Tparams_for_arch_data_export& params);
// Moves the inflated archive to Export_to_db/<serial>/copy_a_<serial>_<from>_<to>.rad,
// replacing a copy stored before in one step; the stored path, or empty with `error`
// set. A file that does not open as an archive of the recorder `serial` is not stored
// (nor is a file whose serial number is another's, unless the recorder's own is not fit
// to tell), and the previous copy stays then as it does when the move fails.
QString storeArchive(const Tparams_for_arch_data_export& params, const QString& serial, QString* error = nullptr);
// Deletes the file at `path` when it exists ("Temp files were deleted: ").
void deleteTempFile(const QString& path);

// Makes an export object on the inflated file `params.path` ready to convert it, as the
// dialogs do: serial number, opened, export type and date format; an archive also gets
// the interval and channels of `params`. false with `why` (and the log line) when the
// object cannot be created or opened, or the file names another recorder's serial
// number than `serial` (checked as storeArchive checks it). The caller starts its worker.
bool prepareConversion(TDB_export& obj, const Tparams_for_arch_data_export& params, const QString& serial, bool journal,
    TExpType type, TCsvDateFormat format, velomark::CsvEncoding encoding, QString& why);
// The bar's value while the conversion is at `percent`: the download brought it to 80
// (archive) or 50 (journal), the conversion takes it to 100.
int conversionProgress(bool journal, int percent);
// Why a finished conversion wrote nothing usable; empty when it did.
QString conversionFailure(const TDB_export& obj);
// Why a download could not start: no temporary file can be made.
QString noTempFileText();

struct DownloadRequest {
    bool journal = false;
    int range = 1; // archive range, from 1
    std::optional<std::int32_t> from, to; // within the recorder's interval
    Texp_channels channels {}; // empty: all 48
    bool csv = false; // archives: CSV instead of a stored data file (journals always CSV)
    TExpType csvType = ET_CSV_CHANNEL; // ET_CSV_CHANNEL or ET_CSV_GROUP
    TCsvDateFormat format = DATE_TIME;
    velomark::CsvEncoding encoding = velomark::CsvEncoding::Cp1251;
    int waitSeconds = 60; // longest wait for a reply that does not come (range, ready, next package)
    qint64 inflateBound = 0; // 0: the default bound
};

struct DownloadResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
    QStringList written; // stored or converted files
};

// Runs one download from a recorder the source owner holds (on TCP or a serial line),
// through the owner's remote export as the dialogs drive it. `progress` gets the bar's
// value (0..100) and caption as they change; `cancelRequested` is asked every few
// milliseconds and a true answer cancels the transfer. Temporary files are gone when it
// returns.
DownloadResult runOwnerDownload(device::TSourceOwner& owner, std::int16_t deviceID, const DownloadRequest& request,
    const std::function<void(int progress, const QString& caption)>& progress,
    const std::function<bool()>& cancelRequested);

} // namespace velomark::remote
