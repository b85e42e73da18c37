/*
 * Holds one archive file open for the viewer and builds its two line caches. The constructor
 * removes the file's envelope and the destructor puts it back after closing the connection.
 * Open_db then checks the file's kind and reads its interval and channels. UpdateViewCash fills
 * the view cache around FStart_t. Printing is paged: InitWorkData and InitWorkPrintData position
 * FWork_data_build at the user interval's start and set FPrintDataOn, and each
 * BuildPrintDataForward appends the next page from where the last one stopped. RequestNewCash
 * restarts that paging from the beginning.
 */
#include "view/view_cache.h"

#include "foundation/log.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kUnit = QStringLiteral("db_view_data");
const QString kClosed = QStringLiteral("DB is closed - exit function");
const QString kNoChannels = QStringLiteral("channels count in task = 0");

// The revision of `channel` whose segment starts nearest to `second`, or failing any
// segment its latest revision row; 0 when the channel has neither.
std::int32_t nearestRevision(sqlite3* db, std::int32_t channel, std::int32_t second)
{
    // Returns column 0 of the first row, or 0 when the statement fails to prepare or yields no
    // row; sqlite3_finalize accepts the null statement left by a failed prepare.
    const auto first = [&](const QString& sql) {
        sqlite3_stmt* st = nullptr;
        std::int32_t rev = 0;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            rev = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return rev;
    };
    const QString ch = QString::number(channel);
    // Picks the segment whose creation second lies closest to `second`: with second 1000 and
    // segments created at 900 and 1150, the distances are 100 and 150, so 900's revision wins.
    std::int32_t rev = first(QStringLiteral("SELECT Rev_id FROM ") + kArchiveTable + QStringLiteral(" WHERE Chan_id = ")
        + ch + QStringLiteral(" ORDER BY ABS(Create_Sec_time - (") + QString::number(second)
        + QStringLiteral(")) LIMIT 1;"));
    // A result of 0 doubles as "no row", so the fallback also runs when the channel has no
    // segments; it takes the highest Rev_id in the revision table.
    if (rev == 0)
        rev = first(QStringLiteral("SELECT Rev_id FROM ") + kChanRevTable + QStringLiteral(" WHERE Chan_id = ") + ch
            + QStringLiteral(" ORDER BY Rev_id DESC LIMIT 1;"));
    return rev;
}

} // namespace

TDB_View::TDB_View(const QString& path)
    : TDB_base(path)
{
    // The envelope must be removed here, before Open_db can read the file; {-1, -1} asks the first
    // view build to start from the archive's finish.
    FBD_Type = T_ARCHIVE_DB;
    FTimeFormat = tf_SHORT;
    DB_Decrypt();
    in_channels_ptr = &FChannels;
    out_channels_ptr = &FExecute_task;
    FStart_t = { -1, -1 };
}

TDB_View::~TDB_View()
{
    // The cursors in the work data hold statement and blob handles of this connection, so they are
    // released before Close_db; the envelope goes back on only after the connection is closed.
    FinalizeWorkData();
    Close_db();
    DB_Encrypt();
}

void TDB_View::DB_Decrypt()
{
    // Open_db relies on envelopeHeld_ to reject a file whose envelope could not be removed.
    envelopeHeld_ = FEnvelope.decrypt(FFile_name);
    SetEncrypted(FEnvelope.encryptedDb());
    FEncrypted_status = FEnvelope.encryptedStatus();
    FSerial_num = FEnvelope.serial();
}

void TDB_View::DB_Encrypt()
{
    FEnvelope.encrypt();
    FEncrypted_status = FEnvelope.encryptedStatus();
}

bool TDB_View::Open_db()
{
    const QString routine = QStringLiteral("Open_db");
    if (FEnvelope.inUseElsewhere()) {
        // Another holder is rewriting the file: its bytes must not be read half-changed.
        LogError(kUnit, routine, QStringLiteral("file is in use: ") + FFile_name);
        SetErrCode(DB_ERR_NOT_RECOGNISED);
        return false;
    }
    if (!envelopeHeld_ && QFileInfo(FFile_name).isFile()) {
        // The envelope could not be removed (logged by DB_Decrypt): not a usable file.
        SetErrCode(DB_ERR_NOT_RECOGNISED);
        return false;
    }
    // Sets FDB_open; a failure there is not returned at once.
    TDB_base::Open_db();
    // A file the type check rejects keeps its own code (2 or 8); a connection that did
    // not open goes on to the interval, which reports it (code 4).
    if (FDB_open && !CheckDbType())
        return false;
    // Get_Time_Interval also fails on a closed connection, so a failed open ends here with
    // DB_ERR_INTERVAL.
    if (!Get_Time_Interval()) {
        LogError(kUnit, routine, QStringLiteral("failed to get time interval"));
        SetErrCode(DB_ERR_INTERVAL);
        Close_db();
        return false;
    }
    if (!GetChannelsOfDB()) {
        LogError(kUnit, routine, QStringLiteral("failed to get channels of db"));
        Close_db();
        return false;
    }
    return FDB_open;
}

