// The remote archive and journal dialogs against the simulated recorder, wired to a
// source owner the way the main controller wires them: the ranges shown, the temporary
// names, a stored archive and CSV files equal to what velomark-cli download writes, the
// progress of the conversion, "Отмена" during the transfer, and every failure shown in
// the caption bar with nothing left in temp_files_folder.
#include "app/form1.h"
#include "app/main_window.h"
#include "app/startup/program_options.h"
#include "device/program_sources.h"
#include "device/source_owner.h"
#include "dialogs/export_link.h"
#include "dialogs/remote_export_dialogs.h"
#include "foundation/home.h"
#include "foundation/text_format.h"
#include "live/base_panel.h"
#include "live/device_list.h"
#include "sim/data_file_writer.h"
#include "sim/service_sim.h"
#include "toolkit/buttons.h"
#include "toolkit/multi_select_panel.h"
#include "toolkit/progress.h"
#include "toolkit/select_grid.h"
#include "toolkit/select_text_panel.h"
#include "toolkit/source_events.h"
#include "toolkit/time_interval_panel.h"
#include "transfer/owner_transfer.h"
#include "transfer/remote_download.h"

#include "cli/cli_run.h"
#include "dialog_fixtures.h"
#include "support/print_qstring.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using velomark::sim::ServiceConfig;
using velomark::sim::ServiceFaults;
using velomark::sim::ServiceSim;
using velomark::test::DialogHome;
using velomark::test::readFile;
using Stage = TRemoteExpPanel::Stage;

namespace {

constexpr std::int32_t kFrom = 1773532800; // 15.03.2026 00:00:00
const QString kSerial = QStringLiteral("1234567");

// The recorder: a two-channel archive of half an hour and a journal, both its own. A
// long archive takes many package requests (15 packages answer one).
ServiceConfig recorder(bool longArchive = false)
{
    ServiceConfig c;
    c.serial = kSerial;
    c.port = 0;
    const QString a = velomark::homePath(QStringLiteral("served.rad"));
    const QString j = velomark::homePath(QStringLiteral("served.rjd"));
    EXPECT_TRUE(velomark::sim::writeDemoArchive(
        a, { true, kSerial, true }, longArchive ? 12 : 2, longArchive ? 2.0 : 0.5, 1000, kFrom));
    EXPECT_TRUE(velomark::sim::writeJournal(j, velomark::sim::demoJournal(kFrom), { true, kSerial, true }));
    c.archive = readFile(a);
    c.journal = readFile(j);
    QFile::remove(a);
    QFile::remove(j);
    c.archiveFrom = kFrom;
    c.archiveTo = kFrom + (longArchive ? 7199 : 1799);
    if (longArchive) {
        EXPECT_GT(ServiceSim::compress(c.archive).size(), 3 * 15 * 512) << "fewer than four package requests";
    }
    c.journalFrom = kFrom;
    c.journalTo = kFrom + 3600;
    return c;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The simulated recorder, a source owner holding it, and one remote dialog wired to the
// owner as the main controller wires it: events through a relay to the UI thread.
class Rig {
public:
    explicit Rig(const std::function<void(ServiceConfig&)>& change = {}, bool longArchive = false)
    {
        ServiceConfig c = recorder(longArchive);
        if (change)
            change(c);
        sim = std::make_unique<ServiceSim>(c);
        EXPECT_TRUE(sim->start());
        owner = std::make_unique<velomark::device::TSourceOwner>(
            std::make_shared<velomark::device::ProgramSourceFactory>());
        relay = std::make_unique<velomark::ui::SourceEventRelay>();
        auto* r = relay.get();
        owner->FUniRange = r->onUiEvent<const TTime_Interval&, int>([this](const TTime_Interval& range, int type) {
            if (type == 1 && arch) {
                arch->ShowTimeIntervalpanel(range);
                arch->SetVisibleForTimePanel(true);
            } else if (type == 2 && jour) {
                jour->setgSerialNumber(owner->exportState().serial.text());
                jour->ShowTimeIntervalpanel(range);
                jour->SetVisibleForTimePanel(true);
            }
        });
        owner->FUniRanges = r->onUiEvent<const TArch_time_ranges&>([this](const TArch_time_ranges& list) {
            if (arch)
                arch->SetArchRangeList(list);
        });
        owner->FUniProgress = r->onUiEvent<int>([this](int p) {
            if (TRemoteExpPanel* d = open())
                d->setgProgressVal(p);
        });
        owner->FUniPrCaption = r->onUiEvent<const QString&>([this](const QString& caption) {
            captions << caption;
            if (TRemoteExpPanel* d = open())
                d->setgProgressCap(caption);
        });
        owner->FonReciveFile = r->onUiEvent<>([this] {
            if (TRemoteExpPanel* d = open())
                d->SendCmdToConvert();
        });
        owner->FUniError = r->onUiEvent<TReciveErrorCod>([this](TReciveErrorCod) {
            if (TRemoteExpPanel* d = open())
                d->TransferFailed();
        });
        device = owner->AddtcpSource(QStringLiteral("127.0.0.1"), sim->port(), 100, kSerial);
        EXPECT_GT(device, 0);
    }

    ~Rig()
    {
        close();
        owner.reset();
        relay.reset();
    }

    TRemoteExpPanel* open() const
    {
        return arch ? static_cast<TRemoteExpPanel*>(arch.data()) : static_cast<TRemoteExpPanel*>(jour.data());
    }

    // What the popup's "Архив" (1) or "Журнал" (2) does; true once the recorder's ranges
    // or time range are shown, false when they are not (or the request was refused).
    bool request(int type)
    {
        owner->StopReadingData();
        owner->TimeRange_Remote_Export(device, type);
        TRemoteExpPanel* d = nullptr;
        if (type == 1)
            d = arch = new TRemoteArchExpPanel(nullptr);
        else
            d = jour = new TRemoteJourExpPanel(nullptr);
        d->onSendExpParams = [this, d](QObject*, const Tparams_for_arch_data_export* p) {
            owner->setExportInflateBound(d->inflateBound());
            owner->SetExportParams(*p);
        };
        d->onCancelTransfer = [this](QObject*) { owner->Close_recive_data(); };
        d->onCloseExp = [this](QObject*) { close(); };
        d->SetVisibleForTimePanel(false);
        d->setgSerialNumber(owner->exportState().serial.text());
        d->show();
        (void)QTest::qWaitFor([d] { return d->timePanel()->isVisible() || d->stage() == Stage::Failed; }, 10000);
        return d->timePanel()->isVisible();
    }

    // The dialog's close as the controller does it: the transfer ends at the recorder,
    // the dialog goes, polling starts again.
    void close()
    {
        TRemoteExpPanel* d = open();
        if (!d)
            return;
        arch = nullptr;
        jour = nullptr;
        owner->CloseRemoteExport();
        d->onCloseExp = nullptr;
        delete d;
        owner->StartReadingData();
    }

    // Runs with the choices made and waits until the dialog is done or has failed.
    bool runToEnd(int seconds = 20)
    {
        TRemoteExpPanel* d = open();
        velomark::test::pressRun(d);
        return QTest::qWaitFor(
            [d] { return d->stage() == Stage::Done || d->stage() == Stage::Failed; }, seconds * 1000);
    }

    QString temp() const { return velomark::homePath(QStringLiteral("temp_files_folder")); }

    std::unique_ptr<ServiceSim> sim;
    std::unique_ptr<velomark::device::TSourceOwner> owner;
    std::unique_ptr<velomark::ui::SourceEventRelay> relay;
    std::int16_t device = 0;
    QPointer<TRemoteArchExpPanel> arch;
    QPointer<TRemoteJourExpPanel> jour;
    QStringList captions;
};

void chooseListItem(TSelectTextPanel* field, int item)
{
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton);
    TFocus_select_panel* list = field->SelectPanel();
    ASSERT_TRUE(list) << "the list did not open";
    TSingle_select_grid* grid = list->grid();
    const QRect cell = grid->visualRect(grid->model()->index(item / grid->columns(), item % grid->columns()));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_COMPARE_WITH_TIMEOUT(field->gIndex(), item, 10000);
}

// What the operator sees after a failure: the reason, no progress, the choices back.
void expectFailureShown(TRemoteExpPanel* d, const QString& why, bool retry = true)
{
    EXPECT_EQ(d->stage(), Stage::Failed);
    EXPECT_EQ(d->failure(), why);
    EXPECT_FALSE(d->exporting());
    EXPECT_FALSE(d->progressPanel()->isVisible());
    EXPECT_TRUE(d->typeExPanel()->isVisible());
    EXPECT_EQ(d->controlPanel()->btnRun->isEnabled(), retry) << "whether the operator can try again";
    EXPECT_TRUE(d->controlPanel()->btnClose->isEnabled());
    // the caption bar shows it in red
    const QImage shot = d->grab(QRect(0, 0, d->width(), 30)).toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 140 && c.blue() < 120;
        }
    EXPECT_GT(red, 20) << "no red text in the caption bar";
}

} // namespace

