// `velomark --print-pdf`: its options, and the PDF it writes read back (its page count
// against the lines `velomark-cli print` gives, the page size, pages that render) for an
// archive interval; failures name their reason.
#include "app/startup/program_options.h"
#include "sim/data_file_writer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Start of every segment in the test archive, in epoch seconds. The interval cases are offsets
// from it, and FailsWithAReason asks for kT0 - 100 so that its start falls before the archive.
constexpr std::int32_t kT0 = 1700000000;

// The viewer binary is looked for next to the test executable, so the PDF runs need both to be
// built into one directory.
QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
}

// code stays -1 when the process times out or ends abnormally, so any comparison with 0 counts
// either one as a failure.
struct RunResult {
    int code = -1;
    QString out;
    QString err;
};

// Runs a program to completion on the offscreen Qt platform so GUI code needs no display, and
// collects both output streams as UTF-8.
RunResult run(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    RunResult r;
    // After a 120 s timeout the default result (code -1, empty output) is returned without reading
    // anything.
    if (!p.waitForFinished(120000))
        return r;
    // After a crash the exit code means nothing, so -1 stands for it.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Picks one field from pdfinfo's "Key: value" listing. For example, key Pages and the line "Pages:
// 3" give "3". If pdfinfo fails or lacks the key, the result is an empty string, which then fails
// the caller's comparison.
QString pdfInfo(const QString& path, const QString& key)
{
    const RunResult r = run(QStringLiteral("pdfinfo"), { path });
    for (const QString& line : r.out.split(u'\n'))
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    return QString();
}

// Two channels every second for `seconds` seconds.
QString writeArchive(const QString& path, int seconds)
{
    // Each channel gets one revision (name and unit) and one segment of `seconds` samples from
    // kT0. The segments make up the archive that both the CLI and the PDF run read.
    velomark::sim::ArchiveContent content;
    for (int c = 1; c <= 2; ++c) {
        velomark::sim::ChannelRevision r;
        r.chan_id = c;
        r.name = QStringLiteral("Печь %1").arg(c);
        r.unit = QStringLiteral("°C");
        content.revisions.push_back(r);
        velomark::sim::Segment s;
        s.chan_id = c;
        s.start_sec = kT0;
        for (int i = 0; i < seconds; ++i)
            s.samples.push_back((i * 7 + c * 300) % 1000);
        content.segments.push_back(s);
    }
    QString error;
    // A failed write only marks the test failed. The path is still returned, so the later runs
    // fail on the archive itself.
    EXPECT_TRUE(velomark::sim::writeArchive(path, content, velomark::sim::Envelope {}, &error)) << error.toStdString();
    return path;
}

// The lines `velomark-cli print` gives for the interval (the print cache's pages of lines).
int printLines(const QString& path, std::int32_t from, std::int32_t to)
{
    // Runs the command-line tool on the same channels 1,2 and the same interval that the PDF run
    // uses, so its line count is the reference for the page arithmetic.
    const RunResult r = run(QCoreApplication::applicationDirPath() + QStringLiteral("/velomark-cli"),
        { QStringLiteral("print"), path, QStringLiteral("--channels"), QStringLiteral("1,2"), QStringLiteral("--from"),
            QString::number(from), QStringLiteral("--to"), QString::number(to) });
    // -1 for a failed tool lets the caller's ASSERT_GT report it as "no lines".
    if (r.code != 0)
        return -1;
    int lines = 0;
    // Counts every non-empty output line except those starting with "block ", so only the data
    // lines enter the page count.
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
        lines += line.startsWith(QLatin1String("block ")) ? 0 : 1;
    return lines;
}

} // namespace

