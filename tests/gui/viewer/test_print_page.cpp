// The printed pages: the page areas for every legend and time label form, the records
// a page holds at every scale, the pages an interval gives, pixels of the curves at
// 200 % and 50 %, gap bands and pen moves, and the legend page.
#include "foundation/records.h"
#include "view/view_cache.h"
#include "viewer/print_page.h"
#include "viewer_fixture.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace velomark::test::viewer;

namespace {

// Paging through `total` lines one second apart (from second 1000), 10000 lines at a
// time, as the print cache does: one channel whose value is given by `value`; an
// optional 60-second gap after line `gapAfter`.
struct FakePrint {
    int total = 0;
    int served = 0;
    int gapAfter = -1;
    std::function<double(int)> value = [](int) { return 50.0; };
    Tarch_union_cash cache;
    TRevision_data rev;
    TLineMap pens;
    Texec_task task;
    int queries = 0;

    explicit FakePrint(int lines)
        : total(lines)
    {
        rev.channels_count = 1;
        rev.rev_ch_sett[0].channel = 1;
        rev.rev_ch_sett[0].name = QByteArray("Печь 1");
        rev.rev_ch_sett[0].unit = QByteArray("°C");
        rev.rev_ch_sett[0].scale_min = 0;
        rev.rev_ch_sett[0].scale_max = 100;
        pens.map[0] = { velomark::ui::rgbToColor(255, 0, 0), 1, true };
        task.channels_count = 1;
        task.ch_index[0] = 1;
    }
    void fill()
    {
        ++queries;
        const int n = std::min(kUnionCashLines, total - served);
        cache.rec_count = std::max(0, n);
        cache.main_chan_inf = { 1, 1000 };
        cache.data.channels_count = 1;
        for (int k = 0; k < n; ++k) {
            const int line = served + k;
            const int sec = 1000 + line + (gapAfter >= 0 && line > gapAfter ? 60 : 0);
            cache.ch_time[static_cast<std::size_t>(k)] = { sec, 0 };
            cache.data.chan[0][static_cast<std::size_t>(k)] = value(line);
        }
        served += std::max(0, n);
    }
    void attach(TPrintPage& page)
    {
        page.SetCashPtr(&cache, &rev, &pens, &task);
        page.onQueryNew = [this] {
            served = 0;
            fill();
        };
        page.onQueryNext = [this] { fill(); };
        page.setPenScale(1);
    }
};

constexpr QRgb kRed = qRgb(255, 0, 0);

// The columns of row y that hold colour c.
std::vector<int> columnsOf(const QImage& img, int y, int from, int to, QRgb c)
{
    std::vector<int> xs;
    for (int x = from; x < to; ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
            xs.push_back(x);
    return xs;
}

int pdfPages(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { path });
    if (!p.waitForFinished(60000))
        return -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace

TEST(PrintLayout, AreasForEveryLegendAndTimeForm)
{
    // A4 landscape at 600 dots per inch; areas read off the page geometry by hand.
    struct Case {
        TLegendType legend;
        TTimeLabelFormat format;
        TPageRect chart, trends, time, legend_;
    };
    const Case cases[] = {
        { lg_None, tl_TIME, { 100, 100, 6916, 4861 }, { 100, 250, 6916, 4511 }, { 100, 4511, 6916, 4861 }, {} },
        { lg_Page, tl_TIME_MS, { 100, 100, 6916, 4861 }, { 100, 250, 6916, 4461 }, { 100, 4461, 6916, 4861 }, {} },
        { lg_Bottom, tl_TIME, { 100, 100, 6916, 4861 }, { 100, 250, 6916, 4111 }, { 100, 4111, 6916, 4461 },
            { 100, 4461, 6916, 4861 } },
        { lg_Bottom, tl_DATE_TIME, { 100, 100, 6916, 4861 }, { 100, 250, 6916, 3961 }, { 100, 3961, 6916, 4461 },
            { 100, 4461, 6916, 4861 } },
        { lg_Left, tl_TIME_MS, { 500, 100, 6916, 4861 }, { 500, 250, 6916, 4461 }, { 500, 4461, 6916, 4861 },
            { 100, 100, 500, 4861 } },
        { lg_Left, tl_DATE_TIME, { 500, 100, 6916, 4861 }, { 500, 250, 6916, 4361 }, { 500, 4361, 6916, 4861 },
            { 100, 100, 500, 4861 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "legend " << int(c.legend) << " time " << int(c.format));
        const TPageLayout l = computePageLayout(7016, 4961, c.legend, c.format);
        EXPECT_EQ(l.chart, c.chart);
        EXPECT_EQ(l.trends, c.trends);
        EXPECT_EQ(l.time, c.time);
        EXPECT_EQ(l.legend, c.legend_);
        EXPECT_EQ(l.scaleH, c.trends.bottom - c.trends.top);
    }
}

TEST(PrintLayout, RecordsPerPageForEveryScaleCode)
{
    // (7016 - 600) div code, times |code| for the negative ones; the left legend takes 400 more.
    const std::int32_t plain[] = { 64160, 32080, 12832, 6416, 3208, 1283, 641 };
    const std::int32_t left[] = { 60160, 30080, 12032, 6016, 3008, 1203, 601 };
    for (std::size_t i = 0; i < kPageScaleCodes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "code " << kPageScaleCodes[i]);
        EXPECT_EQ(layoutRecordsPerPage(7016, kPageScaleCodes[i], lg_None), plain[i]);
        EXPECT_EQ(layoutRecordsPerPage(7016, kPageScaleCodes[i], lg_Bottom), plain[i]);
        EXPECT_EQ(layoutRecordsPerPage(7016, kPageScaleCodes[i], lg_Left), left[i]);
        EXPECT_EQ(pageScaleIndex(kPageScaleCodes[i]), static_cast<int>(i));
    }
    EXPECT_EQ(layoutRecordsPerPage(7016, 1, lg_None) - layoutRecordsPerPage(7016, 1, lg_Left), 400);
    // No division by a code of 0, no negative count on a narrow page.
    EXPECT_EQ(layoutRecordsPerPage(7016, 0, lg_None), 6416);
    EXPECT_EQ(layoutRecordsPerPage(500, 2, lg_None), 0);
    EXPECT_EQ(pageScaleIndex(3), -1);
}

TEST(PrintPage, LinesPerPageFollowTheScaleCode)
{
    // A 2000 x 1600 page: curves from x 100 up to 2000 - 100 - 400 - 10 = 1490.
    for (const std::int32_t code : kPageScaleCodes) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        FakePrint src(30000);
        TPrintPage page;
        page.setPageSize(QSize(2000, 1600));
        TModelSett s;
        s.scale = code;
        page.setSettings(s);
        src.attach(page);
        page.Restart();
        const int span = 1490 - 100;
        const int expected = code > 0 ? span / code + 1 : (span + 1) * -code;
        page.DrawPage();
        EXPECT_EQ(page.linesOnPage(), std::min(expected, 30000));
        EXPECT_EQ(page.MoreLines(), expected < 30000);
    }
}

TEST(PrintPage, AllPagesOfAnIntervalFromTheArchive)
{
    // One channel every second; the lines the print cache yields for an interval are
    // counted by paging it through as the command line's print does.
    QTemporaryDir dir;
    velomark::sim::ArchiveContent content;
    velomark::sim::ChannelRevision r;
    r.name = QStringLiteral("Печь");
    r.unit = QStringLiteral("°C");
    content.revisions.push_back(r);
    velomark::sim::Segment seg;
    seg.start_sec = kT0;
    for (int i = 0; i < 4000; ++i)
        seg.samples.push_back(i % 1000);
    content.segments.push_back(seg);
    const QString path = dir.filePath(QStringLiteral("print.rad"));
    QString error;
    ASSERT_TRUE(velomark::sim::writeArchive(path, content, velomark::sim::Envelope {}, &error)) << error.toStdString();

    struct Case {
        std::int32_t from, to;
    };
    // A few lines, about one page, several pages and several cache chunks... at 100 %
    // a 2000-wide page holds 1391 lines.
    const Case cases[] = { { kT0 + 10, kT0 + 14 }, { kT0, kT0 + 1390 }, { kT0, kT0 + 1391 }, { kT0, kT0 + 3999 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.from - kT0 << ".." << c.to - kT0);
        auto view = std::make_unique<TDB_View>(path);
        ASSERT_TRUE(view->Open_db());
        Texec_task task;
        task.channels_count = 1;
        task.ch_index[0] = 1;
        task.rec_limit = 10000;
        *view->out_channels_ptr = task;
        view->userInterval() = { c.from, c.to };
        int lines = 0;
        ASSERT_TRUE(view->RequestNewCash());
        while (view->unionPrintData().rec_count > 0) {
            lines += view->unionPrintData().rec_count;
            ASSERT_TRUE(view->UpdatePrintCash());
        }
        const int expectedPages = (lines + 1390) / 1391;

        TLineMap pens;
        pens.map[0] = { velomark::ui::rgbToColor(0, 0, 255), 2, true };
        TPrintPage page;
        page.setPageSize(QSize(2000, 1600));
        page.SetCashPtr(const_cast<Tarch_union_cash*>(&view->unionPrintData()), &view->revisionPrintArr(), &pens,
            &view->executeTask());
        page.onQueryNew = [&] { view->RequestNewCash(); };
        page.onQueryNext = [&] { view->UpdatePrintCash(); };
        page.Restart();
        int pages = 0;
        int printed = 0;
        page.DrawPage();
        for (;;) {
            ++pages;
            printed += page.linesOnPage();
            if (!page.MoreLines())
                break;
            page.DrawPage();
            ASSERT_LT(pages, 100);
        }
        EXPECT_EQ(printed, lines);
        EXPECT_EQ(pages, expectedPages);
        view->FinalizeWorkData();
    }
}

TEST(PrintPage, EmptyCacheEndsEveryLoop)
{
    FakePrint src(0);
    TPrintPage page;
    page.setPageSize(QSize(2000, 1600));
    src.attach(page);
    page.Restart();
    const QImage img = page.DrawPage();
    EXPECT_EQ(page.linesOnPage(), 0);
    EXPECT_FALSE(page.MoreLines());
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("empty.pdf")));
    EXPECT_EQ(PrintAllPages(page, img, pdf), 1);
    // No page at all, and no division by zero with a page of no size.
    TPrintPage none;
    none.setPageSize(QSize(0, 0));
    EXPECT_TRUE(none.DrawPage().isNull());
}

