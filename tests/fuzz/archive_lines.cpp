// Arbitrary bytes as an archive, read the way the export and the viewer read it: the
// CSV export per channel and in period groups, view builds at the archive's start, in
// its middle and at its end, and the first pages of a print of its interval. These are
// the loops that walk the segments and read their sample data. Whatever the bytes,
// nothing may crash; the exports (told to leave the file as found) must leave it byte
// for byte as it was, and no envelope journal may stay behind. The viewer gives a plain
// file its envelope when it lets it go, so it reads a copy of its own.
#include "datafile/envelope_journal.h"
#include "export/export_objects.h"
#include "foundation/home.h"
#include "view/view_cache.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Lines per view build: enough to run through many segments, few enough to stay quick.
constexpr int kLines = 600;
// Pages of a print followed at most.
constexpr int kPages = 3;

void exportAs(const QString& path, TExpType type)
{
    TDB_Archive_exp obj(path);
    obj.setRestoreAsFound(true);
    if (!obj.Open_db())
        return;
    obj.User_Channels() = obj.defChannels();
    obj.Set_User_Interval(obj.Time_Interval());
    obj.setgCsvTimeFormat(DATE_TIME_MSEC);
    obj.setgExportType(type);
    obj.Start_exp_thread();
    obj.WaitExport();
}

void viewAndPrint(const QString& path)
{
    auto view = std::make_unique<TDB_View>(path);
    if (!view->Open_db())
        return;
    const Texp_channels& chans = view->channels();
    Texec_task& task = *view->out_channels_ptr;
    task = Texec_task {};
    for (int i = 0; i < chans.channels_count && i < velomark::kMaxChannels && task.channels_count < kViewMaxChannels;
         ++i)
        task.ch_index[static_cast<std::size_t>(task.channels_count++)] = chans.ch_id[static_cast<std::size_t>(i)];
    if (task.channels_count == 0)
        return;
    task.rec_limit = kLines;
    view->set_gBorder_State(F_CURRENT);
    const TTime_Interval interval = view->gTime_Interval();
    const std::int64_t middle = (std::int64_t(interval.time_from) + interval.time_to) / 2;
    for (const std::int64_t at : { std::int64_t(interval.time_from), middle }) {
        view->unionData().rec_count = 0;
        view->unionData().cursor_id = 0;
        view->set_gStart_time(Tarch_time { static_cast<std::int32_t>(at), 0 });
        view->UpdateViewCash();
    }
    view->set_gStart_time_to_end();
    view->UpdateViewCash();
    view->userInterval() = interval;
    if (view->RequestNewCash()) {
        for (int page = 1; page < kPages && view->unionPrintData().rec_count > 0; ++page) {
            if (!view->UpdatePrintCash())
                break;
        }
    }
    view->FinalizeWorkData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    // The test suite names a home folder for every fuzz target; run by hand, one of its own.
    static const bool homeChosen = [] {
        if (!qEnvironmentVariableIsSet("VELOMARK_HOME"))
            velomark::setHomeDir(dir.filePath(QStringLiteral("home")));
        return true;
    }();
    (void)homeChosen;
    const QString path = dir.filePath(QStringLiteral("a.rad"));
    const QString viewed = dir.filePath(QStringLiteral("v.rad"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& p : { path, viewed }) {
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    exportAs(path, ET_CSV_CHANNEL);
    exportAs(path, ET_CSV_GROUP);
    viewAndPrint(viewed);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
        std::abort(); // the exports did not leave the file as found
    f.close();
    for (const QString& p : { path, viewed }) {
        if (QFile::exists(velomark::envelope::journalPathFor(p)))
            std::abort();
        QFile::remove(p);
    }
    // What the exports wrote is of no further use; the next input starts without it.
    QDir(velomark::homePath(QStringLiteral("Export_to_csv"))).removeRecursively();
    return 0;
}
