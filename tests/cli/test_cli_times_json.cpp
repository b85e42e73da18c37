// velomark-cli for people and scripts: times in the readable forms, JSON read back by a
// JSON parser, values with each channel's decimals, the progress text and the help.
#include "cli/progress.h"
#include "cli/value_output.h"
#include "foundation/app_locale.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"

#include "cli_run.h"
#include "support/modbus_tcp_peer.h"
#include "support/pty_peer.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>

namespace {

using velomark::test::CliRun;
using velomark::test::runCli;
using velomark::test::TempHome;

// 2024-03-15 10:00:00 on the recorder's clock (Python: calendar.timegm((2024, 3, 15, 10, 0, 0))).
constexpr std::int32_t kTen = 1710496800;

// Two channels, one sample a second from 09:59:30 to 10:00:29.
velomark::sim::ArchiveContent aroundTen()
{
    // Channel 1 takes one decimal (expected "13" for sample 130) and channel 2 takes none. Both
    // channels span kTen − 30 .. kTen + 29, that is 1710496770..1710496829, the values the info
    // tests expect.
    velomark::sim::ArchiveContent a;
    a.revisions = { { 1, 1, true, QStringLiteral("T1"), QStringLiteral("°C"), 0.0, 100.0, 4, 1 },
        { 2, 1, true, QStringLiteral("T2"), QStringLiteral("%"), 0.0, 50.0, 3, 0 } };
    // Channel ch's sample i is 100·ch + i. At kTen, i = 30, so channel 1 holds 130 there and 140
    // ten seconds later.
    for (int ch = 1; ch <= 2; ++ch) {
        velomark::sim::Segment s;
        s.chan_id = ch;
        s.start_sec = kTen - 30;
        for (int i = 0; i < 60; ++i)
            s.samples.push_back(100 * ch + i);
        a.segments.push_back(s);
    }
    return a;
}

// Every file below `folder`, by its path relative to it.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    // A std::map keeps the files sorted by relative path. Two exports can then be compared with
    // ==, and begin() is always the alphabetically first file.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Keys are relative to folder, so exports made into different home folders compare equal.
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = velomark::test::readFile(path);
    }
    return files;
}

// The one JSON object of a line; a failed test when the line is not one.
QJsonObject parseObject(const QString& line)
{
    // Uses EXPECT, not ASSERT, so a bad line is reported and the caller carries on. It then gets
    // an empty object, whose values read as defaults and fail the later checks.
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << ": " << line.toStdString();
    EXPECT_TRUE(doc.isObject()) << line.toStdString();
    return doc.object();
}

QStringList linesOf(const QString& text)
{
    // SkipEmptyParts drops the empty piece after the final newline, so "a\nb\n" counts as two
    // lines.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The list of accepted forms that ends every "not a time"-style message below.
const QString kForms
    = QStringLiteral("give epoch seconds [.mmm], YYYY-MM-DD HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]");

} // namespace

// The same instant as seconds, as "2024-03-15 10:00:00" and in ISO 8601 form gives the
// same files, byte for byte; and the interval did narrow the export.
TEST(CliTimes, ExportFromReadableTimeWritesTheSameFilesAsFromSeconds)
{
    // Each case exports into its own home folder through --home, so the four exports can be
    // compared file by file.
    TempHome home;
    const QString archive = home.file(QStringLiteral("a.rad"));
    ASSERT_TRUE(velomark::sim::writeArchive(archive, aroundTen(), {}));
    struct Case {
        const char* name;
        QString from;
        QString to;
    };
    // "readable without seconds" reads "10:00" as 10:00:00 and "10:00:10.999" as an end that still
    // stops before 10:00:11. Both must give the same files as the whole-second bounds.
    const Case cases[] = {
        { "seconds", QStringLiteral("1710496800"), QStringLiteral("1710496810") },
        { "readable", QStringLiteral("2024-03-15 10:00:00"), QStringLiteral("2024-03-15 10:00:10") },
        { "readable without seconds", QStringLiteral("2024-03-15 10:00"), QStringLiteral("2024-03-15 10:00:10.999") },
        { "iso", QStringLiteral("2024-03-15T10:00:00"), QStringLiteral("2024-03-15T10:00:10") },
    };
    std::map<QString, QByteArray> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spaces in the case name become underscores, e.g. "out_readable_without_seconds".
        const QString out = home.file(QStringLiteral("out_") + QString::fromLatin1(c.name).replace(' ', '_'));
        // --locale ru_RU gives the "15.03.2024" dates that the CSV checks below look for.
        const CliRun r = runCli({ QStringLiteral("--home"), out, QStringLiteral("--locale"), QStringLiteral("ru_RU"),
            QStringLiteral("export"), archive, QStringLiteral("--from"), c.from, QStringLiteral("--to"), c.to });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // In-process runs do not write to a terminal, so no progress line may appear on stderr.
        EXPECT_TRUE(r.err.isEmpty()) << "not a terminal: no progress";
        const auto files = filesBelow(out + QStringLiteral("/Export_to_csv"));
        ASSERT_EQ(files.size(), 2u);
        // The first case's files become the reference. They also carry the content checks: rows
        // for 10:00:00 and 10:00:10 are present, and none from 09:59:59 or 10:00:11, so the
        // interval really narrowed the export.
        if (first.empty()) {
            first = files;
            // 10:00:00 .. 10:00:10 of channel 1: samples 130 .. 140 with one decimal
            const QByteArray ch1 = files.begin()->second;
            EXPECT_TRUE(ch1.contains("15.03.2024;10:00:00;13\r\n")) << ch1.toStdString();
            EXPECT_TRUE(ch1.contains("15.03.2024;10:00:10;14\r\n")) << ch1.toStdString();
            EXPECT_FALSE(ch1.contains("09:59:59")) << ch1.toStdString();
            EXPECT_FALSE(ch1.contains("10:00:11")) << ch1.toStdString();
        } else {
            EXPECT_EQ(files, first);
        }
    }
    // --locale changed the application locale inside this process. Resetting it here keeps later
    // in-process runs from inheriting ru_RU.
    velomark::setAppLocale(QString());
}