// The ranges as the recorder lists them: none keeps the first item and shows entry 0's
// interval; a choice sets the store id and the interval of its entry.
TEST(RemoteExport, RangeListFillsTheSelectorAndAChoiceSetsStoreIdAndInterval)
{
    DialogHome home;
    TRemoteArchExpPanel d(nullptr);
    d.show();
    EXPECT_EQ(d.height(), 500);
    EXPECT_EQ(d.caption(), QStringLiteral("Экспорт данных архива"));
    EXPECT_EQ(d.rangePanel()->geometry(), QRect(5, 37, 490, 30));
    EXPECT_EQ(d.timePanel()->y(), 70);
    EXPECT_EQ(d.channelSelector()->geometry(), QRect(0, 150, 500, 185));
    EXPECT_EQ(d.controlPanel()->y(), 430);
    EXPECT_EQ(d.exportType(), ET_DB_ARCHIVE);
    EXPECT_FALSE(d.subExPanel()->isVisible());
    EXPECT_FALSE(d.timeFormatSelector()->isVisible());
    EXPECT_EQ(d.exportParams().exp_ch.channels_count, 48);

    TArch_time_ranges none {};
    none.range_count = 0;
    none.range_list[0] = { 9, 1000, 2000 };
    d.SetArchRangeList(none);
    EXPECT_EQ(d.rangeSource(), QStringLiteral("1: Оперативный архив;"));
    EXPECT_EQ(d.rangePanel()->gTextValue(), QStringLiteral("1: Оперативный архив"));
    EXPECT_EQ(d.timePanel()->GetUser_Time_Range().time_interval, (TTime_Interval { 1000, 2000 }));
    EXPECT_EQ(d.exportParams().arch_store_id, 0) << "nothing chosen yet";

    TArch_time_ranges four {};
    four.range_count = 4;
    four.range_list[0] = { 11, kFrom, kFrom + 86400 };
    four.range_list[1] = { 12, kFrom + 3600, kFrom + 7200 };
    four.range_list[2] = { 13, kFrom - 86400, kFrom };
    four.range_list[3] = { 14, kFrom + 60, kFrom + 120 };
    d.SetArchRangeList(four);
    const QStringList items = d.rangeSource().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_EQ(items.size(), 4) << d.rangeSource().toStdString();
    EXPECT_EQ(items[0], QStringLiteral("1: Оперативный архив"));
    EXPECT_TRUE(items[3].startsWith(QStringLiteral("4: 15.03."))) << items[3].toStdString();
    EXPECT_TRUE(items[3].contains(QStringLiteral("00:01:00"))) << items[3].toStdString();
    EXPECT_TRUE(items[3].contains(QStringLiteral("00:02:00"))) << items[3].toStdString();
    EXPECT_EQ(d.timePanel()->GetUser_Time_Range().time_interval, (TTime_Interval { kFrom, kFrom + 86400 }));
    EXPECT_EQ(d.exportParams().arch_store_id, 11) << "item 0 is the range shown";

    chooseListItem(d.rangePanel(), 3);
    EXPECT_EQ(d.exportParams().arch_store_id, 14);
    EXPECT_EQ(d.timePanel()->GetUser_Time_Range().time_interval, (TTime_Interval { kFrom + 60, kFrom + 120 }));
    chooseListItem(d.rangePanel(), 1);
    EXPECT_EQ(d.exportParams().arch_store_id, 12);
    EXPECT_EQ(d.timePanel()->GetUser_Time_Range().time_interval, (TTime_Interval { kFrom + 3600, kFrom + 7200 }));

    const QStringList log = home.logLines(QStringLiteral("Remote_arch_exp_panel"));
    EXPECT_TRUE(log.contains(QStringLiteral("I|Remote_arch_exp_panel|SetArchRangeList|Recive arch ranges: count = 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("I|Remote_arch_exp_panel|SetArchRangeList|Recive arch ranges: count = 4")));
}

// Every report names its recorder: the dialog of recorder 2 takes none of recorder 1's
// (a late range list, its progress, its file, its refusal), and its own as before.
TEST(RemoteExport, ReportsOfAnotherRecorderDoNotReachTheDialog)
{
    DialogHome home;
    TRemoteArchExpPanel d(nullptr);
    d.setDevice(2);
    d.SetVisibleForTimePanel(false); // as the controller opens it
    d.show();
    TArch_time_ranges two {};
    two.range_count = 2;
    two.range_list[0] = { 11, kFrom, kFrom + 86400 };
    two.range_list[1] = { 12, kFrom + 3600, kFrom + 7200 };
    d.RangesArrived(1, two);
    EXPECT_EQ(d.rangeSource(), QStringLiteral("1: Оперативный архив;"));
    EXPECT_TRUE(d.timePanel()->isHidden());
    d.TransferFailedOf(1);
    EXPECT_EQ(d.stage(), Stage::Waiting) << "another recorder's refusal";

    d.RangesArrived(2, two);
    EXPECT_EQ(d.rangeSource().split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 2);
    EXPECT_EQ(d.exportParams().arch_store_id, 11);
    EXPECT_FALSE(d.timePanel()->isHidden());
    d.RangesArrived(1, TArch_time_ranges {});
    EXPECT_EQ(d.exportParams().arch_store_id, 11) << "a late list of another recorder replaced this one's";

    velomark::test::pressRun(&d);
    ASSERT_EQ(d.stage(), Stage::Downloading) << d.failure().toStdString();
    d.TransferProgress(1, 33);
    EXPECT_EQ(d.progressPanel()->gProgress(), 0);
    d.TransferProgress(2, 33);
    EXPECT_EQ(d.progressPanel()->gProgress(), 33);
    d.FileArrived(1);
    EXPECT_EQ(d.stage(), Stage::Downloading) << "another recorder's file";
    d.TransferFailedOf(1);
    EXPECT_EQ(d.stage(), Stage::Downloading);
    d.TransferFailedOf(2);
    EXPECT_EQ(d.stage(), Stage::Failed);
}

// The journal dialog's layout and its one export kind.
TEST(RemoteExport, JournalDialogLayout)
{
    DialogHome home;
    TRemoteJourExpPanel d(nullptr);
    d.show();
    EXPECT_EQ(d.height(), 300);
    EXPECT_EQ(d.caption(), QStringLiteral("Экспорт данных журнала"));
    EXPECT_EQ(d.controlPanel()->y(), 250);
    EXPECT_EQ(d.progressPanel()->y(), 150);
    EXPECT_EQ(d.typeExPanel()->y(), 150);
    EXPECT_EQ(d.timeFormatSelector()->y(), 150);
    EXPECT_EQ(d.typeExPanel()->itemCount(), 1);
    EXPECT_EQ(d.exportType(), ET_CSV_JOURNAL);
}

// "Применить" asks for nothing before the recorder's ranges (archive) or time range
// (journal) are known: a download of the interval (0, 0) is no one's choice.
TEST(RemoteExport, ApplyWaitsForTheRecordersInterval)
{
    DialogHome home;
    struct Case {
        const char* name;
        std::function<TRemoteExpPanel*()> make;
        std::function<void(TRemoteExpPanel*)> known;
    };
    const Case cases[] = {
        { "archive, ranges listed", [] { return new TRemoteArchExpPanel(nullptr); },
            [](TRemoteExpPanel* d) {
                TArch_time_ranges two {};
                two.range_count = 2;
                two.range_list[0] = { 5, kFrom, kFrom + 600 };
                two.range_list[1] = { 6, kFrom - 600, kFrom };
                static_cast<TRemoteArchExpPanel*>(d)->SetArchRangeList(two);
            } },
        { "archive, no range listed", [] { return new TRemoteArchExpPanel(nullptr); },
            [](TRemoteExpPanel* d) {
                TArch_time_ranges none {};
                none.range_list[0] = { 5, kFrom, kFrom + 600 };
                static_cast<TRemoteArchExpPanel*>(d)->SetArchRangeList(none);
            } },
        { "journal", [] { return new TRemoteJourExpPanel(nullptr); },
            [](TRemoteExpPanel* d) {
                d->ShowTimeIntervalpanel(TTime_Interval { kFrom, kFrom + 600 });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TRemoteExpPanel> d(c.make());
        d->setgSerialNumber(kSerial);
        int sent = 0;
        d->onSendExpParams = [&](QObject*, const Tparams_for_arch_data_export*) { ++sent; };
        d->show();
        EXPECT_FALSE(d->controlPanel()->btnRun->isEnabled());
        velomark::test::pressRun(d.get());
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(d->stage(), Stage::Waiting);
        c.known(d.get());
        EXPECT_TRUE(d->controlPanel()->btnRun->isEnabled());
        velomark::test::pressRun(d.get());
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(d->stage(), Stage::Downloading);
        EXPECT_EQ(d->exportParams().time_from, kFrom);
        EXPECT_EQ(d->exportParams().time_to, kFrom + 600);
    }
}

// A recorder that never answers the request of its ranges or time range: after the
// silence allowed the dialog says so, as velomark-cli download does, and offers only
// "Отмена".
TEST(RemoteExport, RangesThatNeverComeAreShown)
{
    DialogHome home;
    for (const bool journal : { false, true }) {
        SCOPED_TRACE(journal ? "journal" : "archive");
        std::unique_ptr<TRemoteExpPanel> d;
        if (journal)
            d.reset(new TRemoteJourExpPanel(nullptr));
        else
            d.reset(new TRemoteArchExpPanel(nullptr));
        d->setSilenceSeconds(1);
        d->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->stage() == Stage::Failed; }, 10000));
        expectFailureShown(d.get(),
            journal ? QStringLiteral("the recorder did not report its journal's time range")
                    : QStringLiteral("the recorder did not report its archive ranges"),
            false);
    }
}

// temp_db_<serial>_1, or _2 while _1 is there; the request goes out with that name.
TEST(RemoteExport, TemporaryNameIsTheFirstFreeNumber)
{
    DialogHome home;
    struct Case {
        const char* name;
        QStringList present;
        const char* expected;
    };
    const Case cases[] = {
        { "empty folder", {}, "temp_db_1234567_1" },
        { "_1 taken", { QStringLiteral("temp_db_1234567_1") }, "temp_db_1234567_2" },
        { "_1 inflated left", { QStringLiteral("temp_db_1234567_1.tdb") }, "temp_db_1234567_2" },
    };
    const QString temp = velomark::homePath(QStringLiteral("temp_files_folder"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(temp).removeRecursively();
        QDir().mkpath(temp);
        for (const QString& f : c.present)
            velomark::test::writeFile(temp + QLatin1Char('/') + f, "x");
        TRemoteArchExpPanel d(nullptr);
        d.setgSerialNumber(kSerial);
        QString sent;
        d.onSendExpParams = [&](QObject*, const Tparams_for_arch_data_export* p) { sent = p->path; };
        d.show();
        d.ShowTimeIntervalpanel(TTime_Interval { kFrom, kFrom + 60 });
        velomark::test::pressRun(&d);
        EXPECT_EQ(sent, temp + QLatin1Char('/') + QLatin1String(c.expected));
        EXPECT_EQ(d.exportParams().serial, kSerial);
        EXPECT_EQ(d.stage(), Stage::Downloading);
    }
}

// The archive as the recorder holds it lands under Export_to_db/<serial>/ byte for
// byte, temp_files_folder is empty, and the log tells each step.
TEST(RemoteExport, StoredArchiveIsTheServedFile)
{
    DialogHome home;
    Rig rig;
    ASSERT_TRUE(rig.request(1));
    EXPECT_EQ(rig.arch->rangeSource().count(QLatin1Char(';')), 2) << "the simulator lists two ranges";
    EXPECT_EQ(rig.arch->timePanel()->GetUser_Time_Range().time_interval, (TTime_Interval { kFrom, kFrom + 1799 }));
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_EQ(rig.arch->stage(), Stage::Done) << rig.arch->failure().toStdString();
    const QString folder = home.file(QStringLiteral("Export_to_db/1234567"));
    const QStringList stored = entries(folder);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].startsWith(QStringLiteral("copy_a_1234567_")) && stored[0].endsWith(QStringLiteral(".rad")))
        << stored[0].toStdString();
    // 00:00:00 to 00:29:59 on 15 March
    EXPECT_EQ(stored[0], QStringLiteral("copy_a_1234567_03_15-00_00_03_15-00_29.rad"));
    EXPECT_TRUE(readFile(folder + QLatin1Char('/') + stored[0]) == rig.sim->config().archive);
    EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
    EXPECT_EQ(rig.arch->progressPanel()->gProgress(), 100);
    // velomark-cli download stores the same file under the same name
    QDir(folder).removeRecursively();
    const auto cli = velomark::test::runCli(home.cli({ QStringLiteral("download"),
        QStringLiteral("127.0.0.1:%1").arg(rig.sim->port()), QStringLiteral("--archive") }));
    ASSERT_EQ(cli.status, 0) << cli.err.toStdString();
    EXPECT_EQ(entries(folder), stored);
    EXPECT_TRUE(readFile(folder + QLatin1Char('/') + stored[0]) == rig.sim->config().archive);
    EXPECT_FALSE(rig.arch->controlPanel()->btnRun->isEnabled()) << "one export per dialog";
    EXPECT_TRUE(rig.captions.contains(QStringLiteral("Формирование файла")));
    EXPECT_TRUE(rig.captions.contains(QStringLiteral("Передача данных")));

    const QStringList remote = home.logLines(QStringLiteral("Remote_exp_panel"));
    EXPECT_TRUE(remote.contains(QStringLiteral("I|Remote_exp_panel|UpdateTmpFile|Delete compress temp file")));
    EXPECT_TRUE(remote.contains(QStringLiteral("I|Remote_exp_panel|UpdateTmpFile|Update path to temp db: ") + rig.temp()
        + QStringLiteral("/temp_db_1234567_1.tdb")));
    EXPECT_TRUE(home.logLines(QStringLiteral("Remote_arch_exp_panel"))
                    .contains(QStringLiteral("I|Remote_arch_exp_panel|StartConvertTmpFile|SERIAL = 1234567")));
}

// CSV from the dialog equals what velomark-cli download writes for the same choices.
TEST(RemoteExport, CsvConversionEqualsTheCommandLine)
{
    DialogHome home;
    struct Case {
        const char* name;
        int type;
        std::function<void(TRemoteExpPanel*)> choose;
        QStringList cli;
    };
    const Case cases[] = {
        { "archive by channels", 1, [](TRemoteExpPanel* d) { velomark::test::clickButton(d->typeExPanel(), 1); },
            { QStringLiteral("--archive"), QStringLiteral("--csv") } },
        { "archive by groups, other format", 1,
            [](TRemoteExpPanel* d) {
                velomark::test::clickButton(d->typeExPanel(), 1);
                velomark::test::clickButton(d->subExPanel(), 1);
                velomark::test::chooseTimeFormat(d, 4);
            },
            { QStringLiteral("--archive"), QStringLiteral("--csv"), QStringLiteral("--groups"),
                QStringLiteral("--format"), QStringLiteral("4") } },
        { "journal", 2, [](TRemoteExpPanel*) {}, { QStringLiteral("--journal") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QByteArray> fromDialog;
        {
            Rig rig;
            ASSERT_TRUE(rig.request(c.type));
            c.choose(rig.open());
            ASSERT_TRUE(rig.runToEnd());
            ASSERT_EQ(rig.open()->stage(), Stage::Done) << rig.open()->failure().toStdString();
            EXPECT_EQ(rig.open()->progressPanel()->gProgress(), 100);
            EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
            fromDialog = home.takeExports();
            ASSERT_FALSE(fromDialog.isEmpty());
            const auto r = velomark::test::runCli(
                home.cli(QStringList { QStringLiteral("download"), QStringLiteral("127.0.0.1:%1").arg(rig.sim->port()) }
                    + c.cli));
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
        }
        EXPECT_TRUE(entries(velomark::homePath(QStringLiteral("temp_files_folder"))).isEmpty())
            << "left when the dialog went";
        const QMap<QString, QByteArray> fromCli = home.takeExports();
        EXPECT_EQ(fromDialog.keys(), fromCli.keys());
        for (auto it = fromCli.begin(); it != fromCli.end(); ++it)
            EXPECT_TRUE(fromDialog.value(it.key()) == it.value()) << it.key().toStdString();
    }
}

// While converting, the bar shows the download's share (80 archive, 50 journal) plus
// the conversion's: 50 % of the conversion is 90 on the archive bar, 75 on the journal's.
TEST(RemoteExport, ConversionProgressFollowsTheDownloadsShare)
{
    DialogHome home;
    struct Case {
        const char* name;
        int type;
        int at50;
    };
    const Case cases[] = { { "archive", 1, 90 }, { "journal", 2, 75 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the worker is held at its first step while the bar is looked at (the
        // semaphores outlive the rig, and the worker is let go however the case ends)
        QSemaphore atStep, goOn;
        Rig rig;
        const auto letGo = qScopeGuard([&] { goOn.release(100000); });
        ASSERT_TRUE(rig.request(c.type));
        TRemoteExpPanel* d = rig.open();
        if (c.type == 1)
            velomark::test::clickButton(d->typeExPanel(), 1);
        QObject::connect(d, &TRemoteExpPanel::stageChanged, d, [&] {
            if (d->stage() != Stage::Converting)
                return;
            auto* link = d->findChild<velomark::dialogs::ExportLink*>();
            ASSERT_TRUE(link);
            link->setWorkerStepObserver([&](int) {
                atStep.release();
                goOn.acquire();
            });
        });
        velomark::test::pressRun(d);
        ASSERT_TRUE(QTest::qWaitFor([&] { return atStep.available() > 0 || d->stage() == Stage::Failed; }, 20000));
        ASSERT_EQ(d->stage(), Stage::Converting) << d->failure().toStdString();
        EXPECT_EQ(d->progressPanel()->gProgress(), c.type == 1 ? 80 : 50) << "where the download left the bar";
        EXPECT_EQ(d->progressPanel()->gCaption(), QStringLiteral("Конвертация данных"));
        auto* link = d->findChild<velomark::dialogs::ExportLink*>();
        emit link->progressChanged(50);
        EXPECT_EQ(d->progressPanel()->gProgress(), c.at50);
        goOn.release(100000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->stage() == Stage::Done; }, 20000)) << d->failure().toStdString();
        EXPECT_EQ(d->progressPanel()->gProgress(), 100);
    }
}

// "Отмена" while the packages come: the cancel reaches the recorder, the dialog goes,
// and the partial file with it.
TEST(RemoteExport, CancelDuringTheTransferSendsTheCancelAndLeavesNoFile)
{
    DialogHome home;
    Rig rig(
        [](ServiceConfig& c) {
            c.faults.stallMs = 3000; // the third package request waits: the transfer is mid-way
            c.faults.stallAtPackage = 16;
        },
        true);
    ASSERT_TRUE(rig.request(1));
    velomark::test::pressRun(rig.arch);
    // the third package request waits: fifteen packages have come
    const QString partial = rig.temp() + QStringLiteral("/temp_db_1234567_1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(partial) && rig.sim->requests(204) >= 3; }, 15000));
    velomark::test::pressClose(rig.arch);
    EXPECT_TRUE(rig.open() == nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.sim->cancels() > 0; }, 15000)) << "no cancel reached the recorder";
    EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
}

// A way of failing: the recorder's faults, what is done before "Применить", the reason
// expected, and the options with which velomark-cli download meets the same failure
// (when it has one: it then prints the same reason).
struct FailureCase {
    const char* name;
    std::function<void(ServiceConfig&)> recorder;
    std::function<void(Rig&)> prepare;
    std::function<QString(Rig&)> expected;
    std::optional<QStringList> cli;
    bool retry = true; // "Применить" enabled again
    bool longArchive = false;
};

// Each failure shows its reason, in the command line's words where it has the same
// failure, and leaves nothing in temp_files_folder.
void expectFailures(const DialogHome& home, const std::vector<FailureCase>& cases)
{
    const QString exportToDb = velomark::homePath(QStringLiteral("Export_to_db"));
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& p : { exportToDb, velomark::homePath(QStringLiteral("temp_files_folder")) }) {
            QFile::remove(p);
            QDir(p).removeRecursively();
        }
        Rig rig(c.recorder, c.longArchive);
        const bool shown = rig.request(1);
        EXPECT_EQ(shown, c.retry) << "the ranges are shown unless refused";
        if (c.prepare)
            c.prepare(rig);
        if (shown)
            ASSERT_TRUE(rig.runToEnd());
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.arch->stage() == Stage::Failed; }, 10000));
        const QString expected = c.expected(rig);
        expectFailureShown(rig.arch, expected, c.retry);
        if (c.cli) {
            const auto r = velomark::test::runCli(
                home.cli(QStringList { QStringLiteral("download"), QStringLiteral("127.0.0.1:%1").arg(rig.sim->port()),
                             QStringLiteral("--archive") }
                    + *c.cli));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, QStringLiteral("error: ") + expected + QLatin1Char('\n'));
        }
        if (QFileInfo(rig.temp()).isDir()) {
            EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
        }
    }
    QFile::remove(exportToDb);
}

