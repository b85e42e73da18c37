// The journal and archive file dialogs driven as an operator drives them: the files
// they write are the command line's, byte for byte; "Отмена" mid-export; files that
// can't be used; the attachment to the main window.
#include "app/form1.h"
#include "app/main_window.h"
#include "dialogs/file_export_dialogs.h"
#include "export/csv_export.h"
#include "foundation/home.h"
#include "toolkit/buttons.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/progress.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/time_interval_panel.h"

#include "cli/cli_run.h"
#include "dialog_fixtures.h"

#include <QApplication>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using velomark::dialogs::fixedFileChooser;
using velomark::test::DialogHome;

namespace {

enum class Kind { Journal, Archive };

// Builds the dialog with a chooser from fixedFileChooser for the path, then shows it. As the later
// tests show, the file is opened during construction, so the dialog arrives already loaded or
// already in its error state.
std::unique_ptr<TBase_export_panel> openDialog(Kind kind, const QString& path)
{
    std::unique_ptr<TBase_export_panel> d;
    if (kind == Kind::Journal)
        d = std::make_unique<TJournal_exp_panel>(nullptr, fixedFileChooser(path));
    else
        d = std::make_unique<TArch_exp_panel>(nullptr, fixedFileChooser(path));
    d->show();
    return d;
}

// "Отмена" 5 pixels from the bar's right and bottom edges, "Применить" 5 pixels left of it.
void expectButtonsInTheCorner(TControl_panel* bar)
{
    const QRect close = bar->btnClose->geometry(), run = bar->btnRun->geometry();
    // QRect::right() and bottom() are the last pixel inside the rectangle, so adding one gives the
    // edge. The gap to the bar's edge is therefore exactly 5 pixels.
    EXPECT_EQ(close.right() + 1, bar->width() - 5);
    EXPECT_EQ(close.bottom() + 1, bar->height() - 5);
    // "Применить" ends 5 pixels before "Отмена" begins, on the same top line.
    EXPECT_EQ(run.right() + 1, close.left() - 5);
    EXPECT_EQ(run.top(), close.top());
    EXPECT_GE(close.width(), 70);
    EXPECT_GE(run.width(), 69);
}

// Restores the export step length however the test ends.
struct StepMs {
    // The destructor puts the step back to 1000 ms even when an ASSERT returns early from the
    // test, so later tests do not inherit a short step.
    explicit StepMs(int ms) { velomark::setExportStepMsForTests(ms); }
    ~StepMs() { velomark::setExportStepMsForTests(1000); }
};

} // namespace