// Every command that takes a time refuses text that is none with exit status 2 and one
// line naming what is wrong and the forms it takes.
TEST(CliTimes, BadTimesExitTwoWithTheirMessages)
{
    // Each case runs with the same --home and the same archive, so only the bad time text differs.
    TempHome home;
    const QString archive = home.file(QStringLiteral("a.rad"));
    ASSERT_TRUE(velomark::sim::writeArchive(archive, aroundTen(), {}));
    const QString ch = QStringLiteral("--channels");
    struct Case {
        QStringList args;
        QString message;
    };
    // Worked cases: 2023 is not a leap year, so 02-29 is refused. 2038-01-19 03:14:08 is one
    // second past the upper end of the range the message states. A trailing "Z" is refused because
    // archive times carry no zone.
    const Case cases[] = {
        { { QStringLiteral("export"), archive, QStringLiteral("--from"), QStringLiteral("yesterday") },
            QStringLiteral("velomark-cli export: --from 'yesterday': not a time; ") + kForms },
        { { QStringLiteral("export"), archive, QStringLiteral("--to"), QStringLiteral("2024-13-01 10:00") },
            QStringLiteral("velomark-cli export: --to '2024-13-01 10:00': month 13 is not 01..12; ") + kForms },
        { { QStringLiteral("export"), archive, QStringLiteral("--from"), QStringLiteral("2023-02-29 10:00") },
            QStringLiteral("velomark-cli export: --from '2023-02-29 10:00': day 29 does not exist in 2023-02; ")
                + kForms },
        { { QStringLiteral("export"), archive, QStringLiteral("--from"), QStringLiteral("2024-03-15T10:00:00Z") },
            QStringLiteral("velomark-cli export: --from '2024-03-15T10:00:00Z': a time zone is not taken: archive "
                           "times are the recorder's local time; ")
                + kForms },
        { { QStringLiteral("export"), archive, QStringLiteral("--from"), QStringLiteral("2024-03-15") },
            QStringLiteral("velomark-cli export: --from '2024-03-15': a date without a time of day; ") + kForms },
        { { QStringLiteral("export"), archive, QStringLiteral("--from") },
            QStringLiteral("velomark-cli export: --from needs a time: epoch seconds [.mmm], YYYY-MM-DD "
                           "HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]") },
        { { QStringLiteral("export"), archive, QStringLiteral("--to"), QStringLiteral("2038-01-19 03:14:08") },
            QStringLiteral("velomark-cli export: --to '2038-01-19 03:14:08': outside the archive's time range "
                           "1901-12-13 20:45:52 .. 2038-01-19 03:14:07; ")
                + kForms },
        { { QStringLiteral("print"), archive, ch, QStringLiteral("1"), QStringLiteral("--from"),
              QStringLiteral("2024-03-15 25:00"), QStringLiteral("--to"), QStringLiteral("1710496810") },
            QStringLiteral("velomark-cli print: --from '2024-03-15 25:00': hour 25 is not 00..23; ") + kForms },
        { { QStringLiteral("view"), archive, ch, QStringLiteral("1"), QStringLiteral("--at"), QStringLiteral("10:00") },
            QStringLiteral("velomark-cli view: --at '10:00': not a time; ") + kForms
                + QStringLiteral("; --at also takes end") },
        { { QStringLiteral("view"), archive, ch, QStringLiteral("1"), QStringLiteral("--at"),
              QStringLiteral("1.2345") },
            QStringLiteral("velomark-cli view: --at '1.2345': more than 3 decimals of a second; ") + kForms
                + QStringLiteral("; --at also takes end") },
        { { QStringLiteral("download"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--archive"),
              QStringLiteral("--from"), QStringLiteral("2024-03-15 10:60") },
            QStringLiteral("velomark-cli download: --from '2024-03-15 10:60': minute 60 is not 00..59; ") + kForms },
        { { QStringLiteral("download"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--archive"),
              QStringLiteral("--to"), QStringLiteral("2024-03-15T10:00") },
            QStringLiteral("velomark-cli download: --to '2024-03-15T10:00': the ISO 8601 form needs seconds "
                           "(YYYY-MM-DDTHH:MM:SS); ")
                + kForms },
        { { QStringLiteral("info"), archive, QStringLiteral("--time"), QStringLiteral("local") },
            QStringLiteral("velomark-cli info: --time takes epoch or text") },
        // an option left without its time names the forms too
        { { QStringLiteral("view"), archive, ch, QStringLiteral("1"), QStringLiteral("--at") },
            QStringLiteral("velomark-cli view: --at needs a time: epoch seconds [.mmm], YYYY-MM-DD "
                           "HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]; --at also takes end") },
        { { QStringLiteral("print"), archive, ch, QStringLiteral("1"), QStringLiteral("--from"),
              QStringLiteral("1710496800"), QStringLiteral("--to") },
            QStringLiteral("velomark-cli print: --to needs a time: epoch seconds [.mmm], YYYY-MM-DD "
                           "HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm]") },
        { { QStringLiteral("info"), archive, QStringLiteral("--time") },
            QStringLiteral("velomark-cli info: --time takes epoch or text") },
        { { QStringLiteral("view"), archive, ch, QStringLiteral("1"), QStringLiteral("--time") },
            QStringLiteral("velomark-cli view: --time takes epoch or text") },
    };
    // Every bad time gives status 2, exactly the message plus one newline on stderr, and nothing
    // on stdout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = runCli(QStringList { QStringLiteral("--home"), home.path() } + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message + QLatin1Char('\n'));
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

// info and view print times readable with --time text; view --at takes the readable
// form for the same instant.
TEST(CliTimes, InfoAndViewPrintReadableTimes)
{
    // The same archive is read with seconds and with --time text. The two outputs must differ only
    // in the times.
    TempHome home;
    const QString archive = home.file(QStringLiteral("a.rad"));
    ASSERT_TRUE(velomark::sim::writeArchive(archive, aroundTen(), {}));
    const QStringList base { QStringLiteral("--home"), home.path() };
    // Default output gives epoch seconds: kTen − 30 and kTen + 29.
    const CliRun seconds = runCli(base + QStringList { QStringLiteral("info"), archive });
    ASSERT_EQ(seconds.status, 0) << seconds.err.toStdString();
    EXPECT_TRUE(seconds.out.contains(QStringLiteral("from: 1710496770\nto: 1710496829\n")))
        << seconds.out.toStdString();
    // With --time text only the "from" and "to" lines change. Every other line must equal the
    // seconds output.
    const CliRun text = runCli(
        base + QStringList { QStringLiteral("info"), archive, QStringLiteral("--time"), QStringLiteral("text") });
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(text.out,
        QString(seconds.out)
            .replace(QStringLiteral("from: 1710496770"), QStringLiteral("from: 2024-03-15 09:59:30"))
            .replace(QStringLiteral("to: 1710496829"), QStringLiteral("to: 2024-03-15 10:00:29")));

    // ".500" and ".5" both mean 500 ms past 10:00:00, so view must print the same rows for either
    // form.
    const QStringList view { QStringLiteral("view"), archive, QStringLiteral("--channels"), QStringLiteral("1,2") };
    const CliRun bySeconds
        = runCli(base + view + QStringList { QStringLiteral("--at"), QStringLiteral("1710496800.500") });
    const CliRun byText
        = runCli(base + view + QStringList { QStringLiteral("--at"), QStringLiteral("2024-03-15 10:00:00.5") });
    ASSERT_EQ(bySeconds.status, 0) << bySeconds.err.toStdString();
    EXPECT_EQ(byText.out, bySeconds.out);
    // The ISO form of the same instant, now with --time text, so the rows print readable times.
    const CliRun readable = runCli(base + view
        + QStringList { QStringLiteral("--at"), QStringLiteral("2024-03-15T10:00:00.500"), QStringLiteral("--time"),
            QStringLiteral("text") });
    ASSERT_EQ(readable.status, 0) << readable.err.toStdString();
    // Both outputs must have the same number of lines, and more than two, so the loop below checks
    // real rows.
    const QStringList plain = linesOf(bySeconds.out);
    const QStringList shown = linesOf(readable.out);
    ASSERT_EQ(plain.size(), shown.size());
    ASSERT_GT(plain.size(), 2);
    EXPECT_EQ(shown[0], plain[0]); // the cache's state line
    // "i;sec;msec;v1;v2" becomes "i;YYYY-MM-DD HH:MM:SS.mmm;v1;v2"
    const QRegularExpression line(QStringLiteral("^(\\d+);(\\d+);(\\d+);(.*)$"));
    for (int i = 1; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].toStdString());
        const auto m = line.match(plain[i]);
        ASSERT_TRUE(m.hasMatch());
        // Offsets run from −30 to 29 because the archive spans kTen − 30 .. kTen + 29.
        const int offset = m.captured(2).toInt() - kTen;
        ASSERT_GE(offset, -30);
        ASSERT_LT(offset, 30);
        // Worked: offset −1 gives "09:59:59" and offset 5 gives "10:00:05". The milliseconds are
        // padded to three digits, so "5" becomes ".005".
        const QString clock = offset < 0 ? QStringLiteral("09:59:%1").arg(60 + offset, 2, 10, QLatin1Char('0'))
                                         : QStringLiteral("10:00:%1").arg(offset, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(shown[i],
            m.captured(1) + QStringLiteral(";2024-03-15 ") + clock + QLatin1Char('.')
                + m.captured(3).rightJustified(3, QLatin1Char('0')) + QLatin1Char(';') + m.captured(4));
    }
}

// The workstation's time zone for one test ("TZ"), put back afterwards.
class TimeZoneGuard {
public:
    // Records whether TZ was set at all and its old value. tzset() then makes the C library read
    // the new zone at once.
    explicit TimeZoneGuard(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ"))
        , old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // Unsets TZ when it was absent before, rather than leaving it set to an empty value, which the
    // C library can read differently.
    ~TimeZoneGuard()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

// Archive times are the recorder's own clock: the workstation's zone shifts neither what
// a readable time reads as nor how a time is printed. (POSIX zone texts, so no zone
// database is needed: "XXX-10" is ten hours east of UTC, "YYY+5" five hours west.)
TEST(CliTimes, TheWorkstationsTimeZoneShiftsNothing)
{
    // The reference output is taken before any zone is set, so each zone's run is compared with
    // the default zone's.
    TempHome home;
    const QString archive = home.file(QStringLiteral("a.rad"));
    ASSERT_TRUE(velomark::sim::writeArchive(archive, aroundTen(), {}));
    const QStringList base { QStringLiteral("--home"), home.path() };
    const QStringList view { QStringLiteral("view"), archive, QStringLiteral("--channels"), QStringLiteral("1,2") };
    // Reference view output at kTen given in seconds.
    const CliRun bySeconds = runCli(base + view + QStringList { QStringLiteral("--at"), QStringLiteral("1710496800") });
    ASSERT_EQ(bySeconds.status, 0) << bySeconds.err.toStdString();
    for (const char* zone : { "XXX-10", "YYY+5" }) {
        SCOPED_TRACE(zone);
        // The guard lives for one loop pass, so the second zone starts from the original TZ.
        TimeZoneGuard tz(zone);
        // the zone is in force: the C library's local time of the instant is not 10:00
        const std::time_t instant = kTen;
        std::tm local {};
        ASSERT_NE(localtime_r(&instant, &local), nullptr);
        ASSERT_NE(local.tm_hour, 10);
        const CliRun info = runCli(
            base + QStringList { QStringLiteral("info"), archive, QStringLiteral("--time"), QStringLiteral("text") });
        ASSERT_EQ(info.status, 0) << info.err.toStdString();
        EXPECT_TRUE(info.out.contains(QStringLiteral("from: 2024-03-15 09:59:30\nto: 2024-03-15 10:00:29\n")))
            << info.out.toStdString();
        // JSON must carry both forms: the raw seconds kTen − 30, and the same instant as
        // recorder-clock text.
        const CliRun json = runCli(base + QStringList { QStringLiteral("info"), archive, QStringLiteral("--json") });
        ASSERT_EQ(json.status, 0) << json.err.toStdString();
        const QJsonObject o = parseObject(json.out);
        EXPECT_EQ(o.value(QStringLiteral("from")).toInteger(), kTen - 30);
        EXPECT_EQ(o.value(QStringLiteral("from_text")).toString(), QStringLiteral("2024-03-15 09:59:30"));
        // A readable --at must still pick the instant kTen, giving the rows of the reference.
        const CliRun byText
            = runCli(base + view + QStringList { QStringLiteral("--at"), QStringLiteral("2024-03-15 10:00:00") });
        ASSERT_EQ(byText.status, 0) << byText.err.toStdString();
        EXPECT_EQ(byText.out, bySeconds.out);
    }
}

// info --json of an archive and of a journal, read back by a JSON parser.
TEST(CliJson, InfoIsOneJsonObject)
{
    // One archive and one journal, both from the simulator writers with empty envelopes.
    TempHome home;
    const QString archive = home.file(QStringLiteral("a.rad"));
    ASSERT_TRUE(velomark::sim::writeArchive(archive, aroundTen(), {}));
    const QString journal = home.file(QStringLiteral("j.rjd"));
    ASSERT_TRUE(velomark::sim::writeJournal(journal, velomark::sim::demoJournal(kTen), {}));

    const CliRun a
        = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("info"), archive, QStringLiteral("--json") });
    ASSERT_EQ(a.status, 0) << a.err.toStdString();
    // The JSON must come as a single line, so a script can read it with one line read.
    ASSERT_EQ(linesOf(a.out).size(), 1) << a.out.toStdString();
    const QJsonObject o = parseObject(a.out);
    EXPECT_EQ(o.value(QStringLiteral("file")).toString(), archive);
    EXPECT_EQ(o.value(QStringLiteral("kind")).toString(), QStringLiteral("archive"));
    // The serial is a JSON string, not a number.
    EXPECT_EQ(o.value(QStringLiteral("serial")).toString(), QStringLiteral("1234"));
    EXPECT_EQ(o.value(QStringLiteral("from")).toInteger(), kTen - 30);
    EXPECT_EQ(o.value(QStringLiteral("from_text")).toString(), QStringLiteral("2024-03-15 09:59:30"));
    EXPECT_EQ(o.value(QStringLiteral("to")).toInteger(), kTen + 29);
    EXPECT_EQ(o.value(QStringLiteral("to_text")).toString(), QStringLiteral("2024-03-15 10:00:29"));
    EXPECT_EQ(o.value(QStringLiteral("channels")).toArray(), (QJsonArray { 1, 2 }));
    EXPECT_EQ(o.value(QStringLiteral("names")).toString(), QStringLiteral("1: T1;2: T2;"));
    // An archive has "channels" and no "records"; the journal below has the reverse.
    EXPECT_FALSE(o.contains(QStringLiteral("records")));

    const CliRun j
        = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("info"), journal, QStringLiteral("--json") });
    ASSERT_EQ(j.status, 0) << j.err.toStdString();
    const QJsonObject jo = parseObject(j.out);
    EXPECT_EQ(jo.value(QStringLiteral("kind")).toString(), QStringLiteral("journal"));
    // The record count must equal the demo journal's own record list.
    EXPECT_EQ(jo.value(QStringLiteral("records")).toInt(), int(velomark::sim::demoJournal(kTen).records.size()));
    EXPECT_FALSE(jo.contains(QStringLiteral("channels")));
    const auto from = jo.value(QStringLiteral("from")).toInteger();
    // Only a lower bound is fixed. The first time must not be earlier than the start given to
    // demoJournal, and its text must fall on the same date.
    EXPECT_GE(from, kTen);
    EXPECT_EQ(jo.value(QStringLiteral("from_text")).toString().left(11), QStringLiteral("2024-03-15 "));
}