// A recorder that never gets its file ready, or that falls silent mid-way.
TEST(RemoteExport, RecorderFailuresAreShown)
{
    DialogHome home;
    expectFailures(home,
        {
            { "never ready", [](ServiceConfig& c) { c.faults.neverReady = true; },
                [](Rig& r) { r.open()->setSilenceSeconds(2); },
                [](Rig&) { return QStringLiteral("the transfer stopped: nothing came from the recorder for 2 s"); },
                QStringList { QStringLiteral("--wait"), QStringLiteral("2") } },
            { "silent mid-way",
                [](ServiceConfig& c) {
                    c.faults.stallMs = 6000; // well past the 2 s of silence allowed
                    c.faults.stallAtPackage = 16;
                },
                [](Rig& r) { r.open()->setSilenceSeconds(2); },
                [](Rig&) { return QStringLiteral("the transfer stopped: nothing came from the recorder for 2 s"); },
                std::nullopt, true, true },
        });
}

// A file past its bound (as received, or inflated), and a file the export object
// cannot open.
TEST(RemoteExport, FileFailuresAreShown)
{
    DialogHome home;
    expectFailures(home,
        {
            { "recorder keeps sending packages", [](ServiceConfig& c) { c.faults.bombBytes = qint64(1) << 24; },
                [](Rig& r) { r.open()->setInflateBound(4096); },
                [](Rig&) {
                    return QStringLiteral(
                        "the recorder kept sending packages: the received file passed the bound of 4096 bytes");
                },
                QStringList { QStringLiteral("--max-inflate"), QStringLiteral("4096") } },
            { "file inflates past its bound", [](ServiceConfig& c) { c.faults.bombBytes = 1 << 20; },
                [](Rig& r) { r.open()->setInflateBound(4096); },
                [](Rig&) {
                    return QStringLiteral(
                        "the recorder refused or broke off the transfer, or its file cannot be inflated");
                },
                QStringList { QStringLiteral("--max-inflate"), QStringLiteral("4096") } },
            { "served archive is a journal", [](ServiceConfig& c) { c.archive = c.journal; },
                [](Rig& r) { velomark::test::clickButton(r.open()->typeExPanel(), 1); },
                [](Rig&) { return QStringLiteral("the downloaded file cannot be opened (error 3)"); },
                QStringList { QStringLiteral("--csv") } },
        });
}