// Each case drives the dialog's controls, runs one export, then runs the command line with
// matching arguments. The two sets of written files must have the same names and the same bytes.
TEST(FileExportDialogs, ExportThroughTheControlsWritesTheCommandLinesFiles)
{
    DialogHome home;
    // 2 days and 10 hours in seconds, 172800 + 36000 = 208800. The "10 s in" case types 10:00:10
    // and expects --from 208810, so the archive's time field counts from this start.
    constexpr std::int32_t kStart = 2 * 86400 + 10 * 3600;
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(TBase_export_panel*)> operate;
        QStringList cli;
    };
    // toggleChannel needs the archive panel; every case that calls it is an archive case.
    auto arch = [](TBase_export_panel* d) { return static_cast<TArch_exp_panel*>(d); };
    const Case cases[] = {
        { "journal, format untouched", Kind::Journal,
            [](TBase_export_panel* d) { EXPECT_EQ(d->gTimeFormatCsv(), DATE_TIME); }, { "--journal" } },
        { "channels, second channel unchecked, format 3", Kind::Archive,
            [&](TBase_export_panel* d) {
                // Unchecking channel index 1 of three leaves the first and third, which the
                // command line names as --select 1,3, counting from 1.
                velomark::test::toggleChannel(arch(d), 1);
                velomark::test::chooseTimeFormat(d, 3);
            },
            { "--channels", "--select", "1,3", "--format", "3" } },
        { "channels from 10 s in", Kind::Archive,
            [&](TBase_export_panel* d) {
                TTimeEdit* from = d->timePanel()->edtTimeFrom;
                from->setText(QStringLiteral("10:00:10"));
                // Sends the focus-out synchronously, as when the operator leaves the field, so the
                // typed time is taken up before Run is pressed.
                QFocusEvent out(QEvent::FocusOut);
                QCoreApplication::sendEvent(from, &out);
            },
            { "--channels", "--from", QString::number(kStart + 10) } },
        { "groups, format 0", Kind::Archive,
            [&](TBase_export_panel* d) {
                // Button 1 of the sub panel is the second sub kind, groups (item 1 maps to
                // ET_CSV_GROUP).
                velomark::test::clickButton(d->subExPanel(), 1);
                velomark::test::chooseTimeFormat(d, 0);
            },
            { "--groups", "--format", "0" } },
        { "groups with one channel left", Kind::Archive,
            [&](TBase_export_panel* d) {
                velomark::test::clickButton(d->subExPanel(), 1);
                velomark::test::toggleChannel(arch(d), 0);
                // Unchecking indexes 0 and 1 leaves only the third channel, hence --select 3.
                velomark::test::toggleChannel(arch(d), 1);
            },
            { "--groups", "--select", "3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = c.kind == Kind::Journal ? home.journal() : home.archive();
        // The data file's bytes are taken beforehand to show that exporting only reads it.
        const QByteArray before = velomark::test::readFile(data);
        {
            // The inner block ends the dialog's life before the data file and the exports are
            // read.
            auto d = openDialog(c.kind, data);
            ASSERT_FALSE(d->onError_flag());
            c.operate(d.get());
            velomark::test::pressRun(d.get());
            // Run turns off as soon as it is pressed, and it stays off after the export ends, so a
            // dialog exports once.
            EXPECT_FALSE(d->controlPanel()->btnRun->isEnabled());
            ASSERT_TRUE(velomark::test::waitForExportEnd(d.get()));
            EXPECT_FALSE(d->exporting());
            EXPECT_FALSE(d->controlPanel()->btnRun->isEnabled()) << "one export per dialog";
            EXPECT_FALSE(d->progressPanel()->isVisible());
        }
        EXPECT_EQ(velomark::test::readFile(data), before) << "the data file keeps its envelope";
        // The dialog's files are taken before the command line runs, so each set holds only its
        // own run's output.
        const auto fromDialog = home.takeExports();
        const velomark::test::CliRun r = velomark::test::runCli(home.cli(QStringList { "export", data } + c.cli));
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const auto fromCli = home.takeExports();
        EXPECT_FALSE(fromDialog.isEmpty());
        // Comparing the keys first gives a readable failure when a file is missing. The map
        // comparison then checks every file's bytes.
        EXPECT_EQ(fromDialog.keys(), fromCli.keys());
        EXPECT_TRUE(fromDialog == fromCli);
    }
}

// A 2 ms step on a large archive keeps the worker busy long enough to press "Отмена" mid-export.
// The worker is parked after its first step so the timing is fixed.
TEST(FileExportDialogs, CloseDuringAnExportStopsTheWorkerAndReleasesTheDialogAfterIt)
{
    DialogHome home;
    StepMs step(2);
    const QString big = home.file(QStringLiteral("data/big.rad"));
    ASSERT_TRUE(velomark::test::writeLargeArchive(big));
    const QByteArray before = velomark::test::readFile(big);

    // QPointer turns null when the dialog is deleted, which is how the test sees its release.
    QPointer<TArch_exp_panel> d = new TArch_exp_panel(nullptr, fixedFileChooser(big));
    int closeRequests = 0;
    // The close handler asks for release; the dialog must defer its deletion until the worker has
    // stopped.
    d->onCloseExp = [&](QObject*) {
        ++closeRequests;
        releaseExportDialog(d);
    };
    d->show();
    // Progress reaches the dialog on the UI thread, in the order the worker reported it.
    QList<int> shown;
    bool onUiThread = true;
    // The dialog is the connection's context, so the slot runs on its thread. Each call checks
    // that this is the UI thread.
    QObject::connect(d->FDB_Arch, &velomark::dialogs::ExportLink::progressChanged, d, [&](int percent) {
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        shown << percent;
    });
    // The worker is held after its first step while the operator presses "Отмена".
    QSemaphore stepped, pressed;
    bool held = false;
    // Only the first step blocks: std::exchange returns false once and true afterwards. That step
    // signals the test, then waits up to 120 s for the press, while the UI thread keeps running.
    d->FDB_Arch->setWorkerStepObserver([&](int) {
        if (std::exchange(held, true))
            return;
        stepped.release();
        pressed.tryAcquire(1, 120000);
    });
    velomark::test::pressRun(d);
    // Returns only once the worker is inside its first step, so the close lands mid-export.
    ASSERT_TRUE(stepped.tryAcquire(1, 120000));
    velomark::test::pressClose(d);
    // Not released while its worker runs: only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->isVisible());
    pressed.release();
    // One press gives exactly one close request, even though the dialog outlives it.
    EXPECT_EQ(closeRequests, 1);
    // Pumps events until the stopped worker lets the dialog go.
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 120000);
    EXPECT_EQ(velomark::test::readFile(big), before) << "the data file keeps its envelope";
    EXPECT_TRUE(onUiThread);
    EXPECT_FALSE(shown.isEmpty());
    // Non-decreasing percentages show that queued progress kept the worker's order.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

    // What was written is the start of the full export, and ends on a whole line.
    const auto partial = home.takeExports();
    ASSERT_EQ(velomark::test::runCli(home.cli({ "export", big })).status, 0);
    const auto full = home.takeExports();
    ASSERT_FALSE(partial.isEmpty());
    qint64 partialBytes = 0, fullBytes = 0;
    for (auto it = partial.begin(); it != partial.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(full.contains(it.key()));
        EXPECT_TRUE(full.value(it.key()).startsWith(it.value()));
        EXPECT_TRUE(it.value().endsWith("\r\n"));
        partialBytes += it.value().size();
    }
    for (const QByteArray& bytes : full)
        fullBytes += bytes.size();
    EXPECT_LT(partialBytes, fullBytes);
}