// ports --json lists the numbered ports: name, number, path.
TEST(CliJson, PortsIsOneJsonObject)
{
    // Two pseudo-terminals stand in for serial ports. They are listed through
    // VELOMARK_SERIAL_PORTS, with the paths joined by ':'.
    velomark::test::PtyPeer a;
    velomark::test::PtyPeer b;
    qputenv("VELOMARK_SERIAL_PORTS", (a.path() + QLatin1Char(':') + b.path()).toLocal8Bit());
    const CliRun r = runCli({ QStringLiteral("ports"), QStringLiteral("--json") });
    // Unset straight after the run, so later in-process tests see the ports of the real system
    // again.
    qunsetenv("VELOMARK_SERIAL_PORTS");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(linesOf(r.out).size(), 1) << r.out.toStdString();
    const QJsonArray ports = parseObject(r.out).value(QStringLiteral("ports")).toArray();
    // At least two entries. The first given path is numbered 1 and named COM1, and the second path
    // follows it.
    ASSERT_GE(ports.size(), 2);
    const QJsonObject first = ports[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("COM1"));
    EXPECT_EQ(first.value(QStringLiteral("number")).toInt(), 1);
    EXPECT_EQ(first.value(QStringLiteral("path")).toString(), a.path());
    EXPECT_EQ(ports[1].toObject().value(QStringLiteral("path")).toString(), b.path());
    // An unknown option to ports gives the usage status 2.
    EXPECT_EQ(runCli({ QStringLiteral("ports"), QStringLiteral("--xml") }).status, 2);
}