TEST(PrintPage, ScaleCodesPlaceLinesOnPixels)
{
    // A spike to 90 % at line j, 0 elsewhere: the spike's tip is the only curve pixel
    // on its row, at x = 100 + 2j for 200 % and 100 + j div 2 for 50 %.
    struct Case {
        std::int32_t code;
        int spikeLine;
        int tipX;
    };
    const Case cases[] = { { 2, 100, 300 }, { -2, 201, 200 }, { 1, 100, 200 }, { 5, 40, 300 }, { -10, 1005, 200 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        FakePrint src(5000);
        src.value = [&](int line) { return line == c.spikeLine ? 90.0 : 0.0; };
        TPrintPage page;
        page.setPageSize(QSize(2000, 1600));
        TModelSett s;
        s.scale = c.code;
        page.setSettings(s);
        src.attach(page);
        page.Restart();
        const QImage img = page.DrawPage();
        const TPageLayout& l = page.layout();
        const int tipY = l.trends.bottom - roundEven(l.trends.height() * 0.9);
        EXPECT_EQ(columnsOf(img, tipY, 100, 1500, kRed), std::vector<int> { c.tipX });
    }
}

TEST(PrintPage, GapBandsAndPenMoves)
{
    // A 60-second gap after line 50: a band 100 pixels wide at x 151 and the curve
    // resumes at 251; a failed measurement at line 20 leaves column 120 empty.
    FakePrint src(5000);
    src.gapAfter = 50;
    src.value = [](int line) { return line == 20 ? velomark::kFailedMeasurement : 50.0; };
    TPrintPage page;
    page.setPageSize(QSize(2000, 1600));
    src.attach(page);
    page.Restart();
    const QImage img = page.DrawPage();
    const TPageLayout& l = page.layout();
    const int y = l.trends.bottom - roundEven(l.trends.height() * 0.5);
    const std::vector<int> red = columnsOf(img, y, 100, 400, kRed);
    std::vector<int> expected;
    for (int x = 100; x <= 150; ++x)
        if (x != 120)
            expected.push_back(x);
    for (int x = 251; x < 400; ++x)
        expected.push_back(x);
    EXPECT_EQ(red, expected);
    // Nothing drawn to the foot of the curves for the failed measurement.
    EXPECT_EQ(countInColumn(img, 120, l.trends.top, l.trends.bottom, kRed), 0);
    // The band: mostly theme colour 7 from the header band to the foot of the time area.
    const QRgb band = velomark::ui::themeColor(7).rgb();
    const int bandTop = l.chart.top + 150;
    const int bandRows = l.time.bottom - 5 - bandTop;
    for (const int x : { 152, 200, 249 }) {
        SCOPED_TRACE(testing::Message() << "band column " << x);
        EXPECT_GT(countInColumn(img, x, bandTop, l.time.bottom - 5, band), bandRows / 2);
    }
    EXPECT_EQ(countInColumn(img, 260, bandTop + 20, l.trends.bottom - 20, band), 0);
    EXPECT_EQ(page.linesOnPage(), 1391 - 100);
}

TEST(PrintPage, TimeLabelsAfterAGapStayOnTopOfTheBand)
{
    // Lines 0..50 at x 100..150, a band over x 151..250, line 51 at x 251: the label of
    // line 51 is due there and its text stands left of its tick, inside the band. On a
    // tall page the band's own text stays in the middle, far above the time area.
    FakePrint src(5000);
    src.gapAfter = 50;
    TPrintPage page;
    page.setPageSize(QSize(7000, 4960));
    src.attach(page);
    page.Restart();
    const QImage img = page.DrawPage();
    const TPageLayout& l = page.layout();
    const QRgb band = velomark::ui::themeColor(7).rgb();
    int black = 0;
    int banded = 0;
    for (int x = 160; x < 248; ++x) {
        black += countInColumn(img, x, l.time.top + 45, l.time.bottom - 10, qRgb(0, 0, 0));
        banded += countInColumn(img, x, l.time.top + 45, l.time.bottom - 10, band);
    }
    EXPECT_GT(banded, 0); // the label's place lies in the band
    EXPECT_GT(black, 200); // and its text is written over it
    // The tick of the label at x 251 reaches into the band's last column.
    EXPECT_EQ(img.pixel(250, l.time.top + 20) & 0xFFFFFF, 0u);
}

TEST(PrintPage, LegendPageOnlyWithSeparateLegend)
{
    QTemporaryDir dir;
    struct Case {
        TLegendType legend;
        int allPages;
        int onePage;
    };
    // 3000 lines at 100 % on a 2000-wide page: 1391 lines a page, 991 with the left legend.
    const Case cases[] = { { lg_None, 3, 1 }, { lg_Bottom, 3, 1 }, { lg_Left, 4, 1 }, { lg_Page, 4, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "legend " << int(c.legend));
        FakePrint src(3000);
        TPrintPage page;
        page.setPageSize(QSize(2000, 1600));
        TModelSett s;
        s.legent = c.legend;
        page.setSettings(s);
        src.attach(page);
        const QString all = dir.filePath(QStringLiteral("all%1.pdf").arg(int(c.legend)));
        const QString one = dir.filePath(QStringLiteral("one%1.pdf").arg(int(c.legend)));
        {
            QPdfWriter pdf(all);
            page.Restart();
            const QImage first = page.DrawPage();
            EXPECT_EQ(PrintAllPages(page, first, pdf), c.allPages);
        }
        {
            QPdfWriter pdf(one);
            page.Restart();
            const QImage first = page.DrawPage();
            EXPECT_EQ(PrintCurrentPage(page, first, pdf), c.onePage);
        }
        EXPECT_EQ(pdfPages(all), c.allPages);
        EXPECT_EQ(pdfPages(one), c.onePage);
    }
}

TEST(PrintPage, PrintingAllStopsWhenAskedBetweenPages)
{
    FakePrint src(20000);
    TPrintPage page;
    page.setPageSize(QSize(2000, 1600));
    src.attach(page);
    page.Restart();
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("stop.pdf")));
    std::vector<int> asked;
    const int sent = PrintAllPages(page, page.DrawPage(), pdf, [&](int n) {
        asked.push_back(n);
        return n < 3;
    });
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(asked, (std::vector<int> { 1, 2, 3 }));
}