// A recorder that refuses to list its ranges (only "Отмена" is left), and
// temp_files_folder or Export_to_db that cannot be made: the request does not go out
// with a stale name; the archive is not left in the temporary folder.
TEST(RemoteExport, RefusalAndFolderFailuresAreShown)
{
    DialogHome home;
    const QString exportToDb = velomark::homePath(QStringLiteral("Export_to_db"));
    expectFailures(home,
        {
            { "ranges refused", [](ServiceConfig& c) { c.faults.refuse = true; }, {},
                [](Rig&) { return QStringLiteral("the recorder did not report its archive ranges"); }, std::nullopt,
                false },
            { "temporary folder cannot be made", {},
                [](Rig& r) {
                    QDir(r.temp()).removeRecursively();
                    velomark::test::writeFile(r.temp(), "a file in the folder's place");
                },
                [](Rig&) { return QStringLiteral("no temporary file can be made in temp_files_folder"); },
                std::nullopt },
            { "Export_to_db cannot be made", {},
                [exportToDb](Rig&) { velomark::test::writeFile(exportToDb, "a file in the folder's place"); },
                [exportToDb](Rig&) -> QString { return exportToDb + QStringLiteral(": cannot be made"); },
                QStringList {} },
        });
}

// After a failure the same dialog downloads once the cause is gone.
TEST(RemoteExport, TryAgainAfterAFailure)
{
    DialogHome home;
    Rig rig;
    const QString exportToDb = home.file(QStringLiteral("Export_to_db"));
    velomark::test::writeFile(exportToDb, "in the way");
    ASSERT_TRUE(rig.request(1));
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_EQ(rig.arch->stage(), Stage::Failed);
    QFile::remove(exportToDb);
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_EQ(rig.arch->stage(), Stage::Done) << rig.arch->failure().toStdString();
    EXPECT_TRUE(rig.arch->failure().isEmpty());
    const QStringList stored = entries(home.file(QStringLiteral("Export_to_db/1234567")));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(readFile(home.file(QStringLiteral("Export_to_db/1234567/")) + stored[0]) == rig.sim->config().archive);
    EXPECT_TRUE(entries(rig.temp()).isEmpty());
}

