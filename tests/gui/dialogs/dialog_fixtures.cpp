/*
 * Builds a throwaway home for the export dialog tests and drives those dialogs the way an operator
 * would. The constructor writes a log settings file, resets logging, switches the program to the
 * Russian locale and writes an archive and a journal under "data"; the destructor clears the
 * locale and resets logging again. logLines parses the log files written in that home back into
 * "L|unit|routine|message" strings, and takeExports collects and then deletes what an export left.
 * The free helpers click buttons, grid cells and the Run/Close buttons; waitForExportEnd blocks on
 * the dialog's exportEnded signal.
 */
#include "dialog_fixtures.h"

#include "dialogs/file_export_dialogs.h"
#include "export/csv_export.h"
#include "foundation/app_locale.h"
#include "foundation/log.h"
#include "sim/data_file_writer.h"
#include "toolkit/buttons.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/select_text_panel.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velomark::test {

namespace {

// 2 × 86400 + 10 × 3600 = 187200 s after the epoch, the second day at 10:00:00; the archive, the
// journal and the large archive all start here.
constexpr std::int32_t kStart = 2 * 86400 + 10 * 3600;

// Channels 1 and 2 get 40 samples 1000 ms apart and channel 3 gets 20 samples 2000 ms apart, so
// all three cover the same 40 s.
sim::ArchiveContent threeChannels()
{
    sim::ArchiveContent a;
    a.revisions = {
        { 1, 1, true, QStringLiteral("Давление"), QStringLiteral("МПа"), 0.0, 10.0, 4, 2 },
        { 2, 1, true, QStringLiteral("Темп"), QStringLiteral("°C"), -50.0, 150.0, 4, 1 },
        { 3, 1, true, QStringLiteral("Уровень"), QStringLiteral("%"), 0.0, 100.0, 3, 0 },
    };
    for (int ch = 1; ch <= 3; ++ch) {
        sim::Segment s;
        s.chan_id = ch;
        s.start_sec = kStart;
        s.period_ms = ch == 3 ? 2000 : 1000;
        const int count = ch == 3 ? 20 : 40;
        for (int i = 0; i < count; ++i)
            s.samples.push_back(ch == 2 && i == 7 ? sim::kFailedSample : ch * 100 + i * 3);
        a.segments.push_back(s);
    }
    return a;
}

} // namespace

DialogHome::DialogHome()
{
    // The settings file goes in before the logging reset below; logLines later reads the files
    // that logging writes under "logs" in this home.
    writeFile(FHome.file(QStringLiteral("s_log.ini")), "level = 3\r\nrotate = 3\r\nmax_size = 4mb\r\n");
    resetLogForTests();
    // Texts the tests compare, such as button captions, log-independent messages and calendar
    // names, are the Russian ones.
    setAppLocale(QStringLiteral("ru_RU"));
    QDir().mkpath(FHome.file(QStringLiteral("data")));
    sim::Envelope env;
    env.serial = QStringLiteral("4837");
    // EXPECT rather than ASSERT, so a failed write is reported and the fixture is still fully
    // built.
    EXPECT_TRUE(sim::writeArchive(archive(), threeChannels(), env));
    EXPECT_TRUE(sim::writeJournal(journal(), sim::demoJournal(kStart), env));
}

DialogHome::~DialogHome()
{
    setAppLocale(QString());
    resetLogForTests();
}

// Files are read in name order, so lines come out in the order they were written across rotated
// files.
QStringList DialogHome::logLines(const QString& unit) const
{
    QStringList out;
    const QDir dir(FHome.file(QStringLiteral("logs")));
    for (const QString& name : dir.entryList({ QStringLiteral("*.log") }, QDir::Files, QDir::Name)) {
        // Lines are split on CR LF; the empty piece after the last line end is dropped by the
        // length check below.
        for (const QString& line : QString::fromUtf8(readFile(dir.filePath(name))).split(QStringLiteral("\r\n"))) {
            // "dd.mm.yy hh:nn:ss.zzz [L] " + unit (30) + ": " + routine (30) + ": " + message
            const qsizetype at = line.indexOf(QStringLiteral("] "));
            // at - 1 must be the level letter, and the line must reach past the unit and routine
            // fields. For example, with "] " at position 23, the unit is 30 characters from 25,
            // the routine 30 characters from 57, and the message starts at 89.
            if (at < 2 || line.size() < at + 2 + 64)
                continue;
            if (line.mid(at + 2, 30).trimmed() != unit)
                continue;
            out << QString(line.at(at - 1)) + QLatin1Char('|') + unit + QLatin1Char('|')
                    + line.mid(at + 2 + 32, 30).trimmed() + QLatin1Char('|') + line.mid(at + 2 + 64);
        }
    }
    return out;
}