namespace {

// Builds the simulated recorder's configuration with an archive of known serial and span.
velomark::sim::ServiceConfig served()
{
    velomark::sim::ServiceConfig cfg;
    // The temporary folder and the archive written in it are removed when this function returns.
    // The archive's bytes are read into cfg.archive before that.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.rad"));
    velomark::sim::writeDemoArchive(a, { true, QStringLiteral("7654321"), true }, 2, 0.5, 1000, 1773532800);
    cfg.archive = velomark::test::readFile(a);
    cfg.archiveFrom = 1773532800;
    // archiveTo is the last second of an 1800-second span, hence + 1799.
    cfg.archiveTo = 1773532800 + 1799;
    cfg.serial = QStringLiteral("7654321");
    // Port 0 lets the simulator pick a free port. The test reads the real one from sim.port()
    // after start().
    cfg.port = 0;
    return cfg;
}

} // namespace

// probe --json and poll --json against the simulated recorder; poll's text shows each
// value with its channel's decimals (those probe reports), --raw in full.
TEST(CliJson, ProbeAndPollAsJsonAndPollValuesWithTheirDecimals)
{
    // probe supplies each channel's decimals. The text poll below is then checked against them.
    TempHome home;
    velomark::sim::ServiceSim sim(served());
    ASSERT_TRUE(sim.start());
    const QString at = QStringLiteral("127.0.0.1:") + QString::number(sim.port());
    const QStringList base { QStringLiteral("--home"), home.path() };

    const CliRun probe = runCli(base + QStringList { QStringLiteral("probe"), at, QStringLiteral("--json") });
    ASSERT_EQ(probe.status, 0) << probe.err.toStdString();
    ASSERT_EQ(linesOf(probe.out).size(), 1) << probe.out.toStdString();
    const QJsonObject p = parseObject(probe.out);
    EXPECT_EQ(p.value(QStringLiteral("serial")).toString(), QStringLiteral("7654321"));
    const QJsonArray channels = p.value(QStringLiteral("channels")).toArray();
    // 48 channels are expected. Channel 1 has no decimals and channel 48 has three, matching the
    // text probe shown in the comment below.
    ASSERT_EQ(channels.size(), 48);
    // as the text probe prints them: "channel 1: Температура 1;°C;0;100;5;0;1", "channel 48: Ток 48;мА;-20;2450;7;3;1"
    const QJsonObject c1 = channels[0].toObject();
    EXPECT_EQ(c1.value(QStringLiteral("channel")).toInt(), 1);
    EXPECT_EQ(c1.value(QStringLiteral("name")).toString(), QStringLiteral("Температура 1"));
    EXPECT_EQ(c1.value(QStringLiteral("unit")).toString(), QStringLiteral("°C"));
    EXPECT_EQ(c1.value(QStringLiteral("scale_min")).toDouble(), 0.0);
    EXPECT_EQ(c1.value(QStringLiteral("scale_max")).toDouble(), 100.0);
    EXPECT_EQ(c1.value(QStringLiteral("bits")).toInt(), 5);
    EXPECT_EQ(c1.value(QStringLiteral("decimals")).toInt(), 0);
    EXPECT_EQ(c1.value(QStringLiteral("on")).toBool(), true);
    const QJsonObject c48 = channels[47].toObject();
    EXPECT_EQ(c48.value(QStringLiteral("name")).toString(), QStringLiteral("Ток 48"));
    EXPECT_EQ(c48.value(QStringLiteral("scale_min")).toDouble(), -20.0);
    EXPECT_EQ(c48.value(QStringLiteral("scale_max")).toDouble(), 2450.0);
    EXPECT_EQ(c48.value(QStringLiteral("decimals")).toInt(), 3);
    // Decimals are kept in channel order, for the text check of poll.
    std::vector<int> decimals;
    for (const QJsonValue& c : channels)
        decimals.push_back(c.toObject().value(QStringLiteral("decimals")).toInt());

    // Three polls 100 ms apart, shared by the JSON, text and --raw runs.
    const QStringList poll { QStringLiteral("poll"), at, QStringLiteral("--period"), QStringLiteral("100"),
        QStringLiteral("--count"), QStringLiteral("3") };
    const CliRun json = runCli(base + poll + QStringList { QStringLiteral("--json") });
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QStringList replies = linesOf(json.out);
    ASSERT_EQ(replies.size(), 3) << json.out.toStdString();
    int previous = -1;
    for (const QString& line : replies) {
        SCOPED_TRACE(line.toStdString());
        const QJsonObject o = parseObject(line);
        EXPECT_EQ(o.value(QStringLiteral("device")).toInt(), 1);
        EXPECT_EQ(o.value(QStringLiteral("serial")).toString(), QStringLiteral("7654321"));
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        ASSERT_EQ(values.size(), 48);
        // A NaN value is written as JSON null.
        EXPECT_TRUE(values[47].isNull()) << "channel 48 is NaN";
        // Channel 2 steps by 0.1 per reply, so ten times its value rounds to a counter that must
        // grow by exactly one, e.g. 0.3 then 0.4 gives 3 then 4.
        const int step = qRound(values[1].toDouble() * 10); // channel 2 runs the test sequence
        if (previous >= 0) {
            EXPECT_EQ(step, previous + 1);
        }
        previous = step;
        // Every reply lists 32 relays and 12 inputs. Each relay is 0 or 1.
        EXPECT_EQ(o.value(QStringLiteral("relays")).toArray().size(), 32);
        EXPECT_EQ(o.value(QStringLiteral("inputs")).toArray().size(), 12);
        for (const QJsonValue& r : o.value(QStringLiteral("relays")).toArray())
            EXPECT_TRUE(r.toInt() == 0 || r.toInt() == 1);
    }

    // text: each value with exactly its channel's decimals (a NaN as "----")
    const CliRun text = runCli(base + poll);
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    const QStringList lines = linesOf(text.out);
    // One first line, whose content is not checked here, then one "values:" line per poll.
    ASSERT_EQ(lines.size(), 4) << text.out.toStdString();
    for (int i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        ASSERT_TRUE(lines[i].startsWith(QStringLiteral("values: ")));
        // mid(8) drops "values: ", and section() cuts at " relays: ", leaving the 48 values
        // separated by semicolons.
        const QStringList values = lines[i].mid(8).section(QStringLiteral(" relays: "), 0, 0).split(QLatin1Char(';'));
        ASSERT_EQ(values.size(), 48);
        for (int k = 0; k < 48; ++k) {
            SCOPED_TRACE(k + 1);
            if (k == 47) {
                EXPECT_EQ(values[k], QStringLiteral("----"));
                continue;
            }
            // A channel with d decimals must show exactly d digits after the point. Thousands are
            // grouped in threes with spaces, e.g. "1 234.50". A channel with no decimals shows no
            // point at all.
            const QString pattern = decimals[std::size_t(k)] == 0
                ? QStringLiteral("^-?\\d{1,3}( \\d{3})*$")
                : QStringLiteral("^-?\\d{1,3}( \\d{3})*\\.\\d{%1}$").arg(decimals[std::size_t(k)]);
            EXPECT_TRUE(QRegularExpression(pattern).match(values[k]).hasMatch()) << values[k].toStdString();
        }
    }
    // --raw: the shortest text of each double, channel 2's steps of 0.1 included
    const CliRun raw = runCli(base + poll + QStringList { QStringLiteral("--raw") });
    ASSERT_EQ(raw.status, 0) << raw.err.toStdString();
    const QStringList rawLines = linesOf(raw.out);
    ASSERT_EQ(rawLines.size(), 4);
    // --raw prints the NaN of channel 48 as "nan", the last value before " relays:".
    EXPECT_TRUE(rawLines[1].contains(QStringLiteral(";nan relays:"))) << rawLines[1].toStdString();
}

