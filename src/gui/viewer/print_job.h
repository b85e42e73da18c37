#pragma once
// Printing an archive interval without a window: the file is opened, the interval's
// pages are drawn and written to a PDF file exactly as the print dialog's "Печать все"
// sends them to a printer.

#include "view/view_engine.h"
#include "viewer/print_page.h"

#include <QString>

#include <functional>
#include <optional>

namespace velomark::viewer {

struct PdfPrintRequest {
    QString pdfFile;
    QString archiveFile;
    std::optional<std::int32_t> from; // default: the archive's first second
    std::optional<std::int32_t> to; // default: its last second
    std::optional<Texec_task> channels; // default: the file's first channels (up to 8)
    TModelSett settings;
    // Told of each data page (number from 1) just before it is written.
    std::function<void(int page, const TPrintPage& drawn)> onPage;
};

// The pens of the eight task positions as the viewer starts with them.
TLineMap defaultPens();

// Writes every page of the interval (and the legend page with the legend "отдельно")
// into the PDF file, on the paper of defaultPrintPageLayout () at 600 dots per inch. Returns the number of pages, or
// -1 with `error` (a file that fails to open, an interval outside the archive, a PDF
// file that can't be written).
int printArchiveToPdf(const PdfPrintRequest& request, QString& error);

} // namespace velomark::viewer