bool TDB_View::CheckDbType()
{
    TDBType kind = T_NONE_DB;
    // FBD_Type takes the recognised kind even when the file is rejected, so gDB_Type reports what
    // was found.
    const std::int32_t code = velomark::db::recogniseDataFile(db, kind);
    FBD_Type = kind;
    if (code != DB_ERR_NONE) {
        SetErrCode(code);
        Close_db();
        return false;
    }
    return true;
}

bool TDB_View::Get_Time_Interval()
{
    const QString routine = QStringLiteral("Get_Time_Interval");
    if (!FDB_open) {
        LogError(kUnit, routine, kClosed);
        return false;
    }
    if (!read_archive_interval(db, kUnit, routine, FTime_Interval))
        return false;
    // Each open resets the user interval to the whole archive; the caller narrows it through
    // userInterval() before printing.
    FUserInterval = FTime_Interval;
    LogInfo(kUnit, routine, QStringLiteral("Set time interval"));
    return true;
}

bool TDB_View::GetChannelsOfDB()
{
    const QString routine = QStringLiteral("GetChannelsOfDB");
    if (!FDB_open) {
        LogError(kUnit, routine, kClosed);
        return false;
    }
    // Both the channel numbers and their names come from the channel revision table; the names
    // depend on the list read first.
    if (!archive_channel_list(db, kChanRevTable, FChannels)) {
        LogError(kUnit, routine, QStringLiteral("Failed to get channels count"));
        return false;
    }
    if (!archive_channel_names(db, kChanRevTable, FChannels, FChannelsStr)) {
        LogError(kUnit, routine, QStringLiteral("Failed to get channels names"));
        return false;
    }
    return true;
}

void TDB_View::set_gStart_time(const Tarch_time& value)
{
    // Using max(from, to) as the upper bound keeps std::clamp's lower bound no greater than its
    // upper one. With interval 1000..2000, {2500, 300} becomes {2000, 0} and {1500, 300} stays as
    // it is.
    const std::int32_t sec
        = std::clamp(value.sec_t, FTime_Interval.time_from, std::max(FTime_Interval.time_from, FTime_Interval.time_to));
    FStart_t.sec_t = sec;
    FStart_t.msec_t = sec == value.sec_t ? value.msec_t : 0;
}

bool TDB_View::readyForBuild(const QString& routine)
{
    if (!FDB_open) {
        LogError(kUnit, routine, kClosed);
        return false;
    }
    if (FExecute_task.channels_count == 0) {
        LogError(kUnit, routine, kNoChannels);
        return false;
    }
    return true;
}

bool TDB_View::UpdateViewCash()
{
    const QString routine = QStringLiteral("UpdateViewCash");
    if (!readyForBuild(routine))
        return false;
    // May replace FStart_t (sec_t -1 becomes the archive finish) and move FBorder_State; it fills
    // FCh_group with the revision ids that the next step reads.
    if (!build_union_data_forward(
            db, kArchiveTable, FExecute_task, FBorder_State, FCh_group, FCh_sett, FUnion_data, FStart_t)) {
        LogError(kUnit, routine, QStringLiteral("failed to build cash"));
        return false;
    }
    if (!read_chan_revisions(db, kChanRevTable, FCh_group, FRevisionArr)) {
        LogError(kUnit, routine, QStringLiteral("failed to get revision data"));
        return false;
    }
    // A main period of 500 gives tf_LONG; 1000 or more gives tf_SHORT.
    FTimeFormat = FUnion_data.main_chan_inf.period < 1000 ? tf_LONG : tf_SHORT;
    return true;
}

void TDB_View::InitWorkData()
{
    release_work_data(FWork_data_build); // a failed preparation may have left handles open
    // Clearing FPrintDataOn forces the next UpdatePrintCash through InitWorkPrintData.
    init_work_data(FExecute_task, FWork_data_build);
    FPrintDataOn = false;
}

