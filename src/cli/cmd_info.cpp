// velomark-cli info FILE: what a data file holds, read the way the export dialogs open it
// (through data_file_info, which the fuzz target runs too).
#include "cli/cli.h"
#include "cli/json_out.h"
#include "cli/time_options.h"
#include "datafile/data_file_info.h"
#include "export/export_objects.h"

namespace {

// Joins the channel numbers with commas in stored order, e.g. 1,3,5; no channels give an empty
// text.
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
    bool asJson = false;
    velomark::cli::TimeStyle style = velomark::cli::TimeStyle::Epoch;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // --expect as the last argument has no value and falls through to the unexpected-argument
        // branch.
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
        } else if (a == QLatin1String("--json")) {
            asJson = true;
        } else if (a == QLatin1String("--time")) {
            // The text is preset so a missing value gets this message; takeTimeStyle receives it
            // by reference and can put its own text there.
            QString error = QStringLiteral("--time takes epoch or text");
            if (i + 1 >= args.size() || !velomark::cli::takeTimeStyle(args.at(++i), style, error)) {
                io.err << "velomark-cli info: " << error << '\n';
                return 2;
            }
        } else if (path.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            // Only the first plain word is the path; a second word or an unknown option is an
            // error.
            path = a;
        } else {
            io.err << "velomark-cli info: unexpected argument '" << a
                   << "'\nUsage: velomark-cli info FILE [--expect archive|journal|any] [--json] [--time epoch|text]\n";
            return 2;
        }
    }
    if (path.isEmpty()) {
        io.err << "Usage: velomark-cli info FILE [--expect archive|journal|any] [--json] [--time epoch|text]\n";
        return 2;
    }
    // Without --expect the kind is guessed from the file name, while --expect any passes T_NONE_DB
    // and skips that guess.
    if (!expectGiven)
        expected = velomark::db::kindForFileName(path);

    velomark::db::DataFileInfo info;
    // A file that cannot be read returns 2, the same status as bad arguments.
    if (!velomark::db::inspectDataFile(path, expected, info)) {
        io.err << "velomark-cli info: " << path << ": " << info.reason << " (error " << info.errCode << ")\n";
        return 2;
    }
    if (asJson) {
        namespace json = velomark::cli::json;
        QJsonObject doc;
        doc.insert(QStringLiteral("file"), path);
        // Any kind other than a journal is labelled an archive.
        doc.insert(
            QStringLiteral("kind"), info.kind == T_JOURNAL_DB ? QStringLiteral("journal") : QStringLiteral("archive"));
        doc.insert(QStringLiteral("serial"), TDB_export::fileSerial(info.serial));
        json::putTime(doc, QStringLiteral("from"), info.from);
        json::putTime(doc, QStringLiteral("to"), info.to);
        // A journal reports its record count; an archive reports its channel numbers as a JSON
        // array, plus its names.
        if (info.kind == T_JOURNAL_DB) {
            doc.insert(QStringLiteral("records"), info.records);
        } else {
            QJsonArray channels;
            for (int i = 0; i < info.channels.channels_count; ++i)
                channels.append(int(info.channels.ch_id[static_cast<std::size_t>(i)]));
            doc.insert(QStringLiteral("channels"), channels);
            doc.insert(QStringLiteral("names"), info.names);
        }
        json::writeLine(io.out, doc);
        return 0;
    }
    // Only the text form formats its times through the --time style, epoch by default.
    io.out << "kind: " << (info.kind == T_JOURNAL_DB ? "journal" : "archive") << '\n'
           << "serial: " << TDB_export::fileSerial(info.serial) << '\n'
           << "from: " << velomark::cli::timeText(info.from, style) << '\n'
           << "to: " << velomark::cli::timeText(info.to, style) << '\n';
    if (info.kind == T_JOURNAL_DB) {
        io.out << "records: " << info.records << '\n';
    } else {
        io.out << "channels: " << channelList(info.channels) << '\n' << "names: " << info.names << '\n';
    }
    io.out.flush();
    return 0;
}

} // namespace

VELOMARK_CLI_COMMAND(
    { QStringLiteral("info"), QStringLiteral("info FILE [--expect archive|journal|any] [--json] [--time epoch|text]"),
        QStringLiteral("kind, serial number, time interval and channels of a data file"), runInfo });