// The window's digits-view text for fixed values: decimals, groups of three past six
// characters, "----" for NaN (expected texts written out by hand).
TEST(CliValues, ShownValuesFollowTheChannelsDecimals)
{
    // The "C" locale pins the decimal point to ".", so the hand-written texts hold on any
    // workstation.
    velomark::test::LocaleGuard locale(QStringLiteral("C"));
    struct Case {
        double v;
        int decimals;
        const char* text;
    };
    // Worked grouping: "12.5" and "2.500" stay ungrouped. "1234.50" and "12345.6" have seven
    // characters, so they are grouped as "1 234.50" and "12 345.6".
    const Case cases[] = {
        { 12.5, 1, "12.5" },
        { 12.25, 0, "12" },
        { 0.3, 1, "0.3" },
        { 1234.5, 2, "1 234.50" },
        { -123456.7, 2, "-123 456.70" },
        { 12345.6, 1, "12 345.6" },
        { 2.5, 3, "2.500" },
        { std::nan(""), 2, "----" },
    };
    // Case k fills channel slot k and its point_pos. The slots after the eight cases stay zero and
    // show as "0". All relays and inputs stay zero too.
    velomark::device::TServiceValues values;
    TChannelSettingsArray settings {};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velomark::cli::shownValue(c.v, c.decimals), QString::fromUtf8(c.text));
        values.gChanValue[std::size_t(k)] = c.v;
        settings[std::size_t(k)].point_pos = std::uint8_t(c.decimals);
        ++k;
    }
    // The whole line must show the same texts in order, then zeros for the unfilled channels, 32
    // relay digits and 12 input digits.
    const QString line = velomark::cli::shownValuesLine(values, settings);
    EXPECT_TRUE(line.startsWith(QStringLiteral("values: 12.5;12;0.3;1 234.50;-123 456.70;12 345.6;2.500;----;0;0;")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" relays: ") + QString(32, QLatin1Char('0')) + QStringLiteral(" inputs: ")
        + QString(12, QLatin1Char('0'))));
}