bool TDB_View::InitWorkPrintData()
{
    const QString routine = QStringLiteral("InitWorkPrintData");
    if (!readyForBuild(routine))
        return false;
    // Both ends of the user interval must lie inside the archive interval, ends included.
    const auto outside = [this](std::int32_t t) { return t < FTime_Interval.time_from || t > FTime_Interval.time_to; };
    if (outside(FUserInterval.time_from) || outside(FUserInterval.time_to)) {
        LogError(kUnit, routine, QStringLiteral("wrong user interval"));
        return false;
    }
    FUnion_print_data.data.channels_count = FExecute_task.channels_count;
    // FCur_search_id is the row from which the cursors then open at the user interval's start.
    if (!find_print_start_index(db, kArchiveTable, FUserInterval.time_from, FCur_search_id)) {
        LogError(kUnit, routine, QStringLiteral("failed to get search index"));
        return false;
    }
    bool empty = true;
    if (!union_work_print_data_to_db(
            db, kArchiveTable, FWork_data_build, empty, FUserInterval.time_from, FCur_search_id, FCh_sett)) {
        close_work_data(FWork_data_build);
        LogError(kUnit, routine, QStringLiteral("failed to connect work_data to db"));
        return false;
    }
    LogInfo(kUnit, QStringLiteral("build_union_data_forward"), QStringLiteral("Connection is ON"));
    const bool chosen = get_main_chan_index(FWork_data_build, Tarch_time { FUserInterval.time_from, 0 }, DFORWARD);
    // The print cache takes the chosen id and period before the check, so the log and the cache
    // show the rejected value too.
    FUnion_print_data.main_chan_inf = { FWork_data_build.main_chan_id, FWork_data_build.main_period };
    if (!chosen || FWork_data_build.main_chan_id > velomark::kMaxChannels || FWork_data_build.main_chan_id < 1) {
        LogError(kUnit, routine,
            QStringLiteral("wrong value for main channel: main channel = ")
                + QString::number(FWork_data_build.main_chan_id));
        close_work_data(FWork_data_build);
        return false;
    }
    FPrintDataOn = true;
    return true;
}

bool TDB_View::BuildPrintDataForward()
{
    const QString routine = QStringLiteral("BuildPrintDataForward");
    if (!FPrintDataOn) {
        LogError(kUnit, routine, QStringLiteral("Print data is not init"));
        return false;
    }
    // Continues from the work data's position; on failure the work data is closed and FPrintDataOn
    // is cleared, so the next UpdatePrintCash starts again from the user interval's start.
    if (!build_union_print_data_forward(db, kArchiveTable, FExecute_task, FPrint_group, FCh_sett, FUnion_print_data,
            FWork_data_build, FUserInterval)) {
        LogError(kUnit, routine,
            QStringLiteral("wrong value for main channel: main channel = ")
                + QString::number(FUnion_print_data.main_chan_inf.chan_id));
        close_work_data(FWork_data_build);
        FPrintDataOn = false;
        return false;
    }
    return true;
}

bool TDB_View::UpdatePrintCash()
{
    const QString routine = QStringLiteral("UpdatePrintCash");
    if (!readyForBuild(routine))
        return false;
    // Only a first call, or one after a failure, prepares the work data; later calls page on.
    if (!FPrintDataOn) {
        InitWorkData();
        if (!InitWorkPrintData()) {
            LogError(kUnit, routine, QStringLiteral("failed to init word data for print cash"));
            return false;
        }
    }
    if (!BuildPrintDataForward()) {
        LogError(kUnit, routine, QStringLiteral("failed to build print cash"));
        return false;
    }
    if (!read_chan_revisions(db, kChanRevTable, FPrint_group, FRevisionPrintArr)) {
        LogError(kUnit, routine, QStringLiteral("failed to get revision data"));
        return false;
    }
    // A channel with no revision in the printed interval is still named on the pages and
    // the legend: its number from the task, its texts from its nearest revision (it
    // stays off: it has no data there).
    const int n = std::clamp(FPrint_group.channels_count, 0, 8);
    for (int k = 0; k < n; ++k) {
        const auto at = static_cast<std::size_t>(k);
        // storeGroup copies each cursor's first_rev, which stays -1 when no revision was met on
        // the page.
        if (FPrint_group.ch_rev_id[at] != -1)
            continue;
        Trev_ch_sett& entry = FRevisionPrintArr.rev_ch_sett[at];
        // Resets the entry so that nothing from an earlier page survives; when nearestRevision
        // finds nothing (0), only the channel number is filled.
        entry = Trev_ch_sett {};
        entry.channel = FExecute_task.ch_index[at];
        const std::int32_t rev = nearestRevision(db, entry.channel, FUserInterval.time_from);
        if (rev != 0)
            read_chan_revision(db, kChanRevTable, entry.channel, entry, rev);
        entry.on = 0;
    }
    return true;
}

bool TDB_View::RequestNewCash()
{
    const QString routine = QStringLiteral("RequestNewCash");
    FinalizeWorkData();
    // InitWorkPrintData sets FPrintDataOn, so UpdatePrintCash skips its own preparation and builds
    // the first page from the user interval's start.
    InitWorkData();
    if (!InitWorkPrintData()) {
        LogError(kUnit, routine, QStringLiteral("failed to init word data for print cash"));
        return false;
    }
    if (!UpdatePrintCash()) {
        LogError(kUnit, routine, QStringLiteral("failed to update print cash"));
        return false;
    }
    return true;
}

void TDB_View::FinalizeWorkData()
{
    // Runs from the destructor and before a fresh print start; it leaves FPrintDataOn unchanged.
    release_work_data(FWork_data_build);
}