// A line that drops, packages with wrong numbers, garbage between frames, a stall
// shorter than the patience: the download ends with the served file or a failure shown.
TEST(RemoteExport, FaultModesEndWithTheFileOrAFailureShown)
{
    DialogHome home;
    struct Case {
        const char* name;
        std::function<void(ServiceFaults&)> fault;
    };
    const Case cases[] = {
        { "drop", [](ServiceFaults& f) { f.dropAfterPackages = 20; } },
        { "wrong package", [](ServiceFaults& f) { f.wrongNumberEvery = 7; } },
        { "garbage", [](ServiceFaults& f) { f.garbageBytes = 13; } },
        { "stall",
            [](ServiceFaults& f) {
                f.stallMs = 1500;
                f.stallAtPackage = 10;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.file(QStringLiteral("Export_to_db"))).removeRecursively();
        Rig rig([&](ServiceConfig& s) { c.fault(s.faults); }, true);
        ASSERT_TRUE(rig.request(1));
        rig.arch->setSilenceSeconds(5);
        ASSERT_TRUE(rig.runToEnd(25));
        if (rig.arch->stage() == Stage::Done) {
            const QString folder = home.file(QStringLiteral("Export_to_db/1234567"));
            const QStringList stored = entries(folder);
            ASSERT_EQ(stored.size(), 1);
            EXPECT_TRUE(readFile(folder + QLatin1Char('/') + stored[0]) == rig.sim->config().archive);
        } else {
            EXPECT_FALSE(rig.arch->failure().isEmpty());
            expectFailureShown(rig.arch, rig.arch->failure());
        }
        EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
    }
}

// The program closes mid-download: the sources go first, then the dialog; nothing is
// left in temp_files_folder and no event reaches the dialog that is gone.
TEST(RemoteExport, ClosingTheProgramDuringADownloadLeavesNothing)
{
    DialogHome home;
    Rig rig(
        [](ServiceConfig& c) {
            c.faults.stallMs = 3000;
            c.faults.stallAtPackage = 16;
        },
        true);
    ASSERT_TRUE(rig.request(1));
    velomark::test::pressRun(rig.arch);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sim->requests(204) >= 3; }, 15000));
    rig.owner.reset(); // the source owner goes first and stops every source
    delete rig.arch.data();
    QTest::qWait(50); // events posted meanwhile are dropped with nobody to receive them
    EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
}