TEST(PrintPdfOptions, ReadsEveryOption)
{
    QStringList args { QStringLiteral("--print-pdf"), QStringLiteral("out.pdf"), QStringLiteral("a.rad"),
        QStringLiteral("--from"), QStringLiteral("100"), QStringLiteral("--to"), QStringLiteral("200"),
        QStringLiteral("--channels"), QStringLiteral("3,1"), QStringLiteral("--scale"), QStringLiteral("50%"),
        QStringLiteral("--legend"), QStringLiteral("слева"), QStringLiteral("--time-labels"), QStringLiteral("2"),
        QStringLiteral("--grid"), QStringLiteral("0"), QStringLiteral("--caption"), QStringLiteral("Печь №2") };
    // The request is recognised by --print-pdf appearing anywhere in the arguments.
    EXPECT_TRUE(velomark::wantsPrintPdf(args));
    velomark::viewer::PdfPrintRequest r;
    QString error;
    ASSERT_TRUE(velomark::parsePrintPdf(args, r, error)) << error.toStdString();
    EXPECT_EQ(r.pdfFile, QStringLiteral("out.pdf"));
    EXPECT_EQ(r.archiveFile, QStringLiteral("a.rad"));
    EXPECT_EQ(r.from, 100);
    EXPECT_EQ(r.to, 200);
    ASSERT_TRUE(r.channels);
    EXPECT_EQ(r.channels->channels_count, 2);
    EXPECT_EQ(r.channels->ch_index[0], 3);
    EXPECT_EQ(r.channels->ch_index[1], 1);
    // 50 % is read as scale -2, while the default 100 % below reads as 1.
    EXPECT_EQ(r.settings.scale, -2);
    EXPECT_EQ(r.settings.legent, lg_Left);
    // --time-labels 2 selects tl_DATE_TIME, and --grid 0 below selects ln_light.
    EXPECT_EQ(r.settings.time_format, tl_DATE_TIME);
    EXPECT_EQ(r.settings.grid_line, ln_light);
    EXPECT_EQ(r.settings.caption, QStringLiteral("Печь №2"));

    // The interval in the readable forms, on the recorder's clock (1970-01-01 00:01:40 is 100).
    ASSERT_TRUE(velomark::parsePrintPdf(
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--from"),
            QStringLiteral("1970-01-01 00:01:40"), QStringLiteral("--to"), QStringLiteral("1970-01-01T00:03:20") },
        r, error))
        << error.toStdString();
    // The space-separated and T-separated forms give the same seconds as the plain numbers 100 and
    // 200 above.
    EXPECT_EQ(r.from, 100);
    EXPECT_EQ(r.to, 200);

    // Defaults: the whole archive, its first channels, 100 %, no legend.
    ASSERT_TRUE(velomark::parsePrintPdf(
        { QStringLiteral("a.rad"), QStringLiteral("--print-pdf"), QStringLiteral("o.pdf") }, r, error));
    // r is reused from the calls above, so this also shows that the parser resets from, to and
    // channels. It also shows that the archive may come before --print-pdf.
    EXPECT_FALSE(r.from || r.to || r.channels);
    EXPECT_EQ(r.settings.scale, 1);
    EXPECT_EQ(r.settings.legent, lg_None);

    // Each of these is refused with a non-empty message: no archive, two archives, scale 300 %, an
    // unknown legend, grid 3, a negative time, 30 February, a time with a UTC offset, a repeated
    // channel, channel 49, --to without a value, and an unknown option.
    const QStringList bad[] = {
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("b.rad") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--scale"),
            QStringLiteral("300%") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--legend"),
            QStringLiteral("сверху") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--grid"),
            QStringLiteral("3") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--from"),
            QStringLiteral("-5") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--from"),
            QStringLiteral("2024-02-30 10:00") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--to"),
            QStringLiteral("2024-03-15T10:00:00+03:00") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--channels"),
            QStringLiteral("1,1") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--channels"),
            QStringLiteral("49") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--to") },
        { QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"), QStringLiteral("--at"),
            QStringLiteral("5") },
    };
    for (const QStringList& b : bad) {
        SCOPED_TRACE(b.join(u' ').toStdString());
        EXPECT_FALSE(velomark::parsePrintPdf(b, r, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// A refused time of the interval says what is wrong and names the forms taken.
TEST(PrintPdfOptions, ARefusedTimeNamesTheFormsTaken)
{
    // The shared tail of every refused-time message. Each case supplies the opening parenthesis
    // and its own reason, so the whole reads "(reason; forms)".
    const QString forms = QStringLiteral(
        "give epoch seconds [.mmm], YYYY-MM-DD HH:MM[:SS[.mmm]] or YYYY-MM-DDTHH:MM:SS[.mmm], not before 1970)");
    struct Case {
        const char* option;
        const char* value;
        QString error;
    };
    // Each case compares the whole message: the option, the value as typed, then the specific
    // reason (month out of range, not a time, before 1970).
    const Case cases[] = {
        { "--from", "2024-13-01 10:00",
            QStringLiteral("bad value for --from: 2024-13-01 10:00 (month 13 is not 01..12; ") + forms },
        { "--to", "yesterday", QStringLiteral("bad value for --to: yesterday (not a time; ") + forms },
        { "--from", "1969-12-31 23:59:59",
            QStringLiteral("bad value for --from: 1969-12-31 23:59:59 (before 1970; ") + forms },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        velomark::viewer::PdfPrintRequest r;
        QString error;
        EXPECT_FALSE(
            velomark::parsePrintPdf({ QStringLiteral("--print-pdf"), QStringLiteral("o.pdf"), QStringLiteral("a.rad"),
                                        QString::fromLatin1(c.option), QString::fromUtf8(c.value) },
                r, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(PrintPdfOptions, PrintDialogOpensOverAnArchiveOnly)
{
    struct Case {
        QStringList args;
        QString error; // empty: accepted
    };
    const Case cases[] = {
        { { QStringLiteral("a.rad"), QStringLiteral("--print-dialog") }, {} },
        { { QStringLiteral("--print-dialog") }, QStringLiteral("--print-dialog needs an archive file") },
        { { QStringLiteral("a.rad"), QStringLiteral("--print-dialog"), QStringLiteral("--time-dialog") },
            QStringLiteral("--time-dialog and --print-dialog open one dialog each: choose one") },
        { { QStringLiteral("a.rad"), QStringLiteral("--print-dialog"), QStringLiteral("--pen-dialog"),
              QStringLiteral("1") },
            QStringLiteral("--pen-dialog and --print-dialog open one dialog each: choose one") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // --print-dialog is taken out even without an archive, so printDialog is set in every
        // case. The archive and one-dialog checks are left to checkViewerDialogs.
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_TRUE(o.printDialog);
        velomark::ViewRequest request;
        QString error;
        // The remaining arguments must parse as a view request even where the dialog is then
        // refused.
        ASSERT_TRUE(velomark::parseViewRequest(o.rest, request, error)) << error.toStdString();
        // checkViewerDialogs returns true exactly when no error is expected, and otherwise leaves
        // the expected text in error.
        EXPECT_EQ(velomark::checkViewerDialogs(o, request, error), c.error.isEmpty());
        EXPECT_EQ(error, c.error);
    }
    // --print-dialog alone does not ask for the headless PDF output.
    EXPECT_FALSE(velomark::wantsPrintPdf({ QStringLiteral("a.rad"), QStringLiteral("--print-dialog") }));
}

TEST(PrintPdf, WritesEveryPageOfTheInterval)
{
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    QTemporaryDir dir;
    // 4000 seconds of both channels, so the longest interval below, kT0 to kT0 + 3999, covers the
    // whole archive.
    const QString archive = writeArchive(dir.filePath(QStringLiteral("print.rad")), 4000);
    // A4 landscape at 600 dots per inch inside margins of 10 points is 6851 pixels wide:
    // curves from x 100 to 6851 - 100 - 400 - 10 = 6341, so 200 % takes 3121 lines a
    // page, 1000 % 625, and 100 % from x 500 with the left legend 5842.
    struct Case {
        QStringList options;
        std::int32_t from, to;
        int linesPerPage;
        int extraPages;
    };
    // The separate legend (отдельно) adds one page after the curves. The bottom and left legends
    // add none; the left one only narrows the curves to 5842 lines a page.
    const Case cases[] = {
        { { QStringLiteral("--scale"), QStringLiteral("200%") }, kT0, kT0 + 3999, 3121, 0 },
        { { QStringLiteral("--scale"), QStringLiteral("200%"), QStringLiteral("--legend"), QStringLiteral("отдельно") },
            kT0, kT0 + 3999, 3121, 1 },
        { { QStringLiteral("--scale"), QStringLiteral("1000%"), QStringLiteral("--legend"), QStringLiteral("снизу"),
              QStringLiteral("--time-labels"), QStringLiteral("1"), QStringLiteral("--caption"),
              QStringLiteral("Печь №2") },
            kT0 + 100, kT0 + 1999, 625, 0 },
        { { QStringLiteral("--legend"), QStringLiteral("слева") }, kT0 + 10, kT0 + 20, 5842, 0 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const QString pdf = dir.filePath(QStringLiteral("out%1.pdf").arg(++n));
        const int lines = printLines(archive, c.from, c.to);
        ASSERT_GT(lines, 0) << "velomark-cli print gave no lines (is it built?)";
        // Ceiling division plus the legend pages. For example, if the tool gave 4000 lines at 3121
        // a page, (4000 + 3120) / 3121 = 2 pages.
        const int pages = (lines + c.linesPerPage - 1) / c.linesPerPage + c.extraPages;
        const RunResult r = run(programPath(),
            QStringList { QStringLiteral("--home"), dir.path(), QStringLiteral("--print-pdf"), pdf, archive,
                QStringLiteral("--from"), QString::number(c.from), QStringLiteral("--to"), QString::number(c.to),
                QStringLiteral("--channels"), QStringLiteral("1,2") }
                + c.options);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // On success the program prints only its page count on stdout, and it must match both this
        // arithmetic and pdfinfo.
        EXPECT_EQ(r.out.trimmed(), QString::number(pages));
        EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Pages")), QString::number(pages));
        // pdfinfo reports A4 landscape as 842 x 595 points.
        EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("842 x 595 pts (A4)"));
        // The first page renders as a landscape picture with curves on it.
        const QString png = dir.filePath(QStringLiteral("page%1").arg(n));
        // pdftoppm renders only page 1 at 30 dpi into a single file and adds .png to the given
        // name, hence the suffix on the image path below.
        ASSERT_EQ(run(QStringLiteral("pdftoppm"),
                      { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-f"),
                          QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                          pdf, png })
                      .code,
            0);
        const QImage img(png + QStringLiteral(".png"));
        ASSERT_FALSE(img.isNull());
        // A width greater than the height shows the page is landscape.
        EXPECT_GT(img.width(), img.height());
    }
}

TEST(PrintPdf, FailsWithAReason)
{
    QTemporaryDir dir;
    const QString archive = writeArchive(dir.filePath(QStringLiteral("print.rad")), 100);
    // 20000 bytes of 'x' make a file that exists but cannot be read as an archive.
    const QString junk = dir.filePath(QStringLiteral("junk.rad"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'x'));
    }
    struct Case {
        QStringList args;
        QString reasonHas;
    };
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // Each reason must name what is wrong: the missing or unreadable file, an interval starting
    // before the archive, an absent channel, or a PDF path whose folder does not exist.
    const Case cases[] = {
        { { pdf, dir.filePath(QStringLiteral("missing.rad")) }, QStringLiteral("missing.rad") },
        { { pdf, junk }, QStringLiteral("junk.rad") },
        { { pdf, archive, QStringLiteral("--from"), QString::number(kT0 - 100) }, QStringLiteral("interval") },
        { { pdf, archive, QStringLiteral("--channels"), QStringLiteral("7") }, QStringLiteral("channel 7") },
        { { dir.filePath(QStringLiteral("no/such/dir/out.pdf")), archive }, QStringLiteral("out.pdf") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const RunResult r = run(programPath(),
            QStringList { QStringLiteral("--home"), dir.path(), QStringLiteral("--print-pdf") } + c.args);
        // A failure exits non-zero, explains itself on stderr and prints no page count on stdout.
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains(c.reasonHas)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