TEST(FileExportDialogs, CancelledChooserOrAFileThatCantBeUsedOffersNoExport)
{
    DialogHome home;
    const QString junk = home.file(QStringLiteral("data/junk.rad"));
    velomark::test::writeFile(junk, QByteArray(20000, 'x'));
    struct Case {
        Kind kind;
        QString file;
        QString logged;
    };
    const Case cases[] = {
        { Kind::Archive, QString(), "I|Base_export_panel|OpenFileOfData|Failed to open file" },
        { Kind::Journal, QString(), "I|Base_export_panel|OpenFileOfData|Failed to open file" },
        { Kind::Archive, home.journal(),
            "E|Archive_export_panel|OpenDBAndGetInfo|Failed to open db: " + home.journal() },
        { Kind::Journal, home.archive(),
            "E|Journal_export_panel|OpenDBAndGetInfo|Failed to open db: " + home.archive() },
        { Kind::Archive, junk, "E|Archive_export_panel|OpenDBAndGetInfo|Failed to open db: " + junk },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        // For the empty path this reads nothing, and the comparison below is skipped for it.
        const QByteArray before = velomark::test::readFile(c.file);
        {
            auto d = openDialog(c.kind, c.file);
            EXPECT_TRUE(d->onError_flag());
            EXPECT_FALSE(d->controlPanel()->btnRun->isEnabled());
            EXPECT_TRUE(d->controlPanel()->btnClose->isEnabled());
            // A dialog that failed to open builds no time panel, leaving only "Отмена" usable.
            EXPECT_EQ(d->timePanel(), nullptr);
            int closeRequests = 0;
            // No release is done here: the unique_ptr deletes the dialog when the block ends.
            d->onCloseExp = [&](QObject*) { ++closeRequests; };
            velomark::test::pressClose(d.get());
            EXPECT_EQ(closeRequests, 1);
        }
        // The second '|' field is the logging unit, which selects the log to search.
        const QString unit = c.logged.section(QLatin1Char('|'), 1, 1);
        EXPECT_TRUE(home.logLines(unit).contains(c.logged));
        if (!c.file.isEmpty()) {
            EXPECT_EQ(velomark::test::readFile(c.file), before);
        }
    }
    // None of the failed dialogs wrote any export file.
    EXPECT_TRUE(home.takeExports().isEmpty());
}