// The main controller: the popup's "Архив" and "Журнал" open the dialog with polling
// stopped (no value request reaches the recorder while it is open), the recorders'
// events reach it, and its close starts polling again. Events with no dialog open are
// ignored.
TEST(RemoteExportController, PopupOpensTheDialogWithPollingStoppedUntilItCloses)
{
    DialogHome home;
    ServiceSim sim(recorder());
    ASSERT_TRUE(sim.start());
    TForm1 form;
    const std::int16_t id
        = form.recorders()->owner().AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, kSerial);
    ASSERT_EQ(id, 1);
    form.StartReadingData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.valuesReplies() >= 3; }, 10000));

    struct Case {
        const char* name;
        int type;
        std::function<TRemoteExpPanel*()> dialog;
        const char* open;
        const char* convert;
        const char* close;
    };
    const Case cases[] = {
        { "archive", 1, [&] { return static_cast<TRemoteExpPanel*>(form.remoteArchiveDialog()); },
            "Remote archive dialog open", "Return control to remote export archive DLG",
            "Close remote archive dialog" },
        { "journal", 2, [&] { return static_cast<TRemoteExpPanel*>(form.remoteJournalDialog()); },
            "Remote journal dialog open", "Return control to remote export journal DLG",
            "Close remote journal dialog" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(form.deviceList()->FRequestData);
        form.deviceList()->FRequestData(form.deviceList(), id, c.type);
        TRemoteExpPanel* d = c.dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->parentWidget(), form.window()->clientArea());
        EXPECT_EQ(d->gSerialNumber(), kSerial);
        // a second request while one dialog is open opens nothing
        form.deviceList()->FRequestData(form.deviceList(), id, 3 - c.type);
        EXPECT_TRUE(form.remoteArchiveDialog() == nullptr || form.remoteJournalDialog() == nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d->timePanel()->isHidden(); }, 10000)) << "range not shown";
        // any value request in flight when polling stopped has been answered before the range
        const int values = sim.valuesReplies();
        EXPECT_FALSE(form.recorders()->owner().gReadingState());
        if (c.type == 1)
            velomark::test::clickButton(d->typeExPanel(), 1); // CSV: the conversion's progress too
        velomark::test::pressRun(d);
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->stage() == Stage::Done || d->stage() == Stage::Failed; }, 20000));
        ASSERT_EQ(d->stage(), Stage::Done) << d->failure().toStdString();
        EXPECT_EQ(sim.valuesReplies(), values) << "a value request reached the recorder while the dialog was open";
        EXPECT_FALSE(home.takeExports().isEmpty());
        velomark::test::pressClose(d);
        EXPECT_EQ(c.dialog(), nullptr);
        EXPECT_EQ(form.recorders()->owner().exportState().exp_state, velomark::device::EX_OFF);
        EXPECT_TRUE(form.recorders()->owner().gReadingState());
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim.valuesReplies() > values + 2; }, 10000))
            << "polling not restarted";
        const QStringList unit1 = home.logLines(QStringLiteral("Unit1"));
        EXPECT_TRUE(unit1.contains(QStringLiteral("I|Unit1|RequestOfData|") + QLatin1String(c.open)));
        EXPECT_TRUE(unit1.contains(QStringLiteral("I|Unit1|GetTmpFile|") + QLatin1String(c.convert)));
        EXPECT_TRUE(unit1.contains(QStringLiteral("I|Unit1|CloseRemote")
            + (c.type == 1 ? QStringLiteral("ArchiveDlg|") : QStringLiteral("JournalDlg|")) + QLatin1String(c.close)));
    }
    // no dialog open: the recorders' events of an export go nowhere
    form.recorders()->FUniProgress(form.recorders(), 50);
    form.recorders()->FUniPrCaption(form.recorders(), QStringLiteral("Передача данных"));
    form.recorders()->FonReciveFile(form.recorders());
    form.recorders()->FUniError(form.recorders(), TReciveErrorCod {});
    form.recorders()->FUniRanges(form.recorders(), TArch_time_ranges {});
    form.recorders()->FUniRange(form.recorders(), TTime_Interval { 1, 2 }, 1);
    EXPECT_TRUE(entries(velomark::homePath(QStringLiteral("temp_files_folder"))).isEmpty());
}