// The progress line: percent, rate (bytes or percent per second), time left.
TEST(CliProgress, TextShowsPercentRateAndTimeLeft)
{
    // bytes is the total size of the work. The rate is derived from percent · bytes / elapsed, and
    // 1 kB is 1000 B. Worked: 20% of 50 000 000 B over 10 s is 1.0 MB/s, with 80% left at 2%/s
    // taking 40 s.
    struct Case {
        int percent;
        double elapsed;
        qint64 bytes;
        const char* caption;
        const char* text;
    };
    // More worked rows. 1% of 3e9 B over 100 s is 300.0 kB/s, and 99% at 1% per 100 s is 9900 s,
    // shown "2:45:00". With bytes 0 the rate is percent per second: 10% over 60 s shows "0.2 %/s",
    // and 90% then takes 540 s, "9:00". 140 is shown as 100%, and 100/8 gives 12.5 %/s.
    const Case cases[] = {
        { 0, 0.0, 0, "", "[                              ]   0% --/s --:-- left" },
        { 0, 30.0, 1000, "", "[                              ]   0% --/s --:-- left" },
        { 50, 0.5, 1000, "", "[###############               ]  50% --/s --:-- left" },
        { 100, 0.25, 1000, "", "[##############################] 100% 4.0 kB/s 0:00 left" },
        { 20, 10.0, 50'000'000, "", "[######                        ]  20% 1.0 MB/s 0:40 left" },
        { 50, 4.0, 1000, "", "[###############               ]  50% 125 B/s 0:04 left" },
        { 10, 60.0, 0, "Receiving", "[###                           ]  10% 0.2 %/s 9:00 left Receiving" },
        { 1, 100.0, 3'000'000'000, "", "[                              ]   1% 300.0 kB/s 2:45:00 left" },
        { 100, 8.0, 2'000'000, "", "[##############################] 100% 250.0 kB/s 0:00 left" },
        { 140, 8.0, 0, "", "[##############################] 100% 12.5 %/s 0:00 left" },
    };
    // Each row checks the full text, bar, percent, rate, time left and caption together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velomark::cli::progressText(c.percent, c.elapsed, c.bytes, QString::fromLatin1(c.caption)),
            QString::fromLatin1(c.text));
    }
}

