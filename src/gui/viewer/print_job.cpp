/*
 * Opens an archive file, settles the channel task and the interval to print, then drives a
 * TPrintPage over the view's print cache and writes its pages into a QPdfWriter through
 * PrintAllPages. The page gets its data by calling back into the view (onQueryNew, onQueryNext),
 * so the view lives until the page loop ends, and FinalizeWorkData follows on each path after the
 * page's Restart. Every failure returns -1 with a text in `error`.
 */
#include "viewer/print_job.h"

#include "datafile/data_file_info.h"
#include "foundation/log.h"
#include "toolkit/color_map.h"
#include "view/view_cache.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <memory>

namespace velomark::viewer {

// Each of the eight positions takes the palette colour of its own index, width 2, visible.
TLineMap defaultPens()
{
    TLineMap pens;
    const TColorMap palette;
    for (int i = 0; i < 8; ++i)
        pens.map[static_cast<std::size_t>(i)] = TColorLineSett { palette.GetColorByIndex(i), 2, true };
    return pens;
}

namespace {

QString openFailure(const QString& path, const TDB_View& db)
{
    // A path that is not an existing regular file is reported as missing before the view's error
    // code is consulted.
    if (!QFileInfo(path).isFile())
        return db::noSuchFileReason();
    std::int32_t code = db.errCode();
    // A journal file giving an interval error is reported as the wrong kind of file, since an
    // archive is the type expected.
    if (code == DB_ERR_INTERVAL && db.gDB_Type() == T_JOURNAL_DB)
        code = DB_ERR_WRONG_KIND;
    return db::openFailureReason(code, db.envelope(), T_ARCHIVE_DB, db.gDB_Type()) + QStringLiteral(" (error ")
        + QString::number(code) + u')';
}

} // namespace

int printArchiveToPdf(const PdfPrintRequest& request, QString& error)
{
    // Kept on the heap and captured by reference in the page's callbacks below.
    auto view = std::make_unique<TDB_View>(request.archiveFile);
    if (!view->Open_db()) {
        error = request.archiveFile + QStringLiteral(": ") + openFailure(request.archiveFile, *view);
        return -1;
    }
    Texec_task task;
    // Every requested channel must be present in the archive; the first one missing fails the
    // whole request.
    if (request.channels) {
        task = *request.channels;
        const Texp_channels& present = view->channels();
        for (int k = 0; k < task.channels_count; ++k) {
            const std::int32_t chan = task.ch_index[static_cast<std::size_t>(k)];
            bool found = false;
            for (int i = 0; i < present.channels_count; ++i)
                found = found || present.ch_id[static_cast<std::size_t>(i)] == chan;
            if (!found) {
                error = request.archiveFile + QStringLiteral(": the archive has no channel ") + QString::number(chan);
                return -1;
            }
        }
    } else {
        const Texp_channels& present = view->channels();
        // Without a request, the file's channels are taken in order, up to kViewMaxChannels.
        for (int i = 0; i < present.channels_count && task.channels_count < kViewMaxChannels; ++i)
            task.ch_index[static_cast<std::size_t>(task.channels_count++)] = present.ch_id[static_cast<std::size_t>(i)];
    }
    if (task.channels_count == 0) {
        error = request.archiveFile + QStringLiteral(": the archive has no channels");
        return -1;
    }
    task.rec_limit = kUnionCashLines;
    *view->out_channels_ptr = task;
    const TTime_Interval archive = view->gTime_Interval();
    // A missing end takes the archive's own; e.g. only `to` given prints from the archive's first
    // second up to `to`.
    const TTime_Interval interval { request.from.value_or(archive.time_from), request.to.value_or(archive.time_to) };
    if (interval.time_from > interval.time_to || interval.time_from < archive.time_from
        || interval.time_to > archive.time_to) {
        error = request.archiveFile
            + QStringLiteral(": the interval %1..%2 is not inside the archive's %3..%4")
                  .arg(interval.time_from)
                  .arg(interval.time_to)
                  .arg(archive.time_from)
                  .arg(archive.time_to);
        return -1;
    }
    view->userInterval() = interval;

    QPdfWriter pdf(request.pdfFile);
    // The page size is taken from the writer afterwards, so it is in pixels at this resolution.
    pdf.setResolution(600);
    pdf.setPageLayout(defaultPrintPageLayout());
    pdf.setCreator(QStringLiteral("velomark"));
    pdf.setTitle(QFileInfo(request.archiveFile).fileName());

    const TLineMap pens = defaultPens();
    TPrintPage page;
    page.setPageSize(devicePageSize(pdf));
    page.setSettings(request.settings);
    page.setSerialNum(view->gSerialNum());
    page.SetCashPtr(
        const_cast<Tarch_union_cash*>(&view->unionPrintData()), &view->revisionPrintArr(), &pens, &view->executeTask());
    page.onQueryNew = [&view] { view->RequestNewCash(); };
    page.onQueryNext = [&view] { view->UpdatePrintCash(); };
    // Restart calls onQueryNew, which fills the cache; no lines after it means nothing to print.
    page.Restart();
    if (view->unionPrintData().rec_count <= 0) {
        view->FinalizeWorkData();
        error = request.archiveFile + QStringLiteral(": the interval has no lines to print");
        return -1;
    }
    std::function<bool(int)> progress;
    // The callback always answers true, so a PDF print never stops early; without onPage it stays
    // empty and is not called.
    if (request.onPage)
        progress = [&](int n) {
            request.onPage(n, page);
            return true;
        };
    // The first page is drawn here; PrintAllPages draws the rest and appends the legend page for
    // lg_Page.
    const int pages = PrintAllPages(page, page.DrawPage(), pdf, progress);
    view->FinalizeWorkData();
    // PrintAllPages gives -1 only when its painter cannot begin on the writer.
    if (pages < 0) {
        error = request.pdfFile + QStringLiteral(": the PDF file could not be written");
        return -1;
    }
    return pages;
}

} // namespace velomark::viewer