// The program closes mid-download: the live area and the recorders (every source) go
// first, then the dialog, with nothing left in temp_files_folder.
TEST(RemoteExportController, ProgramClosedDuringADownload)
{
    DialogHome home;
    ServiceConfig c = recorder(true);
    c.faults.stallMs = 3000;
    c.faults.stallAtPackage = 16;
    ServiceSim sim(c);
    ASSERT_TRUE(sim.start());
    QStringList steps;
    {
        TForm1 form;
        form.FonDestroyStep = [&](QObject*, const QString& member) { steps << member; };
        ASSERT_EQ(form.recorders()->owner().AddtcpSource(QStringLiteral("127.0.0.1"), sim.port(), 20, kSerial), 1);
        form.RequestOfData(1, 1);
        ASSERT_TRUE(form.remoteArchiveDialog());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.remoteArchiveDialog()->timePanel()->isHidden(); }, 10000));
        velomark::test::pressRun(form.remoteArchiveDialog());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.requests(204) >= 3; }, 15000));
        bool canClose = false;
        form.FormCloseQuery(canClose);
        EXPECT_TRUE(canClose);
        EXPECT_EQ(form.remoteArchiveDialog(), nullptr);
    }
    EXPECT_GT(sim.cancels(), 0) << "the transfer was not cancelled at the recorder";
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.front(), QStringLiteral("myBP"));
    EXPECT_LT(steps.indexOf(QStringLiteral("myBP")), steps.indexOf(QStringLiteral("FArchExpDlg")));
    QTest::qWait(50);
    EXPECT_TRUE(entries(velomark::homePath(QStringLiteral("temp_files_folder"))).isEmpty());
}

// --remote-export archive|journal with the recorders it needs.
TEST(RemoteExportCommandLine, OptionIsReadWithItsRecorder)
{
    struct Case {
        QStringList args;
        const char* kind;
        const char* error;
    };
    const Case cases[] = {
        { { "--connect", "127.0.0.1:5020", "--remote-export", "archive" }, "archive", "" },
        { { "--remote-export", "journal", "--connect", "127.0.0.1" }, "journal", "" },
        { { "--connect", "127.0.0.1", "--remote-export", "csv" }, "", "--remote-export needs archive or journal" },
        { { "--connect", "127.0.0.1", "--remote-export" }, "", "--remote-export needs archive or journal" },
        { { "--remote-export", "archive" }, "archive",
            "--remote-export needs a recorder: --connect HOST[:PORT] or --connect-serial" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const velomark::ShowOptions o = velomark::parseShowOptions(c.args);
        EXPECT_EQ(o.error, QString::fromUtf8(c.error));
        if (!*c.error) {
            EXPECT_EQ(o.remoteExport, QString::fromLatin1(c.kind));
            EXPECT_TRUE(o.rest.isEmpty()) << o.rest.join(' ').toStdString();
        }
    }
}

// The program started with a recorder and --remote-export grabs the dialog once the
// recorder's ranges are shown, and ends.
TEST(RemoteExportCommandLine, GrabShowsTheDialogWithTheRanges)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/velomark");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "velomark not built";
    DialogHome home;
    ServiceSim sim(recorder());
    ASSERT_TRUE(sim.start());
    for (const char* kind : { "archive", "journal" }) {
        SCOPED_TRACE(kind);
        const QString png = home.file(QStringLiteral("%1.png").arg(QLatin1String(kind)));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(program,
            { QStringLiteral("--home"), home.home().path(), QStringLiteral("--connect"),
                QStringLiteral("127.0.0.1:%1").arg(sim.port()), QStringLiteral("--remote-export"), QLatin1String(kind),
                QStringLiteral("--grab"), png });
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QImage shot(png);
        ASSERT_FALSE(shot.isNull());
        // the dialog's caption bar over the client area, with the time selector shown
        EXPECT_TRUE(home.logLines(QStringLiteral("Unit1"))
                        .contains(QStringLiteral("I|Unit1|RequestOfData|Remote ")
                            + (QLatin1String(kind) == QLatin1String("archive") ? QStringLiteral("archive")
                                                                               : QStringLiteral("journal"))
                            + QStringLiteral(" dialog open")));
        const QStringList base = home.logLines(QStringLiteral("Base_export_panel"));
        EXPECT_TRUE(std::any_of(base.begin(), base.end(), [](const QString& l) {
            return l.startsWith(
                QStringLiteral("I|Base_export_panel|SetTimeInterval|Set time interval: from 1773532800"));
        })) << "the recorder's interval was not shown";
    }
}