TEST(PrintPage, PdfHoldsEveryPageImageUnchanged)
{
    // The pages are line art in a few colours: the PDF must carry each page image as
    // drawn (a lossy encoding smears thin curves and text), read back with pdfimages.
    QTemporaryDir dir;
    const QString pdfPath = dir.filePath(QStringLiteral("pages.pdf"));
    FakePrint src(2000); // 1144 lines fit a page at 150 dots per inch
    src.gapAfter = 700;
    src.value = [](int line) { return line % 50 == 7 ? velomark::kFailedMeasurement : (line * 7) % 101; };
    TPrintPage page;
    TModelSett s;
    s.legent = lg_Page;
    std::vector<QImage> drawn;
    {
        QPdfWriter pdf(pdfPath);
        pdf.setResolution(150);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        page.setPageSize(devicePageSize(pdf));
        page.setSettings(s);
        src.attach(page);
        page.Restart();
        drawn.push_back(page.DrawPage());
        ASSERT_EQ(PrintAllPages(page, drawn.front(), pdf), 3); // two data pages and the legend page
    }
    // The first page is compared as it was sent; of the later ones only the legend page,
    // drawn again (smoothed text can come out a grey level apart from a second drawing).
    drawn.push_back(QImage());
    drawn.push_back(page.DrawLegendPage());

    QProcess p;
    p.start(QStringLiteral("pdfimages"), { QStringLiteral("-png"), pdfPath, dir.filePath(QStringLiteral("img")) });
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    for (int i : { 0, 2 }) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        const QImage back(dir.filePath(QStringLiteral("img-%1.png").arg(i, 3, 10, QLatin1Char('0'))));
        ASSERT_FALSE(back.isNull());
        const QImage want = drawn[static_cast<std::size_t>(i)].convertToFormat(QImage::Format_RGB32);
        const QImage got = back.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(got.size(), want.size());
        const int tolerance = i == 0 ? 0 : 2;
        int worst = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = want.pixel(x, y);
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
            }
        EXPECT_LE(worst, tolerance);
    }
}

TEST(PrintPage, ValueScaleKeepsItsLinesApart)
{
    // 0 .. 100 % in steps of 5, doubled until the lines stand at least 100 pixels apart:
    // the A4 page's 4261-pixel curve area keeps 5 (213 pixels), a 900-pixel one needs 20.
    struct Case {
        QSize page;
        double step;
        int count;
    };
    const Case cases[] = { { QSize(7016, 4961), 5, 20 }, { QSize(2000, 1600), 20, 5 }, { QSize(2000, 700), 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width() << "x" << c.page.height());
        TPrintPage page;
        page.setPageSize(c.page);
        EXPECT_EQ(page.newMin(), 0.0);
        EXPECT_EQ(page.newMax(), 100.0);
        EXPECT_EQ(page.scaleStepCount(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(page.scaleStep(), c.step);
        }
    }
    // A page too low for any curve still draws (no division by a zero height).
    FakePrint src(100);
    TPrintPage low;
    low.setPageSize(QSize(2000, 700));
    src.attach(low);
    low.Restart();
    EXPECT_FALSE(low.DrawPage().isNull());
}
