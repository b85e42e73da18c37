// velomark-cli info FILE: what a data file holds, read the way the export dialogs open it.
#include "cli/cli.h"
#include "datafile/data_file_info.h"
#include "export/export_objects.h"

#include <QFileInfo>

#include <memory>

namespace {

QString withArticle(TDBType kind)
{
    return kind == T_JOURNAL_DB ? QStringLiteral("a journal file") : QStringLiteral("an archive file");
}

std::unique_ptr<TDB_export> exportObject(TDBType kind, const QString& path)
{
    std::unique_ptr<TDB_export> obj;
    if (kind == T_JOURNAL_DB)
        obj = std::make_unique<TDB_Journal_exp>(path);
    else
        obj = std::make_unique<TDB_Archive_exp>(path);
    obj->setRestoreAsFound(true);
    return obj;
}

QString openFailure(const TDB_export& obj, TDBType objectKind)
{
    switch (obj.errCode()) {
    case DB_ERR_WRONG_KIND:
        return QStringLiteral("expected ") + withArticle(objectKind) + QStringLiteral(", this is ")
            + withArticle(obj.DB_type());
    case DB_ERR_INTERVAL:
        return QStringLiteral("its time interval could not be read");
    case DB_ERR_MASTER_TIME:
        return QStringLiteral("its data table uses the \"Master_time\" layout, which is not read");
    default:
        if (obj.heldElsewhere())
            return QStringLiteral("the file is in use by another window or program");
        if (!obj.envelopeRemoved())
            return QStringLiteral("its envelope could not be removed");
        return QStringLiteral("not a recorder archive or journal");
    }
}

// The file opened by the export object of its kind, exactly as the export dialogs open
// it, and left as it was found.
bool inspectWithExportObject(const QString& path, TDBType expected, velomark::db::DataFileInfo& info)
{
    info = velomark::db::DataFileInfo();
    if (!QFileInfo(path).isFile()) {
        info.errCode = DB_ERR_NOT_RECOGNISED;
        info.reason = QStringLiteral("no such file");
        return false;
    }
    TDBType kind = expected == T_JOURNAL_DB ? T_JOURNAL_DB : T_ARCHIVE_DB;
    std::unique_ptr<TDB_export> obj = exportObject(kind, path);
    bool ok = obj->Open_db();
    if (!ok && expected == T_NONE_DB && obj->errCode() == DB_ERR_WRONG_KIND) {
        obj.reset(); // released first: the file is given back before the other kind opens it
        kind = T_JOURNAL_DB;
        obj = exportObject(kind, path);
        ok = obj->Open_db();
    }
    if (!ok) {
        info.errCode = obj->errCode();
        info.reason = openFailure(*obj, kind);
        info.kind = info.errCode == DB_ERR_WRONG_KIND ? obj->DB_type() : T_NONE_DB;
        return false;
    }
    info.kind = obj->DB_type();
    info.serial = obj->serial_num();
    info.from = obj->Time_Interval().time_from;
    info.to = obj->Time_Interval().time_to;
    if (kind == T_JOURNAL_DB) {
        info.records = static_cast<TDB_Journal_exp&>(*obj).Rec_count();
    } else {
        info.channels = obj->defChannels();
        info.names = static_cast<TDB_Archive_exp&>(*obj).Chan_names();
    }
    return true;
}

QString channelList(const Texp_channels& channels)
{
    QStringList items;
    for (int i = 0; i < channels.channels_count; ++i)
        items << QString::number(channels.ch_id[static_cast<std::size_t>(i)]);
    return items.join(QLatin1Char(','));
}

int runInfo(const QStringList& args, velomark::cli::Io& io)
{
    QString path;
    TDBType expected = T_NONE_DB;
    bool expectGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--expect") && i + 1 < args.size()) {
            const QString v = args.at(++i);
            expectGiven = true;
            if (v == QLatin1String("archive"))
                expected = T_ARCHIVE_DB;
            else if (v == QLatin1String("journal"))
                expected = T_JOURNAL_DB;
            else if (v == QLatin1String("any"))
                expected = T_NONE_DB;
            else {
                io.err << "velomark-cli info: --expect takes archive, journal or any\n";
                return 2;
            }
        } else if (path.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            path = a;
        } else {
            io.err << "velomark-cli info: unexpected argument '" << a << "'\nUsage: velomark-cli info FILE\n";
            return 2;
        }
    }
    if (path.isEmpty()) {
        io.err << "Usage: velomark-cli info FILE [--expect archive|journal|any]\n";
        return 2;
    }
    if (!expectGiven)
        expected = velomark::db::kindForFileName(path);

    velomark::db::DataFileInfo info;
    if (!inspectWithExportObject(path, expected, info)) {
        io.err << "velomark-cli info: " << path << ": " << info.reason << " (error " << info.errCode << ")\n";
        return 2;
    }
    io.out << "kind: " << (info.kind == T_JOURNAL_DB ? "journal" : "archive") << '\n'
           << "serial: " << info.serial << '\n'
           << "from: " << info.from << '\n'
           << "to: " << info.to << '\n';
    if (info.kind == T_JOURNAL_DB) {
        io.out << "records: " << info.records << '\n';
    } else {
        io.out << "channels: " << channelList(info.channels) << '\n' << "names: " << info.names << '\n';
    }
    io.out.flush();
    return 0;
}

} // namespace

VELOMARK_CLI_COMMAND({ QStringLiteral("info"), QStringLiteral("info FILE [--expect archive|journal|any]"),
    QStringLiteral("kind, serial number, time interval and channels of a data file"), runInfo });