// Not a terminal: the progress line writes nothing at all.
TEST(CliProgress, NothingWhenNotATerminal)
{
    // The second argument false means "not a terminal". show() and finish() must then write
    // nothing, and drawn() must stay false.
    QString err;
    QTextStream s(&err);
    velomark::cli::ProgressLine line(s, false, 1000);
    line.show(10);
    line.show(100, QStringLiteral("done"));
    line.finish();
    s.flush();
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FALSE(line.drawn());
}

// COMMAND --help explains each command (status 0, on standard output); no command or an
// unknown one gives the usage on standard error with status 2.
TEST(CliHelp, EachCommandExplainsItselfAndAWrongOneGivesTheUsage)
{
    // Every command in commands() is covered, so a new command is checked without editing this
    // test.
    TempHome home;
    for (const velomark::cli::Command& c : velomark::cli::commands()) {
        SCOPED_TRACE(c.name.toStdString());
        for (const char* flag : { "--help", "-h" }) {
            const CliRun r = runCli({ QStringLiteral("--home"), home.path(), c.name, QString::fromLatin1(flag) });
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            // The first two lines of a command's help are exactly "Usage: velomark-cli " + usage
            // and the summary.
            EXPECT_TRUE(r.out.startsWith(
                QStringLiteral("Usage: velomark-cli ") + c.usage + QLatin1Char('\n') + c.summary + QLatin1Char('\n')))
                << r.out.toStdString();
            // every option of the usage line is explained below it
            static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
            // The text from the third line on must mention each option that appears in the usage
            // line.
            const QString details = r.out.section(QLatin1Char('\n'), 2);
            for (auto it = option.globalMatch(c.usage); it.hasNext();) {
                const QString o = it.next().captured();
                if (o == QLatin1String("--locale"))
                    continue; // a common option, in the program's own help
                EXPECT_TRUE(details.contains(o)) << o.toStdString();
            }
        }
    }
    // No command at all prints the program usage on stderr with status 2, and nothing on stdout.
    const CliRun none = runCli({ QStringLiteral("--home"), home.path() });
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(
        none.err.startsWith(QStringLiteral("Usage: velomark-cli [--home DIR] [--locale NAME] COMMAND [ARGS]\n")));
    // A misspelled command is named in the error, followed by a blank line and the usage.
    const CliRun unknown
        = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("exprot"), QStringLiteral("a.rad") });
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(
        unknown.err.startsWith(QStringLiteral("velomark-cli: unknown command 'exprot'\n\nUsage: velomark-cli ")))
        << unknown.err.toStdString();
    // Top-level --help lists each command indented by two spaces and followed by a space.
    const CliRun all = runCli({ QStringLiteral("--help") });
    EXPECT_EQ(all.status, 0);
    for (const velomark::cli::Command& c : velomark::cli::commands())
        EXPECT_TRUE(all.out.contains(QStringLiteral("  ") + c.name + QLatin1Char(' '))) << c.name.toStdString();
}

