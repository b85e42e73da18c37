// The archive's export object: per-channel and group exports.
#include "export/export_objects.h"

#include "foundation/log.h"
#include "foundation/text_format.h"

namespace {
const QString kUnit = QStringLiteral("db_archive_exp");
}

// The class kind set here is what CheckDBType compares the opened file's kind with.
TDB_Archive_exp::TDB_Archive_exp(const QString& path)
    : TDB_export(path)
{
    SetClassDBType(T_ARCHIVE_DB);
}

TDB_Archive_exp::~TDB_Archive_exp()
{
    // Stopping and joining here, before this part's members are destroyed, keeps the worker's
    // Exec_Export from touching Fexp_params and the group state after they are gone.
    StopExport();
    WaitExport();
}

// Called by Open_db once the file's kind is checked; a false return makes Open_db record
// DB_ERR_INTERVAL and close the file.
bool TDB_Archive_exp::Get_Time_Interval()
{
    const QString routine = QStringLiteral("Get_Time_Interval");
    if (!FDB_open) {
        LogError(kUnit, routine, QStringLiteral("DB is closed - exit function"));
        return false;
    }
    if (!read_archive_interval(db, kUnit, routine, FTime_Interval))
        return false;
    // The user's interval restarts as the whole file with default change flags, dropping any
    // earlier choice.
    FUser_Interval = TUser_Time_Interval {};
    FUser_Interval.time_interval = FTime_Interval;
    LogInfo(kUnit, routine, QStringLiteral("Set time interval to export archive data"));
    Texp_channels channels {};
    if (!archive_channel_list(db, kChanRevTable, channels)) {
        LogError(kUnit, routine, QStringLiteral("Failed to get channels count for export"));
        return false;
    }
    if (!archive_channel_names(db, kChanRevTable, channels, FChNames)) {
        LogError(kUnit, routine, QStringLiteral("Failed to get channels names for export"));
        return false;
    }
    // SetChannels copies the list into both the default channels and the user's selection.
    SetChannels(channels);
    LogInfo(kUnit, routine, QStringLiteral("Set channels settings to export archive data"));
    return true;
}

void TDB_Archive_exp::Set_exp_settings()
{
    const QString routine = QStringLiteral("Set_exp_settings");
    Fexp_params.time_from = FUser_Interval.time_interval.time_from;
    Fexp_params.time_to = FUser_Interval.time_interval.time_to;
    Fexp_params.fromChanged = FUser_Interval.change_from;
    Fexp_params.toChanged = FUser_Interval.change_to;
    // Eight characters fit the serial field of the encoded parameters, which holds a length byte
    // plus eight bytes.
    Fexp_params.serial = FSerial_num.left(8);
    Fexp_params.exp_ch = FUser_Channels;
    Fexp_params.encoding = FEncoding;
    FWork_csv.encoding = FEncoding;
    // Channel exports need nothing more; only a group export forms and prepares its groups here.
    if (FExportType != ET_CSV_GROUP)
        return;
    FWorkExpGroup.common_state = G_NEED_GROUP;
    FWorkExpGroup.cur_group_id = 0;
    FWorkExpGroup.state = E_OFF;
    FWorkExpGroup.error_flag = false;
    FWorkExpGroup.cancel_flag = false;
    // The group loop reads this object's own stop flag, so StopExport also reaches a group export
    // in progress.
    FWorkExpGroup.stop_request = &FNeedStopExport;
    if (!form_exp_group_to_csv(db, Fexp_params, FTaskGroup, FSearchIndex)) {
        LogError(kUnit, routine, QStringLiteral("Failed to form export groups"));
        // With the type off, Exec_Export takes its default branch and only requests a stop.
        FExportType = ET_OFF;
        return;
    }
    LogInfo(kUnit, routine, QStringLiteral("form export group DONE"));
    if (!prepare_export_groups(FTaskGroup, Fexp_params, FExpParamsOne)) {
        LogError(kUnit, routine, QStringLiteral("Failed to prepare export groups"));
        FExportType = ET_OFF;
        return;
    }
    LogInfo(kUnit, routine, QStringLiteral("prepare export group DONE"));
    LogInfo(kUnit, routine, QStringLiteral("channels params: ") + channels_text(Fexp_params.exp_ch));
    LogInfo(kUnit, routine, QStringLiteral("group settings: ") + groups_text(FTaskGroup));
}

void TDB_Archive_exp::Exec_Export()
{
    switch (FExportType) {
    case ET_CSV_CHANNEL:
        // Each call is one step of a channel export; a stop is requested on failure or once the
        // work state is back at E_OFF, otherwise the export stays open for a further step.
        if (!export_data_to_csv(db, Fexp_params, FWork_csv)) {
            FExportFailed.store(true);
            RequestStop();
        } else if (FWork_csv.state == E_OFF) {
            RequestStop();
        }
        return;
    case ET_CSV_GROUP:
        // The group export runs to its end inside this one call, so a stop follows whether it
        // succeeded or not.
        if (!main_export_group_to_csv(
                db, Fexp_params, FWork_csv_one, FExpParamsOne, FWorkExpGroup, FTaskGroup, FSearchIndex))
            FExportFailed.store(true);
        LogInfo(kUnit, QStringLiteral("Exec_Export"), QStringLiteral("Stop group export"));
        RequestStop();
        return;
    default:
        RequestStop();
        return;
    }
}
