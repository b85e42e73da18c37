// The print dialog over the viewer: opening it for the whole archive or from the
// cursor, the layout dialog (its selectors, the records per page, the lock while it is
// open), the interval ends, the pens, printing all pages into a PDF file, closing.
#include "foundation/records.h"
#include "foundation/text_format.h"
#include "toolkit/buttons.h"
#include "view/view_cache.h"
#include "viewer/base_arch_panel.h"
#include "viewer/chart_panel.h"
#include "viewer/mid_panel.h"
#include "viewer/print_dlg.h"
#include "viewer/print_job.h"
#include "viewer/select_time_dlg.h"
#include "viewer/side_panel.h"
#include "viewer/trend_sett_dlg.h"
#include "viewer_fixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

using namespace velomark::test::viewer;

namespace {

// One channel every second for `seconds` seconds, no gaps.
QString writePlainArchive(const QString& path, int seconds)
{
    velomark::sim::ArchiveContent content;
    velomark::sim::ChannelRevision r;
    r.name = QStringLiteral("Печь");
    r.unit = QStringLiteral("°C");
    content.revisions.push_back(r);
    velomark::sim::Segment s;
    s.start_sec = kT0;
    for (int i = 0; i < seconds; ++i)
        s.samples.push_back(i % 1000);
    content.segments.push_back(s);
    QString error;
    EXPECT_TRUE(velomark::sim::writeArchive(path, content, velomark::sim::Envelope {}, &error)) << error.toStdString();
    return path;
}

struct Viewer {
    QTemporaryDir dir;
    QWidget owner;
    TBaseArchPanel* bap = nullptr;
    explicit Viewer(int seconds)
    {
        owner.resize(1300, 800);
        bap = new TBaseArchPanel(&owner);
        EXPECT_TRUE(bap->ShowArchiveFile(writePlainArchive(dir.filePath(QStringLiteral("p.rad")), seconds)));
    }
    TPrintDlgPanel& dlg() { return *bap->PrintDlgP; }
};

int pdfPages(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { path });
    if (!p.waitForFinished(60000))
        return -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace

TEST(PrintDialog, OpensForTheWholeArchiveOrFromTheCursor)
{
    Viewer v(3000);
    TPrintDlgPanel& d = v.dlg();
    EXPECT_FALSE(d.isVisible());
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    EXPECT_FALSE(d.isHidden());
    EXPECT_TRUE(d.gPreviewShow());
    EXPECT_FALSE(d.previewPanel()->gBitmap().isNull());
    EXPECT_EQ(v.bap->db()->userInterval().time_from, kT0);
    EXPECT_EQ(v.bap->db()->userInterval().time_to, kT0 + 2999);
    EXPECT_EQ(d.page().firstTime(), csv_date_time_text(kT0, 0, DATETIME));
    EXPECT_TRUE(d.page().headerText().startsWith(QStringLiteral("Прибор Ж4837 номер: ")));
    EXPECT_EQ(d.gArch_Interval().time_from, kT0);
    EXPECT_EQ(d.bitmap().size(), d.page().pageSize());

    // From the navigation bar: from the cursor line to the archive's end.
    d.onCloseDlg(&d);
    EXPECT_TRUE(d.isHidden());
    const Tarch_union_cash& view = v.bap->db()->unionData();
    const std::int32_t cursor = view.ch_time[view.cursor_id].sec_t;
    v.bap->MidP->onSendToPrint(v.bap->MidP);
    EXPECT_FALSE(d.isHidden());
    EXPECT_EQ(v.bap->db()->userInterval().time_from, cursor);
    EXPECT_EQ(v.bap->db()->userInterval().time_to, kT0 + 2999);
    EXPECT_EQ(d.page().firstTime(), csv_date_time_text(cursor, 0, DATETIME));
}

TEST(PrintDialog, LayoutDialogLocksTheDialogAndAppliesItsSettings)
{
    Viewer v(3000);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    d.press(d.btnModelEdit.Frect.center());
    TPrintModelDlg& m = *d.modelDlg();
    ASSERT_FALSE(m.isHidden());
    EXPECT_TRUE(d.locked());
    EXPECT_EQ(m.gBmpWidth(), d.page().pageSize().width());
    const int W = d.page().pageSize().width();
    EXPECT_EQ(m.recCountText(), QStringLiteral("Кол-во записей: %1 на странице").arg(W - 600));
    // Clicks on the print dialog are ignored while the layout dialog is open.
    d.press(d.btnClosePrint.Frect.center());
    EXPECT_FALSE(d.isHidden());
    // The operator picks 200 % and the left legend: the count follows both.
    m.FScaleSelect->button(4)->Click();
    EXPECT_EQ(m.recCountText(), QStringLiteral("Кол-во записей: %1 на странице").arg((W - 600) / 2));
    m.FLegendSelect->button(2)->Click();
    EXPECT_EQ(m.recCountText(), QStringLiteral("Кол-во записей: %1 на странице").arg((W - 1000) / 2));
    m.FTimeSelect->button(2)->Click();
    m.FGrigSelect->button(2)->Click();
    m.FCaptionEdit->setText(QStringLiteral("Печь №2"));
    m.press(m.FApplyBtn.Frect.center());
    EXPECT_TRUE(m.isHidden());
    EXPECT_FALSE(d.locked());
    const TModelSett& s = d.page().settings();
    EXPECT_EQ(s.scale, 2);
    EXPECT_EQ(s.legent, lg_Left);
    EXPECT_EQ(s.time_format, tl_DATE_TIME);
    EXPECT_EQ(s.grid_line, ln_dark);
    EXPECT_EQ(s.caption, QStringLiteral("Печь №2"));
    EXPECT_EQ(d.page().layout().chart.left, 500);
    // The print started again at the interval's start.
    EXPECT_EQ(d.page().firstTime(), csv_date_time_text(kT0, 0, DATETIME));
    EXPECT_EQ(d.page().dataId(), d.page().linesOnPage());

    // "Отмена" keeps the settings.
    d.press(d.btnModelEdit.Frect.center());
    m.FScaleSelect->button(0)->Click();
    m.press(m.FCancelBtn.Frect.center());
    EXPECT_TRUE(m.isHidden());
    EXPECT_EQ(d.page().settings().scale, 2);
}

TEST(PrintDialog, IntervalEndsRestartThePrint)
{
    Viewer v(3000);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    d.press(d.FTimeFromBtn.Frect.center());
    ASSERT_NE(d.timeDlg(), nullptr);
    d.ApplyTime({ kT0 + 100, 0 });
    EXPECT_EQ(v.bap->db()->userInterval().time_from, kT0 + 100);
    EXPECT_EQ(d.page().firstTime(), csv_date_time_text(kT0 + 100, 0, DATETIME));
    EXPECT_TRUE(d.gPreviewShow());
    d.press(d.FTimeToBtn.Frect.center());
    d.ApplyTime({ kT0 + 150, 0 });
    EXPECT_EQ(v.bap->db()->userInterval().time_to, kT0 + 150);
    EXPECT_EQ(d.page().linesOnPage(), 51);
    EXPECT_EQ(d.page().lastTime(), csv_date_time_text(kT0 + 150, 0, DATETIME));
    // An end moved past the other takes it along: the interval never runs backwards.
    d.press(d.FTimeFromBtn.Frect.center());
    d.ApplyTime({ kT0 + 200, 0 });
    EXPECT_EQ(v.bap->db()->userInterval().time_from, kT0 + 200);
    EXPECT_EQ(v.bap->db()->userInterval().time_to, kT0 + 200);
    EXPECT_EQ(d.page().linesOnPage(), 1);
}

TEST(PrintDialog, PenRowOpensThePenDialog)
{
    Viewer v(300);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    const QRect list = d.channelsRect();
    d.press(QPoint(list.center().x(), list.top() + 60)); // the second row: no channel
    EXPECT_EQ(d.trendDlg(), nullptr);
    d.press(QPoint(list.center().x(), list.top() + 20));
    ASSERT_NE(d.trendDlg(), nullptr);
    EXPECT_EQ(d.trendDlg()->width(), list.width());
    // Hiding the pen redraws the page without its curve.
    const QImage before = d.bitmap();
    v.bap->lineColors().map[0].visible = false;
    d.trendDlg()->onNeedRepaint(d.trendDlg());
    EXPECT_NE(d.bitmap(), before);
    EXPECT_EQ(d.page().firstTime(), csv_date_time_text(kT0, 0, DATETIME));
}

TEST(PrintDialog, PrintsAllPagesIntoAPdfFileAndStartsAgain)
{
    Viewer v(4000);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    const QString pdf = v.dir.filePath(QStringLiteral("all.pdf"));
    int chosen = 0;
    d.FChoosePrinter = [&](QWidget*, QPrinter& printer) {
        ++chosen;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    const int W = d.page().pageSize().width();
    // Curves from x 100 to W - 510: W - 609 lines a page at 100 %.
    const int perPage = W - 609;
    ASSERT_TRUE(d.PrintAll());
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(pdfPages(pdf), (4000 + perPage - 1) / perPage);
    EXPECT_EQ(d.page().firstTime(), csv_date_time_text(kT0, 0, DATETIME));

    const QString one = v.dir.filePath(QStringLiteral("one.pdf"));
    d.FChoosePrinter = [&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(one);
        return true;
    };
    ASSERT_TRUE(d.PrintOne());
    EXPECT_EQ(pdfPages(one), 1);
    // The operator cancels the printer choice: nothing printed.
    d.FChoosePrinter = [](QWidget*, QPrinter&) { return false; };
    EXPECT_FALSE(d.PrintAll());
    EXPECT_FALSE(d.PrintOne());
}

TEST(PrintDialog, PrintToFileAndThePdfWithoutAWindowBreakThePagesAlike)
{
    // "Печать все" into a file from the dialog and the PDF written without a window, over
    // the same archive and interval: the same page rectangle, so the same pages with the
    // same first and last times.
    Viewer v(15000);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    const QString fromDialog = v.dir.filePath(QStringLiteral("dialog.pdf"));
    d.FChoosePrinter = [&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(fromDialog);
        return true;
    };
    ASSERT_TRUE(d.PrintAll());
    // The dialog's pages, read again from its first page (where printing all left it).
    std::vector<std::pair<QString, QString>> dialogPages;
    for (int guard = 0; guard < 50 && d.page().linesOnPage() > 0; ++guard) {
        dialogPages.emplace_back(d.page().firstTime(), d.page().lastTime());
        if (!d.page().MoreLines())
            break;
        d.page().DrawPage();
    }

    velomark::viewer::PdfPrintRequest request;
    request.pdfFile = v.dir.filePath(QStringLiteral("job.pdf"));
    // A copy of the archive: the viewer holds its own file open.
    request.archiveFile = writePlainArchive(v.dir.filePath(QStringLiteral("q.rad")), 15000);
    std::vector<std::pair<QString, QString>> jobPages;
    request.onPage = [&](int, const TPrintPage& page) { jobPages.emplace_back(page.firstTime(), page.lastTime()); };
    QString error;
    const int pages = velomark::viewer::printArchiveToPdf(request, error);
    ASSERT_GT(pages, 2) << error.toStdString();
    EXPECT_EQ(pdfPages(fromDialog), pages);
    EXPECT_EQ(pdfPages(request.pdfFile), pages);
    EXPECT_EQ(jobPages, dialogPages);
    ASSERT_FALSE(jobPages.empty());
    EXPECT_EQ(jobPages.front().first, csv_date_time_text(kT0, 0, DATETIME));
    EXPECT_EQ(jobPages.back().second, csv_date_time_text(kT0 + 14999, 0, DATETIME));
}

TEST(PrintDialog, IgnoresClicksWhilePrintingAllPages)
{
    // Printing all pages lets events through between pages (for its progress and
    // "Отмена"); clicks that arrive meanwhile must neither close the dialog under the
    // running print (letting go of its cache) nor start a second print into the printer.
    Viewer v(4000);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    const QString pdf = v.dir.filePath(QStringLiteral("busy.pdf"));
    int chosen = 0;
    d.FChoosePrinter = [&](QWidget*, QPrinter& printer) {
        ++chosen;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        for (const TDT_btn* b : { &d.btnPrintAll, &d.btnClosePrint }) {
            const QPointF at = b->Frect.center();
            QCoreApplication::postEvent(&d,
                new QMouseEvent(
                    QEvent::MouseButtonPress, at, d.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }
        return true;
    };
    const int perPage = d.page().pageSize().width() - 609;
    ASSERT_TRUE(d.PrintAll());
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(d.isHidden());
    EXPECT_EQ(pdfPages(pdf), (4000 + perPage - 1) / perPage);
    EXPECT_FALSE(d.bitmap().isNull());
    EXPECT_FALSE(d.locked());
}

TEST(PrintDialog, AnotherFileClosesItAndLetsGoOfThePrintCache)
{
    Viewer v(3000);
    TPrintDlgPanel& d = v.dlg();
    v.bap->SideP->onRunPrintDlg(v.bap->SideP);
    ASSERT_FALSE(d.isHidden());
    // The side panel stays usable beside the print dialog: the operator opens another file.
    v.bap->OpenDataFile(writePlainArchive(v.dir.filePath(QStringLiteral("other.rad")), 500));
    EXPECT_TRUE(d.isHidden());
    EXPECT_TRUE(d.bitmap().isNull());
    int chosen = 0;
    d.FChoosePrinter = [&](QWidget*, QPrinter&) { return ++chosen > 0; };
    EXPECT_FALSE(d.PrintAll());
    EXPECT_FALSE(d.PrintOne());
    EXPECT_EQ(chosen, 0);
    // Opened again, it prints the new file.
    v.bap->selectFirstChannels(1);
    ASSERT_TRUE(v.bap->OpenPrintDialog(false));
    EXPECT_EQ(v.bap->db()->userInterval().time_to, kT0 + 499);
    EXPECT_EQ(d.page().linesOnPage(), 500);
}