// The recorder written apart from the program, over TCP or on an RS-485 line: the
// archive it serves is stored byte for byte from the window, and its journal converts
// to the CSV velomark-cli download writes from it.
namespace {

void downloadFromIndependentRecorder(const DialogHome& home, bool line)
{
    const QString peer = QStringLiteral(VELOMARK_TEST_DATA "/../support/recorder_peer.py");
    const QString archive = home.file(QStringLiteral("peer.rad"));
    const QString journal = home.file(QStringLiteral("peer.rjd"));
    const QString serial = QStringLiteral("4837001");
    ASSERT_TRUE(velomark::sim::writeDemoArchive(archive, { true, serial, true }, 3, 0.5, 1000, kFrom));
    ASSERT_TRUE(velomark::sim::writeJournal(journal, velomark::sim::demoJournal(kFrom), { true, serial, true }));
    {
        QProcess recorderProcess;
        QStringList args { peer, QStringLiteral("--serial"), serial, QStringLiteral("--archive-file"), archive,
            QStringLiteral("--journal-file"), journal };
        args += line ? QStringList { QStringLiteral("--pty") }
                     : QStringList { QStringLiteral("--port"), QStringLiteral("0") };
        recorderProcess.start(QStringLiteral("python3"), args);
        ASSERT_TRUE(recorderProcess.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorderProcess.canReadLine(); }, 20000));
        const QStringList first = QString::fromUtf8(recorderProcess.readLine()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(first.size(), 2) << first.join(' ').toStdString();
        QString tcpTarget;
        {
            TForm1 form;
            std::int16_t id = 0;
            if (line) {
                form.recorders()->programFactory()->setPortPath(7, first[1]);
                ASSERT_EQ(form.recorders()->owner().Add_rsSource(7, 7), 0)
                    << form.recorders()->owner().FExceptionMsg().toStdString();
                form.recorders()->owner().requestRSDeviceInf(0, 1, 7, 1);
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return form.recorders()->FDeviceInf().Serial.text() == serial; }, 20000));
                id = form.recorders()->owner().SaversSource(7, 1000, serial);
            } else {
                tcpTarget = first[1];
                const QStringList hostPort = tcpTarget.split(QLatin1Char(':'));
                id = form.recorders()->owner().AddtcpSource(hostPort[0], quint16(hostPort[1].toUInt()), 1000, serial);
            }
            ASSERT_EQ(id, 1);
            for (const int type : { 1, 2 }) {
                SCOPED_TRACE(type == 1 ? "archive" : "journal");
                form.RequestOfData(id, type);
                TRemoteExpPanel* d = type == 1 ? static_cast<TRemoteExpPanel*>(form.remoteArchiveDialog())
                                               : static_cast<TRemoteExpPanel*>(form.remoteJournalDialog());
                ASSERT_TRUE(d);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !d->timePanel()->isHidden(); }, 20000));
                velomark::test::pressRun(d);
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return d->stage() == Stage::Done || d->stage() == Stage::Failed; }, 30000));
                ASSERT_EQ(d->stage(), Stage::Done) << d->failure().toStdString();
                velomark::test::pressClose(d);
            }
            bool canClose = false;
            form.FormCloseQuery(canClose);
        }
        const QString folder = home.file(QStringLiteral("Export_to_db/") + serial);
        const QStringList stored = entries(folder);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_TRUE(readFile(folder + QLatin1Char('/') + stored[0]) == readFile(archive));
        QDir(folder).removeRecursively();
        EXPECT_TRUE(entries(velomark::homePath(QStringLiteral("temp_files_folder"))).isEmpty());
        const QMap<QString, QByteArray> fromDialog = home.takeExports();
        ASSERT_FALSE(fromDialog.isEmpty());
        if (!line) {
            const auto r = velomark::test::runCli(
                home.cli({ QStringLiteral("download"), tcpTarget, QStringLiteral("--journal") }));
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(home.takeExports() == fromDialog);
        }
        recorderProcess.terminate();
        recorderProcess.waitForFinished(10000);
    }
}

} // namespace

TEST(RemoteExportController, IndependentRecorderOverTcp)
{
    DialogHome home;
    downloadFromIndependentRecorder(home, false);
}

TEST(RemoteExportController, IndependentRecorderOnAnRs485Line)
{
    DialogHome home;
    downloadFromIndependentRecorder(home, true);
}

// A file that is not the recorder's archive (its archive followed by zeros, another
// recorder's archive) is never stored over the copy kept from before: the dialog shows
// why, and the copy stays as it was.
TEST(RemoteExport, AFileThatIsNotTheRecordersArchiveLeavesTheStoredCopy)
{
    DialogHome home;
    struct Case {
        const char* name;
        std::function<void(ServiceConfig&)> change;
        const char* why;
    };
    const Case cases[] = {
        { "the archive followed by zeros", [](ServiceConfig& c) { c.faults.trailingZeros = 2000000; },
            "the downloaded file cannot be stored: not a recorder archive or journal" },
        { "another recorder's archive",
            [](ServiceConfig& c) {
                const QString other = velomark::homePath(QStringLiteral("other.rad"));
                EXPECT_TRUE(velomark::sim::writeDemoArchive(
                    other, { true, QStringLiteral("7654321"), true }, 2, 0.5, 1000, kFrom));
                c.archive = readFile(other);
                QFile::remove(other);
            },
            "the downloaded file cannot be stored: it carries serial number 7654321, not 1234567" },
    };
    const QString folder = home.file(QStringLiteral("Export_to_db/1234567"));
    const QString copy = folder + QStringLiteral("/copy_a_1234567_03_15-00_00_03_15-00_29.rad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray good = recorder().archive;
        ASSERT_TRUE(velomark::test::writeFile(copy, good));
        Rig rig(c.change);
        ASSERT_TRUE(rig.request(1));
        ASSERT_TRUE(rig.runToEnd());
        expectFailureShown(rig.arch, QString::fromUtf8(c.why));
        EXPECT_TRUE(readFile(copy) == good) << "the stored copy was replaced";
        EXPECT_EQ(entries(folder), QStringList({ QFileInfo(copy).fileName() }));
        EXPECT_TRUE(entries(rig.temp()).isEmpty()) << entries(rig.temp()).join(' ').toStdString();
    }
}

// A link in temp_files_folder where the download's inflated file would go is passed
// over: the archive is stored as a file of its own, nothing is written where the link
// points.
TEST(RemoteExport, ALinkInTheTemporaryFolderIsNeverWrittenThrough)
{
    DialogHome home;
    Rig rig;
    const QString target = home.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(rig.temp()));
    ASSERT_TRUE(QFile::link(target, rig.temp() + QStringLiteral("/temp_db_1234567_1.tdb")));
    ASSERT_TRUE(rig.request(1));
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_EQ(rig.arch->stage(), Stage::Done) << rig.arch->failure().toStdString();
    const QString stored = home.file(QStringLiteral("Export_to_db/1234567/copy_a_1234567_03_15-00_00_03_15-00_29.rad"));
    EXPECT_FALSE(QFileInfo(stored).isSymLink());
    EXPECT_TRUE(readFile(stored) == rig.sim->config().archive);
    EXPECT_FALSE(QFileInfo::exists(target)) << "the recorder's bytes went through the link";
    // only the link is left (a link that points nowhere is listed with the system entries)
    EXPECT_EQ(QDir(rig.temp()).entryList(QDir::Files | QDir::System, QDir::Name),
        QStringList({ QStringLiteral("temp_db_1234567_1.tdb") }));
}

// A journal downloaded from the dialog is named after the recorder and the interval;
// a second download of the same interval is kept beside the first.
TEST(RemoteExport, JournalDownloadsAreKeptSideBySide)
{
    DialogHome home;
    Rig rig;
    const QString name = QStringLiteral("Dev1234567_J_03_15-00_00_00-03_15-01_00_00");
    for (const QString& expected : QStringList { name + QStringLiteral(".csv"), name + QStringLiteral("_2.csv") }) {
        SCOPED_TRACE(expected.toStdString());
        ASSERT_TRUE(rig.request(2));
        ASSERT_TRUE(rig.runToEnd());
        ASSERT_EQ(rig.jour->stage(), Stage::Done) << rig.jour->failure().toStdString();
        EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Export_to_csv/")) + expected));
        rig.close();
    }
    const QMap<QString, QByteArray> files = home.takeExports();
    EXPECT_EQ(files.keys(), QStringList({ name + QStringLiteral(".csv"), name + QStringLiteral("_2.csv") }));
    EXPECT_FALSE(files.first().isEmpty());
    EXPECT_TRUE(files.first() == files.last());
}