// In the archive dialog the control bar fills the last 70 of 500 pixels, and the channel list
// spans 150 to 335 above it. All three of the file's channels start checked, and the default type
// is per-channel CSV.
TEST(FileExportDialogs, ArchiveDialogShowsTheFilesChannelsAllChecked)
{
    DialogHome home;
    TArch_exp_panel d(nullptr, fixedFileChooser(home.archive()));
    EXPECT_EQ(d.geometry(), QRect(200, 10, 500, 500));
    EXPECT_EQ(d.caption(), QStringLiteral("Экспорт данных архива"));
    EXPECT_EQ(d.controlPanel()->geometry(), QRect(0, 430, 500, 70));
    expectButtonsInTheCorner(d.controlPanel());
    EXPECT_EQ(d.channelSelector()->geometry(), QRect(0, 150, 500, 185));
    EXPECT_EQ(d.progressPanel()->y(), 320);
    EXPECT_EQ(d.exportType(), ET_CSV_CHANNEL);
    EXPECT_EQ(d.FDB_Arch->userChannels().channels_count, 3);
    EXPECT_TRUE(d.channelSelector()->grid()->gAllItems());
    EXPECT_EQ(d.channelSelector()->grid()->FItem_count, 3);
    const QStringList log = home.logLines(QStringLiteral("Archive_export_panel"));
    EXPECT_TRUE(log.contains("I|Archive_export_panel|OpenDBAndGetInfo|Open db: " + home.archive()));

    TJournal_exp_panel j(nullptr, fixedFileChooser(home.journal()));
    // The journal dialog is 300 high with a 50-pixel bar at its bottom. Its progress, type and
    // format rows all start at 150.
    EXPECT_EQ(j.geometry(), QRect(200, 10, 500, 300));
    EXPECT_EQ(j.caption(), QStringLiteral("Экспорт данных журнала"));
    EXPECT_EQ(j.controlPanel()->geometry(), QRect(0, 250, 500, 50));
    expectButtonsInTheCorner(j.controlPanel());
    EXPECT_EQ(j.progressPanel()->y(), 150);
    EXPECT_EQ(j.typeExPanel()->y(), 150);
    EXPECT_EQ(j.timeFormatSelector()->y(), 150);
    EXPECT_EQ(j.exportType(), ET_CSV_JOURNAL);
}

// Each menu click opens its dialog on the main window's client area. A second click returns the
// same dialog, and closing clears the form's member at once, while deletion comes later.
TEST(FileExportDialogs, DataMenuOpensOneDialogOfEachKindAndLogsOpenAndClose)
{
    DialogHome home;
    TForm1 form;
    struct Case {
        QString file;
        std::function<void()> click;
        std::function<TBase_export_panel*()> member;
        QString openRoutine, opened, closeRoutine, closed;
    };
    const Case cases[] = {
        { home.archive(), [&] { form.arch1Click(); }, [&] { return form.archiveFileDialog(); }, "OpenArchiveFileDialog",
            "Archive file dialog open", "CloseArchiveFileDialog", "Close archive file dialog" },
        { home.journal(), [&] { form.jour1Click(); }, [&] { return form.journalFileDialog(); }, "OpenJournalFileDialog",
            "Journal file dialog open", "CloseJournalFileDialog", "Close journal file dialog" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened.toStdString());
        const QByteArray before = velomark::test::readFile(c.file);
        // The form's chooser is set before the click, so the dialog opens this case's file.
        form.FFileChooser = fixedFileChooser(c.file);
        c.click();
        QPointer<TBase_export_panel> d = c.member();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->parentWidget(), form.window()->clientArea());
        c.click();
        EXPECT_EQ(c.member(), d.data()) << "one dialog of each kind";
        velomark::test::pressClose(d);
        EXPECT_EQ(c.member(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 60000);
        EXPECT_EQ(velomark::test::readFile(c.file), before);
        const QStringList log = home.logLines(QStringLiteral("Unit1"));
        // Exactly one open line and one close line are logged, though the menu was clicked twice.
        EXPECT_EQ(log.count("I|Unit1|" + c.openRoutine + "|" + c.opened), 1);
        EXPECT_EQ(log.count("I|Unit1|" + c.closeRoutine + "|" + c.closed), 1);
    }
}

TEST(FileExportDialogs, ChooserAsksWithTheDialogsTitleAndFilterFromTheHomeFolder)
{
    DialogHome home;
    struct Case {
        Kind kind;
        QString title, filter;
    };
    const Case cases[] = {
        { Kind::Journal, "Выбор файла журнала регистратора Ж4837:", "Файл журнала событий Ж4837|*.rjd" },
        { Kind::Archive, "Выбор файла архива регистратора Ж4837:", "Файл архива Ж4837|*.rad" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QStringList asked;
        // Returning false gives no file, so the dialog ends in its error state. The lambda records
        // what it was asked.
        auto chooser = [&](QWidget*, const QString& title, const QString& filter, const QString& folder, QString&) {
            asked << title << filter << folder;
            return false;
        };
        std::unique_ptr<TBase_export_panel> d;
        if (c.kind == Kind::Journal)
            d = std::make_unique<TJournal_exp_panel>(nullptr, chooser);
        else
            d = std::make_unique<TArch_exp_panel>(nullptr, chooser);
        // Exactly one call during construction. It passes the filter in its "name|pattern" form,
        // and the start folder is homeDir().
        EXPECT_EQ(asked, (QStringList { c.title, c.filter, velomark::homeDir() }));
        EXPECT_TRUE(d->onError_flag());
    }
}
