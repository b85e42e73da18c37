/*
 * Keeps the option texts that `--help` prints after a command's usage line, in a table keyed by
 * command name and built once on first use. The commands that take times have the shared time
 * paragraph appended, and the remote commands start with the shared paragraph on how recorders are
 * given. A name without an entry gets an empty text.
 */
#include "cli/help_texts.h"

#include "foundation/time_input.h"

#include <QHash>

namespace velomark::cli {

// The accepted forms come from velomark::timeInputForms(), followed by a fixed note. The text ends
// with a line feed so that it can close a command's help.
QString timeFormsHelp()
{
    return QStringLiteral("TIME is ") + velomark::timeInputForms()
        + QStringLiteral(",\n"
                         "on the recorder's own clock: archives hold the recorder's local time and no time\n"
                         "zone is applied (\"2024-03-15 10:00:00\" is 1710496800). Quote a time with a blank.\n"
                         "Milliseconds are dropped where the command works in whole seconds.\n");
}

namespace {

// Prepended to the probe, poll and download texts. It is plain ASCII, so fromLatin1 reads it
// unchanged.
const char* const kRemoteCommon
    = "Recorders: HOST[:PORT] (port 502 when not given) for a recorder on TCP, or\n"
      "--serial COM<n>|PATH --address A [--baud 1..7] for one on an RS-485 line (baud 7 is\n"
      "115200); each as often as needed.\n";

// Built only by the static in commandHelp, once per process. A key must equal the command name
// that commandHelp is asked for.
QHash<QString, QString> texts()
{
    QHash<QString, QString> t;
    // info takes no times, so no time paragraph is appended.
    t.insert(QStringLiteral("info"),
        QStringLiteral("Options:\n"
                       "  --expect archive|journal|any   the kind the file must be (default: by its extension)\n"
                       "  --json                         one JSON object: file, kind, serial, from, from_text,\n"
                       "                                 to, to_text, and channels and names (archive) or\n"
                       "                                 records (journal)\n"
                       "  --time epoch|text              from and to as seconds (default) or as\n"
                       "                                 YYYY-MM-DD HH:MM:SS\n"));
    // The time paragraph is appended because --from and --to take TIME.
    t.insert(QStringLiteral("export"),
        QStringLiteral("Options:\n"
                       "  --journal | --channels | --groups   what to write (default: by the file's kind;\n"
                       "                                 an archive is written per channel)\n"
                       "  --from TIME, --to TIME         the interval to write (default: the whole file)\n"
                       "  --select 1,3,5                 the archive channels to write\n"
                       "  --format 0..4                  the date and time columns\n"
                       "  --encoding cp1251|utf-8        the files' encoding (default cp1251)\n"
                       "The files written are printed one per line. On a terminal a progress line (percent,\n"
                       "rate, time left) is drawn on standard error; nothing is drawn when it is not one.\n")
            + timeFormsHelp());
    // The texts of view and print end with the time paragraph because --at, --from and --to take
    // TIME.
    t.insert(QStringLiteral("view"),
        QStringLiteral("Options:\n"
                       "  --channels 1,3                 1 to 8 channels 1..48\n"
                       "  --at TIME | --at end           where the view starts; repeated, one build each\n"
                       "                                 (default: end)\n"
                       "  --border F_BEGIN|F_PREVIOUS|F_CURRENT   the border state of the view\n"
                       "  --time epoch|text              line times as SEC;MSEC (default) or as\n"
                       "                                 YYYY-MM-DD HH:MM:SS.mmm\n")
            + timeFormsHelp());
    t.insert(QStringLiteral("print"),
        QStringLiteral("Options:\n"
                       "  --channels 1,3                 1 to 8 channels 1..48\n"
                       "  --from TIME, --to TIME         the interval to print\n")
            + timeFormsHelp());
    // The default of 30 s matches the initial waitSeconds in runOwnerProbe.
    t.insert(QStringLiteral("probe"),
        QString::fromLatin1(kRemoteCommon)
            + QStringLiteral("Options:\n"
                             "  --wait SEC                     the longest wait for the recorder (default 30)\n"
                             "  --json                         one JSON object: serial and channels, one object per\n"
                             "                                 channel (channel, name, unit, scale_min, scale_max,\n"
                             "                                 bits, decimals, on)\n"));
    // The recorders paragraph ends with "or", which this text continues with the Modbus forms. The
    // default period of 1000 matches runOwnerPoll.
    t.insert(QStringLiteral("poll"),
        QString::fromLatin1(kRemoteCommon)
            + QStringLiteral("or --modbus-tcp HOST[:PORT] | --modbus-rtu COM<n>|PATH --address A [--baud 1..7] for\n"
                             "one Modbus recorder.\n"
                             "Options:\n"
                             "  --period MS                    the polling period (default 1000)\n"
                             "  --count N                      stop after N value sets (default: until Ctrl+C)\n"
                             "  --wait SEC                     the longest silence before polling gives up\n"
                             "  --check                        run the value-sequence tester and print its report\n"
                             "  --raw                          values in full, not with each channel's decimals\n"
                             "  --json                         one JSON object per reply: device, serial, values,\n"
                             "                                 relays, inputs (Modbus: serial, date and counts,\n"
                             "                                 then values; error); with --check a last check_report\n"
                             "Values are shown with each channel's decimals as the live window shows them; Modbus\n"
                             "recorders report no decimals and their values are shown in full.\n"));
    // ports takes no recorder and no time, so this text stands alone.
    t.insert(QStringLiteral("ports"),
        QStringLiteral("Options:\n"
                       "  --json                         one JSON object: ports, each with name, number, path\n"));
    // Lists --connect-timeout and --read-timeout, which runDownload takes through its
    // commonOption.
    t.insert(QStringLiteral("download"),
        QString::fromLatin1(kRemoteCommon)
            + QStringLiteral("Options:\n"
                             "  --device N                     the N-th recorder given (when several are)\n"
                             "  --archive [--range N] | --journal   what to download\n"
                             "  --from TIME, --to TIME         the interval, within the recorder's\n"
                             "  --select 1,2,...               the archive channels\n"
                             "  --csv [--channels|--groups] [--format 0..4] [--encoding cp1251|utf-8]\n"
                             "                                 an archive as CSV files instead of a stored .rad\n"
                             "  --wait SEC                     the longest wait for a reply (default 60)\n"
                             "  --max-inflate BYTES            the largest unpacked archive accepted\n"
                             "  --connect-timeout MS, --read-timeout MS   TCP time-outs\n"
                             "The files written are printed one per line. On a terminal a progress line (percent,\n"
                             "rate, time left) is drawn on standard error; nothing is drawn when it is not one.\n")
            + timeFormsHelp());
    return t;
}

} // namespace

// QHash::value gives an empty QString for a command without an entry.
QString commandHelp(const QString& command)
{
    // A function-local static: it is initialised once, on the first call, and that initialisation
    // is thread-safe by the language rules.
    static const QHash<QString, QString> all = texts();
    return all.value(command);
}

} // namespace velomark::cli