// For example, cli({"export"}) gives "--home", the home path, "--locale", "ru_RU", "export".
QStringList DialogHome::cli(const QStringList& args) const
{
    return QStringList { QStringLiteral("--home"), FHome.path(), QStringLiteral("--locale"), QStringLiteral("ru_RU") }
    + args;
}

// Keys are paths relative to Export_to_csv, so a file in a subfolder keeps its subfolder in the
// key. Removing the folder afterwards means the next export in the same test is collected on its
// own; with no folder the map comes back empty.
QMap<QString, QByteArray> DialogHome::takeExports() const
{
    QMap<QString, QByteArray> files;
    const QString root = FHome.file(QStringLiteral("Export_to_csv"));
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    QDir(root).removeRecursively();
    return files;
}

bool writeLargeArchive(const QString& path)
{
    sim::Envelope env;
    env.serial = QStringLiteral("4837");
    // Same serial and start time as the small archive; the numbers are passed through to the
    // simulator's writer as they stand.
    return sim::writeDemoArchive(path, env, 4, 4.0, 1000, kStart);
}

void clickButton(TMultiButtonPanel* bar, int index)
{
    // A fatal assertion here returns only from this helper, not from the calling test, which goes
    // on after the failure is recorded.
    ASSERT_TRUE(bar && bar->button(index));
    QTest::mouseClick(bar->button(index), Qt::LeftButton);
}

void chooseTimeFormat(TBase_export_panel* dialog, int item)
{
    // Clicking the field opens its list; the list is looked up only after that click.
    TSelectTextPanel* field = dialog->timeFormatSelector();
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton);
    TFocus_select_panel* list = field->SelectPanel();
    ASSERT_TRUE(list) << "the format list did not open";
    TSingle_select_grid* grid = list->grid();
    // The item number maps to a cell row-first: with 3 columns, item 4 is row 1, column 1.
    const QRect cell = grid->visualRect(grid->model()->index(item / grid->columns(), item % grid->columns()));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // The chosen item stays in view a moment before the list reports it.
    QTRY_COMPARE_WITH_TIMEOUT(field->gIndex(), item, 10000);
}

// Uses the same item-to-cell mapping as chooseTimeFormat; each click toggles that channel, and
// nothing waits for the grid to report it.
void toggleChannel(TArch_exp_panel* dialog, int item)
{
    ASSERT_TRUE(dialog->channelSelector());
    TMulti_select_grid* grid = dialog->channelSelector()->grid();
    const QRect cell = grid->visualRect(grid->model()->index(item / grid->columns(), item % grid->columns()));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

void pressRun(TBase_export_panel* dialog)
{
    QTest::mouseClick(dialog->controlPanel()->btnRun, Qt::LeftButton);
}

void pressClose(TBase_export_panel* dialog)
{
    QTest::mouseClick(dialog->controlPanel()->btnClose, Qt::LeftButton);
}

bool waitForExportEnd(TBase_export_panel* dialog)
{
    // The spy is attached before the state is checked, so an exportEnded emitted between the check
    // and the wait is still counted.
    QSignalSpy ended(dialog, &TBase_export_panel::exportEnded);
    if (!dialog->workerRunning() && !dialog->exporting())
        return true;
    // An end already caught by the spy counts; otherwise the wait lasts up to 120 s.
    return ended.count() > 0 || ended.wait(120000);
}

} // namespace velomark::test
