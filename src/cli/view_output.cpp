/*
 * Helpers for the view and print commands. openArchive checks the path and opens it through a
 * viewer data object, reporting any failure in the View wording. parseTask turns a comma list into
 * a Texec_task, and writeLines prints the cached lines as semicolon-separated text, with each
 * value formatted by valueText.
 */
#include "cli/view_output.h"

#include "datafile/data_file_info.h"
#include "foundation/time_input.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>

namespace velomark::cli::viewout {

std::unique_ptr<TDB_View> openArchive(const QString& command, const QString& path, Io& io)
{
    // Checked before Open_db so that a missing path reads "no such file" rather than an open
    // failure with an error code.
    if (!QFileInfo(path).isFile()) {
        io.err << "velomark-cli " << command << ": " << path << ": no such file\n";
        return nullptr;
    }
    auto view = std::make_unique<TDB_View>(path);
    if (view->Open_db())
        return view;
    const int code = view->errCode();
    const QString reason = velomark::db::openFailureReason(
        code, view->envelope(), T_ARCHIVE_DB, T_NONE_DB, velomark::db::OpenFailureWording::View);
    io.err << "velomark-cli " << command << ": " << path << ": " << reason << " (error code " << code << ")\n";
    return nullptr;
}

std::optional<Texec_task> parseTask(const QString& text)
{
    // Empty items are dropped, so "1,,3" gives channels 1 and 3. Duplicates such as "2,2" are kept
    // as two entries.
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty() || items.size() > kViewMaxChannels)
        return std::nullopt;
    Texec_task task;
    for (const QString& item : items) {
        bool ok = false;
        const int chan = item.trimmed().toInt(&ok);
        if (!ok || chan < 1 || chan > velomark::kMaxChannels)
            return std::nullopt;
        task.ch_index[static_cast<std::size_t>(task.channels_count++)] = chan;
    }
    task.rec_limit = kUnionCashLines;
    return task;
}

QString valueText(double v)
{
    char buf[64];
    // Fixed notation without a precision gives the shortest text that reads back to the same
    // value. A value too long for 64 characters, such as 1e300, fails here and falls back to 17
    // significant digits.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc {})
        return QString::number(v, 'g', 17);
    return QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
}

void writeLines(const Tarch_union_cash& cache, int channels, QTextStream& out, TimeStyle style)
{
    // Clamped so that a negative or oversized rec_count never reads past the cache's
    // kUnionCashLines rows.
    const int lines = std::clamp(cache.rec_count, 0, kUnionCashLines);
    for (int i = 0; i < lines; ++i) {
        const Tarch_time& t = cache.ch_time[static_cast<std::size_t>(i)];
        if (style == TimeStyle::Text)
            out << i << ';' << velomark::readableTimeText(t, true);
        else
            out << i << ';' << t.sec_t << ';' << t.msec_t;
        for (int k = 0; k < channels; ++k)
            out << ';' << valueText(cache.data.chan[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]);
        out << '\n';
    }
}

} // namespace velomark::cli::viewout
