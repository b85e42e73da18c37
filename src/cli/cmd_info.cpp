// velomark-cli info FILE: what a data file holds, read the way the export dialogs open it
// (through data_file_info, which the fuzz target runs too).
#include "cli/cli.h"
#include "datafile/data_file_info.h"
#include "export/export_objects.h"

namespace {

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
    if (!velomark::db::inspectDataFile(path, expected, info)) {
        io.err << "velomark-cli info: " << path << ": " << info.reason << " (error " << info.errCode << ")\n";
        return 2;
    }
    io.out << "kind: " << (info.kind == T_JOURNAL_DB ? "journal" : "archive") << '\n'
           << "serial: " << TDB_export::fileSerial(info.serial) << '\n'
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