// poll --json of a Modbus TCP recorder: its information, then one object per value set
// (the peer's values as test_poll_cli reads them in text).
TEST(CliJson, ModbusPollIsOneJsonObjectPerReply)
{
    velomark::test::ModbusTcpPeer peer;
    // A port of 0 would mean the peer is not listening.
    ASSERT_NE(peer.port(), 0);
    const CliRun r = runCli({ QStringLiteral("poll"), QStringLiteral("--modbus-tcp"),
        QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--period"), QStringLiteral("50"),
        QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--json") });
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = linesOf(r.out);
    // One information object, then one object for each of the three polls.
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    const QJsonObject info = parseObject(lines[0]);
    EXPECT_EQ(info.value(QStringLiteral("serial")).toString(), QStringLiteral("123456"));
    EXPECT_EQ(info.value(QStringLiteral("date")).toString(), QStringLiteral("13.12.26 05:06:07"));
    const QJsonObject counts = info.value(QStringLiteral("counts")).toObject();
    EXPECT_EQ(counts.value(QStringLiteral("VersionOfStruct")).toInt(), 1);
    EXPECT_EQ(counts.value(QStringLiteral("CountUserChannels")).toInt(), 2);
    EXPECT_EQ(counts.value(QStringLiteral("CountAnalogIn")).toInt(), 3);
    // The "counts" object holds exactly nine fields, three of them checked by value.
    EXPECT_EQ(counts.size(), 9);
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        // The peer serves fixed values, so every reply carries the same numbers in channels 1, 2
        // and 48.
        const QJsonArray values = parseObject(lines[i]).value(QStringLiteral("values")).toArray();
        ASSERT_EQ(values.size(), 48);
        EXPECT_EQ(values[0].toDouble(), 10.0);
        EXPECT_EQ(values[1].toDouble(), 20.25);
        EXPECT_EQ(values[47].toDouble(), 491.75);
    }
}

// poll --json --check: the replies as JSON lines, then the tester's report as the last
// object, the same report the text output ends with.
TEST(CliJson, PollCheckEndsWithTheReportAsJson)
{
    // Same simulated recorder as the probe test. --check adds the tester's report after the three
    // replies.
    TempHome home;
    velomark::sim::ServiceSim sim(served());
    ASSERT_TRUE(sim.start());
    const CliRun r = runCli({ QStringLiteral("--home"), home.path(), QStringLiteral("poll"),
        QStringLiteral("127.0.0.1:") + QString::number(sim.port()), QStringLiteral("--period"), QStringLiteral("100"),
        QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--check"), QStringLiteral("--json") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = linesOf(r.out);
    // Three reply objects plus the report object.
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parseObject(lines[i]).value(QStringLiteral("values")).toArray().size(), 48);
    const QJsonObject last = parseObject(lines[3]);
    // The last object has the single key "check_report" and nothing else.
    EXPECT_EQ(last.keys(), QStringList { QStringLiteral("check_report") });
    const QString report = last.value(QStringLiteral("check_report")).toString();
    EXPECT_TRUE(report.contains(QStringLiteral("  << TEST RESULTS: >>  \n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Count of numbers: 3\n"))) << report.toStdString();
    // The report text keeps only "\n" line ends inside the JSON, with no carriage returns.
    EXPECT_FALSE(report.contains(QLatin1Char('\r')));
}
